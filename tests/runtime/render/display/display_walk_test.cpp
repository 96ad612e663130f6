// The display-list walk as the commands it records: which nodes are visited, how rectangle clips
// choose scissor or stencil and nest, how a cached node is redrawn only when dirty, how leaves
// count. Nodes are built directly; no GL is touched (the walk only records).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/render/display/model/display_bitmap.h"
#include "runtime/render/display/model/display_shape.h"
#include "runtime/render/display/renderer/display_renderer.h"
#include "tests/runtime/render/display/display_test_util.h"
#include "tests/support/log_capture.h"

namespace velto::test {
namespace {

// The recorded commands as text, one per command, without the frame's upload bookkeeping.
std::vector<std::string> recorded(const RenderCommandBuffer& buffer) {
    // Length of each command in words, the id included, indexed by id. A 0 marks an id this reader
    // cannot step over. DrawTexture, for example, takes 4: the id and three operands, printed as
    // "DrawTexture 7 2 0" for texture 7.
    static const int kWords[28] = {3, 4, 2, 0, 4, 4, 5, 1, 1, 1, 2, 2, 4, 0,
                                   3, 3, 0, 0, 0, 5, 4, 3, 3, 4, 4, 2, 3, 3};
    // Some entries have a length but an empty name. They still need the length, so that the
    // commands behind them are read from the right word.
    static const char* kNames[28] = {"Clear", "DrawTexture", "SetBlendMode", "", "Activate",
                                     "Resize", "EnableScissor", "DisableScissor",
                                     "EnableStencil", "DisableStencil", "PushMask", "PopMask",
                                     "ClearBuffers", "", "", "DrawBuffer", "", "", "",
                                     "DrawTextureFiltered", "DrawBufferFiltered", "DrawText",
                                     "DrawGraphics", "", "", "", "", "SetSmoothing"};
    std::vector<std::string> out;
    const uint32_t* w = buffer.words();
    // Word 0 is not read as a command, so the first id is expected at word 1. Each round then
    // moves on by the length of the command just read.
    for (int32_t p = 1; p < buffer.writePosition();) {
        const uint32_t id = w[p];
        // Without a length the next id cannot be found. Reading ends with a "?id" line, which
        // makes the comparison fail instead of taking operands for commands.
        if (id >= 28 || kWords[id] == 0) {
            out.push_back("?" + std::to_string(id));
            break;
        }
        std::string line = kNames[id];
        // These commands carry float bits in their operands. For the scissor that is each operand;
        // for Activate and Resize the first is a buffer id and only the later ones are floats.
        const bool floats = id == kRcActivateBuffer || id == kRcResizeBuffer ||
                            id == kRcEnableScissor;
        for (int k = 1; k < kWords[id]; ++k) {
            // Clear is printed by name alone, so expected texts do not depend on its operands.
            if (id == kRcClear) break;
            if (floats && (id == kRcEnableScissor || k > 1)) {
                char text[32];
                // %g drops trailing zeros, so a width of 30 prints as "30" and expected strings
                // can be written by hand.
                std::snprintf(text, sizeof text, " %g", buffer.floatAt(p + k));
                line += text;
            } else if ((id == kRcActivateBuffer || id == kRcResizeBuffer ||
                        id == kRcDrawBuffer) && k == 1) {
                // Id 0 is the root target. Any other id becomes T, which keeps the expected text
                // independent of how buffers are numbered, but also means two different offscreen
                // buffers look alike here.
                line += w[p + k] == 0 ? " root" : " T";
            } else {
                line += " " + std::to_string(w[p + k]);
            }
        }
        // Bookkeeping commands are left out of the result only after their operands have been
        // read, and p still moves past them below.
        if (id != kRcUploadVertices && id != 26 && id != 25) out.push_back(line);
        p += kWords[id];
    }
    return out;
}

// An empty list gives an empty string, which is how the tests state that nothing was drawn.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += (s.empty() ? "" : " | ") + l;
    return s;
}

// Holds the renderer and the nodes for one test. The renderer gets null for both constructor
// arguments, which is enough as long as a test only records commands and never executes them.
class DisplayWalkTest : public ::testing::Test {
protected:
    DisplayWalkTest() : renderer(nullptr, nullptr) {}

    // A bitmap showing a 10 x 10 frame of a new texture record.
    NrBitmap* bitmap(NrContainer* parent, float x = 0, float y = 0, float w = 10, float h = 10) {
        auto* b = new NrBitmap();
        owned.emplace_back(b);
        // The creator's reference is released only after the bitmap has been given the texture, so
        // the record is held throughout.
        NrTextureRef* ref = holder->createTextureRecord();
        ref->texture->sourceKind = 0;
        b->texture.reset(ref);
        ref->release();
        b->frame = NrFrame{0, 0, 10, 10, 0, 0, 10, 10, 10, 10, 0};
        b->setWidth(w);
        b->setHeight(h);
        b->setX(x);
        b->setY(y);
        if (parent) parent->addChildAt(b, 1000);
        return b;
    }
    NrContainer* container(NrContainer* parent) {
        auto* c = new NrContainer();
        owned.emplace_back(c);
        if (parent) parent->addChildAt(c, 1000);
        return c;
    }
    // Texture ids are given out as records are created, so tests ask for the id instead of writing
    // a number into the expected text.
    uint32_t textureOf(NrBitmap* b) { return b->texture.live()->id; }
    // The 2 is the triangle count of a single quad; merged draws have a larger count and need
    // their own text.
    std::string draw(const std::string& tex) { return "DrawTexture " + tex + " 2 0"; }

    // One frame's recording of root.
    std::vector<std::string> frame(NrDisplayObject* root, int32_t* count = nullptr) {
        // Only the command buffer and the current target are reset. Node state and the root
        // target's clip state carry over from one call to the next, which lets a test compare
        // successive frames of the same tree.
        renderer.commands.reset();
        renderer.currentTarget = renderer.rootTarget;
        const int32_t n = renderer.drawNode(root, renderer.rootTarget, 0, 0);
        if (count) *count = n;
        return recorded(renderer.commands);
    }

    // The helpers take an existing parent, so children stand behind their parents in the list and
    // going backwards frees them first. The vector's own destructor does not promise that order.
    ~DisplayWalkTest() override {
        // Children before parents: a container's destructor would otherwise reach freed nodes.
        for (auto it = owned.rbegin(); it != owned.rend(); ++it) it->reset();
    }

    // Declared before the renderer and the node list, so it is destroyed after both.
    CurrentHolder holder;
    OpenGLRenderer renderer;
    std::vector<std::unique_ptr<NrDisplayObject>> owned;
};

TEST_F(DisplayWalkTest, ChildrenThatAreNotDrawnAreNotVisited) {
    // Each sibling of the shown bitmap is ruled out for a different reason: not visible, alpha 0,
    // alpha NaN, or serving as a mask. The hidden containers each have a bitmap, so a wrong visit
    // would show up as an extra draw and a higher count.
    NrContainer* root = container(nullptr);
    NrBitmap* shown = bitmap(root);
    NrContainer* hidden = container(root);
    bitmap(hidden);
    hidden->setVisible(false);
    NrContainer* clear = container(root);
    bitmap(clear);
    clear->setAlpha(0);
    NrContainer* nan = container(root);
    bitmap(nan);
    nan->setAlpha(std::nanf(""));
    NrBitmap* maskNode = bitmap(root);
    NrBitmap* masked = bitmap(nullptr);
    maskNode->maskedNode = masked;  // maskNode serves as masked's mask

    int32_t count = -1;
    EXPECT_EQ(joined(frame(root, &count)), draw(std::to_string(textureOf(shown))));
    EXPECT_EQ(count, 1);
    // The masked bitmap was made later and is freed first, so the link to it is cut before
    // teardown.
    maskNode->maskedNode = nullptr;
    // The node given to the walk is drawn whatever its own flags say.
    hidden->setVisible(false);
    EXPECT_EQ(frame(hidden).size(), 1u);
}

TEST_F(DisplayWalkTest, ConsecutiveDrawsOfOneTextureMergeAcrossContainers) {
    NrContainer* root = container(nullptr);
    NrBitmap* a = bitmap(root);
    NrContainer* inner = container(root);
    NrBitmap* b = bitmap(inner);
    // Replaces b's own texture with the one a shows. Both quads then fit one command of 2 + 2 = 4
    // triangles, while the returned count stays at 2 because it counts leaves, not commands.
    b->texture.reset(a->texture.cell());
    int32_t count = 0;
    EXPECT_EQ(joined(frame(root, &count)), "DrawTexture " + std::to_string(textureOf(a)) + " 4 0");
    EXPECT_EQ(count, 2);
}

// Rectangle clips: the scissor when the matrix is axis-aligned and no scissor is in force, the
// stencil otherwise; nested clips intersect.
TEST_F(DisplayWalkTest, RectangleClipsChooseScissorOrStencil) {
    struct Case {
        const char* name;
        float rotation;       // of the clipped node
        bool parentScissor;   // its parent clipped by a scissor rectangle first
        NrRect scroll, mask;  // of the clipped node
        const char* expected; // commands, with D for the bitmap's draw
    };
    // The node sits at (5, 5). A scroll rect puts its corner on the node's origin, so x is 5 and y
    // is -(5 + 40) = -45. A mask rect stays where it is, so x is 5 + 10 = 15 and y is -(5 + 20 +
    // 40) = -65. A rect left at {} is no clip, but one with zero width and some height clips
    // everything away.
    const Case cases[] = {
        {"scroll rect by scissor", 0, false, {10, 20, 30, 40}, {},
         "EnableScissor 5 -45 30 40 | D | DisableScissor"},
        {"mask rect by scissor, in place", 0, false, {}, {10, 20, 30, 40},
         "EnableScissor 15 -65 30 40 | D | DisableScissor"},
        {"both: the scroll rect wins", 0, false, {10, 20, 30, 40}, {0, 0, 5, 5},
         "EnableScissor 5 -45 30 40 | D | DisableScissor"},
        {"empty scroll and flat mask draw nothing", 0, false, {0, 0, 0, 7}, {0, 0, 0, 5}, ""},
        {"rotated: stencil", 90, false, {10, 20, 30, 40}, {},
         "EnableStencil | ClearBuffers 0 0 1 | PushMask 0 | D | DisableStencil"},
        {"inside a scissor: stencil", 0, true, {10, 20, 30, 40}, {},
         "EnableScissor 0 -100 100 100 | EnableStencil | ClearBuffers 0 0 1 | PushMask 0 | D | "
         "DisableStencil | DisableScissor"},
    };
    // The tree is new for each case but the renderer is shared, so a clip left in force by one
    // case would alter the commands of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NrContainer* root = container(nullptr);
        NrContainer* parent = container(root);
        if (c.parentScissor) parent->setMaskRect(0, 0, 100, 100);
        NrContainer* clipped = container(parent);
        clipped->setX(5);
        clipped->setY(5);
        clipped->setRotation(c.rotation);
        clipped->scrollRect = c.scroll;
        clipped->maskRect = c.mask;
        NrBitmap* leaf = bitmap(clipped);
        std::string expected = c.expected;
        const std::string d = draw(std::to_string(textureOf(leaf)));
        // Replaces the placeholder but keeps the spaces around it. The inserted text contains no
        // lone D, so the loop ends; an expected text without the placeholder is left as it is.
        for (size_t at; (at = expected.find(" D ")) != std::string::npos;)
            expected.replace(at + 1, 1, d);
        EXPECT_EQ(joined(frame(root)), expected);
    }
}

TEST_F(DisplayWalkTest, NestedStencilLevelsCountUpAndDown) {
    // The outermost push switches the stencil on and clears it before marking level 0, and the
    // inner push marks level 1. On the way back only the inner pop records a PopMask; the last one
    // just disables the stencil, as no outer level is left to restore.
    renderer.commands.reset();
    renderer.pushStencilRect(0, 0, 10, 10);
    renderer.pushStencilRect(2, 2, 5, 5);
    EXPECT_EQ(renderer.rootTarget->stencilLevel, 2u);
    renderer.popStencilRect(2, 2, 5, 5);
    renderer.popStencilRect(0, 0, 10, 10);
    EXPECT_EQ(joined(recorded(renderer.commands)),
              "EnableStencil | ClearBuffers 0 0 1 | PushMask 0 | PushMask 1 | PopMask 1 | "
              "DisableStencil");
    EXPECT_EQ(renderer.rootTarget->stencilEnabled, 0);
    // An unmatched pop changes nothing.
    renderer.popStencilRect(0, 0, 10, 10);
    // The level stays at 0 after the extra pop, so a later push would again start from the
    // outermost level.
    EXPECT_EQ(renderer.rootTarget->stencilLevel, 0u);
}

TEST_F(DisplayWalkTest, CachedNodeIsRedrawnOnlyWhenDirty) {
    NrContainer* root = container(nullptr);
    NrContainer* cached = container(root);
    NrBitmap* leaf = bitmap(cached, 0, 0, 20, 10);
    cached->setCacheAsBitmap(true);
    const std::string d = draw(std::to_string(textureOf(leaf)));
    // Caching depends on an offscreen buffer. The probe finds out whether one can be made, and the
    // test is skipped if not, since the expected commands could not appear.
    if (TargetBuffer* probe = renderer.makeTargetBuffer())
        delete probe;
    else
        GTEST_SKIP() << "the renderer makes no offscreen buffers here";

    // The first frame counts 2: the leaf drawn into the buffer and the buffer drawn onto the root.
    // An unchanged frame counts 1, as only the buffer is drawn. The buffer's 20 x 10 size comes
    // from the leaf's bounds.
    int32_t count = 0;
    EXPECT_EQ(joined(frame(root, &count)),
              "DisableStencil | DisableScissor | Resize T 20 10 | Activate T 20 10 | Clear | " + d +
                  " | Activate root 3 3 | DisableStencil | DisableScissor | DrawBuffer T 2");
    EXPECT_EQ(count, 2);
    const std::string again = joined(frame(root, &count));
    EXPECT_EQ(again, "DrawBuffer T 2");
    EXPECT_EQ(count, 1);

    // A setter below marks it; grown bounds resize the kept buffer before the redraw.
    leaf->setWidth(30);
    EXPECT_EQ(joined(frame(root, &count)),
              "Activate T 20 10 | Resize T 30 10 | Clear | Activate T 30 10 | DisableStencil | "
              "DisableScissor | " + d +
                  " | Activate root 3 3 | DisableStencil | DisableScissor | DrawBuffer T 2");
    // The redraw has used up the dirty mark, so the frame after it is a single buffer draw again.
    EXPECT_EQ(joined(frame(root)), "DrawBuffer T 2");

    // Turned off, the picture goes: the next frame draws the leaf itself.
    cached->setCacheAsBitmap(false);
    EXPECT_EQ(joined(frame(root)), d);
}

TEST_F(DisplayWalkTest, RepeatAndClipFillModesTileTheFrame) {
    struct Case {
        const char* name;
        uint32_t mode;
        float width, height;
        uint32_t triangles;  // merged into one draw: 2 per tile
    };
    // The frame is 10 x 10. In mode 1 a width of 25 needs 2.5 columns, rounded up to 3, in one
    // row: 3 quads or 6 triangles. 20 x 20 gives 2 x 2 quads or 8. Modes 0 and 2 use one quad
    // here, whatever the size.
    const Case cases[] = {
        {"repeat 2.5 frames wide: three columns", 1, 25, 10, 6},
        {"repeat 2 x 2", 1, 20, 20, 8},
        {"clip smaller than the frame", 2, 4, 4, 2},
        {"stretch", 0, 40, 40, 2},
        {"repeat of nothing", 1, 0, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NrContainer* root = container(nullptr);
        NrBitmap* b = bitmap(root, 0, 0, c.width, c.height);
        b->setBitmapFillMode(c.mode);
        // Zero triangles means no command at all, not a draw with a count of 0.
        const std::string expected =
            c.triangles ? "DrawTexture " + std::to_string(textureOf(b)) + " " +
                              std::to_string(c.triangles) + " 0"
                        : "";
        EXPECT_EQ(joined(frame(root)), expected);
    }
}

// A repeat of more tiles than any target shows (some 1e58 here) emits none, rather than a quad
// per tile.
TEST_F(DisplayWalkTest, HugeRepeatedBitmapEmitsNoTiles) {
    LogCapture log;
    NrContainer* root = container(nullptr);
    NrBitmap* b = bitmap(root, 0, 0, 1e30f, 1e30f);
    b->setBitmapFillMode(1);
    EXPECT_EQ(joined(frame(root)), "");
}

TEST_F(DisplayWalkTest, WalkStopsAtTheModelsDepthLimit) {
    LogCapture log;
    NrContainer* root = container(nullptr);
    NrContainer* at = root;
    // Builds a single chain that goes 50 levels past the limit, with a bitmap at its far end that
    // must not be drawn.
    for (int i = 0; i < kNrMaxTreeDepth + 50; ++i) at = container(at);
    bitmap(at);
    // A second child of the root, outside the deep chain. It must still be drawn, which shows that
    // the limit cuts off one branch and not the whole walk.
    NrBitmap* shallow = bitmap(root);
    int32_t count = -1;
    EXPECT_EQ(joined(frame(root, &count)), draw(std::to_string(textureOf(shallow))));
    EXPECT_EQ(count, 1);
    // Back at 0, so each level entered was also left, even where the walk was cut short; otherwise
    // later frames would start with less depth to use.
    EXPECT_EQ(renderer.walkDepth, 0);
}

// A node masked by its own ancestor: drawing the mask walks down to the node again, and that
// occurrence draws nothing instead of masking itself without end.
TEST_F(DisplayWalkTest, MaskThatReachesItsMaskedNodeAgainDrawsItAsNothing) {
    LogCapture log;
    NrContainer* ancestor = container(nullptr);
    ancestor->onStage = 1;
    NrBitmap* other = bitmap(ancestor, 0, 0, 10, 10);
    NrBitmap* masked = bitmap(ancestor, 2, 2, 10, 10);
    // Both ends of the link are set by hand. The ancestor is now a mask, which would keep it from
    // being visited as a child, but it is still drawn here because it is the node given to the
    // walk.
    masked->mask = ancestor;
    ancestor->maskedNode = masked;
    int32_t count = 0;
    const std::vector<std::string> lines = frame(ancestor, &count);
    const std::string maskedDraw = draw(std::to_string(textureOf(masked)));
    const std::string otherDraw = draw(std::to_string(textureOf(other)));
    size_t maskedDraws = 0, otherDraws = 0;
    // Only the two texture draws are counted, so the test does not depend on which clip or buffer
    // commands the mask needs.
    for (const auto& l : lines) {
        maskedDraws += l == maskedDraw;
        otherDraws += l == otherDraw;
    }
    // The node's own content once, the ancestor's other child once directly and once as mask.
    EXPECT_EQ(maskedDraws, 1u) << joined(lines);
    EXPECT_EQ(otherDraws, 2u) << joined(lines);
    EXPECT_TRUE(renderer.maskedInProgress.empty());
    EXPECT_EQ(renderer.walkDepth, 0);
}

TEST_F(DisplayWalkTest, MeshSwitchesTheFrameToItsOwnIndices) {
    NrContainer* root = container(nullptr);
    bitmap(root);
    auto* mesh = new NrMesh();
    owned.emplace_back(mesh);
    root->addChildAt(mesh, 1000);
    // The word for the index source has to be marked after the reset and before drawing, so that
    // the walk can change it. frame() does not mark it, hence the direct calls. The mesh has been
    // given no texture or vertices, and only this word is checked.
    renderer.commands.reset();
    renderer.commands.markIndexSource();
    renderer.drawNode(root, renderer.rootTarget, 0, 0);
    EXPECT_EQ(renderer.commands.words()[renderer.commands.indexSourceIndex()], 1u);
}

TEST_F(DisplayWalkTest, RenderPutsTheRootMatrixBack) {
    NrContainer* root = container(nullptr);
    NrContainer* turned = container(root);
    turned->setRotation(30);
    bitmap(turned);
    // An offset of (3, 4) rather than the identity, so that a render which merely reset the matrix
    // would fail. Both the scale passed to render() and the rotated child change the matrix along
    // the way.
    renderer.rootTarget->matrix = NrMatrix{1, 0, 0, 1, 3, 4};
    renderer.commands.reset();
    renderer.render(root, DisplayMatrix{2, 0, 0, 2, 0, 0});
    EXPECT_EQ(renderer.rootTarget->matrix, (NrMatrix{1, 0, 0, 1, 3, 4}));
    // Alpha and tint must also end at their neutral values, or they would carry over into whatever
    // is drawn on this target next.
    EXPECT_EQ(renderer.rootTarget->alpha, 1);
    EXPECT_EQ(renderer.rootTarget->tint, 0xFFFFFFu);
}

}  // namespace
}  // namespace velto::test
