// The fs object's network functions called from JavaScript in a runtime context with the storage
// areas set, against the loopback server: files land in the tmp area or a user path, uploads
// arrive as multipart forms, refusals answer at once and send nothing, broken transfers leave no
// trace, and resources are found locally before they are downloaded.
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "runtime/context/runtime_services.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/web/fs/file_system.h"
#include "runtime/web/fs/fs_transfer.h"
#include "tests/runtime/web/fs/fs_test_support.h"
#include "tests/support/adapter_fixture.h"
#include "tests/support/file_io.h"
#include "runtime/web/http/http_session.h"
#include "tests/support/http_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/real_time_bound.h"
#include "tests/support/test_certificate.h"
#include "tests/support/tool_runner.h"
#include "tests/support/zeros_zip.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// cb(tag) makes a callback object; each call appends one line to `log`.
constexpr const char* kCallbacks = R"JS(
var log = [];
function show(v) {
  if (v instanceof ArrayBuffer) return 'AB' + v.byteLength;
  return String(v);
}
function cb(tag) {
  return {
    onSuccess: function () { log.push(tag + ' ok ' + Array.from(arguments).map(show).join(',')); },
    onError: function (e) { log.push(tag + ' error ' + e); },
    onHeader: function (h, s) { log.push(tag + ' header ' + arguments.length + ' ' + s); },
    onProgress: function (a, b) { log.push(tag + ' progress ' + a + '/' + b); },
    onAbort: function () { log.push(tag + ' abort ' + arguments.length); },
  };
}
)JS";

// A JavaScript string literal of any bytes.
std::string q(const std::string& s) {
    std::string out = "'";
    for (unsigned char c : s) {
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "'";
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == sep) {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Every path below dir (recursively), with sizes; what a test watches for unwanted writes.
std::set<std::string> listing(const std::string& dir, const std::string& skip = {}) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
        const std::string p = it->path().string();
        if (!skip.empty() && (p == skip || p.rfind(skip + "/", 0) == 0)) {
            it.disable_recursion_pending();
            continue;
        }
        out.insert(p + (it->is_regular_file() ? ":" + std::to_string(it->file_size()) : "/"));
    }
    return out;
}

class FsTransferTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        ASSERT_TRUE(server.ok());
        useProductScriptServices();
        RuntimeServices table = ctx->services();
        table.initFileSystemRoots = FileSystem::initRoots;
        makeContext(std::move(table));
        start(1);
        exposeCoreObject();
        ASSERT_TRUE(FileSystem::hasRoots());
        storage = FileUtils::getWorkDirectory();
        evaluate(kCallbacks);
    }
    void TearDown() override {
        AdapterTest::TearDown();
        FileSystem::clearRoots();
    }
    // Frames until the log has n lines; the lines joined by '|'.
    std::string logAfter(size_t n) {
        framesUntil([&] { return std::stoul(js("log.length")) >= n; });
        return js("log.join('|')");
    }
    std::vector<std::string> lines() { return split(js("log.join('\\n')"), '\n'); }
    // Frames until tag's transfer has ended (its last line says ok or error), whatever progress
    // lines came before; the lines.
    std::vector<std::string> linesUntilEnded(const std::string& tag) {
        framesUntil([&] {
            return js("log.length > 0 && /^" + tag + " (ok|error) /.test(log[log.length - 1])") == "true";
        });
        return lines();
    }
    void clearLog() { evaluate("log = [];"); }

    HttpServer server;
    std::string storage;
};

// The one file of a folder (its name), or "" when it holds none or several.
std::string onlyFile(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    return names.size() == 1 ? names[0] : "";
}

TEST_F(FsTransferTest, DownloadsLandInTheTmpAreaOrAtAUserPathAndAnErrorPageIsSaved) {
    server.route("GET", "/img/a.png", HttpReply{.body = std::string("PNG\0data", 8)});
    server.route("GET", "/gone.txt", HttpReply{.status = 404, .body = "gone"});

    // No file path: a fresh "tmp_" name with the URL's extension, answered in a later frame.
    const std::string id = js("velto_native.fs.downloadFile(" + q(server.url("/img/a.png?v=2")) + ", '', '', cb('tmp'))");
    EXPECT_GE(std::stoi(id), 0);
    EXPECT_EQ(js("log.length"), "0");
    auto got = linesUntilEnded("tmp");
    const std::string name = onlyFile(FileSystem::tmpRoot());
    ASSERT_EQ(name.rfind("tmp_", 0), 0u) << name;
    ASSERT_EQ(name.substr(name.size() - 4), ".png");
    EXPECT_EQ(got.front(), "tmp header 2 200");
    EXPECT_EQ(got.back(), "tmp ok " + FileSystem::tmpRoot() + name + ",user://tmp/" + name);
    EXPECT_EQ(readFile(FileSystem::tmpRoot() + name), std::string("PNG\0data", 8));

    // A user path, its folders made on the way; a 404 is saved and reported as success, the
    // script seeing the status in "onHeader".
    struct Case {
        const char* url;
        const char* target;
        const char* status;
        const char* body;
    } cases[] = {
        {"/img/a.png", "user://user/dl/b.png", "200", "PNG"},
        {"/gone.txt", "user://user/gone.txt", "404", "gone"},
        // The resolver keeps climbing paths inside the area.
        {"/img/a.png", "user://user/../../up.png", "200", "PNG"},
        {"/img/a.png", "user://user//etc/x.png", "200", "PNG"},
    };
    for (const Case& c : cases) {
        clearLog();
        js("velto_native.fs.downloadFile(" + q(server.url(c.url)) + ", " + q(c.target) + ", '', cb('u'))");
        got = linesUntilEnded("u");
        const FsPath target = FileSystem::resolvePath(c.target);
        EXPECT_EQ(got.front(), std::string("u header 2 ") + c.status) << c.target;
        EXPECT_EQ(got.back(), "u ok " + target.realPath + "," + c.target) << c.target;
        EXPECT_EQ(readFile(target.realPath).substr(0, 3), std::string(c.body).substr(0, 3)) << c.target;
        EXPECT_EQ(target.realPath.rfind(FileSystem::userRoot(), 0), 0u);
    }
    EXPECT_TRUE(fileExists(FileSystem::userRoot() + "up.png"));
}

TEST_F(FsTransferTest, HeaderTextGoesOutAndProgressArrivesInOrder) {
    const std::string body(300 * 1024, 'x');
    server.route("GET", "/big.bin", HttpReply{.body = body, .pieceSize = 32 * 1024, .pieceDelay = 5ms});
    js("velto_native.fs.downloadFile(" + q(server.url("/big.bin")) + ", 'user://user/big.bin', " +
       q(R"({"X-Game":"g1","X-N":3})") + ", cb('d'))");
    framesUntil([&] { return js("log.length > 0 && log[log.length - 1].indexOf('d ok') === 0") == "true"; });
    auto got = lines();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front(), "d header 2 200");
    EXPECT_EQ(got.back(), "d ok " + FileSystem::userRoot() + "big.bin,user://user/big.bin");
    long last = 0;
    for (size_t i = 1; i + 1 < got.size(); ++i) {
        long a = 0, b = 0;
        ASSERT_EQ(std::sscanf(got[i].c_str(), "d progress %ld/%ld", &a, &b), 2) << got[i];
        EXPECT_GT(a, last) << got[i];
        EXPECT_EQ(b, long(body.size()));
        last = a;
    }
    EXPECT_EQ(last, long(body.size()));
    EXPECT_EQ(readFile(FileSystem::userRoot() + "big.bin"), body);
    ASSERT_EQ(server.requestCount(), 1u);
    const RecordedRequest r = server.requests()[0];
    EXPECT_EQ(r.header("X-Game"), "g1");
    EXPECT_EQ(r.header("X-N"), "3");
}

// Counts beyond 4 GiB reach the script as the unsigned 32-bit numbers it has always seen.
TEST_F(FsTransferTest, ProgressCountsWrapAtFourGiB) {
    JSGlobalContextRef engine = ctx->scriptEngine()->context();
    JSStringRef source = JsUtil::createString("cb('w')");
    JSValueRef value = JSEvaluateScript(engine, source, nullptr, nullptr, 0, nullptr);
    JSStringRelease(source);
    ObjectRef<BoundObject> callback = retainObjectValue(engine, value);
    ASSERT_TRUE(callback);
    const int64_t four = int64_t(1) << 32;
    FsDownloadListener(callback.get(), "user://tmp/x", FsDownloadListener::kDownloadFile).onProgress(four + 7, 2 * four + 9);
    FsUploadListener(callback.get()).onProgress(four - 1, four);
    SubpackDownloadListener(callback.get()).onProgress(3 * four, 3 * four + 1);
    EXPECT_EQ(js("log.join('|')"), "w progress 7/9|w progress 4294967295/0|w progress 0/1");
}

// Refusals answer inside the call with -1 and "onError", send nothing and write nothing, inside
// the storage root or outside it.
TEST_F(FsTransferTest, DownloadRefusalsAnswerAtOnceAndTouchNothing) {
    server.route("", "*", HttpReply{.body = "x"});
    const std::string outside = fs::path(storage).parent_path().parent_path().string();
    const auto cwdBefore = listing(fs::current_path().string());
    const auto outsideBefore = listing(outside, fs::path(storage).parent_path().string());
    const auto storageBefore = listing(storage);
    const std::string denied = "downloadFile:fail permission denied, open \"";
    const std::string longName = "user://user/" + std::string(5000, 'n');
    struct Case {
        std::string url, target, error;
    } cases[] = {
        {"http://127.0.0.1:1", "", "no such file or directory"},
        {server.url("/a.png"), "user://cache/x.png", denied + "user://cache/x.png\""},
        {server.url("/a.png"), "user://tmp/x.png", denied + "user://tmp/x.png\""},
        {server.url("/a.png"), "user://tmp/..", denied + "user://tmp/..\""},
        {server.url("/a.png"), "//etc/x", denied + "//etc/x\""},
        {server.url("/a.png"), "/../x", denied + "/../x\""},
        {server.url("/a.png"), "a/../../x", denied + "a/../../x\""},
        {server.url("/a.png"), "..", denied + "..\""},
        {server.url("/a.png"), "img/a.png", denied + "img/a.png\""},
        {server.url("/a.png"), "user://data/a", denied + "user://data/a\""},
        {server.url("/a.png"), std::string("user://user/a\0b", 15), denied + std::string("user://user/a\0b", 15) + "\""},
        {server.url("/a.png"), longName, denied + longName + "\""},
    };
    for (const Case& c : cases) {
        clearLog();
        EXPECT_EQ(js("velto_native.fs.downloadFile(" + q(c.url) + ", " + q(c.target) + ", '', cb('r'))"), "-1")
            << c.target;
        // The string comes back through the engine, so a NUL is kept.
        EXPECT_EQ(js("log.length"), "1") << c.target;
        EXPECT_EQ(js("log[0] === 'r error ' + " + q(c.error)), "true") << js("log[0]");
    }
    frames(3);
    EXPECT_EQ(js("log.length"), "1");
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(listing(fs::current_path().string()), cwdBefore);
    EXPECT_EQ(listing(outside, fs::path(storage).parent_path().string()), outsideBefore);
    EXPECT_EQ(listing(storage), storageBefore);

    // No callback object: nothing at all.
    EXPECT_EQ(js("velto_native.fs.downloadFile(" + q(server.url("/a.png")) + ", '', '', 7)"), "-1");
    frames(2);
    EXPECT_EQ(server.requestCount(), 0u);
}

// A body that breaks off and an abort leave no target, no temporary and an older file as it was.
TEST_F(FsTransferTest, CutBodiesAndAbortsLeaveNoTrace) {
    server.route("GET", "/cut.bin", HttpReply{.body = std::string(200000, 'c'), .cutAfter = 50000});
    server.route("GET", "/slow.bin",
                 HttpReply{.body = std::string(400000, 's'), .pieceSize = 8192, .pieceDelay = 20ms});
    const std::string keep = FileSystem::userRoot() + "keep.bin";
    writeFile(keep, "OLD");

    for (const char* target : {"user://user/keep.bin", "user://user/fresh.bin", ""}) {
        clearLog();
        js("velto_native.fs.downloadFile(" + q(server.url("/cut.bin")) + ", " + q(target) + ", '', cb('c'))");
        framesUntil([&] { return js("log.length > 0 && /^c (ok|error)/.test(log[log.length - 1])") == "true"; });
        const std::string last = js("log[log.length - 1]");
        EXPECT_EQ(last.rfind("c error {", 0), 0u) << target << ": " << last;
    }
    EXPECT_EQ(readFile(keep), "OLD");
    EXPECT_EQ(test::temporariesIn(FileSystem::userRoot()), std::vector<std::string>{});
    EXPECT_FALSE(fileExists(FileSystem::userRoot() + "fresh.bin"));
    EXPECT_EQ(onlyFile(FileSystem::tmpRoot()), "");

    for (const char* target : {"user://user/keep.bin", ""}) {
        clearLog();
        const std::string id =
            js("velto_native.fs.downloadFile(" + q(server.url("/slow.bin")) + ", " + q(target) + ", '', cb('a'))");
        ASSERT_GE(std::stoi(id), 0);
        framesUntil([&] { return js("log.some(function (l) { return l.indexOf('a progress') === 0; })") == "true"; });
        js("velto_native.abortNetworkTask(" + id + ")");
        framesUntil([&] { return js("log[log.length - 1]").rfind("a abort", 0) == 0; });
        EXPECT_EQ(js("log[log.length - 1]"), "a abort 0") << target;
        frames(3);
    }
    EXPECT_EQ(readFile(keep), "OLD");
    EXPECT_EQ(test::temporariesIn(FileSystem::userRoot()), std::vector<std::string>{});
    EXPECT_EQ(onlyFile(FileSystem::tmpRoot()), "");

    // A folder at the target (the area itself included) is not replaced by the body.
    server.route("GET", "/small.bin", HttpReply{.body = "small"});
    writeFile(FileSystem::userRoot() + "dir/inner.txt", "inner");
    for (const char* target : {"user://user/dir", "user://user/"}) {
        clearLog();
        js("velto_native.fs.downloadFile(" + q(server.url("/small.bin")) + ", " + q(target) + ", '', cb('f'))");
        framesUntil([&] { return js("log.length > 0 && /^f (ok|error)/.test(log[log.length - 1])") == "true"; });
        EXPECT_EQ(js("log[log.length - 1]").rfind("f error ", 0), 0u) << target;
    }
    EXPECT_EQ(readFile(FileSystem::userRoot() + "dir/inner.txt"), "inner");
    EXPECT_EQ(readFile(keep), "OLD");
    EXPECT_EQ(test::temporariesIn(FileSystem::userRoot()), std::vector<std::string>{});
    EXPECT_EQ(test::temporariesIn(FileSystem::userRoot() + "dir"), std::vector<std::string>{});
}

TEST_F(FsTransferTest, UploadsSendTheFileAndTheFormAsAMultipartPost) {
    server.route("POST", "/up", [](const RecordedRequest& r) {
        return HttpReply{.status = 201, .body = "stored " + std::to_string(r.body.size())};
    });
    const std::string bytes("file\0bytes\r\n--not-a-boundary", 28);
    writeFile(FileSystem::userRoot() + "up.bin", bytes);

    const std::string id = js("velto_native.fs.uploadFile(" + q(server.url("/up")) +
                              ", 'user://user/up.bin', 'photo', " + q(R"({"X-Token":"t1"})") + ", " +
                              q(R"({"user":"ann","level":"3"})") + ", cb('up'))");
    EXPECT_GE(std::stoi(id), 0);
    EXPECT_EQ(js("log.length"), "0");
    framesUntil([&] { return js("log.some(function (l) { return / ok /.test(l); })") == "true"; });
    ASSERT_EQ(server.requestCount(), 1u);
    const RecordedRequest r = server.requests()[0];
    auto got = lines();
    EXPECT_EQ(got.front(), "up header 2 201");
    EXPECT_EQ(got.back(), "up ok stored 0");  // the body arrives as parts

    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("X-Token"), "t1");
    EXPECT_EQ(r.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    std::vector<std::string> parts;
    for (const RecordedPart& p : r.parts) parts.push_back(p.name + "|" + p.filename + "|" + p.content);
    EXPECT_EQ(parts, (std::vector<std::string>{"level||3", "photo|up.bin|" + bytes, "user||ann"}));
}

// A path that names no file (missing, a folder, refused or climbing out) answers "onError" at
// once and no request goes out.
TEST_F(FsTransferTest, UploadsOfNoFileSendNothing) {
    server.route("", "*", HttpReply{.body = "x"});
    fs::create_directories(FileSystem::userRoot() + "dir");
    // A file just outside the storage root, where a climbing path would lead.
    const std::string secret = fs::path(storage).parent_path().string() + "/secret.txt";
    writeFile(secret, "secret");
    for (const char* path : {"user://user/none.bin", "user://user/dir", "user://user/", "user://user/../../secret.txt",
                             "user://user/../secret.txt", "//secret.txt", "/../secret.txt", "../secret.txt",
                             "a/../../secret.txt", "user://tmp/..", "user://data/x", "img/none.png"}) {
        clearLog();
        EXPECT_EQ(js("velto_native.fs.uploadFile(" + q(server.url("/up")) + ", " + q(path) +
                     ", 'f', '', '{}', cb('u'))"),
                  "-1")
            << path;
        EXPECT_EQ(js("log.join('|')"), "u error no such file or directory") << path;
    }
    frames(3);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(FsTransferTest, AbortedUploadCallsOnAbort) {
    server.route("POST", "/hang", HttpReply{.body = "late", .delay = 3000ms});
    writeFile(FileSystem::userRoot() + "a.txt", "a");
    const std::string id = js("velto_native.fs.uploadFile(" + q(server.url("/hang")) +
                              ", 'user://user/a.txt', 'f', '', '', cb('u'))");
    ASSERT_GE(std::stoi(id), 0);
    ASSERT_TRUE(server.waitForRequests(1, kRealTimeBound));
    js("velto_native.abortNetworkTask(" + id + ")");
    EXPECT_EQ(logAfter(1), "u abort 0");
}

class FsPackageTest : public FsTransferTest {
protected:
    void SetUp() override {
        FsTransferTest::SetUp();
        // A game package made here with Python's zipfile.
        const std::string zip = homeDir.path() + "/game.zip";
        const std::string script =
            "import zipfile\n"
            "with zipfile.ZipFile('" + zip + "', 'w') as z:\n"
            "    z.writestr('img/p.png', b'package png')\n"
            "    z.writestr('snd/s.mp3', b'package mp3')\n"
            "    z.writestr('sub.zip', b'packaged subpack')\n";
        int status = -1;
        runTool("python3 -c " + shellQuote(script) + " 2>&1", &status);
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(FileUtils::openPackage(zip));
    }
    void TearDown() override {
        FileUtils::closePackages();
        FsTransferTest::TearDown();
    }
};

TEST_F(FsPackageTest, LoadFileWithSrcLooksInThePackageThenOnDiskThenDownloads) {
    server.route("GET", "/snd/net.mp3", HttpReply{.body = "net mp3"});
    server.route("GET", "/snd/missing.mp3", HttpReply{.status = 404, .body = "nope"});
    writeFile(FileSystem::userRoot() + "a.mp3", "user mp3");

    // Answered inside the call: the package entry as named, its copy on disk, a file on disk.
    struct Local {
        std::string source;
        bool copyOut;
        std::string answer;
    } local[] = {
        {"img/p.png", false, "img/p.png"},
        {"/img/p.png", false, "/img/p.png"},
        {"img/p.png", true, FileSystem::packageRoot() + "img/p.png"},
        {"user://user/a.mp3", false, FileSystem::userRoot() + "a.mp3"},
        {"user://user/a.mp3", true, FileSystem::userRoot() + "a.mp3"},
    };
    for (const Local& c : local) {
        clearLog();
        js("velto_native.fs.loadFileWithSrc(" + q(c.source) + ", cb('l'), " + (c.copyOut ? "true" : "false") + ")");
        EXPECT_EQ(js("log.join('|')"), "l ok " + c.answer) << c.source;
    }
    EXPECT_EQ(readFile(FileSystem::packageRoot() + "img/p.png"), "package png");
    EXPECT_EQ(server.requestCount(), 0u);

    // Not found locally: a download into the tmp area that reports only the outcome.
    clearLog();
    js("velto_native.fs.loadFileWithSrc(" + q(server.url("/snd/net.mp3")) + ", cb('n'), true)");
    EXPECT_EQ(js("log.length"), "0");
    const std::string ok = logAfter(1);
    const std::string name = onlyFile(FileSystem::tmpRoot());
    ASSERT_EQ(name.rfind("tmp_", 0), 0u);
    EXPECT_EQ(ok, "n ok " + FileSystem::tmpRoot() + name + ",user://tmp/" + name);
    EXPECT_EQ(readFile(FileSystem::tmpRoot() + name), "net mp3");

    // A status other than 200 is an error with the result record.
    clearLog();
    js("velto_native.fs.loadFileWithSrc(" + q(server.url("/snd/missing.mp3")) + ", cb('m'), false)");
    const std::string failed = logAfter(1);
    ASSERT_EQ(failed.rfind("m error ", 0), 0u) << failed;
    rapidjson::Document record;
    record.Parse(failed.substr(8).c_str());
    ASSERT_TRUE(record.IsObject()) << failed;
    EXPECT_STREQ(record["url"].GetString(), server.url("/snd/missing.mp3").c_str());
    EXPECT_EQ(record["code"].GetInt(), 404);
    EXPECT_EQ(std::string(record["path"].GetString()).rfind(FileSystem::tmpRoot(), 0), 0u);

    // A user path that does not exist is tried as a URL and fails.
    clearLog();
    js("velto_native.fs.loadFileWithSrc('user://user/none.mp3', cb('x'), false)");
    EXPECT_EQ(logAfter(1).rfind("x error ", 0), 0u);
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(FsPackageTest, SubpacksAreFoundLocallyOrDownloadedIntoTheirRoot) {
    server.route("GET", "/sub/level2.zip", HttpReply{.body = std::string(100000, 'z'), .pieceSize = 16384,
                                                     .pieceDelay = 2ms});
    server.route("GET", "/sub/missing.zip", HttpReply{.status = 404, .body = "nope"});
    writeFile(FileSystem::subpackRoot() + "level1.zip", "level one");
    // The loopback server speaks plain http.
    RuntimeOptions::set(option_keys::kWxPackAllowHttp, "true");

    // Found at once: a package entry by its name, a file already in the sub-package root.
    js("velto_native.fs.downloadSubpack(" + q(server.url("/any/sub.zip")) + ", cb('p'))");
    js("velto_native.fs.downloadSubpack(" + q(server.url("/sub/level1.zip")) + ", cb('s'))");
    EXPECT_EQ(js("log.join('|')"), "p ok sub.zip|s ok " + FileSystem::subpackRoot() + "level1.zip");

    // Names that would be a folder or climb out are refused.
    for (const char* url : {"/sub/", "/sub/.", "/sub/..", "/sub/%2e%2e/.."}) {
        clearLog();
        js("velto_native.fs.downloadSubpack(" + q(server.url(url)) + ", cb('r'))");
        EXPECT_EQ(js("log.join('|')"), "r error downloadSubpack:fail invalid file name") << url;
    }
    frames(2);
    EXPECT_EQ(server.requestCount(), 0u);

    clearLog();
    js("velto_native.fs.downloadSubpack(" + q(server.url("/sub/level2.zip")) + ", cb('d'))");
    framesUntil([&] { return js("log.length > 0 && /^d (ok|error)/.test(log[log.length - 1])") == "true"; });
    auto got = lines();
    EXPECT_EQ(got.back(), "d ok " + FileSystem::subpackRoot() + "level2.zip");
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2], "d progress 100000/100000");
    EXPECT_EQ(readFile(FileSystem::subpackRoot() + "level2.zip"), std::string(100000, 'z'));
    // Found there the next time, without a request.
    clearLog();
    js("velto_native.fs.downloadSubpack(" + q(server.url("/other/level2.zip")) + ", cb('again'))");
    EXPECT_EQ(js("log.join('|')"), "again ok " + FileSystem::subpackRoot() + "level2.zip");
    EXPECT_EQ(server.requestCount(), 1u);

    // An error page is reported with its record and not kept as an archive.
    clearLog();
    js("velto_native.fs.downloadSubpack(" + q(server.url("/sub/missing.zip")) + ", cb('m'))");
    // Progress lines may come in frames before the outcome: the outcome is the last line.
    const std::string failed = linesUntilEnded("m").back();
    EXPECT_NE(failed.find("\"code\":404"), std::string::npos) << failed;
    EXPECT_FALSE(fileExists(FileSystem::subpackRoot() + "missing.zip"));
}

// Given callbacks, loadArchive checks the archive on a worker of the task pool: the call returns
// before any answer, and the answer comes in a later frame ("onSuccess" once the archive has
// joined the packages, or "onError" with why, the archive then gone from the sub-package root);
// the frame loop is never held by the check. Entries larger than a file is ever read whole are
// refused from their records, without inflating them.
TEST_F(FsPackageTest, TheArchiveCheckRunsOnAWorkerAndAnswersInALaterFrame) {
    constexpr uint64_t kGiB = uint64_t(1) << 30;
    const std::string root = FileSystem::subpackRoot();
    fs_test::subpackArchive(root + "good.zip", "good", "good", "1;");
    fs_test::subpackArchive(root + "crc.zip", "crc", "crc", "1;");
    writeZerosZip(root + "over.zip", {{"over/game.js", 2}, {"over/big.bin", kGiB + 1}});
    writeZerosZip(root + "huge.zip", {{"huge/game.js", 2}, {"huge/big.bin", 10 * kGiB}});
    struct Case {
        const char* name;
        const char* answer;
    } cases[] = {
        {"good.zip", "a ok "},
        {"crc.zip", "a error archive *crc.zip refused: entry \"crc/block.bin\" fails its CRC-32"},
        {"over.zip", "a error archive *over.zip refused: entry \"over/big.bin\" is larger than 1 GiB, the most a file is "
                     "read whole"},
        {"huge.zip", "a error archive *huge.zip refused: entry \"huge/big.bin\" has zip64 sizes (10737418240 bytes), "
                     "which the reader does not take"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        const std::string path = root + c.name;
        evaluate("velto_native.loadArchive(" + q(path) + ", cb('a')); var atReturn = log.length;");
        EXPECT_EQ(js("atReturn"), "0") << "answered inside the call";
        const std::string got = logAfter(1);
        std::string expected = c.answer;
        const size_t star = expected.find('*');
        if (star != std::string::npos) expected.replace(star, 1, root);
        EXPECT_EQ(got, expected);
        const bool ok = std::string(c.answer) == "a ok ";
        EXPECT_EQ(fileExists(path), ok);
        const std::string folder = std::string(c.name).substr(0, std::string(c.name).find('.'));
        EXPECT_EQ(FileUtils::isFileExist(folder + "/game.js"), ok);
    }
    // The blocking form answers as before.
    fs_test::subpackArchive(root + "again.zip", "again", "good", "1;");
    EXPECT_EQ(js("velto_native.loadArchive(" + q(root + "again.zip") + ")"), "true");
}

// Without the storage areas (a runtime mode that sets no roots) every transfer is refused.
TEST_F(FsTransferTest, WithoutRootsNothingIsDownloadedOrSent) {
    server.route("", "*", HttpReply{.body = "x"});
    writeFile(FileSystem::userRoot() + "a.txt", "a");
    FileSystem::clearRoots();
    const auto cwdBefore = listing(fs::current_path().string());
    js("velto_native.fs.downloadFile(" + q(server.url("/a.png")) + ", '', '', cb('tmp'))");
    js("velto_native.fs.downloadFile(" + q(server.url("/a.png")) + ", 'user://user/a.png', '', cb('user'))");
    js("velto_native.fs.uploadFile(" + q(server.url("/up")) + ", 'user://user/a.txt', 'f', '', '', cb('up'))");
    js("velto_native.fs.downloadSubpack(" + q(server.url("/s.zip")) + ", cb('sub'))");
    auto got = lines();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].rfind("tmp error ", 0), 0u);
    EXPECT_EQ(got[1].rfind("user error ", 0), 0u);
    EXPECT_EQ(got[2], "up error no such file or directory");
    EXPECT_EQ(got[3].rfind("sub error ", 0), 0u);
    // A resource is not found and cannot be downloaded either.
    clearLog();
    js("velto_native.fs.loadFileWithSrc(" + q(server.url("/a.png")) + ", cb('l'), false)");
    EXPECT_EQ(js("log.length"), "1");
    frames(3);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(listing(fs::current_path().string()), cwdBefore);
}

// Sub-packages from nginx over https, with the test's own certificate trusted by the runtime's
// network. Archives are written by Python's zipfile; damaged ones are a good one cut short, one
// with a data byte changed and one with a "../" entry.
class SubpackHttpsTest : public FsTransferTest {
protected:
    void SetUp() override {
        FsTransferTest::SetUp();
        ASSERT_TRUE(makeSelfSignedCertificate(cert.path(), "IP:127.0.0.1"));
        HttpRequest_oc_impl::setTrustAnchors(cert.file("cert.pem"));
        nginx = std::make_unique<NginxServer>(NginxServer::Options{.root = served.path(),
                                                                   .tls = true,
                                                                   .certFile = cert.file("cert.pem"),
                                                                   .keyFile = cert.file("key.pem")});
        ASSERT_TRUE(nginx->ok()) << nginx->error();
    }
    void TearDown() override {
        HttpRequest_oc_impl::setTrustAnchors({});
        nginx.reset();
        FileUtils::closePackages();
        FsTransferTest::TearDown();
    }
    // Serves an archive under name (see fs_test::subpackArchive for the kinds), its root the name
    // without extension.
    void serve(const std::string& name, const std::string& kind) {
        const std::string root = name.substr(0, name.find('.'));
        fs_test::subpackArchive(served.file(name), root, kind, "GameGlobal.loaded = '" + root + "';");
    }
    // Runs downloadSubpack(url) and waits for its outcome line ("ok <path>" or "error <text>").
    std::string download(const std::string& url) {
        clearLog();
        js("velto_native.fs.downloadSubpack(" + q(url) + ", cb('d'))");
        framesUntil([&] { return js("log.length > 0 && /^d (ok|error)/.test(log[log.length - 1])") == "true"; });
        const auto got = lines();
        return got.empty() ? std::string() : got.back().substr(2);
    }

    HttpServer plain;
    TempDir cert{"subpack-cert"};
    TempDir served{"subpack-served"};
    std::unique_ptr<NginxServer> nginx;
};

TEST_F(SubpackHttpsTest, OnlyHttpsIsFetchedUnlessTheOptionAllowsHttp) {
    ASSERT_TRUE(plain.ok());
    serve("over.zip", "good");
    plain.route("GET", "/over.zip", HttpReply{.body = readFile(served.file("over.zip"))});

    // Refused at once, named in an ERROR line, and nothing is asked of any server.
    for (const std::string& url : {plain.url("/over.zip"), std::string("ftp://127.0.0.1/over.zip")}) {
        log.clear();
        clearLog();
        js("velto_native.fs.downloadSubpack(" + q(url) + ", cb('d'))");
        EXPECT_EQ(js("log.join('|')"), "d error downloadSubpack:fail url must be https") << url;
        EXPECT_EQ(log.texts("ERROR"),
                  std::vector<std::string>{"downloadSubpack refused " + url + ": sub-packages come over https only"});
    }
    // A file URL is a host's folder of sub-packages, which the host has put into the sub-package
    // folder before the game started: one that is not there is missing, and said so.
    log.clear();
    clearLog();
    js("velto_native.fs.downloadSubpack('file:///etc/over.zip', cb('d'))");
    EXPECT_EQ(js("log.join('|')"), "d error no such file or directory");
    EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{"downloadSubpack: the sub-package over.zip is not in " +
                                                           FileSystem::subpackRoot() +
                                                           " (file:///etc/over.zip is a file URL, never downloaded)"});
    frames(3);
    EXPECT_EQ(plain.requestCount(), 0u);
    EXPECT_FALSE(fileExists(FileSystem::subpackRoot() + "over.zip"));

    // The option lets the loopback server's http through.
    RuntimeOptions::set(option_keys::kWxPackAllowHttp, "true");
    EXPECT_EQ(download(plain.url("/over.zip")), "ok " + FileSystem::subpackRoot() + "over.zip");
    EXPECT_EQ(plain.requestCount(), 1u);
    RuntimeOptions::set(option_keys::kWxPackAllowHttp, "false");

    // https: downloaded with its progress, opened, and its code found in the package list.
    serve("level.zip", "good");
    EXPECT_EQ(download(nginx->url("/level.zip")), "ok " + FileSystem::subpackRoot() + "level.zip");
    const auto got = lines();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2].rfind("d progress ", 0), 0u) << got[got.size() - 2];
    EXPECT_EQ(js("velto_native.loadArchive(" + q(FileSystem::subpackRoot() + "level.zip") + ")"), "true");
    EXPECT_TRUE(FileUtils::isFileExist("level/game.js"));
    ASSERT_TRUE(nginx->waitForLog(1));
    // A second call is answered from the sub-package root without a request.
    EXPECT_EQ(download(nginx->url("/level.zip")), "ok " + FileSystem::subpackRoot() + "level.zip");
    EXPECT_EQ(nginx->log().size(), 1u);

    // An answer other than 200 is an error, and its body is not kept.
    const std::string missing = download(nginx->url("/missing.zip"));
    EXPECT_NE(missing.find("\"code\":404"), std::string::npos) << missing;
    EXPECT_FALSE(fileExists(FileSystem::subpackRoot() + "missing.zip"));
}

TEST_F(SubpackHttpsTest, ABadArchiveIsRefusedAndRemovedAndTheNextCallDownloadsAgain) {
    struct Case {
        const char* name;
        const char* kind;
        const char* line;  // the ERROR line after "archive <path> refused: "
    } cases[] = {
        {"cut.zip", "truncated", "it cannot be read as an archive"},
        {"crc.zip", "crc", "entry \"crc/block.bin\" fails its CRC-32"},
        {"climb.zip", "climb", "entry \"../x\" climbs out of the archive"},
    };
    size_t requests = 0;
    for (const Case& c : cases) {
        const std::string path = FileSystem::subpackRoot() + c.name;
        const std::string root = std::string(c.name).substr(0, std::string(c.name).find('.'));
        serve(c.name, c.kind);
        EXPECT_EQ(download(nginx->url(std::string("/") + c.name)), "ok " + path) << c.name;
        EXPECT_TRUE(nginx->waitForLog(++requests));
        log.clear();
        EXPECT_EQ(js("velto_native.loadArchive(" + q(path) + ")"), "false") << c.name;
        EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{"archive " + path + " refused: " + c.line});
        EXPECT_FALSE(FileUtils::isFileExist(root + "/game.js")) << c.name;
        EXPECT_FALSE(fileExists(path)) << c.name;

        // Mended on the server: the next call downloads it again, and it opens.
        serve(c.name, "good");
        EXPECT_EQ(download(nginx->url(std::string("/") + c.name)), "ok " + path) << c.name;
        EXPECT_TRUE(nginx->waitForLog(++requests));
        EXPECT_EQ(nginx->log().size(), requests);
        EXPECT_EQ(js("velto_native.loadArchive(" + q(path) + ")"), "true") << c.name;
        EXPECT_TRUE(FileUtils::isFileExist(root + "/game.js")) << c.name;
    }
    // A refused archive outside the sub-package root is left where it is.
    const std::string elsewhere = FileSystem::userRoot() + "cut.zip";
    writeFile(elsewhere, "not an archive");
    EXPECT_EQ(js("velto_native.loadArchive(" + q(elsewhere) + ")"), "false");
    EXPECT_TRUE(fileExists(elsewhere));
}

}  // namespace
}  // namespace velto::test
