#pragma once
// Shared by the native WebGL tests: a 16 x 16 test screen as the screen's render context, the
// host hooks pointed at it (and at the real image encoders and a temporary folder), contexts
// that are let go before the screen, a small colour program and a canvas element stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/render/webgl/webgl_context.h"
#include "tests/support/render_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {

// A canvas element as contexts see one; its size is settable. As a canvas element does, it
// tells the contexts made for it (makeContext) when it goes.
class FakeCanvas : public BoundObject, public RenderingContextOwner {
public:
    ~FakeCanvas() override {
        for (RenderingContext* context : contexts) context->forgetCanvas();
    }
    void clearRenderingContext(RenderingContext* context) override {
        contexts.erase(std::remove(contexts.begin(), contexts.end(), context), contexts.end());
    }
    int32_t canvasWidth() const override { return width; }
    int32_t canvasHeight() const override { return height; }
    bool isMainCanvas() const override { return main; }
    void setCanvasWidth(int32_t w) override { width = w; }
    void setCanvasHeight(int32_t h) override { height = h; }
    int32_t width = 300, height = 150;
    bool main = false;
    std::vector<RenderingContext*> contexts;
};

class WebGLTest : public ::testing::Test {
protected:
    static constexpr int kScreenSize = 16;

    void SetUp() override;
    void TearDown() override;

    // A context owned by the fixture (one reference; let go before the screen).
    WebGLContext* makeContext(FakeCanvas* canvas = nullptr, uint32_t flags = 7);
    // Contexts drawing into their own target whatever the screen shows (runtime mode 1).
    void setRuntimeMode(int mode) { runtimeMode_ = mode; }

    // A program that fills its triangles with the uniform colour "u_color" and takes 2D
    // positions in attribute 0 from a buffer it leaves bound; the caller owns the objects.
    struct ColorProgram {
        WebGLProgram* program = nullptr;
        WebGLShader* vertex = nullptr;
        WebGLShader* fragment = nullptr;
        WebGLBuffer* buffer = nullptr;
        GLint color = -1;
        void release();
    };
    ColorProgram makeColorProgram(WebGLContext* gl);
    // Two triangles covering the viewport, drawn in one colour.
    void fillViewport(WebGLContext* gl, ColorProgram& p, float r, float g, float b, float a);
    // Bottom-up RGBA pixels of a rectangle of what gl draws to, read through its readPixels.
    std::vector<uint8_t> read(WebGLContext* gl, int x, int y, int w, int h);
    Rgba readAt(WebGLContext* gl, int x, int y);
    // Level 0 of a 2D texture, bottom row first, read through a framebuffer of gl's own.
    static std::vector<uint8_t> readTexture(WebGLContext* gl, WebGLTexture* texture, int w, int h);

    // The host the fixture's contexts are made with; tests change its functions and cache.
    std::shared_ptr<WebGLHost> host_;
    std::unique_ptr<TestScreenContext> screen_;
    std::vector<WebGLContext*> contexts_;
    std::unique_ptr<test::TempDir> tempDir_;
    int runtimeMode_ = 0;
};

// Counts the lines of capture that contain text.
size_t countLines(const LogCapture& capture, const std::string& text);

}  // namespace velto::test
