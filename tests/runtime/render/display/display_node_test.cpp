// The node model: tree operations and their refusals, y-sorted moves, masks, setters with their
// dirty marking, matrices, bounds, and walks over trees deeper than any stack.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/render/display/model/display_bitmap.h"
#include "runtime/render/display/model/display_shape.h"
#include "tests/runtime/render/display/display_test_util.h"

namespace velto {
namespace {

using test::clearDirty;
using test::node;

// Gathers the children's y in list order, so comparing against an expected vector checks the sort.
// Two children with the same y look alike here.
std::vector<float> ys(const NrContainer& c) {
    std::vector<float> out;
    for (auto* ch : c.children) out.push_back(ch->y);
    return out;
}

// Each refused case must return false and leave the target's list as long as it was. The second
// half covers the accepted case, where a child moves straight from one parent to another.
TEST(DisplayTree, AddChildAtRefusesCyclesAndInnerShapesAndMovesAParentedChild) {
    auto grand = node(), parent = node(), other = node();
    auto sprite = node<NrSprite>();
    // This link makes the "its parent" case a cycle: adding grand under parent would let each be
    // reached from the other.
    ASSERT_TRUE(grand->addChildAt(parent.get(), 0));
    struct Case {
        const char* name;
        NrContainer* target;
        NrDisplayObject* child;
    } refused[] = {
        {"itself", parent.get(), parent.get()},
        {"its parent", parent.get(), grand.get()},
        {"a sprite's inner shape", parent.get(), sprite->innerShape},
        {"its own inner shape", sprite.get(), sprite->innerShape},
    };
    for (const Case& c : refused) {
        size_t before = c.target->children.size();
        EXPECT_FALSE(c.target->addChildAt(c.child, 0)) << c.name;
        EXPECT_EQ(c.target->children.size(), before) << c.name;
    }
    // A refused child is left untouched as well, with no parent written before the refusal.
    EXPECT_EQ(grand->parent, nullptr);
    EXPECT_EQ(sprite->innerShape->parent, nullptr);

    // A child that still has a parent leaves it, as removeChild would: one parent, one list.
    auto child = node<NrBitmap>();
    ASSERT_TRUE(parent->addChildAt(child.get(), 0));
    // Building the tree marks nodes, so the marks are cleared here. The 1 read from parent below
    // can then only come from losing its child.
    clearDirty({grand.get(), parent.get()});
    ASSERT_TRUE(other->addChildAt(child.get(), 0));
    EXPECT_TRUE(parent->children.empty());
    EXPECT_EQ(child->parent, other.get());
    EXPECT_EQ(parent->dirty, 1);
    // The depth follows the new parent: other has no parent and stands at 0, so its child is at 1.
    EXPECT_EQ(child->depth, 1);
}

TEST(DisplayTree, AddChildAtClampsTheIndexAndStageFollowsTheSubtree) {
    auto root = node(), box = node(), a = node(), b = node(), c = node();
    root->onStage = 1;
    auto leaf = node<NrShape>();
    ASSERT_TRUE(box->addChildAt(a.get(), 0));
    // An index below 0 becomes 0 and one past the end becomes the end. With a in the list, b at -5
    // goes in front of it and c at 99 goes last, which gives b, a, c.
    ASSERT_TRUE(box->addChildAt(b.get(), -5));
    ASSERT_TRUE(box->addChildAt(c.get(), 99));
    EXPECT_THAT(box->children, testing::ElementsAre(b.get(), a.get(), c.get()));
    // The leaf is hung two levels down while box is still off stage. Adding and removing box must
    // therefore carry the stage flag through the whole subtree, not just to box.
    ASSERT_TRUE(a->addChildAt(leaf.get(), 0));
    ASSERT_TRUE(root->addChildAt(box.get(), 0));
    EXPECT_EQ(leaf->onStage, 1);
    root->removeChild(box.get());
    EXPECT_EQ(leaf->onStage, 0);
    EXPECT_EQ(box->parent, nullptr);
    EXPECT_EQ(box->depth, 0);
}

// Each case starts from y values 10, 20, 20, 30, turns sorting on and changes one child. Mode 1
// sorts ascending and mode 2 descending. In the first case the 10 becomes 25, passes both 20s and
// stops before the 30.
TEST(DisplayTree, YSortedContainerMovesOnlyTheChangedChild) {
    struct Case {
        uint32_t mode;
        int index;
        float newY;
        std::vector<float> expect;
    } cases[] = {
        {1, 0, 25, {20, 20, 25, 30}},
        {1, 3, 15, {10, 15, 20, 20}},
        {1, 0, 20, {20, 20, 20, 30}},  // an equal neighbour is not passed
        {2, 3, 40, {40, 30, 20, 20}},
    };
    for (const Case& c : cases) {
        auto box = node();
        std::vector<std::unique_ptr<NrContainer>> kids;
        for (float y : {10.f, 20.f, 20.f, 30.f}) {
            kids.push_back(node());
            // The field is written directly instead of through setY, so building the list triggers
            // no sorted move.
            kids.back()->y = y;
            box->addChildAt(kids.back().get(), 99);
        }
        // Setting the mode sorts the children already present. In mode 2 the list becomes 30, 20,
        // 20, 10 at once, so index 3 in the last case names the 10, which then goes to the front
        // as 40.
        box->setChildrenSortMode(c.mode);
        box->children[size_t(c.index)]->setY(c.newY);
        EXPECT_EQ(ys(*box), c.expect) << "mode " << c.mode << " index " << c.index;
    }
    // A new child in a y-sorted container goes to its place.
    auto box = node(), k1 = node(), k2 = node(), k3 = node();
    k1->y = 5, k2->y = 50, k3->y = 20;
    box->setChildrenSortMode(1);
    box->addChildAt(k1.get(), 0);
    box->addChildAt(k2.get(), 1);
    // Index 0 is asked for, but y 20 belongs between 5 and 50: in a sorted container the y
    // outranks the index.
    box->addChildAt(k3.get(), 0);
    EXPECT_EQ(ys(*box), (std::vector<float>{5, 20, 50}));
    // swapChild only works unsorted, and does not even mark otherwise.
    box->dirty = 0;
    box->swapChild(0, 1);
    EXPECT_EQ(ys(*box), (std::vector<float>{5, 20, 50}));
    EXPECT_EQ(box->dirty, 0);
}

// A mask pair is two links, mask on the masked node and maskedNode on the mask. Both must change
// together, since a link left on one side would mark or reach a node that is no longer paired.
TEST(DisplayMask, SetMaskDissolvesBothOldPairsFirst) {
    auto a = node(), b = node(), c = node(), m1 = node(), m2 = node();
    a->setMask(int32_t(m1->id));
    c->setMask(int32_t(m1->id));  // m1 moves from a to c
    EXPECT_EQ(a->mask, nullptr);
    EXPECT_EQ(c->mask, m1.get());
    EXPECT_EQ(m1->maskedNode, c.get());
    c->setMask(int32_t(m2->id));  // c changes mask: m1 no longer masks anything
    EXPECT_EQ(m1->maskedNode, nullptr);
    EXPECT_EQ(m2->maskedNode, c.get());
    // A change of the former mask marks nothing it no longer masks.
    clearDirty({a.get(), c.get()});
    m1->setX(3);
    EXPECT_EQ(a->dirty + c->dirty, 0);
    // -1 without a mask only marks; an id naming nothing changes nothing but marks.
    b->dirty = 0;
    b->setMask(-1);
    EXPECT_EQ(b->dirty, 1);
    c->setMask(123456);
    EXPECT_EQ(c->mask, m2.get());
    // A destroyed mask leaves its node without one.
    m2.reset();
    EXPECT_EQ(c->mask, nullptr);
}

// Covers three outcomes of destroyNode: refusal for an inner shape, which belongs to its sprite,
// destruction of the root with every link to it cleared, and destruction of an ordinary child.
TEST(DisplayNode, DestroyNodeSparesInnerShapesAndTheHolderForgetsItsRoot) {
    test::CurrentHolder holder;
    auto sprite = node<NrSprite>();
    uint32_t innerId = sprite->innerShape->id;
    EXPECT_FALSE(destroyNode(innerId, holder.holder));
    EXPECT_EQ(findNode(innerId), sprite->innerShape);

    NrDisplayObject* root = makeNodeForType(13, holder.holder);
    ASSERT_EQ(holder->root, root);
    EXPECT_EQ(root->onStage, 1);
    auto child = node();
    static_cast<NrContainer*>(root)->addChildAt(child.get(), 0);
    // The link stands in for an outside handle to the node. destroyNode has to null link.node,
    // because the handle outlives the node.
    NrNodeLink link{root};
    root->handle = &link;
    EXPECT_TRUE(destroyNode(root->id, holder.holder));
    EXPECT_EQ(holder->root, nullptr);
    EXPECT_EQ(link.node, nullptr);
    // The child is owned by the test's unique_ptr, so destroying its parent only detaches it.
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(makeNodeForType(99, holder.holder), nullptr);

    // Destroying a child marks its parent.
    auto parent = node();
    // Allocated with plain new because destroyNode deletes the node; a unique_ptr would delete it
    // a second time.
    auto* kid = new NrContainer();
    parent->addChildAt(kid, 0);
    parent->dirty = 0;
    EXPECT_TRUE(destroyNode(kid->id, nullptr));
    EXPECT_EQ(parent->dirty, 1);
    EXPECT_TRUE(parent->children.empty());
}

TEST(DisplaySetters, TransformsStoreDecomposeAndMarkAsTheTableSays) {
    auto n = node();
    n->setRotation(30);
    float skewAfterFirst = n->skewX;
    // Setting the same rotation again must not add up: skewX stays at 30 degrees, about 0.5236
    // radians, rather than growing to 60.
    n->setRotation(30);
    EXPECT_EQ(n->skewX, skewAfterFirst);
    EXPECT_NEAR(n->skewX, 30 * 0.017453292f, 1e-6);

    // The degrees are kept as given while the radians are wrapped into one turn: 370 - 360 = 10,
    // -190 + 360 = 170, and 540 - 360 = 180, which stays positive.
    struct Skew {
        float degrees, radiansOf;
    } skews[] = {{370, 10}, {-190, 170}, {90, 90}, {540, 180}};
    for (const Skew& s : skews) {
        auto m = node();
        m->setSkewX(s.degrees);
        EXPECT_EQ(m->skewXDegrees, s.degrees);
        EXPECT_NEAR(m->skewX, s.radiansOf * 0.017453292f, 1e-5) << s.degrees;
    }

    // The six values are a, b, c, d, tx, ty. The quarter turn puts 90 degrees into rotation and
    // pi/2 into both skews. The mirrored matrix comes back as scaleX -1 with no rotation, not as a
    // half turn with a flipped y.
    struct Decompose {
        float m[6];
        float scaleX, scaleY, rotation, skewX, skewY;
    } cases[] = {
        {{2, 0, 0, 3, 10, 20}, 2, 3, 0, 0, 0},
        {{0, 1, -1, 0, 0, 0}, 1, 1, 90, 1.5707964f, 1.5707964f},
        {{-1, 0, 0, 1, 0, 0}, -1, 1, 0, 0, 0},
    };
    for (const Decompose& c : cases) {
        auto m = node();
        m->dirty = 0;
        m->setMatrix(c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5]);
        EXPECT_NEAR(m->scaleX, c.scaleX, 1e-5);
        EXPECT_NEAR(m->scaleY, c.scaleY, 1e-5);
        EXPECT_NEAR(m->rotation, c.rotation, 1e-4);
        EXPECT_NEAR(m->skewX, c.skewX, 1e-5);
        EXPECT_NEAR(m->skewY, c.skewY, 1e-5);
        EXPECT_EQ(m->x, c.m[4]);
        EXPECT_EQ(m->y, c.m[5]);
        // setMatrix leaves the node's own mark alone, like the setters with self false in the
        // marking test.
        EXPECT_EQ(m->dirty, 0);
        // The local matrix must equal the input exactly, whereas the decomposed parts above are
        // only compared within a tolerance.
        const NrMatrix& local = m->getLocalMatrix();
        EXPECT_EQ(local, (NrMatrix{c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5]}));
    }

    auto t = node();
    // The tint is stored with its red and blue bytes swapped, and the top byte is dropped, so
    // 0xFF112233 and 0x112233 both give 0x332211.
    t->setTint(0x112233);
    EXPECT_EQ(t->tint, 0x332211u);
    t->setTint(0xFF112233);
    EXPECT_EQ(t->tint, 0x332211u);
}

// The kid sits under parent and grand and is also the mask of a node outside that tree. One setter
// call therefore shows which of the three directions it marks: itself, its parent, and the node it
// masks.
TEST(DisplaySetters, DirtyMarkingSelfAncestorsAndMaskedNode) {
    auto grand = node(), parent = node(), kid = node(), masked = node();
    grand->addChildAt(parent.get(), 0);
    parent->addChildAt(kid.get(), 0);
    masked->setMask(int32_t(kid->id));
    struct Case {
        const char* name;
        void (*apply)(NrDisplayObject*);
        bool self;
    } cases[] = {
        {"setX", [](NrDisplayObject* n) { n->setX(1); }, false},
        {"setAlpha", [](NrDisplayObject* n) { n->setAlpha(0.5f); }, false},
        {"setScrollRect", [](NrDisplayObject* n) { n->setScrollRect(0, 0, 1, 1); }, true},
        {"setWidth", [](NrDisplayObject* n) { n->setWidth(4); }, true},
        {"setCacheAsBitmap", [](NrDisplayObject* n) { n->setCacheAsBitmap(true); }, true},
    };
    for (const Case& c : cases) {
        // Marks persist between cases, so all four nodes are cleared before each setter runs.
        clearDirty({grand.get(), parent.get(), kid.get(), masked.get()});
        c.apply(kid.get());
        EXPECT_EQ(kid->dirty, c.self ? 1 : 0) << c.name;
        // setCacheAsBitmap is the exception: it marks the node itself and neither its parent nor
        // the node it masks.
        bool cache = std::string(c.name) == "setCacheAsBitmap";
        EXPECT_EQ(parent->dirty, cache ? 0 : 1) << c.name;
        EXPECT_EQ(masked->dirty, cache ? 0 : 1) << c.name;
    }
    // markDirty stops at a dirty parent even when the grandparent is clean.
    clearDirty({grand.get(), parent.get(), kid.get()});
    parent->dirty = 1;
    kid->setX(9);
    EXPECT_EQ(grand->dirty, 0);
    // setTint marks nothing.
    clearDirty({grand.get(), parent.get(), kid.get()});
    kid->setTint(1);
    EXPECT_EQ(kid->dirty + parent->dirty, 0);
}

TEST(DisplayMatrix, OperationsOnPlainValues) {
    // Two different results for matrices without an inverse. With no skew and a zero scale the
    // result is all zeros. With skew and a zero determinant, here 1*4 - 2*2, it is the identity.
    // The third matrix is invertible: the scales become 1/2 and 1/4, and the offsets -2/2 and
    // -4/4.
    EXPECT_EQ(invertMatrix({0, 0, 0, 2, 5, 5}), (NrMatrix{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(invertMatrix({1, 2, 2, 4, 0, 0}), NrMatrix());
    EXPECT_EQ(invertMatrix({2, 0, 0, 4, 2, 4}), (NrMatrix{0.5f, 0, 0, 0.25f, -1, -1}));

    NrMatrix m{2, 0, 0, 3, 1, 1};
    // The argument acts on a point before m does, so its offset goes through m's scale: 1 + 2*5 =
    // 11 and 1 + 3*7 = 22.
    m.prepend({1, 0, 0, 1, 5, 7});
    EXPECT_EQ(m, (NrMatrix{2, 0, 0, 3, 11, 22}));
    NrMatrix id;
    id.prepend({0, 1, -1, 0, 0, 0});
    EXPECT_EQ(id, (NrMatrix{0, 1, -1, 0, 0, 0}));

    // The bounds gain one pixel on each side, so 10 by 20 becomes 12 by 22, an area of 264. An
    // empty rectangle gets no such margin and keeps area 0.
    NrBoundsResult b = transformedBounds({0, 0, 10, 20}, NrMatrix());
    EXPECT_EQ(b.minX, -1);
    EXPECT_EQ(b.maxY, 21);
    EXPECT_EQ(b.area, 264);
    EXPECT_EQ(transformedBounds({3, 3, 0, 20}, {2, 1, 1, 2, 3, 4}).area, 0);

    // The result is widened to whole pixels: 0.5 to 10.5 becomes 0 to 11.
    EXPECT_EQ(transformBounds({1, 0, 0, 1, 0.5f, 0}, {0, 0, 10, 10}), (NrRect{0, 0, 11, 10}));
}

// In C++ a plain cast of NaN or of a value out of range is undefined, so the helpers clamp first.
// Values in range are cut toward zero (-2.7 gives -2), and negatives become 0 in the unsigned
// form.
TEST(DisplayMatrix, FloatsBecomeIntegersSaturatingWithNaNAsZero) {
    struct Case {
        double in;
        int32_t i;
        uint32_t u;
    } cases[] = {
        {NAN, 0, 0},        {1e30, INT32_MAX, UINT32_MAX}, {-1e30, INT32_MIN, 0},
        {INFINITY, INT32_MAX, UINT32_MAX}, {-2.7, -2, 0},   {3.9, 3, 3},
        {4294967295.5, INT32_MAX, UINT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturatingInt32(c.in), c.i) << c.in;
        EXPECT_EQ(saturatingUint32(c.in), c.u) << c.in;
    }
}

TEST(DisplayMatrix, WorldAndLocalPointsThroughAnchorsScrollAndScale) {
    auto root = node(), box = node(), leaf = node();
    root->addChildAt(box.get(), 0);
    box->addChildAt(leaf.get(), 0);
    box->setX(100);
    box->setAnchorOffsetX(10);
    float lx, ly;
    // Global x 100 is where box stands, and its anchor offset shifts the content left by 10, so
    // that point lies at 10 in local coordinates.
    globalToLocal(box.get(), 100, 0, lx, ly);
    EXPECT_FLOAT_EQ(lx, 10);
    box->setScaleX(2);
    box->setScrollRect(5, 0, 50, 50);  // shifts the content by the scroll x plus the anchor
    leaf->setX(3);
    float gx, gy;
    localToGlobal(leaf.get(), 1, 0, gx, gy);
    // box: x 100, scale 2, content shifted by scroll 5 and anchor 10; leaf at 3.
    EXPECT_FLOAT_EQ(gx, 100 + 2 * (-15 + 3 + 1));
    // The way back must undo the same scale, scroll and anchor: gx is 78 here and has to return to
    // the 1 it started from.
    globalToLocal(leaf.get(), gx, gy, lx, ly);
    EXPECT_FLOAT_EQ(lx, 1);
}

TEST(DisplayBounds, ChildrenFiltersAndEmptyChildren) {
    test::CurrentHolder holder;
    auto box = node();
    auto a = node<NrBitmap>(), empty = node<NrBitmap>();
    a->setWidth(10);
    a->setHeight(20);
    a->setX(5);
    // A child of zero width is left out altogether. If it counted, its x of -100 would stretch the
    // result far to the left.
    empty->setWidth(0);
    empty->setHeight(40);
    empty->setX(-100);
    box->addChildAt(a.get(), 0);
    box->addChildAt(empty.get(), 1);
    EXPECT_EQ(measureBounds(box.get(), false), (NrRect{5, 0, 10, 20}));

    auto* pad = new NrFilterData();
    // The padding order is top, bottom, left, right. Measured on (5, 0, 10, 20), x drops by 3, y
    // by 1, the width grows by 3 + 4 and the height by 1 + 2, giving (2, -1, 17, 23).
    pad->setFilterPadding(1, 2, 3, 4);
    // 999 names no filter. Its slot stays in the list as null, and measuring has to skip it.
    uint32_t ids[2] = {pad->id, 999};
    box->setFilters(ids, 2);
    EXPECT_EQ(box->filters[1], nullptr);
    EXPECT_EQ(measureBounds(box.get(), false), (NrRect{2, -1, 17, 23}));
    // Destroying a filter nulls the slot of the node still using it, and the padding disappears
    // from the bounds.
    destroyFilter(pad->id);
    EXPECT_EQ(box->filters[0], nullptr);
    EXPECT_EQ(measureBounds(box.get(), false), (NrRect{5, 0, 10, 20}));
}

TEST(DisplayWalks, TreesDeeperThanTheStackStayWalkable) {
    // 100,000 nested containers: a recursive walk of stage entry, world matrix or bounds would
    // run out of stack long before the end. Built from the bottom up, so each addChildAt's
    // ancestor check is short.
    constexpr int kDepth = 100000;
    auto root = node();
    root->onStage = 1;
    std::vector<std::unique_ptr<NrContainer>> chain(kDepth);
    for (int i = kDepth - 1; i >= 0; --i) {
        chain[size_t(i)] = node();
        chain[size_t(i)]->setX(1);
        if (i + 1 < kDepth) chain[size_t(i)]->addChildAt(chain[size_t(i) + 1].get(), 0);
    }
    // This is the deepest container, since the chain runs from front, nearest the root, to back.
    NrContainer* top = chain.back().get();
    auto leaf = node<NrBitmap>();
    leaf->setWidth(5);
    leaf->setHeight(5);
    top->addChildAt(leaf.get(), 0);
    // One call puts the whole chain on stage, so this is where the stage walk meets its full
    // depth.
    root->addChildAt(chain.front().get(), 0);
    EXPECT_EQ(leaf->onStage, 1);
    float gx, gy;
    localToGlobal(leaf.get(), 0, 0, gx, gy);
    // Every container adds an x of 1, so the sum equals the depth. Floats hold whole numbers of
    // this size exactly.
    EXPECT_FLOAT_EQ(gx, float(kDepth));
    // Measuring stops at the depth limit (one ERROR line), so the leaf far below is not seen.
    EXPECT_EQ(measureBounds(root.get(), false), NrRect());
    // Ten levels from the bottom, nine offsets of 1 lie between the node and the leaf.
    EXPECT_EQ(measureBounds(chain[size_t(kDepth - 10)].get(), false), (NrRect{9, 0, 5, 5}));
    root->removeChild(chain.front().get());
    EXPECT_EQ(leaf->onStage, 0);
    // Destroying from the top leaves a chain of detached nodes, without recursion.
    chain.clear();
    EXPECT_EQ(leaf->parent, nullptr);
}

}  // namespace
}  // namespace velto
