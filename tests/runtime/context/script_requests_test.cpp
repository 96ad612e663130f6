// The request rows of velto_native, called from JavaScript as the page adapter calls them, with
// the answers landing on a callback object that logs every call.
#include <gtest/gtest.h>

#include <string>

#include "runtime/context/runtime_services.h"
#include "runtime/context/script_requests.h"
#include "runtime/web/http/request_info.h"
#include "tests/support/adapter_fixture.h"
#include "runtime/core/files/file_utils.h"
#include "tests/support/http_server.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;

// cb(tag) makes a callback object; each call appends one line to `log`.
constexpr const char* kCallbacks = R"JS(
var log = [];
function show(d) {
  if (d === null) return 'null';
  if (d instanceof ArrayBuffer) return 'AB' + d.byteLength + ':' + Array.from(new Uint8Array(d)).join(',');
  return String(d);
}
function cb(tag) {
  return {
    onSuccess: function (u, d) { log.push(tag + ' ok ' + (arguments.length > 1 ? show(d) : show(u))); },
    onError: function (e) { log.push(tag + ' error ' + e); },
    onTimeout: function (e) { log.push(tag + ' timeout ' + e); },
    onHeader: function (h, s) { log.push(tag + ' header ' + s); },
    onAbort: function () { log.push(tag + ' abort'); },
  };
}
)JS";

class ScriptRequestsTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        ASSERT_TRUE(server.ok());
        start();
        evaluate(kCallbacks);
    }
    std::string url(const std::string& path) { return server.url(path); }
    // Frames until the log has n lines; the lines joined by '|'.
    std::string logAfter(int n) {
        framesUntil([&] { return std::stoi(js("log.length")) >= n; });
        return js("log.join('|')");
    }

    HttpServer server;
};

TEST(ScriptRequestTypes, MethodTextsGiveTheirTypes) {
    struct Case {
        const char* method;
        bool plainGet;
        int32_t type;
    } cases[] = {
        {"get", false, RequestInfo::kGetCached}, {"GET", true, RequestInfo::kGet},
        {"Head", true, RequestInfo::kHead},      {"post", false, RequestInfo::kPost},
        {"PUT", true, RequestInfo::kPut},        {"delete", true, RequestInfo::kOther},
        {"", true, RequestInfo::kOther},         {"gets", true, RequestInfo::kOther},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptRequests::requestType(c.method, c.plainGet), c.type) << c.method;
}

TEST_F(ScriptRequestsTest, EachMethodReachesTheServerAndAnswersInALaterFrame) {
    server.route("GET", "/text", HttpReply{.body = "hello"});
    server.route("POST", "/echo", [](const RecordedRequest& r) {
        return HttpReply{.body = r.method + ":" + r.body + ":" + r.header("X-Game")};
    });
    server.route("PUT", "/echo", [](const RecordedRequest& r) { return HttpReply{.body = r.method + ":" + r.body}; });
    server.route("HEAD", "/text", HttpReply{.body = "hello"});
    server.route("", "/other", [](const RecordedRequest& r) { return HttpReply{.body = r.method}; });

    const std::string id = js("velto_native.httpRequest('" + url("/text") + "', 'GET', '', '', false, cb('get'), 0)");
    EXPECT_GE(std::stoi(id), 0);
    // Nothing reaches the script inside the call.
    EXPECT_EQ(js("log.length"), "0");
    EXPECT_EQ(logAfter(2), "get header 200|get ok hello");

    evaluate("log = [];");
    js("velto_native.loadResource('" + url("/echo") +
       "', 'post', JSON.stringify({'X-Game': 'g1'}), 'body\\u0000cut', false, cb('post'), 0)");
    EXPECT_EQ(logAfter(2), "post header 200|post ok POST:body:g1");

    evaluate("log = [];");
    js("velto_native.httpRequest('" + url("/echo") + "', 'put', '', 'new', false, cb('put'), 0)");
    EXPECT_EQ(logAfter(2), "put header 200|put ok PUT:new");

    evaluate("log = [];");
    js("velto_native.httpRequest('" + url("/text") + "', 'HEAD', '', '', false, cb('head'), 0)");
    EXPECT_EQ(logAfter(2), "head header 200|head ok ");

    // Any other method goes out as itself; text that is not a method token goes out as a GET.
    evaluate("log = [];");
    js("velto_native.httpRequest('" + url("/other") + "', 'options', '', '', false, cb('other'), 0)");
    EXPECT_EQ(logAfter(2), "other header 200|other ok OPTIONS");
    evaluate("log = [];");
    js("velto_native.httpRequest('" + url("/other") + "', 'DELETE', '', '', false, cb('other'), 0)");
    EXPECT_EQ(logAfter(2), "other header 200|other ok DELETE");
    evaluate("log = [];");
    js("velto_native.httpRequest('" + url("/other") + "', 'GET / HTTP/1.1\\r\\nX: y', '', '', false, cb('other'), 0)");
    EXPECT_EQ(logAfter(2), "other header 200|other ok GET");
}

TEST_F(ScriptRequestsTest, TypedBodiesAndBinaryResults) {
    server.route("POST", "/size", [](const RecordedRequest& r) {
        return HttpReply{.body = std::to_string(r.body.size())};
    });
    server.route("GET", "/bytes", HttpReply{.body = std::string("\x01\x00\xff", 3)});

    js("velto_native.httpRequest('" + url("/size") + "', 'post', '', new Float32Array(4), false, cb('f32'), 0)");
    EXPECT_EQ(logAfter(2), "f32 header 200|f32 ok 16");

    evaluate("log = [];");
    js("velto_native.httpRequest('" + url("/size") + "', 'post', '', new Uint8Array([1,2,3]).buffer, false, cb('ab'), 0)");
    EXPECT_EQ(logAfter(2), "ab header 200|ab ok 3");

    evaluate("log = [];");
    js("velto_native.httpRequest('" + url("/bytes") + "', 'get', '', '', true, cb('bin'), 0)");
    EXPECT_EQ(logAfter(2), "bin header 200|bin ok AB3:1,0,255");
}

TEST_F(ScriptRequestsTest, StatusesFailuresTimeoutsAndAborts) {
    server.route("GET", "/missing", HttpReply{.status = 404, .body = "nope"});
    server.route("GET", "/empty", HttpReply{.body = ""});
    server.route("GET", "/slow", HttpReply{.body = "late", .delay = 3000ms});

    // A 404 is still a success; the status comes through onHeader.
    js("velto_native.httpRequest('" + url("/missing") + "', 'get', '', '', false, cb('404'), 0)");
    EXPECT_EQ(logAfter(2), "404 header 404|404 ok nope");

    // An empty body is an empty string.
    evaluate("log = [];");
    js("velto_native.httpRequest('" + url("/empty") + "', 'get', '', '', false, cb('empty'), 0)");
    EXPECT_EQ(logAfter(2), "empty header 200|empty ok ");

    evaluate("log = [];");
    js("velto_native.httpRequest('" + url("/slow") + "', 'get', '', '', false, cb('slow'), 150)");
    // The idle time-out runs on the virtual clock.
    ASSERT_TRUE(server.waitForRequests(3, 2000ms));
    frames(12);
    const std::string timedOut = logAfter(1);
    EXPECT_EQ(timedOut.rfind("slow timeout ", 0), 0u) << timedOut;

    evaluate("log = [];");
    const std::string id = js("velto_native.httpRequest('" + url("/slow") + "', 'get', '', '', false, cb('abort'), 0)");
    ASSERT_GE(std::stoi(id), 0);
    ASSERT_TRUE(server.waitForRequests(4, 2000ms));
    js("velto_native.abortNetworkTask(" + id + ")");
    EXPECT_EQ(logAfter(1), "abort abort");

    // Nothing listens on a closed port: onError with the network's record.
    evaluate("log = [];");
    HttpServer closed;
    const std::string dead = closed.url("/x");
    closed.stop();
    js("velto_native.httpRequest('" + dead + "', 'get', '', '', false, cb('dead'), 0)");
    const std::string failed = logAfter(1);
    EXPECT_EQ(failed.rfind("dead error {", 0), 0u) << failed;
}

TEST_F(ScriptRequestsTest, CallsWithoutACallbackObjectOrWithABadIdDoNothing) {
    server.route("GET", "/text", HttpReply{.body = "hello"});
    EXPECT_EQ(js("velto_native.httpRequest('" + url("/text") + "', 'get', '', '', false, null, 0)"), "-1");
    EXPECT_EQ(js("velto_native.loadResource('" + url("/text") + "', 'get', '', '', false, undefined, 0)"), "-1");
    EXPECT_EQ(js("velto_native.loadResourceSync('" + url("/text") + "', 'get', '', '', false, 5, 0)"), "undefined");
    EXPECT_EQ(js("velto_native.abortNetworkTask(-1)"), "undefined");
    EXPECT_EQ(js("velto_native.abortNetworkTask(12345)"), "undefined");
    EXPECT_EQ(js("velto_native.readResource('/nowhere', null, 0, false)"), "undefined");
    frames(3);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(js("log.length"), "0");
}

// loadResource has two forms, (url, callbacks) and the seven-argument one; a call with any other
// count sends nothing and answers undefined, even when a callback object is where a form wants it.
TEST_F(ScriptRequestsTest, LoadResourceSendsOnlyWithTwoOrSevenArguments) {
    server.route("GET", "/count", HttpReply{.body = "counted"});
    struct Case {
        size_t count;
        const char* arguments;  // after the url
        bool sends;
    } cases[] = {
        {0, "", false},
        {1, "", false},
        {2, ", cb('2')", true},
        {3, ", cb('3'), ''", false},
        {4, ", cb('4'), '', ''", false},
        {5, ", cb('5'), '', '', false", false},
        {6, ", 'get', '', '', false, cb('6')", false},
        {7, ", 'get', '', '', false, cb('7'), 0", true},
        {8, ", 'get', '', '', false, cb('8'), 0, 0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const std::string target = "'" + url("/count?n=" + std::to_string(c.count)) + "'";
        const std::string call = c.count == 0 ? "velto_native.loadResource()"
                                              : "velto_native.loadResource(" + target + c.arguments + ")";
        const std::string result = js(call);
        EXPECT_EQ(result == "undefined", c.count != 7) << result;
        if (c.sends) {
            const std::string tag = std::to_string(c.count);
            const std::string answers = logAfter(2);
            EXPECT_EQ(answers.rfind(tag + " header 200|" + tag + " ok ", 0), 0u) << answers;
            evaluate("log = [];");
        }
    }
    frames(5);
    std::vector<std::string> targets;
    for (const RecordedRequest& r : server.requests()) targets.push_back(r.method + " " + r.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"GET /count?n=2", "GET /count?n=7"}));
    EXPECT_EQ(js("log.length"), "0");
}

// The method converts as any string argument: a value that is no string is its string form, and
// "undefined" is an unknown method, sent as itself.
// The test server refuses methods it does not know with 400 before routing them: a 400 shows that
// "UNDEFINED" went out, where a GET would have been answered 200.
TEST_F(ScriptRequestsTest, AMethodThatIsNoStringIsItsStringForm) {
    server.route("", "/method", HttpReply{.body = "seen"});
    const struct {
        const char* method;
        const char* status;
        const char* seen;  // "" when the server refused the method
    } cases[] = {
        {"undefined", "400", ""},
        {"null", "400", ""},
        {"({toString: function () { return 'post'; }})", "200", "POST:b"},
        {"'get'", "200", "GET:"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        evaluate("log = [];");
        server.clearRequests();
        js("velto_native.loadResource('" + url("/method?" + std::to_string(++n)) + "', " + c.method +
           ", '', 'b', false, cb('m'), 0)");
        const std::string answers = logAfter(2);
        EXPECT_EQ(answers.rfind(std::string("m header ") + c.status + "|m ok ", 0), 0u) << answers;
        const std::vector<RecordedRequest> requests = server.requests();
        EXPECT_EQ(requests.empty() ? "" : requests[0].method + ":" + requests[0].body, c.seen);
    }
}

TEST_F(ScriptRequestsTest, CachedResourcesAnswerFromTheCacheAndReadWithTheirCharset) {
    server.route("GET", "/latin.txt",
                 HttpReply{.headers = {{"Content-Type", "text/plain; charset=ISO-8859-1"},
                                       {"Cache-Control", "max-age=3600"}},
                           .body = "caf\xe9"});
    const std::string resource = url("/latin.txt");
    // The game's page is known, as in a run: only then does a copy count as fresh.
    ctx->network()->cache().setBaseUrl(url("/index.html"));

    // The short form: a cached GET; success delivers the local copy's path.
    EXPECT_EQ(js("velto_native.loadResource('" + resource + "', cb('first'))"), "undefined");
    const std::string first = logAfter(2);
    ASSERT_EQ(first.rfind("first header 200|first ok /", 0), 0u) << first;
    const std::string path = first.substr(first.find(" ok ") + 4);

    // A fresh copy answers the same request without the server: no id.
    evaluate("log = [];");
    EXPECT_EQ(js("velto_native.loadResource('" + resource + "', 'GET', '', '', false, cb('hit'), 0)"), "-1");
    const std::string hit = logAfter(1);
    EXPECT_NE(hit.find("hit ok " + path), std::string::npos) << hit;
    EXPECT_EQ(server.requestCount(), 1u);
    // A plain GET never consults the cache.
    evaluate("log = [];");
    EXPECT_GE(std::stoi(js("velto_native.httpRequest('" + resource + "', 'get', '', '', false, cb('plain'), 0)")), 0);
    logAfter(2);
    EXPECT_EQ(server.requestCount(), 2u);

    // Text mode converts from the recorded charset; asynchronous reads answer in a later frame.
    evaluate("log = [];");
    js("velto_native.readResource('" + resource + "', cb('text'), 0, true)");
    EXPECT_EQ(js("log.length"), "0");
    EXPECT_EQ(logAfter(1), "text ok caf\xc3\xa9");

    // Mode 1 gives the stored bytes, before the call returns when synchronous.
    evaluate("log = [];");
    js("velto_native.readResource('" + resource + "', cb('bytes'), 1, false)");
    EXPECT_EQ(js("log.join('|')"), "bytes ok AB4:99,97,102,233");

    // A missing file is "onError" with an empty text.
    evaluate("log = [];");
    js("velto_native.readResource('" + url("/never-fetched.txt") + "', cb('none'), 0, false)");
    EXPECT_EQ(js("log.join('|')"), "none error ");
}

TEST_F(ScriptRequestsTest, SynchronousLoadsCallBackBeforeReturning) {
    server.route("POST", "/echo", [](const RecordedRequest& r) { return HttpReply{.body = "got " + r.body}; });
    EXPECT_EQ(js("velto_native.loadResourceSync('" + url("/echo") + "', 'post', '', 'abc', false, cb('sync'), 0)"),
              "undefined");
    // The header with its status first, as an asynchronous load hears it, then the body.
    EXPECT_EQ(js("log.join('|')"), "sync header 200|sync ok got abc");
}

}  // namespace
}  // namespace velto::test

namespace velto::test {
namespace {

// The player stops with a request in flight: its listener goes with the network, and the callback
// object's reference is dropped after the engine has gone.
TEST_F(ScriptRequestsTest, ARequestInFlightAtStopEndsQuietly) {
    server.route("GET", "/slow", HttpReply{.body = "late", .delay = std::chrono::milliseconds(3000)});
    ASSERT_GE(std::stoi(js("velto_native.httpRequest('" + url("/slow") + "', 'get', '', '', false, cb('s'), 0)")), 0);
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::milliseconds(2000)));
    js("velto_native.readResource('" + url("/none") + "', cb('r'), 0, true)");
    ctx->stop(true);
    ctx.reset();
}

// A page's archives (nativeLoadArchive) open through the same row as sub-packages: one with an
// entry that climbs out is refused with its ERROR line and nothing of it is readable; a whole one
// opens. The archives are written by python3's zipfile.
TEST_F(ScriptRequestsTest, APageOpensOnlyWholeArchives) {
    auto zipBytes = [](const std::string& entries) {
        const std::string script = "import io, sys, zipfile\n"
                                   "b = io.BytesIO()\n"
                                   "with zipfile.ZipFile(b, 'w') as z:\n"
                                   "    for n in sys.argv[1:]: z.writestr(n, 'data of ' + n)\n"
                                   "sys.stdout.buffer.write(b.getvalue())\n";
        int status = -1;
        const std::string bytes = runTool(pythonCommand() + " -c " + shellQuote(script) + " " + entries, &status);
        EXPECT_EQ(status, 0);
        return bytes;
    };
    server.route("GET", "/climb.zip", HttpReply{.body = zipBytes("page/inside.txt ../outside.txt")});
    server.route("GET", "/whole.zip", HttpReply{.body = zipBytes("page/whole.txt")});
    evaluate("var got = [];"
             "function handlers(tag) {"
             "  return { success: function () { got.push(tag + ' ok'); },"
             "           error: function () { got.push(tag + ' error'); } };"
             "}");
    log.clear();
    js("nativeLoadArchive('" + url("/climb.zip") + "', handlers('climb'))");
    framesUntil([&] { return js("got.length") == "1"; });
    js("nativeLoadArchive('" + url("/whole.zip") + "', handlers('whole'))");
    framesUntil([&] { return js("got.length") == "2"; });
    EXPECT_EQ(js("got.join('|')"), "climb error|whole ok");
    // (The context's own entry page, which the test leaves empty, fails with its own line.)
    std::vector<std::string> errors;
    for (const std::string& line : log.texts("ERROR"))
        if (line.rfind("archive ", 0) == 0) errors.push_back(line);
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(log.texts("ERROR"));
    EXPECT_EQ(errors[0].rfind("archive /", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(" refused: entry \"../outside.txt\" climbs out of the archive"), std::string::npos)
        << errors[0];
    EXPECT_FALSE(FileUtils::isFileExist("page/inside.txt"));
    EXPECT_TRUE(FileUtils::isFileExist("page/whole.txt"));
    FileUtils::closePackages();
}

}  // namespace
}  // namespace velto::test
