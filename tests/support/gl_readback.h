#pragma once
// Reads pixels back from a framebuffer of the current GL context, as they appear on screen.
#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

namespace velto::test {

// The width x height rectangle whose bottom-left corner is GL's (x, y) in framebuffer, as RGBA8
// rows, top row first. The framebuffer binding and the pack alignment are restored afterwards,
// so that the state shadow of the code under test stays exact.
std::vector<uint8_t> readFramebuffer(GLuint framebuffer, int x, int y, int width, int height);

}  // namespace velto::test
