// What the drawing nodes prepare: scale-9 items, mesh items, armature bounds, shape records with
// their paths, bounds and arcs, and the text field's stored properties and runs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/render/display/model/display_bitmap.h"
#include "runtime/render/display/model/display_shape.h"
#include "runtime/render/display/model/display_text.h"
#include "tests/runtime/render/display/display_test_util.h"

namespace velto {
namespace {

using test::fw;
using test::node;

// Packs a frame in the layout setFromWords takes: ten floats as bits, then the rotated flag as an
// integer. The number of floats is not checked; with other than ten the flag would land in the
// wrong word.
std::vector<uint32_t> frameWords(std::initializer_list<float> tenFloats, int32_t rotated = 0) {
    std::vector<uint32_t> w;
    for (float f : tenFloats) w.push_back(fw(f));
    w.push_back(uint32_t(rotated));
    return w;
}

// Copies item k out of the flat drawItems array, where each item takes ten entries. The index is
// not checked, so k must be below itemCount.
NrDrawItem item(const NrBitmap& b, uint32_t k) {
    NrDrawItem it;
    std::memcpy(static_cast<void*>(&it), b.drawItems.data() + size_t(k) * 10, sizeof(it));
    return it;
}

// The last item is checked because its place depends on the columns and rows before it. At size 60
// the 10 × 10 corner keeps its size and lands at 60 - 10 = 50. At size 15 the two corners need 20,
// which does not fit, so the whole 30 × 30 source is squeezed into one quad. In the third case the
// left column takes 30, the stretched column the other 30, and the right one has no width: 2
// columns by 3 rows give 6 items.
TEST(DisplayBitmap, Scale9ItemsFitOrFallBackToOneQuad) {
    test::CurrentHolder holder;
    NrTextureRef* ref = holder->createTextureRecord();
    struct Case {
        float size;
        float grid[4];
        uint32_t items;
        NrDrawItem check;  // the last item
    } cases[] = {
        {60, {10, 10, 10, 10}, 9, {20, 20, 10, 10, 50, 50, 10, 10, 30, 30}},
        {15, {10, 10, 10, 10}, 1, {0, 0, 30, 30, 0, 0, 15, 15, 30, 30}},
        // A grid of width 0 at the right edge takes a source column of 1 just left of it.
        {60, {30, 10, 0, 10}, 6, {29, 20, 1, 10, 30, 50, 30, 10, 30, 30}},
    };
    for (const Case& c : cases) {
        auto b = node<NrBitmap>();
        auto w = frameWords({0, 0, 30, 30, 0, 0, 30, 30, 30, 30});
        b->frame.setFromWords(w.data());
        b->setTexture(holder.holder, ref->texture->id);
        b->setWidth(c.size);
        b->setHeight(c.size);
        b->setScale9Grid(c.grid[0], c.grid[1], c.grid[2], c.grid[3]);
        EXPECT_EQ(b->scale9Enabled, 1);
        b->updateScale9Items();
        ASSERT_EQ(b->itemCount, c.items) << c.size;
        NrDrawItem last = item(*b, c.items - 1);
        // A byte compare, so all ten fields must match exactly, without a tolerance.
        EXPECT_EQ(std::memcmp(&last, &c.check, sizeof(last)), 0)
            << c.size << ": " << last.sourceX << "," << last.destX << "," << last.destWidth;
    }
    // A negative grid height turns scale-9 off.
    auto b = node<NrBitmap>();
    b->setScale9Grid(1, 1, 1, -1);
    EXPECT_EQ(b->scale9Enabled, 0);
    EXPECT_EQ(b->dirty, 1);
    ref->release();
}

// The mesh's vertices span x -5 to 15 and y -6 to 4, and the bitmap covers 0 to 40 by 0 to 20.
// Together that is -5 to 40 and -6 to 20, hence a size of 45 × 26.
TEST(DisplayBitmap, MeshItemAndArmatureBoundsFollowTheirData) {
    test::CurrentHolder holder;
    NrTextureRef* ref = holder->createTextureRecord();
    auto arm = node<NrArmatureDisplay>();
    auto mesh = node<NrMesh>(), other = node<NrMesh>();
    auto bmp = node<NrBitmap>();
    auto w = frameWords({2, 4, 20, 10, 1, 1, 40, 20, 64, 64});
    mesh->frame.setFromWords(w.data());
    bmp->frame.setFromWords(w.data());
    mesh->setBitmapDataToMesh(holder.holder, ref->texture->id);
    bmp->setTexture(holder.holder, ref->texture->id);
    arm->addChildAt(mesh.get(), 0);
    arm->addChildAt(bmp.get(), 1);
    arm->addChildAt(other.get(), 2);  // no texture: contributes nothing
    uint32_t v[5] = {fw(-5), fw(-6), fw(15), fw(4), fw(99)};  // the odd last value is ignored
    mesh->setVertices(v, 5);
    // Far outside the others on purpose: if this mesh counted without a texture, the bounds would
    // start at -500.
    uint32_t ov[2] = {fw(-500), fw(-500)};
    other->setVertices(ov, 2);
    auto content = [&] {
        NrRect r;
        arm->measureContentBounds(r, false);
        return r;
    };
    EXPECT_EQ(content(), (NrRect{-5, -6, 45, 26}));

    // A bitmap child moving does not recompute the cached bounds; a mesh's matrix does.
    bmp->setX(100);
    EXPECT_EQ(content(), (NrRect{-5, -6, 45, 26}));
    mesh->setMatrix(1, 0, 0, 1, 10, 0);
    // The recomputation also picks up the bitmap's earlier move: the mesh now spans x 5 to 25 and
    // the bitmap 100 to 140, so the width is 140 - 5 = 135.
    EXPECT_EQ(content(), (NrRect{5, -6, 135, 26}));
    EXPECT_EQ(measureBounds(arm.get(), false), (NrRect{5, -6, 135, 26}));

    mesh->updateMeshItem();
    ASSERT_EQ(mesh->meshItems.size(), 1u);
    const NrDrawItem& it = mesh->meshItems[0].item;
    // Size 20 x 10 over a texture of 40 x 20: everything placed at half scale.
    EXPECT_EQ(it.destX, 0.5f);
    // The scale is 20 / 40 = 0.5: the frame's offset of 1 becomes 0.5, and its source width of 20
    // becomes 10.
    EXPECT_EQ(it.destWidth, 10);
    EXPECT_EQ(mesh->geometryDirty, 0);
    ref->release();
}

TEST(DisplayBitmap, BatchKeepsItemsOnlyWithALiveTexture) {
    test::CurrentHolder holder;
    NrTextureRef* ref = holder->createTextureRecord();
    auto batch = node<NrBitmapBatch>();
    std::vector<uint32_t> words(20);
    // Each word holds its own index as a float, so a field's value tells where it was read. Item 1
    // starts at word 10 and destX is its fifth field, hence 14.
    for (size_t i = 0; i < 20; ++i) words[i] = fw(float(i));
    batch->setDataToBitmapNode(holder.holder, ref->texture->id, words.data(), 2);
    ASSERT_EQ(batch->items.size(), 2u);
    EXPECT_EQ(batch->items[1].item.destX, 14);
    batch->setWidth(3);
    batch->setHeight(4);
    // The origin is that of the second item, (14, 15), not of the first at (4, 5); the size is the
    // width and height just set.
    EXPECT_EQ(measureBounds(batch.get(), false), (NrRect{14, 15, 3, 4}));
    // No record with id 777 was made here. The item words are still good, but without a texture
    // the batch drops its old items and its texture cell too.
    batch->setDataToBitmapNode(holder.holder, 777, words.data(), 2);
    EXPECT_TRUE(batch->items.empty());
    EXPECT_EQ(batch->texture.cell(), nullptr);
    ref->release();
}

// Counts the path commands of a record.
struct PathCounts {
    int moves = 0, lines = 0, quads = 0, cubics = 0;
    float endX = 0, endY = 0;
};
// The path is one flat list: a command number, then its coordinates, two for a move (1) or a line
// (2), four for a quad (3) and six for a cubic. Any other number is taken as a cubic. The last two
// coordinates are the end point: for a line at i they are at i + 1 and i + 2, and the next command
// is at i + 3.
PathCounts count(const NrGraphicsRecord& r) {
    PathCounts c;
    for (size_t i = 0; i < r.path.size();) {
        int cmd = int(r.path[i]);
        size_t n = cmd == 1 || cmd == 2 ? 2 : cmd == 3 ? 4 : 6;
        (cmd == 1 ? c.moves : cmd == 2 ? c.lines : cmd == 3 ? c.quads : c.cubics)++;
        c.endX = r.path[i + n - 1];
        c.endY = r.path[i + n];
        i += n + 1;
    }
    return c;
}

TEST(DisplayShape, ArcsRunToTheirEndAngle) {
    constexpr double kPi = 3.14159265358979323846;
    struct Case {
        double start, end;
        bool anticlockwise;
        int cubics;
    } cases[] = {
        {0, kPi / 2, false, 1},
        {0, 2 * kPi, false, 4},
        {0.1, 0.1 + 2 * kPi, false, 5},  // a short first segment: the fifth closes the turn
        {0.1, 0.1 - 2 * kPi, true, 4},  // anticlockwise the first segment is the long one
        {0, 1e30, false, 4},  // clamped to one turn, never counting on
    };
    for (const Case& c : cases) {
        NrStrokeRecord rec;
        appendArc(rec, 0, 0, 10, 10, c.start, c.end, c.anticlockwise);
        PathCounts p = count(rec);
        EXPECT_EQ(p.cubics, c.cubics) << c.start << " " << c.end;
        // Works out where the arc should stop. A sweep of at most one turn ends at its own angle;
        // the 1e-9 keeps a full turn such as 0.1 to 0.1 + 2π on that side despite rounding. A
        // longer sweep, like 0 to 1e30, must end one turn after the start, at (10, 0).
        double end = std::isfinite(c.end) && std::fabs(c.end - c.start) <= 2 * kPi + 1e-9
                         ? c.end
                         : c.start + 2 * kPi;
        EXPECT_NEAR(p.endX, 10 * std::cos(end), 1e-3) << c.start << " " << c.end;
        EXPECT_NEAR(p.endY, 10 * std::sin(end), 1e-3) << c.start << " " << c.end;
    }
    // A start or end angle that is not finite adds nothing to the path, not even a move.
    NrStrokeRecord bad;
    appendArc(bad, 0, 0, 10, 10, NAN, 1, false);
    appendArc(bad, 0, 0, 10, 10, 0, INFINITY, false);
    EXPECT_TRUE(bad.path.empty());

    // An arc starting at the pen continues the path without a move; huge angles end.
    auto s = node<NrShape>();
    s->setLineStyle(1, 0, 1);
    // The pen is put at (10, 0), which is where an arc of radius 10 about the origin starts at
    // angle 0.
    s->setMoveTo(10, 0);
    size_t movesBefore = size_t(count(*s->records[0]).moves);
    s->setDrawArc(0, 0, 10, 0, float(kPi / 2), false);
    EXPECT_EQ(size_t(count(*s->records[0]).moves), movesBefore);
    // These two calls have no expectation of their own; the test passes if they return. The sweep
    // of 6e38 does not fit in a float.
    s->setDrawArc(0, 0, 10, -3e38f, 3e38f, false);
    s->setDrawArc(0, 0, 10, NAN, 1, true);
}

TEST(DisplayShape, BoundsPenAndRecordOrder) {
    {
        auto s = node<NrShape>();
        s->setLineStyle(1, 0xFF0000, 1);
        s->setDrawRect(10, 20, 30, 40);
        // A stroke of thickness 1 widens the bounds by 0 before and 1 after, so 30 × 40 becomes 31
        // × 41 and the origin stays. The pen returns to the rectangle's corner.
        EXPECT_EQ(s->contentBounds, (NrRect{10, 20, 31, 41}));
        EXPECT_EQ(s->penX, 10);
        EXPECT_EQ(s->penY, 20);
        EXPECT_EQ(s->graphicsDirty, 1u);
    }
    // The widening is not a plain half of the thickness: odd values 1 and 3 put the extra pixel
    // after, while 5 gives 3 on both sides. Thickness 0 leaves no current stroke.
    struct Expand {
        int32_t thickness, before, after;
    } expands[] = {{1, 0, 1}, {2, 1, 1}, {3, 1, 2}, {4, 2, 2}, {5, 3, 3}, {0, 0, 0}};
    for (const Expand& e : expands) {
        auto s = node<NrShape>();
        s->setLineStyle(e.thickness, 0, 1);
        EXPECT_EQ(s->strokeExpandBefore, e.before) << e.thickness;
        EXPECT_EQ(s->strokeExpandAfter, e.after) << e.thickness;
        EXPECT_EQ(s->currentStroke != nullptr, e.thickness > 0);
    }
    {
        auto s = node<NrShape>();
        s->setLineStyle(2, 0, 1);
        // The solid fill is put in front of the stroke record already there, while the gradient
        // fill below is appended. The list ends up as fill, stroke, gradient.
        s->setBeginFill(0x00FF00, 0.5f);
        EXPECT_EQ(s->records[0]->recordKind, uint32_t(kNrSolidFill));  // under the stroke
        uint32_t grad[8] = {fw(1), 0, 0, fw(1), 0, 0, fw(0.5f), 0xFF0000FF};
        s->setBeginGradientFill(1, grad, 1);
        EXPECT_EQ(s->records[2]->recordKind, uint32_t(kNrGradientFill));  // after it
        s->setMoveTo(3, 4);
        EXPECT_EQ(s->contentBounds, NrRect());  // a move alone includes nothing
        s->setLineTo(5, 6);
        // The line brings in both of its ends, the earlier move included: x 3 to 5 and y 4 to 6,
        // widened by 1 on each side for thickness 2, give 2 to 6 and 3 to 7.
        EXPECT_EQ(s->contentBounds, (NrRect{2, 3, 4, 4}));
        s->setGraphicsClear();
        EXPECT_TRUE(s->records.empty());
        EXPECT_EQ(s->contentBounds, (NrRect{2, 3, 4, 4}));  // old bounds stay
    }
    {
        auto s = node<NrShape>();
        // The pen ends at the bottom right, less the vertical corner radius. The height of -1 is
        // used as given, with radius -0.5, so y is 50 + 0.5; taking over the width of 20 instead
        // would give 40.
        s->setDrawRoundRect(0, 0, 100, 50, 20, -1);
        EXPECT_EQ(s->penX, 100);
        EXPECT_EQ(s->penY, 50.5f);
    }
    {
        auto s = node<NrShape>();
        // Bounds are clamped: a coordinate of 5000 counts as 4096.
        s->setMoveTo(5000, 5000);
        s->setLineTo(5001, 5000);
        EXPECT_EQ(s->contentBounds.x, 4096);
    }
    // The sprite's graphics measure as its content.
    auto sprite = node<NrSprite>();
    sprite->innerShape->setDrawRect(0, 0, 8, 9);
    EXPECT_EQ(measureBounds(sprite.get(), false), (NrRect{0, 0, 8, 9}));
}

// The result is red, green, blue and alpha from the high byte down. Alpha is multiplied by 255 and
// cut: 0.5 gives 127, or 7F. A red above 255, as 0x111 in 0x1112233, becomes FF instead of
// spilling over. NaN and negative alpha give 0. An alpha of 2 gives 510, or 0x1FE, of which the
// low byte FE remains, while 1e30 ends at FF.
TEST(DisplayShape, ColourPacking) {
    struct Case {
        uint32_t rgb;
        float alpha;
        uint32_t packed;
    } cases[] = {
        {0x112233, 1, 0x112233FF},  {0x112233, 0.5f, 0x1122337F}, {0x1112233, 1, 0xFF2233FF},
        {0x112233, NAN, 0x11223300}, {0x112233, 2, 0x112233FE},   {0x112233, -1, 0x11223300},
        {0x112233, 1e30f, 0x112233FF},
    };
    for (const Case& c : cases) EXPECT_EQ(packGraphicsColor(c.rgb, c.alpha), c.packed) << c.alpha;
}

// Words of a string as the command buffer carries it.
void putString(std::vector<uint32_t>& w, const std::string& s) {
    // The + 1 leaves room for at least one NUL: "Fancy" takes 2 words, a string of 4 characters
    // also 2, and an empty one 1. The resize fills the words with zeros, which supply the
    // terminator and padding.
    size_t words = s.size() / 4 + 1;
    size_t at = w.size();
    w.resize(at + words, 0);
    std::memcpy(w.data() + at, s.data(), s.size());
}

TEST(DisplayText, PropertiesStoreByTheirSlots) {
    auto t = node<NrTextField>();
    setCustomFont("Fancy", "/fonts/fancy.ttf");
    // The value returned is the number of data words used, so a caller can find the next property.
    // Text and stroke colours are stored packed with alpha FF, and 0xFFFFFFFF stands for no
    // colour, stored as 0; the border colour is stored as it came.
    struct Case {
        uint32_t property;
        std::vector<uint32_t> data;
        uint32_t used;
        uint32_t slotWord;
    } cases[] = {
        {kNrTextFontSize, {fw(12)}, 1, fw(12)},
        {kNrTextColor, {0x112233}, 1, 0x112233FF},
        {kNrTextColor, {0xFFFFFFFF}, 1, 0},
        {kNrTextStrokeColor, {0x1000000}, 1, 0xFF0000FF},
        {kNrTextBorderColor, {0x112233}, 1, 0x112233},
        {kNrTextAlign, {2}, 1, 2},
        {kNrTextMeasuredWidth, {fw(5)}, 0, 0},  // the layout's own slot
        {kNrTextFieldWidth, {}, 0, fw(-1)},     // no data word: nothing stored
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the check below shows that this very call set it. That
        // includes the two cases that use no words and store nothing.
        t->layoutDirty = 0;
        EXPECT_EQ(t->setTextProperty(c.property, c.data.data(), uint32_t(c.data.size())), c.used)
            << c.property;
        EXPECT_EQ(t->slots[c.property], c.slotWord) << c.property;
        EXPECT_EQ(t->layoutDirty, 1);
    }
    EXPECT_EQ(t->setTextProperty(99, nullptr, 0), 0u);

    std::vector<uint32_t> w;
    putString(w, "Fancy");
    // The field keeps the path registered for the name, not the name itself.
    EXPECT_EQ(t->setTextProperty(kNrTextFontFamily, w.data(), uint32_t(w.size())), 2u);
    EXPECT_EQ(t->fontName, "/fonts/fancy.ttf");
    w.clear();
    putString(w, "hello");
    EXPECT_EQ(t->setTextProperty(kNrTextText, w.data(), uint32_t(w.size())), 2u);
    EXPECT_EQ(t->text, "hello");
    ASSERT_EQ(t->textFlow.size(), 1u);
    // A string whose NUL lies beyond the words given stores nothing.
    uint32_t noNul[2] = {0x41414141, 0x41414141};
    EXPECT_EQ(t->setTextProperty(kNrTextText, noNul, 2), 0u);
    EXPECT_EQ(t->text, "hello");
    // The registry is shared beyond this field, so it is emptied here; a name without an entry
    // then resolves to itself.
    clearCustomFonts();
    EXPECT_EQ(resolveCustomFont("Fancy"), "Fancy");

    t->layoutDirty = t->renderDirty = 0;
    t->setWidth(120);
    EXPECT_EQ(t->getWidth(), 120);
    EXPECT_EQ(t->layoutDirty, 1);
    EXPECT_EQ(t->renderDirty, 1);
    t->layoutDirty = 0;
    t->setWidth(120);  // the same width: no relayout
    EXPECT_EQ(t->layoutDirty, 0);
    EXPECT_EQ(t->slotFloat(kNrTextFieldWidth), 120);
}

TEST(DisplayText, RunsParseWithInheritanceAndStopAtTheEndOfTheWords) {
    auto t = node<NrTextField>();
    // Set on the field first, so the styled run below has values to inherit.
    uint32_t bold = 1, stroke = fw(2.5f);
    t->setTextProperty(kNrTextBold, &bold, 1);
    t->setTextProperty(kNrTextStroke, &stroke, 1);
    // The first word is the number of runs. Each run is a flag, then, if the flag is 1, seven
    // style words and a font name, and last the text.
    std::vector<uint32_t> w = {3};
    w.push_back(0);
    putString(w, "plain");
    w.push_back(1);
    // Values of -1, as float or as integer, mean that the field's value is inherited: stroke 2.5
    // and bold 1. For a colour the same bits mean none, so the stroke colour becomes 0. The empty
    // font name gives the field's font, Arial.
    for (uint32_t v : {0x00FF00u, 0xFFFFFFFFu, fw(-1), fw(-1), 0xFFFFFFFFu, 0u, 1u}) w.push_back(v);
    putString(w, "");
    putString(w, "styled");
    w.push_back(0);
    putString(w, "third");
    uint32_t used = t->setTextProperty(kNrTextFlow, w.data(), uint32_t(w.size()));
    EXPECT_EQ(used, w.size());
    ASSERT_EQ(t->textFlow.size(), 3u);
    EXPECT_EQ(t->textFlow[0].style, nullptr);
    const NrTextStyle& st = *t->textFlow[1].style;
    EXPECT_EQ(st.textColor, 0x00FF00FFu);
    EXPECT_EQ(st.strokeColor, 0u);
    EXPECT_EQ(st.stroke, 2.5f);
    EXPECT_EQ(st.bold, 1);
    EXPECT_EQ(st.underline, 1);
    EXPECT_EQ(st.fontName, "Arial");
    EXPECT_EQ(t->textFlow[1].text, "styled");

    // Cut anywhere, the parse keeps what was complete and never reads past the words.
    for (size_t cut = 0; cut < w.size(); ++cut) {
        // A copy of exactly the cut length, so a read past its end would leave the vector's own
        // words instead of finding the rest of w.
        std::vector<uint32_t> part(w.begin(), w.begin() + long(cut));
        EXPECT_LE(t->setTextProperty(kNrTextFlow, part.data(), uint32_t(cut)), cut);
        EXPECT_LE(t->textFlow.size(), 3u);
    }
    // The count claims over two billion runs, but only a flag follows and no text. No run is
    // complete, so the list ends up empty, and the runs of the earlier calls are gone.
    uint32_t huge[2] = {0x7FFFFFFF, 0};
    t->setTextProperty(kNrTextFlow, huge, 2);
    EXPECT_TRUE(t->textFlow.empty());
}

}  // namespace
}  // namespace velto
