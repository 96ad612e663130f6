// The page adapter's web objects as a game uses them, on a runtime context with the product's
// DOM classes and velto_native rows: XMLHttpRequest and script elements against a real HTTP
// server on 127.0.0.1, Blob bodies, anchors saving their link, the console encoder as the host
// console shows it, and the game framework's FPS display sent to the FPS board.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

#include "port/dispatch/run_loop.h"
#include "port/gl/png.h"
#include "port/ui/core/photo_album.h"
#include "runtime/context/runtime_services.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/platform_files.h"
#include "runtime/core/user_gesture.h"
#include "runtime/core/util/base64.h"
#include "runtime/web/dom/dom_parser.h"
#include "tests/support/adapter_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/recording_services.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zeros_zip.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;

// watch(x, tag) logs every event of an XMLHttpRequest as "tag:type[state]"; log holds the lines.
constexpr const char* kWatch = R"JS(
var log = [];
function watch(x, tag) {
  ['readystatechange', 'progress', 'load', 'error', 'timeout'].forEach(function (type) {
    x.addEventListener(type, function (e) {
      var line = tag + ':' + type + (type === 'readystatechange' ? x.readyState : '');
      if (type === 'load') line += '(' + x.status + ')';
      if (type === 'error') line += '(' + e.error + ')';
      log.push(line);
    });
  });
  return x;
}
function get(url, tag, type) {
  var x = watch(new XMLHttpRequest(), tag);
  x.open('GET', url, true);
  if (type) x.responseType = type;
  x.send();
  return x;
}
)JS";

class WebObjectsTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        ASSERT_TRUE(server.ok());
        useProductPageServices();
        start();
        evaluate(kWatch);
    }
    std::string url(const std::string& path) { return server.url(path); }
    std::string quoted(const std::string& path) { return "'" + url(path) + "'"; }
    // Frames until the expression is true (real replies arrive from other threads).
    bool until(const std::string& expression) {
        return framesUntil([&] { return js(expression) == "true"; });
    }
    bool logged(const std::string& text) {
        for (const ConsoleLine& line : log.lines())
            if (line.text.find(text) != std::string::npos) return true;
        return false;
    }
    // An entry page with an empty body, for the document to create elements and take them.
    void emptyPage() {
        static_cast<DomParser*>(ctx->domParserService())->loadHtml("http://game.test/index.html", "<html><body></body></html>");
    }
    std::vector<std::string>& consoleRecords() { return static_cast<HeadlessContext*>(ctx.get())->consoleLines; }

    HttpServer server;
};

TEST_F(WebObjectsTest, SynchronousAndAsynchronousGetsDispatchInOrder) {
    server.route("GET", "/text", HttpReply{.headers = {{"X-Tag", "t1"}}, .body = "hello"});
    // Without the third argument the request is synchronous: everything happened inside send.
    evaluate("var s = watch(new XMLHttpRequest(), 's'); s.open('GET', " + quoted("/text") + "); s.send();");
    EXPECT_EQ(js("log.join(' ') + ' ' + s.responseText + ' ' + s.getResponseHeader('x-tag')"),
              "s:readystatechange1 s:readystatechange2 s:readystatechange3 s:progress s:readystatechange4 "
              "s:load(200) hello t1");

    evaluate("log = []; var a = get(" + quoted("/text") + ", 'a');");
    EXPECT_EQ(js("log.join(' ')"), "a:readystatechange1");
    ASSERT_TRUE(until("a.readyState === 4"));
    EXPECT_EQ(js("log.join(' ')"),
              "a:readystatechange1 a:readystatechange2 a:readystatechange3 a:progress a:readystatechange4 a:load(200)");
    EXPECT_EQ(js("a.response + '|' + a.getAllResponseHeaders().indexOf('X-Tag:t1\\r\\n')"), "hello|" +
              js("a.getAllResponseHeaders().indexOf('X-Tag:t1')"));
    EXPECT_EQ(js("[XMLHttpRequest.DONE, a.DONE, a.UNSENT, new XMLHttpRequest().responseText === '']"), "4,4,0,true");
}

TEST_F(WebObjectsTest, ResponseTypesArrayBufferAndBlob) {
    server.route("GET", "/bytes", HttpReply{.body = std::string("\x01\x00\xff", 3)});
    evaluate("var b = get(" + quoted("/bytes") + ", 'b', 'arraybuffer'); var u = get(" + quoted("/bytes?u") +
             ", 'u', 'blob');");
    ASSERT_TRUE(until("b.readyState === 4 && u.readyState === 4"));
    EXPECT_EQ(js("b.response instanceof ArrayBuffer ? Array.from(new Uint8Array(b.response)).join(',') : typeof b.response"),
              "1,0,255");
    // A blob response is the URL of the resource.
    EXPECT_EQ(js("u.response"), url("/bytes?u"));
}

TEST_F(WebObjectsTest, NotFoundLoadsWithItsStatusAndLogsTheFailure) {
    server.route("GET", "/gone", HttpReply{.status = 404, .body = "missing"});
    evaluate("var g = get(" + quoted("/gone") + ", 'g');");
    ASSERT_TRUE(until("g.readyState === 4"));
    EXPECT_EQ(js("log.slice(-1)[0] + ' ' + g.status"), "g:load(404) 404");
    EXPECT_TRUE(logged("Downloading " + url("/gone") + " FAILED. errorCode: 404"));
}

// A URL, the same URL as a folder and a child of it ("/api/items", "/api/items/" and
// "/api/items/5") are three resources of one server: each load, one after another in every order,
// gets the server's status and body, and each has its copy in the cache. A URL whose copy no file
// system can name is still answered as the server answered it, from memory.
TEST_F(WebObjectsTest, APathItsFolderAndItsChildLoadInEveryOrderAsTheServerAnswers) {
    server.route("GET", "*", [](const RecordedRequest& r) {
        const std::string last = r.path.substr(r.path.rfind('/') + 1);
        if (last.empty()) return HttpReply{.status = 404, .body = "no listing of " + r.path};
        return HttpReply{.body = "body of " + r.path};
    });
    const std::vector<std::string> ends = {"x", "x/", "x/y"};
    std::vector<int> order = {0, 1, 2};
    int round = 0;
    do {
        const std::string base = "/r" + std::to_string(++round) + "/";
        std::string names;
        for (int i : order) names += " " + ends[size_t(i)];
        SCOPED_TRACE(names);
        for (int i : order) {
            const std::string path = base + ends[size_t(i)];
            // The synchronous request, in the last round, waits for its answer in send.
            const bool async = round < 6;
            evaluate("log = []; var l = watch(new XMLHttpRequest(), 'l'); l.open('GET', " + quoted(path) + ", " +
                     (async ? "true" : "false") + "); l.send();");
            ASSERT_TRUE(until("l.readyState === 4")) << path;
            const bool folder = path.back() == '/';
            EXPECT_EQ(js("log.slice(-1)[0] + ' ' + l.status + ' ' + l.responseText"),
                      std::string(folder ? "l:load(404) 404 no listing of " : "l:load(200) 200 body of ") + path);
        }
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(round, 6);
    EXPECT_EQ(server.requestCount(), 18u);
    // Each had a file of its own in the cache.
    auto notMade = [&] {
        size_t n = 0;
        for (const ConsoleLine& line : log.lines())
            n += line.text.find("Could not create file") != std::string::npos &&
                 line.text.find("127.0.0.1") != std::string::npos;
        return n;
    };
    EXPECT_EQ(notMade(), 0u);

    // 300 bytes in one segment: more than a file name may hold.
    const std::string longPath = "/" + std::string(300, 'n');
    for (bool async : {true, false}) {
        const std::string path = longPath + (async ? "a" : "s");
        evaluate("log = []; var n = watch(new XMLHttpRequest(), 'n'); n.open('GET', " + quoted(path) + ", " +
                 (async ? "true" : "false") + "); n.send();");
        ASSERT_TRUE(until("n.readyState === 4"));
        EXPECT_EQ(js("log.slice(-1)[0] + ' ' + n.responseText"), "n:load(200) body of " + path);
    }
    EXPECT_EQ(notMade(), 2u);
}

// A package entry that is there but cannot be read (its CRC-32 fails) answers as a server that
// failed to read the file: status 500 and "error", sync and async, never 200 with an empty
// body; one ERROR line names the package, the entry and the cause.
TEST_F(WebObjectsTest, ADamagedPackageEntryAnswersWithAnErrorStatus) {
    TempDir dir("xhr-package");
    const std::string package = dir.file("game.zip");
    writeZerosZip(package, {{"ok.bin", 3}, {"bad.bin", 1000, ~0ull, false, 0100644, true}});
    ASSERT_TRUE(FileUtils::openPackage(package));
    for (bool async : {true, false}) {
        SCOPED_TRACE(async ? "async" : "sync");
        log.clear();
        evaluate("log = []; var d = watch(new XMLHttpRequest(), 'd'); d.open('GET', " + quoted("/bad.bin") + ", " +
                 (async ? "true" : "false") + "); d.send();");
        ASSERT_TRUE(until("d.readyState === 4"));
        EXPECT_EQ(js("d.status + ' ' + JSON.stringify(d.responseText) + ' ' + log.slice(-1)[0]"), "500 \"\" d:error(500)");
        std::vector<std::string> errors;
        for (const std::string& line : log.texts("ERROR"))
            if (line.find("bad.bin") != std::string::npos) errors.push_back(line);
        EXPECT_EQ(errors, std::vector<std::string>{"package " + package + ": entry \"bad.bin\" fails its CRC-32"});
        evaluate("var o = watch(new XMLHttpRequest(), 'o'); o.open('GET', " + quoted("/ok.bin") + ", " +
                 (async ? "true" : "false") + "); o.responseType = 'arraybuffer'; o.send();");
        ASSERT_TRUE(until("o.readyState === 4"));
        EXPECT_EQ(js("o.status + ' ' + new Uint8Array(o.response).length"), "200 3");
        EXPECT_EQ(server.requestCount(), 0u) << "package entries are answered from the package";
    }
    FileUtils::closePackages();
}

// A body cut short by the connection still came with a 200: every load that fails so says why,
// and the XMLHttpRequest's error event carries the cause as its message.
TEST_F(WebObjectsTest, ACutTransferSaysTheConnectionClosedAndHowMuchCame) {
    server.route("GET", "/cut", HttpReply{.body = std::string(1000, 'x'), .cutAfter = 400});
    server.route("GET", "/cut.png", HttpReply{.body = std::string(1000, 'x'), .cutAfter = 400});
    emptyPage();
    evaluate("var c = get(" + quoted("/cut") + ", 'c'); var message = 'none';"
             "c.addEventListener('error', function (e) { message = e.message; });"
             "var imageFailed = false; var i = new Image(); i.onerror = function () { imageFailed = true; };"
             "i.src = " + quoted("/cut.png") + ";");
    ASSERT_TRUE(until("c.readyState === 4 && imageFailed"));
    const std::string cause = "the connection closed after 400 of 1000 bytes";
    EXPECT_EQ(js("log.slice(-1)[0] + ' ' + message"), "c:error(200) " + cause);
    EXPECT_TRUE(logged("Downloading " + url("/cut") + " FAILED. errorCode: 200 (" + cause + ")"));
    EXPECT_TRUE(logged("Downloading " + url("/cut.png") + " FAILED. errorCode: 200 (" + cause + ")"));
}

TEST_F(WebObjectsTest, TimeOutEndsWithTimeoutOnly) {
    server.route("GET", "/slow", HttpReply{.body = "late", .delay = 3000ms});
    evaluate("var t = watch(new XMLHttpRequest(), 't'); t.open('GET', " + quoted("/slow") +
             ", true); t.timeout = 200; t.send();");
    // The idle time-out runs on the virtual clock.
    ASSERT_TRUE(server.waitForRequests(1, 2000ms));
    frames(20);
    ASSERT_TRUE(until("t.readyState === 4"));
    EXPECT_EQ(js("log.join(' ')"), "t:readystatechange1 t:readystatechange4 t:timeout");
}

TEST_F(WebObjectsTest, GetsOfOneUrlShareTheDownloadAndAllGetStatusAndHeaders) {
    server.route("GET", "/shared", HttpReply{.headers = {{"X-Tag", "one"}}, .body = "data", .delay = 200ms});
    evaluate("var p = get(" + quoted("/shared") + ", 'p'); var q = get(" + quoted("/shared") + ", 'q', 'arraybuffer');");
    ASSERT_TRUE(until("p.readyState === 4 && q.readyState === 4"));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(js("[p.status, q.status, p.getResponseHeader('X-Tag'), q.getResponseHeader('X-Tag'), p.response, "
                 "q.response.byteLength].join(' ')"),
              "200 200 one one data 4");
    EXPECT_EQ(js("log.filter(function (l) { return l[0] === 'q'; }).join(' ')"),
              "q:readystatechange1 q:readystatechange2 q:readystatechange3 q:progress q:readystatechange4 q:load(200)");
}

TEST_F(WebObjectsTest, OtherMethodsAreAlwaysSentWithTheirBodies) {
    server.route("GET", "/res", HttpReply{.body = "resource", .delay = 300ms});
    server.route("", "/res", [](const RecordedRequest& r) { return HttpReply{.body = r.method + ":" + r.body}; });
    // A PUT and a DELETE to the URL that a GET is loading go out, each with its body; a HEAD
    // sends none.
    evaluate("var g = get(" + quoted("/res") + ", 'g');"
             "function send(method, body) { var x = new XMLHttpRequest(); x.open(method, " + quoted("/res") +
             ", true); x.send(body); return x; }"
             "var put = send('PUT', 'put-body'), del = send('DELETE', 'del-body'), head = send('HEAD', 'no');");
    ASSERT_TRUE(until("[g, put, del, head].every(function (x) { return x.readyState === 4; })"));
    EXPECT_EQ(js("[g.response, put.response, del.response, head.status].join('|')"), "resource|PUT:put-body|DELETE:del-body|200");
    std::map<std::string, std::string> bodies;
    for (const RecordedRequest& r : server.requests()) bodies[r.method] = r.body;
    EXPECT_EQ(bodies, (std::map<std::string, std::string>{
                          {"GET", ""}, {"PUT", "put-body"}, {"DELETE", "del-body"}, {"HEAD", ""}}));
}

TEST_F(WebObjectsTest, AbortStopsTheRequestAndNothingFollows) {
    server.route("GET", "/slow", HttpReply{.body = "late", .delay = 400ms});
    server.route("GET", "/kept", HttpReply{.body = "kept", .delay = 400ms});
    evaluate("var x = get(" + quoted("/slow") + ", 'x');"
             // One of two requests sharing a download stops; the other still gets the answer.
             "var k1 = get(" + quoted("/kept") + ", 'k1'), k2 = get(" + quoted("/kept") + ", 'k2');");
    ASSERT_TRUE(server.waitForRequests(2, 2000ms));
    evaluate("var aborted = []; var abortTask = velto_native.abortNetworkTask;"
             "velto_native.abortNetworkTask = function (id) { aborted.push(id); return abortTask.call(velto_native, id); };"
             "log = []; x.abort(); k1.abort();");
    // The lone request's download stops on the network; the shared one goes on for k2.
    EXPECT_EQ(js("aborted.length + ' ' + (aborted[0] >= 0)"), "1 true");
    ASSERT_TRUE(until("k2.readyState === 4"));
    framesFor(600ms);
    EXPECT_EQ(js("log.join(' ')"),
              "k2:readystatechange2 k2:readystatechange3 k2:progress k2:readystatechange4 k2:load(200)");
    EXPECT_EQ(js("x.readyState + ' ' + k1.readyState + ' ' + k2.response"), "0 0 kept");
}

TEST_F(WebObjectsTest, BlobsTakeTheBytesTheyViewAndBringTheirContentType) {
    evaluate("var b = new Blob([new Uint8Array(new ArrayBuffer(16), 4, 4), 'é', new Blob(['ab'])], {type: 't/x'});");
    EXPECT_EQ(js("[new Blob([new Uint8Array(new ArrayBuffer(16), 4, 4)]).size, b.size, b.type, new Blob([]).type === '',"
                 " Array.from(new Uint8Array(b.data)).slice(4).join(',')].join(' ')"),
              "4 8 t/x true 195,169,97,98");
    server.route("POST", "/echo", [](const RecordedRequest& r) {
        return HttpReply{.body = r.header("Content-Type") + "|" + std::to_string(r.body.size())};
    });
    evaluate("function post(blob, header) { var x = new XMLHttpRequest(); x.open('POST', " + quoted("/echo") +
             ", true); if (header) x.setRequestHeader('content-TYPE', header); x.send(blob); return x; }"
             "var typed = post(new Blob(['abc'], {type: 'text/plain'})), own = post(new Blob(['abc'], {type: 'text/plain'}), 'app/own'),"
             " untyped = post(new Blob([new Uint8Array(new ArrayBuffer(16), 4, 4)]));");
    ASSERT_TRUE(until("[typed, own, untyped].every(function (x) { return x.readyState === 4; })"));
    EXPECT_EQ(js("typed.response"), "text/plain|3");
    EXPECT_EQ(js("own.response"), "app/own|3");
    EXPECT_EQ(js("untyped.response.slice(-2)"), "|4");
}

TEST_F(WebObjectsTest, DynamicScriptElementsLoadOrRunTheirText) {
    server.route("GET", "/a.js", HttpReply{.body = "var fromSrc = 'src ran';"});
    server.route("GET", "/late.js", HttpReply{.body = "var fromLate = 'late ran';"});
    server.route("GET", "/missing.js", HttpReply{.status = 404, .body = "var never = 1;"});
    emptyPage();
    evaluate(R"JS(
      var seen = [];
      function add(tag, set) {
        var s = document.createElement('script');
        s.onload = function () { seen.push(tag + ':load'); };
        s.onerror = function () { seen.push(tag + ':error'); };
        set(s);
        document.body.appendChild(s);
        return s;
      }
    )JS");
    evaluate("add('src', function (s) { s.src = " + quoted("/a.js") + "; });"
             "add('404', function (s) { s.src = " + quoted("/missing.js") + "; });"
             "add('text', function (s) { s.text = 'var fromText = \"text ran\";'; });"
             // Neither a source nor a text: nothing runs until one is assigned.
             "var empty1 = add('late', function () {}); var empty2 = add('inner', function () {});");
    EXPECT_EQ(js("typeof fromText + ' ' + seen.length"), "string 0");  // "load" comes in a later frame
    evaluate("empty1.src = " + quoted("/late.js") + "; empty2.innerHTML = 'var fromInner = \"inner ran\";';");
    EXPECT_EQ(js("fromInner + ' ' + empty2.innerHTML.length"), "inner ran 28");
    ASSERT_TRUE(until("seen.length === 5"));
    EXPECT_EQ(js("seen.slice().sort().join(' ')"), "404:error inner:load late:load src:load text:load");
    EXPECT_EQ(js("[fromSrc, fromLate, typeof never].join(' ')"), "src ran late ran undefined");
    EXPECT_TRUE(logged("Downloading " + url("/missing.js") + " FAILED. errorCode: 404"));
}

TEST_F(WebObjectsTest, AnchorDownloadWritesTheImageFile) {
    const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    const auto png = port::png::encode(pixels, sizeof pixels, 2, 2);
    ASSERT_TRUE(png);
    const std::string dataUrl = "data:image/png;base64," + base64EncodeToString(png->data(), png->size());
    emptyPage();
    evaluate("var a = document.createElement('a'); a.download = 'shot.png'; a.href = '" + dataUrl + "';"
             "var clicked = 0; a.onclick = function () { clicked++; };"
             "a.dispatchEvent(new Event('click'));"  // another event is only dispatched
             "var e = document.createEvent('MouseEvents'); e.initMouseEvent('click', true, true);");
    // The player's touch allows the save; the album, once permitted, takes the picture. (The
    // process's saves without a touch are spent, so that the touch's allowance alone counts.)
    port::ui::PhotoLibrary::setAuthorizationStatus(port::ui::PhotoAuthorizationStatus::Authorized);
    UserGesture::resetForTesting(0);
    UserGesture::touched();
    EXPECT_EQ(js("[a.dispatchEvent(e), clicked, a.pathname === ''].join(' ')"),
              "true 1 true");
    port::MainLoop::main().runOnce();
    const std::vector<std::string> files = port::ui::PhotoLibrary::savedImagePaths();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind(IOSPlatform::getPhotosAlbumDirectory() + "/", 0), 0u) << files[0];
    const auto written = port::png::read(files[0]);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->width, 2);
    // Clicked by script without end, the anchor saves no more than the touch allowed.
    evaluate("for (var i = 0; i < 50; i++) a.dispatchEvent(e);");
    port::MainLoop::main().runOnce();
    EXPECT_EQ(port::ui::PhotoLibrary::savedImagePaths().size(), size_t(UserGesture::kSavesPerGesture));
    UserGesture::resetForTesting();
    port::ui::PhotoLibrary::setAuthorizationStatus(port::ui::PhotoAuthorizationStatus::NotDetermined);
}

// One object graph through console.log with the host console on: every kind, a shared and a
// cyclic reference, a throwing getter, and both bounds.
TEST_F(WebObjectsTest, ConsoleRecordDescribesTheObjectGraph) {
    evaluate("velto_native.enableConsole(true);");
    consoleRecords().clear();
    evaluate(R"JS(
      function Point() { this.x = 1; }
      var shared = { s: 1 };
      var root = { n: 1, u: undefined, z: null, f: function named() {}, big: 10n, sym: Symbol.for('k'),
                   a: [shared, shared], p: new Point() };
      root.self = root;
      Object.defineProperty(root, 'bad', { enumerable: true, get: function () { throw new Error('no'); } });
      var str = new String('ab'); str.extra = 2;
      var err = new TypeError('bad type');
      console.log('tag', root, new Boolean(true), new Number(2), str, new Date(5), /x+/gi, new Set([1]),
                  new Map(), new WeakSet(), new WeakMap(), err, new ArrayBuffer(3), new Int8Array(1),
                  new Float64Array(2), new DataView(new ArrayBuffer(2)));
    )JS");
    ASSERT_EQ(consoleRecords().size(), 1u);
    const std::string record = consoleRecords()[0];
    for (const char* part : {
             R"("type":"log")",
             R"("a":["tag",{"t":6,"v":0},)",
             // root: primitives, a function, a bigint, a registered symbol, a shared object (one
             // description, two references), a named constructor, the cycle, the thrown getter.
             R"({"p":{"n":1,"u":{"t":0},"z":null,"f":{"t":4,"v":"named"},"big":{"t":7,"v":"10"},"sym":{"t":8,"v":"k"},"a":{"t":6,"v":1},"p":{"t":6,"v":3},"self":{"t":6,"v":0},"bad":"[Exception: no]"}})",
             R"({"t":10,"l":2,"p":{"0":{"t":6,"v":2},"1":{"t":6,"v":2}}})",
             R"({"p":{"s":1}})",
             R"({"n":"Point","p":{"x":1}})",
             R"({"t":1,"v":true})", R"({"t":2,"v":2})", R"({"t":3,"v":"ab","p":{"extra":2}})",
             R"({"t":4,"v":5})", R"({"t":5,"s":"x+","f":"gi"})", R"({"t":11,"s":1})", R"({"t":12,"s":0})",
             R"({"t":13})", R"({"t":14})", R"({"t":20,"n":"TypeError","m":"bad type","s":)",
             R"({"t":30,"l":3})", R"({"t":31,"l":1,"p":{"0":0}})", R"({"t":39,"l":2,"p":{"0":0,"1":0}})",
             R"({"t":40})"}) {
        EXPECT_NE(record.find(part), std::string::npos) << part << "\n" << record;
    }

    // At most 100 descriptions, at most 100 properties each: a large typed array stays cheap.
    consoleRecords().clear();
    evaluate("var many = []; for (var i = 0; i < 150; i++) many.push({ i: i });"
             "console.log(many, new Uint8Array(1 << 22));");
    ASSERT_EQ(consoleRecords().size(), 1u);
    EXPECT_EQ(js("(function () { var r = velto_native.encodeArgs(many, new Uint8Array(1 << 26));"
                 " return [r.o.length, Object.keys(r.o[0].p).length, r.o[0].p['98'].v, r.o[0].p['99'], r.a[1],"
                 " Object.keys(velto_native.encodeArgs(new Uint8Array(1 << 26)).o[0].p).length].join(' '); })()"),
              "100 100 99 -1 -1 100");
}

TEST_F(WebObjectsTest, FpsDisplayIsReplacedOnceAndSendsItsLines) {
    emptyPage();
    evaluate(R"JS(
      velto.DisplayObject = function () { this.made = true; };
      velto.DisplayObject.prototype.addChild = function () { return 'base'; };
      var Original = velto.FPSDisplay = function () { this.original = true; };
      document.createElement('canvas');
      var Replaced = velto.FPSDisplay;
      var fps = new velto.FPSDisplay({}, true, true);
      fps.updateInfo('info'); fps.updateWarn('warn'); fps.updateError('error');
      velto.FPSDisplay = function () {};
      document.createElement('canvas');
    )JS");
    EXPECT_EQ(js("[Replaced !== Original, fps instanceof velto.DisplayObject, fps.made, fps.original, fps.fpsValue,"
                 " fps.addChild(), String(fps.$hitTest()), fps.$hasFlags(), fps.update()].join(' ')"),
              "true true true  0 base null false ");
    // The second canvas left the framework's class alone.
    EXPECT_EQ(js("velto.FPSDisplay === Replaced"), "false");
    EXPECT_EQ(trace.only({"fps.log"}), (std::vector<std::string>{"fps.log:info:0", "fps.log:warn:1", "fps.log:error:2"}));
}

}  // namespace
}  // namespace velto::test
