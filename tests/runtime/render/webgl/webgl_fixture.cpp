/*
 * Builds and takes down the surroundings in which a native WebGL test draws, and offers helpers
 * that draw and read back through the context's own calls. SetUp prepares the shared
 * ScreenAdapter, then the GL screen, then the host whose hooks reach back into the fixture;
 * makeContext passes that host to the contexts it creates. The objects from makeColorProgram feed
 * fillViewport, and the read helpers return the result as RGBA bytes. TearDown lets the contexts
 * go while the screen and host are still there.
 */
#include "tests/runtime/render/webgl/webgl_fixture.h"

#include <unistd.h>

#include "runtime/core/script/typed_arrays.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/web/image/image_codec.h"

namespace velto::test {

namespace {

// Positions pass through as clip coordinates, so a quad from -1 to 1 covers whatever viewport is
// set.
const char* const kVertex =
    "attribute vec2 a_position;\n"
    "void main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n";
// GLSL ES has no default float precision in fragment shaders, so without the precision line this
// would not compile.
const char* const kFragment =
    "precision mediump float;\n"
    "uniform vec4 u_color;\n"
    "void main() { gl_FragColor = u_color; }\n";

}  // namespace

void WebGLTest::SetUp() {
    // ScreenAdapter's state is static and outlives a test, so it is reset both here and in
    // TearDown.
    ScreenAdapter::reset(nullptr);
    // The canvas fills the view one to one (scale 1, no offset); tests change the canvas size
    // to scale it.
    ScreenAdapter::setViewMetrics(1, kScreenSize, kScreenSize);
    ScreenAdapter::setCanvasWidth(kScreenSize);
    ScreenAdapter::setCanvasHeight(kScreenSize);
    ScreenAdapter::setStyleWidth(kScreenSize);
    ScreenAdapter::setStyleHeight(kScreenSize);
    GLState::resetDrawCalls();
    screen_ = std::make_unique<TestScreenContext>(kScreenSize, kScreenSize);
    // A failed assertion leaves SetUp here. GoogleTest then skips the test body but still runs
    // TearDown, which copes with the pointers not yet set.
    ASSERT_TRUE(screen_->ok()) << screen_->error();
    tempDir_ = std::make_unique<test::TempDir>();

    host_ = std::make_shared<WebGLHost>();
    WebGLHost& host = *host_;
    // The hooks capture the fixture, so they must not be called once it is gone.
    host.screenContext = [this](NativeContext*) -> RenderContext* { return screen_.get(); };
    // Reads the member at each call, so setRuntimeMode also affects contexts that already exist.
    host.runtimeMode = [this](NativeContext*) { return runtimeMode_; };
    host.encodePngDataUrl = [](const uint8_t* rgba, int w, int h, bool flip, int tw, int th) {
        return encodePngDataUrl(rgba, w, h, flip, tw, th);
    };
    host.savePixelsToFile = [](const std::string& path, const uint8_t* pixels, int w, int h,
                               bool flip, int tw, int th, int components, bool jpeg,
                               float quality) {
        return savePixelsToFile(path, pixels, w, h, flip, tw, th, components, jpeg, quality);
    };
    host.makeTempFilePath = [this](const std::string& extension, std::string& real,
                                   std::string& script) {
        static int counter = 0;
        const std::string name = "tmp_" + std::to_string(++counter) + extension;
        real = tempDir_->file(name);
        script = "temp://" + name;
        return true;
    };
}

void WebGLTest::TearDown() {
    for (WebGLContext* context : contexts_) context->dropRef();
    contexts_.clear();
    screen_.reset();
    host_.reset();
    tempDir_.reset();
    ScreenAdapter::reset(nullptr);
}

// The fixture keeps the reference that creation gives, so a test must not drop it. The canvas
// lists the context so that its destructor can tell the context if the canvas goes first.
WebGLContext* WebGLTest::makeContext(FakeCanvas* canvas, uint32_t flags) {
    auto* context = new WebGLContext(host_, canvas, flags);
    if (canvas) canvas->contexts.push_back(context);
    contexts_.push_back(context);
    return context;
}

void WebGLTest::ColorProgram::release() {
    // The four pointers have different types, so the list's element type is spelled out as their
    // base. Resetting the members afterwards makes a second release do nothing.
    for (WebGLObject* o : std::initializer_list<WebGLObject*>{program, vertex, fragment, buffer})
        if (o) o->dropRef();
    *this = {};
}

WebGLTest::ColorProgram WebGLTest::makeColorProgram(WebGLContext* gl) {
    ColorProgram p;
    p.vertex = gl->createShader(GL_VERTEX_SHADER);
    p.fragment = gl->createShader(GL_FRAGMENT_SHADER);
    gl->shaderSource(p.vertex, kVertex);
    gl->shaderSource(p.fragment, kFragment);
    gl->compileShader(p.vertex);
    gl->compileShader(p.fragment);
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_EQ(gl->getShaderParameter(p.vertex, GL_COMPILE_STATUS), GL_TRUE)
        << gl->getShaderInfoLog(p.vertex);
    EXPECT_EQ(gl->getShaderParameter(p.fragment, GL_COMPILE_STATUS), GL_TRUE)
        << gl->getShaderInfoLog(p.fragment);
    p.program = gl->createProgram();
    gl->attachShader(p.program, p.vertex);
    gl->attachShader(p.program, p.fragment);
    // An attribute location takes effect at the next link, so it is bound before linkProgram.
    // fillViewport relies on index 0.
    gl->bindAttribLocation(p.program, 0, "a_position");
    gl->linkProgram(p.program);
    EXPECT_EQ(gl->getProgramParameter(p.program, GL_LINK_STATUS), GL_TRUE)
        << gl->getProgramInfoLog(p.program);
    p.color = gl->getUniformLocation(p.program, "u_color");
    EXPECT_GE(p.color, 0);
    // Two triangles of three x, y corners each: 12 floats, or 48 bytes.
    static const float quad[] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
    p.buffer = gl->createBuffer();
    gl->bindBuffer(GL_ARRAY_BUFFER, p.buffer);
    gl->bufferData(GL_ARRAY_BUFFER, quad, sizeof quad, GL_STATIC_DRAW);
    return p;
}

// Binds again all that the draw reads from p, so a test may bind other things between calls.
// Viewport, framebuffer and blending are used as the test left them.
void WebGLTest::fillViewport(WebGLContext* gl, ColorProgram& p, float r, float g, float b,
                             float a) {
    gl->useProgram(p.program);
    gl->bindBuffer(GL_ARRAY_BUFFER, p.buffer);
    gl->enableVertexAttribArray(0);
    gl->vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0);
    gl->uniform4f(p.color, r, g, b, a);
    gl->drawArrays(GL_TRIANGLES, 0, 6);
}

std::vector<uint8_t> WebGLTest::readTexture(WebGLContext* gl, WebGLTexture* texture, int w, int h) {
    WebGLFramebuffer* fbo = gl->createFramebuffer();
    gl->bindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    gl->readPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(), pixels.size(),
                   TypedArrayView::kUint8);
    // Leaves the default framebuffer bound, not the one that was bound before the call.
    gl->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    gl->deleteFramebuffer(fbo);
    // Deleting frees the GL name; the reference from createFramebuffer still has to be dropped.
    fbo->dropRef();
    return pixels;
}

std::vector<uint8_t> WebGLTest::read(WebGLContext* gl, int x, int y, int w, int h) {
    // The 0xEE fill shows up where readPixels wrote nothing, which zeros would pass off as
    // transparent black.
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4, 0xEE);
    gl->readPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(), pixels.size(),
                   TypedArrayView::kUint8);
    return pixels;
}

Rgba WebGLTest::readAt(WebGLContext* gl, int x, int y) {
    auto p = read(gl, x, y, 1, 1);
    return {p[0], p[1], p[2], p[3]};
}

size_t countLines(const LogCapture& capture, const std::string& text) {
    // Counts lines, not occurrences: a line holding the text twice adds one.
    size_t n = 0;
    for (const std::string& line : capture.lines)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace velto::test
