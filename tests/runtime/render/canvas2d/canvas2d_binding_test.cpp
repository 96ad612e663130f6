// The script class CanvasRenderingContext2D on a whole runtime context (real engine, page adapter
// and Mesa GL): how each native function converts its arguments, what a wrong `this` and odd
// argument counts do, and pixels drawn through it read back with getImageData.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/context/runtime_services.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/util/base64.h"
#include "runtime/render/canvas2d/canvas2d_binding.h"
#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/web/dom/dom_node.h"
#include "runtime/web/image/image_codec.h"
#include "tests/support/adapter_fixture.h"

namespace velto::test {
namespace {

// Script helpers: canvas2d(w, h) makes a canvas of that size and answers its 2D context;
// px(c, x, y) is one pixel as "r,g,b,a"; pixels(c) every pixel of the canvas joined.
const char* const kHelpers = R"JS(
function canvas2d(w, h) {
  var canvas = velto_native.createCanvas(false);
  canvas.width = w;
  canvas.height = h;
  return canvas.getContext('2d');
}
function px(c, x, y) { return Array.prototype.join.call(c.getImageData(x, y, 1, 1).data, ','); }
function pixels(c) {
  return Array.prototype.join.call(c.getImageData(0, 0, c.canvas.width, c.canvas.height).data, ',');
}
)JS";

// Fixture that drives the class from script and checks it two ways: by the text a script
// expression evaluates to, through js(), or by the state of the native object behind a script
// value, through native(). SetUp must bring up the adapter, the script services and the screen in
// that order before the page starts and the helper functions can be defined.
class Canvas2DBindingTest : public AdapterTest {
protected:
    // Side of the attached screen. The canvases under test have sizes of their own, up to 48 x 24,
    // and are read back with getImageData, so they need not fit into it.
    static constexpr int kScreen = 32;

    void SetUp() override {
        // The product's wiring of what scripts reach (the classes, canvases and their contexts,
        // the image and canvas sources); the context's own services stay the recording ones.
        AdapterTest::SetUp();
        // A fatal assertion inside a called function returns from that function alone. Without
        // this check after each step SetUp would carry on with a half-built runtime.
        ASSERT_FALSE(HasFatalFailure());
        useProductScriptServices();
        ASSERT_FALSE(HasFatalFailure());
        attachScreen(kScreen);
        ASSERT_FALSE(HasFatalFailure());
        start(0);
        // Evaluated once the runtime has started, which makes canvas2d, px and pixels globals that
        // the scripts of each test can call.
        evaluate(kHelpers);
        // Drops the lines logged during start-up, so that logHas can match nothing but what the
        // test body caused.
        log.clear();
    }
    void TearDown() override {
        // Canvases made outside a document let go of their contexts, as the player's stop does.
        HTMLCanvasElement::releaseAllContexts();
        // The base class goes last: the canvas contexts above have to be released while the
        // runtime they belong to still exists.
        AdapterTest::TearDown();
    }
    // The native behind a script expression's value.
    Canvas2DContext* native(const std::string& expression) {
        // Goes to JavaScriptCore directly because js() answers text, while the lookup below needs
        // the value itself. The expression runs in the global scope, so it sees the variables that
        // evaluate() left there.
        JSGlobalContextRef context = ctx->scriptEngine()->context();
        JSStringRef source = JsUtil::createString(expression.c_str());
        JSValueRef value = JSEvaluateScript(context, source, nullptr, nullptr, 0, nullptr);
        JSStringRelease(source);
        // JSEvaluateScript answers null when the script throws, and the exception is dropped
        // because no place for it was passed. A throwing expression therefore ends as nullptr,
        // which callers catch with ASSERT_NE.
        return value ? canvas2dContextOf(context, value) : nullptr;
    }
    bool logHas(const std::string& part) {
        // Matches a part of the line, so whatever else a line carries around the message doesn't
        // matter.
        for (const auto& line : log.lines())
            if (line.text.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(Canvas2DBindingTest, TheClassIsPublishedButNotConstructible) {
    // Answers 'none' when nothing is thrown, so a constructor that works by mistake shows up as a
    // text mismatch.
    evaluate("function thrown(f) { try { f(); return 'none'; } catch (e) { return String(e); } }");
    EXPECT_EQ(js("thrown(function () { new velto_native.CanvasRenderingContext2D(); })"),
              "TypeError: function is not a constructor");
    EXPECT_EQ(js("thrown(function () { new CanvasRenderingContext2D(1, 2); })"),
              "TypeError: function is not a constructor");
    // Both names must hold the same object. With two separate ones, instanceof through one name
    // could fail for contexts made under the other.
    EXPECT_EQ(js("window.CanvasRenderingContext2D === velto_native.CanvasRenderingContext2D"), "true");
    evaluate("var c = canvas2d(8, 8);");
    // getContext yields a real instance although new is refused, so scripts can still test for the
    // class and reach its prototype.
    EXPECT_EQ(js("c instanceof CanvasRenderingContext2D"), "true");
    ASSERT_NE(native("c"), nullptr);
    // 38 natives on the prototype, all functions.
    EXPECT_EQ(js("['scale', 'rotate', 'translate', 'transform', 'setTransform', 'save', 'restore',"
                 " 'nativeDrawImage', 'nativeDrawCanvas', 'nativeSetComposite', 'nativeSetGlobalAlpha',"
                 " 'nativeSetFillStyle', 'nativeSetLineWidth', 'nativeSetLineCap', 'nativeSetStrokeStyle',"
                 " 'nativeSetFontInfo', 'clearRect', 'beginPath', 'closePath', 'clip', 'fill', 'fillRect',"
                 " 'stroke', 'rect', 'moveTo', 'lineTo', 'quadraticCurveTo', 'bezierCurveTo', 'nativeArc',"
                 " 'nativeSetFontPath', 'nativeGetTextWidth', 'nativeSetTextBaseline', 'nativeSetTextAlign',"
                 " 'strokeText', 'fillText', 'nativeGetImageData', 'nativePutImageData', 'toTempFilePathSync']"
                 ".filter(function (n) { return typeof c[n] !== 'function'; }).join()"),
              "");
}

// Calls natives with a `this` that is no 2D context. The arguments are ordinary ones, which leaves
// the receiver as the one thing wrong.
TEST_F(Canvas2DBindingTest, AForeignThisDoesNothing) {
    evaluate("var c = canvas2d(8, 8); var P = CanvasRenderingContext2D.prototype;");
    // The receivers are a plain object, null, a canvas element instead of its context, a native
    // image and a number: both values without a native object and values backed by one of another
    // class.
    const char* const calls[] = {
        "P.fillRect.call({}, 0, 0, 8, 8)",
        "P.fillRect.call(null, 0, 0, 8, 8)",
        "P.nativeSetFillStyle.call(velto_native.createCanvas(false), 0xFF0000FF)",
        "P.nativeGetTextWidth.call(new Image().nativeImage, 'x')",
        "P.toTempFilePathSync.call(7, 0, 0, 1, 1, 1, 1, false, 1)",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        // nativeGetTextWidth and toTempFilePathSync otherwise answer a number and a string. With a
        // foreign receiver they too must answer undefined, and without throwing.
        EXPECT_EQ(js(call), "undefined");
    }
    // The context c is a bystander: its fill colour is still the initial black and no frame has
    // begun, so none of the calls landed on an existing context.
    Canvas2DContext* c = native("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->fillColor(), 0x000000FFu);
    EXPECT_FALSE(c->frameBegun());
}

// Runs a statement on a fresh context and checks the native state it leaves. No drawing is needed,
// because the setters store their values at once.
TEST_F(Canvas2DBindingTest, ArgumentsConvertAsTheNativesTakeThem) {
    struct Case {
        const char* statements;
        // Receives the native context behind c after the statements have run.
        std::function<void(Canvas2DContext*)> check;
    };
    // Colours are packed as 0xRRGGBBAA. For example -16776961 plus 2^32 is 4278190335, which is
    // 0xFF0000FF, opaque red. In 'rgba(300, 0, 0, 0.5)' the red is limited to 255 and the alpha
    // 127.5 is cut to 127, giving 0xFF00007F. The short form '#0f08' doubles each digit to 00 FF
    // 00 88.
    const Case cases[] = {
        // A fresh context fills black, as the layer's fillStyle says.
        {"", [](Canvas2DContext* n) { EXPECT_EQ(n->fillColor(), 0x000000FFu); }},
        {"c.nativeSetFontInfo(12)", [](Canvas2DContext* n) {
             EXPECT_EQ(n->fontSize(), 12.0f);
             // Arguments left out count as false.
             EXPECT_FALSE(n->bold());
             EXPECT_FALSE(n->italic());
         }},
        {"c.nativeSetFontInfo('14', 1, 'yes')", [](Canvas2DContext* n) {
             // The text '14' converts to a number, while 1 and 'yes' convert to true by the script
             // rules for booleans.
             EXPECT_EQ(n->fontSize(), 14.0f);
             EXPECT_TRUE(n->bold());
             EXPECT_TRUE(n->italic());
         }},
        {"c.nativeSetFontInfo(NaN)", [](Canvas2DContext* n) { EXPECT_EQ(n->fontSize(), 0.0f); }},
        // Packed colours: the signed form of the same bits is the same colour.
        {"c.nativeSetFillStyle(-16776961)", [](Canvas2DContext* n) { EXPECT_EQ(n->fillColor(), 0xFF0000FFu); }},
        {"c.nativeSetFillStyle(0xFF0000FF)", [](Canvas2DContext* n) { EXPECT_EQ(n->fillColor(), 0xFF0000FFu); }},
        {"c.nativeSetStrokeStyle(-1)", [](Canvas2DContext* n) { EXPECT_EQ(n->strokeColor(), 0xFFFFFFFFu); }},
        // Counts other than one or two change nothing.
        {"c.nativeSetFillStyle(0x0000FFFF); c.nativeSetFillStyle()",
         [](Canvas2DContext* n) { EXPECT_EQ(n->fillColor(), 0x0000FFFFu); }},
        {"c.nativeSetFillStyle(0x0000FFFF); c.nativeSetFillStyle(1, 2, 3)",
         [](Canvas2DContext* n) { EXPECT_EQ(n->fillColor(), 0x0000FFFFu); }},
        // The layer's texts reach the native packed.
        {"c.fillStyle = 'rgba(300, 0, 0, 0.5)'", [](Canvas2DContext* n) { EXPECT_EQ(n->fillColor(), 0xFF00007Fu); }},
        {"c.strokeStyle = '#0f08'", [](Canvas2DContext* n) { EXPECT_EQ(n->strokeColor(), 0x00FF0088u); }},
        // A gradient leaves the text colour and sends its record.
        {"c.fillStyle = '#00ff00'; var g = c.createLinearGradient(0, 0, 8, 0); g.addColorStop(0, 'red');"
         " g.addColorStop(1, 'blue'); c.fillStyle = g;",
         [](Canvas2DContext* n) {
             // Still the green set before the gradient: the plain colour and the gradient are kept
             // side by side.
             EXPECT_EQ(n->fillColor(), 0x00FF00FFu);
             EXPECT_TRUE(n->state().fill.isGradient);
             // Kind 0 is what createLinearGradient produces.
             EXPECT_EQ(n->state().fill.gradientKind, 0);
             // The record has a fixed part of 16 and 8 more for each colour stop, so two stops
             // make 32.
             EXPECT_EQ(n->state().fill.gradient.size(), 16u + 2 * 8u);
         }},
        {"c.nativeSetComposite(11)", [](Canvas2DContext* n) { EXPECT_EQ(n->compositeOperation(), 11u); }},
        {"c.globalCompositeOperation = 'destination-out'",
         [](Canvas2DContext* n) { EXPECT_EQ(n->compositeOperation(), 7u); }},
        {"c.nativeSetGlobalAlpha('0.5')", [](Canvas2DContext* n) { EXPECT_EQ(n->globalAlpha(), 0.5f); }},
        {"c.nativeSetLineWidth(3.5)", [](Canvas2DContext* n) { EXPECT_EQ(n->state().lineWidth, 3.5f); }},
        {"c.lineWidth = '6'", [](Canvas2DContext* n) { EXPECT_EQ(n->state().lineWidth, 6.0f); }},
        {"c.lineCap = 'square'", [](Canvas2DContext* n) { EXPECT_EQ(n->state().lineCap, 2); }},
        {"c.lineCap = 'round'", [](Canvas2DContext* n) { EXPECT_EQ(n->state().lineCap, 1); }},
        {"c.textBaseline = 'bottom'", [](Canvas2DContext* n) { EXPECT_EQ(n->textBaseline(), 5u); }},
        {"c.nativeSetTextBaseline('start')", [](Canvas2DContext* n) { EXPECT_EQ(n->textBaseline(), 3u); }},
        {"c.textAlign = 'right'", [](Canvas2DContext* n) { EXPECT_EQ(n->textAlign(), 2u); }},
        {"c.nativeSetTextAlign()", [](Canvas2DContext* n) { EXPECT_EQ(n->textAlign(), 0u); }},
        {"c.font = 'bold 20px sans-serif'", [](Canvas2DContext* n) {
             EXPECT_EQ(n->fontSize(), 20.0f);
             EXPECT_TRUE(n->bold());
         }},
        {"c.setTransform(1, 2, 3, 4, 5, 6)", [](Canvas2DContext* n) {
             // The six arguments land in order in elements 0 to 5. Checking the first, the fourth
             // and the last would show a shifted or swapped order.
             const float* t = n->state().transform;
             EXPECT_EQ(t[0], 1.0f);
             EXPECT_EQ(t[3], 4.0f);
             EXPECT_EQ(t[5], 6.0f);
         }},
        // NaN and non-numbers convert to 0: the translation moves nothing.
        {"c.translate(NaN, 'x')", [](Canvas2DContext* n) {
             // Elements 4 and 5 hold the translation, which stays at its initial zero.
             EXPECT_EQ(n->state().transform[4], 0.0f);
             EXPECT_EQ(n->state().transform[5], 0.0f);
         }},
        {"c.save(); c.save(); c.restore()", [](Canvas2DContext* n) { EXPECT_EQ(n->saveDepth(), 1u); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.statements);
        // Each case gets a new canvas under the same name c, so no style carries over from the
        // case before. An empty statement leaves the context as it was created.
        evaluate(std::string("var c = canvas2d(8, 8);") + k.statements);
        Canvas2DContext* n = native("c");
        ASSERT_NE(n, nullptr);
        k.check(n);
    }
}

// The same colour conversions seen from the other end, as the pixel that a filled rectangle
// leaves.
TEST_F(Canvas2DBindingTest, StylesFillWithThePackedColour) {
    struct Case {
        const char* statements;
        const char* pixel;
    };
    // Calling the setter without arguments keeps the previous blue, while the single argument 0 is
    // a real colour with alpha 0 and leaves the canvas transparent. A text that names no colour
    // and a plain object both end up as opaque white.
    const Case cases[] = {
        {"", "0,0,0,255"},  // the fresh context's black
        {"c.nativeSetFillStyle(-16776961)", "255,0,0,255"},
        {"c.nativeSetFillStyle(0x00FF00FF)", "0,255,0,255"},
        {"c.nativeSetFillStyle(0x0000FFFF); c.nativeSetFillStyle()", "0,0,255,255"},
        {"c.nativeSetFillStyle(0x0000FFFF); c.nativeSetFillStyle(0)", "0,0,0,0"},
        {"c.fillStyle = 'no colour'", "255,255,255,255"},
        {"c.fillStyle = {}", "255,255,255,255"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.statements);
        // The rectangle covers the whole canvas, so the pixel read at (4, 4) lies well away from
        // its edges.
        evaluate(std::string("var c = canvas2d(8, 8);") + k.statements + "; c.fillRect(0, 0, 8, 8);");
        EXPECT_EQ(js("px(c, 4, 4)"), k.pixel);
    }
}

// Probes the corners of the cleared area from both sides to pin down how fractional arguments
// become whole pixels.
TEST_F(Canvas2DBindingTest, ClearRectTakesTheIntegerRectangle) {
    evaluate("var c = canvas2d(16, 16); c.fillStyle = '#ff0000'; c.fillRect(0, 0, 16, 16);"
             " c.clearRect(0.9, 0.9, 10.9, 10.9);");
    // (0.9, 0.9, 10.9, 10.9) truncates to (0, 0, 10, 10).
    for (const auto& [x, y] : {std::pair{0, 0}, {9, 9}, {0, 9}, {9, 0}, {5, 5}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(js("px(c, " + std::to_string(x) + ", " + std::to_string(y) + ")"), "0,0,0,0");
    }
    // These are the first pixels beyond the cleared area. Had 10.9 been rounded to 11, (10, 10)
    // would be cleared; had 0.9 been rounded to 1, (0, 0) above would still be red.
    for (const auto& [x, y] : {std::pair{10, 10}, {10, 0}, {0, 10}, {15, 15}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(js("px(c, " + std::to_string(x) + ", " + std::to_string(y) + ")"), "255,0,0,255");
    }
}

TEST_F(Canvas2DBindingTest, FillTextWithOnlyXDrawsAtZeroAndIgnoresTheMaximumWidth) {
    // text() draws on a new canvas with the same font, baseline and colour each time and answers
    // every pixel as one string. Two calls give equal strings only if the pictures are identical.
    // The baseline 'top' puts the glyphs below y, so that text at y = 0 still lands on the canvas.
    evaluate(R"JS(
      function text(draw) {
        var c = canvas2d(48, 24);
        c.font = '16px sans-serif';
        c.textBaseline = 'top';
        c.fillStyle = '#000000';
        draw(c);
        return pixels(c);
      }
      var onlyX = text(function (c) { c.fillText('Hi', 1); });
      var atZero = text(function (c) { c.fillText('Hi', 1, 0); });
      var maxWidth = text(function (c) { c.fillText('Hi', 1, 0, 2); });
      var moved = text(function (c) { c.fillText('Hi', 1, 4); });
      var empty = text(function () {});
    )JS");
    EXPECT_EQ(js("onlyX !== empty"), "true");  // something was drawn
    EXPECT_EQ(js("onlyX === atZero"), "true");
    // Two pixels are far less than 'Hi' needs at 16px, so a limit that took effect would change
    // the picture.
    EXPECT_EQ(js("maxWidth === atZero"), "true");
    EXPECT_EQ(js("moved !== atZero"), "true");  // the control: another y is seen
}

// A 4 x 4 PNG of one colour, as a data URL.
std::string pngDataUrl(uint8_t r, uint8_t g, uint8_t b) {
    // 4 x 4 pixels of four bytes, 64 in all.
    std::vector<uint8_t> rgba(4 * 4 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    uint64_t length = 0;
    // The encoder allocates the result and reports its size through length; the buffer belongs to
    // the caller, who frees it below.
    uint8_t* png = encodePng(false, rgba.data(), 4, 4, &length);
    // Copied with an explicit length, because PNG data contains zero bytes at which a plain C
    // string would end.
    std::string bytes(reinterpret_cast<char*>(png), length);
    free(png);
    return "data:image/png;base64," + base64EncodeToString(bytes);
}

TEST_F(Canvas2DBindingTest, ImageDrawsTakeTwoFourOrEightNumbers) {
    evaluate("var img = new Image(); img.src = '" + pngDataUrl(0, 0, 255) + "';");
    // The source is decoded over the following frames, so frames are run until the image reports
    // complete. The draws below need its pixels.
    ASSERT_TRUE(framesUntil([&] { return js("img.complete") == "true"; }));
    struct Case {
        const char* call;
        const char* pixel;  // at (2, 2) of an 8 x 8 canvas
    };
    // After the image come either a position, a target rectangle, or a source rectangle followed
    // by a target rectangle. The 4 x 4 image covers (2, 2) even unscaled, so a blue pixel there
    // means that the call drew and 0,0,0,0 that it was ignored.
    const Case cases[] = {
        {"c.nativeDrawImage(img.nativeImage, 0, 0)", "0,0,255,255"},
        {"c.nativeDrawImage(img.nativeImage, 0, 0, 8, 8)", "0,0,255,255"},
        {"c.nativeDrawImage(img.nativeImage, 0, 0, 4, 4, 0, 0, 8, 8)", "0,0,255,255"},
        {"c.drawImage(img, 0, 0)", "0,0,255,255"},
        // Any other count draws nothing.
        {"c.nativeDrawImage(img.nativeImage, 0, 0, 4, 4, 0, 0)", "0,0,0,0"},
        {"c.nativeDrawImage(img.nativeImage, 0)", "0,0,0,0"},
        {"c.nativeDrawImage(img.nativeImage, 0, 0, 4, 4, 0, 0, 8, 8, 9)", "0,0,0,0"},
        // Not an image: nothing (and the line that says so).
        {"c.nativeDrawImage({}, 0, 0)", "0,0,0,0"},
        {"c.nativeDrawImage(null, 0, 0, 8, 8)", "0,0,0,0"},
        {"c.nativeDrawCanvas(img.nativeImage, 0, 0)", "0,0,0,0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.call);
        // A new canvas for each call, so blue left by an earlier case can't pass for a result.
        evaluate(std::string("var c = canvas2d(8, 8);") + k.call);
        EXPECT_EQ(js("px(c, 2, 2)"), k.pixel);
    }
    EXPECT_TRUE(logHas("nativeDrawImage: image is null"));
    // A canvas draws from its pixels.
    evaluate("var from = canvas2d(4, 4); from.fillStyle = '#00ff00'; from.fillRect(0, 0, 4, 4);"
             "var c = canvas2d(8, 8); c.nativeDrawCanvas(from.canvas, 0, 0, 8, 8);");
    // The source canvas is 4 x 4, so (6, 6) turns green only if the four numbers scaled it up to 8
    // x 8.
    EXPECT_EQ(js("px(c, 6, 6)"), "0,255,0,255");
    // Six numbers are no accepted form for canvases either, although the source holds a picture.
    evaluate("var c = canvas2d(8, 8); c.nativeDrawCanvas(from.canvas, 0, 0, 4, 4, 0, 0);");
    EXPECT_EQ(js("px(c, 2, 2)"), "0,0,0,0");
}

// Sends bytes from script into the canvas and back, through the typed arrays of ImageData and
// through arrays passed to the native directly.
TEST_F(Canvas2DBindingTest, PixelsGoInAndComeBackThroughTheByteArguments) {
    // The loop steps by one pixel: i is 0, 4, 8 and 12, which gives the reds 0, 40, 80 and 120.
    // Distinct values show a swapped row or column in the comparison below.
    evaluate(R"JS(
      var c = canvas2d(4, 4);
      var image = c.createImageData(2, 2);
      for (var i = 0; i < 16; i += 4) { image.data[i] = 10 * i; image.data[i + 1] = 200; image.data[i + 2] = 3; image.data[i + 3] = 255; }
      c.putImageData(image, 1, 1);
    )JS");
    EXPECT_EQ(js("Array.prototype.join.call(c.getImageData(1, 1, 2, 2).data, ',')"),
              "0,200,3,255,40,200,3,255,80,200,3,255,120,200,3,255");
    // This pixel lies beside the 2 x 2 block placed at (1, 1) and must stay transparent.
    EXPECT_EQ(js("px(c, 0, 0)"), "0,0,0,0");
    // A plain array works as the output too; a short one is left as it was.
    EXPECT_EQ(js("(function () { var out = [0, 0, 0, 0]; c.nativeGetImageData(1, 1, 1, 1, out); return out; })()"),
              "0,200,3,255");
    // One pixel needs four bytes. With three the native writes none of them, not the part that
    // would fit.
    EXPECT_EQ(js("(function () { var out = new Uint8Array(3); c.nativeGetImageData(1, 1, 1, 1, out); return out; })()"),
              "0,0,0");
    // The text width is a number; a temporary file path is a string.
    EXPECT_EQ(js("typeof c.nativeGetTextWidth('abc')"), "number");
    // Just the type is checked, since the path itself is chosen by the environment.
    EXPECT_EQ(js("typeof c.toTempFilePathSync(0, 0, 4, 4, 4, 4, false, 1)"), "string");
}

}  // namespace
}  // namespace velto::test
