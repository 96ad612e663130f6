/*
 * Copies a rectangle of a framebuffer into memory and turns its rows over, so that the caller gets
 * the top row first.
 */
#include "tests/support/gl_readback.h"

#include <cstring>

namespace velto::test {

std::vector<uint8_t> readFramebuffer(GLuint framebuffer, int x, int y, int width, int height) {
    if (width < 1 || height < 1) return {};
    GLint previousFramebuffer = 0, previousAlignment = 4;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Alignment 1 keeps the rows at exactly rowBytes apart. Under an alignment of 8, a row of 3
    // pixels (12 bytes) would take 16 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const size_t rowBytes = size_t(width) * 4;
    std::vector<uint8_t> bottomUp(rowBytes * size_t(height));
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    // GL's rows run bottom-up; the screen's top-down.
    std::vector<uint8_t> topDown(bottomUp.size());
    // With height 3, rows 0, 1 and 2 come from GL's rows 2, 1 and 0.
    for (int row = 0; row < height; ++row) {
        std::memcpy(topDown.data() + size_t(row) * rowBytes,
                    bottomUp.data() + size_t(height - 1 - row) * rowBytes, rowBytes);
    }
    return topDown;
}

}  // namespace velto::test
