// What the server says is what the page gets: the built `velto` runs a page from a loopback
// server that loads through redirects, polls resources the server forbids keeping or wants
// revalidated, retries after an error answer, loads URLs that differ in one escaped byte, finds
// preloaded files, loads bodies the server keeps compressed and one coded over and over, loads
// an archive that is not there and asks WebGL for the error of a refused call. The page reports each outcome as "RESULT <tag> <outcome>" and ends the run itself; the
// server's request log, read after the process has ended, counts what reached it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"
#include "tests/support/words_text.h"
#include "tests/support/zeros_zip.h"

namespace fs = std::filesystem;

namespace {

using velto::test::HttpReply;
using velto::test::HttpServer;
using velto::test::RecordedRequest;

// The page's harness: steps run one after another (each calls next() when it has reported), and
// the last one ends the run. xhr(url, type, sync, done) reports "load <status> <body>" or
// "error <status>", the body read back as text whatever the response type.
constexpr const char* kHarness = R"JS(
function report(tag, text) { console.log('RESULT ' + tag + ' ' + text); }
var steps = [];
function next() {
  var step = steps.shift();
  if (step) setTimeout(step, 0);
  else velto_native.sendInfoToPlugin(JSON.stringify({functionName: 'exitRuntime', value: ''}));
}
function bodyText(x) {
  var r = x.response;
  if (r instanceof ArrayBuffer) {
    var b = new Uint8Array(r), s = '';
    for (var i = 0; i < b.length; i++) s += String.fromCharCode(b[i]);
    return s;
  }
  return typeof r === 'string' ? r : JSON.stringify(r);
}
function xhr(url, type, sync, done) {
  var x = new XMLHttpRequest();
  var ended = false;
  x.open('GET', url, !sync);
  x.responseType = type;
  x.onload = function () { if (!ended) { ended = true; done('load ' + x.status + ' ' + bodyText(x)); } };
  x.onerror = function () { if (!ended) { ended = true; done('error ' + x.status); } };
  x.send();
}
function xhrStep(tag, url, type, sync) {
  steps.push(function () { xhr(url, type, sync, function (r) { report(tag, r); next(); }); });
}
)JS";

// A 1x1 PNG.
constexpr unsigned char kPngBytes[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4,
    0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
    0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
    0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const std::string kPng(reinterpret_cast<const char*>(kPngBytes), sizeof kPngBytes);

// The current time as an HTTP date.
std::string httpDateNow() {
    const time_t now = time(nullptr);
    struct tm g;
    gmtime_r(&now, &g);
    char text[64];
    strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &g);
    return text;
}

class HttpAnswersTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }

    // Serves the page (harness + steps, after the elements in before) and runs it to its end. The
    // page is sent under the Content-Encoding coding, compressed by code.
    velto::test::ProgramRun runPage(const std::string& steps, const std::string& extraArgs = {},
                                    const std::string& before = {}, const std::string& coding = {},
                                    const std::function<std::string(const std::string&)>& code = {}) {
        const std::string page = std::string("<!DOCTYPE html><html><body><canvas id='c' width='8' height='8'></canvas>") +
                                 before + "<script>" + kHarness + steps + "\nnext();\n</script></body></html>";
        HttpReply reply{.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}},
                        .body = code ? code(page) : page};
        if (!coding.empty()) reply.headers.emplace_back("Content-Encoding", coding);
        server.route("GET", "/index.html", reply);
        // The page ends the run; the frame count only bounds a run whose page never does.
        return velto::test::runProgram(VELTO_RUNNER, "run " + velto::test::shellQuote(server.url("/index.html")) +
                                                         " --frames 6000 --size 40x30 --scale 1 --home " +
                                                         velto::test::shellQuote(home()) + " " + extraArgs);
    }
    std::string home() const { return tmp.path() + "/home"; }

    // The outcome the page reported for tag ("<none>" when it reported none, every one joined
    // by " | " when it reported more than one).
    static std::string result(const std::string& output, const std::string& tag) {
        std::istringstream lines(output);
        std::string line, found;
        const std::string prefix = "RESULT " + tag + " ";
        while (std::getline(lines, line)) {
            const size_t at = line.find(prefix);
            if (at == std::string::npos) continue;
            found += (found.empty() ? "" : " | ") + line.substr(at + prefix.size());
        }
        return found.empty() ? "<none>" : found;
    }
    // Requests that reached path (with this query, when given).
    size_t requestsTo(const std::string& path, const std::string* query = nullptr) const {
        size_t n = 0;
        for (const RecordedRequest& r : server.requests())
            if (r.path == path && (!query || r.query == *query)) ++n;
        return n;
    }
    static void expectEnded(const velto::test::ProgramRun& o) {
        EXPECT_EQ(o.status, 0) << o.output;
        EXPECT_NE(o.output.find("velto: the game asked to exit"), std::string::npos) << o.output;
    }

    HttpServer server;
    velto::test::TempDir tmp{"http-answers"};
};

// Every redirect code, asynchronous and synchronous, for each response type the adapter has:
// the body of the URL at the end, with status 200 (a blob's response is that URL); a chain as
// long as the cap is followed; a loop past it is an error, synchronous too.
TEST_F(HttpAnswersTest, RedirectsDeliverTheTargetsBodyForEveryCodeAndResponseType) {
    // /go?code=C&to=ID answers C towards /target?id=ID; /chain?n=N&id=ID takes N more redirects.
    server.route("GET", "/go", [](const RecordedRequest& r) {
        const std::string code = r.query.substr(5, 3);
        const std::string id = r.query.substr(r.query.find("to=") + 3);
        return HttpReply{.status = std::stoi(code), .headers = {{"Location", "/target?id=" + id}}, .body = "moved"};
    });
    server.route("GET", "/target", [](const RecordedRequest& r) {
        return HttpReply{.headers = {{"Content-Type", "application/json"}}, .body = "{\"got\":\"" + r.query + "\"}"};
    });
    server.route("GET", "/chain", [](const RecordedRequest& r) {
        const size_t amp = r.query.find('&');
        const int n = std::stoi(r.query.substr(2, amp - 2));
        const std::string id = r.query.substr(amp + 1);
        const std::string to = n == 0 ? "/target?" + id : "/chain?n=" + std::to_string(n - 1) + "&" + id;
        return HttpReply{.status = 302, .headers = {{"Location", to}}};
    });
    server.route("GET", "/loop", [](const RecordedRequest& r) {
        return HttpReply{.status = 302, .headers = {{"Location", "/loop?" + r.query}}};
    });

    const std::vector<std::string> codes = {"301", "302", "303", "307", "308"};
    const std::vector<std::string> types = {"", "text", "json", "arraybuffer", "blob"};
    std::string steps;
    std::map<std::string, std::string> expected;
    for (const std::string& code : codes) {
        for (const char* how : {"async", "sync"}) {
            for (const std::string& type : types) {
                const std::string id = code + how + (type.empty() ? "plain" : type);
                const std::string tag = "redirect-" + id;
                steps += "xhrStep('" + tag + "', '/go?code=" + code + "&to=" + id + "', '" + type + "', " +
                         (std::string(how) == "sync" ? "true" : "false") + ");\n";
                // A blob's response is the URL that delivered it.
                expected[tag] = type == "blob" ? "load 200 " + server.url("/target?id=" + id)
                                               : "load 200 {\"got\":\"id=" + id + "\"}";
            }
        }
    }
    for (const char* how : {"async", "sync"}) {
        const std::string sync = std::string(how) == "sync" ? "true" : "false";
        steps += "xhrStep('chain-" + std::string(how) + "', '/chain?n=9&id=chain" + how + "', 'text', " + sync + ");\n";
        expected["chain-" + std::string(how)] = "load 200 {\"got\":\"id=chain" + std::string(how) + "\"}";
        steps += "xhrStep('loop-" + std::string(how) + "', '/loop?" + how + "', 'text', " + sync + ");\n";
    }
    const auto o = runPage(steps);
    expectEnded(o);
    for (const auto& [tag, outcome] : expected) EXPECT_EQ(result(o.output, tag), outcome) << tag;
    for (const char* how : {"async", "sync"}) {
        const std::string tag = std::string("loop-") + how;
        // No answer of the server's to give: status 0, and the console says why.
        EXPECT_EQ(result(o.output, tag), "error 0") << tag;
        EXPECT_NE(o.output.find(std::string("Downloading /loop?") + how + " FAILED. errorCode: 0 (more than 10 redirects)"),
                  std::string::npos) << o.output;
        // The first request and the ten redirects the cap allows, then no more.
        const std::string query = how;
        EXPECT_EQ(requestsTo("/loop", &query), 11u) << tag;
    }
}

// Polled five times each: a body marked "no-store", "no-cache" (revalidated with its ETag, 304
// answered from the copy), "max-age=0" or with an Expires already past reaches the server every
// time and the page sees each answer; a body the server lets the cache keep is asked for once,
// whatever its freshness for a later run (a lifetime, no freshness headers, only a Last-Modified
// of long ago or of now, only an ETag; as XMLHttpRequest or Image), and once the server has
// stopped it still answers, while the others fail. A "no-store" body is not left on disk.
TEST_F(HttpAnswersTest, ResourcesTheServerForbidsKeepingAreAskedForAtEveryLoad) {
    std::mutex mutex;
    std::map<std::string, int> served;
    std::thread stopper;
    server.route("GET", "/poll", [&](const RecordedRequest& r) {
        std::lock_guard lock(mutex);
        const std::string kind = r.query.substr(r.query.find('=') + 1);
        if (kind == "no-cache" && r.header("If-None-Match") == "\"v1\"")
            return HttpReply{.status = 304, .headers = {{"ETag", "\"v1\""}, {"Cache-Control", "no-cache"}}};
        const int n = ++served[kind];
        std::vector<std::pair<std::string, std::string>> headers;
        if (kind == "fresh") headers = {{"Cache-Control", "max-age=3600"}, {"ETag", "\"v1\""}};
        else if (kind == "expired") headers = {{"Expires", "Thu, 01 Jan 1970 00:00:00 GMT"}};
        else if (kind == "last-modified-old") headers = {{"Last-Modified", "Mon, 01 Jan 2001 00:00:00 GMT"}};
        else if (kind == "last-modified-now") headers = {{"Last-Modified", httpDateNow()}};
        else if (kind == "etag") headers = {{"ETag", "\"v1\""}};
        else if (kind != "none") headers = {{"Cache-Control", kind}, {"ETag", "\"v1\""}};
        std::string body = kind == "no-cache" ? "same-body" : "POLLED-" + kind + "-" + std::to_string(n);
        return HttpReply{.headers = headers, .body = body};
    });
    server.route("GET", "/picture", [&](const RecordedRequest&) {
        std::lock_guard lock(mutex);
        ++served["picture"];
        return HttpReply{.headers = {{"Content-Type", "image/png"}}, .body = kPng};
    });
    // The page asks the server to stop once it has polled; the reply goes out first.
    server.route("GET", "/stop", [&](const RecordedRequest&) {
        std::lock_guard lock(mutex);
        if (!stopper.joinable()) stopper = std::thread([&] { server.stop(); });
        return HttpReply{.body = "stopping"};
    });
    const std::vector<std::string> asked = {"no-store", "no-cache", "max-age=0", "expired"};
    const std::vector<std::string> kept = {"fresh", "none", "last-modified-old", "last-modified-now", "etag"};
    std::vector<std::string> kinds = asked;
    kinds.insert(kinds.end(), kept.begin(), kept.end());
    std::string steps = R"JS(
function imageStep(tag) {
  steps.push(function () {
    var i = new Image();
    i.onload = function () { report(tag, 'load ' + i.width + 'x' + i.height); next(); };
    i.onerror = function () { report(tag, 'error'); next(); };
    i.src = '/picture';
  });
}
)JS";
    for (const std::string& kind : kinds) {
        for (int i = 1; i <= 5; ++i) {
            // The third poll is synchronous: both ways ask the server.
            steps += "xhrStep('poll-" + kind + "-" + std::to_string(i) + "', '/poll?kind=" + kind + "', 'text', " +
                     (i == 3 ? "true" : "false") + ");\n";
        }
    }
    for (int i = 1; i <= 5; ++i) steps += "imageStep('picture-" + std::to_string(i) + "');\n";
    // Stopped once a request finds nothing listening.
    steps += R"JS(
xhrStep('stop', '/stop', 'text', false);
steps.push(function probe() {
  xhr('/probe', 'text', false, function (r) {
    if (r.indexOf('error') === 0) { report('stopped', r); next(); } else setTimeout(probe, 10);
  });
});
)JS";
    for (const std::string& kind : kinds) {
        steps += "xhrStep('offline-" + kind + "', '/poll?kind=" + kind + "', 'text', false);\n";
        steps += "xhrStep('offline-sync-" + kind + "', '/poll?kind=" + kind + "', 'text', true);\n";
    }
    steps += "imageStep('picture-offline');\n";
    const auto o = runPage(steps);
    std::thread stopping;
    {
        std::lock_guard lock(mutex);
        stopping = std::move(stopper);
    }
    if (stopping.joinable()) stopping.join();
    expectEnded(o);
    ASSERT_EQ(result(o.output, "stopped"), "error 0");
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        const bool keeps = std::find(kept.begin(), kept.end(), kind) != kept.end();
        const std::string query = "kind=" + kind;
        for (int i = 1; i <= 5; ++i) {
            const std::string tag = "poll-" + kind + "-" + std::to_string(i);
            std::string body = kind == "no-cache" ? "same-body" : "POLLED-" + kind + "-" + std::to_string(keeps ? 1 : i);
            EXPECT_EQ(result(o.output, tag), "load 200 " + body) << tag;
        }
        EXPECT_EQ(requestsTo("/poll", &query), keeps ? 1u : 5u);
        for (const std::string tag : {"offline-" + kind, "offline-sync-" + kind})
            EXPECT_EQ(result(o.output, tag), keeps ? "load 200 POLLED-" + kind + "-1" : "error 0") << tag;
    }
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(result(o.output, "picture-" + std::to_string(i)), "load 1x1");
    EXPECT_EQ(result(o.output, "picture-offline"), "load 1x1");
    EXPECT_EQ(requestsTo("/picture"), 1u);
    // The revalidations carried the stored validator.
    size_t conditional = 0;
    for (const RecordedRequest& r : server.requests())
        if (r.query == "kind=no-cache" && r.header("If-None-Match") == "\"v1\"") ++conditional;
    EXPECT_EQ(conditional, 4u);
    // No file of the home folder holds a "no-store" body any more.
    for (const auto& entry : fs::recursive_directory_iterator(home())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("POLLED-no-store"), std::string::npos) << entry.path();
    }
}

// The first answer is 503, the next 200: the retry of an XMLHttpRequest, an Image and a
// loadResource reaches the server and gets the new answer.
TEST_F(HttpAnswersTest, AnErrorAnswerIsNeverGivenAgain) {
    std::mutex mutex;
    std::map<std::string, int> asked;
    server.route("GET", "/flaky", [&](const RecordedRequest& r) {
        std::lock_guard lock(mutex);
        if (++asked[r.query] == 1) return HttpReply{.status = 503, .body = "busy, try later"};
        // Cacheable once it works.
        if (r.query == "kind=image")
            return HttpReply{.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=3600"}}, .body = kPng};
        return HttpReply{.headers = {{"Cache-Control", "max-age=3600"}}, .body = "fine"};
    });
    const std::string steps = R"JS(
xhrStep('xhr-1', '/flaky?kind=xhr', 'text', false);
xhrStep('xhr-2', '/flaky?kind=xhr', 'text', false);
xhrStep('sync-1', '/flaky?kind=sync', 'text', true);
xhrStep('sync-2', '/flaky?kind=sync', 'text', true);
function imageStep(tag) {
  steps.push(function () {
    var i = new Image();
    i.onload = function () { report(tag, 'load ' + i.width + 'x' + i.height); next(); };
    i.onerror = function () { report(tag, 'error'); next(); };
    i.src = '/flaky?kind=image';
  });
}
imageStep('image-1');
imageStep('image-2');
function loadStep(tag) {
  steps.push(function () {
    var status = 0;
    velto_native.loadResource('/flaky?kind=load', {
      onHeader: function (headers, code) { status = code; },
      onSuccess: function (url, path) {
        velto_native.readResource(url, {
          onSuccess: function (text) { report(tag, status + ' ' + text); next(); },
          onError: function () { report(tag, status + ' unreadable'); next(); }
        }, 0, true);
      },
      onError: function (text) { report(tag, 'error ' + text); next(); }
    });
  });
}
loadStep('load-1');
loadStep('load-2');
loadStep('load-3');
)JS";
    const auto o = runPage(steps);
    expectEnded(o);
    EXPECT_EQ(result(o.output, "xhr-1"), "load 503 busy, try later");
    EXPECT_EQ(result(o.output, "xhr-2"), "load 200 fine");
    EXPECT_EQ(result(o.output, "sync-1"), "load 503 busy, try later");
    EXPECT_EQ(result(o.output, "sync-2"), "load 200 fine");
    EXPECT_EQ(result(o.output, "image-1"), "error");
    EXPECT_EQ(result(o.output, "image-2"), "load 1x1");
    EXPECT_EQ(result(o.output, "load-1"), "503 busy, try later");
    EXPECT_EQ(result(o.output, "load-2"), "200 fine");
    // The good answer, fresh, is kept as before.
    EXPECT_EQ(result(o.output, "load-3"), "200 fine");
    for (const char* kind : {"kind=xhr", "kind=sync", "kind=image", "kind=load"}) {
        const std::string query = kind;
        EXPECT_EQ(requestsTo("/flaky", &query), 2u) << kind;
    }
}

// URLs that differ in one byte that a file name cannot hold each reach the server and get their
// own body; a copy an earlier run left under the older naming is not taken for one of them; a
// preloaded file is still found under the name the build tools give it.
TEST_F(HttpAnswersTest, DistinctUrlsNeverShareACopyAndPreloadedFilesAreFound) {
    // Bytes the page's URL carries as they are (others go percent-encoded, and then differ
    // anyway): ':' and '*' (0x3A, 0x2A), in a query and in a path.
    server.route("GET", "/pair", [](const RecordedRequest& r) {
        return HttpReply{.headers = {{"Cache-Control", "max-age=3600"}}, .body = "query " + r.query};
    });
    for (const char* path : {"/pair/a:b", "/pair/a*b"})
        server.route("GET", path, HttpReply{.headers = {{"Cache-Control", "max-age=3600"}}, .body = std::string("path ") + path});
    server.route("GET", "/old", HttpReply{.headers = {{"Cache-Control", "max-age=3600"}}, .body = "from the server"});
    server.route("GET", "/pre/a:b.json", HttpReply{.body = "from the server"});

    // Preloaded: the tools name an escaped byte "#0" and its low hex digit (':' of the host's
    // port and of the file name both become "#0A").
    const std::string preload = tmp.path() + "/preload";
    const std::string toolName = "http/127.0.0.1#0A" + std::to_string(server.port()) + "/pre/a#0Ab.json";
    fs::create_directories(fs::path(preload + "/" + toolName).parent_path());
    std::ofstream(preload + "/" + toolName) << "preloaded";

    std::string steps;
    for (const char* u : {"/pair?x=a:b", "/pair?x=a*b", "/pair/a:b", "/pair/a*b"})
        steps += std::string("xhrStep('") + u + "', '" + u + "', 'text', false);\n";
    steps += "xhrStep('preloaded', '/pre/a:b.json', 'text', false);\n";
    steps += "xhrStep('old', '/old?k=a:b', 'text', false);\n";

    // A first run leaves its copies; the copy of /old?k=a:b is then moved to the older name
    // (the same place, its ':' named "#0A"), where a copy of /old?k=a*b would also be.
    auto o = runPage(steps, "--option preloadPath=" + velto::test::shellQuote(preload));
    expectEnded(o);
    EXPECT_EQ(result(o.output, "/pair?x=a:b"), "load 200 query x=a:b");
    EXPECT_EQ(result(o.output, "/pair?x=a*b"), "load 200 query x=a*b");
    EXPECT_EQ(result(o.output, "/pair/a:b"), "load 200 path /pair/a:b");
    EXPECT_EQ(result(o.output, "/pair/a*b"), "load 200 path /pair/a*b");
    for (const std::string query : {"x=a:b", "x=a*b"}) EXPECT_EQ(requestsTo("/pair", &query), 1u) << query;
    EXPECT_EQ(requestsTo("/pair/a:b"), 1u);
    EXPECT_EQ(requestsTo("/pair/a*b"), 1u);
    EXPECT_EQ(result(o.output, "preloaded"), "load 200 preloaded");
    EXPECT_EQ(requestsTo("/pre/a:b.json"), 0u);
    EXPECT_EQ(result(o.output, "old"), "load 200 from the server");
    EXPECT_EQ(requestsTo("/old"), 1u);

    // The copy of /old?k=a:b, moved to where the older naming put it: every escaped byte (the
    // port's ':' too) as "#0" and its low hex digit, where /old?k=a*b would be too.
    fs::path copy;
    for (const auto& entry : fs::recursive_directory_iterator(home())) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.find("k=a") == 0 && name.find("#header") == std::string::npos)
            copy = entry.path();
    }
    ASSERT_FALSE(copy.empty()) << "no copy of /old?k=a:b under " << home();
    const std::string copyPath = copy.string();
    const std::string hostName = "http/127.0.0.1#%3A" + std::to_string(server.port()) + "/";
    const size_t hostAt = copyPath.find(hostName);
    ASSERT_NE(hostAt, std::string::npos) << copyPath;
    EXPECT_EQ(copyPath.substr(hostAt + hostName.size()), "old#/k=a#%3Ab");
    const std::string old = copyPath.substr(0, hostAt) + "http/127.0.0.1#0A" + std::to_string(server.port()) + "/old#/k=a#0Ab";
    fs::create_directories(fs::path(old).parent_path());
    std::ofstream(old) << "an old copy";
    fs::rename(copyPath + "#header", old + "#header");
    fs::remove(copy);

    server.clearRequests();
    o = runPage("xhrStep('old-a', '/old?k=a:b', 'text', false);\nxhrStep('old-b', '/old?k=a*b', 'text', false);\n",
                "--option preloadPath=" + velto::test::shellQuote(preload));
    expectEnded(o);
    EXPECT_EQ(result(o.output, "old-a"), "load 200 from the server");
    EXPECT_EQ(result(o.output, "old-b"), "load 200 from the server");
    EXPECT_EQ(requestsTo("/old"), 2u);
}

// A static host that keeps its files compressed serves them so whatever the request asked
// (brotli, zstd, and "none", which is no coding): the page itself, its scripts and its XHRs,
// asynchronous and synchronous, load and run. A body coded three times whose middle coding
// inflates to 4 GiB of zeros fails, asynchronous and synchronous, having decoded a few pieces
// (the count the console gives), and a small load started beside it is answered; a coding
// nobody can undo fails as such. A page that cannot be decoded ends the run with that reason,
// not with "no answer from the server".
TEST_F(HttpAnswersTest, PreCompressedBodiesLoadAndABodyCodedOverAndOverFailsCheaply) {
    using velto::test::brotliCompressed;
    using velto::test::zstdCompressed;
    const auto code = [](const std::string& coding) {
        return [coding](const std::string& text) {
            return coding == "br" ? brotliCompressed(text) : coding == "zstd" ? zstdCompressed(text) : text;
        };
    };
    std::string scripts, steps;
    std::map<std::string, std::string> expected;
    for (const std::string coding : {"br", "zstd", "none"}) {
        server.route("GET", "/" + coding + ".js",
                     HttpReply{.headers = {{"Content-Type", "application/javascript"}, {"Content-Encoding", coding}},
                               .body = code(coding)("var script_" + coding + " = 'ran " + coding + "';\n")});
        scripts += "<script src='/" + coding + ".js'></script>";
        const std::string json = "{\"coding\":\"" + coding + "\",\"words\":\"" + velto::test::wordsText(3000) + "\"}";
        server.route("GET", "/" + coding + ".json",
                     HttpReply{.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", coding},
                                           {"Cache-Control", "no-store"}},
                               .body = code(coding)(json)});
        for (const char* how : {"async", "sync"}) {
            const std::string tag = coding + "-" + how;
            steps += "xhrStep('" + tag + "', '/" + coding + ".json', 'text', " + (std::string(how) == "sync" ? "true" : "false") + ");\n";
            expected[tag] = "load 200 " + json;
        }
    }
    steps = "steps.push(function () { report('scripts', [typeof script_br, typeof script_zstd, typeof script_none].join(',') + ' ' +"
            " [script_br, script_zstd, script_none].join(',')); next(); });\n" + steps;

    const std::string thrice =
        velto::test::compressed(velto::test::gzipOfZeros(uint64_t(4) << 30, velto::test::compressed("abcdef")));
    server.route("GET", "/bomb", HttpReply{.headers = {{"Content-Encoding", "gzip, gzip, gzip"}, {"Cache-Control", "no-store"}},
                                           .body = thrice});
    server.route("GET", "/small", HttpReply{.headers = {{"Cache-Control", "no-store"}}, .body = "small answer"});
    server.route("GET", "/unknown", HttpReply{.headers = {{"Content-Encoding", "x-squeeze"}}, .body = "squeezed"});
    steps += R"JS(
steps.push(function () {
  var left = 2, got = {};
  function done(tag) {
    return function (r) {
      got[tag] = r;
      if (--left === 0) { report('bomb', got.bomb); report('beside', got.small); next(); }
    };
  }
  xhr('/bomb?async', 'text', false, done('bomb'));
  xhr('/small', 'text', false, done('small'));
});
xhrStep('bomb-sync', '/bomb?sync', 'text', true);
xhrStep('unknown', '/unknown', 'text', false);
)JS";

    const auto o = runPage(steps, {}, scripts, "br", code("br"));
    expectEnded(o);
    EXPECT_EQ(result(o.output, "scripts"), "string,string,string ran br,ran zstd,ran none");
    for (const auto& [tag, outcome] : expected) EXPECT_EQ(result(o.output, tag), outcome) << tag;
    EXPECT_EQ(result(o.output, "beside"), "load 200 small answer");
    for (const char* tag : {"bomb", "bomb-sync"}) EXPECT_EQ(result(o.output, tag).rfind("error ", 0), 0u) << tag;
    // Each failure says what its stages decoded: a few pieces, never the 4 GiB.
    for (const char* query : {"async", "sync"}) {
        SCOPED_TRACE(query);
        const std::string line = std::string("Downloading /bomb?") + query + " FAILED. errorCode: ";
        const size_t at = o.output.find(line);
        ASSERT_NE(at, std::string::npos) << o.output;
        const std::string said = o.output.substr(at, o.output.find('\n', at) - at);
        EXPECT_NE(said.find("is followed by bytes that are not gzip"), std::string::npos) << said;
        const size_t count = said.rfind(" bytes decoded)");
        ASSERT_NE(count, std::string::npos) << said;
        const size_t from = said.rfind('(', count) + 1;
        EXPECT_LE(std::stoll(said.substr(from, count - from)), 1 << 20) << said;
    }
    EXPECT_EQ(result(o.output, "unknown"), "error 0");
    EXPECT_NE(o.output.find("Downloading /unknown FAILED. errorCode: 0 (the body's coding \"x-squeeze\" is not one this "
                            "client can undo)"),
              std::string::npos)
        << o.output;
    // The request asked for every coding the session undoes.
    for (const RecordedRequest& r : server.requests())
        EXPECT_EQ(r.header("Accept-Encoding"), "deflate, gzip, br, zstd") << r.path;

    // A page in a coding nobody can undo, and one coded over and over.
    const std::string url = server.url("/index.html");
    const auto unknown = runPage("", {}, {}, "x-squeeze");
    EXPECT_EQ(unknown.status, 1) << unknown.output;
    EXPECT_NE(unknown.output.find("velto: cannot load " + url + " (the body's coding \"x-squeeze\" is not one this "
                                  "client can undo)"),
              std::string::npos)
        << unknown.output;
    const auto bomb = runPage("", {}, {}, "gzip, gzip, gzip", [&](const std::string&) { return thrice; });
    EXPECT_EQ(bomb.status, 1) << bomb.output;
    EXPECT_NE(bomb.output.find("velto: cannot load " + url + " ("), std::string::npos) << bomb.output;
    EXPECT_NE(bomb.output.find("is followed by bytes that are not gzip"), std::string::npos) << bomb.output;
    for (const auto* run : {&unknown, &bomb})
        EXPECT_EQ(run->output.find("no answer from the server"), std::string::npos) << run->output;
}

// What arrives counts against a body's bound as well as what it decodes to. Bodies of blocks that
// decode to nothing, sent for ever (empty zstd frames, empty deflate blocks, empty gzip members,
// brotli metadata), end near the bound of bodies held in memory, loaded asynchronously (with a
// time-out that bytes arriving keep from firing) and synchronously, and say so. 100 MiB of zeros
// in a few kilobytes of zstd load whole under a bound of 200 MiB.
TEST_F(HttpAnswersTest, ABodyEndsAtItsBoundHoweverLittleItDecodesTo) {
    const std::vector<velto::test::EmptyBlocks> endless = velto::test::emptyBlockBodies();
    std::string steps;
    for (const velto::test::EmptyBlocks& e : endless) {
        const std::string name = e.coding;
        server.route("GET", "/empty-" + name,
                     HttpReply{.headers = {{"Content-Encoding", e.coding}, {"Cache-Control", "no-store"}},
                               .body = e.block, .endless = true, .endlessHead = e.head});
        steps += "steps.push(function () {\n"
                 "  var x = new XMLHttpRequest(); x.open('GET', '/empty-" + name + "?async', true);\n"
                 "  x.timeout = 2000;\n"
                 "  x.onload = function () { report('" + name + "-async', 'load ' + x.status); next(); };\n"
                 "  x.onerror = function () { report('" + name + "-async', 'error'); next(); };\n"
                 "  x.ontimeout = function () { report('" + name + "-async', 'timeout'); next(); };\n"
                 "  x.send();\n"
                 "});\n"
                 "xhrStep('" + name + "-sync', '/empty-" + name + "?sync', 'text', true);\n";
    }
    const auto o = runPage(steps, "--option bodyInMemoryLimitMB=2");
    expectEnded(o);
    for (const velto::test::EmptyBlocks& e : endless) {
        for (const char* how : {"async", "sync"}) {
            const std::string tag = std::string(e.coding) + "-" + how;
            EXPECT_EQ(result(o.output, tag).rfind("error", 0), 0u) << tag << "\n" << o.output;
            const std::string line = "Downloading /empty-" + std::string(e.coding) + "?" + how + " FAILED. errorCode: ";
            const size_t at = o.output.find(line);
            ASSERT_NE(at, std::string::npos) << tag << "\n" << o.output;
            EXPECT_NE(o.output.substr(at, o.output.find('\n', at) - at).find("longer than its bound of 2097152 bytes"),
                      std::string::npos)
                << o.output.substr(at, 300);
        }
    }

    const std::string zeros = velto::test::zstdCompressed(std::string(size_t(100) << 20, '\0'));
    server.route("GET", "/zeros", HttpReply{.headers = {{"Content-Encoding", "zstd"}, {"Cache-Control", "no-store"}},
                                            .body = zeros});
    const auto big = runPage(R"JS(
steps.push(function () {
  var x = new XMLHttpRequest(); x.open('GET', '/zeros', true); x.responseType = 'arraybuffer';
  x.onload = function () {
    var b = new Uint8Array(x.response), zero = true;
    for (var i = 0; i < b.length; i += 4093) if (b[i] !== 0) zero = false;
    report('zeros', x.status + ' ' + b.length + ' ' + zero); next();
  };
  x.onerror = function () { report('zeros', 'error ' + x.status); next(); };
  x.send();
});
)JS", "--option bodyInMemoryLimitMB=200");
    expectEnded(big);
    EXPECT_EQ(result(big.output, "zeros"), "200 104857600 true") << big.output;
}

// An archive whose URL answers 404 is the failure the console names, not a package; a WebGL
// call refused for a bad argument leaves its error for getError.
TEST_F(HttpAnswersTest, AMissingArchiveAndARefusedShaderReportTheirErrors) {
    const std::string steps = R"JS(
steps.push(function () {
  nativeLoadArchive('/missing.zip', {
    success: function () { report('archive', 'success'); next(); },
    error: function (code) { report('archive', 'error ' + code); next(); }
  });
});
steps.push(function () {
  var gl = document.getElementById('c').getContext('webgl');
  var before = gl.getError();
  gl.createShader(0x91B9);
  var after = gl.getError();
  report('shader', before + ' ' + after + ' ' + gl.getError());
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  report('draw', String(gl.getError()));
  next();
});
)JS";
    const auto o = runPage(steps);
    expectEnded(o);
    EXPECT_EQ(result(o.output, "archive"), "error 404");
    EXPECT_NE(o.output.find("Downloading /missing.zip FAILED. errorCode: 404"), std::string::npos)
        << o.output;
    EXPECT_EQ(o.output.find("as an archive"), std::string::npos) << o.output;
    // INVALID_ENUM once, then nothing; a draw without a program: INVALID_OPERATION.
    EXPECT_EQ(result(o.output, "shader"), "0 1280 0");
    EXPECT_EQ(result(o.output, "draw"), "1282");
}

}  // namespace
