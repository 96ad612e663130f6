#pragma once
// The GL test harness: a context of its own, a layer drawable and a framebuffer with it attached,
// current on the test's thread; pixels are read back from GL with a top-left origin, as they
// appear on screen and in presented frames. Used by every test that draws; built on port/gl.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "port/gl/context.h"
#include "port/gl/drawable.h"

namespace velto::test {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};
void PrintTo(const Rgba& c, std::ostream* out);
std::ostream& operator<<(std::ostream& out, const Rgba& c);
// True when every channel is within tolerance.
bool near(Rgba a, Rgba b, int tolerance);
// The opaque primaries the tests draw and read back.
inline constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

class GlHarness {
public:
    // A new context in its own share group, or in shareWith's group.
    explicit GlHarness(int width = 64, int height = 64,
                       const port::EglContext* shareWith = nullptr);
    ~GlHarness();
    GlHarness(const GlHarness&) = delete;
    GlHarness& operator=(const GlHarness&) = delete;

    // False (with the reason) when GL could not be set up; tests assert on it, never skip.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    const std::shared_ptr<port::EglContext>& context() const { return context_; }
    port::LayerDrawable& drawable() { return *drawable_; }
    GLuint framebuffer() const { return framebuffer_; }
    int width() const { return drawable_ ? drawable_->width() : 0; }
    int height() const { return drawable_ ? drawable_->height() : 0; }

    // Makes the harness context current, binds its framebuffer and sets the viewport to it.
    void bind();
    // Resizes the drawable and the viewport (the framebuffer keeps the renderbuffers).
    bool resize(int width, int height, std::string* error = nullptr);
    // Presents the drawable; its default sink records the frame.
    bool present(std::string* error = nullptr);
    // The drawable's headless sink (a test failure, and an empty sink, if another is installed).
    port::HeadlessFrameSink& sink();

    // width x height pixels from the rectangle at (x, y), top-left origin, top row first. An
    // out-of-range rectangle adds a test failure and gives an empty vector.
    std::vector<uint8_t> readPixels(int x, int y, int width, int height);
    Rgba pixelAt(int x, int y);

private:
    std::string error_;
    std::shared_ptr<port::EglContext> context_;
    std::unique_ptr<port::LayerDrawable> drawable_;
    GLuint framebuffer_ = 0;
    port::HeadlessFrameSink noSink_;
};

// A fixture with a harness set up (and asserted) before each test.
class GlTest : public ::testing::Test {
protected:
    explicit GlTest(int width = 64, int height = 64) : width_(width), height_(height) {}
    void SetUp() override;
    void TearDown() override { gl_.reset(); }

    GlHarness& gl() { return *gl_; }
    Rgba pixelAt(int x, int y) { return gl_->pixelAt(x, y); }
    std::vector<uint8_t> readPixels(int x, int y, int w, int h) {
        return gl_->readPixels(x, y, w, h);
    }

private:
    int width_, height_;
    std::unique_ptr<GlHarness> gl_;
};

// Small drawing helpers for tests, in the current context.
// Compiles and links a program; 0 with a test failure carrying the driver's log.
GLuint buildProgram(const char* vertexSource, const char* fragmentSource);
// Fills the viewport with texture (unit 0, nearest sampling) using a throwaway program.
void drawTexture(GLuint texture);
// A width x height RGBA texture from top-down pixels (row 0 sampled at the top of drawTexture).
GLuint makeTexture(int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace velto::test
