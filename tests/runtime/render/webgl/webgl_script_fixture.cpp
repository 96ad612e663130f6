/*
 * Lets tests drive WebGL from JavaScript and check the pixels that reach the screen framebuffer.
 * Script text goes through the runtime's engine into WebGL contexts published as globals, and what
 * it draws is read back through the runtime's own GL context. SetUp prepares services and a
 * screen, but the engine is usable only after startWithContext has started the runtime, so that
 * call comes before the other helpers. Contexts made here stay in one list, which TearDown empties
 * before the base fixture goes.
 */
#include "tests/runtime/render/webgl/webgl_script_fixture.h"

#include <alloca.h>

#include <algorithm>

#include "runtime/context/runtime_services.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/render/webgl/webgl_extensions.h"
#include "runtime/web/dom/dom_node.h"
#include "tests/support/gl_readback.h"

// Declared by hand because JavaScriptCore exports this function without a public header; C linkage
// makes the name match the library's symbol.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

namespace velto::test {

// Compile and link errors are thrown with the GL info log, so run() reports them as test failures.
// Counts follow from the data: QUAD has 12 numbers, two per vertex, hence 6 vertices.
// textureProgram maps clip space to texture space by a_pos * 0.5 + 0.5, so -1 becomes 0 and 1
// becomes 1.
const char* const kScriptHelpers = R"JS(
function compiled(gl, type, source) {
  var s = gl.createShader(type);
  gl.shaderSource(s, source);
  gl.compileShader(s);
  if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
  return s;
}
function linked(gl, vertex, fragment) {
  var p = gl.createProgram();
  gl.attachShader(p, compiled(gl, gl.VERTEX_SHADER, vertex));
  gl.attachShader(p, compiled(gl, gl.FRAGMENT_SHADER, fragment));
  gl.linkProgram(p);
  if (!gl.getProgramParameter(p, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(p));
  return p;
}
function program(gl) {
  return linked(gl, 'attribute vec2 a_pos; void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }',
                'precision mediump float; uniform vec4 u_color; void main() { gl_FragColor = u_color; }');
}
function drawTriangles(gl, p, points, color) {
  var buffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(points), gl.STATIC_DRAW);
  gl.useProgram(p);
  var at = gl.getAttribLocation(p, 'a_pos');
  gl.enableVertexAttribArray(at);
  gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
  gl.uniform4fv(gl.getUniformLocation(p, 'u_color'), new Float32Array(color));
  gl.drawArrays(gl.TRIANGLES, 0, points.length / 2);
}
var QUAD = [-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1];
function textureProgram(gl) {
  return linked(gl, 'attribute vec2 a_pos; varying vec2 v_uv;' +
                    'void main() { v_uv = a_pos * 0.5 + 0.5; gl_Position = vec4(a_pos, 0.0, 1.0); }',
                'precision mediump float; varying vec2 v_uv; uniform sampler2D u_tex;' +
                    'void main() { gl_FragColor = texture2D(u_tex, v_uv); }');
}
// Nearest sampling and clamped edges, so that single texels can be told apart on screen.
function plainTexture(gl) {
  var t = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, t);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  return t;
}
// The texture over the whole viewport, texel row 0 at the bottom.
function drawTexture(gl, texture) {
  var p = textureProgram(gl);
  gl.useProgram(p);
  gl.activeTexture(gl.TEXTURE0);
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.uniform1i(gl.getUniformLocation(p, 'u_tex'), 0);
  var buffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(QUAD), gl.STATIC_DRAW);
  var at = gl.getAttribLocation(p, 'a_pos');
  gl.enableVertexAttribArray(at);
  gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
  gl.drawArrays(gl.TRIANGLES, 0, 6);
}
)JS";

namespace {

// Memory from alloca lives until its function returns, so inlining would leave the 64 KiB in the
// caller's frame during the collection that follows.
__attribute__((noinline)) void wipeStack() {
    // volatile keeps the compiler from dropping writes that nothing reads.
    auto* p = static_cast<volatile char*>(alloca(64 * 1024));
    for (size_t i = 0; i < 64 * 1024; i += 64) p[i] = 0;
}

}  // namespace

void WebGLScriptTest::SetUp() {
    // The product's wiring of the classes, rows and hooks that scripts reach (WebGL, the DOM's
    // canvases, images); the context's own services stay the recording ones.
    AdapterTest::SetUp();
    // A fatal assertion inside the base SetUp returns only from that function; without this check
    // the steps below would run on a half-built fixture.
    ASSERT_FALSE(HasFatalFailure());
    useProductScriptServices();
    ASSERT_FALSE(HasFatalFailure());
    attachScreen(kScreen);
}

void WebGLScriptTest::TearDown() {
    // The scripts' objects go with the engine, while the screen they draw on still exists.
    for (WebGLContext* c : contexts) c->dropRef();
    contexts.clear();
    // What the document does when the player stops (the recording services have none): canvases
    // made outside it let go of their contexts, which hold them in turn.
    HTMLCanvasElement::releaseAllContexts();
    AdapterTest::TearDown();
    // These two are static settings that outlive the fixture, so they are put back lest the next
    // test inherit them.
    WebGLExtensionRegistry::injectExtensionsForTesting(nullptr);
    ScreenAdapter::reset(nullptr);
}

void WebGLScriptTest::setScreenGeometry(int canvasWidth, int canvasHeight, int styleWidth, int styleHeight,
                                        int styleLeft, int styleTop, int contentScale) {
    // The view size is in points: at scale 2 the 64 pixels are 32 points. The cast avoids integer
    // division, which at scale 3 would give 21 instead of 21.33. The scale must not be 0.
    ScreenAdapter::setViewMetrics(contentScale, double(kScreen) / contentScale, double(kScreen) / contentScale);
    ScreenAdapter::setCanvasWidth(canvasWidth);
    ScreenAdapter::setCanvasHeight(canvasHeight);
    ScreenAdapter::setStyleWidth(styleWidth);
    ScreenAdapter::setStyleHeight(styleHeight);
    ScreenAdapter::setStyleLeft(styleLeft);
    ScreenAdapter::setStyleTop(styleTop);
    // Comes last, so that it works on the complete set of values.
    ScreenAdapter::update();
}

WebGLContext* WebGLScriptTest::startWithContext(const char* name, uint32_t flags) {
    start();
    // The runtime's start resets the screen adapter; the game view would set it next.
    setScreenGeometry(kScreen, kScreen, kScreen, kScreen);
    run(kScriptHelpers);
    return makeContext(name, flags);
}

WebGLContext* WebGLScriptTest::makeContext(const char* name, uint32_t flags) {
    auto* context = new WebGLContext(ctx->webglHost(), nullptr, flags);
    // Holds the reference that came with new, so the native survives even if scripts drop the
    // global.
    contexts.push_back(context);
    // As a canvas the size of the screen would make it (without a canvas it is 1 x 1).
    context->resize(kScreen, kScreen);
    JSGlobalContextRef js = ctx->scriptEngine()->context();
    JsHandle(js, JSContextGetGlobalObject(js)).setProperty(name, BoundObject::getJsObject(js, context));
    return context;
}

void WebGLScriptTest::run(const std::string& script) {
    JSGlobalContextRef js = ctx->scriptEngine()->context();
    JSStringRef source = JsUtil::createString(script.data(), script.size());
    JSValueRef thrown = nullptr;
    // A null this-object means the global object, so functions and vars declared in one run are
    // visible to later ones. The engine writes thrown only on an exception, hence its null start.
    JSEvaluateScript(js, source, nullptr, nullptr, 1, &thrown);
    JSStringRelease(source);
    // Not a fatal failure: the test carries on after the throw.
    if (thrown) ADD_FAILURE() << "script threw " << JsUtil::exceptionText(js, thrown) << "\n" << script;
}

Rgba WebGLScriptTest::screenPixel(int x, int y) {
    // Framebuffer names belong to a GL context, and a WebGL call may have left another one
    // current.
    ctx->glContext()->makeCurrent();
    const auto p = readFramebuffer(ctx->glContext()->framebuffer(), x, y, 1, 1);
    return {p[0], p[1], p[2], p[3]};
}

// Gives 64 * 64 * 4 = 16384 bytes. With the top row first, screenPixel(x, y) corresponds to offset
// ((63 - y) * 64 + x) * 4, so (0, 0) is at 16128.
std::vector<uint8_t> WebGLScriptTest::screenRows() {
    ctx->glContext()->makeCurrent();
    return readFramebuffer(ctx->glContext()->framebuffer(), 0, 0, kScreen, kScreen);
}

BoundObject* WebGLScriptTest::boundNative(const std::string& expression) {
    JSGlobalContextRef js = ctx->scriptEngine()->context();
    JSStringRef source = JsUtil::createString(expression.data(), expression.size());
    JSValueRef thrown = nullptr;
    JSValueRef value = JSEvaluateScript(js, source, nullptr, nullptr, 1, &thrown);
    JSStringRelease(source);
    // An exception gives null without failing the test, unlike in run(). The class check must
    // precede the cast, since objects of other classes may hold private data of another type.
    if (thrown || !JsUtil::isObject(js, value) || !JSValueIsObjectOfClass(js, value, BoundClass::root()))
        return nullptr;
    // No reference is taken here, so the pointer is good only while something else keeps the
    // native alive. nativeOf casts it unchecked: T must be the real type.
    return static_cast<BoundObject*>(JSObjectGetPrivate(toObjectRef(value)));
}

void WebGLScriptTest::collectGarbage() {
    for (int i = 0; i < 6; ++i) BoundObject::advanceFrame();
    wipeStack();
    // JavaScriptCore scans the stack conservatively, so a stale pointer there can keep an object
    // alive. The collection is synchronous, so processFinalized runs after it has finished.
    JSSynchronousGarbageCollectForDebugging(ctx->scriptEngine()->context());
    BoundObject::processFinalized();
}

}  // namespace velto::test
