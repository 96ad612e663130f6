#pragma once
// WebGL from scripts on a whole runtime context: the real engine, the page adapter and the
// velto_native rows on recording services, a 64 x 64 screen render context with a real Mesa
// drawable, and the WebGL classes registered as the product registers them. Pixels are read
// back from the screen's framebuffer.
#include <GLES2/gl2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/render/webgl/webgl_context.h"
#include "tests/support/adapter_fixture.h"
#include "tests/support/gl_harness.h"

namespace velto::test {

class WebGLScriptTest : public AdapterTest {
protected:
    static constexpr int kScreen = 64;

    void SetUp() override;
    void TearDown() override;

    // Starts the runtime with the script helpers below and makes a WebGL context without a
    // canvas (it attaches to the screen), with a drawing buffer the size of the screen,
    // published to scripts as the global `name`.
    WebGLContext* startWithContext(const char* name = "gl", uint32_t flags = 7);
    // Another context made the same way, once the runtime runs. The test keeps one reference
    // to each until TearDown.
    WebGLContext* makeContext(const char* name, uint32_t flags = 7);
    // Evaluates script text; an exception fails the test with its text.
    void run(const std::string& script);
    // A screen pixel with GL's origin (bottom-left).
    Rgba screenPixel(int x, int y);
    // The screen as RGBA rows, top row first (as a PNG holds it).
    std::vector<uint8_t> screenRows();
    // The native behind a script expression's value (null when it is no bound object).
    template <typename T>
    T* nativeOf(const std::string& expression) {
        return static_cast<T*>(boundNative(expression));
    }
    BoundObject* boundNative(const std::string& expression);
    // Lets the frames pass that keep handed-out natives protected, collects with the stack
    // wiped, then releases the natives whose script objects went.
    void collectGarbage();
    // The screen adapter: the view is the screen (kScreen pixels, at the content scale); the
    // canvas size in pixels and its style's size and position in points.
    static void setScreenGeometry(int canvasWidth, int canvasHeight, int styleWidth, int styleHeight,
                                  int styleLeft = 0, int styleTop = 0, int contentScale = 1);

    std::vector<WebGLContext*> contexts;
};

// Script helpers the tests draw with: program(gl) (attribute a_pos, uniform u_color),
// drawTriangles(gl, program, points, color), QUAD (two triangles over the viewport),
// plainTexture(gl) (nearest, clamped, bound) and drawTexture(gl, texture) (row 0 at the bottom).
extern const char* const kScriptHelpers;

}  // namespace velto::test
