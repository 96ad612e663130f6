// The GLBatch decoder driven from script with hand-built words on a whole runtime context (real
// engine, page adapter and Mesa GL): word layouts, strings, lookups, the malformed counts and
// buffers that scripts can hand over, context entries and their lifetime, and the GL state
// shadow matching glGet after every batch.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/context/runtime_services.h"
#include "runtime/core/logger.h"
#include "runtime/render/batch/glbatch.h"
#include "runtime/render/batch/glbatch_commands.h"
#include "runtime/render/canvas2d/canvas2d_binding.h"
#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_binding.h"
#include "runtime/web/dom/dom_node.h"
#include "tests/support/adapter_fixture.h"
#include "tests/support/gl_shadow_diff.h"

namespace velto::test {

namespace {

// run(words) hands a plain array of numbers (floats as f(x), strings as s('text')) to the batch
// as one buffer; gl and c2d are a WebGL and a 2D context with their ids glId and c2dId.
const char* const kHelpers = R"JS(
var batch = new velto_native.GLBatch();
function F(x) { return {f: x}; }
function S(text) { return {s: text}; }
function words(list) {
  var u = new Uint32Array(256), fl = new Float32Array(u.buffer), b = new Uint8Array(u.buffer), n = 0;
  list.forEach(function (w) {
    if (w && w.f !== undefined) fl[n++] = w.f;
    else if (w && w.s !== undefined) {
      var bytes = unescape(encodeURIComponent(w.s)), at = n * 4;
      for (var k = 0; k < bytes.length; ++k) b[at + k] = bytes.charCodeAt(k);
      b[at + bytes.length] = 0;
      n += (bytes.length >> 2) + 1;
    } else u[n++] = w;
  });
  return {buffer: u, count: n};
}
function run(list) { var w = words(list); batch.nativeFlushCmd(w.buffer, w.count); return w.count; }
var glCanvas = velto_native.createCanvas(false);
glCanvas.width = 16; glCanvas.height = 16;
var gl = glCanvas.getContext('webgl');
var c2dCanvas = velto_native.createCanvas(false);
c2dCanvas.width = 8; c2dCanvas.height = 8;
var c2d = c2dCanvas.getContext('2d');
var glId = batch.getContextBatchId(gl), c2dId = batch.getContextBatchId(c2d);
var pool = batch.nativeCreateBatchObj(10);
function obj(k) { return pool[2 * k]; }
function oid(k) { return pool[2 * k + 1]; }
)JS";

class GLBatchDecoderTest : public AdapterTest {
protected:
    static constexpr int kScreen = 16;

    void SetUp() override {
        AdapterTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        useProductScriptServices();
        ASSERT_FALSE(HasFatalFailure());
        attachScreen(kScreen);
        ASSERT_FALSE(HasFatalFailure());
        start(0);
        evaluate(kHelpers);
        ASSERT_EQ(js("typeof glId + typeof c2dId"), "numbernumber");
        log.clear();
    }
    void TearDown() override {
        HTMLCanvasElement::releaseAllContexts();
        AdapterTest::TearDown();
    }
    // Runs the batch written as a script array and checks the shadow against GL afterwards.
    void batch(const std::string& list) {
        evaluate("run([" + list + "]);");
        if (GLStateRecord* record = GLStateRecord::current()) {
            EXPECT_EQ(diffWithGL(*record, false), std::vector<std::string>{}) << "after [" << list << "]";
        }
    }
    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            if (line.text.find("glbatch") != std::string::npos || line.text.find("context lost") != std::string::npos)
                out.push_back(line.text);
        log.clear();
        return out;
    }
    WebGLContext* webgl() { return nativeWebGL("gl"); }
    WebGLContext* nativeWebGL(const std::string& expression) {
        JSGlobalContextRef context = ctx->scriptEngine()->context();
        JSStringRef source = JsUtil::createString(expression.c_str());
        JSValueRef value = JSEvaluateScript(context, source, nullptr, nullptr, 0, nullptr);
        JSStringRelease(source);
        return value ? webglContextOf(context, value) : nullptr;
    }
    Canvas2DContext* c2d() {
        JSGlobalContextRef context = ctx->scriptEngine()->context();
        JSStringRef source = JsUtil::createString("c2d");
        JSValueRef value = JSEvaluateScript(context, source, nullptr, nullptr, 0, nullptr);
        JSStringRelease(source);
        return value ? canvas2dContextOf(context, value) : nullptr;
    }
    BoundObject* boundNative(const std::string& expression) {
        JSGlobalContextRef context = ctx->scriptEngine()->context();
        JSStringRef source = JsUtil::createString(expression.c_str());
        JSValueRef value = JSEvaluateScript(context, source, nullptr, nullptr, 0, nullptr);
        JSStringRelease(source);
        return value && JSValueIsObject(context, value)
                   ? static_cast<BoundObject*>(JSObjectGetPrivate(JSValueToObject(context, value, nullptr)))
                   : nullptr;
    }
    GLint glInt(GLenum pname) {
        webgl()->bindAsTarget();
        GLint v = 0;
        glGetIntegerv(pname, &v);
        return v;
    }
};

// The words a script hands over can be anything: each malformed batch gives one ERROR line and
// runs nothing before the fault is found (the clear colour set first stays as it was).
TEST_F(GLBatchDecoderTest, MalformedCountsAndBuffersRunNothing) {
    struct Case {
        const char* call;
        const char* line;
    } cases[] = {
        {"batch.nativeFlushCmd(w.buffer, -1)", "glbatch: count -1 outside the buffer's 256 words"},
        {"batch.nativeFlushCmd(w.buffer, 257)", "glbatch: count 257 outside the buffer's 256 words"},
        {"batch.nativeFlushCmd([4001, glId, 13, 0, 0, 0, 0], 7)", "glbatch: the buffer is no typed array or ArrayBuffer"},
        {"batch.nativeFlushCmd(undefined, 7)", "glbatch: the buffer is no typed array or ArrayBuffer"},
        {"batch.nativeFlushCmd(new Uint8Array(w.buffer.buffer, 0, 8), 3)", "glbatch: count 3 outside the buffer's 2 words"},
    };
    for (const Case& c : cases) {
        evaluate("var w = words([4001, glId, 13, F(1), F(1), F(1), F(1)]);" + std::string(c.call) + ";");
        EXPECT_EQ(errors(), std::vector<std::string>{c.line}) << c.call;
        float colour[4];
        webgl()->bindAsTarget();
        glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
        EXPECT_EQ(colour[0], 0.0f) << c.call;
    }
    // Count 0 does nothing and says nothing, even on a fresh batch; the ArrayBuffer itself is
    // accepted as the buffer.
    evaluate("var fresh = new velto_native.GLBatch(); fresh.nativeFlushCmd(new Uint32Array([1, 2]), 0);"
             "var w = words([4001, glId, 12, 0]); batch.nativeFlushCmd(w.buffer.buffer, w.count);");
    EXPECT_EQ(errors(), std::vector<std::string>{});
    evaluate("fresh.nativeFlushCmd(new Uint32Array([12, 0]), 2);");
    EXPECT_EQ(errors(), std::vector<std::string>{"glbatch: gl context is lost"});
}

// A command whose words pass the count ends the batch with an ERROR line; what came before it
// stays done. The string cases keep their NUL outside the count.
TEST_F(GLBatchDecoderTest, CommandsPassingTheCountEndTheBatch) {
    struct Case {
        const char* list;
        int count;  // words handed over
        const char* line;
    } cases[] = {
        {"4001, glId, 13, F(0.5), F(0.5), F(0.5), F(0.5), 13, F(1), F(1)", 10,
         "glbatch: command 13 at word 7 passes the count 10"},
        {"4001, glId, 98, oid(0), 0, S('abcdefg')", 6, "glbatch: the string of command 98 passes the count 6"},
        {"4001, c2dId, 3028, F(0.5), 3027, 9, 1, F(0), F(0), F(0)", 10,
         "glbatch: drawImage with 9 values passes the count 10"},
        {"4001, c2dId, 3028, F(0.5), 3027, -2, 1", 7, "glbatch: drawImage with -2 values passes the count 7"},
        {"4001, c2dId, 3028, F(0.5), 3039, F(1), F(2), S('abc')", 7,
         "glbatch: the string of command 3039 passes the count 7"},
    };
    for (const Case& c : cases) {
        evaluate(std::string("var w = words([") + c.list + "]); batch.nativeFlushCmd(w.buffer, " +
                 std::to_string(c.count) + ");");
        EXPECT_EQ(errors(), std::vector<std::string>{c.line}) << c.list;
    }
    // The first command of the first case ran; the cut one did not.
    float colour[4];
    webgl()->bindAsTarget();
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    EXPECT_EQ(colour[0], 0.5f);
    EXPECT_FLOAT_EQ(c2d()->globalAlpha(), 0.5f);
}

// Lengths of the odd-sized commands: a command after each must start at the right word.
TEST_F(GLBatchDecoderTest, StringsAndDrawImageSkipTheirWords) {
    // 4 bytes take two words; 3 bytes one; 3027 with n = 4 skips six words and draws nothing.
    batch("4001, c2dId, 3025, S('left'), 3028, F(0.25), 3024, S('top'), 3029, 0x11223344,"
          "3027, 4, 0, F(1), F(2), F(3), 3032, 0x55667788");
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_FLOAT_EQ(c2d()->globalAlpha(), 0.25f);
    EXPECT_EQ(c2d()->fillColor(), 0x11223344u);
    EXPECT_EQ(c2d()->strokeColor(), 0x55667788u);
    // bindAttribLocation with a 7-byte name takes 5 words.
    batch("4001, glId, 92, oid(0), 98, oid(0), 3, S('a_coord'), 13, F(0.25), F(0), F(0), F(1)");
    EXPECT_EQ(errors(), std::vector<std::string>{});
    float colour[4];
    webgl()->bindAsTarget();
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    EXPECT_EQ(colour[0], 0.25f);
}

// Argument words decode to what the direct bindings pass for the same script values.
TEST_F(GLBatchDecoderTest, ArgumentsDecodeAsTheBindingsConvert) {
    // Flags: colorMask tests non-zero; arc, bold and italic only 1.
    batch("4001, glId, 16, 0, 2, 0, 1");
    GLboolean mask[4];
    webgl()->bindAsTarget();
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(std::vector<int>(mask, mask + 4), (std::vector<int>{0, 1, 0, 1}));
    batch("4001, c2dId, 3033, F(12), 2, 1");
    EXPECT_FALSE(c2d()->bold());
    EXPECT_TRUE(c2d()->italic());
    // Line widths are floats: a half-pixel line stays half a pixel.
    batch("4001, c2dId, 3030, F(0.5)");
    EXPECT_FLOAT_EQ(c2d()->state().lineWidth, 0.5f);
    // A NaN float (a missing script argument) is 0, as the bindings read it.
    batch("4001, glId, 13, F(NaN), F(1), F(undefined), F(1)");
    float colour[4];
    webgl()->bindAsTarget();
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0, 1, 0, 1}));
    // Signed parameters are signed: -1 for clearStencil arrives as -1 (GL masks it itself).
    batch("4001, glId, 15, -1");
    EXPECT_EQ(webgl()->clearStencilValue(), -1);
    // 3041/3042 resize the 2D surface, each side on its own.
    batch("4001, c2dId, 3041, 20, 3042, 10");
    EXPECT_EQ(c2d()->surface()->width(), 20);
    EXPECT_EQ(c2d()->surface()->height(), 10);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// Object lookups: the messages of the table of cases, each command skipped while the batch
// goes on (the clear colour after each proves it).
TEST_F(GLBatchDecoderTest, LostObjectsAreSkippedWithTheirLines) {
    struct Case {
        const char* command;
        std::vector<std::string> lines;
    } cases[] = {
        {"26, 0", {}},                                     // deleteTexture(none): silent
        {"2, 0, oid(1)", {"glbatch: batch object is lost"}},  // attachShader(0, ...)
        {"3, 34962, 0", {}},                               // bindBuffer(none)
        {"78, 0", {"glbatch: batch object is lost"}},      // useProgram(0)
        {"6, 3553, oid(9)", {"glbatch: webgl object is lost"}},  // never created
        {"17, 99999", {"glbatch: batch object is lost"}},  // beyond the table
        {"48, 1, 32854, 4, 4", {}},                        // renderbufferStorage, wrong target
        {"21, oid(2)", {}},                                // deleteBuffer of a texture: nothing
    };
    batch("4001, glId, 95, oid(2), 6, 3553, oid(2)");
    for (const Case& c : cases) {
        batch(std::string("4001, glId, ") + c.command + ", 13, F(0.75), F(0), F(0), F(1)");
        EXPECT_EQ(errors(), c.lines) << c.command;
        float colour[4];
        webgl()->bindAsTarget();
        glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
        EXPECT_EQ(colour[0], 0.75f) << c.command;
        batch("4001, glId, 13, F(0), F(0), F(0), F(0)");
    }
    EXPECT_NE(glInt(GL_TEXTURE_BINDING_2D), 0);
    // Unknown ids end the batch without an ERROR line.
    for (const char* unknown : {"37", "38", "3040", "99", "5000"}) {
        batch(std::string("4001, glId, 13, F(0.5), F(0), F(0), F(0),") + unknown + ", 13, F(1), F(1), F(1), F(1)");
        float colour[4];
        webgl()->bindAsTarget();
        glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
        EXPECT_EQ(colour[0], 0.5f) << unknown;
        EXPECT_EQ(errors(), std::vector<std::string>{}) << unknown;
    }
}

// Contexts: commands without a selected context of their kind, a selection naming nothing, a
// second id request, and an entry that goes with its context.
TEST_F(GLBatchDecoderTest, ContextsAndTheirEntries) {
    EXPECT_EQ(js("batch.getContextBatchId(gl) === glId && batch.getContextBatchId(c2d) === c2dId"), "true");
    struct Case {
        const char* list;
        const char* line;
    } cases[] = {
        {"4001, 77", "glbatch: context 77 is lost"},
        {"4001, c2dId, 12, 16384", "glbatch: command 12 without a webgl context"},
        {"4001, glId, 3011", "glbatch: command 3011 without a 2d context"},
        // A batch inherits no selection from the one before.
        {"12, 16384", "glbatch: command 12 without a webgl context"},
    };
    for (const Case& c : cases) {
        batch(c.list);
        EXPECT_EQ(errors(), std::vector<std::string>{c.line}) << c.list;
    }
    // bindBuffer names its context; a 2D entry or no entry is a lost context.
    evaluate("batch.bindBuffer(c2dId, 34962, null); batch.bindBuffer(999, 34962, null);");
    EXPECT_EQ(errors(), (std::vector<std::string>{"get context failed: context lost", "get context failed: context lost"}));

    // Destroying the selected context's entry clears the selection.
    evaluate("var other = velto_native.createCanvas(false).getContext('webgl'); var otherId = batch.getContextBatchId(other);"
             "run([4001, otherId, 13, F(1), F(0), F(0), F(1)]);");
    EXPECT_EQ(errors(), std::vector<std::string>{});
    WebGLContext* other = nativeWebGL("other");
    ASSERT_NE(other, nullptr);
    other->batchEntry.reset();
    batch("13, F(1), F(1), F(1), F(1)");
    EXPECT_EQ(errors(), std::vector<std::string>{"glbatch: gl context is lost"});
    EXPECT_EQ(js("batch.getUniformLocation(obj(0), 'x')"), "-1");
    batch("4001, otherId");
    EXPECT_EQ(errors(), std::vector<std::string>{"glbatch: context " + js("otherId") + " is lost"});
}

// A program made, linked and queried through the stream and the query functions; a create on an
// object that holds one releases the old object.
TEST_F(GLBatchDecoderTest, ObjectsThroughTheStreamAndTheQueries) {
    evaluate(R"JS(
      run([4001, glId, 94, oid(1), 0x8B31, 94, oid(2), 0x8B30, 92, oid(0)]);
      batch.shaderSource(obj(1), 'attribute vec2 a_pos; void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }');
      batch.shaderSource(obj(2), 'precision mediump float; uniform vec4 u_c; void main() { gl_FragColor = u_c; }');
      run([4001, glId, 17, oid(1), 17, oid(2), 2, oid(0), oid(1), 2, oid(0), oid(2), 98, oid(0), 0, S('a_pos'),
           45, oid(0), 78, oid(0)]);
    )JS");
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(js("batch.getProgramParameter(obj(0), 0x8B82)"), "1");  // LINK_STATUS
    EXPECT_EQ(js("batch.getAttribLocation(obj(0), 'a_pos')"), "0");
    EXPECT_EQ(js("batch.getActiveUniform(obj(0), 0).name"), "u_c");
    EXPECT_EQ(js("batch.getShaderSource(obj(1))"), "");
    EXPECT_EQ(js("[batch.isProgram(obj(0)), batch.isShader(obj(0)), batch.isTexture(null)].join()"), "true,false,false");
    EXPECT_EQ(js("String(batch.getAttachedShaders(obj(0))) + batch.getUniform(obj(0), 0)"), "undefinedundefined");
    // A null location (-1) does nothing: no GL error, no line.
    batch("4001, glId, 71, -1, F(1), F(0), F(0), F(1), 71, batch.getUniformLocation(obj(0), 'u_c'), F(0), F(1), F(0), F(1)");
    EXPECT_EQ(errors(), std::vector<std::string>{});
    webgl()->bindAsTarget();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Re-creating into a held object releases the old texture (its GL name goes).
    batch("4001, glId, 95, oid(3)");
    const GLuint oldTexture = static_cast<BatchObject*>(boundNative("obj(3)"))->object()->name();
    ASSERT_NE(oldTexture, 0u);
    batch("4001, glId, 95, oid(3)");
    webgl()->bindAsTarget();
    EXPECT_FALSE(glIsTexture(oldTexture));
    EXPECT_NE(static_cast<BatchObject*>(boundNative("obj(3)"))->object()->name(), 0u);
    // 50 objects: objects at even indices, consecutive ids at odd ones.
    EXPECT_EQ(js("(function () { var more = new velto_native.GLBatch().nativeCreateBatchObj(50); return "
                 "more.length + ':' + more[1] + ':' + more[99] + ':' + (more[0] instanceof velto_native.BatchObject); })()"),
              "100:1:50:true");
    EXPECT_EQ(js("batch.nativeCreateBatchObj(-3).length"), "0");
    EXPECT_EQ(js("(function () { try { new velto_native.BatchObject(); return 'made'; } catch (e) { return String(e); } })()"),
              "TypeError: function is not a constructor");
}

// Drawing through the stream: a cleared, scissored screen-sized context draws what the direct
// calls draw, and 4003 makes it the screen's source.
TEST_F(GLBatchDecoderTest, ClearsAndDrawsReachThePixels) {
    batch("4001, glId, 13, F(0), F(1), F(0), F(1), 12, 16384, 35, 3089, 50, 0, 0, 4, 4, 13, F(1), F(0), F(0), F(1),"
          "12, 16384, 31, 3089, 4003");
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(js("(function () { var p = new Uint8Array(4); gl.readPixels(1, 1, 1, 1, 0x1908, 0x1401, p);"
                 "var q = new Uint8Array(4); gl.readPixels(10, 10, 1, 1, 0x1908, 0x1401, q); return p.join() + '/' + q.join(); })()"),
              "255,0,0,255/0,255,0,255");
}

}  // namespace
}  // namespace velto::test
