// Touches from the window to a page's canvas, through the running player with the product's
// script wiring and touch system: fingers injected at window points arrive as touch events in
// view points, a page maps them through its canvas's bounding rectangle onto its styled WebGL
// canvas, and the pixel under the finger shows what the page drew there.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "port/ui/core/touch.h"
#include "port/ui/desktop/sdl_window.h"
#include "runtime/platform/touch_system.h"
#include "runtime/render/gl/screen_adapter.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

class PageTouchTest : public PlatformTest {
protected:
    // 80 x 60 points at scale 2: the frames are 160 x 120 pixels.
    PageTouchTest() : PlatformTest(80, 60, 2) {}
    PageTouchTest(double width, double height, double scale) : PlatformTest(width, height, scale) {}

    void run(const std::string& body) {
        RuntimeServices table = productPageServices();
        const RuntimeServices product = VeltoNativePlayer_ios::productServices();
        table.webgl = product.webgl;
        table.canvas2d = product.canvas2d;
        services = table;
        startPlayer("<html><body><script>var log = [];\n" + body + "</script></body></html>");
        tick(4);
    }
    std::string takeLog() { return js("log.splice(0).join(' ')"); }
    // The RGB of the last presented frame at a view pixel.
    std::string pixel(int x, int y) { return sink->rgb(x, y); }
};

constexpr const char* kListeners = R"JS(
var canvas = document.createElement('canvas');
document.body.appendChild(canvas);
function note(name) {
  return function (e) {
    var t = e.changedTouches ? e.changedTouches.map(function (c) { return c.identifier + '@' + c.clientX + ',' + c.clientY; }) : [];
    log.push(name + ':' + e.type + '[' + t.join(' ') + ']' + (e.touches ? e.touches.length : ''));
  };
}
var first = note('a'), second = note('b');
canvas.addEventListener('touchstart', first);
canvas.addEventListener('touchstart', second);
canvas.addEventListener('touchmove', first);
canvas.addEventListener('touchend', first);
canvas.addEventListener('click', function (e) { log.push('click@' + e.clientX + ',' + e.clientY); });
)JS";

TEST_F(PageTouchTest, FingersAtWindowPointsReachTheCanvasListenersInViewPoints) {
    run(kListeners);
    ASSERT_EQ(js("typeof canvas"), "object");
    port::ui::TouchInjector fingers(window.get());
    fingers.down(0, {10, 20});
    fingers.down(1, {30, 40});
    tick();
    fingers.move(1, {31, 42});
    tick();
    fingers.up(0, {10, 20});
    fingers.up(1, {31, 42});
    tick();
    // Each listener once per event; the second finger is 1; ends empty the touches.
    EXPECT_EQ(takeLog(), "a:touchstart[0@10,20]1 b:touchstart[0@10,20]1 a:touchstart[1@30,40]2 "
                         "b:touchstart[1@30,40]2 a:touchmove[1@31,42]2 a:touchend[0@10,20]1 "
                         "a:touchend[1@31,42]0");

    // Removing one listener keeps the other; a short tap adds a click.
    js("canvas.removeEventListener('touchstart', first)");
    fingers.down(2, {5, 6});
    tick();
    fingers.up(2, {5, 6});
    tick();
    EXPECT_EQ(takeLog(), "b:touchstart[0@5,6]1 a:touchend[0@5,6]0 click@5,6");
}

// A drag of the left mouse button in the desktop window (SDL's dummy driver needs no display)
// is one finger on the page: window pixels are half points on this 2x screen.
TEST_F(PageTouchTest, AMouseDragInTheSdlWindowReachesTheCanvasListeners) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    auto sdl = port::ui::SdlWindow::open("page touches", 160, 120, &error);
    ASSERT_TRUE(sdl) << error;
    sdl->setTouchTarget(window.get(), 0.5);
    run(kListeners);
    auto mouse = [](Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x, e.motion.y = y, e.motion.state = SDL_BUTTON_LMASK;
        } else {
            e.button.button = SDL_BUTTON_LEFT, e.button.x = x, e.button.y = y;
        }
        SDL_PushEvent(&e);
    };
    mouse(SDL_MOUSEBUTTONDOWN, 20, 40);
    EXPECT_FALSE(sdl->pollClosed());
    tick();
    mouse(SDL_MOUSEMOTION, 62, 84);
    EXPECT_FALSE(sdl->pollClosed());
    tick();
    mouse(SDL_MOUSEBUTTONUP, 64, 86);
    EXPECT_FALSE(sdl->pollClosed());
    tick();
    // The drag is too long for a click.
    EXPECT_EQ(takeLog(), "a:touchstart[0@10,20]1 b:touchstart[0@10,20]1 a:touchmove[0@31,42]1 "
                         "a:touchend[0@32,43]0");
    // A button press without a drag is a tap: its end adds a click.
    mouse(SDL_MOUSEBUTTONDOWN, 100, 60);
    mouse(SDL_MOUSEBUTTONUP, 100, 60);
    EXPECT_FALSE(sdl->pollClosed());
    tick();
    EXPECT_EQ(takeLog(), "a:touchstart[0@50,30]1 b:touchstart[0@50,30]1 a:touchend[0@50,30]0 click@50,30");
}

// A canvas written in the page's markup (its size in pixels, no style) is tied to the screen at
// its first getContext. On this 2x screen it is shown over the whole view, and a finger anywhere
// on it, landing at screen points in the front window under it as the desktop window sends it,
// reaches its listener.
TEST_F(PageTouchTest, AMarkupCanvasTakesFingersOverItsWholeShownArea) {
    RuntimeServices table = productPageServices();
    const RuntimeServices product = VeltoNativePlayer_ios::productServices();
    table.webgl = product.webgl;
    table.canvas2d = product.canvas2d;
    services = table;
    startPlayer(R"(<html><body style="margin:0"><canvas id="c" width="160" height="120"></canvas><script>
var log = [];
var g = document.getElementById('c').getContext('2d');
g.fillStyle = '#00ff00';
g.fillRect(0, 0, 160, 120);
g.canvas.addEventListener('touchstart', function (e) {
  log.push(e.changedTouches[0].clientX + ',' + e.changedTouches[0].clientY);
});
</script></body></html>)");
    tick(4);
    port::ui::TouchInjector fingers{port::ui::TouchInjector::AtScreenPoints{}};
    const port::ui::Point points[] = {{1, 1}, {79, 1}, {40, 30}, {1, 59}, {79, 59}};
    for (const port::ui::Point& p : points) {
        fingers.down(0, p);
        tick();
        fingers.up(0, p);
        tick();
    }
    EXPECT_EQ(takeLog(), "1,1 79,1 40,30 1,59 79,59");
    // What the page drew fills the view's pixels.
    EXPECT_EQ(pixel(2, 2), pixel(158, 118));
    EXPECT_EQ(pixel(80, 60), pixel(2, 2));
}

TEST_F(PageTouchTest, LandscapeAfterARotationResizesThePageAndItsTouches) {
    run(std::string(kListeners) + "window.addEventListener('resize', function () { log.push('resize:' + innerWidth + 'x' + innerHeight); });");
    ASSERT_EQ(js("innerWidth + 'x' + innerHeight"), "80x60");
    ASSERT_TRUE(port::ui::Application::shared().rotate(port::ui::InterfaceOrientation::LandscapeRight));
    layout();
    tick(2);
    const std::string size = js("innerWidth + 'x' + innerHeight");
    EXPECT_EQ(takeLog(), "resize:" + size);
    EXPECT_NE(size, "80x60");
    port::ui::TouchInjector fingers(window.get());
    fingers.down(0, {50, 10});
    tick();
    EXPECT_EQ(takeLog(), "a:touchstart[0@50,10]1 b:touchstart[0@50,10]1");
}

// The canvas (40 x 30) is styled at left 10, top 5 and 60 x 50 points (as far from the view's
// bottom as from its top); the page keeps the finger's canvas point and scissor-clears a 4 x 4
// square there on blue every frame.
constexpr const char* kPainter = R"JS(
var canvas = document.createElement('canvas');
canvas.width = 40; canvas.height = 30;
document.body.appendChild(canvas);
canvas.style.left = '10px'; canvas.style.top = '5px';
canvas.style.width = '60px'; canvas.style.height = '50px';
var gl = canvas.getContext('webgl');
var at = null;
canvas.addEventListener('touchstart', function (e) {
  var r = canvas.getBoundingClientRect(), t = e.changedTouches[0];
  at = { x: (t.clientX - r.left) * canvas.width / (r.right - r.left),
         y: (t.clientY - r.top) * canvas.height / (r.bottom - r.top) };
  log.push(at.x + ',' + at.y);
});
function frame() {
  gl.disable(gl.SCISSOR_TEST);
  gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  if (at) {
    gl.enable(gl.SCISSOR_TEST);
    gl.scissor(Math.floor(at.x) - 2, canvas.height - Math.floor(at.y) - 2, 4, 4);
    gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  }
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
)JS";

TEST_F(PageTouchTest, TheFingersPixelOnAStyledWebGLCanvasHasThePagesColour) {
    run(kPainter);
    ASSERT_EQ(js("gl !== null"), "true");
    EXPECT_EQ(js("JSON.stringify(canvas.getBoundingClientRect())"),
              "{\"x\":10,\"y\":5,\"left\":10,\"top\":5,\"width\":60,\"height\":50,\"right\":70,\"bottom\":55}");
    // Window point (40, 35) is canvas point (20, 18); frames are in view pixels (scale 2).
    EXPECT_EQ(pixel(80, 70), "0,0,255");
    port::ui::TouchInjector finger(window.get());
    finger.down(0, {40, 35});
    tick(3);
    EXPECT_EQ(takeLog(), "20,18");
    EXPECT_EQ(pixel(80, 70), "255,0,0");
    EXPECT_EQ(pixel(80, 56), "0,0,255");  // above the 4 x 4 canvas pixels
    EXPECT_EQ(pixel(66, 70), "0,0,255");  // left of them
}

// Engines probe for WebGL on a canvas that is never added, then draw on their real one.
TEST_F(PageTouchTest, APageThatProbedWebGLFirstShowsItsRealCanvas) {
    run(R"JS(
var probe = document.createElement('canvas');
var probeGl = probe.getContext('webgl');
probeGl.getParameter(probeGl.MAX_TEXTURE_SIZE);
var canvas = document.createElement('canvas');
canvas.width = 80; canvas.height = 60;
var gl = canvas.getContext('webgl');
document.body.appendChild(canvas);
function frame() {
  gl.clearColor(0, 1, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
)JS");
    ASSERT_EQ(js("gl !== null && probeGl !== null"), "true");
    tick(2);
    EXPECT_EQ(pixel(80, 60), "0,255,0");
    EXPECT_EQ(pixel(2, 2), "0,255,0");
}

}  // namespace
}  // namespace velto::test

namespace velto::test {
namespace {

TEST_F(PageTouchTest, TouchDispatchEdgeCases) {
    run(kListeners);
    struct Case {
        const char* call;
        const char* log;
        const char* returned;
    } cases[] = {
        // The count returned is the canvases registered for the type: one however many
        // listeners it holds. A click takes x and y from the first entries.
        {"velto_native.onTouch(4, [3, 4], [7, 8], [9, 10])", "click@7,9", "1"},
        {"velto_native.onTouch(0, [0], [1, 2], [3, 4])", "a:touchstart[0@1,3]1 b:touchstart[0@1,3]1", "1"},
        {"velto_native.onTouch(0, [1], [5], [6])", "a:touchstart[1@5,6]2 b:touchstart[1@5,6]2", "1"},
        {"velto_native.onTouch(2, [1, 0], [7, 8], [9, 10])", "a:touchmove[1@7,9 0@8,10]2", "1"},
        {"velto_native.onTouch(1, [0], [8], [10])", "a:touchend[0@8,10]1", "1"},
        // The last active touch ending empties the touches.
        {"velto_native.onTouch(1, [1], [7], [9])", "a:touchend[1@7,9]0", "1"},
        {"velto_native.onTouch(3, [5], [1], [1])", "", "0"},  // nothing registered for cancel
        {"velto_native.onTouch(9, [5], [1], [1])", "", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(js(c.call), c.returned) << c.call;
        EXPECT_EQ(takeLog(), c.log) << c.call;
    }
    // The touches are in identifier order, and the same array for both lists.
    js("canvas.addEventListener('touchcancel', function (e) { log.push(e.touches.map(function (t) { return t.identifier; }).join('') + (e.touches === e.targetTouches)); })");
    js("velto_native.onTouch(0, [2], [0], [0]), velto_native.onTouch(0, [0], [0], [0]), log.length = 0");
    EXPECT_EQ(js("velto_native.onTouch(3, [5], [1], [1])"), "1");
    EXPECT_EQ(takeLog(), "02true");
}

TEST_F(PageTouchTest, TheMainCanvasStyleReachesTheScreenAdapter) {
    run(R"JS(
var canvas = document.createElement('canvas');
canvas.width = 40; canvas.height = 30;
document.body.appendChild(canvas);
canvas.style.left = '3'; canvas.style.top = 4; canvas.style.width = '50px'; canvas.style.height = '20px';
)JS");
    EXPECT_EQ(js("[velto_native.getCanvasStyleLeft(), velto_native.getCanvasStyleTop(), velto_native.getCanvasStyleWidth(), velto_native.getCanvasStyleHeight()].join()"),
              "3,4,50,20");
    EXPECT_EQ(js("canvas.style.width + 'x' + canvas.style.height"), "50x20");
    // A half turn leaves the view's fit alone; a quarter turn refits it once, a frame later.
    port::ui::View* view = player->getViewController()->view().get();
    const port::ui::Rect before = view->frame();
    js("canvas.style.transform = 'rotate(180deg)'");
    tick(2);
    EXPECT_EQ(view->frame(), before);
    js("canvas.style.transform = 'rotate(-90deg)'");
    tick(2);
    EXPECT_NE(view->frame(), before);
    EXPECT_FLOAT_EQ(float(view->frame().width()), 45.0f);
}

// A 40 x 30 canvas styled 60 x 45 points at left 10, top 5 on the 80 x 60 point view: 15 points
// from the view's bottom but 5 from its top, so a canvas placed from the wrong edge shows. The
// page clears the view blue and its whole canvas red through a scissor box.
TEST_F(PageTouchTest, AStyledWebGLCanvasLandsWhereItsStyleSays) {
    run(R"JS(
var canvas = document.createElement('canvas');
canvas.width = 40; canvas.height = 30;
document.body.appendChild(canvas);
canvas.style.left = '10px'; canvas.style.top = '5px';
canvas.style.width = '60px'; canvas.style.height = '45px';
var gl = canvas.getContext('webgl');
gl.viewport(0, 0, 40, 30);
gl.scissor(0, 0, 40, 30);
var boxes = [gl.getParameter(gl.VIEWPORT), gl.getParameter(gl.SCISSOR_BOX)].map(function (b) { return Array.prototype.join.call(b); });
function frame() {
  gl.disable(gl.SCISSOR_TEST);
  gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  gl.enable(gl.SCISSOR_TEST);
  gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
)JS");
    ASSERT_EQ(js("gl !== null"), "true");
    EXPECT_EQ(js("[velto_native.getCanvasStyleLeft(), velto_native.getCanvasStyleTop(), velto_native.getCanvasStyleWidth(), velto_native.getCanvasStyleHeight()].join()"),
              "10,5,60,45");
    EXPECT_EQ(js("JSON.stringify(canvas.getBoundingClientRect())"),
              "{\"x\":10,\"y\":5,\"left\":10,\"top\":5,\"width\":60,\"height\":45,\"right\":70,\"bottom\":50}");
    // The page reads its boxes back in its canvas's pixels, as it gave them.
    EXPECT_EQ(js("boxes.join(' ')"), "0,0,40,30 0,0,40,30");
    // Frames are top-down: the canvas's rows are view points 5 up to 50, its columns 10 up to 70.
    struct Probe {
        int x, y;
        const char* rgb;
    } probes[] = {
        {80, 10, "255,0,0"},  {80, 99, "255,0,0"},  {20, 50, "255,0,0"},  {139, 50, "255,0,0"},
        {80, 9, "0,0,255"},   {80, 100, "0,0,255"}, {80, 119, "0,0,255"}, {19, 50, "0,0,255"},
        {140, 50, "0,0,255"}, {80, 0, "0,0,255"},
    };
    for (const Probe& p : probes) EXPECT_EQ(pixel(p.x, p.y), p.rgb) << p.x << "," << p.y;
}

// A 60 x 120 point phone at scale 1 whose cut-out takes 20 points on its top in portrait and on
// the left in landscape right (status bar hidden). Laid out below or beside the cut-out the page
// starts there; laid out over it the page covers the whole screen.
class CutoutPageTouchTest : public PageTouchTest {
protected:
    CutoutPageTouchTest() : PageTouchTest(60, 120, 1) {}
    void SetUp() override {
        PageTouchTest::SetUp();
        port::ui::Application::shared().setStatusBarHidden(true);
        port::ui::Screen::mainScreen().simulateCutout(20, 10, 10);
        ScreenAdapter::setCutout(false, 0);
    }
};

TEST_F(CutoutPageTouchTest, TouchesArriveAtPagePointsWithAndWithoutTheCutoutArea) {
    run(kListeners);
    struct Case {
        port::ui::InterfaceOrientation orientation;
        bool overCutout;
        port::ui::Size gameView;
        port::ui::Point windowPoint;
        const char* log;
    } cases[] = {
        {port::ui::InterfaceOrientation::Portrait, false, {60, 100}, {30, 50},
         "a:touchstart[0@30,30]1 b:touchstart[0@30,30]1"},
        {port::ui::InterfaceOrientation::Portrait, true, {60, 120}, {30, 50},
         "a:touchstart[0@30,50]1 b:touchstart[0@30,50]1"},
        {port::ui::InterfaceOrientation::LandscapeRight, true, {120, 60}, {50, 30},
         "a:touchstart[0@50,30]1 b:touchstart[0@50,30]1"},
        {port::ui::InterfaceOrientation::LandscapeRight, false, {100, 60}, {50, 30},
         "a:touchstart[0@30,30]1 b:touchstart[0@30,30]1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << port::ui::orientationName(c.orientation) << " over the cut-out "
                                        << c.overCutout);
        port::ui::Application::shared().rotate(c.orientation);
        player->rtRootView()->setNotch(c.overCutout);
        layout();
        tick(2);
        // Once the page was laid out over the cut-out, the record stays.
        if (c.overCutout) {
            EXPECT_TRUE(ScreenAdapter::hasCutout());
            EXPECT_EQ(ScreenAdapter::getCutoutHeight(), 20.0f);
        }
        EXPECT_EQ(player->eaglView()->frame().size, c.gameView);
        takeLog();
        port::ui::TouchInjector finger(window.get());
        finger.down(0, c.windowPoint);
        tick();
        finger.cancel(0);
        tick();
        EXPECT_EQ(takeLog(), c.log);
    }
}

TEST_F(PageTouchTest, AMainCanvasFromCreateCanvasKeepsItsOwnStyle) {
    run(R"JS(
var canvas = velto_native.createCanvas(true);
document.body.appendChild(canvas);
canvas.style.width = '33';
var other = document.createElement('canvas');
document.body.appendChild(other);
other.style.width = '44';
)JS");
    EXPECT_EQ(js("canvas.style.width + ',' + other.style.width"), "33,44");
    EXPECT_NE(js("velto_native.getCanvasStyleWidth()"), "33");
    EXPECT_NE(js("velto_native.getCanvasStyleWidth()"), "44");
}

}  // namespace
}  // namespace velto::test
