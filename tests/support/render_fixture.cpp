/*
 * Gives rendering tests an offscreen screen to draw on and read back, a capture of console log
 * lines, and a small texture to sample. TestScreenContext makes itself current before it touches
 * its framebuffer, whereas makeQuadrantTexture works on whichever context is current.
 */
#include "tests/support/render_fixture.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "runtime/core/logger.h"
#include "tests/support/gl_readback.h"

namespace velto::test {

TestScreenContext::TestScreenContext(int width, int height)
    : RenderContext(nullptr, kScreenKind) {
    drawable_ = port::LayerDrawable::create(width, height, &error_);
    // A drawable that cannot be attached is dropped again, so a non-null drawable_ means both
    // steps succeeded; otherwise error_ was passed to the step that failed.
    if (drawable_ && !drawable_->attach(framebuffer(), &error_)) drawable_.reset();
}

TestScreenContext::~TestScreenContext() {
    // GL objects are released in the current context, so this one must be current before the
    // drawable goes.
    makeCurrent();
    drawable_.reset();
}

std::vector<uint8_t> TestScreenContext::readPixels() {
    makeCurrent();
    return readFramebuffer(framebuffer(), 0, 0, pixelWidth(), pixelHeight());
}

Rgba TestScreenContext::pixelAt(int x, int y) {
    auto p = readPixels();
    // At width 16, pixel (5,2) starts at byte 148. x must be below the width; an offset past the
    // end returns a default Rgba.
    const size_t i = (size_t(y) * size_t(pixelWidth()) + size_t(x)) * 4;
    if (i + 4 > p.size()) return {};
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

void TestScreenContext::fill(float r, float g, float b, float a) {
    makeCurrent();
    const GLuint previous = state().framebuffer;
    GLState::bindFramebuffer(GL_FRAMEBUFFER, framebuffer());
    GLState::clearColor(r, g, b, a);
    GLState::clear(GL_COLOR_BUFFER_BIT);
    // Only the framebuffer binding is restored; the clear colour stays changed.
    GLState::bindFramebuffer(GL_FRAMEBUFFER, previous);
}

size_t CallTrace::count(const std::string& name) const {
    return size_t(std::count(calls.begin(), calls.end(), name));
}

LogCapture::LogCapture() {
    // The sink holds this object's address, so the destructor has to remove it.
    setConsoleSink([this](int, std::string_view tag, std::string_view text) {
        lines.push_back(std::string(tag) + ":" + std::string(text));
    });
}

LogCapture::~LogCapture() { setConsoleSink({}); }

std::vector<std::string> LogCapture::warnings() const {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind("WARNING:", 0) == 0) out.push_back(line);
    return out;
}

GLuint makeQuadrantTexture() {
    static const uint8_t pixels[16] = {255, 0,   0,   255, 0,   255, 0,   255,
                                       0,   0,   255, 255, 255, 255, 255, 255};
    const GLuint texture = GLState::genTexture();
    GLState::activeTexture(GL_TEXTURE0);
    GLState::bindTexture(GL_TEXTURE_2D, texture);
    // Nearest filtering keeps the four texels unblended, and without mipmaps the default minifying
    // filter would leave the texture incomplete.
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLState::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return texture;
}

}  // namespace velto::test
