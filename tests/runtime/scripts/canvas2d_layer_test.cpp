// The page adapter's Canvas 2D layer in the runtime: what its style properties, gradients, font,
// image data and drawImage send to the native methods, recorded on a context object whose native
// methods are replaced by recorders (the class and its prototype are the product's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/context/runtime_services.h"
#include "tests/support/adapter_fixture.h"

namespace velto::test {
namespace {

// A context with the product's prototype whose native... methods only record their calls as
// name(arg,arg...): numbers as given, ArrayBuffers as their bytes in hex, typed arrays by
// kind and length.
const char* const kRecorder = R"JS(
var sent = [];
function show(v) {
  if (v instanceof ArrayBuffer) {
    return 'bytes:' + Array.prototype.map.call(new Uint8Array(v), function (b) {
      return (b < 16 ? '0' : '') + b.toString(16);
    }).join('');
  }
  if (ArrayBuffer.isView(v)) return v.constructor.name + ':' + v.length;
  if (v !== null && typeof v === 'object') return 'object';
  return String(v);
}
function recorder() {
  var c = Object.create(CanvasRenderingContext2D.prototype);
  ['nativeDrawImage', 'nativeDrawCanvas', 'nativeSetComposite', 'nativeSetGlobalAlpha',
   'nativeSetFillStyle', 'nativeSetLineWidth', 'nativeSetLineCap', 'nativeSetStrokeStyle',
   'nativeSetFontInfo', 'nativeArc', 'nativeSetFontPath', 'nativeGetTextWidth',
   'nativeSetTextBaseline', 'nativeSetTextAlign', 'nativeGetImageData',
   'nativePutImageData', 'nativeSave', 'nativeRestore'].forEach(function (name) {
    c[name] = function () {
      sent.push(name + '(' + Array.prototype.map.call(arguments, show).join(',') + ')');
      if (name === 'nativeGetTextWidth') return 42.5;
      if (name === 'nativeGetImageData') arguments[4][0] = 7;
    };
  });
  return c;
}
function sends() { return sent.splice(0).join(' '); }
var c = recorder();
)JS";

class Canvas2DLayerTest : public AdapterTest {
protected:
    void SetUp() override {
        // The product's script classes (the 2D context class among them) on the recording
        // context, so that the adapter installs its layer on the real prototype.
        const RuntimeServices product = RuntimeServices::standard();
        AdapterTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        RuntimeServices table = ctx->services();
        table.script = product.script;
        ContextTest::makeContext(std::move(table));
        ASSERT_FALSE(HasFatalFailure());
        start(0);
        evaluate(kRecorder);
        log.clear();
    }
    // Runs the statements, then answers what they sent.
    std::string sendsOf(const std::string& statements) {
        evaluate(statements);
        return js("sends()");
    }
    bool logHas(const std::string& part) {
        const auto lines = log.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const ConsoleLine& l) { return l.text.find(part) != std::string::npos; });
    }
};

TEST_F(Canvas2DLayerTest, ColourTextsArePackedRedToAlpha) {
    struct Case {
        const char* text;
        uint32_t rgba;
        bool fails;
    };
    const Case cases[] = {
        {"'#0f08'", 0x00FF0088u, false},  // each digit doubled, alpha last
        {"'#f00'", 0xFF0000FFu, false},
        {"'#FF8000'", 0xFF8000FFu, false},  // lower-cased first
        {"'#11223344'", 0x11223344u, false},
        {"'rgb(1, 2, 3)'", 0x010203FFu, false},
        {"'rgb( 10 ,20,  30 )'", 0x0A141EFFu, false},
        {"'rgba(300, 0, 0, 0.5)'", 0xFF00007Fu, false},  // clamped; alpha 127.5 truncated
        {"'rgba(0, 0, 255, 2)'", 0x0000FFFFu, false},
        {"'rgba(0, 0, 0, -1)'", 0x00000000u, false},
        {"'hsl(0, 100%, 50%)'", 0xFF0000FFu, false},
        {"'hsl(240, 100%, 50%)'", 0x0000FFFFu, false},
        {"'hsla(120, 100%, 25%, 0.5)'", 0x007F007Fu, false},
        {"'hsl(0, 0%, 100%)'", 0xFFFFFFFFu, false},
        {"'hsl(400, 100%, 50%)'", 0xFF0000FFu, false},  // hue clamped to 360
        {"'orange'", 0xFFA500FFu, false},
        {"'Navy'", 0x000080FFu, false},
        {"'gray'", 0x808080FFu, false},
        // Failures: opaque white and the warning.
        {"'no colour'", 0xFFFFFFFFu, true},
        {"''", 0xFFFFFFFFu, true},
        {"'#12345'", 0xFFFFFFFFu, true},
        {"'#ggg'", 0xFFFFFFFFu, true},
        {"'rgb(1, 2)'", 0xFFFFFFFFu, true},
        {"'rgb(a, b, c)'", 0xFFFFFFFFu, true},
        {"'hsl(0, 100, 50%)'", 0xFFFFFFFFu, true},  // saturation without %
        {"42", 0xFFFFFFFFu, true},
        {"null", 0xFFFFFFFFu, true},
        {"{}", 0xFFFFFFFFu, true},  // an object that is no gradient of this layer
        {"{ _kind: 0, _geometry: [0, 0, 1, 1], _stops: [] }", 0xFFFFFFFFu, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        log.clear();
        // The one-argument send, its low 32 bits unsigned, and the getter's answer.
        evaluate(std::string("var v = ") + k.text + "; c.fillStyle = v; c.strokeStyle = v;");
        EXPECT_EQ(js("sent.length"), "2");
        EXPECT_EQ(js("sent[0].split(',').length"), "1");
        EXPECT_EQ(js("(Number(sent[0].slice(19, -1)) >>> 0) === (Number(sent[1].slice(21, -1)) >>> 0)"), "true");
        EXPECT_EQ(js("Number(sends().split(' ')[0].slice(19, -1)) >>> 0"), std::to_string(k.rgba));
        EXPECT_EQ(js("c.fillStyle === v && c.strokeStyle === v"), "true");
        EXPECT_EQ(logHas("parseColorString failed: ("), k.fails);
    }
    // A parse error also says what went wrong.
    log.clear();
    evaluate("c.fillStyle = '#12345'");
    EXPECT_TRUE(logHas("parseColorString error: #12345"));
    EXPECT_TRUE(logHas("parseColorString failed: (#12345)"));
}

TEST_F(Canvas2DLayerTest, RedColoursGoOutAsTheSignedFormOfTheirBits) {
    // The shifts give a negative number for red >= 128; the receivers take the low 32 bits.
    EXPECT_EQ(sendsOf("c.fillStyle = '#ff0000'"), "nativeSetFillStyle(-16776961)");
    EXPECT_EQ(sendsOf("c.fillStyle = '#7f0000'"), "nativeSetFillStyle(2130706687)");
}

TEST_F(Canvas2DLayerTest, AFreshContextAnswersTheCanvasDefaultsAndSendsNothing) {
    EXPECT_EQ(js("[c.fillStyle, c.strokeStyle, c.font, c.globalAlpha, c.globalCompositeOperation, c.lineCap,"
                 " c.lineWidth, c.textAlign, c.textBaseline, c.imageSmoothingEnabled].join('|')"),
              "#000000|#000|10px sans-serif|1|source-over|butt|1|left|alphabetic|true");
    EXPECT_EQ(js("JSON.stringify(c.getContextAttributes())"), "{\"alpha\":true}");
    EXPECT_EQ(js("sends()"), "");
    // Each context has its own state.
    EXPECT_EQ(js("(function () { var d = recorder(); c.lineCap = 'round'; return d.lineCap; })()"), "butt");
}

TEST_F(Canvas2DLayerTest, FontTextsSendThePathBeforeTheInformation) {
    struct Case {
        const char* font;
        const char* sends;
    };
    const Case cases[] = {
        {"bold 20px Arial", "nativeSetFontPath(Arial) nativeSetFontInfo(20,true,false)"},
        // The same face again: only the information.
        {"italic 20px Arial", "nativeSetFontInfo(20,false,true)"},
        {"bold italic 12px Courier New", "nativeSetFontPath(Courier New) nativeSetFontInfo(12,true,true)"},
        // The face is everything after the size word, commas included.
        {"16px Mapped, sans-serif", "nativeSetFontPath(Mapped, sans-serif) nativeSetFontInfo(16,false,false)"},
        {"16px Mapped", "nativeSetFontPath(/fonts/mapped.ttf) nativeSetFontInfo(16,false,false)"},
        // No size in px, or no face: nothing.
        {"bold Arial", ""},
        {"20px", ""},
        {"12pt Arial", ""},
    };
    evaluate("velto.registerFontMapping('Mapped', '/fonts/mapped.ttf')");
    EXPECT_EQ(js("velto_native.fontMapping.Mapped"), "/fonts/mapped.ttf");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.font);
        EXPECT_EQ(sendsOf(std::string("c.font = '") + k.font + "'"), k.sends);
        EXPECT_EQ(js("c.font"), k.font);
    }
    // Assigning the same text twice: the path once, the information twice.
    evaluate("c.font = '30px Twice'; c.font = '30px Twice'");
    EXPECT_EQ(js("sends()"),
              "nativeSetFontPath(Twice) nativeSetFontInfo(30,false,false) nativeSetFontInfo(30,false,false)");
}

TEST_F(Canvas2DLayerTest, LineWidthCapAndCompositeNames) {
    struct Case {
        const char* statement;
        const char* sends;
        const char* getter;  // expression read after the statement
        const char* value;
    };
    const Case cases[] = {
        {"c.lineWidth = 3", "nativeSetLineWidth(3)", "c.lineWidth", "3"},
        {"c.lineWidth = '4'", "nativeSetLineWidth(4)", "c.lineWidth", "4"},
        {"c.lineWidth = [5, 9]", "nativeSetLineWidth(5)", "c.lineWidth", "5"},
        {"c.lineWidth = -1", "", "c.lineWidth", "5"},
        {"c.lineWidth = 0", "", "c.lineWidth", "5"},
        {"c.lineWidth = 'wide'", "", "c.lineWidth", "5"},
        {"c.lineWidth = true", "", "c.lineWidth", "5"},
        {"c.lineWidth = 0.5", "nativeSetLineWidth(0.5)", "c.lineWidth", "0.5"},
        {"c.lineCap = 'round'", "nativeSetLineCap(1)", "c.lineCap", "round"},
        {"c.lineCap = 'square'", "nativeSetLineCap(2)", "c.lineCap", "square"},
        {"c.lineCap = 'butt'", "nativeSetLineCap(0)", "c.lineCap", "butt"},
        {"c.lineCap = 'odd'", "nativeSetLineCap(0)", "c.lineCap", "odd"},
        {"c.globalCompositeOperation = 'source-over'", "", "c.globalCompositeOperation", "source-over"},
        {"c.globalCompositeOperation = 'source-in'", "nativeSetComposite(2)", "c.globalCompositeOperation", "source-in"},
        {"c.globalCompositeOperation = 'source-out'", "nativeSetComposite(3)", "c.globalCompositeOperation", "source-out"},
        {"c.globalCompositeOperation = 'source-atop'", "nativeSetComposite(4)", "c.globalCompositeOperation", "source-atop"},
        {"c.globalCompositeOperation = 'destination-over'", "nativeSetComposite(5)", "c.globalCompositeOperation", "destination-over"},
        {"c.globalCompositeOperation = 'destination-in'", "nativeSetComposite(6)", "c.globalCompositeOperation", "destination-in"},
        {"c.globalCompositeOperation = 'destination-out'", "nativeSetComposite(7)", "c.globalCompositeOperation", "destination-out"},
        {"c.globalCompositeOperation = 'destination-atop'", "nativeSetComposite(8)", "c.globalCompositeOperation", "destination-atop"},
        {"c.globalCompositeOperation = 'lighter'", "nativeSetComposite(9)", "c.globalCompositeOperation", "lighter"},
        {"c.globalCompositeOperation = 'copy'", "nativeSetComposite(10)", "c.globalCompositeOperation", "copy"},
        {"c.globalCompositeOperation = 'xor'", "nativeSetComposite(11)", "c.globalCompositeOperation", "xor"},
        {"c.globalCompositeOperation = 'multiply'", "", "c.globalCompositeOperation", "xor"},
        {"c.globalCompositeOperation = 'xor'", "", "c.globalCompositeOperation", "xor"},
        {"c.globalCompositeOperation = 'source-over'", "nativeSetComposite(1)", "c.globalCompositeOperation", "source-over"},
        // Text alignment and alpha go out only when they change.
        {"c.textAlign = 'left'", "", "c.textAlign", "left"},
        {"c.textAlign = 'center'", "nativeSetTextAlign(center)", "c.textAlign", "center"},
        {"c.textAlign = 'center'", "", "c.textAlign", "center"},
        {"c.textBaseline = 'top'", "nativeSetTextBaseline(top)", "c.textBaseline", "top"},
        {"c.textBaseline = 'top'", "", "c.textBaseline", "top"},
        {"c.globalAlpha = 1", "", "c.globalAlpha", "1"},
        {"c.globalAlpha = 0.25", "nativeSetGlobalAlpha(0.25)", "c.globalAlpha", "0.25"},
        {"c.setLineDash([4, 2])", "", "c.lineWidth", "0.5"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.statement);
        EXPECT_EQ(sendsOf(k.statement), k.sends);
        EXPECT_EQ(js(k.getter), k.value);
    }
}

TEST_F(Canvas2DLayerTest, GradientsGoOutAsLittleEndianRecords) {
    // Linear: x0 y0 x1 y1 as floats; each stop an offset (float) and a packed colour (u32).
    // 1.0f = 0000803f, 2.0f = 00000040, 0.5f = 0000003f, 10.0f = 00002041.
    EXPECT_EQ(sendsOf(R"JS(
      var g = c.createLinearGradient(0, 1, 2, 10);
      g.addColorStop(0, '#11223344');
      g.addColorStop(0.5, 'rgba(0, 0, 255, 0.5)');
      c.fillStyle = g;
    )JS"),
              "nativeSetFillStyle(0,bytes:"
              "00000000" "0000803f" "00000040" "00002041"
              "00000000" "44332211"
              "0000003f" "7fff0000" ")");
    EXPECT_EQ(js("c.fillStyle === g"), "true");
    // Radial: x0 y0 r0 x1 y1 r1; no stops is a record of the geometry alone; a stop colour that
    // fails to parse is white.
    EXPECT_EQ(sendsOf(R"JS(
      var r = c.createRadialGradient(1, 2, 0.5, 1, 2, 10);
      c.strokeStyle = r;
      r.addColorStop(1, 'none');
      c.strokeStyle = r;
    )JS"),
              "nativeSetStrokeStyle(1,bytes:"
              "0000803f" "00000040" "0000003f" "0000803f" "00000040" "00002041) "
              "nativeSetStrokeStyle(1,bytes:"
              "0000803f" "00000040" "0000003f" "0000803f" "00000040" "00002041"
              "0000803f" "ffffffff)");
}

TEST_F(Canvas2DLayerTest, DrawImageChecksItsSourceAndCount) {
    evaluate(R"JS(
      var image = { nativeImage: { native: true } };
      var canvas = { nativeTypeMarker: 1 };
      function thrown(f) { try { f(); return 'none'; } catch (e) { return e instanceof Error ? e.message : 'not an Error'; } }
    )JS");
    struct Case {
        const char* call;
        const char* thrown;
        const char* sends;
    };
    const Case cases[] = {
        {"c.drawImage()", "INVALID_STATE_ERR", ""},
        {"c.drawImage(null, 1, 2)", "INVALID_STATE_ERR", ""},
        {"c.drawImage(undefined, 1, 2)", "INVALID_STATE_ERR", ""},
        {"c.drawImage(image, 1, 2, 3)", "ARGUMENTS_NUMBER_ERR", ""},
        {"c.drawImage(image)", "ARGUMENTS_NUMBER_ERR", ""},
        {"c.drawImage(image, 1, 2, 3, 4, 5, 6)", "ARGUMENTS_NUMBER_ERR", ""},
        {"c.drawImage(image, 1, 2)", "none", "nativeDrawImage(object,1,2)"},
        {"c.drawImage(image, 1, 2, 3, 4)", "none", "nativeDrawImage(object,1,2,3,4)"},
        {"c.drawImage(image, 1, 2, 3, 4, 5, 6, 7, 8)", "none", "nativeDrawImage(object,1,2,3,4,5,6,7,8)"},
        {"c.drawImage(canvas, 1, 2)", "none", "nativeDrawCanvas(object,1,2)"},
        {"c.drawImage(canvas, 1, 2, 3, 4, 5, 6, 7, 8)", "none", "nativeDrawCanvas(object,1,2,3,4,5,6,7,8)"},
        {"c.drawImage(canvas, 1, 2, 3)", "none", ""},  // other counts draw nothing, silently
        {"c.drawImage({}, 1, 2)", "none", ""},
        {"c.drawImage(7, 1, 2)", "none", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.call);
        EXPECT_EQ(js(std::string("thrown(function () { ") + k.call + "; })"), k.thrown);
        EXPECT_EQ(js("sends()"), k.sends);
    }
    // The image's own native goes out, not the wrapper.
    EXPECT_EQ(js("(function () { var got; c.nativeDrawImage = function (n) { got = n; };"
                 " c.drawImage(image, 0, 0); return got === image.nativeImage; })()"),
              "true");
}

TEST_F(Canvas2DLayerTest, ArcTextAndImageData) {
    struct Case {
        const char* statement;
        const char* sends;
    };
    const Case cases[] = {
        {"c.arc(1, 2, 3, 0, 1)", "nativeArc(1,2,3,0,1,false)"},
        {"c.arc(1, 2, 3, 0, 1, true)", "nativeArc(1,2,3,0,1,true)"},
        {"c.measureText('hi')", "nativeGetTextWidth(hi)"},
        {"c.getImageData(1, 2, 3, 4)", "nativeGetImageData(1,2,3,4,Uint8ClampedArray:48)"},
        // Positions become integers, missing ones 0; the dirty size defaults to the image's.
        {"c.putImageData({ width: 2, height: 3, data: new Uint8ClampedArray(24) }, 1.7, -2.5)",
         "nativePutImageData(Uint8ClampedArray:24,2,3,1,-2,0,0,2,3)"},
        {"c.putImageData({ width: 2, height: 3, data: new Uint8ClampedArray(24) }, 0, 0, 1, 1, 1.9, 2)",
         "nativePutImageData(Uint8ClampedArray:24,2,3,0,0,1,1,1,2)"},
        {"c.putImageData({ width: 2, height: 3 }, 0, 0)", ""},
        {"c.createImageData(2, 3)", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.statement);
        EXPECT_EQ(sendsOf(k.statement), k.sends);
    }
    EXPECT_EQ(js("JSON.stringify(c.measureText('hi'))"), "{\"width\":42.5}");
    EXPECT_EQ(js("(function () { var d = c.getImageData(0, 0, 2, 1);"
                 " return [d.width, d.height, d.data.length, d.data[0], d.data instanceof Uint8ClampedArray]; })()"),
              "2,1,8,7,true");
    struct Size {
        const char* call;
        const char* size;
    };
    const Size sizes[] = {
        {"c.createImageData(2, 3)", "2,3,24"},
        {"c.createImageData()", "1,1,4"},
        {"c.createImageData(0, 5)", "1,5,20"},
        {"c.createImageData({ width: 4, height: 2, data: null })", "4,2,32"},
    };
    for (const Size& k : sizes) {
        SCOPED_TRACE(k.call);
        EXPECT_EQ(js(std::string("(function () { var d = ") + k.call +
                     "; var zero = Array.prototype.every.call(d.data, function (b) { return b === 0; });"
                     " return [d.width, d.height, zero ? d.data.length : 'dirty']; })()"),
                  k.size);
    }
}

// save and restore keep the layer's state with the native's: after a restore the getters
// answer the values from before the save, and "sent only when changed" compares with those, so
// a value set again after the restore goes out again (the native restored its own).
TEST_F(Canvas2DLayerTest, SaveAndRestoreBringBackWhatTheGettersAnswerAndWhatIsSent) {
    const char* const kState =
        "[c.fillStyle, c.strokeStyle, c.font, c.globalAlpha, c.globalCompositeOperation, c.lineCap, c.lineWidth,"
        " c.textAlign, c.textBaseline].join('|')";
    evaluate("c.fillStyle = 'red'; c.font = '12px Outer'; c.globalAlpha = 0.5; sends();");
    const std::string outer = js(kState);
    EXPECT_EQ(outer, "red|#000|12px Outer|0.5|source-over|butt|1|left|alphabetic");
    EXPECT_EQ(sendsOf("c.save(); c.fillStyle = 'blue'; c.strokeStyle = '#00ff00'; c.font = 'bold 20px Inner';"
                      " c.globalAlpha = 0.3; c.globalCompositeOperation = 'destination-out'; c.lineCap = 'round';"
                      " c.lineWidth = 6; c.textAlign = 'center'; c.textBaseline = 'top'"),
              "nativeSave() nativeSetFillStyle(65535) nativeSetStrokeStyle(16711935) nativeSetFontPath(Inner)"
              " nativeSetFontInfo(20,true,false) nativeSetGlobalAlpha(0.3) nativeSetComposite(7) nativeSetLineCap(1)"
              " nativeSetLineWidth(6) nativeSetTextAlign(center) nativeSetTextBaseline(top)");
    EXPECT_EQ(sendsOf("c.restore()"), "nativeRestore()");
    EXPECT_EQ(js(kState), outer);
    // Each value as it was before the save is "unchanged" now; the inner ones are news again.
    EXPECT_EQ(sendsOf("c.globalAlpha = 0.5; c.globalCompositeOperation = 'source-over'; c.textAlign = 'left'"), "");
    EXPECT_EQ(sendsOf("c.globalAlpha = 0.3; c.globalCompositeOperation = 'destination-out'; c.textAlign = 'center'"),
              "nativeSetGlobalAlpha(0.3) nativeSetComposite(7) nativeSetTextAlign(center)");
    // The face last sent is the outer one again: the inner face goes out once more.
    EXPECT_EQ(sendsOf("c.font = '20px Inner'"), "nativeSetFontPath(Inner) nativeSetFontInfo(20,false,false)");
    // Nested: each restore takes back one level; one more than were saved changes nothing here.
    evaluate("c.globalAlpha = 1; c.save(); c.globalAlpha = 0.2; c.save(); c.globalAlpha = 0.1; sends();");
    EXPECT_EQ(sendsOf("c.restore()"), "nativeRestore()");
    EXPECT_EQ(js("c.globalAlpha"), "0.2");
    evaluate("c.restore(); c.restore(); c.restore()");
    EXPECT_EQ(js("c.globalAlpha"), "1");
    EXPECT_EQ(js("sends()"), "nativeRestore() nativeRestore() nativeRestore()");
    // Each context keeps its own stack.
    EXPECT_EQ(js("(function () { var d = recorder(); d.save(); d.globalAlpha = 0.7; c.restore(); return d.globalAlpha; })()"),
              "0.7");
}

// The global ImageData: width x height x 4 bytes of transparent black; the browser's form over
// given data takes whole rows of the width and keeps the array (no copy); sizes that do not fit
// throw. The context's image data are ImageData objects too.
TEST_F(Canvas2DLayerTest, ImageDataHasFourBytesAPixelAndTheDataForm) {
    EXPECT_EQ(js("(function () { var d = new ImageData(3, 2); return [d instanceof ImageData, d.width, d.height,"
                 " d.data instanceof Uint8ClampedArray, d.data.length, Array.prototype.every.call(d.data,"
                 " function (b) { return b === 0; })].join(); })()"),
              "true,3,2,true,24,true");
    EXPECT_EQ(js("(function () { var bytes = new Uint8ClampedArray(24); var d = new ImageData(bytes, 2);"
                 " var e = new ImageData(bytes, 3, 2); return [d.width, d.height, d.data === bytes, e.height].join(); })()"),
              "2,3,true,2");
    EXPECT_EQ(js("[c.createImageData(2, 2) instanceof ImageData, c.getImageData(0, 0, 1, 1) instanceof ImageData].join()"),
              "true,true");
    evaluate("function thrown(f) { try { f(); return 'none'; } catch (e) { return e.name + ': ' + e.message; } }");
    struct Case {
        const char* construct;
        const char* error;
    };
    const Case cases[] = {
        {"new ImageData(0, 4)", "IndexSizeError: Failed to construct 'ImageData': The source width is zero or not a number."},
        {"new ImageData(4, 'tall')", "IndexSizeError: Failed to construct 'ImageData': The source height is zero or not a number."},
        {"new ImageData(new Uint8ClampedArray(0), 1)", "IndexSizeError: Failed to construct 'ImageData': The input data has zero elements."},
        {"new ImageData(new Uint8ClampedArray(6), 1)", "InvalidStateError: Failed to construct 'ImageData': The input data length is not a multiple of 4."},
        {"new ImageData(new Uint8ClampedArray(24), 4)", "IndexSizeError: Failed to construct 'ImageData': The input data length is not a multiple of (4 * width)."},
        {"new ImageData(new Uint8ClampedArray(24), 2, 2)", "IndexSizeError: Failed to construct 'ImageData': The input data length is not equal to (4 * width * height)."},
        {"ImageData(2, 2)", "TypeError: Failed to construct 'ImageData': Please use the 'new' operator, this DOM object constructor cannot be called as a function."},
        {"new ImageData(65536, 65536)", "RangeError"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.construct);
        const std::string got = js(std::string("thrown(function () { ") + k.construct + "; })");
        EXPECT_EQ(got.substr(0, std::string(k.error).size()), k.error) << got;
    }
}

}  // namespace
}  // namespace velto::test
