// The product's display renderer behind nrInit: the context makes an OpenGLRenderer whose
// WebGL context is the screen's source, so a display-list frame from script draws into the
// screen's framebuffer and asks for a present, with the GL state shadow still exact.
#include <gtest/gtest.h>

#include "runtime/context/runtime_services.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/display/model/native_render.h"
#include "runtime/render/display/renderer/display_renderer.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_context.h"
#include "tests/support/adapter_fixture.h"
#include "tests/support/gl_shadow_diff.h"

namespace velto::test {
namespace {

class DisplayRendererWiringTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        RuntimeOptions::set(option_keys::kNativeRender, "YES");
        useProductScriptServices();
        RuntimeServices table = ctx->services();
        table.displayRenderer = RuntimeServices::standard().displayRenderer;
        // The renderer's GL objects live in the screen's context: the display list ends at the
        // context's stop, before the screen goes, as in the product.
        table.nativeRenderShutdown = NativeRender::shutdown;
        makeContext(std::move(table));
        start(0);
    }
    void TearDown() override {
        AdapterTest::TearDown();
        NativeRender::shutdown();
    }
};

TEST_F(DisplayRendererWiringTest, FrameFromScriptDrawsIntoTheScreen) {
    evaluate(R"JS(
      velto_native.initNativeRender();
      var stage = new velto_native.NativeDisplayObject(13);
      velto_native.updateNativeRender();
      velto_native.nrResize(32, 32);
    )JS");
    OpenGLRenderer* renderer = OpenGLRenderer::instance();
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(renderer->gl(), nullptr);
    RenderContext* screen = ctx->glContext();
    EXPECT_EQ(renderer->gl()->renderContext(), screen);
    EXPECT_EQ(screen->source(), renderer->gl());
    EXPECT_EQ(renderer->screenTarget.width, 32.0f);

    screen->setPresentPending(false);
    evaluate("velto_native.nrRender();");
    EXPECT_TRUE(screen->presentPending());
    screen->makeCurrent();
    const std::vector<std::string> diff = diffWithGL(screen->state());
    EXPECT_TRUE(diff.empty()) << ::testing::PrintToString(diff);

    // The raster context text and shapes are drawn with measures with the context's fonts.
    ASSERT_NE(renderer->rasterContext(), nullptr);
    EXPECT_GT(renderer->rasterContext()->measureText("Velto"), 0.0f);

    // A script's render buffer is one of the renderer's target buffers.
    evaluate("var rb = new velto_native.NativeRenderBuffer();");
    EXPECT_NE(TargetBuffer::find(1), nullptr);
}

TEST_F(DisplayRendererWiringTest, SecondInitStillReachesTheScreen) {
    evaluate("velto_native.initNativeRender(); velto_native.nrInit();");
    OpenGLRenderer* renderer = OpenGLRenderer::instance();
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(renderer->gl(), nullptr);
    EXPECT_EQ(ctx->glContext()->source(), renderer->gl());
}

}  // namespace
}  // namespace velto::test
