// WebGL objects and queries as scripts see them: the classes' prototype chains, objects that
// free their GL names when deleted or collected, getParameter against glGet, and a binding that
// shrugs off wrong receivers and arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_objects.h"
#include "tests/runtime/render/webgl/webgl_script_fixture.h"

namespace velto::test {
namespace {

using WebGLObjectsTest = WebGLScriptTest;

// Checks objects against their own class, their base class and an unrelated one, so that a chain
// accepting everything would not pass. The last case reads constants from both the context and the
// constructor.
TEST_F(WebGLObjectsTest, ObjectsBelongToTheirClassChains) {
    startWithContext();
    const std::pair<const char*, const char*> cases[] = {
        {"gl.createBuffer() instanceof velto_native.WebGLBuffer", "true"},
        {"gl.createBuffer() instanceof velto_native.WebGLObject", "true"},
        {"gl.createBuffer() instanceof velto_native.WebGLTexture", "false"},
        {"gl.createTexture() instanceof velto_native.WebGLTexture", "true"},
        {"gl.createFramebuffer() instanceof velto_native.WebGLFramebuffer", "true"},
        {"gl.createRenderbuffer() instanceof velto_native.WebGLRenderbuffer", "true"},
        {"gl.createProgram() instanceof velto_native.WebGLProgram", "true"},
        {"gl.createShader(gl.VERTEX_SHADER) instanceof velto_native.WebGLShader", "true"},
        {"gl.createShader(gl.VERTEX_SHADER) instanceof velto_native.WebGLObject", "true"},
        {"gl instanceof WebGLRenderingContext", "true"},
        {"gl instanceof velto_native.WebGLObject", "false"},
        {"gl.createBuffer() === gl.createBuffer()", "false"},
        {"gl.COLOR_BUFFER_BIT + ',' + gl.TEXTURE31 + ',' + WebGLRenderingContext.UNPACK_FLIP_Y_WEBGL", "16384,34015,37440"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(js(expression), expected) << expression;
}

TEST_F(WebGLObjectsTest, NoClassCanBeConstructedFromScript) {
    startWithContext();
    for (const char* name : {"WebGLObject", "WebGLBuffer", "WebGLFramebuffer", "WebGLProgram", "WebGLRenderbuffer",
                             "WebGLShader", "WebGLTexture", "WebGLExtension", "WebGLCompressedTextureETC1",
                             "WebGLCompressedTexturePVRTC", "OES_texture_float", "OES_standard_derivatives",
                             "WebGLRenderingContext"}) {
        // The script catches the exception and returns it as text, so the kind of error and its
        // message are both compared. A class that could be constructed would return 'made'
        // instead.
        EXPECT_EQ(js(std::string("(function () { try { new velto_native.") + name +
                     "(); return 'made'; } catch (e) { return String(e); } })()"),
                  "TypeError: function is not a constructor")
            << name;
    }
}

// How each kind is made, bound (GL knows a generated name only once it was bound), deleted and
// asked about, in script and in GL.
struct ObjectKind {
    // Evaluated as the value of a script variable o, which the bind expression then refers to.
    const char* create;
    const char* bind;
    // The buffer row puts a fresh buffer in the slot instead of null; either way o is no longer
    // what the context holds there.
    const char* unbind;  // lets the context's slots go
    // A bare method name, as is the next field; the tests put "gl." in front and "(o)" behind.
    const char* remove;
    const char* is;
    // GL's own query, so the result does not depend on what the wrapper object believes.
    GLboolean (*glIs)(GLuint);
};
// "0" stands where a kind has nothing to bind or unbind. It is a statement without effect and
// keeps the joined scripts valid. Shaders and programs need no binding, as GL knows their names
// from creation.
const ObjectKind kKinds[] = {
    {"gl.createBuffer()", "gl.bindBuffer(gl.ARRAY_BUFFER, o)", "gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer())",
     "deleteBuffer", "isBuffer", glIsBuffer},
    {"gl.createTexture()", "gl.bindTexture(gl.TEXTURE_2D, o)", "gl.bindTexture(gl.TEXTURE_2D, null)", "deleteTexture",
     "isTexture", glIsTexture},
    {"gl.createFramebuffer()", "gl.bindFramebuffer(gl.FRAMEBUFFER, o)", "gl.bindFramebuffer(gl.FRAMEBUFFER, null)",
     "deleteFramebuffer", "isFramebuffer", glIsFramebuffer},
    {"gl.createRenderbuffer()", "gl.bindRenderbuffer(gl.RENDERBUFFER, o)",
     "gl.bindRenderbuffer(gl.RENDERBUFFER, null)", "deleteRenderbuffer", "isRenderbuffer", glIsRenderbuffer},
    // (An unlinked program cannot be used: GL's error would stay for the check below.)
    {"gl.createProgram()", "0", "gl.useProgram(null)", "deleteProgram", "isProgram", glIsProgram},
    {"gl.createShader(gl.FRAGMENT_SHADER)", "0", "0", "deleteShader", "isShader", glIsShader},
};

TEST_F(WebGLObjectsTest, DeletingAnObjectFreesItsGlName) {
    startWithContext();
    for (const ObjectKind& kind : kKinds) {
        SCOPED_TRACE(kind.create);
        // For the first row this runs "var o = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER,
        // o);".
        run(std::string("var o = ") + kind.create + "; " + kind.bind + ";");
        auto* object = nativeOf<WebGLObject>("o");
        ASSERT_NE(object, nullptr);
        // Copied before the deletion, because the object's own name becomes 0 and GL must still be
        // asked about the old one.
        const GLuint name = object->name();
        // The glIs functions ask the current context, so the script's context is made current
        // again after script has run and before GL is called directly.
        ctx->glContext()->makeCurrent();
        ASSERT_TRUE(kind.glIs(name));
        EXPECT_EQ(js(std::string("gl.") + kind.is + "(o)"), "true");

        // Unbinds first, since GL merely marks some objects, such as a program in use, for
        // deletion and keeps their names alive until they are let go.
        run(std::string(kind.unbind) + "; gl." + kind.remove + "(o);");
        ctx->glContext()->makeCurrent();
        EXPECT_FALSE(kind.glIs(name));
        // Reading the object is still valid here: o refers to it, and deletion took its GL name,
        // not the object itself.
        EXPECT_EQ(object->name(), 0u);
        EXPECT_EQ(js(std::string("gl.") + kind.is + "(o)"), "false");
        // Deleting twice, or binding the deleted object, is harmless.
        run(std::string("gl.") + kind.remove + "(o); " + kind.bind + "; " + kind.unbind + ";");
        // Asked for each kind in turn, so an error raised by one row is reported under that row's
        // trace.
        EXPECT_EQ(js("gl.getError()"), "0");
    }
}

TEST_F(WebGLObjectsTest, LosingTheLastScriptReferenceFreesTheGlName) {
    startWithContext();
    for (const ObjectKind& kind : kKinds) {
        SCOPED_TRACE(kind.create);
        // Binding makes the name known to GL, and unbinding leaves the variable o as the object's
        // last holder. Without the unbind the context's slot would keep it alive.
        run(std::string("var o = ") + kind.create + "; " + kind.bind + "; " + kind.unbind + ";");
        auto* object = nativeOf<WebGLObject>("o");
        ASSERT_NE(object, nullptr);
        // The name is all that may be used after the collection, as the object pointer is expected
        // to dangle by then.
        const GLuint name = object->name();
        run("o = null;");
        // Clearing the variable makes the object unreachable; the collection is what makes the
        // engine finalise it now rather than at some later time.
        collectGarbage();
        ctx->glContext()->makeCurrent();
        EXPECT_FALSE(kind.glIs(name)) << "GL name " << name;
    }
}

TEST_F(WebGLObjectsTest, AnAttributeKeepsItsBufferUntilItPointsElsewhere) {
    // A common game pattern: upload, point an attribute at the buffer and keep no reference.
    startWithContext();
    // The last bindBuffer moves the ARRAY_BUFFER slot to another buffer. Once o is cleared,
    // attribute 0 is what still refers to the first one.
    run("var o = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, o);"
        "gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([0, 0, 1, 0, 0, 1]), gl.STATIC_DRAW);"
        "gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);"
        "gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());");
    auto* object = nativeOf<WebGLObject>("o");
    ASSERT_NE(object, nullptr);
    // Kept as a plain number, because after the collection the test compares it with what GL
    // itself reports.
    const GLuint name = object->name();
    run("o = null;");
    collectGarbage();
    ctx->glContext()->makeCurrent();
    EXPECT_TRUE(glIsBuffer(name)) << "the attribute's buffer was freed under it";
    GLint attributeBuffer = 0;
    // A live name alone does not prove that the attribute still reads this buffer, so GL is asked
    // what attribute 0 points at.
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &attributeBuffer);
    EXPECT_EQ(GLuint(attributeBuffer), name);

    // Once the attribute reads another buffer, the old one goes with its last reference.
    run("gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);");
    // vertexAttribPointer takes the buffer bound to ARRAY_BUFFER at the time of the call. That is
    // now the second buffer, so attribute 0 has given up the first and nothing holds it any
    // longer.
    collectGarbage();
    ctx->glContext()->makeCurrent();
    EXPECT_FALSE(glIsBuffer(name));
}

// One pname, how GL reports it and how many values.
struct Query {
    // The constant's name without "gl.", which the test adds to look up its value in script.
    const char* pname;
    // Chooses the glGet function. Int and Uint share glGetIntegerv and differ in how the bits are
    // read afterwards.
    enum Kind { Bool, Int, Uint, Float, String } kind;
    // At most 4, the size of the arrays that GL writes into below.
    int count = 1;
};

// Builds a JavaScript expression rather than the final text, so that the script engine formats
// expected and actual numbers alike. The values 0.5 and 2 give "[0.5,2].join()", which evaluates
// to "0.5,2".
std::string numberList(const std::vector<double>& values) {
    std::string out = "[";
    char buffer[40];
    for (size_t i = 0; i < values.size(); ++i) {
        // 17 significant digits bring a double back exactly, so a float such as 0.1f keeps its
        // widened value. The longest such number has 24 characters, so it fits the buffer with its
        // comma.
        std::snprintf(buffer, sizeof buffer, "%s%.17g", i ? "," : "", values[i]);
        out += buffer;
    }
    return out + "].join()";
}

TEST_F(WebGLObjectsTest, GetParameterAnswersWhatGlReports) {
    startWithContext();
    // State away from the defaults, so that a constant answer would not pass.
    run(R"(
      gl.enable(gl.BLEND); gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
      gl.blendColor(0.1, 0.2, 0.3, 0.4); gl.clearColor(0.25, 0.5, 0.75, 1);
      gl.depthRange(0.2, 0.8); gl.colorMask(true, true, false, true); gl.cullFace(gl.FRONT);
      gl.enable(gl.CULL_FACE); gl.stencilFunc(gl.LEQUAL, 3, 0x7f); gl.polygonOffset(1.5, 2);
      gl.sampleCoverage(0.5, true); gl.pixelStorei(gl.PACK_ALIGNMENT, 2); gl.scissor(1, 2, 3, 4);
      gl.frontFace(gl.CW); gl.depthFunc(gl.GEQUAL); gl.activeTexture(gl.TEXTURE3); gl.clearDepth(0.5);
    )");
    const Query queries[] = {
        {"BLEND", Query::Bool}, {"CULL_FACE", Query::Bool}, {"DEPTH_TEST", Query::Bool},
        {"DEPTH_WRITEMASK", Query::Bool}, {"DITHER", Query::Bool}, {"SCISSOR_TEST", Query::Bool},
        {"SAMPLE_COVERAGE_INVERT", Query::Bool}, {"STENCIL_TEST", Query::Bool},
        {"ACTIVE_TEXTURE", Query::Uint}, {"BLEND_SRC_RGB", Query::Uint}, {"BLEND_DST_ALPHA", Query::Uint},
        {"BLEND_EQUATION", Query::Uint}, {"CULL_FACE_MODE", Query::Uint}, {"DEPTH_FUNC", Query::Uint},
        {"FRONT_FACE", Query::Uint}, {"STENCIL_FUNC", Query::Uint}, {"STENCIL_VALUE_MASK", Query::Uint},
        {"STENCIL_WRITEMASK", Query::Uint}, {"IMPLEMENTATION_COLOR_READ_FORMAT", Query::Uint},
        {"MAX_VERTEX_ATTRIBS", Query::Int}, {"MAX_TEXTURE_IMAGE_UNITS", Query::Int},
        {"MAX_RENDERBUFFER_SIZE", Query::Int}, {"MAX_TEXTURE_SIZE", Query::Int},
        {"MAX_VARYING_VECTORS", Query::Int}, {"PACK_ALIGNMENT", Query::Int}, {"UNPACK_ALIGNMENT", Query::Int},
        {"STENCIL_REF", Query::Int}, {"RED_BITS", Query::Int}, {"STENCIL_BITS", Query::Int},
        {"SUBPIXEL_BITS", Query::Int},
        {"DEPTH_CLEAR_VALUE", Query::Float}, {"LINE_WIDTH", Query::Float}, {"POLYGON_OFFSET_FACTOR", Query::Float},
        {"SAMPLE_COVERAGE_VALUE", Query::Float},
        {"ALIASED_LINE_WIDTH_RANGE", Query::Float, 2}, {"DEPTH_RANGE", Query::Float, 2},
        {"BLEND_COLOR", Query::Float, 4}, {"COLOR_CLEAR_VALUE", Query::Float, 4},
        {"MAX_VIEWPORT_DIMS", Query::Int, 2}, {"SCISSOR_BOX", Query::Int, 4}, {"VIEWPORT", Query::Int, 4},
        {"COLOR_WRITEMASK", Query::Bool, 4},
        {"VENDOR", Query::String}, {"RENDERER", Query::String}, {"SHADING_LANGUAGE_VERSION", Query::String},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.pname);
        const std::string pname = std::string("gl.") + q.pname;
        // The script's value arrives as decimal text, 3042 for BLEND, and is passed to GL. A
        // constant undefined in script would make stoul throw.
        const GLenum value = GLenum(std::stoul(js(pname)));
        ctx->glContext()->makeCurrent();
        std::string expected;
        if (q.kind == Query::String) {
            // Strings are compared as GL gives them; VERSION is checked after the loop because
            // WebGL wraps it.
            expected = reinterpret_cast<const char*>(glGetString(value));
        } else if (q.kind == Query::Bool && q.count == 1) {
            // A single boolean is a JavaScript boolean and reads "true" or "false". Several
            // booleans go through the number path: the colour mask set above is expected as
            // "1,1,0,1".
            GLboolean b = GL_FALSE;
            glGetBooleanv(value, &b);
            expected = b ? "true" : "false";
        } else {
            std::vector<double> numbers;
            if (q.kind == Query::Float) {
                GLfloat f[4] = {};
                glGetFloatv(value, f);
                numbers.assign(f, f + q.count);
            } else if (q.kind == Query::Bool) {
                GLboolean b[4] = {};
                glGetBooleanv(value, b);
                numbers.assign(b, b + q.count);
            } else {
                GLint n[4] = {};
                glGetIntegerv(value, n);
                // glGetIntegerv returns signed values, so a mask of all ones reads as -1. The Uint
                // cast turns it into 4294967295, which is what script must see.
                for (int i = 0; i < q.count; ++i)
                    numbers.push_back(q.kind == Query::Uint ? double(uint32_t(n[i])) : double(n[i]));
            }
            // One value takes the same path as several, since "[3].join()" is simply "3".
            expected = js(numberList(numbers));
        }
        // Array-like results become a comma list and everything else its String form. null is
        // tested for separately because its typeof is 'object' too, and Array.from(null) would
        // throw.
        EXPECT_EQ(js("(function (v) { return v !== null && typeof v === 'object' ? Array.from(v).join() : String(v); })"
                     "(gl.getParameter(" + pname + "))"),
                  expected);
    }
    // WebGL puts its own version in front and GL's in brackets.
    EXPECT_EQ(js("gl.getParameter(gl.VERSION)"),
              std::string("WebGL 1.0 (") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + ")");
    EXPECT_EQ(js("gl.getParameter(gl.NUM_COMPRESSED_TEXTURE_FORMATS)"), "undefined");
    EXPECT_EQ(js("gl.getParameter(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL)"), "false");
    run("var b = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, b); var t = plainTexture(gl);");
    // These compare identity: getParameter has to return the very object the script bound, not a
    // second wrapper for the same GL name.
    EXPECT_EQ(js("gl.getParameter(gl.ARRAY_BUFFER_BINDING) === b"), "true");
    EXPECT_EQ(js("gl.getParameter(gl.TEXTURE_BINDING_2D) === t"), "true");
    // No program was put in use in this test, so the binding is null rather than 0.
    EXPECT_EQ(js("gl.getParameter(gl.CURRENT_PROGRAM)"), "null");
}

// First come calls whose results are known, then calls that must merely do no harm. Among those, a
// 2 x 2 RGBA texture needs 16 bytes and gets 15, a 4 x 4 matrix needs 16 floats and gets 2, and a
// four-part attribute gets 3.
TEST_F(WebGLObjectsTest, TheBindingShrugsOffWrongReceiversAndArguments) {
    startWithContext();
    // Wrong receivers give undefined. Queries on null or a foreign object give a neutral answer
    // instead of an exception: an empty record, -1 or false.
    const std::pair<const char*, const char*> cases[] = {
        {"WebGLRenderingContext.prototype.clear.call({}, 16384)", "undefined"},
        {"WebGLRenderingContext.prototype.getError.call(gl.createBuffer())", "undefined"},
        {"gl.getShaderSource(gl.createShader(gl.VERTEX_SHADER))", ""},
        {"gl.getAttachedShaders(gl.createProgram())", "undefined"},
        {"gl.getUniform(gl.createProgram(), 1)", "undefined"},
        {"gl.isContextLost()", "false"},
        {"JSON.stringify(gl.getActiveAttrib(null, 0))", "{\"name\":\"\",\"size\":0,\"type\":0}"},
        {"JSON.stringify(gl.getShaderPrecisionFormat(gl.FRAGMENT_SHADER, gl.HIGH_FLOAT)).indexOf('rangeMin') > 0",
         "true"},
        {"gl.getAttribLocation(null, 'a_pos')", "-1"},
        {"gl.isBuffer(gl.createTexture())", "false"},
        {"gl.isBuffer(null) || gl.isTexture({}) || gl.isProgram(7)", "false"},
        {"gl.checkFramebufferStatus(gl.FRAMEBUFFER)", "36053"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(js(expression), expected) << expression;

    // Wrong types and sizes: nothing throws, nothing reaches GL out of bounds.
    run(R"(
      gl.drawArrays('x', {}, []);
      gl.uniform4fv(1, 'nope');
      gl.uniformMatrix4fv(1, false, [1, 2]);
      gl.vertexAttrib4fv(0, new Float32Array(3));
      gl.bindBuffer(gl.ARRAY_BUFFER, gl.createTexture());
      gl.bufferSubData(gl.ARRAY_BUFFER, -5, new Uint8Array(4));
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1e10, 1e10, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 2, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(15));
      gl.readPixels(0, 0, 1e9, 1e9, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, 'not an array');
      gl.shaderSource(gl.createShader(gl.VERTEX_SHADER), {toString: function () { throw new Error('no'); }});
      gl.viewport(Infinity, NaN, -1e300, 1e300);
      gl.clearColor(1e300, -1e300, NaN, Infinity);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE);
    )");
    // Eight arguments fit neither form: the page adapter says so and nothing is called.
    bool logged = false;
    // WebGL's texImage2D takes either six arguments, with an image source, or nine, with explicit
    // sizes, so the last call above matches neither.
    for (const auto& line : log.lines())
        if (line.text.find("texImage2D numargs = 8") != std::string::npos) logged = true;
    EXPECT_TRUE(logged);

    // bufferData: a size allocates, typed data uploads, anything else does nothing.
    run(R"(
      var b = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, b);
      gl.bufferData(gl.ARRAY_BUFFER, 1024, gl.STATIC_DRAW);
      var afterSize = gl.getBufferParameter(gl.ARRAY_BUFFER, gl.BUFFER_SIZE);
      gl.bufferData(gl.ARRAY_BUFFER, 'text', gl.STATIC_DRAW);
      var afterText = gl.getBufferParameter(gl.ARRAY_BUFFER, gl.BUFFER_SIZE);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(3), gl.STATIC_DRAW);
      var afterData = gl.getBufferParameter(gl.ARRAY_BUFFER, gl.BUFFER_SIZE);
    )");
    // The 1024 bytes come from the plain size. The string leaves that store untouched, and three
    // floats of 4 bytes then replace it with 12.
    EXPECT_EQ(js("[afterSize, afterText, afterData].join()"), "1024,1024,12");
}

TEST_F(WebGLObjectsTest, ContextAttributesFollowTheFlags) {
    struct Case {
        // The cases show which bits count: 4 turns depth on and 8 turns stencil on, while 1 and 2
        // alone change neither.
        uint32_t flags;
        const char* depth;
        const char* stencil;
    };
    // Starts without a context, since the loop makes its own with the flags of each case.
    start();
    for (const Case& c : {Case{0, "false", "false"}, Case{7, "true", "false"}, Case{15, "true", "true"},
                          Case{3, "false", "false"}, Case{8, "false", "true"}}) {
        SCOPED_TRACE(c.flags);
        // The script reads the new context through the name c, which the next case takes over.
        makeContext("c", c.flags);
        // Alpha and antialias are reported on whatever was asked.
        EXPECT_EQ(js("(function (a) { return [a.alpha, a.antialias, a.depth, a.stencil, a.premultipliedAlpha,"
                     " a.preserveDrawingBuffer, a.powerPreference].join(); })(c.getContextAttributes())"),
                  std::string("true,true,") + c.depth + "," + c.stencil + ",true,false,default");
    }
}

}  // namespace
}  // namespace velto::test
