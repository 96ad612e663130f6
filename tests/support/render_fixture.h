#pragma once
// Shared by the render tests: a root render context standing in for the screen's GL context
// (its framebuffer gets a real layer drawable), a reader that compares a GL state record with
// what glGet reports, a call-trace scope and a log capture (and the stub rendering context).
// Built on runtime/render and the GL harness of tests/support.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/gl/drawable.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/gl/rendering_context.h"
#include "tests/support/gl_harness.h"
#include "tests/support/gl_shadow_diff.h"
#include "tests/support/stub_rendering_context.h"

namespace velto::test {

// The root of a context tree with a colour and depth-stencil drawable on its framebuffer.
class TestScreenContext : public RenderContext {
public:
    TestScreenContext(int width, int height);
    ~TestScreenContext() override;

    bool ok() const { return drawable_ != nullptr; }
    const std::string& error() const { return error_; }
    int pixelWidth() const { return drawable_ ? drawable_->width() : 0; }
    int pixelHeight() const { return drawable_ ? drawable_->height() : 0; }

    // The framebuffer's pixels, top row first (as on screen). Keeps the shadow exact.
    std::vector<uint8_t> readPixels();
    Rgba pixelAt(int x, int y);
    // Fills the framebuffer with one colour through the wrappers.
    void fill(float r, float g, float b, float a);

private:
    std::string error_;
    std::unique_ptr<port::LayerDrawable> drawable_;
};


// Collects GLState's call trace while alive.
class CallTrace {
public:
    CallTrace() { GLState::setCallTrace(&calls); }
    ~CallTrace() { GLState::setCallTrace(nullptr); }
    size_t count(const std::string& name) const;
    std::vector<std::string> calls;
};

// Collects log lines ("TAG:text") while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    // The warnings among the lines (a thread's first line is its attachment notice).
    std::vector<std::string> warnings() const;
    std::vector<std::string> lines;
};

// A 2 x 2 RGBA texture, memory row 0 first (v = 0), nearest sampling; made through the
// wrappers in the current context. Colours: row 0 red, green; row 1 blue, white.
GLuint makeQuadrantTexture();

}  // namespace velto::test
