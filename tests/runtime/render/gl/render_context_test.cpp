// Render contexts on real GL: identity and limits, what a switch costs, children as offscreen
// targets, the shared 2D target drawn into and presented by the root, draw-call totals, sizes,
// and the viewport mapping onto the screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "port/gl/context.h"
#include "port/gl/display.h"
#include "runtime/render/gl/screen_adapter.h"
#include "tests/support/render_fixture.h"

namespace velto::test {
namespace {

// Runs render contexts against real GL, starting from an 8 x 8 root that the fixture builds before
// a test and destroys after it. Children hang off that root, draw into framebuffers of their own,
// and leave the root current when they die. The current context, the screen adapter's geometry and
// the draw-call counters are static, so the fixture resets them around the tests, and the order of
// statements inside a test matters. CallTrace shows what a step costs by recording the calls made
// while it lives, and diffWithGL compares a context's state record with GL's real state.
class RenderContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The adapter's geometry is static, so metrics set by an earlier test would otherwise
        // reach this root.
        ScreenAdapter::reset(nullptr);
        GLState::resetDrawCalls();
        root_ = std::make_unique<TestScreenContext>(8, 8);
        // A fatal failure in SetUp makes gtest skip the test body, so the bodies can use root_
        // without checking it. TearDown still runs.
        ASSERT_TRUE(root_->ok()) << root_->error();
    }
    void TearDown() override {
        // Destroyed by hand so that the next check sees the state after the root is gone. A test
        // may already have emptied root_, and resetting it twice is harmless.
        root_.reset();
        EXPECT_EQ(RenderContext::current(), nullptr);
        ScreenAdapter::reset(nullptr);
    }

    // Held by pointer so that a test can destroy the root in the middle of its body.
    std::unique_ptr<TestScreenContext> root_;
};

TEST_F(RenderContextTest, IdsCountUpWhateverTheKind) {
    RenderContext a(root_.get(), RenderContext::kShared2dKind);
    RenderContext b(root_.get(), 0x25);
    // Compared with the root's id rather than with fixed numbers, so the test holds wherever the
    // count stands: a root with id 7 gives 8 and 9, though the three kinds differ.
    EXPECT_EQ(a.id(), root_->id() + 1);
    EXPECT_EQ(b.id(), a.id() + 1);
    EXPECT_EQ(b.kind(), 0x25u);
    EXPECT_EQ(root_->kind(), RenderContext::kScreenKind);
}

// Needs no fixture, since the matching works on plain strings and no context has to exist.
TEST(RenderContextExtensions, AcceptOnlyWholeTokens) {
    const char* name = "GL_OES_packed_depth_stencil";
    struct Case {
        const char* extensions;
        bool expected;
    };
    const Case cases[] = {
        {"GL_OES_packed_depth_stencil", true},
        {"GL_A GL_OES_packed_depth_stencil", true},  // the very last token
        {"GL_OES_packed_depth_stencil GL_B", true},
        {"GL_OES_packed_depth_stencil_x GL_B", false},  // only the start of a longer token
        {"GL_OES_packed_depth_stencil_x GL_OES_packed_depth_stencil", true},
        {"XGL_OES_packed_depth_stencil", false},  // only the end of a longer token
        {"GL_OES_packed_depth", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RenderContext::hasGLExtension(c.extensions, name), c.expected)
            << (c.extensions ? c.extensions : "(null)");
}

TEST_F(RenderContextTest, RootReadsTheDriverLimitsAndChildrenCopyThem) {
    EXPECT_EQ(root_->maxTextureSize(), port::gl::driverMaxTextureSize());
    // The line above would also pass if both sides were zero; this floor rules that out.
    EXPECT_GE(root_->maxTextureSize(), 4096);
    EXPECT_TRUE(root_->packedDepthStencil());  // Mesa lists the extension
    RenderContext child(root_.get(), 1);
    EXPECT_EQ(child.maxTextureSize(), root_->maxTextureSize());
    EXPECT_EQ(child.packedDepthStencil(), root_->packedDepthStencil());

    // Tests lower the limit to reach size-limit paths without allocating gigabytes.
    port::gl::ScopedSizeCap cap(256);
    // Created while the cap is in force. Locals die in reverse order, so the child goes first,
    // then its root, and the cap is lifted last.
    TestScreenContext capped(4, 4);
    RenderContext cappedChild(&capped, 1);
    EXPECT_EQ(capped.maxTextureSize(), 256);
    EXPECT_EQ(cappedChild.maxTextureSize(), 256);
}

TEST_F(RenderContextTest, SwitchesCostOnlyWhatTheyMust) {
    RenderContext a(root_.get(), 1), b(root_.get(), 1);
    // Has no GL context of its own and draws through the root's, which is why its switches behave
    // differently in the table.
    RenderContext through(root_.get(), 1, /*ownGlContext=*/false);
    struct Case {
        RenderContext* from;
        RenderContext* to;
        std::vector<std::string> expected;  // empty with reapplies: checked by counts below
        // True for the two pairs that share the root's GL context. GL holds one set of state for
        // both, so the incoming context's record has to be written into GL again.
        bool reapplies;
    };
    RenderContext* root = root_.get();
    const Case cases[] = {
        {root, root, {}, false},  // already current: no GL and no platform call
        {root, &a, {"platformMakeCurrent"}, false},
        {&a, &a, {}, false},
        {&a, root, {"glFinish", "platformMakeCurrent"}, false},  // leaving a child finishes it
        {&a, &b, {"glFinish", "platformMakeCurrent"}, false},
        {root, &through, {}, true},   // through the root's GL context: the state is applied
        {&through, root, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from->id()) + " to " + std::to_string(c.to->id()));
        // Done before the trace starts, so the cost of reaching the starting context is not
        // counted. It also makes the rows independent of their order.
        c.from->makeCurrent();
        CallTrace trace;
        c.to->makeCurrent();
        EXPECT_EQ(RenderContext::current(), c.to);
        // The state record has a current pointer of its own, which must move together with the
        // current context.
        EXPECT_EQ(GLStateRecord::current(), &c.to->state());
        if (!c.reapplies) {
            EXPECT_EQ(trace.calls, c.expected);
        } else {
            // Leaving a child costs one glFinish even when the GL context stays the same; the root
            // has no parent and leaves without one.
            EXPECT_EQ(trace.count("glFinish"), c.from->parent() ? 1u : 0u);
            EXPECT_EQ(trace.count("glUseProgram"), 1u);
            EXPECT_EQ(trace.count("glBindFramebuffer"), 1u);
        }
        EXPECT_TRUE(diffWithGL(c.to->state(), /*lenient=*/true).empty());
    }
}

TEST_F(RenderContextTest, ChildStartsAsAPremultipliedOffscreenTarget) {
    RenderContext child(root_.get(), 1);
    EXPECT_EQ(root_->childCount(), 1u);
    // Constructing a child makes it current, with no makeCurrent call. Other tests here rely on
    // this.
    EXPECT_EQ(RenderContext::current(), &child);
    const GLStateRecord& r = child.state();
    EXPECT_NE(child.framebuffer(), 0u);
    // The record must already name the child's objects, since it is what a later switch back to
    // this child relies on.
    EXPECT_EQ(r.framebuffer, child.framebuffer());
    EXPECT_NE(child.stencilRenderbuffer(), 0u);
    EXPECT_EQ(r.renderbuffer, child.stencilRenderbuffer());
    EXPECT_EQ(r.activeUnit, 0u);
    EXPECT_EQ(r.enabled[GLStateRecord::kScissorTest], 0);
    // Premultiplied blending: the source colour already contains its alpha, so it is added
    // unscaled. Half-transparent white is stored as 0.5 in all four channels, and over black it
    // gives 0.5 + 0 x (1 - 0.5) = 0.5; a source factor of alpha would darken it to 0.25.
    EXPECT_EQ(r.blendSrcRGB, GLenum(GL_ONE));
    EXPECT_EQ(r.blendDstAlpha, GLenum(GL_ONE_MINUS_SRC_ALPHA));
    EXPECT_EQ(r.vertexAttribCount, 16);
    EXPECT_TRUE(diffWithGL(r).empty());
    // The root has no stencil storage until it is asked for.
    EXPECT_EQ(root_->state().renderbuffer, 0u);
}

TEST_F(RenderContextTest, DestroyingAChildCurrentOrNotLeavesItsParentCurrent) {
    // Both rounds must end with the root current, whether the dying child was the current context
    // or not.
    for (bool destroyCurrent : {true, false}) {
        SCOPED_TRACE(destroyCurrent ? "current child" : "child while a sibling is current");
        auto child = std::make_unique<RenderContext>(root_.get(), 1);
        // Made after the child and therefore current, which is the starting point the second round
        // needs.
        RenderContext sibling(root_.get(), 1);
        if (destroyCurrent) child->makeCurrent();
        EXPECT_EQ(root_->childCount(), 2u);
        child.reset();
        EXPECT_EQ(RenderContext::current(), root_.get());
        // The platform's idea of the current context is kept apart from RenderContext's, and the
        // two must agree after the destruction.
        EXPECT_EQ(port::EglContext::current(), root_->glContext().get());
        // The sibling is still alive here. It dies at the end of the round, so the next round
        // counts up from zero again.
        EXPECT_EQ(root_->childCount(), 1u);
        EXPECT_TRUE(diffWithGL(root_->state()).empty());
    }
    EXPECT_EQ(root_->childCount(), 0u);
}

// TearDown then runs with an empty root_, and its own check for no current context must hold as
// well.
TEST_F(RenderContextTest, DestroyingTheRootLeavesNothingCurrent) {
    root_.reset();
    EXPECT_EQ(RenderContext::current(), nullptr);
    EXPECT_EQ(GLStateRecord::current(), nullptr);
    EXPECT_EQ(port::EglContext::current(), nullptr);
}

TEST_F(RenderContextTest, TextureDrawnInTheSharedTargetIsPresentedByTheRoot) {
    ScreenAdapter::setViewMetrics(1, 8, 8);
    // The shared context takes over the child through the unique_ptr and is itself reference
    // counted, so it is let go with release below and not with delete.
    auto* shared = new Shared2dContext(
        std::make_unique<RenderContext>(root_.get(), RenderContext::kShared2dKind));
    // Borrowed from the shared context; not to be used after the release at the end.
    RenderContext* target = shared->renderContext();
    EXPECT_EQ(target->kind(), RenderContext::kShared2dKind);
    EXPECT_EQ(target->width(), 4u);

    StubRenderingContext source;
    root_->setSource(&source);
    root_->fill(0, 0, 1, 1);

    // Draw in the child: red everywhere, green in the first two rows and columns.
    target->makeCurrent();
    GLState::bindFramebuffer(GL_FRAMEBUFFER, target->framebuffer());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    GLState::viewport(0, 0, 4, 4);
    GLState::clearColor(1, 0, 0, 1);
    GLState::clear(GL_COLOR_BUFFER_BIT);
    // glClear ignores the viewport but respects the scissor box, so the second clear turns just
    // the 2 x 2 corner green.
    GLState::enable(GL_SCISSOR_TEST);
    GLState::scissor(0, 0, 2, 2);
    GLState::clearColor(0, 1, 0, 1);
    GLState::clear(GL_COLOR_BUFFER_BIT);
    GLState::disable(GL_SCISSOR_TEST);

    // The root samples it: the first texture row at the top of the screen.
    CallTrace trace;
    // The child is still current here, so presenting has to switch to the root first.
    root_->setPresentTexture(shared->texture(), /*topDown=*/true);
    root_->present();
    EXPECT_EQ(trace.count("glFinish"), 1u);  // once, leaving the child
    // Clears do not count as draw calls, so the one call is the quad that present draws.
    EXPECT_EQ(GLState::previousFrameDrawCalls(), 1u);
    // The 4 x 4 texture covers 8 x 8 pixels, two pixels per texel each way. Pixel (1, 1) falls in
    // texel (0, 0), which is green; pixel (6, 1) falls in texel (3, 0), which is red. A flipped
    // image would put the green at (1, 6).
    EXPECT_EQ(root_->pixelAt(1, 1), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(root_->pixelAt(6, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(root_->pixelAt(1, 6), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(root_->pixelAt(6, 6), (Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(diffWithGL(root_->state()).empty());

    // Drops the last reference, which destroys the child too: the child count falls to zero and
    // the root stays current.
    BoundObject::release(shared);
    EXPECT_EQ(root_->childCount(), 0u);
    EXPECT_EQ(RenderContext::current(), root_.get());
    // The source lives on this function's stack while the root lives until TearDown, so the root
    // must drop its reference before the body ends.
    root_->setSource(nullptr);
}

TEST_F(RenderContextTest, PresentRollsTheDrawCallsOverOnlyWhenItHasSomethingToShow) {
    StubRenderingContext source;
    // The calls draw no vertices; they exist to move the counter by three.
    auto drawThree = [] {
        GLState::drawArrays(GL_TRIANGLES, 0, 0);
        GLState::drawArrays(GL_TRIANGLES, 0, 0);
        GLState::drawElements(GL_TRIANGLES, 0, GL_UNSIGNED_SHORT, 0);
    };
    struct Case {
        const char* name;
        bool source, pending, presenter;
        // The totals expected after present: the finished frame's, and the one still being
        // counted.
        uint32_t previous, running;
    };
    const Case cases[] = {
        {"no source", false, true, false, 7, 3},
        {"nothing handed over this frame", true, false, false, 7, 3},
        {"source and pending, no presenter", true, true, false, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root_->makeCurrent();
        // The counters are static, so the previous row's totals are cleared first.
        GLState::resetDrawCalls();
        for (int i = 0; i < 7; ++i) GLState::countDrawCall();
        // Moves the seven into the previous frame and restarts the running total, which the three
        // draws then bring to 3. A present with nothing to show leaves 7 and 3; one that goes
        // ahead rolls again and leaves 3 and 0.
        GLState::rollDrawCalls();
        drawThree();
        root_->setSource(c.source ? &source : nullptr);
        root_->setPresentPending(c.pending);
        root_->present();
        EXPECT_EQ(GLState::previousFrameDrawCalls(), c.previous);
        EXPECT_EQ(GLState::drawCalls(), c.running);
    }
    // With a presenter its own quad is the frame's fourth draw call.
    root_->setSource(&source);
    const GLuint texture = makeQuadrantTexture();
    drawThree();
    // Handing over a texture is enough to make the frame pending; setPresentPending is not needed.
    root_->setPresentTexture(texture, false);
    root_->present();
    EXPECT_EQ(GLState::previousFrameDrawCalls(), 4u);
    EXPECT_EQ(GLState::drawCalls(), 0u);
    root_->setSource(nullptr);
    // GL keeps an error until it is read, and one read may not clear them all, so the loop runs
    // until none is left for a later test to find.
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST_F(RenderContextTest, ApplySizeSetsTheViewportOnlyAfterAChangeButAlwaysTheStencil) {
    RenderContext child(root_.get(), 1);
    // Records the size and marks it dirty; the viewport follows in applySize.
    child.setSize(5, 3);
    EXPECT_TRUE(child.sizeDirty());
    {
        CallTrace trace;
        child.applySize(5, 3);
        EXPECT_EQ(trace.count("glViewport"), 1u);
        EXPECT_EQ(trace.count("glRenderbufferStorage"), 1u);
        EXPECT_EQ(trace.count("glFramebufferRenderbuffer"), 1u);
    }
    EXPECT_FALSE(child.sizeDirty());
    EXPECT_EQ(child.state().viewport[2], 5);
    // Setting the size it already has must not mark it dirty again.
    child.setSize(5, 3);
    EXPECT_FALSE(child.sizeDirty());
    {
        CallTrace trace;
        // Called without a setSize before it, so the size is clean: the viewport is left alone
        // while the stencil storage still becomes 7 x 9.
        child.applySize(7, 9);
        EXPECT_EQ(trace.count("glViewport"), 0u);
        EXPECT_EQ(trace.count("glRenderbufferStorage"), 1u);
    }
    GLint w = 0, h = 0, attached = 0;
    // Asks GL about whatever is bound now, so this also relies on applySize leaving the stencil
    // renderbuffer and the child's framebuffer bound.
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 9);
    EXPECT_EQ(GLuint(attached), child.stencilRenderbuffer());
    EXPECT_TRUE(diffWithGL(child.state()).empty());
}

TEST_F(RenderContextTest, RootMakesItsStencilAtTheScreenSizeOnFirstRequest) {
    // Set before the first request, because the storage takes its size then: 10 x 6 points at
    // scale 2 give 20 x 12 pixels.
    ScreenAdapter::setViewMetrics(2, 10, 6);
    root_->makeCurrent();
    const GLuint stencil = root_->stencilRenderbuffer();
    ASSERT_NE(stencil, 0u);
    GLint w = 0, h = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 12);
    // The second request must return the same renderbuffer without touching GL.
    CallTrace trace;
    EXPECT_EQ(root_->stencilRenderbuffer(), stencil);
    EXPECT_TRUE(trace.calls.empty());
}

// Adds a scaled and shifted canvas and a source with known rectangles, so that mapped and unmapped
// results differ in all four numbers.
class ApplyViewportTest : public RenderContextTest {
protected:
    void SetUp() override {
        // Has to come first: it resets the adapter and would wipe out the geometry set below.
        RenderContextTest::SetUp();
        // 50 x 50 canvas shown at twice its size, 5.5 and 7.25 view pixels from the corner.
        ScreenAdapter::setViewMetrics(1, 120, 120);
        ScreenAdapter::setCanvasWidth(50);
        ScreenAdapter::setCanvasHeight(50);
        ScreenAdapter::setStyleTransform(2, 0, 0, 2, 5.5f, 7.25f);
        source_.viewport[0] = 1, source_.viewport[1] = 2;
        source_.viewport[2] = 30, source_.viewport[3] = 40;
        source_.scissor[0] = 3, source_.scissor[1] = 4;
        source_.scissor[2] = 5, source_.scissor[3] = 6;
    }
    void TearDown() override {
        // Has to come before the base TearDown, which destroys the root and leaves root_ empty.
        root_->setSource(nullptr);
        RenderContextTest::TearDown();
    }
    StubRenderingContext source_;
};

TEST_F(ApplyViewportTest, MapsIntoViewPixelsOnTheScreenAndReappliesOnlyOnAChangeOfForm) {
    {
        CallTrace trace;
        root_->applyViewport(true);
        EXPECT_TRUE(trace.calls.empty());  // no source: nothing, not even a switch
    }
    root_->setSource(&source_);
    const GLuint other = GLState::genFramebuffer();
    using Rect = std::vector<int32_t>;
    // One row of a sequence: each step starts from the rectangles and the mapped flags that the
    // step before it left, so the rows cannot be reordered.
    struct Step {
        const char* name;
        GLuint framebuffer;  // 0: the root's own
        bool force;
        size_t calls;
        Rect viewport, scissor;
        bool mapped;
    };
    // GL's rows count up from the view's bottom, where the canvas's bottom edge is
    // 120 - 7.25 - 100 = 12.75 view pixels up.
    const Rect mappedViewport{7, 16, 60, 80}, mappedScissor{11, 20, 10, 12};
    // The canvas is shown at scale 2, so the viewport's x is 1 x 2 + 5.5 = 7.5 and its y is 2 x 2
    // + 12.75 = 16.75; the fractions are dropped, giving 7 and 16, and the size doubles to 60 x
    // 80. The scissor goes the same way, from 11.5 and 20.75 to 11 and 20.
    const Rect plainViewport{1, 2, 30, 40}, plainScissor{3, 4, 5, 6};
    const Step steps[] = {
        {"screen, first time", 0, false, 2, mappedViewport, mappedScissor, true},
        {"screen, again", 0, false, 0, mappedViewport, mappedScissor, true},
        {"screen, forced", 0, true, 2, mappedViewport, mappedScissor, true},
        {"other framebuffer", other, false, 2, plainViewport, plainScissor, false},
        {"other framebuffer, again", other, false, 0, plainViewport, plainScissor, false},
        {"other framebuffer, forced", other, true, 2, plainViewport, plainScissor, false},
        {"back on the screen", 0, false, 2, mappedViewport, mappedScissor, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        root_->makeCurrent();
        // The bound framebuffer decides the form: the root's own gets mapped rectangles, any other
        // gets the source's numbers unchanged.
        GLState::bindFramebuffer(GL_FRAMEBUFFER, s.framebuffer ? s.framebuffer : root_->framebuffer());
        CallTrace trace;
        root_->applyViewport(s.force);
        // Two means one glViewport and one glScissor; zero means the form was unchanged and
        // nothing was forced.
        EXPECT_EQ(trace.count("glViewport") + trace.count("glScissor"), s.calls);
        const GLStateRecord& r = root_->state();
        EXPECT_EQ(Rect(r.viewport, r.viewport + 4), s.viewport);
        EXPECT_EQ(Rect(r.scissor, r.scissor + 4), s.scissor);
        EXPECT_EQ(root_->viewportMapped(), s.mapped);
        EXPECT_EQ(root_->scissorMapped(), s.mapped);
        EXPECT_TRUE(diffWithGL(r).empty());
    }
    // The last step bound the root's own framebuffer again, so the one deleted here is not in use.
    GLState::deleteFramebuffer(other);
}

TEST_F(ApplyViewportTest, ChildrenTakeTheRectanglesAsGiven) {
    RenderContext child(root_.get(), 1);
    child.setSource(&source_);
    // Takes the current context away from the child, so the check below proves that applyViewport
    // switches back by itself.
    root_->makeCurrent();
    child.applyViewport(true);
    EXPECT_EQ(RenderContext::current(), &child);
    EXPECT_EQ(child.state().viewport[2], 30);
    EXPECT_EQ(child.state().scissor[0], 3);
    EXPECT_FALSE(child.viewportMapped());
    child.setSource(nullptr);
}

TEST_F(ApplyViewportTest, ViewportScopeRebindsTheFramebufferAndForcesTheViewport) {
    root_->setSource(&source_);
    root_->applyViewport(false);
    // The mapped flag is still set, so an unforced applyViewport would skip its work and leave
    // this 1 x 1 viewport in place.
    GLState::viewport(0, 0, 1, 1);  // someone drew elsewhere in between
    // Becomes current on construction, which gives the scope a context switch to undo.
    RenderContext child(root_.get(), 1);
    { ViewportScope scope(root_.get()); }
    EXPECT_EQ(RenderContext::current(), root_.get());
    EXPECT_EQ(root_->state().framebuffer, root_->framebuffer());
    // The source's width of 30 at scale 2, so the mapped viewport is back.
    EXPECT_EQ(root_->state().viewport[2], 60);
    EXPECT_TRUE(diffWithGL(root_->state()).empty());
}

}  // namespace
}  // namespace velto::test
