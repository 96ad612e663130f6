// The rendering-context base: ids, kinds, the canvas element it points at and forgets, and the
// reference a render context keeps on its source.
#include <gtest/gtest.h>

#include "runtime/core/script/bound_object.h"
#include "tests/support/render_fixture.h"

namespace velto::test {
namespace {

// A canvas element as the contexts see one.
class FakeCanvas : public BoundObject, public RenderingContextOwner {
public:
    void clearRenderingContext(RenderingContext* context) override {
        if (context_ == context) context_ = nullptr;
        ++cleared;
    }
    int32_t canvasWidth() const override { return 300; }
    int32_t canvasHeight() const override { return 150; }
    bool isMainCanvas() const override { return false; }
    void setCanvasWidth(int32_t) override {}
    void setCanvasHeight(int32_t) override {}
    RenderingContext* context_ = nullptr;
    int cleared = 0;
};

TEST(RenderingContextTest, IdsAreConsecutiveAndRectanglesStartAtZero) {
    StubRenderingContext a, b;
    EXPECT_EQ(b.id(), a.id() + 1);
    EXPECT_EQ(a.kind(), uint32_t(RenderingContext::kWebGL));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.viewport[i], 0);
        EXPECT_EQ(a.scissor[i], 0);
    }
    EXPECT_EQ(a.canvas(), nullptr);  // a null element is allowed and nothing is released
    EXPECT_EQ(a.refCount(), 1u);
}

TEST(RenderingContextTest, PointsAtItsCanvasWithoutHoldingItAndLeavesItWithoutAContext) {
    auto* canvas = new FakeCanvas;
    auto* context = new StubRenderingContext(canvas);
    canvas->context_ = context;
    EXPECT_EQ(context->canvas(), canvas);
    // The canvas owns its context; a hold back would keep the pair alive for ever.
    EXPECT_EQ(canvas->refCount(), 1u);
    context->dropRef();
    // The element no longer points at the destroyed context, so getContext makes a new one.
    EXPECT_EQ(canvas->context_, nullptr);
    EXPECT_EQ(canvas->cleared, 1);

    // A canvas that lets go first is forgotten: the context outlives it without calling back.
    auto* kept = new StubRenderingContext(canvas);
    canvas->context_ = kept;
    kept->forgetCanvas();
    EXPECT_EQ(kept->canvas(), nullptr);
    canvas->dropRef();
    kept->dropRef();
}

TEST(RenderingContextTest, RenderContextHoldsItsSourceUntilReplacedOrDestroyed) {
    auto* source = new StubRenderingContext;
    {
        TestScreenContext screen(2, 2);
        ASSERT_TRUE(screen.ok()) << screen.error();
        screen.setSource(source);
        EXPECT_EQ(source->refCount(), 2u);
        screen.setSource(source);
        EXPECT_EQ(source->refCount(), 2u);
    }
    EXPECT_EQ(source->refCount(), 1u);
    source->dropRef();
}

}  // namespace
}  // namespace velto::test
