// The HTTP task driven the way the session driver drives it (status, header lines, body, end),
// over real files: where file-bound bodies go, what 304, 301-303 and a resumed 206 leave
// behind, the stamps and the calls the sink hears. Also the single-header readers and the
// script's header-object parser.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "runtime/core/files/file_utils.h"
#include "runtime/web/http/http_task.h"
#include "runtime/web/http/resource_cache.h"
#include "tests/runtime/web/http/web_test_support.h"

namespace velto {
namespace {

using test::fileExists;
using test::readFile;
using test::temporariesBeside;
using test::writeFile;

struct SinkLog {
    std::vector<std::string> calls;
    HttpResponseHeader saved;
    std::string savedPath;
    int32_t completion = -1;
};

class RecordingSink final : public IUrlTaskCallback {
public:
    SinkLog* log;
    explicit RecordingSink(SinkLog* l) : log(l) {}
    void onHeader(const std::string& json, int32_t status) override {
        log->calls.push_back("header " + std::to_string(status) + " " + json);
    }
    void saveHeaders(const std::string& path, const HttpResponseHeader& h, int32_t status) override {
        log->calls.push_back("save " + std::to_string(status));
        log->savedPath = path;
        log->saved = h;
    }
    void onProgress(int64_t a, int64_t b) override {
        log->calls.push_back("progress " + std::to_string(a) + "/" + std::to_string(b));
    }
    void onComplete(int32_t status, HttpTask*) override {
        log->calls.push_back("complete " + std::to_string(status));
        log->completion = status;
    }
};

class HttpTaskTest : public web_test::WebFixture {
protected:
    std::unique_ptr<HttpTask> makeTask(int32_t type, const std::string& url = "http://h/g/a.txt") {
        auto r = web_test::makeRequest(url, type);
        auto task = std::make_unique<HttpTask>(std::move(r), std::make_unique<RecordingSink>(&log));
        if (task->request().isFileBound()) task->setValidators(cacheFile);
        return task;
    }
    // One transfer: status, header lines, body pieces, end.
    void feed(HttpTask& task, int status, const std::string& lines,
              const std::vector<std::string>& pieces, int32_t end = 0) {
        task.onResponse(status);
        if (!lines.empty()) {
            HttpResponseHeader parsed;
            parsed.parse(lines);
            for (const auto& [n, v] : parsed) task.headers().parseLine(n + ": " + v);
        }
        for (const auto& p : pieces) ASSERT_EQ(task.onData(p.data(), 1, p.size()), p.size());
        if (end >= 0) task.onComplete(end);
    }

    void SetUp() override {
        WebFixture::SetUp();
        cacheFile = work + "http/h/g/a.txt";
    }

    SinkLog log;
    std::string cacheFile;
};

TEST_F(HttpTaskTest, A200BodyStreamsThroughTempAndReplacesTheCachedFile) {
    writeFile(cacheFile, "old body");
    auto task = makeTask(RequestInfo::kGetCached);
    ASSERT_TRUE(task->prepare(nullptr));
    EXPECT_EQ(temporariesBeside(cacheFile), std::vector<std::string>{std::filesystem::path(task->tempPath()).filename().string()});
    feed(*task, 200, "Content-Type: text/plain\r\n", {"new ", "body"}, -1);
    EXPECT_EQ(readFile(task->tempPath()), "new body");
    EXPECT_EQ(readFile(cacheFile), "old body");  // untouched until the end
    task->onComplete(0);

    EXPECT_EQ(readFile(cacheFile), "new body");
    EXPECT_EQ(temporariesBeside(cacheFile), std::vector<std::string>{});
    ASSERT_EQ(log.calls.front(), "header 200 {\"Content-Type\":\"text/plain\"}");
    EXPECT_EQ(log.calls.back(), "complete 0");
    EXPECT_EQ(log.savedPath, cacheFile);
    const std::string now = std::to_string(wallSecondsNow());
    EXPECT_EQ(log.saved.get("Velto-Response-Time"), now);
    EXPECT_EQ(log.saved.get("Velto-Save-Time"), now);
    EXPECT_FALSE(log.saved.contains("Velto-Response-Code"));
}

// A 304 says that the copy the request named is current: with validators sent and the copy there,
// it is that copy's 200, the file untouched and the headers merged. Without validators (a
// server's mistake), or without the copy they named, it has no body to give: a failure with the
// status it came with, nothing saved and the file left as it was.
TEST_F(HttpTaskTest, A304AnswersWithTheCopyItsValidatorsNamedAndOtherwiseFails) {
    const std::string etagJson = "{\"ETag\":\"\\\"v1\\\"\"}";
    struct Row {
        const char* name;
        int32_t type;
        bool copy;                // a body at the cache file
        bool sideFile;            // its side file, whose ETag makes the request's validator
        const char* ownValidator;  // a line of the request's own
        std::vector<std::string> calls;
    } rows[] = {
        {"revalidated", RequestInfo::kGetCached, true, true, "", {"header 200 " + etagJson, "save 304", "complete 0"}},
        {"own-validator", RequestInfo::kGetCached, true, false, "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT",
         {"header 200 " + etagJson, "save 304", "complete 0"}},
        {"no-validator", RequestInfo::kGetCached, true, false, "", {"header 304 " + etagJson, "complete 3"}},
        {"empty-validator", RequestInfo::kGetCached, true, false, "If-None-Match: ", {"header 304 " + etagJson, "complete 3"}},
        {"copy-gone", RequestInfo::kGetCached, false, true, "", {"header 304 " + etagJson, "complete 3"}},
        // A request that keeps no copy hears the 304 its own validator asked for as it came, and
        // it is stored beside no copy (a POST's answer is not the GET copy's).
        {"memory-own-validator", RequestInfo::kGet, true, true, "if-none-match: \"v1\"",
         {"header 304 " + etagJson, "complete 0"}},
        {"post-own-validator", RequestInfo::kPost, true, true, "If-None-Match: \"v1\"",
         {"header 304 " + etagJson, "complete 0"}},
        {"memory-no-validator", RequestInfo::kPost, false, false, "", {"header 304 " + etagJson, "complete 3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log = {};
        std::filesystem::remove(cacheFile);
        std::filesystem::remove(cacheFile + "#header");
        if (row.copy) writeFile(cacheFile, "kept");
        if (row.sideFile) writeFile(cacheFile + "#header", "ETag: \"v1\"\r\n");
        auto r = web_test::makeRequest("http://h/g/a.txt", row.type);
        if (*row.ownValidator) r->headers.push_back(row.ownValidator);
        auto task = std::make_unique<HttpTask>(std::move(r), std::make_unique<RecordingSink>(&log));
        if (task->request().isFileBound()) task->setValidators(cacheFile);
        ASSERT_TRUE(task->prepare(nullptr));
        feed(*task, 304, "ETag: \"v1\"\r\n", {});
        EXPECT_EQ(log.calls, row.calls);
        EXPECT_EQ(fileExists(cacheFile), row.copy);
        if (row.copy) EXPECT_EQ(readFile(cacheFile), "kept");
        EXPECT_EQ(temporariesBeside(cacheFile), std::vector<std::string>{});
        EXPECT_FALSE(task->bodyInMemory());
        if (log.completion == kCompletionFailed) EXPECT_NE(task->failureCause().find("304"), std::string::npos);
    }
}

TEST_F(HttpTaskTest, RedirectsSetTheLocationResolvedAgainstTheRequest) {
    struct Case {
        int status;
        const char* location;
        const char* url;
        bool stored301;
    } cases[] = {
        {301, "http://other/x.js", "http://other/x.js", true},
        {302, "b/c.txt?q=1", "http://h/g/b/c.txt?q=1", false},
        {303, "/root.txt", "http://h/root.txt", false},
        {302, "", "", false},  // no Location: the restarted transfer has no URL and fails
    };
    for (const auto& c : cases) {
        log = {};
        writeFile(cacheFile, "kept");
        auto task = makeTask(RequestInfo::kGetCached);
        ASSERT_TRUE(task->prepare(nullptr));
        std::string lines = *c.location ? std::string("Location: ") + c.location + "\r\n" : "";
        feed(*task, c.status, lines, {"<html>moved</html>"});
        EXPECT_EQ(task->request().url, c.url) << c.status << " " << c.location;
        EXPECT_EQ(log.completion, kCompletionRedirected);
        EXPECT_EQ(log.saved.get("Velto-Response-Code"), c.stored301 ? "301" : "");
        for (const auto& call : log.calls) EXPECT_NE(call.rfind("header", 0), 0u) << call;
        EXPECT_EQ(readFile(cacheFile), "kept");
        EXPECT_EQ(temporariesBeside(cacheFile), std::vector<std::string>{});
    }
}

TEST_F(HttpTaskTest, AResumedTransferAppendsOn206AndStartsAgainOn200) {
    auto task = makeTask(RequestInfo::kDownload);
    ASSERT_TRUE(task->prepare(nullptr));
    feed(*task, 200, "Content-Length: 10\r\n", {"01234"}, -1);
    // Resumed, answered 206: status and headers stay, the bytes append.
    feed(*task, 206, "", {"56789"}, -1);
    EXPECT_EQ(task->status(), 200);
    EXPECT_EQ(task->headers().get("Content-Length"), "10");
    EXPECT_EQ(readFile(task->tempPath()), "0123456789");
    // Resumed again, but the server ignores the range: the file starts from empty.
    feed(*task, 200, "Content-Length: 10\r\n", {"abcdefghij"}, 0);
    EXPECT_EQ(readFile(cacheFile), "abcdefghij");
    EXPECT_EQ(task->received(), 10);
}

TEST_F(HttpTaskTest, MemoryBodiesMakeNoFile) {
    auto task = makeTask(RequestInfo::kPost);
    ASSERT_TRUE(task->prepare(nullptr));
    feed(*task, 201, "", {"ab", "c"});
    EXPECT_EQ(std::string(task->body().begin(), task->body().end()), "abc");
    EXPECT_EQ(task->filePath(), "");
    EXPECT_EQ(temporariesBeside(cacheFile), std::vector<std::string>{});
    EXPECT_EQ(log.completion, kCompletionFinished);
}

TEST_F(HttpTaskTest, FailuresRemoveTheTempFileAndKeepTheCachedOne) {
    for (int32_t end : {kCompletionTimedOut, kCompletionFailed, kCompletionAborted}) {
        log = {};
        writeFile(cacheFile, "kept");
        auto task = makeTask(RequestInfo::kGetCached);
        ASSERT_TRUE(task->prepare(nullptr));
        feed(*task, 200, "", {"partial"}, end);
        EXPECT_EQ(log.completion, end);
        EXPECT_EQ(readFile(cacheFile), "kept");
        EXPECT_EQ(temporariesBeside(cacheFile), std::vector<std::string>{});
    }
}

TEST_F(HttpTaskTest, ATempFileThatCannotBeMadeTakesACacheBodyInMemoryAndFailsASavePath) {
    // A file where the folder of the cache file's host goes: no temporary can be made beside it
    // (root may write into any folder, so a folder without write permission would not show it).
    const std::string folder = work + "http/h";
    writeFile(folder, "kept");
    for (int status : {200, 404}) {
        SCOPED_TRACE(status);
        log = {};
        auto task = makeTask(RequestInfo::kGetCached);
        ASSERT_TRUE(task->prepare(nullptr));
        feed(*task, status, "ETag: \"e\"\r\n", {"in ", "memory"});
        EXPECT_EQ(log.completion, kCompletionFinished);
        EXPECT_TRUE(task->bodyInMemory());
        EXPECT_EQ(std::string(task->body().begin(), task->body().end()), "in memory");
        EXPECT_EQ(log.calls.front(), "header " + std::to_string(status) + " {\"ETag\":\"\\\"e\\\"\"}");
        // No headers are written for a copy that is not there.
        EXPECT_TRUE(log.savedPath.empty());
        EXPECT_EQ(readFile(folder), "kept");
    }
    // A 304 is answered by the copy there is, never by an empty body: here there is none.
    auto revalidated = makeTask(RequestInfo::kGetCached);
    revalidated->request().headers.push_back("If-None-Match: \"e\"");
    ASSERT_TRUE(revalidated->prepare(nullptr));
    feed(*revalidated, 304, "", {});
    EXPECT_EQ(log.completion, kCompletionFailed);
    EXPECT_FALSE(revalidated->bodyInMemory());

    // A download to a file the caller named must have that file: it fails at the prepare.
    auto request = web_test::makeRequest("http://h/g/a.txt", RequestInfo::kDownload);
    request->savePath = folder + "/saved.txt";
    HttpTask named(std::move(request), std::make_unique<RecordingSink>(&log));
    EXPECT_FALSE(named.prepare(nullptr));
    EXPECT_FALSE(named.bodyInMemory());
    EXPECT_EQ(readFile(folder), "kept");
}

// Copies saved before a path's copy was named apart from its children's folder: "a" then stood
// where "a/" and "a/b" need a folder. Such a copy gives way (it is only fetched again); a file
// above the URL's path, or anything but a plain file, is left alone.
TEST_F(HttpTaskTest, ACopyUnderTheOlderNamingGivesWayToTheFolderOfAChild) {
    const std::string old = work + "http/h/g/a";
    writeFile(old, "old copy");
    writeFile(old + "#header", "ETag: \"x\"\r\n");
    for (const char* child : {"a/b.txt", "a/#index"}) {
        SCOPED_TRACE(child);
        log = {};
        auto task = makeTask(RequestInfo::kGetCached);
        task->setValidators(work + "http/h/g/" + child);
        ASSERT_TRUE(task->prepare(nullptr));
        feed(*task, 200, "", {"child"});
        EXPECT_FALSE(task->bodyInMemory());
        EXPECT_EQ(readFile(work + "http/h/g/" + child), "child");
        EXPECT_FALSE(fileExists(old + "#header"));
    }
    // A link where the folder goes is not the cache's to remove.
    std::filesystem::create_directories(root + "/elsewhere");
    std::filesystem::create_symlink(root + "/elsewhere/file", work + "http/h/g/link");
    writeFile(root + "/elsewhere/file", "not the cache's");
    auto linked = makeTask(RequestInfo::kGetCached);
    linked->setValidators(work + "http/h/g/link/b.txt");
    ASSERT_TRUE(linked->prepare(nullptr));
    EXPECT_TRUE(linked->bodyInMemory());
    EXPECT_EQ(readFile(root + "/elsewhere/file"), "not the cache's");
    EXPECT_TRUE(std::filesystem::is_symlink(work + "http/h/g/link"));
}

TEST_F(HttpTaskTest, TransfersToOneFileAtOnceEachWriteATemporaryOfTheirOwn) {
    // Two loads of one URL, or two downloads to one file, overlap: each keeps its own body until
    // it is moved into place whole, and a failing one takes nothing from the other.
    writeFile(cacheFile, "old");
    auto first = makeTask(RequestInfo::kGetCached);
    auto second = makeTask(RequestInfo::kGetCached);
    ASSERT_TRUE(first->prepare(nullptr));
    ASSERT_TRUE(second->prepare(nullptr));
    EXPECT_NE(first->tempPath(), second->tempPath());
    EXPECT_EQ(temporariesBeside(cacheFile).size(), 2u);
    feed(*first, 200, "", {"first ", "body"}, -1);
    feed(*second, 200, "", {"second "}, -1);
    first->onComplete(kCompletionFinished);
    EXPECT_EQ(readFile(cacheFile), "first body");
    feed(*second, 200, "", {"body, cut"}, kCompletionFailed);
    EXPECT_EQ(readFile(cacheFile), "first body");
    EXPECT_EQ(temporariesBeside(cacheFile), std::vector<std::string>{});

    auto third = makeTask(RequestInfo::kGetCached);
    auto fourth = makeTask(RequestInfo::kGetCached);
    ASSERT_TRUE(third->prepare(nullptr));
    ASSERT_TRUE(fourth->prepare(nullptr));
    feed(*third, 200, "", {"third body"}, -1);
    feed(*fourth, 200, "", {"fourth body"}, kCompletionFinished);
    EXPECT_EQ(readFile(cacheFile), "fourth body");
    third->onComplete(kCompletionFinished);
    EXPECT_EQ(readFile(cacheFile), "third body");
    EXPECT_EQ(log.completion, kCompletionFinished);
    EXPECT_EQ(temporariesBeside(cacheFile), std::vector<std::string>{});
}

TEST_F(HttpTaskTest, ANameAtTheFileSystemsLimitStillHasATemporary) {
    // The temporary's name is cut to fit 255 bytes; the file keeps its own name.
    const std::string folder = std::filesystem::path(cacheFile).parent_path().string() + "/";
    for (size_t length : {240u, 250u, 255u}) {
        auto request = web_test::makeRequest("http://h/g/long", RequestInfo::kDownload);
        request->savePath = folder + std::string(length, 'n');
        HttpTask task(std::move(request), std::make_unique<RecordingSink>(&log));
        ASSERT_TRUE(task.prepare(nullptr)) << length;
        feed(task, 200, "", {"long named"});
        EXPECT_EQ(log.completion, kCompletionFinished) << length;
        EXPECT_EQ(readFile(folder + std::string(length, 'n')), "long named") << length;
        EXPECT_EQ(temporariesBeside(folder + std::string(length, 'n')), std::vector<std::string>{});
    }
}

TEST_F(HttpTaskTest, ValidatorsComeFromTheSideFile) {
    writeFile(cacheFile, "body");
    writeFile(cacheFile + "#header",
              "X-Note: mentions etag and last-modified\r\nLast-Modified: Mon, 01 Jan 2024 "
              "00:00:00 GMT\r\nETag: \"abc\"\r\n");
    auto task = makeTask(RequestInfo::kGetCached);
    EXPECT_EQ(task->request().headers,
              (std::vector<std::string>{"If-Modified-Since: Mon, 01 Jan 2024 00:00:00 GMT",
                                        "If-None-Match: \"abc\""}));
    task->setValidators(cacheFile);  // after a redirect: appended again
    EXPECT_EQ(task->request().headers.size(), 4u);
}

TEST(HttpHeaderReadersTest, CharsetParameter) {
    struct Case {
        const char* value;
        const char* charset;
    } cases[] = {
        {"text/html; charset=UTF-8", "UTF-8"},
        {"text/html ;  Charset  =  UTF-8  ; q=1", "UTF-8"},
        {"text/html; foo; charset=\"gbk\"", "\"gbk\""},
        {"text/html; format=flowed", ""},
        {"text/html", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(parseCharset(c.value), c.charset) << c.value;
    HttpResponseHeader h;
    h.parse("content-TYPE: text/css; charset=gb2312\r\n");
    EXPECT_EQ(getContentTypeCharset(h), "gb2312");
}

TEST(HttpHeaderReadersTest, DatesCodesAndStamps) {
    HttpResponseHeader h;
    h.parse("Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nExpires: nonsense\r\n"
            "Velto-Response-Time: 1700000000\r\nVelto-Save-Time: 1700000001\r\n");
    int64_t t = 7;
    EXPECT_TRUE(getDate(h, t));
    EXPECT_EQ(t, 784111777);
    EXPECT_FALSE(getExpires(h, t));
    EXPECT_EQ(t, 0);  // a value that does not parse reads 0
    t = 7;
    EXPECT_FALSE(getLastModified(h, t));
    EXPECT_EQ(t, 7);  // absent: left alone
    EXPECT_TRUE(getResponseTime(h, t));
    EXPECT_EQ(t, 1700000000);
    EXPECT_TRUE(getSaveTime(h, t));
    EXPECT_EQ(t, 1700000001);
    EXPECT_EQ(getResponseCode(h), 200);
    h.set("Velto-Response-Code", std::string_view("301"));
    EXPECT_EQ(getResponseCode(h), 301);
}

TEST(HttpHeaderReadersTest, HeaderObjectOfTheScripts) {
    RequestInfo r;
    parseHeaderText(r, R"({"X-A":"1","X-N":42,"X-B":true,"X-O":{"a":1},"X-Nul":null,)"
                       R"("X-Inj":"a\r\nEvil: 1","Bad:Name":"v","":"e"})");
    EXPECT_EQ(r.headers, (std::vector<std::string>{"X-A: 1", "X-N: 42", "X-B: true"}));
    RequestInfo none;
    for (const char* text : {"", "[1,2]", "not json", "\"str\"", "{}"}) parseHeaderText(none, text);
    EXPECT_TRUE(none.headers.empty());
}

}  // namespace
}  // namespace velto
