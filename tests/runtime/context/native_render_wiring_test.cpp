// The display list as the product table wires it: the classes and nr rows on velto_native,
// nrInit making the display list with the table's renderer and marking native rendering ready,
// drawing through that renderer, and the context's stop ending the display list.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/context/native_context.h"
#include "runtime/context/native_table.h"
#include "runtime/context/runtime_services.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/render/display/model/display_node.h"
#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/display/model/native_render.h"
#include "runtime/render/gl/screen_adapter.h"
#include "tests/support/adapter_fixture.h"

namespace velto::test {
namespace {

// What the display list asked of its renderer.
struct RendererLog {
    int inits = 0;
    std::vector<std::pair<int32_t, int32_t>> resizes;
    std::vector<NrDisplayObject*> frames;
    std::vector<DisplayMatrix> matrices;
};

// Writes into a log outside itself, because each renderer is handed over as a unique_ptr and the
// test keeps no pointer to it.
class RecordingRenderer : public DisplayRendererHooks {
public:
    explicit RecordingRenderer(RendererLog* log) : log_(log) {}
    void init() override { ++log_->inits; }
    void resize(int32_t w, int32_t h) override { log_->resizes.emplace_back(w, h); }
    void renderFrame(NrDisplayObject* node, const DisplayMatrix& m) override {
        log_->frames.push_back(node);
        log_->matrices.push_back(m);
    }

private:
    // Not owned: it points at the fixture's log, which must outlive every call made on the
    // renderer.
    RendererLog* log_;
};

class NativeRenderWiringTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        RuntimeOptions::set(option_keys::kNativeRender, "YES");
        useProductScriptServices();
        // A copy of the fixture's services with two rows changed: the product's shutdown, so that
        // a stop ends the display list, and a factory for the recorder. Both must be set before
        // the table is moved into makeContext.
        RuntimeServices table = ctx->services();
        const RuntimeServices product = RuntimeServices::standard();
        table.nativeRenderShutdown = product.nativeRenderShutdown;
        table.displayRenderer = [this](NativeContext*) { return std::make_unique<RecordingRenderer>(&renderer); };
        makeContext(std::move(table));
        start(0);
    }
    void TearDown() override {
        AdapterTest::TearDown();
        // The display list is reached through static calls, so one left here would still be there
        // for the next test. After InitRenderAndStop the holder is already null, so shutdown has
        // to accept having nothing to end.
        NativeRender::shutdown();  // in case the context did not
    }
    RendererLog renderer;
};

TEST_F(NativeRenderWiringTest, TheProductTableFillsTheRowsAndClasses) {
    // Every nr row the display list answers is no longer the placeholder.
    RuntimeServices product = RuntimeServices::standard();
    for (const char* name : {"nrInit", "nrUpdate", "nrRender", "nrLocalToGlobal", "nrGetTextWidth"}) {
        const auto& rows = product.script.coreRows;
        auto row = std::find_if(rows.begin(), rows.end(), [&](const JsFunctionEntry& r) { return std::string(r.name) == name; });
        ASSERT_NE(row, rows.end()) << name;
        // The same name is looked up in the static table, and differing callbacks show that the
        // product put its own function in the row.
        const JsFunctionEntry* placeholder = nullptr;
        for (size_t i = 0; i < NativeTable::kRowCount; ++i)
            if (std::string(NativeTable::rows()[i].name) == name) placeholder = &NativeTable::rows()[i];
        ASSERT_NE(placeholder, nullptr);
        EXPECT_NE(row->callback, placeholder->callback) << name;
    }
    EXPECT_FALSE(NativeTable::setRow(product, "noSuchRow", nullptr));
    // A missing class would make new throw, and an object without an id would put "undefined" in
    // the list.
    EXPECT_EQ(js("['NrNode', 'NativeBitmapData', 'NativeFilter', 'NativeRenderBuffer'].map(function (name) {"
                 "  return typeof new velto_native[name]().nativeId; }).join()"),
              "number,number,number,number");
}

TEST_F(NativeRenderWiringTest, InitRenderAndStop) {
    EXPECT_FALSE(ctx->nativeRenderReady());
    // Asked before nrInit, the row still answers a number.
    EXPECT_EQ(js("velto_native.nrGetTextWidth(1)"), "-1");
    js("velto_native.nrInit()");
    EXPECT_TRUE(ctx->nativeRenderReady());
    ASSERT_NE(NativeRender::holder(), nullptr);
    EXPECT_EQ(renderer.inits, 1);

    // The canvas scale reaches both the screen adapter and the renderer.
    js("velto_native.nrSetCanvasScaleFactor(1, 2, 3)");
    // The scale has to be set first: 100 * 2 = 200 and 50 * 3 = 150. The single logged resize
    // shows that setting the scale alone does not resize the renderer.
    js("velto_native.nrResize(100, 50)");
    EXPECT_EQ(ScreenAdapter::getCanvasWidth(), 200);
    EXPECT_EQ(ScreenAdapter::getCanvasHeight(), 150);
    ASSERT_EQ(renderer.resizes.size(), 1u);
    EXPECT_EQ(renderer.resizes[0], std::make_pair(200, 150));

    // With no root yet the renderer is still called, with a null node, and the error is logged
    // once. The node made next becomes the root, so the second frame adds no error.
    js("velto_native.nrRender()");
    js("globalThis.root = new velto_native.NrNode(13)");
    js("velto_native.nrRender()");
    ASSERT_EQ(renderer.frames.size(), 2u);
    EXPECT_EQ(renderer.frames[0], nullptr);
    EXPECT_EQ(renderer.frames[1], NativeRender::holder()->root);
    EXPECT_EQ(renderer.matrices[1].a, 2.0f);
    EXPECT_EQ(renderer.matrices[1].d, 3.0f);
    const auto errors = log.texts("ERROR");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "customRender render root is nullptr"), 1);

    // An off-screen render of one node: scale and offset.
    js("velto_native.nrRenderDisplayObject(root.nativeId, 2, true, 5, 7, 0, 0)");
    ASSERT_EQ(renderer.matrices.size(), 3u);
    // The offset is scaled and negated: -(5 * 2) = -10 and -(7 * 2) = -14. The call's own scale of
    // 2 applies here, not the canvas's 3 for y.
    EXPECT_EQ(renderer.matrices[2].tx, -10.0f);
    EXPECT_EQ(renderer.matrices[2].ty, -14.0f);
    js("velto_native.nrRenderDisplayObject(9999, 2, true, 5, 7, 0, 0)");
    EXPECT_EQ(renderer.matrices.size(), 3u) << "an id naming no node draws nothing";

    // Checked before TearDown, whose own shutdown would hide a stop that left the display list
    // alive.
    ctx->stop(true);
    EXPECT_EQ(NativeRender::holder(), nullptr) << "the player's stop ends the display list";
    ctx.reset();
}

}  // namespace
}  // namespace velto::test
