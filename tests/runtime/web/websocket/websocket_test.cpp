// WebSocket as a page uses it: the page adapter's WebSocket over the native class and port/net's
// client, against npm `ws` (and hand-made frames on its raw socket) on 127.0.0.1, over ws and
// over wss with a certificate of the test's own. Events arrive through the context's socket
// queue and the main-thread list, so they show up in frames after the call that caused them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/util/async_task.h"
#include "runtime/web/websocket/websocket.h"
#include "tests/runtime/web/websocket/flood_script.h"
#include "tests/support/adapter_fixture.h"
#include "tests/support/real_time_bound.h"
#include "tests/support/resident_peak.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"
#include "tests/support/ws_peer.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;

// watch(s) records every event of a socket in `log` as "open", "msg:<text>" (NUL as "<NUL>"), "bin:<hex>",
// "error", "close:<code>:<reason>"; readyState goes with open, error and close.
constexpr const char* kWatch = R"JS(
var log = [];
var errors = [];
function hex(buffer) {
  return Array.prototype.map.call(new Uint8Array(buffer), function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
}
function watch(s) {
  s.onopen = function () { log.push('open' + s.readyState); };
  s.onmessage = function (e) {
    log.push(typeof e.data === 'string' ? 'msg:' + e.data.replace(/\u0000/g, '<NUL>') : (e.data instanceof ArrayBuffer ? 'bin:' + hex(e.data) : 'other'));
  };
  s.onerror = function (e) { log.push('error' + s.readyState); errors.push(e.message); };
  s.addEventListener('close', function (e) { log.push('close:' + e.code + ':' + e.reason + ':' + s.readyState); });
  return s;
}
function done() { return log.length > 0 && log[log.length - 1].indexOf('close:') === 0; }
)JS";

// flood(url, kind, size) takes the messages of the peer's /flood path: f.got counts them, f.bad
// names the first that is not whole (whole()) or out of order, f.events holds open, error and
// close as watch() writes them, f.afterClose counts messages taken once f.closing is set.
constexpr const char* kFlood = R"JS(
function flood(url, kind, size) {
  var f = { got: 0, bad: '', events: [], closing: false, afterClose: 0 };
  var s = f.socket = new WebSocket(url);
  f.native = s._native;
  s.onopen = function () { f.events.push('open' + s.readyState); };
  s.onmessage = function (e) {
    if (f.closing) f.afterClose++;
    var i = f.got++;
    if (!f.bad && !whole(e.data, kind, size, i)) f.bad = 'message ' + i;
  };
  s.onerror = function () { f.events.push('error' + s.readyState); };
  s.onclose = function (e) { f.events.push('close:' + e.code + ':' + e.reason + ':' + s.readyState); };
  return f;
}
)JS";

class WebSocketTest : public AdapterTest {
protected:
    static void SetUpTestSuite() {
        certDir = new TempDir("ws-cert");
        otherDir = new TempDir("ws-other");
        ASSERT_TRUE(makeSelfSignedCertificate(certDir->path(), "IP:127.0.0.1"));
        ASSERT_TRUE(makeSelfSignedCertificate(otherDir->path(), "IP:127.0.0.1"));
        peer = new WsPeer(certDir->path());
    }
    static void TearDownTestSuite() {
        delete peer;
        delete certDir;
        delete otherDir;
    }

    void SetUp() override {
        AdapterTest::SetUp();
        ASSERT_TRUE(peer && peer->ok());
        port::WebSocketOptions options;
        options.caFile = certDir->file("cert.pem");
        WebSocket::setClientOptions(options);
        useProductPageServices();
        start();
        evaluate(kWatch);
        evaluate(kWholeFloodMessage);
        evaluate(kFlood);
    }
    void TearDown() override {
        WebSocket::setClientOptions({});
        AdapterTest::TearDown();
    }

    std::string ws(const std::string& path) { return "'ws://127.0.0.1:" + std::to_string(peer->ws) + path + "'"; }
    std::string wss(const std::string& path) {
        return "'wss://127.0.0.1:" + std::to_string(peer->wss) + path + "'";
    }
    bool until(const std::string& expression) {
        return framesUntil([&] { return js(expression) == "true"; });
    }
    // until() for as long as count keeps growing: an instrumented build on a loaded machine takes
    // the flood slowly, while a flood that stalls fails within the real-time bound.
    bool untilWhileGrowing(const std::string& expression, const std::string& count) {
        std::string last;
        while (!until(expression)) {
            const std::string now = js(count);
            if (now == last) return false;
            last = now;
        }
        return true;
    }
    // The backlog of the connection whose native the expression names.
    std::shared_ptr<const port::WebSocketBacklog> backlogOf(const std::string& expression) {
        JSGlobalContextRef context = ctx->scriptEngine()->context();
        JSStringRef source = JsUtil::createString(expression.c_str());
        JSValueRef value = JSEvaluateScript(context, source, nullptr, nullptr, 0, nullptr);
        JSStringRelease(source);
        auto* socket = dynamic_cast<WebSocket*>(value ? BoundObject::fromJsValue(context, value) : nullptr);
        return socket ? socket->receivedBacklog() : nullptr;
    }
    // Waits, running no frame (the page takes nothing meanwhile), for the socket to stop reading.
    static bool heldWithoutFrames(const port::WebSocketBacklog& backlog) {
        const auto bound = std::chrono::steady_clock::now() + kRealTimeBound;
        while (!backlog.readingHeld()) {
            if (std::chrono::steady_clock::now() > bound) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Opens a socket on url, waits for its close and returns the log joined with '|'.
    std::string runToClose(const std::string& url) {
        evaluate("var s = watch(new WebSocket(" + url + "));");
        EXPECT_TRUE(until("done()")) << js("log.join('|')");
        return js("log.join('|')");
    }

    static inline WsPeer* peer = nullptr;
    static inline TempDir* certDir = nullptr;
    static inline TempDir* otherDir = nullptr;
};

TEST_F(WebSocketTest, TextAndBinaryEchoKeepEveryByte) {
    evaluate("var s = watch(new WebSocket(" + ws("/echo") +
             "));"
             "s.onopen = function () {"
             "  log.push('open' + s.readyState);"
             "  s.send('h\\u00e9llo \\u4e16\\u754c');"
             "  var all = new Uint8Array(256); for (var i = 0; i < 256; i++) all[i] = i;"
             "  s.send(all.buffer);"
             "  s.send(new Uint8Array(all.buffer, 250, 4));"
             "  s.send(new DataView(all.buffer, 1, 2));"
             "  s.send(new Float32Array([1.5]));"
             "  s.send('');"
             "  s.send('a\\u0000b');"
             "};");
    EXPECT_EQ(js("s.readyState + ',' + s.binaryType + ',' + WebSocket.OPEN + ',' + s.CLOSED"), "0,arraybuffer,1,3");
    ASSERT_TRUE(until("log.length >= 8")) << js("log.join('|')");
    std::string all;
    for (int i = 0; i < 256; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", i);
        all += b;
    }
    EXPECT_EQ(js("log.join('|')"), "open1|msg:h\u00e9llo \u4e16\u754c|bin:" + all + "|bin:fafbfcfd|bin:0102|bin:0000c03f|msg:|msg:a<NUL>b");
    evaluate("s.close(); var afterClose = s.readyState;");
    EXPECT_EQ(js("afterClose"), "2");
    ASSERT_TRUE(until("done()"));
    EXPECT_EQ(js("log[log.length - 1]"), "close:1000::3") << js("errors.join()");
    // Once closed nothing more goes out or comes in, and calls do nothing.
    evaluate("s.send('late'); s.close();");
    framesFor(100ms);
    EXPECT_EQ(js("log.length"), "9");
}

TEST_F(WebSocketTest, SendsBeforeTheHandshakeGoOutInOrder) {
    evaluate("var s = watch(new WebSocket(" + ws("/record") +
             "));"
             "for (var i = 0; i < 20; i++) s.send('t' + i);"
             "s.send(new Uint8Array([7, 8]));"
             "s.send('report');"
             "var sameFrame = log.length;");
    EXPECT_EQ(js("sameFrame"), "0");
    ASSERT_TRUE(until("log.length >= 2")) << js("log.join('|')");
    std::string expected = "[";
    for (int i = 0; i < 20; ++i) expected += "{\"text\":\"t" + std::to_string(i) + "\"},";
    expected += "{\"binary\":\"0708\"}]";
    EXPECT_EQ(js("log[1]"), "msg:" + expected);
}

TEST_F(WebSocketTest, EventsArriveInNetworkOrderInALaterFrame) {
    evaluate("var s = watch(new WebSocket(" + ws("/burst/30") + ")); var sameFrame = log.length;");
    EXPECT_EQ(js("sameFrame"), "0");
    std::string expected = "open1|";
    for (int i = 0; i < 30; ++i) expected += "msg:m" + std::to_string(i) + "|";
    expected += "bin:010203|close:4000:done:3";
    ASSERT_TRUE(until("done()"));
    EXPECT_EQ(js("log.join('|')"), expected);
}

// How a connection ends, as the page sees it: the events in order, with readyState.
TEST_F(WebSocketTest, EndingsReportCodeAndReason) {
    const int closedPort = [] {
        // A port that was just free: nothing listens there.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        close(fd);
        return int(ntohs(a.sin_port));
    }();
    struct Case {
        const char* name;
        std::string url;
        std::string log;
    } cases[] = {
        {"server closes with code and reason", ws("/close/4321/bye%20now"), "open1|close:4321:bye now:3"},
        {"server closes without a code", ws("/raw/8800"), "open1|close:1005::3"},
        {"handshake refused", ws("/refuse"), "error3|close:1006::3"},
        {"socket terminated", ws("/terminate"), "open1|error3|close:1006::3"},
        {"closed port", "'ws://127.0.0.1:" + std::to_string(closedPort) + "/echo'", "error3|close:1006::3"},
        {"not a WebSocket URL", "'http://127.0.0.1/'", "error3|close:1006::3"},
        {"unknown host", "'ws://no-such-host.invalid/'", "error3|close:1006::3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runToClose(c.url), c.log);
        if (c.log.find("error") != std::string::npos) {
            EXPECT_NE(js("errors[0]"), "undefined");
        }
        evaluate("log = []; errors = [];");
    }
}

TEST_F(WebSocketTest, CloseWhileConnectingEndsWithoutOpening) {
    evaluate("var s = watch(new WebSocket(" + ws("/hang") + ")); s.close(); var state = s.readyState;");
    EXPECT_EQ(js("state"), "2");
    ASSERT_TRUE(until("done()"));
    EXPECT_EQ(js("log.join('|')"), "error3|close:1006::3");
    // A close twice does nothing more.
    evaluate("log = []; var t = watch(new WebSocket(" + ws("/echo") + ")); t.close(); t.close();");
    ASSERT_TRUE(until("done()"));
    framesFor(100ms);
    EXPECT_EQ(js("log.join('|')"), "error3|close:1006::3");

    // The connection is open on the socket queue, its open event waits in the main-thread list:
    // the page still sees a connecting socket, and closing it fails the connection all the same.
    evaluate("log = []; var u = watch(new WebSocket(" + ws("/echo") + "));");
    const auto bound = std::chrono::steady_clock::now() + 30s;
    while (AsyncTaskPool::pendingMainThreadCount() == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(1ms);
    ASSERT_GT(AsyncTaskPool::pendingMainThreadCount(), 0u);
    evaluate("u.close(); var stateAfter = u.readyState;");
    EXPECT_EQ(js("stateAfter"), "2");
    ASSERT_TRUE(until("done()"));
    framesFor(100ms);
    EXPECT_EQ(js("log.join('|')"), "error3|close:1006::3");
}

TEST_F(WebSocketTest, SecureSocketsVerifyTheServer) {
    EXPECT_EQ(runToClose(wss("/close/1000/tls")), "open1|close:1000:tls:3");
    evaluate("log = []; errors = [];");
    // The host name must match: the certificate names 127.0.0.1, not localhost.
    EXPECT_EQ(runToClose("'wss://localhost:" + std::to_string(peer->wss) + "/echo'"), "error3|close:1006::3");
    EXPECT_NE(js("errors[0].indexOf('TLS')"), "-1") << js("errors[0]");
    // Anchors that did not issue the server's certificate.
    port::WebSocketOptions other;
    other.caFile = otherDir->file("cert.pem");
    WebSocket::setClientOptions(other);
    evaluate("log = []; errors = [];");
    EXPECT_EQ(runToClose(wss("/echo")), "error3|close:1006::3");
    // The system's anchors do not know the test's certificate either.
    WebSocket::setClientOptions({});
    evaluate("log = []; errors = [];");
    EXPECT_EQ(runToClose(wss("/echo")), "error3|close:1006::3");
}

std::string hexFrame(int first, const std::string& payload) {
    char head[16];
    std::string out;
    std::snprintf(head, sizeof head, "%02x", first);
    out += head;
    if (payload.size() < 126) {
        std::snprintf(head, sizeof head, "%02x", int(payload.size()));
    } else {
        std::snprintf(head, sizeof head, "7e%04x", int(payload.size()));
    }
    out += head;
    for (unsigned char c : payload) {
        std::snprintf(head, sizeof head, "%02x", c);
        out += head;
    }
    return out;
}

// Frames the server writes by hand: a message before the bad frame always arrives first.
TEST_F(WebSocketTest, FragmentedOversizedAndMalformedFrames) {
    port::WebSocketOptions options;
    options.caFile = certDir->file("cert.pem");
    options.maxMessageSize = 1000;
    WebSocket::setClientOptions(options);
    const std::string ok = hexFrame(0x81, "ok");
    struct Case {
        const char* name;
        std::string bytes;
        std::string log;
    } cases[] = {
        {"fragments with a ping between", hexFrame(0x01, "Hel") + hexFrame(0x89, "") + hexFrame(0x00, "lo w") + hexFrame(0x80, "orld") + hexFrame(0x88, "\x03\xe8"),
         "open1|msg:Hello world|close:1000::3"},
        {"binary fragments", hexFrame(0x02, "\x01") + hexFrame(0x80, "\x02") + hexFrame(0x88, ""), "open1|bin:0102|close:1005::3"},
        {"one frame over the limit", ok + hexFrame(0x82, std::string(1001, 'x')), "open1|msg:ok|error3|close:1009::3"},
        {"fragments over the limit together", ok + hexFrame(0x02, std::string(600, 'x')) + hexFrame(0x80, std::string(600, 'y')),
         "open1|msg:ok|error3|close:1009::3"},
        {"masked frame", ok + "8182" "01020304" "6061", "open1|msg:ok|error3|close:1002::3"},
        {"reserved bit", ok + hexFrame(0xc1, "a"), "open1|msg:ok|error3|close:1002::3"},
        {"unknown opcode", ok + hexFrame(0x83, ""), "open1|msg:ok|error3|close:1002::3"},
        {"continuation without a start", ok + hexFrame(0x80, "a"), "open1|msg:ok|error3|close:1002::3"},
        {"invalid UTF-8", ok + hexFrame(0x81, "\xc3\x28"), "open1|msg:ok|error3|close:1007::3"},
        {"text cut inside a sequence, then an empty last fragment", ok + hexFrame(0x01, "lo\xc3") + hexFrame(0x80, ""),
         "open1|msg:ok|error3|close:1007::3"},
        {"close code above 4999", ok + hexFrame(0x88, "\xe8\x05"), "open1|msg:ok|error3|close:1002::3"},
        {"reserved close code", ok + hexFrame(0x88, "\x03\xee"), "open1|msg:ok|error3|close:1002::3"},
        {"fragmented control frame", ok + hexFrame(0x09, ""), "open1|msg:ok|error3|close:1002::3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runToClose(ws("/raw/" + c.bytes)), c.log);
        evaluate("log = []; errors = [];");
    }
    // A message of exactly the limit is delivered.
    evaluate("var s = watch(new WebSocket(" + ws("/big/1000") + "));");
    ASSERT_TRUE(until("log.length >= 2"));
    EXPECT_EQ(js("log[1].length"), std::to_string(4 + 2000));
}

// A server that goes silent does not hold the close from the page: a connection the client fails
// gets its close frame on the wire and ends, and so does one whose close frames were exchanged,
// while the server still holds its socket open (it lets go only once the report is asked for,
// after the page saw the close). The report answers once the client has ended the connection.
// The handshake's time-out, which a close that waited for the server would end on, is set far
// beyond the wait for the page's close: a close that waits for it fails that wait however fast
// or slow the machine is, and one that does not arrives whatever time the machine takes.
TEST_F(WebSocketTest, AServerThatGoesSilentDoesNotHoldTheClose) {
    port::WebSocketOptions options;
    options.caFile = certDir->file("cert.pem");
    options.handshakeTimeout = 3600;
    WebSocket::setClientOptions(options);
    const std::string ok = hexFrame(0x81, "ok");
    struct Case {
        const char* name;
        std::string path;
        bool pageCloses;
        std::string log;
        std::string received;  // the client's frames as the server read them
    } cases[] = {
        {"invalid UTF-8", "/silent/" + ok + hexFrame(0x81, "\xc3\x28"), false, "open1|msg:ok|error3|close:1007::3",
         "8:03ef"},
        {"text cut inside a sequence, then an empty last fragment",
         "/silent/" + ok + hexFrame(0x01, "lo\xc3") + hexFrame(0x80, ""), false, "open1|msg:ok|error3|close:1007::3",
         "8:03ef"},
        {"the server's close frame", "/silent/" + ok + hexFrame(0x88, "\x0f\xa0" "bye"), false,
         "open1|msg:ok|close:4000:bye:3", "8:0fa0"},
        {"the page's close, answered", "/silent/" + ok + "/answer", true, "open1|msg:ok|close:1000::3", "8:03e8"},
    };
    evaluate("function silentRun(url, pageCloses) {"
             "  var s = watch(new WebSocket(url)); var since = 0;"
             "  s.addEventListener('message', function () { since = Date.now(); if (pageCloses) s.close(); });"
             "  s.addEventListener('close', function () { closeAfter = Date.now() - since; });"
             "}"
             "function askReport(url) {"
             "  report = null; var r = new WebSocket(url);"
             "  r.onmessage = function (e) { report = JSON.parse(e.data); r.close(); };"
             "}");
    for (const bool secure : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (secure ? " (wss)" : " (ws)"));
            evaluate("log = []; errors = []; closeAfter = -1;");
            evaluate("silentRun(" + (secure ? wss(c.path) : ws(c.path)) + ", " + (c.pageCloses ? "true" : "false") + ");");
            ASSERT_TRUE(until("done()")) << js("log.join('|')");
            EXPECT_EQ(js("log.join('|')"), c.log);
            evaluate("askReport(" + (secure ? wss("/silent-report") : ws("/silent-report")) + ");");
            ASSERT_TRUE(until("report !== null"));
            EXPECT_EQ(js("report.length"), "1");
            EXPECT_EQ(js("report[0].frames.map(function (f) { return f.op + ':' + f.payload; }).join(',')"), c.received);
            RecordProperty(std::string(secure ? "wss " : "ws ") + c.name + " ms", std::stoi(js("closeAfter")));
        }
    }
}

TEST_F(WebSocketTest, TheDefaultLimitIsSixteenMebibytes) {
    WebSocket::setClientOptions({.caFile = certDir->file("cert.pem")});
    evaluate("var sizes = []; var s = new WebSocket(" + ws("/big/16777216") +
             "); s.onmessage = function (e) { sizes.push(e.data.byteLength); };"
             "var t = watch(new WebSocket(" + ws("/big/16777217") + "));");
    ASSERT_TRUE(until("sizes.length == 1 && done()")) << js("log.join('|')");
    EXPECT_EQ(js("sizes[0]"), "16777216");
    EXPECT_EQ(js("log.join('|')"), "open1|error3|close:1009::3");
}

// A server that sends faster than the page takes: the socket stops reading once it holds its
// bound of what the page has not taken, TCP holds the server back, and the page still gets every
// message whole and in order, then the server's ending. The page takes nothing while the test
// runs no frame.
TEST_F(WebSocketTest, AFloodWaitsForThePage) {
    const size_t bound = port::WebSocketOptions{}.receiveBacklog;
    struct Case {
        const char* kind;
        size_t size;
        int count;
        const char* ending;
        std::string events;
    } cases[] = {
        {"binary", 1u << 20, 40, "close", "open1|close:4000:flooded:3"},
        {"text", 64u << 10, 200, "terminate", "open1|error3|close:1006::3"},
        // Empty of bytes, each message still costs what carries it.
        {"binary", 4, 30000, "close", "open1|close:4000:flooded:3"},
    };
    for (const Case& c : cases) {
        const std::string path = "/flood/" + std::string(c.kind) + "/" + std::to_string(c.size) + "/" +
                                 std::to_string(c.count) + "/" + c.ending;
        SCOPED_TRACE(path);
        evaluate("var f = flood(" + ws(path) + ", '" + c.kind + "', " + std::to_string(c.size) + ");");
        const auto backlog = backlogOf("f.native");
        ASSERT_TRUE(backlog);
        EXPECT_EQ(backlog->bound(), bound);
        const size_t message = c.size + port::WebSocketBacklog::kMessageCharge;
        ASSERT_TRUE(heldWithoutFrames(*backlog)) << backlog->bytes();
        EXPECT_GE(backlog->bytes(), bound);
        EXPECT_LT(backlog->bytes(), bound + message);
        ASSERT_TRUE(untilWhileGrowing("f.events.length > 1 && f.events[f.events.length - 1].indexOf('close:') === 0",
                                      "f.got"))
            << js("f.got") << " " << js("f.events.join('|')");
        EXPECT_EQ(js("f.got"), std::to_string(c.count));
        EXPECT_EQ(js("f.bad"), "");
        EXPECT_EQ(js("f.events.join('|')"), c.events);
        EXPECT_LT(backlog->peakBytes(), bound + message);
        EXPECT_EQ(backlog->bytes(), 0u);
    }
}

// A flood without end through a page that keeps taking it: the process stays far below what went
// through it, and a close from the page while the socket waits for it closes at once: the page
// gets only what the socket held when it closed, not the flood TCP still held.
TEST_F(WebSocketTest, AnEndlessFloodStaysBoundedAndThePageStillClosesIt) {
    const size_t size = 1u << 20;
    const size_t message = size + port::WebSocketBacklog::kMessageCharge;
    const ResidentPeak peak;
    evaluate("var f = flood(" + ws("/flood/binary/" + std::to_string(size) + "/0/close") + ", 'binary', " +
             std::to_string(size) + ");");
    const auto backlog = backlogOf("f.native");
    ASSERT_TRUE(backlog);
    ASSERT_TRUE(untilWhileGrowing("f.got >= 300 || f.bad !== '' || f.events.length > 1", "f.got")) << js("f.got");
    ASSERT_TRUE(heldWithoutFrames(*backlog));
    const size_t held = backlog->bytes();
    EXPECT_EQ(held % message, 0u);
    evaluate("f.closing = true; f.socket.close();");
    ASSERT_TRUE(until("f.events.length > 1")) << js("f.got");
    EXPECT_EQ(js("f.events.join('|')"), "open1|close:1000::3");
    EXPECT_EQ(js("f.afterClose"), std::to_string(held / message));
    EXPECT_EQ(js("f.bad"), "");
    EXPECT_LT(backlog->peakBytes(), backlog->bound() + message);
    EXPECT_EQ(backlog->bytes(), 0u);
    // 300 MiB went through; the pages' copies of the messages are the engine's garbage until it
    // collects them.
    EXPECT_LT(peak.growthKb(), 200L * 1024 + kQuarantineKb) << "kB, " << js("f.got") << " messages";
    RecordProperty("growth kB", int(peak.growthKb()));
}

// The URL is normalised after its scheme and escaped; an escape already there stays.
TEST_F(WebSocketTest, UrlNormalisation) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"ws://h:1/p", "ws://h:1/p"},
        {"ws:/h:1/p", "ws://h:1/p"},
        {"ws:h:1/p", "ws://h:1/p"},
        {"ws:\\\\h:1/p", "ws://h:1/p"},
        {"ws:/\\//h/p", "ws://h/p"},
        {"ws:", "ws://"},
        {"", "://"},
        {"host/path", "://ost/path"},
    };
    for (const Case& c : cases) EXPECT_EQ(WebSocket::normalizeUrl(c.in), c.out) << c.in;

    // End to end: the server sees the path escaped once.
    evaluate("var s = watch(new WebSocket('ws:\\\\\\\\127.0.0.1:" + std::to_string(peer->ws) +
             "/url/a b%20c/\\u00e9'));");
    ASSERT_TRUE(until("log.length >= 2")) << js("log.join('|')");
    EXPECT_EQ(js("log.join('|')"), "open1|msg:/url/a%20b%20c/%C3%A9");
}

}  // namespace
}  // namespace velto::test
