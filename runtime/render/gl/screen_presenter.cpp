/*
 * Draws one texture as a four-vertex quad into a render context's framebuffer. The DrawingBuffer
 * functions build and free the shader program, which the presenter fetches from its context, while
 * the vertex buffer is the presenter's own. The constructor sets the lasting GL state (culling on,
 * blending and tests off, attribute arrays enabled) and present() does not repeat it, so that
 * state must still hold in the context whenever present() runs.
 */
#include "runtime/render/gl/screen_presenter.h"

#include <cstring>
#include <string>

#include "runtime/core/logger.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/gl/screen_adapter.h"

namespace velto {

const char* const DrawingBuffer::kVertexSource =
    "attribute vec4 a_position; attribute vec2 a_coord; varying vec2 v_coord; void main() { "
    "gl_Position = a_position; v_coord = a_coord; }";
// The sampler is not given a value here, so it keeps GL's initial 0 and reads texture unit 0, the
// unit present() binds to.
const char* const DrawingBuffer::kFragmentSource =
    "precision mediump float; varying vec2 v_coord; uniform sampler2D texture; void main() { "
    "gl_FragColor = texture2D(texture, v_coord); }";

// Returns 0 on failure with the shader already deleted, since the caller gets no name to delete it
// by.
GLuint DrawingBuffer::createShader(GLenum type, const char* source) {
    GLuint shader = GLState::createShader(type);
    if (shader == 0) return 0;
    GLState::shaderSource(shader, 1, &source);
    GLState::compileShader(shader);
    GLint status = 0;
    GLState::getShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == 1) return shader;
    char log[200] = {};
    GLsizei written = 0;
    GLState::traceCall("glGetShaderInfoLog");
    glGetShaderInfoLog(shader, sizeof log, &written, log);
    nativeLog(LogWarning, "DrawingBuffer::createShader fail: %s", log);
    GLState::deleteShader(shader);
    return 0;
}

// Each name goes into the record as soon as it exists, so after a false return destroy() can still
// release what was made.
bool DrawingBuffer::init(DrawingBuffer& record) {
    record.vertexShader = createShader(GL_VERTEX_SHADER, kVertexSource);
    if (record.vertexShader == 0) {
        nativeLog(LogError, "DrawingBuffer create GL_VERTEX_SHADER failed");
        return false;
    }
    record.fragmentShader = createShader(GL_FRAGMENT_SHADER, kFragmentSource);
    if (record.fragmentShader == 0) {
        nativeLog(LogError, "DrawingBuffer create GL_FRAGMENT_SHADER failed");
        return false;
    }
    record.program = GLState::createProgram();
    if (record.program == 0) {
        nativeLog(LogError, "DrawingBuffer create program failed");
        return false;
    }
    GLState::attachShader(record.program, record.vertexShader);
    GLState::attachShader(record.program, record.fragmentShader);
    GLState::linkProgram(record.program);
    GLint linked = 0;
    GLState::getProgramiv(record.program, GL_LINK_STATUS, &linked);
    if (linked != 1) {
        nativeLog(LogError, "DrawingBuffer linkProgram failed");
        return false;
    }
    record.aPosition = GLState::getAttribLocation(record.program, "a_position");
    record.aCoord = GLState::getAttribLocation(record.program, "a_coord");
    return true;
}

void DrawingBuffer::destroy(DrawingBuffer& record) {
    GLState::deleteProgram(record.program);
    GLState::deleteShader(record.vertexShader);
    GLState::deleteShader(record.fragmentShader);
    record = DrawingBuffer{};
}

namespace {

// x, y, u, v per vertex, drawn as a triangle strip.
constexpr float kTopDownQuad[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
// Differs from the other quad only in v, which becomes 1 - v: the top left corner (-1, 1) takes v
// 1 instead of 0. Both run top left, bottom left, top right, bottom right, which is
// counter-clockwise and so survives the back-face culling that init() turns on.
constexpr float kBottomUpQuad[16] = {-1, 1, 0, 1, -1, -1, 0, 0, 1, 1, 1, 1, 1, -1, 1, 0};

}  // namespace

ScreenPresenter::ScreenPresenter(RenderContext* context, bool topDown)
    : context_(context), flip_(topDown ? 1 : 0) {
    init();
}

// Does not make its context current, so whoever destroys the presenter has to do that first.
ScreenPresenter::~ScreenPresenter() {
    if (vertexBuffer_ != 0) GLState::deleteBuffer(vertexBuffer_);
}

bool ScreenPresenter::init() {
    context_->makeCurrent();
    const DrawingBuffer& program = context_->presentProgram();
    vertexBuffer_ = GLState::genBuffer();
    GLState::bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    GLState::bufferData(GL_ARRAY_BUFFER, sizeof kTopDownQuad, flip_ ? kTopDownQuad : kBottomUpQuad,
                        GL_STATIC_DRAW);
    GLState::clearColor(0, 0, 0, 0);
    GLState::enable(GL_CULL_FACE);
    GLState::cullFace(GL_BACK);
    GLState::disable(GL_DEPTH_TEST);
    GLState::disable(GL_SCISSOR_TEST);
    GLState::disable(GL_STENCIL_TEST);
    GLState::disable(GL_BLEND);
    // A failed program has no locations; there is nothing to enable then.
    if (program.aPosition >= 0) GLState::enableVertexAttribArray(GLuint(program.aPosition));
    if (program.aCoord >= 0) GLState::enableVertexAttribArray(GLuint(program.aCoord));
    GLState::bindFramebuffer(GL_FRAMEBUFFER, context_->framebuffer());
    return true;
}

void ScreenPresenter::present() {
    context_->makeCurrent();
    GLState::bindFramebuffer(GL_FRAMEBUFFER, context_->framebuffer());
    // Equal margins on both sides of each axis: the canvas is centred in the view.
    const int32_t x = ScreenAdapter::truncToInt(ScreenAdapter::getOffsetX());
    // offsetY is a margin from the top while the viewport counts from the bottom; equal margins
    // let one value serve both. An offset of 50 in a view of 800 leaves 800 - 2 x 50 = 700.
    const int32_t y = ScreenAdapter::truncToInt(ScreenAdapter::getOffsetY());
    // Doubling a large offset can leave the int32 range, so the sum is done in 64 bits and clamped
    // by truncToInt.
    const int64_t width = int64_t(ScreenAdapter::getViewPixelWidth()) - 2 * int64_t(x);
    const int64_t height = int64_t(ScreenAdapter::getViewPixelHeight()) - 2 * int64_t(y);
    GLState::viewport(x, y, ScreenAdapter::truncToInt(double(width)),
                      ScreenAdapter::truncToInt(double(height)));
    GLState::activeTexture(GL_TEXTURE0);
    GLState::bindTexture(GL_TEXTURE_2D, texture_);
    GLState::bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    const DrawingBuffer& program = context_->presentProgram();
    GLState::useProgram(program.program);
    if (program.aPosition >= 0)
        GLState::vertexAttribPointer(GLuint(program.aPosition), 2, GL_FLOAT, GL_FALSE, 16, 0);
    // A vertex is four floats, 16 bytes, with u and v after the 8 bytes of x and y. The pointer
    // refers to the buffer bound at this moment, hence the bind above.
    if (program.aCoord >= 0)
        GLState::vertexAttribPointer(GLuint(program.aCoord), 2, GL_FLOAT, GL_FALSE, 16, 8);
    // A clear ignores the viewport, and init() turned the scissor test off, so the margins around
    // the quad are cleared too.
    GLState::clear(GL_COLOR_BUFFER_BIT);
    GLState::drawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace velto
