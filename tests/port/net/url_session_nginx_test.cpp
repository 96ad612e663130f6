// The URL session against a real nginx started by the test: validators and 304, HEAD, ranges
// and 206, download resumption, PUT uploads, and TLS certificate verification.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "port/net/url_session.h"
#include "tests/port/net/net_test_util.h"
#include "tests/support/http_server.h"
#include "tests/support/zeros_zip.h"

namespace velto::port {
namespace {

using namespace std::chrono_literals;
using test::NginxServer;
using test::RecordingDelegate;
using test::TempDir;
using test::fetch;
using Result = test::FetchResult;

// Builds reproducible bytes, so a test can regenerate the expected content instead of keeping it.
// Each byte is the low eight bits of the shifted product: for i = 1 and seed = 1, 2654435762 >> 13
// is 324027, whose low eight bits are 187.
std::string patterned(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    return s;
}

class NginxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // nginx is already running here, as it starts with the fixture's members; it reads files
        // from root when they are asked for.
        root.write("a.txt", "0123456789");
        ASSERT_TRUE(nginx.ok()) << nginx.error();
    }
    void TearDown() override {
        // Invalidation lets running tasks finish, so whatever a failed test left behind is then
        // cancelled to keep it from dragging on.
        session->finishTasksAndInvalidate();
        for (auto& t : session->allTasks()) t->cancel();
    }

    // Order matters: nginx is built from root's path and session from downloads' path. Destruction
    // runs backwards, so the session is released before the server and the folders.
    TempDir root;
    TempDir downloads;
    NginxServer nginx{{.root = root.path()}};
    std::shared_ptr<UrlSession> session = UrlSession::create([this] {
        UrlSessionConfiguration c;
        c.downloadDirectory = downloads.path();
        return c;
    }());
};

TEST_F(NginxTest, ValidatorsHeadAndRangesBehaveAsOnARealServer) {
    const auto full = fetch(*session, UrlRequest(nginx.url("/a.txt")));
    ASSERT_FALSE(full.error);
    EXPECT_EQ(full.body, "0123456789");
    const std::string etag = full.response->value("ETag");
    // Asked for in lower case on purpose: header lookup must not depend on the case the server
    // used.
    const std::string lastModified = full.response->value("last-modified");
    EXPECT_FALSE(etag.empty());
    EXPECT_FALSE(lastModified.empty());
    EXPECT_EQ(full.response->expectedContentLength, 10);

    UrlRequest head(nginx.url("/a.txt"));
    head.method = "HEAD";
    const auto h = fetch(*session, head);
    EXPECT_EQ(h.response->statusCode, 200);
    // A HEAD answer still announces the length of the entity, although no body follows.
    EXPECT_EQ(h.response->expectedContentLength, 10);
    EXPECT_EQ(h.body, "");

    struct Case {
        const char* name;
        std::string value;
        int status;
        // Null means the body is not compared, as for 416, where the server sends an error page of
        // its own.
        const char* body;
    } cases[] = {
        {"If-None-Match", etag, 304, ""},
        {"If-Modified-Since", lastModified, 304, ""},
        {"If-None-Match", "\"other\"", 200, "0123456789"},
        {"Range", "bytes=4-", 206, "456789"},
        {"Range", "bytes=0-2", 206, "012"},
        {"Range", "bytes=20-", 416, nullptr},
    };
    for (const auto& c : cases) {
        UrlRequest r(nginx.url("/a.txt"));
        r.setValue(c.name, c.value);
        const auto got = fetch(*session, r);
        // Statuses such as 304 and 416 are answers, not transfer errors.
        ASSERT_FALSE(got.error) << c.name;
        EXPECT_EQ(got.response->statusCode, c.status) << c.name << ": " << c.value;
        if (c.body) {
            EXPECT_EQ(got.body, c.body) << c.name << ": " << c.value;
        }
    }
    // Eight requests: the first GET, the HEAD and the six table cases. Case n, counted from 0, is
    // therefore log[2 + n], so log[5] is the "bytes=4-" range.
    ASSERT_TRUE(nginx.waitForLog(8));
    const auto log = nginx.log();
    EXPECT_EQ(log[1].substr(0, 4), "HEAD");
    EXPECT_NE(log[2].find("304 range= inm=" + etag), std::string::npos) << log[2];
    EXPECT_NE(log[5].find("206 range=bytes=4-"), std::string::npos) << log[5];
}

// Suspends its task at the first bytes written, so that a cancel finds a partial file.
class SuspendingDelegate : public RecordingDelegate {
public:
    std::promise<void> suspended;
    // Guards the promise, which can be fulfilled only once, while didWriteData is called
    // repeatedly. A test that reuses the delegate must reset both members.
    std::atomic<bool> first{true};
    void didWriteData(UrlSessionTask& task, int64_t w, int64_t total, int64_t expected) override {
        RecordingDelegate::didWriteData(task, w, total, expected);
        if (first.exchange(false)) {
            // Suspended before the promise is set, so the waiting test finds the task already
            // held.
            task.suspend();
            suspended.set_value();
        }
    }
};

// A compressed body's bytes on disk are the decoded ones, which a range of the coded body cannot
// continue: such a download offers nothing to resume from, and a plain one of the same server does.
TEST(ResumeData, NoneForABodyWithACoding) {
    // 262144 bytes in pieces of 4096 are 64 pieces. At 100 ms apart the plain body takes about six
    // seconds, so the first write comes long before the end.
    const std::string text = patterned(256 << 10, 3);
    test::HttpServer server;
    ASSERT_TRUE(server.ok());
    for (bool coded : {false, true}) {
        SCOPED_TRACE(coded ? "gzip" : "identity");
        test::HttpReply reply{.body = coded ? test::compressed(text) : text, .pieceSize = 4096,
                              .pieceDelay = std::chrono::milliseconds(100)};
        if (coded) reply.headers = {{"Content-Encoding", "gzip"}};
        server.route("GET", "/slow", reply);
        TempDir downloads;
        auto delegate = std::make_shared<SuspendingDelegate>();
        UrlSessionConfiguration config;
        config.downloadDirectory = downloads.path();
        auto s = UrlSession::create(config, delegate);
        auto task = s->downloadTask(UrlRequest(server.url("/slow")));
        task->resume();
        delegate->suspended.get_future().wait();
        std::promise<std::optional<UrlResumeData>> resume;
        task->cancelByProducingResumeData([&](std::optional<UrlResumeData> rd) { resume.set_value(std::move(rd)); });
        // The coded round must yield nothing and the identity round something, from the same
        // server and the same text.
        EXPECT_EQ(resume.get_future().get().has_value(), !coded);
        s->invalidateAndCancel();
    }
}

TEST_F(NginxTest, ADownloadContinuesFromResumeDataWithARange) {
    // 16 MiB, so that the first write leaves most of the file outstanding; the bounds on
    // bytesReceived below check this.
    const std::string original = patterned(16 << 20, 1);
    root.write("big.bin", original);
    auto delegate = std::make_shared<SuspendingDelegate>();
    UrlSessionConfiguration config;
    config.downloadDirectory = downloads.path();
    auto s = UrlSession::create(config, delegate);

    // The unchanged round has to come first, because the other one replaces big.bin on the server.
    for (bool changeFile : {false, true}) {
        // Rearms the delegate for this round before the new task can write anything.
        delegate->first = true;
        delegate->suspended = {};
        UrlRequest req(nginx.url("/big.bin"));
        // Asks for an uncoded body, since a coded one would offer no resume data.
        req.setValue("Accept-Encoding", "identity");
        auto task = s->downloadTask(req);
        task->resume();
        delegate->suspended.get_future().wait();
        std::promise<std::optional<UrlResumeData>> resume;
        task->cancelByProducingResumeData(
            [&](std::optional<UrlResumeData> rd) { resume.set_value(std::move(rd)); });
        auto rd = resume.get_future().get();
        ASSERT_TRUE(rd);
        EXPECT_GT(rd->bytesReceived, 0);
        EXPECT_LT(rd->bytesReceived, static_cast<int64_t>(original.size()));
        // The continuing range starts at bytesReceived, so a partial file of any other length
        // would leave a gap or an overlap.
        EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(rd->partialFile)), rd->bytesReceived);
        EXPECT_FALSE(rd->validator.empty());

        std::string expected = original;
        if (changeFile) {
            // A different entity (another size, so another ETag): If-Range fails, the server
            // sends all of it, and the file starts again.
            expected = patterned(original.size() - 7, 2);
            root.write("big.bin", expected);
        }
        std::promise<std::pair<std::string, std::optional<UrlError>>> done;
        int status = 0;
        s->downloadTask(*rd, [&](const std::string& location, std::optional<UrlResponse> r,
                                 std::optional<UrlError> e) {
             // Stored before the promise is set, so the test thread can read it once get() has
             // returned.
             status = r ? r->statusCode : 0;
             // The file has to be read inside the handler, because the session removes it
             // afterwards.
             done.set_value({test::readFile(location), e});
         })->resume();
        auto got = done.get_future().get();
        ASSERT_FALSE(got.second) << got.second->description;
        EXPECT_EQ(status, changeFile ? 200 : 206);
        // Compared inside EXPECT_TRUE so that a failure prints two sizes rather than megabytes of
        // content.
        EXPECT_TRUE(got.first == expected) << "sizes " << got.first.size() << " " << expected.size();
        // nginx writes a request's line once its connection is done with it, so the cancelled
        // request's line can come after the resumed one's: wait for both, in either order.
        ASSERT_TRUE(nginx.waitForLog(changeFile ? 4 : 2, std::chrono::seconds(30)));
        const auto log = nginx.log();
        const std::string range = "range=bytes=" + std::to_string(rd->bytesReceived) + "-";
        // Every round adds two lines, the cancelled request and the resumed one, so the last two
        // belong to this round. Exactly one carries the range, in the changed round too: the
        // client still asks for the rest, and the server decides to send it whole.
        EXPECT_EQ(std::count_if(log.end() - 2, log.end(),
                                [&](const std::string& line) { return line.find(range) != std::string::npos; }),
                  1)
            << log[log.size() - 2] << "\n" << log.back();
        // The session removes the file once the completion handler has returned, on its own
        // queue: wait for that rather than race it.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (test::fileExists(rd->partialFile) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(test::fileExists(rd->partialFile));
    }
    s->finishTasksAndInvalidate();
    // The folder is checked only after invalidation, when the session has finished with its tasks.
    // An empty folder then shows that neither round left a partial or finished file behind.
    EXPECT_TRUE(delegate->waitFor([&] { return delegate->invalidated(); }));
    EXPECT_TRUE(std::filesystem::is_empty(downloads.path()));
}

TEST_F(NginxTest, AFileUploadedWithPutComesBackUnchanged) {
    // Holds the upload's source, which must stay in place until the task has completed.
    TempDir src;
    const std::string bytes = patterned(3 << 20, 3);
    src.write("up.bin", bytes);
    UrlRequest put(nginx.url("/dav/up.bin"));
    put.method = "PUT";
    std::promise<Result> done;
    session->uploadTaskFromFile(put, src.file("up.bin"),
                                [&](std::string b, std::optional<UrlResponse> r,
                                    std::optional<UrlError> e) {
                                    // Leaves decoded at its default of 0, as this test does not
                                    // look at it.
                                    done.set_value({std::move(b), std::move(r), std::move(e)});
                                })->resume();
    auto up = done.get_future().get();
    ASSERT_FALSE(up.error);
    // The file is new on the server, hence 201 rather than a status for replacing one.
    EXPECT_EQ(up.response->statusCode, 201);
    // Looks at the server's folder directly first, so a damaged upload can be told from a damaged
    // download below.
    EXPECT_TRUE(test::readFile(root.file("dav/up.bin")) == bytes);
    auto back = fetch(*session, UrlRequest(nginx.url("/dav/up.bin")));
    EXPECT_TRUE(back.body == bytes);
}

// Many transfers at once on two sessions that share one delegate queue (a server in its own
// process, so that only our threads are in this one).
TEST_F(NginxTest, ManyTasksOnSessionsSharingOneQueue) {
    constexpr int kTasks = 24;
    // Sizes run from 20000 to 20023, so a body delivered to the wrong task shows up as a mismatch.
    for (int i = 0; i < kTasks; ++i) root.write("t" + std::to_string(i), patterned(20000 + i, i));
    auto queue = std::make_shared<SerialQueue>("net-shared-test");
    std::mutex m;
    std::map<int, std::string> bodies;
    std::atomic<int> offQueue{0}, done{0};
    std::vector<std::shared_ptr<UrlSession>> sessions = {
        UrlSession::create(UrlSessionConfiguration{}, nullptr, queue),
        UrlSession::create(UrlSessionConfiguration{}, nullptr, queue)};
    for (int i = 0; i < kTasks; ++i) {
        // Alternates between the sessions, twelve tasks on each. i is captured by value because
        // the loop moves on before the handlers run.
        sessions[i % 2]->dataTask(UrlRequest(nginx.url("/t" + std::to_string(i))),
                                  [&, i](std::string body, std::optional<UrlResponse>,
                                         std::optional<UrlError> error) {
                                      if (!queue->isCurrent()) ++offQueue;
                                      std::lock_guard lock(m);
                                      bodies[i] = error ? "error" : body;
                                      // Counted after the body is stored, so once the test thread
                                      // sees all 24 it can read bodies without the lock.
                                      ++done;
                                  })->resume();
    }
    // Attached to no session; it only lends its polling wait.
    RecordingDelegate waiter;
    ASSERT_TRUE(waiter.waitFor([&] { return done.load() == kTasks; }));
    EXPECT_EQ(offQueue.load(), 0);
    for (int i = 0; i < kTasks; ++i) EXPECT_TRUE(bodies[i] == patterned(20000 + i, i)) << i;
    for (auto& s : sessions) s->finishTasksAndInvalidate();
}

TEST(TlsTest, CertificatesAndHostNamesAreVerified) {
    TempDir good, wrongHost, root;
    root.write("t.txt", "secret");
    ASSERT_TRUE(test::makeSelfSignedCertificate(good.path(), "IP:127.0.0.1"));
    ASSERT_TRUE(test::makeSelfSignedCertificate(wrongHost.path(), "DNS:other.example"));

    // served is the folder whose certificate nginx presents, and trusted says whether that same
    // certificate becomes the session's anchor. A code of 0 stands for no error.
    struct Case {
        const char* name;
        const TempDir& served;
        const char* trusted;  // "system", or "served"
        int code;
    } cases[] = {
        {"unknown issuer", good, "system", kUrlErrorServerCertificateUntrusted},
        {"trusted", good, "served", 0},
        {"trusted but for another host", wrongHost, "served", kUrlErrorServerCertificateUntrusted},
    };
    for (const auto& c : cases) {
        // The certificate is part of the server's configuration, so every case starts its own
        // nginx.
        NginxServer nginx({.root = root.path(),
                           .tls = true,
                           .certFile = c.served.file("cert.pem"),
                           .keyFile = c.served.file("key.pem")});
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        UrlSessionConfiguration config;
        // For "system" caFile stays unset, and the self-signed certificate has no known issuer. In
        // the last case the anchor matches but the name does not, which is reported with the same
        // code.
        if (std::string(c.trusted) == "served") config.caFile = c.served.file("cert.pem");
        auto session = UrlSession::create(config);
        auto got = fetch(*session, UrlRequest(nginx.url("/t.txt")));
        EXPECT_EQ(got.error ? got.error->code : 0, c.code)
            << c.name << ": " << (got.error ? got.error->description : "");
        if (c.code == 0) {
            EXPECT_EQ(got.body, "secret");
        }
        session->finishTasksAndInvalidate();
    }
}

}  // namespace
}  // namespace velto::port
