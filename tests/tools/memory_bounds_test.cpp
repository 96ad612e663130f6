// Pages that would make the runtime take memory by what they declare or keep making: images of a
// few bytes declaring 16000 x 16000 pixels, a 2D canvas made, drawn and dropped every frame,
// text thousands of pixels high, WebGL sizes past GL's limits and text of megabytes. Each runs
// as `velto run FOLDER` starts it (the runner's GameRun, stepped on the virtual clock) with the
// process's peak resident size over the run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "port/audio/audio_output.h"
#include "tests/runtime/web/image/image_test_support.h"
#include "tests/support/frame_driver.h"
#include "tests/support/log_capture.h"
#include "tests/support/resident_peak.h"
#include "tests/support/temp_dir.h"
#include "tests/support/work_cost.h"
#include "tools/velto/run_options.h"
#include "tools/velto/runner.h"

namespace fs = std::filesystem;

namespace velto::test {
namespace {

// A page folder run as the runner runs it, refresh by refresh.
class PageRun {
public:
    PageRun(const fs::path& folder, const fs::path& home, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"run", folder.string(), "--size", "320x240", "--scale", "1",
                                         "--home", home.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        tools::ParseResult parsed = tools::parseCommandLine(args);
        if (parsed.action != tools::ParseResult::Action::Run) {
            error = "command line: " + parsed.error;
            return;
        }
        tools::RunResult failure;
        game_ = tools::GameRun::start(parsed.options, &failure);
        if (!game_) error = failure.error;
    }
    ~PageRun() {
        if (game_) game_->end(refreshes_);
    }
    // Refreshes until the console has a line holding text (the page loads in real time between
    // them); false when it did not come within limit refreshes.
    bool stepUntilLogged(const std::string& text, int limit = 3000) {
        for (int i = 0; i < limit && game_ && game_->result().exitCode == 0; ++i) {
            if (logged(text)) return true;
            step();
            driver_.pumpUntil([&] { return logged(text); }, std::chrono::milliseconds(2));
        }
        return logged(text);
    }
    bool running() const { return game_ && game_->result().exitCode == 0; }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i, ++refreshes_) driver_.step();
    }
    bool logged(const std::string& text) const {
        for (const ConsoleLine& line : log.lines())
            if (line.text.find(text) != std::string::npos) return true;
        return false;
    }
    // Lines holding text.
    std::vector<std::string> lines(const std::string& text) const {
        std::vector<std::string> out;
        for (const ConsoleLine& line : log.lines())
            if (line.text.find(text) != std::string::npos) out.push_back(line.text);
        return out;
    }

    std::string error;
    LogCapture log;

private:
    FrameDriver driver_;
    std::unique_ptr<tools::GameRun> game_;
    int refreshes_ = 0;
};

class MemoryBoundsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { port::setAudioOutput({port::AudioOutputKind::Null, {}}); }

    // A game folder with index.html and the given files.
    fs::path folder(const std::string& name, const std::string& html,
                    const std::vector<std::pair<std::string, Bytes>>& files = {}) {
        const fs::path dir = fs::path(tmp.path()) / name;
        fs::create_directories(dir);
        std::ofstream(dir / "index.html") << html;
        for (const auto& [file, bytes] : files) writeBytes((dir / file).string(), bytes);
        return dir;
    }
    fs::path home() const { return fs::path(tmp.path()) / "home"; }

    TempDir tmp;
};

// The page loads the image and, whatever the outcome, draws it on a 2D canvas and uploads it to a
// WebGL texture. Before the bound, each of these files took 2.1 to 3.3 GB and seconds of the
// main thread; now the load ends in "error" with one line that says why, nothing is taken, and
// the answer costs less than a third of what decoding would (against the same file declaring a
// tenth of each side, decoded in the same run).
constexpr const char* kImagePage = R"(<!DOCTYPE html><html><body>
<canvas id="c" width="64" height="48"></canvas>
<script>
var g = document.getElementById('c').getContext('2d');
var gl = document.createElement('canvas').getContext('webgl');
function use(img) {
  g.drawImage(img, 0, 0);
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, img);
}
var n = 0;
function tick() {
  // Up and running first: what the run takes from here on is the image's.
  if (++n == 3) console.log('ready');
  if (n == 6) {
    var img = new Image();
    img.onload = function () { use(img); console.log('answer load ' + img.width + 'x' + img.height); };
    img.onerror = function () { use(img); console.log('answer error ' + img.width); };
    img.src = 'declared.img';
  }
  requestAnimationFrame(tick);
}
requestAnimationFrame(tick);
</script></body></html>)";

TEST_F(MemoryBoundsTest, ImagesDeclaringHugeSizesEndInErrorWithOneLineAndTakeNoMemory) {
    for (const char* format : {"gif", "bmp", "png", "jpeg"}) {
        SCOPED_TRACE(format);
        // The page's run from its third frame to three frames after the image's answer: the
        // process's CPU seconds.
        auto answer = [&](PageRun& run) {
            EXPECT_TRUE(run.stepUntilLogged("ready"));
            return cpuSecondsOf([&] {
                EXPECT_TRUE(run.stepUntilLogged("answer ")) << "the image never answered";
                run.step(3);
            });
        };
        // The baseline: the same file declaring a tenth of each side, which is decoded (or ends
        // in the decoder's own error), in the same run.
        const fs::path small = folder(std::string(format) + "-small", kImagePage,
                                      {{"declared.img", image_test::declaringImage(format, 1600, 1600, tmp.path())}});
        // One runtime a process: the baseline's run ends before the measured one starts.
        double smallSeconds = 0;
        {
            PageRun smallRun(small, home());
            ASSERT_TRUE(smallRun.error.empty()) << smallRun.error;
            smallSeconds = answer(smallRun);
        }

        const Bytes file = image_test::declaringImage(format, 16000, 16000, tmp.path());
        ASSERT_FALSE(file.empty());
        EXPECT_LT(file.size(), 40u * 1024);
        const fs::path game = folder(format, kImagePage, {{"declared.img", file}});
        PageRun run(game, home());
        ASSERT_TRUE(run.error.empty()) << run.error;
        ASSERT_TRUE(run.stepUntilLogged("ready"));
        const ResidentPeak peak;
        const double seconds = answer(run);
        EXPECT_EQ(run.lines("answer ").size(), 1u);
        EXPECT_TRUE(run.logged("answer error 0"));
        EXPECT_EQ(run.lines("Could not load image image too large (16000 x 16000 pixels, more than 16777216)").size(),
                  1u);
        EXPECT_LT(peak.growthKb(), 64L * 1024 + kQuarantineKb)
            << "kB taken by the run (from " << peak.startKb() << " kB)";
        // A hundred times the pixels of the baseline: decoded, they would cost about a hundred
        // times as much.
        EXPECT_TRUE(costWithin(seconds, smallSeconds));
    }
}

// One 256 x 256 canvas a frame, drawn (a fill, a line of text) onto the main canvas and dropped:
// canvas, context and pixels go once the script objects are collected, so the process is no
// larger after 1,200 frames than after 300. (Before, every canvas stayed: 675 MB at 300 frames,
// 2.17 GB at 1,200.) The same for canvases of velto_native.createCanvas and of the document.
TEST_F(MemoryBoundsTest, ACanvasMadeDrawnAndDroppedEveryFrameIsFreed) {
    for (const char* make : {"document.createElement('canvas')", "velto_native.createCanvas(false)"}) {
        SCOPED_TRACE(make);
        const fs::path game = folder(make[0] == 'd' ? "document" : "native", std::string(R"(<!DOCTYPE html>
<html><body><canvas id="c" width="320" height="240"></canvas>
<script>
var main = document.getElementById('c').getContext('2d');
var n = 0;
function frame() {
  var c = )") + make + R"(;
  c.width = 256; c.height = 256;
  var g = c.getContext('2d');
  g.fillStyle = n % 2 ? '#804020' : '#208040';
  g.fillRect(0, 0, 256, 256);
  g.fillStyle = '#ffffff';
  g.fillText('frame ' + n, 10, 20);
  main.drawImage(c, n % 64, 0);
  if (++n % 300 == 0) console.log('frames ' + n);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>)");
        const ResidentPeak peak;
        PageRun run(game, home());
        ASSERT_TRUE(run.error.empty()) << run.error;
        ASSERT_TRUE(run.stepUntilLogged("frames 300"));
        const long at300 = peak.peakKb();
        ASSERT_TRUE(run.stepUntilLogged("frames 1200"));
        const long at1200 = peak.peakKb();
        EXPECT_LE(double(at1200), 1.15 * double(at300))
            << "peak resident kB after 300 frames " << at300 << ", after 1200 " << at1200;
    }
}

// 200,000 elements made and dropped at once, then the engine asked to collect, every 1.5 s for
// five rounds: each round's elements go with the engine's collections while the next ones are
// made, so the process stays far below what a million kept elements take (2.8 GB, still growing
// by about 300 MB a round, before they went).
TEST_F(MemoryBoundsTest, ElementsMadeAndDroppedInRoundsAreFreed) {
    const fs::path game = folder("elements", R"(<!DOCTYPE html>
<html><body><canvas id="c" width="320" height="240"></canvas>
<script>
var round = 0;
function churn() {
  for (var i = 0; i < 200000; ++i) document.createElement('div');
  velto_native.gc();
  console.log('round ' + ++round);
  if (round < 5) setTimeout(churn, 1500);
}
setTimeout(churn, 100);
</script></body></html>)");
    const ResidentPeak peak;
    PageRun run(game, home());
    ASSERT_TRUE(run.error.empty()) << run.error;
    ASSERT_TRUE(run.stepUntilLogged("round 2"));
    const long atRound2 = peak.peakKb();
    ASSERT_TRUE(run.stepUntilLogged("round 5"));
    run.step(3);
    const long atRound5 = peak.peakKb();
    // An instrumented build adds shadow memory and guard zones to every allocation: there only
    // the rounds' growth says something.
    if (kQuarantineKb == 0) EXPECT_LT(atRound5, 600L * 1024) << "peak resident kB after five rounds";
    // (An instrumented build holds back what the rounds free, up to its quarantine.)
    EXPECT_LE(double(atRound5), 1.15 * double(atRound2) + double(kQuarantineKb))
        << "peak resident kB after two rounds " << atRound2 << ", after five " << atRound5;
}

// Text far larger than the canvas: only what shows on the 320 x 240 canvas is rasterised, and
// glyphs of such sizes are filled from their outlines, not kept as images. One 8000 px line took
// 864 MB and kept it; a line of 20 px text under scale(400) 917 MB; a zoom that made a new size
// every frame up to 17 times 465 MB. Each now takes a few megabytes.
TEST_F(MemoryBoundsTest, VeryLargeTextTakesNoMoreThanTheCanvasShows) {
    struct Case {
        const char* name;
        const char* draw;  // run every frame, n counting them
    } cases[] = {
        {"8000px", "g.font = '8000px sans-serif'; g.fillText('WM'[n % 2], -1000, 3000);"},
        {"scale400", "g.scale(400, 400); g.font = '20px sans-serif'; g.fillText('Hi', -2, 7);"},
        {"zoom", "var z = 1 + 16 * (n % 120) / 119; g.setTransform(z, 0, 0, z, 10, 120);"
                 " g.font = '48px sans-serif'; g.fillText('Score 1234567890', 0, 0);"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path game = folder(c.name, std::string(R"(<!DOCTYPE html>
<html><body><canvas id="c" width="320" height="240"></canvas>
<script>
var g = document.getElementById('c').getContext('2d');
var n = 0;
function frame() {
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.fillStyle = '#000000'; g.fillRect(0, 0, 320, 240);
  g.fillStyle = '#ffffff';
  if (++n == 3) console.log('ready');
  if (n > 5) { )") + c.draw + R"( }
  if (n == 125) console.log('drew');
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>)");
        PageRun run(game, home());
        ASSERT_TRUE(run.error.empty()) << run.error;
        ASSERT_TRUE(run.stepUntilLogged("ready"));
        const ResidentPeak peak;
        ASSERT_TRUE(run.stepUntilLogged("drew"));
        EXPECT_LT(peak.growthKb(), 96L * 1024 + kQuarantineKb)
            << "kB taken by the run (from " << peak.startKb() << " kB)";
        EXPECT_TRUE(run.lines("not drawn").empty());
    }
}

// WebGL sizes no GL can hold, one call a frame: each logs one line and answers INVALID_VALUE to
// getError (GL's own flag then clear), and the page draws its next frame. Before, 10^9 x 10^9
// or 2^31 - 1 x 1 reached the driver, which aborted the process ("stack smashing detected"), as
// did a sub-image offset near 2^31. The same through the GLBatch command stream.
TEST_F(MemoryBoundsTest, WebGLSizesPastGLsLimitsAreRefusedAndThePageRunsOn) {
    const char* calls[] = {
        "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1e9, 1e9, 0, gl.RGBA, gl.UNSIGNED_BYTE, null)",
        "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 2147483647, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, null)",
        "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, -4, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, null)",
        "gl.texImage2D(gl.TEXTURE_CUBE_MAP_POSITIVE_X, 0, gl.RGBA, 1e9, 1e9, 0, gl.RGBA, gl.UNSIGNED_BYTE, null)",
        "gl.texSubImage2D(gl.TEXTURE_2D, 0, 2147483647, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4))",
        "gl.compressedTexImage2D(gl.TEXTURE_2D, 0, 0x8D64, 1e9, 1e9, 0, new Uint8Array(8))",
        "gl.copyTexImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 0, 0, 1e9, 1e9, 0)",
        "gl.copyTexImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 0, 0, 2147483647, 1, 0)",
        "gl.renderbufferStorage(gl.RENDERBUFFER, gl.RGBA4, 1e9, 1e9)",
        "gl.renderbufferStorage(gl.RENDERBUFFER, gl.DEPTH_COMPONENT16, 2147483647, 1)",
        "gl.viewport(0, 0, -5, 10)",
    };
    std::string list;
    for (const char* call : calls) list += std::string("  function () { ") + call + "; },\n";
    const std::string page = std::string(R"(<!DOCTYPE html>
<html><body><canvas id="c" width="320" height="240"></canvas>
<script>
var gl = document.getElementById('c').getContext('webgl');
gl.bindTexture(gl.TEXTURE_CUBE_MAP, gl.createTexture());
gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 4, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
gl.bindRenderbuffer(gl.RENDERBUFFER, gl.createRenderbuffer());
var calls = [
)") + list + R"(];
var n = 0;
function frame() {
  gl.clearColor(0, 0, 1, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  var k = ++n - 6;
  if (n == 3) console.log('ready');
  if (k >= 0 && k < calls.length) {
    calls[k]();
    var first = gl.getError();
    console.log('call ' + k + ' error ' + first + ' then ' + gl.getError());
  }
  if (k == calls.length) console.log('drew after the calls');
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>)";
    for (const char* batch : {"NO", "YES"}) {
        SCOPED_TRACE(std::string("nativeGLBatch=") + batch);
        const fs::path game = folder(std::string("webgl-sizes-") + batch, page);
        PageRun run(game, home(), {"--option", std::string("nativeGLBatch=") + batch});
        ASSERT_TRUE(run.error.empty()) << run.error;
        ASSERT_TRUE(run.stepUntilLogged("ready"));
        const ResidentPeak peak;
        ASSERT_TRUE(run.stepUntilLogged("drew after the calls")) << "the page stopped";
        EXPECT_TRUE(run.running());
        for (size_t k = 0; k < std::size(calls); ++k)
            EXPECT_EQ(run.lines("call " + std::to_string(k) + " error 1281 then 0").size(), 1u) << calls[k];
        EXPECT_EQ(run.lines("Error(GL_INVALID_VALUE)").size(), std::size(calls));
        EXPECT_TRUE(run.lines("exceeds the limitted size").empty());
        EXPECT_LT(peak.growthKb(), 64L * 1024 + kQuarantineKb) << "kB taken by the run (from " << peak.startKb() << " kB)";
    }
}

// Text of megabytes: measureText of 4 MB of Latin and CJK (whose layout as one line gave -3.5
// after 34 s and 1.6 GB) and of a megabyte of words that never repeat gives the sum of its parts,
// and fillText of them, at the start, the end and the centre, draws a frame after frame; the
// run takes some tens of megabytes, and no more than ten times the CPU time of the same page with
// a tenth of the text. (Before, a 10 MB fillText gave no frame for 12 s and took 1.1 GB, and
// then drew nothing: its raster was wider than any texture.)
TEST_F(MemoryBoundsTest, TextOfMegabytesIsMeasuredAndDrawnInBoundedMemoryAndTime) {
    // The page with units of mixed text and bytes of words; answers the process's CPU seconds from
    // the frame before the measuring to the last frame drawn.
    auto run = [&](const std::string& name, int units, int bytes) {
        const fs::path game = folder(name, R"(<!DOCTYPE html>
<html><body><canvas id="c" width="320" height="240"></canvas>
<script>
var g = document.getElementById('c').getContext('2d');
g.font = '16px sans-serif';
var unit = 'Hello 世界, ';
var units = )" + std::to_string(units) + R"(;
var mixed = unit.repeat(units);
var letters = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;';
var seed = 7, parts = [], size = 0;
while (size < )" + std::to_string(bytes) + R"() {
  var word = '';
  for (var len = 1 + seed % 9; len > 0; len--) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    word += letters[(seed >> 16) % letters.length];
  }
  parts.push(word);
  size += word.length + 1;
}
var words = parts.join(' ');
var half = words.indexOf(' ', words.length >> 1) + 1;
parts = null;
var n = 0;
function frame() {
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.fillStyle = '#000000'; g.fillRect(0, 0, 320, 240);
  if (++n == 3) console.log('ready');
  if (n == 6) {
    var w = g.measureText(mixed).width, u = g.measureText(unit).width;
    var v = g.measureText(words).width;
    var parted = g.measureText(words.slice(0, half)).width + g.measureText(words.slice(half)).width;
    console.log('measured ' + (w > 0) + ' ' + Math.round(1e5 * w / (units * u)) + ' ' + Math.round(1e5 * v / parted));
  }
  if (n > 6) {
    g.fillStyle = '#ffffff';
    g.textAlign = 'left'; g.fillText(mixed, 10, 40); g.fillText(words, 10, 60);
    g.textAlign = 'right'; g.fillText(mixed, 310, 100); g.fillText(words, 310, 120);
    g.textAlign = 'center'; g.fillText(mixed, 160, 160); g.fillText(words, 160, 180);
  }
  if (n == 9) console.log('drew');
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>)");
        PageRun page(game, home());
        EXPECT_TRUE(page.error.empty()) << page.error;
        EXPECT_TRUE(page.stepUntilLogged("ready"));
        const double started = processCpuSeconds();
        const ResidentPeak peak;
        EXPECT_TRUE(page.stepUntilLogged("drew"));
        const double seconds = processCpuSeconds() - started;
        EXPECT_EQ(page.lines("measured true 100000 100000").size(), 1u)
            << (page.lines("measured ").empty() ? "no measure" : page.lines("measured ")[0]);
        EXPECT_TRUE(page.lines("not drawn").empty());
        EXPECT_LT(peak.growthKb(), 128L * 1024 + kQuarantineKb)
            << "kB taken by the run (from " << peak.startKb() << " kB)";
        return seconds;
    };
    const double tenthSeconds = run("long-text-tenth", 35000, 104858);
    const double seconds = run("long-text", 350000, 1048576);
    EXPECT_TRUE(costWithin(seconds, tenthSeconds));
}

}  // namespace
}  // namespace velto::test
