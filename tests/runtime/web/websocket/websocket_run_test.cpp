// A page's WebSocket through the product: the built `velto` runs a page folder whose onmessage
// busy-waits 50 ms a message, against the peer's endless flood of 1 MiB messages on 127.0.0.1.
// The page ends the run itself once it has taken its messages; the run's peak resident size is
// the largest of the children this program has waited for (the peer is waited for only at its
// end).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

#include "tests/runtime/web/websocket/flood_script.h"
#include "tests/support/resident_peak.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"
#include "tests/support/tool_runner.h"
#include "tests/support/ws_peer.h"

namespace velto::test {
namespace {

// A page that takes `want` messages of a flood of 1 MiB binary messages, 50 ms each, then says
// what it got and ends the run.
std::string floodPage(int port, int want) {
    return "<html><body><script>" + std::string(kWholeFloodMessage) + R"JS(
var size = 1048576, want = )JS" + std::to_string(want) + R"JS(, got = 0, bad = '';
var s = new WebSocket('ws://127.0.0.1:)JS" + std::to_string(port) + R"JS(/flood/binary/' + size + '/0/close');
s.onmessage = function (e) {
  var i = got++;
  if (!bad && !whole(e.data, 'binary', size, i)) bad = 'message ' + i;
  var until = Date.now() + 50;
  while (Date.now() < until) {}
  if (got !== want) return;
  console.log('flood: took ' + got + ' messages, ' + (bad ? bad + ' broken' : 'every one whole and in order'));
  velto_native.sendInfoToPlugin(JSON.stringify({functionName: 'exitRuntime', value: ''}));
};
s.onerror = function (e) { console.log('flood: error ' + e.message); };
</script></body></html>)JS";
}

TEST(WebSocketRunTest, ASlowPageHoldsAFloodingServerBack) {
    const TempDir dir("ws-run");
    ASSERT_TRUE(makeSelfSignedCertificate(dir.path(), "IP:127.0.0.1"));
    WsPeer peer(dir.path());
    ASSERT_TRUE(peer.ok());
    // 200 MiB reach the page. Unheld, the socket read the server's flood into the process as fast
    // as loopback carries it, gigabytes in the seconds the page takes.
    const int want = 200;
    dir.write("game/index.html", floodPage(peer.ws, want));
    // The frames only bound a run that hangs: the page ends it.
    const ProgramRun run = runProgram(VELTO_RUNNER, "run " + shellQuote(dir.file("game")) + " --frames 20000 --size 64x64 --home " +
                                                        shellQuote(dir.file("home")));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(countLinesWith(run.output, "flood: took " + std::to_string(want) +
                                             " messages, every one whole and in order"),
              1u)
        << run.output;
    EXPECT_EQ(countLinesWith(run.output, "velto: the game asked to exit"), 1u) << run.output;
    struct rusage children {};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 400L * 1024 + kQuarantineKb) << "kB";
    RecordProperty("peak kB", int(children.ru_maxrss));
}

// A server that floods small messages at a page that spends a millisecond on each: the frame's
// drain of the socket's messages stops within its budget between messages, not only between the
// batches the socket posted, so frames, animation frames and timers go on and the page's own
// close timer ends it. Counted as work: how many messages one frame took, which the budget
// bounds whatever the machine's speed (a slower one takes fewer a frame).
TEST(WebSocketRunTest, APageThatTakesAMillisecondAMessageStillGetsItsFramesAndTimers) {
    const TempDir dir("ws-slow-messages");
    ASSERT_TRUE(makeSelfSignedCertificate(dir.path(), "IP:127.0.0.1"));
    WsPeer peer(dir.path());
    ASSERT_TRUE(peer.ok());
    dir.write("game/index.html", "<html><body><script>" + std::string(kWholeFloodMessage) + R"JS(
var got = 0, bad = '', inFrame = 0, mostInAFrame = 0, frames = 0, ticks = 0, closing = false;
function frame() {
  frames++;
  mostInAFrame = Math.max(mostInAFrame, inFrame);
  inFrame = 0;
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
setInterval(function () { ticks++; }, 10);
var s = new WebSocket('ws://127.0.0.1:)JS" + std::to_string(peer.ws) + R"JS(/flood/binary/4/0/close');
s.onmessage = function (e) {
  var i = got++;
  inFrame++;
  if (!bad && !whole(e.data, 'binary', 4, i)) bad = 'message ' + i;
  var until = Date.now() + 1;
  while (Date.now() < until) {}
  if (got !== 1500 || closing) return;
  closing = true;
  setTimeout(function () {
    s.close();
    console.log('slow messages: ' + got + ' taken' + (bad ? ', ' + bad + ' broken' : '') + ', frames ' +
                (frames > 50 ? 'went on' : 'stopped') + ', timers ' + (ticks > 10 ? 'went on' : 'stopped') +
                ', most in a frame ' + mostInAFrame);
    velto_native.sendInfoToPlugin(JSON.stringify({functionName: 'exitRuntime', value: ''}));
  }, 20);
};
s.onerror = function (e) { console.log('slow messages: error ' + e.message); };
</script></body></html>)JS");
    const ProgramRun run = runProgram(VELTO_RUNNER, "run " + shellQuote(dir.file("game")) +
                                                        " --frames 20000 --size 64x64 --home " + shellQuote(dir.file("home")));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(countLinesWith(run.output, "velto: the game asked to exit"), 1u) << run.output;
    ASSERT_EQ(countLinesWith(run.output, "frames went on, timers went on, most in a frame "), 1u) << run.output;
    // 16 ms of budget at a millisecond or more a message, and the one that passes it.
    const size_t at = run.output.find("most in a frame ") + std::string("most in a frame ").size();
    const int most = std::stoi(run.output.substr(at));
    EXPECT_LE(most, 18) << run.output;
    RecordProperty("most messages in a frame", most);
}

}  // namespace
}  // namespace velto::test
