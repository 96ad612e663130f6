// A game page from a loopback server that draws its main canvas in 2D, run by the real `velto`
// binary with a screenshot: the PNG it writes is the scene as Cairo paints it.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "port/gl/png.h"
#include "tests/support/cairo_reference.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr double kPi = 3.14159265358979323846;

// Redrawn every frame, as a game does: an opaque background, a gradient bar, a turned square
// and a half-transparent disc over the square's corner.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<canvas id="game" width="64" height="48"></canvas>
<script>
var ctx = document.getElementById('game').getContext('2d');
var frames = 0;
function frame() {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = '#203040'; ctx.fillRect(0, 0, 64, 48);
  var bar = ctx.createLinearGradient(0, 0, 64, 0);
  bar.addColorStop(0, '#ff8000'); bar.addColorStop(1, '#0080ff');
  ctx.fillStyle = bar; ctx.fillRect(0, 36, 64, 12);
  ctx.save(); ctx.translate(20, 18); ctx.rotate(Math.PI / 6);
  ctx.fillStyle = '#ffffff'; ctx.fillRect(-8, -8, 16, 16); ctx.restore();
  ctx.beginPath(); ctx.arc(32, 18, 10, 0, Math.PI * 2);
  ctx.fillStyle = 'rgba(255, 0, 0, 0.5)'; ctx.fill();
  if (++frames == 3) console.log('drew three frames');
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>)";

void paint(cairo_t* cr, double turn) {
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0x30 / 255.0, 0x40 / 255.0);
    cairo_paint(cr);
    cairo_pattern_t* bar = cairo_pattern_create_linear(0, 0, 64, 0);
    cairo_pattern_add_color_stop_rgb(bar, 0, 1, 128 / 255.0, 0);
    cairo_pattern_add_color_stop_rgb(bar, 1, 0, 128 / 255.0, 1);
    cairo_set_source(cr, bar);
    cairo_rectangle(cr, 0, 36, 64, 12);
    cairo_fill(cr);
    cairo_pattern_destroy(bar);
    cairo_save(cr);
    cairo_translate(cr, 20, 18);
    cairo_rotate(cr, turn);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, -8, -8, 16, 16);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_arc(cr, 32, 18, 10, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
    cairo_fill(cr);
}

TEST(Canvas2DPageTest, TheScreenshotOfAPageDrawnIn2DIsTheScene) {
    velto::test::HttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("GET", "/game/index.html",
                 velto::test::HttpReply{.headers = {{"Content-Type", "text/html"}}, .body = kPage});
    velto::test::TempDir tmp;
    const fs::path shot = fs::path(tmp.path()) / "shot.png";
    const auto run = velto::test::runProgram(
        VELTO_RUNNER, "run " + server.url("/game/index.html") + " --frames 40 --size 64x48 --scale 1 --home " +
                          (fs::path(tmp.path()) / "home").string() + " --screenshot " + shot.string());
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("drew three frames"), std::string::npos) << "the page ran too late\n" << run.output;

    std::string error;
    const auto image = velto::port::png::read(shot.string(), &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->width, kWidth);
    ASSERT_EQ(image->height, kHeight);
    const velto::test::Picture screenshot{image->width, image->height, image->rgba};
    const velto::test::Picture scene = velto::test::cairoPicture(kWidth, kHeight, [](cairo_t* cr) { paint(cr, kPi / 6); });
    EXPECT_TRUE(velto::test::picturesMatch(screenshot, scene, 4));
    // The square not turned is a different picture.
    const velto::test::Picture control =
        velto::test::cairoPicture(kWidth, kHeight, [](cairo_t* cr) { paint(cr, 0); });
    EXPECT_FALSE(velto::test::picturesMatch(screenshot, control, 4));
}

// A canvas sized and placed by its style, on a 64 x 48 point screen at 2 pixels a point: its
// 32 x 24 picture (red left half, green right half) goes to (16, 12) at the style's 32 x 24
// points, whether the canvas was appended by script or written in the markup, and whether the
// style was set before or after getContext. getBoundingClientRect follows the style.
std::string styledPage(const std::string& makeCanvas, bool styleFirst) {
    const std::string style =
        "c.style.width = '32px'; c.style.height = '24px'; c.style.left = '16px'; c.style.top = '12px';";
    const std::string context = "var ctx = c.getContext('2d');";
    return std::string("<!DOCTYPE html><html><body>") +
           (makeCanvas == "markup" ? "<canvas id=\"game\" width=\"32\" height=\"24\"></canvas>" : "") +
           "<script>\n" +
           (makeCanvas == "markup" ? "var c = document.getElementById('game');"
                                   : "var c = document.createElement('canvas'); c.width = 32; c.height = 24;"
                                     " document.body.appendChild(c);") +
           (styleFirst ? style + context : context + style) +
           "var frames = 0;"
           "function frame() {"
           "  ctx.fillStyle = '#ff0000'; ctx.fillRect(0, 0, 16, 24);"
           "  ctx.fillStyle = '#00ff00'; ctx.fillRect(16, 0, 16, 24);"
           "  if (++frames == 3) console.log('rect ' + JSON.stringify(c.getBoundingClientRect()));"
           "  requestAnimationFrame(frame);"
           "}"
           "requestAnimationFrame(frame);\n"
           "</script></body></html>";
}

TEST(Canvas2DPageTest, AMarkupCanvasIsPlacedByItsStyleAsAnAppendedOne) {
    struct Case {
        const char* canvas;
        bool styleFirst;
    };
    const Case cases[] = {{"appended", false}, {"appended", true}, {"markup", false}, {"markup", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.canvas) + (k.styleFirst ? ", style before getContext" : ", style after getContext"));
        velto::test::HttpServer server;
        ASSERT_TRUE(server.ok());
        server.route("GET", "/game/index.html",
                     velto::test::HttpReply{.headers = {{"Content-Type", "text/html"}},
                                            .body = styledPage(k.canvas, k.styleFirst)});
        velto::test::TempDir tmp;
        const fs::path shot = fs::path(tmp.path()) / "shot.png";
        const auto run = velto::test::runProgram(
            VELTO_RUNNER, "run " + server.url("/game/index.html") + " --frames 20 --size 64x48 --scale 2 --home " +
                              (fs::path(tmp.path()) / "home").string() + " --screenshot " + shot.string());
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(R"(rect {"x":16,"y":12,"left":16,"top":12,"width":32,"height":24,)"),
                  std::string::npos)
            << run.output;
        std::string error;
        const auto image = velto::port::png::read(shot.string(), &error);
        ASSERT_TRUE(image) << error;
        ASSERT_EQ(image->width, 128);
        ASSERT_EQ(image->height, 96);
        // The picture covers view pixels 32 to 96 across and 24 to 72 down.
        auto rgb = [&](int x, int y) {
            const uint8_t* p = &image->rgba[size_t(y * image->width + x) * 4];
            return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
        };
        EXPECT_EQ(rgb(33, 25), "255,0,0");
        EXPECT_EQ(rgb(62, 70), "255,0,0");
        EXPECT_EQ(rgb(66, 25), "0,255,0");
        EXPECT_EQ(rgb(95, 71), "0,255,0");
        for (const auto& [x, y] : {std::pair{31, 40}, {96, 40}, {64, 23}, {64, 72}, {2, 2}, {125, 93}})
            EXPECT_EQ(rgb(x, y), "0,0,0") << x << ", " << y;
    }
}

// A page that draws one picture into its canvas every frame while it sets the picture's source:
// the same source at a few frames, the same source every frame (as beginners' draw loops do), one
// of four pictures every frame, and one of two every eleven frames. The picture stays while a new
// one loads, so no frame after the first picture draws nothing and its width never reads 0; every
// setting loads and fires its event; the last frame shows one of the pictures. The page ends the
// run once it has drawn 120 frames and heard the loads it waits for, saying what its last frame
// showed.
std::string sourcesPage() {
    return R"(<!DOCTYPE html><html><body><canvas id="c" width="32" height="32"></canvas><script>
var mode = location.search.slice(1);
var ctx = document.getElementById('c').getContext('2d');
var pics = ['red.png', 'green.png', 'blue.png', 'white.png'];
var img = new Image(), loads = 0, errors = 0, frame = 0, blank = 0, zero = 0, started = false, wanted = 1;
img.onload = function () { loads++; started = true; };
img.onerror = function () { errors++; };
img.src = pics[0];
var preloaded = pics.map(function (p) { var i = new Image(); i.src = p; return i; });
function tick() {
  if (started) {
    frame++;
    if (mode === 'times' && (frame === 10 || frame === 20 || frame === 30)) { img.src = pics[0]; wanted++; }
    if (mode === 'every') img.src = pics[0];
    if (mode === 'swap4') img.src = pics[frame % 4];
    if (mode === 'swap2' && frame % 11 === 0) { img.src = pics[(frame / 11) % 2]; wanted++; }
    ctx.clearRect(0, 0, 32, 32);
    ctx.drawImage(img, 0, 0, 32, 32);
    var p = ctx.getImageData(16, 16, 1, 1).data;
    if (p[3] === 0) blank++;
    if (img.width === 0) zero++;
    if (frame >= 120 && loads >= wanted && (mode !== 'swap2' || frame % 11 !== 0)) {
      console.log('RESULT blank=' + blank + ' zero=' + zero + ' errors=' + errors + ' loads=' + (loads >= wanted));
      console.log('LAST ' + [p[0], p[1], p[2]].join(','));
      velto_native.sendInfoToPlugin(JSON.stringify({functionName: 'exitRuntime', value: ''}));
      return;
    }
  }
  requestAnimationFrame(tick);
}
requestAnimationFrame(tick);
</script></body></html>)";
}

TEST(Canvas2DPageTest, APictureKeepsDrawingWhileItsSourceChanges) {
    velto::test::HttpServer server;
    ASSERT_TRUE(server.ok());
    struct Colour {
        const char* name;
        uint8_t rgb[3];
    } colours[] = {{"red", {255, 0, 0}}, {"green", {0, 255, 0}}, {"blue", {0, 0, 255}}, {"white", {255, 255, 255}}};
    for (const Colour& c : colours) {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 8 * 8; ++i) pixels.insert(pixels.end(), {c.rgb[0], c.rgb[1], c.rgb[2], 255});
        const auto png = velto::port::png::encode(pixels.data(), pixels.size(), 8, 8);
        ASSERT_TRUE(png);
        server.route("GET", std::string("/game/") + c.name + ".png",
                     velto::test::HttpReply{.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=600"}},
                                            .body = std::string(png->begin(), png->end())});
    }
    server.route("GET", "/game/index.html",
                 velto::test::HttpReply{.headers = {{"Content-Type", "text/html"}}, .body = sourcesPage()});
    struct Mode {
        const char* name;
        std::vector<const char*> last;  // the colours the last frame may show
    } modes[] = {{"times", {"red"}}, {"every", {"red"}}, {"swap4", {"red", "green", "blue", "white"}},
                 {"swap2", {"red", "green"}}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        velto::test::TempDir tmp;
        const auto run = velto::test::runProgram(
            VELTO_RUNNER, "run " + server.url(std::string("/game/index.html?") + m.name) +
                              " --frames 100000 --size 32x32 --scale 1 --home " + (fs::path(tmp.path()) / "home").string());
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("RESULT blank=0 zero=0 errors=0 loads=true"), std::string::npos) << run.output;
        bool shown = false;
        for (const char* name : m.last)
            for (const Colour& c : colours)
                if (std::string(name) == c.name &&
                    run.output.find("LAST " + std::to_string(c.rgb[0]) + "," + std::to_string(c.rgb[1]) + "," +
                                    std::to_string(c.rgb[2])) != std::string::npos)
                    shown = true;
        EXPECT_TRUE(shown) << run.output;
    }
}

}  // namespace
