// Display-list scenes drawn by the native renderer on Mesa: each scene is built from script as a
// game's display framework builds it (the page adapter's NativeDisplayObject writing the command
// buffer, our small framework stand-in playing the framework), drawn by nrRender into the
// screen's framebuffer, read back and compared with a picture the test paints itself (images
// placed texel by texel, vector graphics by Cairo) or, where exact pixels are the font's or a
// filter's business, with properties computed from the picture. One table: every scene runs in a
// fresh runtime context, and after every frame the GL state shadow must equal what glGet says.
#include <GLES2/gl2.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "port/gl/png.h"
#include "runtime/context/runtime_services.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/base64.h"
#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/display/model/native_render.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/gl/screen_adapter.h"
#include "tests/support/adapter_fixture.h"
#include "tests/support/cairo_reference.h"
#include "tests/support/gl_readback.h"
#include "tests/support/gl_shadow_diff.h"

namespace velto::test {
namespace {

// ---------------------------------------------------------------------------------------------
// Test images (straight RGBA, top row first) and the reference painter.

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};
constexpr Color kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};
constexpr Color kNone{0, 0, 0, 0};

struct TestImage {
    int width = 0, height = 0;
    std::vector<Color> pixels;
    Color at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

TestImage makeImage(int w, int h, const std::function<Color(int, int)>& f) {
    TestImage image{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.pixels.push_back(f(x, y));
    return image;
}

// 16 x 16 in four 8 x 8 quarters: red, green above; blue, white below.
const TestImage& quadImage() {
    static const TestImage image = makeImage(16, 16, [](int x, int y) {
        if (y < 8) return x < 8 ? kRed : kGreen;
        return x < 8 ? kBlue : kWhite;
    });
    return image;
}
const TestImage& whiteImage() {
    static const TestImage image = makeImage(8, 8, [](int, int) { return kWhite; });
    return image;
}
// 30 x 30 in nine 10 x 10 blocks of different colours, for the scale-9 grid.
Color gridColor(int column, int row) {
    static const Color colors[9] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0}, {255, 0, 255},
                                    {0, 255, 255}, {128, 0, 0},   {0, 128, 0},   {0, 0, 128}};
    return colors[row * 3 + column];
}
const TestImage& gridImage() {
    static const TestImage image = makeImage(30, 30, [](int x, int y) { return gridColor(x / 10, y / 10); });
    return image;
}
// The frame a rotated atlas entry shows: 16 x 8, red left half, green right half, a blue 4 x 4
// corner at its top left (so that a turn or a flip the wrong way shows).
Color rotatedFrame(int x, int y) {
    if (x < 4 && y < 4) return kBlue;
    return x < 8 ? kRed : kGreen;
}
// 32 x 16: quadImage at the left; at x 16 the frame above stored turned a quarter clockwise
// (8 wide, 16 high), as atlas packers store rotated frames; the rest transparent.
const TestImage& atlasImage() {
    static const TestImage image = makeImage(32, 16, [](int x, int y) {
        if (x < 16) return quadImage().at(x, y);
        if (x < 24) return rotatedFrame(y, 8 - 1 - (x - 16));
        return kNone;
    });
    return image;
}

// An affine matrix (x, y) -> (a·x + c·y + tx, b·x + d·y + ty).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Affine operator*(const Affine& m) const {  // this after m
        return {a * m.a + c * m.b, b * m.a + d * m.b, a * m.c + c * m.d, b * m.c + d * m.d,
                a * m.tx + c * m.ty + tx, b * m.tx + d * m.ty + ty};
    }
    Affine inverse() const {
        const double det = a * d - b * c;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
};
Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
Affine rotate(double degrees) {
    const double r = degrees * M_PI / 180, cs = std::cos(r), sn = std::sin(r);
    return {cs, sn, -sn, cs, 0, 0};
}

Picture blank(int w, int h) { return Picture{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4, 0)}; }

uint8_t* pixel(Picture& p, int x, int y) { return &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4]; }

// Source-over of a premultiplied colour (floats 0..1).
void over(Picture& p, int x, int y, const std::array<double, 4>& s) {
    uint8_t* d = pixel(p, x, y);
    for (int k = 0; k < 4; ++k) {
        const double v = s[k] * 255 + d[k] * (1 - s[3]);
        d[k] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
}

// The vertex colour's arithmetic: alpha as a byte, the tint's channels times it.
std::array<double, 4> vertexColor(double alpha, uint32_t tint) {
    const int A = int(std::clamp(alpha, 0.0, 1.0) * 255 + 0.5);
    const double r = ((tint >> 16) & 0xFF) / 255.0, g = ((tint >> 8) & 0xFF) / 255.0, b = (tint & 0xFF) / 255.0;
    return {r * A / 255, g * A / 255, b * A / 255, A / 255.0};
}

// Paints the source region (sx, sy, sw, sh) of image through m (region pixel -> screen) with
// nearest sampling at pixel centres, an alpha, a tint (0xRRGGBB) and an optional clip.
struct Clip {
    int x0 = -1 << 20, y0 = -1 << 20, x1 = 1 << 20, y1 = 1 << 20;
};
void paintImage(Picture& p, const TestImage& image, int sx, int sy, int sw, int sh, const Affine& m,
                double alpha = 1, uint32_t tint = 0xFFFFFF, Clip clip = {}) {
    const Affine inv = m.inverse();
    const auto color = vertexColor(alpha, tint);
    for (int y = std::max(0, clip.y0); y < std::min(p.height, clip.y1); ++y)
        for (int x = std::max(0, clip.x0); x < std::min(p.width, clip.x1); ++x) {
            const double u = inv.a * (x + 0.5) + inv.c * (y + 0.5) + inv.tx;
            const double v = inv.b * (x + 0.5) + inv.d * (y + 0.5) + inv.ty;
            if (u < 0 || v < 0 || u >= sw || v >= sh) continue;
            const Color t = image.at(sx + int(u), sy + int(v));
            const double ta = t.a / 255.0;
            over(p, x, y,
                 {t.r / 255.0 * ta * color[0], t.g / 255.0 * ta * color[1], t.b / 255.0 * ta * color[2],
                  ta * color[3]});
        }
}
void paintImage(Picture& p, const TestImage& image, const Affine& m, double alpha = 1, uint32_t tint = 0xFFFFFF,
                Clip clip = {}) {
    paintImage(p, image, 0, 0, image.width, image.height, m, alpha, tint, clip);
}
void fillRect(Picture& p, int x0, int y0, int x1, int y1, Color c, double alpha = 1) {
    const double a = c.a / 255.0 * alpha;
    for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x)
            over(p, x, y, {c.r / 255.0 * a, c.g / 255.0 * a, c.b / 255.0 * a, a});
}

std::string pngDataUrl(const TestImage& image) {
    std::vector<uint8_t> bytes;
    for (const Color& c : image.pixels) bytes.insert(bytes.end(), {c.r, c.g, c.b, c.a});
    auto png = port::png::encode(bytes.data(), bytes.size(), image.width, image.height);
    return png ? "data:image/png;base64," + base64EncodeToString(png->data(), png->size()) : "";
}

// ---------------------------------------------------------------------------------------------
// Measures on a read-back picture, for the scenes whose exact pixels are not the renderer's.

struct Box {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;  // inclusive; x1 < 0: empty
    bool empty() const { return x1 < 0; }
};
std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "[" << b.x0 << ".." << b.x1 << "] x [" << b.y0 << ".." << b.y1 << "]";
}
// The box of the pixels for which keep holds, within the area (x0, y0, x1, y1 exclusive).
Box inkBox(const Picture& p, const std::function<bool(const uint8_t*)>& keep, int ax0 = 0, int ay0 = 0,
           int ax1 = 1 << 20, int ay1 = 1 << 20) {
    Box box;
    for (int y = std::max(0, ay0); y < std::min(p.height, ay1); ++y)
        for (int x = std::max(0, ax0); x < std::min(p.width, ax1); ++x)
            if (keep(p.at(x, y))) {
                box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
            }
    return box;
}
bool inked(const uint8_t* px) { return px[3] > 96; }
// Rows holding ink, grouped into runs of consecutive rows (the lines of a text).
std::vector<std::pair<int, int>> inkBands(const Picture& p, int ax0 = 0, int ax1 = 1 << 20) {
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < p.height; ++y) {
        bool any = false;
        for (int x = std::max(0, ax0); x < std::min(p.width, ax1) && !any; ++x) any = inked(p.at(x, y));
        if (!any) continue;
        if (!bands.empty() && bands.back().second == y - 1) bands.back().second = y;
        else bands.emplace_back(y, y);
    }
    return bands;
}
std::string px(const Picture& p, int x, int y) {
    const uint8_t* v = p.at(x, y);
    std::ostringstream out;
    out << "(" << x << "," << y << ")=" << int(v[0]) << "," << int(v[1]) << "," << int(v[2]) << "," << int(v[3]);
    return out.str();
}

// ---------------------------------------------------------------------------------------------
// The framework stand-in: what the adapter reads of a display framework's objects, a ticker on
// the runtime's animation frames (the virtual clock), and the small helpers scenes are built with.

constexpr char kFramework[] = R"JS(
  var __errors = [];
  velto.getTimer = function () { return performance.now(); };
  velto.startTick = function (fn, thisObject) {
    function tick() { fn.call(thisObject, performance.now()); requestAnimationFrame(tick); }
    requestAnimationFrame(tick);
  };
  velto.error = function (text) { __errors.push(String(text)); };
  var NDO = velto_native.NativeDisplayObject;
  velto_native.initNativeRender();
  var stage = new NDO(13);
  var images = {};
  function node(type) { return new NDO(type); }
  function add(parent, child) { parent.addChildAt(child.id, 100000); return child; }
  function flush() { velto_native.updateNativeRender(); }
  function render() { flush(); velto_native.nrRender(); }
  function bitmapData(source) {
    if (source.$data) return source.$data;
    var data = { source: source, $nativeBitmapData: new velto_native.NativeBitmapData() };
    NDO.setSourceToNativeBitmapData(data, source);
    source.$data = data;
    return data;
  }
  // frame: bitmapX, bitmapY, bitmapWidth, bitmapHeight, offsetX, offsetY, textureWidth,
  // textureHeight, sourceWidth, sourceHeight.
  function texture(data, frame, grid, rotated) {
    return { bitmapData: data, $bitmapX: frame[0], $bitmapY: frame[1], $bitmapWidth: frame[2],
             $bitmapHeight: frame[3], $offsetX: frame[4], $offsetY: frame[5],
             $getTextureWidth: function () { return frame[6]; }, $getTextureHeight: function () { return frame[7]; },
             $sourceWidth: frame[8], $sourceHeight: frame[9], $rotated: !!rotated, scale9Grid: grid };
  }
  function whole(image) {
    var w = image.width, h = image.height;
    return texture(bitmapData(image), [0, 0, w, h, 0, 0, w, h, w, h], null);
  }
  // A bitmap of a whole image at (x, y), nearest sampling.
  function bitmap(image, x, y) {
    var b = node(1);
    b.setTexture(whole(image));
    b.setSmoothing(false);
    b.setX(x || 0); b.setY(y || 0);
    return b;
  }
  function filter(type, uniforms, members) {
    var f = { type: type, $uniforms: uniforms || {} };
    for (var k in members) f[k] = members[k];
    NDO.createFilter(f);
    NDO.setDataToFilter(f);
    return f;
  }
  // A one-direction blur as the framework's blur filter makes its passes.
  function blurFilter(x, y) {
    var f = { type: 'blur', $blurX: x, $blurY: y };
    if (x) { f.blurXFilter = filter('blur', { blur: { x: x, y: 0 } }); NDO.setFilterPadding(f.blurXFilter.$id, 0, 0, x, x); }
    if (y) { f.blurYFilter = filter('blur', { blur: { x: 0, y: y } }); NDO.setFilterPadding(f.blurYFilter.$id, y, y, 0, 0); }
    return f;
  }
)JS";

// ---------------------------------------------------------------------------------------------
// The scene table.

class SceneTest;
struct Scene {
    const char* name;
    int size;            // the screen is size x size pixels
    std::string script;  // builds the scene and draws it (render() as its last frame)
    // The expected picture; scenes without one only check.
    std::function<Picture(int size)> reference;
    int tolerance = 2;
    // Further checks on the last frame's picture (and the fixture, for draw counts).
    std::function<::testing::AssertionResult(SceneTest&, const Picture&)> check;
    // Called before the script (screen geometry).
    std::function<void(SceneTest&)> prepare;
    // Pixels the reference leaves open (where the two painters may both be right).
    std::function<bool(int x, int y)> skip;
    // Render targets alive after each frame: the script's render buffers and cached nodes'
    // targets; a frame's own offscreen targets are gone by then.
    uint64_t persistentTargets = 0;
};
void PrintTo(const Scene& s, std::ostream* out) { *out << s.name; }

class SceneTest : public AdapterTest, public ::testing::WithParamInterface<Scene> {
public:
    using AdapterTest::frames;
    using AdapterTest::js;
    void SetUp() override {
        AdapterTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        RuntimeOptions::set(option_keys::kNativeRender, "YES");
        useProductScriptServices();
        RuntimeServices table = ctx->services();
        const RuntimeServices product = RuntimeServices::standard();
        table.nativeRenderShutdown = product.nativeRenderShutdown;
        table.displayRenderer = product.displayRenderer;
        // Text rasters keep a GL texture of the context's: the context's end lets it go.
        table.clearFontCaches = product.clearFontCaches;
        makeContext(std::move(table));
        start(0);
        attachScreen(GetParam().size);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(product.displayRenderer) << "the product table makes no display renderer";
        evaluate(kFramework);
        ASSERT_EQ(js("velto_native.nativeRenderActive && typeof velto_native.NativeDisplayObject"), "function");
        loadImages();
        const int size = GetParam().size;
        run("velto_native.nrResize(" + std::to_string(size) + ", " + std::to_string(size) + ");");
    }
    void TearDown() override {
        AdapterTest::TearDown();
        NativeRender::shutdown();
        ScreenAdapter::reset(nullptr);
    }

    // Runs script in the global scope (its declarations stay); an exception fails the test.
    void run(const std::string& script) {
        std::string literal = "'";
        for (const char c : script) {
            if (c == '\\' || c == '\'') literal += '\\';
            if (c == '\n') literal += "\\n";
            else literal += c;
        }
        literal += "'";
        const std::string result =
            js("(function () { try { (0, eval)(" + literal + "); return 'ok'; } catch (e) { return 'threw ' + e + '\\n' + e.stack; } })()");
        ASSERT_EQ(result, "ok") << script;
    }
    Picture screen() {
        const int size = GetParam().size;
        ctx->glContext()->makeCurrent();
        return Picture{size, size, readFramebuffer(ctx->glContext()->framebuffer(), 0, 0, size, size)};
    }
    // Draw calls GL saw since the last call.
    size_t takeDraws() {
        size_t n = size_t(std::count_if(calls_.begin(), calls_.end(),
                                        [](const std::string& c) { return c == "glDrawElements" || c == "glDrawArrays"; }));
        calls_.clear();
        return n;
    }
    std::vector<size_t> frameDraws;  // draw calls of each frame, in order
    std::vector<std::string> shadowDiffs;

    void loadImages() {
        const std::pair<const char*, const TestImage*> list[] = {
            {"quad", &quadImage()}, {"white", &whiteImage()}, {"grid", &gridImage()}, {"atlas", &atlasImage()}};
        std::string script = "var __loaded = 0;";
        for (const auto& [name, image] : list)
            script += std::string("images.") + name + " = new Image(); images." + name +
                      ".onload = function () { __loaded++; }; images." + name + ".src = '" + pngDataUrl(*image) + "';";
        run(script);
        ASSERT_TRUE(framesUntil([&] { return js("__loaded") == "4"; })) << js("__loaded");
    }

    std::vector<std::string> calls_;
};

TEST_P(SceneTest, DrawsAsTheReference) {
    const Scene& scene = GetParam();
    GLState::setCallTrace(&calls_);
    log.clear();
    if (scene.prepare) scene.prepare(*this);
    // Frames are drawn one script call at a time, so the state after each one is checked here:
    // the scene's script is cut at its render() calls.
    std::vector<std::string> parts;
    {
        std::string rest = scene.script;
        for (size_t at; (at = rest.find("render();")) != std::string::npos;) {
            parts.push_back(rest.substr(0, at + 9));
            rest = rest.substr(at + 9);
        }
        if (rest.find_first_not_of(" \n\t;") != std::string::npos) parts.push_back(rest);
    }
    // Declarations must outlive one part: the parts run in the global scope.
    for (const std::string& part : parts) {
        calls_.clear();
        run(part);
        if (HasFatalFailure()) return;
        ASSERT_EQ(js("__errors.join('|')"), "");
        ctx->glContext()->makeCurrent();
        frameDraws.push_back(takeDraws());
        for (const std::string& d : diffWithGL(*GLStateRecord::current())) shadowDiffs.push_back(d);
        EXPECT_EQ(renderTargetTable().live(), scene.persistentTargets) << "render targets alive after: " << part;
    }
    GLState::setCallTrace(nullptr);
    EXPECT_TRUE(shadowDiffs.empty()) << ::testing::PrintToString(shadowDiffs);
    const Picture actual = screen();
    if (const char* dir = std::getenv("VELTO_SCENE_DUMP")) {
        // For a look at a scene: the frame as drawn and the reference, unpremultiplied PNGs.
        auto dump = [&](const Picture& p, const std::string& suffix) {
            std::vector<uint8_t> rgba = p.rgba;
            for (size_t i = 0; i + 3 < rgba.size(); i += 4)
                if (rgba[i + 3])
                    for (int k = 0; k < 3; ++k) rgba[i + k] = uint8_t(std::min(255, rgba[i + k] * 255 / rgba[i + 3]));
            port::png::write(std::string(dir) + "/" + scene.name + suffix + ".png", rgba.data(), rgba.size(), p.width, p.height);
        };
        dump(actual, "");
        if (scene.reference) dump(scene.reference(scene.size), "-expected");
    }
    if (scene.reference) {
        EXPECT_TRUE(picturesMatch(actual, scene.reference(scene.size), scene.tolerance, scene.skip));
    }
    if (scene.check) {
        EXPECT_TRUE(scene.check(*this, actual));
    }
    // What the runtime complained about, to tell a failing scene's cause.
    if (HasFailure())
        for (const char* tag : {"ERROR", "WARNING"})
            for (const std::string& text : log.texts(tag)) ADD_FAILURE() << tag << ": " << text;
}

Picture withImage(int size, const TestImage& image, const Affine& m, double alpha = 1, uint32_t tint = 0xFFFFFF) {
    Picture p = blank(size, size);
    paintImage(p, image, m, alpha, tint);
    return p;
}

// Text checks. Text is white so that ink is its alpha.
::testing::AssertionResult textWraps(SceneTest&, const Picture& p) {
    const auto bands = inkBands(p);
    const Box box = inkBox(p, inked);
    if (bands.size() < 3) return ::testing::AssertionFailure() << bands.size() << " lines of ink, expected 3";
    if (box.x1 >= 40) return ::testing::AssertionFailure() << "ink " << box << " passes the field's width 40";
    return ::testing::AssertionSuccess();
}
::testing::AssertionResult textAligns(SceneTest&, const Picture& p) {
    // Three fields 64 wide, one per band of 20 rows: left, centre, right.
    const Box left = inkBox(p, inked, 0, 0, 64, 20), centre = inkBox(p, inked, 0, 20, 64, 40),
              right = inkBox(p, inked, 0, 40, 64, 60);
    if (left.empty() || centre.empty() || right.empty())
        return ::testing::AssertionFailure() << "no ink: " << left << " " << centre << " " << right;
    const int width = left.x1 - left.x0;
    if (left.x0 > 3) return ::testing::AssertionFailure() << "left text starts at " << left.x0;
    if (std::abs((centre.x0 + centre.x1) - 63) > 4)
        return ::testing::AssertionFailure() << "centred text at " << centre << " (field 0..63)";
    if (right.x1 < 59) return ::testing::AssertionFailure() << "right text ends at " << right.x1;
    if (std::abs((right.x1 - right.x0) - width) > 1 || std::abs((centre.x1 - centre.x0) - width) > 1)
        return ::testing::AssertionFailure() << "the three runs differ in width: " << left << centre << right;
    return ::testing::AssertionSuccess();
}
::testing::AssertionResult textBorder(SceneTest&, const Picture& p) {
    // Field at (4, 4), 40 x 24, green border (a line on the field's edge, which may cover the
    // pixels on either side of it), white text inside.
    auto green = [&](int x, int y) { const uint8_t* v = p.at(x, y); return v[1] > 100 && v[0] < 60 && v[2] < 60; };
    auto near = [&](int x, int y, bool horizontal) {
        for (int d = -1; d <= 1; ++d)
            if (horizontal ? green(x, y + d) : green(x + d, y)) return true;
        return false;
    };
    for (int x = 6; x < 42; ++x)
        if (!near(x, 4, true) || !near(x, 27, true)) return ::testing::AssertionFailure() << "border row: " << px(p, x, 4) << px(p, x, 27);
    for (int y = 6; y < 26; ++y)
        if (!near(4, y, false) || !near(43, y, false)) return ::testing::AssertionFailure() << "border column: " << px(p, 4, y) << px(p, 43, y);
    if (green(24, 40) || green(1, 15)) return ::testing::AssertionFailure() << "green outside: " << px(p, 24, 40) << px(p, 1, 15);
    if (inkBox(p, [](const uint8_t* v) { return v[0] > 200 && v[3] > 200; }, 7, 7, 41, 25).empty())
        return ::testing::AssertionFailure() << "no white text inside the border";
    return ::testing::AssertionSuccess();
}
::testing::AssertionResult textUnderline(SceneTest&, const Picture& p) {
    // "under" on the left band is underlined, the same word on the right band is not: the
    // underlined one has a row inked across at least 90 % of its width.
    auto longestRun = [&](int x0, int x1) {
        const Box box = inkBox(p, inked, x0, 0, x1, 64);
        int best = 0;
        for (int y = box.y0; y <= box.y1; ++y) {
            int n = 0;
            for (int x = box.x0; x <= box.x1; ++x) n += inked(p.at(x, y)) ? 1 : 0;
            best = std::max(best, n);
        }
        return std::make_pair(best, box.x1 - box.x0 + 1);
    };
    const auto [lined, linedWidth] = longestRun(0, 64);
    const auto [plain, plainWidth] = longestRun(64, 128);
    if (linedWidth <= 1 || plainWidth <= 1) return ::testing::AssertionFailure() << "no text ink";
    if (lined * 10 < linedWidth * 9)
        return ::testing::AssertionFailure() << "underlined: longest row " << lined << " of " << linedWidth;
    if (plain * 10 >= plainWidth * 9)
        return ::testing::AssertionFailure() << "plain text has a full row " << plain << " of " << plainWidth;
    return ::testing::AssertionSuccess();
}

// The box blur of a 16-wide square over 11 taps one pixel apart, along x.
Picture blurredSquare(int size) {
    Picture p = blank(size, size);
    for (int y = 24; y < 40; ++y)
        for (int x = 0; x < size; ++x) {
            int covered = 0;
            for (int i = -5; i <= 5; ++i) covered += (x + i >= 24 && x + i < 40) ? 1 : 0;
            const double a = covered / 11.0;
            if (a > 0) over(p, x, y, {a, a, a, a});
        }
    return p;
}

using Points = std::initializer_list<std::pair<int, int>>;

Picture cairoScene(int size, const std::function<void(cairo_t*)>& draw) { return cairoPicture(size, size, draw); }

// ---- rasters at the canvas scale ----
// The screen is size pixels square, the stage size / scale units: a text or a shape raster
// drawn at 1x and stretched shows edges `scale` pixels wide, where one drawn at the scale shows
// them one pixel wide, as the reference does.

// Pixels of an edge: partly covered.
int softPixels(const Picture& p) {
    int n = 0;
    for (size_t i = 3; i < p.rgba.size(); i += 4) n += p.rgba[i] >= 24 && p.rgba[i] <= 231 ? 1 : 0;
    return n;
}
::testing::AssertionResult asSharpAs(const Picture& actual, const Picture& reference) {
    const int got = softPixels(actual), want = softPixels(reference);
    if (got * 10 > want * 13 + 80)
        return ::testing::AssertionFailure() << got << " edge pixels where the reference has " << want;
    return ::testing::AssertionSuccess();
}
void screenAtCanvasScale(SceneTest&, int size) {
    ScreenAdapter::setViewMetrics(1.0, size, size);
    ScreenAdapter::setCanvasWidth(size);
    ScreenAdapter::setCanvasHeight(size);
    ScreenAdapter::setStyleWidth(size);
    ScreenAdapter::setStyleHeight(size);
    ScreenAdapter::update();
}
std::string canvasScaleScript(int scale, int size) {
    const std::string s = std::to_string(scale), side = std::to_string(size / scale);
    return "velto_native.nrSetCanvasScaleFactor(" + s + ", " + s + ", " + s + "); velto_native.nrResize(" + side +
           ", " + side + ");";
}

// A filled circle and a stroked rectangle at fractional places, against Cairo drawing them at
// the scale.
Scene shapeAtCanvasScale(const char* name, int scale) {
    constexpr int kSize = 96;
    Scene scene{};
    scene.name = name;
    scene.size = kSize;
    scene.script = canvasScaleScript(scale, kSize) +
                   "var g = add(stage, node(8)); g.setBeginFill(0xffff00, 1); g.setDrawCircle(11.3, 12.6, 8.2);"
                   "g.setEndFill(); g.setLineStyle(1, 0x00ffff, 1); g.setDrawRect(22.5, 3.5, 7, 24); render();";
    auto reference = [scale](int size) {
        return cairoScene(size, [scale](cairo_t* cr) {
            cairo_scale(cr, scale, scale);
            cairo_arc(cr, 11.3, 12.6, 8.2, 0, 2 * M_PI);
            cairo_set_source_rgba(cr, 1, 1, 0, 1);
            cairo_fill(cr);
            cairo_rectangle(cr, 22.5, 3.5, 7, 24);
            cairo_set_line_width(cr, 1);
            cairo_set_source_rgba(cr, 0, 1, 1, 1);
            cairo_stroke(cr);
        });
    };
    scene.reference = reference;
    scene.tolerance = 24;
    scene.check = [reference](SceneTest&, const Picture& p) { return asSharpAs(p, reference(kSize)); };
    scene.prepare = [](SceneTest& t) { screenAtCanvasScale(t, kSize); };
    return scene;
}

// The length of the longest run of inked pixels on row y between x0 and x1.
int inkRun(const Picture& p, int y, int x0, int x1) {
    int best = 0, run = 0;
    for (int x = x0; x < x1; ++x) {
        run = p.at(x, y)[3] > 96 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// Text at the scale against the same text drawn at scale 1 in a font `scale` times larger;
// and a stroke of width w shows w outside the glyph on each side (the line is 2w wide, centred
// on the outline, and the fill covers its inner half).
Scene textAtCanvasScale(const char* name, int scale) {
    constexpr int kSize = 96;
    // Units: "Ag" at (2, 2), a plain "I" at (2, 17) and one stroked 2 units wide at (16, 17).
    auto layout = [](int k) {
        const std::string f = std::to_string(12 * k);
        auto at = [k](int v) { return std::to_string(v * k); };
        return "t.setFontSize(" + f + "); t.setX(" + at(2) + "); t.setY(" + at(2) + ");"
               "i.setFontSize(" + f + "); i.setX(" + at(2) + "); i.setY(" + at(17) + ");"
               "j.setFontSize(" + f + "); j.setX(" + at(16) + "); j.setY(" + at(17) + "); j.setStroke(" + at(2) + ");";
    };
    Scene scene{};
    scene.name = name;
    scene.size = kSize;
    scene.script = canvasScaleScript(scale, kSize) +
                   "var t = add(stage, node(7)); t.setTextColor(0xffffff); t.setText('Ag');"
                   "var i = add(stage, node(7)); i.setTextColor(0xffffff); i.setText('I');"
                   "var j = add(stage, node(7)); j.setTextColor(0xffffff); j.setStrokeColor(0xff0000); j.setText('I');" +
                   layout(1) + "render();";
    scene.check = [scale, layout](SceneTest& t, const Picture& p) -> ::testing::AssertionResult {
        // The stems' widths on a row through their middle, in pixels.
        const Box plain = inkBox(p, inked, 0, 17 * scale, 14 * scale, kSize);
        if (plain.empty()) return ::testing::AssertionFailure() << "no plain I";
        const int row = (plain.y0 + plain.y1) / 2;
        const int stem = inkRun(p, row, 0, 14 * scale), stroked = inkRun(p, row, 14 * scale, kSize);
        // The same scene at scale 1 with everything `scale` times larger.
        t.run("velto_native.nrSetCanvasScaleFactor(1, 1, 1); velto_native.nrResize(96, 96);" + layout(scale) +
              "render();");
        const Picture reference = t.screen();
        ::testing::AssertionResult result = ::testing::AssertionSuccess();
        if (std::abs(stroked - stem - 2 * 2 * scale) > 2)
            result = ::testing::AssertionFailure() << "stroked stem " << stroked << " px, plain " << stem
                                                   << " px: expected " << 2 * scale << " px of stroke on each side; ";
        if (auto sharp = asSharpAs(p, reference); !sharp) return result ? sharp : (result << sharp.message());
        if (auto same = picturesMatch(p, reference, 48); !same) return result ? same : (result << same.message());
        return result;
    };
    scene.prepare = [](SceneTest& t) { screenAtCanvasScale(t, kSize); };
    return scene;
}

// Each scene names only the fields it uses; the rest keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const Scene kScenes[] = {
    // ---- sprites ----
    {"SpriteStretched", 64, "var b = add(stage, bitmap(images.quad, 8, 8)); b.setWidth(32); b.setHeight(24); render();",
     [](int s) { return withImage(s, quadImage(), translate(8, 8) * scale(2, 1.5)); }},
    {"SpriteRepeated", 64,
     "var b = add(stage, bitmap(images.quad, 4, 4)); b.setBitmapFillMode('repeat'); b.setWidth(40); b.setHeight(20); render();",
     [](int s) {
         Picture p = blank(s, s);
         for (int u = 0; u < 40; u += 16)
             for (int v = 0; v < 20; v += 16)
                 paintImage(p, quadImage(), 0, 0, std::min(16, 40 - u), std::min(16, 20 - v), translate(4 + u, 4 + v));
         return p;
     }},
    {"SpriteClipped", 64,
     "var b = add(stage, bitmap(images.quad, 4, 4)); b.setBitmapFillMode('clip'); b.setWidth(10); b.setHeight(12); render();",
     [](int s) {
         Picture p = blank(s, s);
         paintImage(p, quadImage(), 0, 0, 10, 12, translate(4, 4));
         return p;
     }},
    {"SpriteTrimmedFrame", 64,
     // The red quarter of quadImage as a trimmed frame sitting at (4, 2) in a 16 x 16 picture,
     // the picture stretched to 32 x 32.
     "var b = node(1); b.setTexture(texture(bitmapData(images.quad), [0, 0, 8, 8, 4, 2, 16, 16, 16, 16], null));"
     "b.setSmoothing(false); b.setX(10); b.setY(10); b.setWidth(32); b.setHeight(32); add(stage, b); render();"
     // A texture takes its node's smoothing once it is on the GPU: from the second frame.
     "render();",
     [](int s) {
         Picture p = blank(s, s);
         fillRect(p, 18, 14, 34, 30, kRed);
         return p;
     }},
    {"SpriteScale9", 64,
     "var b = node(1); b.setTexture(texture(bitmapData(images.grid), [0, 0, 30, 30, 0, 0, 30, 30, 30, 30],"
     "  { x: 10, y: 10, width: 10, height: 10 }));"
     "b.setX(2); b.setY(3); b.setWidth(60); b.setHeight(50); add(stage, b); render();",
     [](int s) {
         Picture p = blank(s, s);
         const int xs[4] = {0, 10, 50, 60}, ys[4] = {0, 10, 40, 50};
         for (int r = 0; r < 3; ++r)
             for (int c = 0; c < 3; ++c) fillRect(p, 2 + xs[c], 3 + ys[r], 2 + xs[c + 1], 3 + ys[r + 1], gridColor(c, r));
         return p;
     },
     2, nullptr, nullptr,
     // The slices sample with the texture's own filter: next to an inner slice edge a smoothed
     // texture mixes in the neighbouring block.
     [](int x, int y) {
         for (int edge : {12, 52})
             if (std::abs(x - edge) <= 2) return true;
         for (int edge : {13, 43})
             if (std::abs(y - edge) <= 2) return true;
         return false;
     }},
    {"SpriteRotatedFrame", 64,
     "var b = node(1); b.setTexture(texture(bitmapData(images.atlas), [16, 0, 16, 8, 0, 0, 16, 8, 32, 16], null, true));"
     "b.setSmoothing(false); b.setX(8); b.setY(20); b.setScaleX(2); b.setScaleY(2); add(stage, b); render(); render();",
     [](int s) {
         const TestImage frame = makeImage(16, 8, rotatedFrame);
         return withImage(s, frame, translate(8, 20) * scale(2, 2));
     }},
    {"SpriteOfARenderBufferIsUpright", 64,
     // quadImage drawn into a script render buffer, then the buffer shown by a bitmap: the
     // renderer mirrors the buffer's texture so that it shows upright, here also turned by a
     // negative scale (so at x 48 .. 32).
     "var src = bitmap(images.quad, 0, 0);"
     "var rb = new velto_native.NativeRenderBuffer();"
     "velto_native.nrActiveBuffer(rb.nativeId, 16, 16);"
     "flush(); velto_native.nrRenderDisplayObject(src.id, 1, false, 0, 0, 0, 0);"
     "velto_native.nrActiveBuffer(0, 64, 64);"
     "var data = bitmapData({ $nrRenderTextureId: rb.nativeId });"
     "var a = node(1); a.setTexture(texture(data, [0, 0, 16, 16, 0, 0, 16, 16, 16, 16], null)); a.setX(4); a.setY(4);"
     "var m = node(1); m.setTexture(texture(data, [0, 0, 16, 16, 0, 0, 16, 16, 16, 16], null)); m.setX(48); m.setY(30);"
     "m.setScaleX(-1); add(stage, a); add(stage, m); render();",
     [](int s) {
         Picture p = blank(s, s);
         paintImage(p, quadImage(), translate(4, 4));
         paintImage(p, quadImage(), translate(48, 30) * scale(-1, 1));
         return p;
     },
     2, nullptr, nullptr, nullptr, 1},
    // ---- transforms, alpha, tint ----
    {"NestedTransformsWithAnchors", 64,
     "var outer = add(stage, node(0)); outer.setX(32); outer.setY(32); outer.setRotation(90); outer.setScaleX(2); outer.setScaleY(1.5);"
     "var inner = add(outer, node(0)); inner.setX(4); inner.setAnchorOffsetX(8); inner.setAnchorOffsetY(8);"
     "var b = add(inner, bitmap(images.quad, 0, 0)); b.setAnchorOffsetX(-2); render();",
     [](int s) {
         return withImage(s, quadImage(),
                          translate(32, 32) * rotate(90) * scale(2, 1.5) * translate(4, 0) * translate(-8, -8) * translate(2, 0));
     }},
    {"AlphaMultipliesDownTheTree", 64,
     "var c = add(stage, node(0)); c.setAlpha(0.5); var b = add(c, bitmap(images.quad, 8, 8)); b.setAlpha(0.5);"
     "var d = add(stage, bitmap(images.quad, 32, 32)); d.setAlpha(0.8); render();",
     [](int s) {
         Picture p = blank(s, s);
         paintImage(p, quadImage(), translate(8, 8), 0.25);
         paintImage(p, quadImage(), translate(32, 32), 0.8);
         return p;
     }},
    {"TintIsInheritedUnlessOwn", 64,
     "var c = add(stage, node(0)); c.setTint(0x00ff00);"
     "add(c, bitmap(images.white, 0, 0));"
     "var own = add(c, bitmap(images.white, 8, 0)); own.setTint(0xff8000);"
     "add(c, bitmap(images.white, 16, 0));"
     "var half = add(stage, bitmap(images.quad, 24, 24)); half.setTint(0x8080ff); half.setAlpha(0.5); render();",
     [](int s) {
         Picture p = blank(s, s);
         paintImage(p, whiteImage(), translate(0, 0), 1, 0x00ff00);
         paintImage(p, whiteImage(), translate(8, 0), 1, 0xff8000);
         paintImage(p, whiteImage(), translate(16, 0), 1, 0x00ff00);
         paintImage(p, quadImage(), translate(24, 24), 0.5, 0x8080ff);
         return p;
     }},
    // ---- rectangle clips ----
    {"MaskRectByScissor", 64,
     "var b = add(stage, bitmap(images.quad, 8, 8)); b.setScaleX(2); b.setScaleY(2); b.setMaskRect(4, 2, 8, 10); render();",
     [](int s) {
         Picture p = blank(s, s);
         paintImage(p, quadImage(), translate(8, 8) * scale(2, 2), 1, 0xFFFFFF, Clip{16, 12, 32, 32});
         return p;
     }},
    {"RotatedScrollRectByStencil", 64,
     "var c = add(stage, node(0)); c.setX(40); c.setY(8); c.setRotation(90); c.setScrollRect(0, 0, 16, 8);"
     "var b = add(c, bitmap(images.quad, 0, 0)); b.setScaleX(2); b.setScaleY(2); render(); render();",
     [](int s) {
         Picture p = blank(s, s);
         // Local [0, 16) x [0, 8) turned a quarter: x in (32, 40], y in [8, 24).
         paintImage(p, quadImage(), translate(40, 8) * rotate(90) * scale(2, 2), 1, 0xFFFFFF, Clip{32, 8, 40, 24});
         return p;
     }},
    {"NestedRectsIntersect", 64,
     "var a = add(stage, node(0)); a.setX(4); a.setY(4); a.setMaskRect(0, 0, 40, 40);"
     "var b = add(a, node(0)); b.setMaskRect(20, 10, 40, 40);"
     "var w = add(b, bitmap(images.white, 0, 0)); w.setWidth(64); w.setHeight(64); render();",
     [](int s) {
         Picture p = blank(s, s);
         fillRect(p, 24, 14, 44, 44, kWhite);
         return p;
     }},
    // ---- display-object mask ----
    {"DisplayObjectMask", 64,
     "var c = add(stage, node(0)); c.setX(8); c.setY(8);"
     "var b = add(c, bitmap(images.quad, 0, 0)); b.setScaleX(2); b.setScaleY(2);"
     "var m = add(stage, bitmap(images.white, 16, 20)); m.setWidth(24); m.setHeight(8);"
     "c.setMask(m.id); render();",
     [](int s) {
         Picture p = blank(s, s);
         paintImage(p, quadImage(), translate(8, 8) * scale(2, 2), 1, 0xFFFFFF, Clip{16, 20, 40, 28});
         return p;
     }},
    // ---- blend modes: over opaque red, a white leaf at alpha 0.5 in each mode ----
    {"BlendModes", 64,
     "var bg = add(stage, bitmap(images.white, 0, 0)); bg.setWidth(64); bg.setHeight(16); bg.setTint(0xff0000);"
     "var n = add(stage, bitmap(images.white, 0, 0)); n.setAlpha(0.5);"
     "var a = add(stage, bitmap(images.white, 16, 0)); a.setAlpha(0.5); a.setBlendMode(1); a.setTint(0x0000ff);"
     "var e = add(stage, bitmap(images.white, 32, 0)); e.setAlpha(0.5); e.setBlendMode(2);"
     "var after = add(stage, bitmap(images.white, 48, 0)); after.setAlpha(0.5); render();",
     [](int s) {
         // Premultiplied arithmetic of each mode, the leaf's colour bytes 128 (alpha 0.5), over
         // opaque red; each leaf is 8 x 8 at the top of its 16-wide column.
         Picture p = blank(s, s);
         fillRect(p, 0, 0, 64, 16, kRed);
         const double src = 128, keep = 255 * (1 - 128 / 255.0);
         auto put = [&](int x0, std::array<double, 4> v) {
             for (int y = 0; y < 8; ++y)
                 for (int x = x0; x < x0 + 8; ++x)
                     for (int k = 0; k < 4; ++k) pixel(p, x, y)[k] = uint8_t(std::clamp(std::lround(v[k]), 0L, 255L));
         };
         put(0, {src + keep, src, src, 255});   // normal: s + d(1 - sa)
         put(16, {255, 0, src, 255});           // add: s + d (a blue leaf)
         put(32, {keep, 0, 0, keep});           // erase: d(1 - sa)
         put(48, {src + keep, src, src, 255});  // a plain sibling after it is normal again
         return p;
     },
     2},
    // ---- filters ----
    {"ColorMatrixFilter", 64,
     // Red takes green's value, green blue's, blue red's; alpha halved, plus 0.2 blue.
     "var f = filter('colorTransform', { matrix: [0, 1, 0, 0,  0, 0, 1, 0,  1, 0, 0, 0,  0, 0, 0, 0.5],"
     "  colorAdd: [0, 0, 0.2, 0] });"
     "var b = add(stage, bitmap(images.quad, 8, 8)); b.setFilters([f]); render();",
     [](int s) {
         Picture p = blank(s, s);
         const TestImage& q = quadImage();
         for (int y = 0; y < 16; ++y)
             for (int x = 0; x < 16; ++x) {
                 const Color c = q.at(x, y);
                 const double r = c.g / 255.0, g = c.b / 255.0, b = std::min(1.0, c.r / 255.0 + 0.2), a = 0.5;
                 over(p, 8 + x, 8 + y, {r * a, g * a, b * a, a});
             }
         return p;
     },
     3},
    {"BlurFilter", 64,
     "var b = add(stage, bitmap(images.white, 24, 24)); b.setWidth(16); b.setHeight(16);"
     "b.setFilters([blurFilter(5, 0)]); render();",
     blurredSquare, 4},
    {"GlowFilter", 64,
     // The program's knockout is the object's share (1: shown), as the framework sends it.
     "var glow = filter('glow', { dist: 0, angle: 0, color: [1, 0, 0, 1], alpha: 1, blurX: 6, blurY: 6, strength: 2,"
     "  inner: 0, knockout: 1, hideObject: 0 });"
     "NDO.setFilterPadding(glow.$id, 8, 8, 8, 8);"
     "var b = add(stage, bitmap(images.white, 24, 24)); b.setWidth(16); b.setHeight(16); b.setFilters([glow]); render();",
     nullptr, 0,
     [](SceneTest&, const Picture& p) -> ::testing::AssertionResult {
         // The square stays white; next to it the glow is red and fades outwards; far away nothing.
         for (auto [x, y] : Points{{30, 30}, {25, 38}})
             if (p.at(x, y)[0] < 240 || p.at(x, y)[1] < 240 || p.at(x, y)[3] < 240) return ::testing::AssertionFailure() << "inside: " << px(p, x, y);
         for (auto [x, y] : Points{{22, 32}, {42, 32}, {32, 21}, {32, 42}}) {
             const uint8_t* v = p.at(x, y);
             if (v[3] < 40 || v[0] < v[3] - 2 || v[1] > 10 || v[2] > 10) return ::testing::AssertionFailure() << "glow: " << px(p, x, y);
         }
         if (p.at(19, 32)[3] >= p.at(22, 32)[3]) return ::testing::AssertionFailure() << "no fade: " << px(p, 19, 32) << px(p, 22, 32);
         for (auto [x, y] : Points{{4, 4}, {60, 32}, {32, 60}})
             if (p.at(x, y)[3] != 0) return ::testing::AssertionFailure() << "far: " << px(p, x, y);
         return ::testing::AssertionSuccess();
     }},
    {"CustomFilterWithUniforms", 64,
     "var vs = 'attribute vec2 aVertexPosition; attribute vec2 aTextureCoord; attribute vec4 aColor;'"
     "  + 'uniform vec2 projectionVector; varying vec2 vTextureCoord; varying vec4 vColor;'"
     "  + 'void main() { gl_Position = vec4(aVertexPosition / projectionVector + vec2(-1.0, 1.0), 0.0, 1.0);'"
     "  + ' vTextureCoord = aTextureCoord; vColor = aColor; }';"
     "var fs = 'precision mediump float; varying vec2 vTextureCoord; varying vec4 vColor; uniform sampler2D uSampler;'"
     "  + 'uniform vec4 uColor; uniform float uAmount;'"
     "  + 'void main() { vec4 s = texture2D(uSampler, vTextureCoord); gl_FragColor = mix(s, uColor * s.a, uAmount); }';"
     "var f = filter('custom', { uColor: [0, 0, 1, 1], uAmount: 1 }, { $vertexSrc: vs, $fragmentSrc: fs });"
     "var b = add(stage, bitmap(images.quad, 8, 8)); b.setFilters([f]); render();"
     // The uniforms object sends what changes: the second frame shows green at half.
     "f.uniforms.uColor = [0, 1, 0, 1]; f.uniforms.uAmount = 0.5; render();",
     [](int s) {
         Picture p = blank(s, s);
         const TestImage& q = quadImage();
         for (int y = 0; y < 16; ++y)
             for (int x = 0; x < 16; ++x) {
                 const Color c = q.at(x, y);
                 over(p, 8 + x, 8 + y, {c.r / 255.0 * 0.5, (c.g / 255.0 + 1) * 0.5, c.b / 255.0 * 0.5, 1});
             }
         return p;
     },
     3},
    // ---- text in a real font (white, so that its ink is its alpha) ----
    {"TextWrapsAtTheFieldWidth", 64,
     "var t = add(stage, node(7)); t.setTextColor(0xffffff); t.setFontSize(12); t.setTextFieldWidth(40);"
     "t.setWordWrap(true); t.setMultiline(true); t.setText('wide word more text'); render();",
     nullptr, 0, textWraps},
    {"TextAlignment", 64,
     "['left', 'center', 'right'].forEach(function (align, i) {"
     "  var t = add(stage, node(7)); t.setTextColor(0xffffff); t.setFontSize(12); t.setTextFieldWidth(64);"
     "  t.setTextFieldHeight(20); t.setTextAlign(align); t.setText('Mm'); t.setY(20 * i); });"
     "render();",
     nullptr, 0, textAligns},
    {"TextBorder", 64,
     "var t = add(stage, node(7)); t.setTextColor(0xffffff); t.setFontSize(12); t.setX(4); t.setY(4);"
     "t.setTextFieldWidth(40); t.setTextFieldHeight(24); t.setBorder(true); t.setBorderColor(0x00ff00);"
     "t.setText('Hi'); render();",
     nullptr, 0, textBorder},
    {"TextUnderline", 128,
     "var u = add(stage, node(7)); u.setTextColor(0xffffff); u.setFontSize(16); u.setX(4); u.setY(8);"
     "u.setTextFlow([{ text: 'under', style: { underline: true } }]);"
     "var v = add(stage, node(7)); v.setTextColor(0xffffff); v.setFontSize(16); v.setX(68); v.setY(8);"
     "v.setText('under'); render();",
     nullptr, 0, textUnderline},
    // ---- vector graphics, against Cairo ----
    {"FillsAndStrokes", 64,
     "var s = add(stage, node(8)); s.setBeginFill(0xff0000, 1); s.setDrawRect(4, 4, 20, 12);"
     "s.setLineStyle(2, 0x00ff00, 1); s.setBeginFill(0x0000ff, 0.5); s.setDrawRect(30, 30, 24, 20);"
     "s.setEndFill(); s.setMoveTo(4, 50); s.setLineTo(24, 60); render();",
     [](int size) {
         return cairoScene(size, [](cairo_t* cr) {
             cairo_rectangle(cr, 4, 4, 20, 12);
             cairo_set_source_rgba(cr, 1, 0, 0, 1);
             cairo_fill(cr);
             cairo_rectangle(cr, 30, 30, 24, 20);
             cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
             cairo_fill_preserve(cr);
             cairo_set_line_width(cr, 2);
             cairo_set_source_rgba(cr, 0, 1, 0, 1);
             cairo_stroke(cr);
             cairo_move_to(cr, 4, 50);
             cairo_line_to(cr, 24, 60);
             cairo_stroke(cr);
         });
     },
     24},
    {"ALineUnderAnOpenFillAddsNoArea", 64,
     // The line joins the open fill's path too, as a subpath without area: only its stroke shows.
     "var s = add(stage, node(8)); s.setLineStyle(2, 0x00ff00, 1); s.setBeginFill(0x0000ff, 0.5);"
     "s.setMoveTo(4, 50); s.setLineTo(40, 60); render();",
     [](int size) {
         return cairoScene(size, [](cairo_t* cr) {
             cairo_move_to(cr, 4, 50);
             cairo_line_to(cr, 40, 60);
             cairo_set_line_width(cr, 2);
             cairo_set_source_rgba(cr, 0, 1, 0, 1);
             cairo_stroke(cr);
         });
     },
     24},
    {"ArcsAndCircles", 64,
     "var s = add(stage, node(8)); s.setBeginFill(0xffff00, 1); s.setDrawCircle(20, 20, 12);"
     "s.setEndFill(); s.setLineStyle(3, 0x00ffff, 1); s.setDrawArc(44, 44, 14, 0, Math.PI, false); render();",
     [](int size) {
         return cairoScene(size, [](cairo_t* cr) {
             cairo_arc(cr, 20, 20, 12, 0, 2 * M_PI);
             cairo_set_source_rgba(cr, 1, 1, 0, 1);
             cairo_fill(cr);
             cairo_new_path(cr);
             cairo_arc(cr, 44, 44, 14, 0, M_PI);
             cairo_set_line_width(cr, 3);
             cairo_set_source_rgba(cr, 0, 1, 1, 1);
             cairo_stroke(cr);
         });
     },
     24},
    {"LinearGradient", 64,
     // The framework's gradient box for 40 x 20 at (4, 8): the unit box scaled by 1/1638.4.
     "var s = add(stage, node(8));"
     "s.setBeginGradientFill('linear', [0xff0000, 0x0000ff], [1, 1], [0, 255],"
     "  { a: 40 / 1638.4, b: 0, c: 0, d: 20 / 1638.4, tx: 24, ty: 18 });"
     "s.setDrawRect(4, 8, 40, 20); render();"
     // A record added later rasterises the shape again: the gradient must still be where it was.
     "s.setBeginFill(0, 0); s.setDrawRect(0, 0, 1, 1); render();",
     [](int size) {
         return cairoScene(size, [](cairo_t* cr) {
             cairo_pattern_t* g = cairo_pattern_create_linear(4, 0, 44, 0);
             cairo_pattern_add_color_stop_rgba(g, 0, 1, 0, 0, 1);
             cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 1, 1);
             cairo_rectangle(cr, 4, 8, 40, 20);
             cairo_set_source(cr, g);
             cairo_fill(cr);
             cairo_pattern_destroy(g);
         });
     },
     8},
    // ---- particles on the virtual clock ----
    {"ParticlesOnTheClock", 64,
     // One particle that never moves, fades or grows, emitted at (20, 20) of a system at (10, 6).
     "var ps = add(stage, node(10)); ps.setX(10); ps.setY(6);"
     "var tex = whole(images.white);"
     "ps.setBitmapDataToParticle(tex);"
     "ps.setStartToParticle([0, 20, 1, 20, 2, -1, 3, 1, 8, 0, 10, 100000, 14, 8, 16, 8, 26, 1, 28, 1, 35, 1]);"
     "render();",
     [](int s) {
         Picture p = blank(s, s);
         fillRect(p, 26, 22, 34, 30, kWhite);
         return p;
     },
     2,
     [](SceneTest& t, const Picture&) -> ::testing::AssertionResult {
         // Frames on the virtual clock keep it where it is; the frame after them still shows it.
         t.frames(30);
         t.run("render();");
         const Picture later = t.screen();
         Picture expected = blank(64, 64);
         fillRect(expected, 26, 22, 34, 30, kWhite);
         return picturesMatch(later, expected, 2);
     }},
    // ---- offscreen targets ----
    {"ActiveBufferAndRenderDisplayObject", 64,
     "var src = bitmap(images.quad, 0, 0);"
     "var rb = new velto_native.NativeRenderBuffer();"
     "velto_native.nrActiveBuffer(rb.nativeId, 16, 16);"
     "flush(); velto_native.nrRenderDisplayObject(src.id, 1, false, 0, 0, 0, 0);"
     "globalThis.read = new Uint8Array(16 * 16 * 4);"
     "velto_native.nrGetPixels(0, 0, 16, 16, read);"
     "velto_native.nrActiveBuffer(0, 64, 64);"
     "add(stage, bitmap(images.white, 0, 0)); render();",
     [](int s) { return withImage(s, whiteImage(), translate(0, 0)); }, 2,
     [](SceneTest& t, const Picture&) -> ::testing::AssertionResult {
         // The buffer holds quadImage (rows in either order): each quarter one colour.
         const std::string corners = t.js(
             "[0, 15].map(function (y) { return [0, 15].map(function (x) { var i = (y * 16 + x) * 4;"
             "  return [read[i], read[i + 1], read[i + 2], read[i + 3]].join(' '); }).join('/'); }).join('|')");
         if (corners != "255 0 0 255/0 255 0 255|0 0 255 255/255 255 255 255" &&
             corners != "0 0 255 255/255 255 255 255|255 0 0 255/0 255 0 255")
             return ::testing::AssertionFailure() << "render buffer corners: " << corners;
         return ::testing::AssertionSuccess();
     },
     nullptr, nullptr, 1},
    {"CacheAsBitmapRedrawnOnlyWhenDirty", 64,
     "var c = add(stage, node(0)); c.setCacheAsBitmap(true);"
     "var q = add(c, bitmap(images.quad, 0, 0)); var w = add(c, bitmap(images.white, 20, 0));"
     "var g = add(c, bitmap(images.grid, 0, 20));"
     "render();"
     "render();"
     "w.setX(30); render();",
     [](int s) {
         Picture p = blank(s, s);
         paintImage(p, quadImage(), translate(0, 0));
         paintImage(p, whiteImage(), translate(30, 0));
         paintImage(p, gridImage(), translate(0, 20));
         return p;
     },
     2,
     [](SceneTest& t, const Picture&) -> ::testing::AssertionResult {
         // Three textures: three draws into the cache and one of it; a clean cache is one draw.
         const auto& d = t.frameDraws;
         if (d.size() < 3 || d[0] != 4 || d[1] != 1 || d[2] != 4)
             return ::testing::AssertionFailure() << "draw calls per frame: " << ::testing::PrintToString(d);
         return ::testing::AssertionSuccess();
     },
     nullptr, nullptr, 1},
    // ---- a mesh: a quad as two triangles, a third triangle with an index out of range dropped ----
    {"Mesh", 64,
     "var m = add(stage, node(12)); m.setX(8); m.setY(8);"
     "m.setDataToMesh([0, 0, 32, 0, 32, 32, 0, 32], [0, 1, 2, 0, 2, 3, 0, 1, 9], [0, 0, 1, 0, 1, 1, 0, 1]);"
     "m.setBitmapDataToMesh(whole(images.quad)); render();",
     [](int s) { return withImage(s, quadImage(), translate(8, 8) * scale(2, 2)); }, 2},
    // ---- many sprites: past the vertex arrays' capacity, so the walk flushes mid-frame ----
    {"TwentyThousandSpritesAcrossTheMidFrameFlush", 64,
     "var data = bitmapData(images.quad);"
     "var corners = [[2, 2], [10, 2], [2, 10], [10, 10]];"
     "for (var i = 0; i < 20000; i++) {"
     "  var k = corners[Math.floor(i / 4096) % 4], b = node(1);"
     "  b.setTexture(texture(data, [k[0], k[1], 1, 1, 0, 0, 1, 1, 16, 16], null)); b.setSmoothing(false);"
     "  b.setX(i % 64); b.setY(Math.floor(i / 64) % 64); add(stage, b);"
     "}"
     "render();",
     [](int s) {
         // The last sprite on each pixel wins: for pixel p < 20000 - 4·4096 that of round 4 (red),
         // else that of round 3 (white).
         Picture p = blank(s, s);
         for (int i = 0; i < 4096; ++i) fillRect(p, i % 64, i / 64, i % 64 + 1, i / 64 + 1, i < 20000 - 4 * 4096 ? kRed : kWhite);
         return p;
     },
     0,
     [](SceneTest& t, const Picture&) -> ::testing::AssertionResult {
         // One texture throughout: 80,000 vertices are more than 16-bit indices reach, so the
         // walk flushed at least once; still a few draw calls, never one per sprite.
         if (t.frameDraws.empty() || t.frameDraws.back() < 2 || t.frameDraws.back() > 6)
             return ::testing::AssertionFailure() << "draw calls: " << ::testing::PrintToString(t.frameDraws);
         return ::testing::AssertionSuccess();
     }},
    // ---- text and shape rasters at the canvas scale ----
    shapeAtCanvasScale("ShapeRasterAtCanvasScaleTwo", 2),
    shapeAtCanvasScale("ShapeRasterAtCanvasScaleThree", 3),
    textAtCanvasScale("TextRasterAtCanvasScaleTwo", 2),
    textAtCanvasScale("TextRasterAtCanvasScaleThree", 3),
    // ---- screen scale 2 with a margin: a 32 x 32 stage at canvas scale 2, shown 8 px in ----
    {"ScreenScaleTwoWithAMargin", 80,
     "velto_native.nrSetCanvasScaleFactor(2, 2, 2); velto_native.nrResize(32, 32);"
     "add(stage, bitmap(images.quad, 4, 4)); var r = add(stage, bitmap(images.white, 24, 24)); r.setTint(0x0000ff); render();",
     [](int s) {
         Picture p = blank(s, s);
         paintImage(p, quadImage(), translate(8, 8) * scale(2, 2) * translate(4, 4));
         paintImage(p, whiteImage(), translate(8, 8) * scale(2, 2) * translate(24, 24), 1, 0x0000ff);
         return p;
     },
     2, nullptr,
     [](SceneTest&) {
         ScreenAdapter::setViewMetrics(1.0, 80, 80);
         ScreenAdapter::setCanvasWidth(64);
         ScreenAdapter::setCanvasHeight(64);
         ScreenAdapter::setStyleWidth(64);
         ScreenAdapter::setStyleHeight(64);
         ScreenAdapter::setStyleLeft(8);
         ScreenAdapter::setStyleTop(8);
         ScreenAdapter::update();
     }},
};
#pragma GCC diagnostic pop

INSTANTIATE_TEST_SUITE_P(Scenes, SceneTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto::test
