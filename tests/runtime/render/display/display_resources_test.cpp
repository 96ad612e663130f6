// Textures with their users and cells, the release queue, holders that end, filter data with
// its uniform slots, and cache render targets.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/render/display/model/display_bitmap.h"
#include "tests/runtime/render/display/display_test_util.h"

namespace velto {
namespace {

using test::node;

// The bitmap refers to the texture through a shared cell, not directly. The flush removes the
// record behind the cell and marks each bitmap listed in users, so bmp keeps a cell whose live()
// is null and its width drops from 100 to 0.
TEST(DisplayTextures, DroppedTextureLivesUntilTheFlushThenItsBitmapsAreMarked) {
    test::CurrentHolder holder;
    NrTextureOwnerLink owner{holder->createTextureRecord()};
    NrTexture* tex = owner.textureRef->texture;
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(owner.textureRef->count, 2u);
    auto root = node();
    // Setting onStage by hand makes root count as the stage, so addChildAt puts bmp on the stage
    // too. The texture was set while bmp was still off it, so it is the adding that enters bmp in
    // users.
    root->onStage = 1;
    auto bmp = node<NrBitmap>();
    // fw passes on the bit pattern of a float, so the frame reads 100 and 50 as floats, not
    // integers. The three words not listed are zero.
    uint32_t words[11] = {0, 0, test::fw(100), test::fw(50), 0, 0, test::fw(100), test::fw(50)};
    bmp->frame.setFromWords(words);
    bmp->setTexture(holder.holder, tex->id);
    root->addChildAt(bmp.get(), 0);
    EXPECT_EQ(tex->users, std::vector<uint32_t>{bmp->id});
    EXPECT_EQ(bmp->getWidth(), 100);

    // The script object is finalised: its cell is queued, the texture stays for this frame.
    holder->queueTexture(owner.textureRef);
    // The link's reference is given back by hand and the pointer cleared, so nothing reaches the
    // cell through owner from here on.
    owner.textureRef->release();
    owner.textureRef = nullptr;
    EXPECT_EQ(holder->findTexture(tex->id), tex);
    // Cleared first, so that the 1 expected below can only come from the flush.
    bmp->dirty = 0;
    holder->flushReleaseQueue();
    // The record is gone after the flush, so its id must not be read through tex. The literal 1 is
    // the id a new holder gives its first texture.
    EXPECT_EQ(holder->findTexture(1), nullptr);
    EXPECT_EQ(bmp->dirty, 1);
    ASSERT_NE(bmp->texture.cell(), nullptr);
    EXPECT_EQ(bmp->texture.live(), nullptr);
    EXPECT_EQ(bmp->getWidth(), 0);
    bmp->setWidth(-1);
    EXPECT_EQ(bmp->getWidth(), 0);
}

// Being in users takes both a texture and a place on the stage. Each step changes one of the two
// and checks the list: another texture, id 0, leaving the stage, and destruction while on it.
TEST(DisplayTextures, SetTextureRelinksUsersOnlyOnTheStage) {
    test::CurrentHolder holder;
    NrTextureRef* a = holder->createTextureRecord();
    NrTextureRef* b = holder->createTextureRecord();
    auto root = node();
    root->onStage = 1;
    auto bmp = node<NrBitmap>();
    root->addChildAt(bmp.get(), 0);
    bmp->setTexture(holder.holder, a->texture->id);
    bmp->setTexture(holder.holder, a->texture->id);  // the same id: only marks
    EXPECT_EQ(a->texture->users.size(), 1u);
    bmp->setTexture(holder.holder, b->texture->id);
    EXPECT_TRUE(a->texture->users.empty());
    EXPECT_EQ(b->texture->users.size(), 1u);
    bmp->setTexture(holder.holder, 0);
    EXPECT_TRUE(b->texture->users.empty());
    EXPECT_EQ(bmp->texture.cell(), nullptr);
    bmp->setTexture(holder.holder, b->texture->id);
    root->removeChild(bmp.get());
    EXPECT_TRUE(b->texture->users.empty());
    // Put back on the stage so that bmp is in the list again; otherwise its destruction would have
    // nothing to remove.
    root->addChildAt(bmp.get(), 0);
    bmp.reset();  // a bitmap dying on the stage leaves the list
    EXPECT_TRUE(b->texture->users.empty());
    // So does one whose container dies on the stage: it is detached, hence off the stage.
    auto box = node();
    auto kept = node<NrBitmap>();
    kept->setTexture(holder.holder, b->texture->id);
    box->addChildAt(kept.get(), 0);
    root->addChildAt(box.get(), 0);
    EXPECT_EQ(b->texture->users.size(), 1u);
    // The box does not own its children: kept outlives it through its own pointer, so its state
    // can still be read below.
    box.reset();
    EXPECT_EQ(kept->onStage, 0);
    EXPECT_TRUE(b->texture->users.empty());
    a->release();
    b->release();
}

TEST(DisplayTextures, SourceKindsOfCommand166) {
    test::CurrentHolder holder;
    NrTextureRef* ref = holder->createTextureRecord();
    NrTexture* t = ref->texture;
    struct Case {
        int32_t kind, source, expectKind, expectSource, expectLinked;
    } cases[] = {
        {0, 7, 0, 7, -1},
        {3, 9, 0, 7, 9},  // kind 3 names the alpha mask; the source stays
        {1, 4, 1, 4, 9},
        {-1, 0, -1, -1, 9},
    };
    // All rows run on the same texture, so each expected row builds on the one before. The 9 that
    // row two stores in linkedId is still there in rows three and four, and kind -1 sets the
    // source to -1 whatever source is passed.
    for (const Case& c : cases) {
        holder->setSourceToNativeBitmapData(t->id, c.kind, c.source);
        EXPECT_EQ(t->sourceKind, c.expectKind) << c.kind;
        EXPECT_EQ(t->sourceId, c.expectSource) << c.kind;
        EXPECT_EQ(t->linkedId, c.expectLinked) << c.kind;
    }
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    t->addCompressedTextureData(bytes, 5, 8, 8, 0, 0x9274);
    EXPECT_EQ(t->sourceKind, 2);
    EXPECT_EQ(t->sourceId, 0);
    EXPECT_EQ(t->compressedData->data.size(), 5u);
    ref->release();
}

// Ids start over with every holder, so an id alone cannot tell an old record from a new one. The
// flush has to go by the cell, and the old cell names no record once its holder is deleted.
TEST(DisplayTextures, RecordsDieWithTheirHolderAndAQueuedCellReleasesOnlyItsOwn) {
    auto* first = new DisplayListHolder();
    DisplayListHolder::setCurrent(first);
    NrTextureRef* oldCell = first->createTextureRecord();
    // Read before the delete, which sets oldCell->texture to null. The cell itself survives
    // because the test still has its reference.
    uint32_t oldId = oldCell->texture->id;
    delete first;  // shutdown: its records go, the cell the script holds names nothing
    EXPECT_EQ(DisplayListHolder::current(), nullptr);
    EXPECT_EQ(oldCell->texture, nullptr);

    test::CurrentHolder second;
    NrTextureRef* fresh = second->createTextureRecord();
    ASSERT_EQ(fresh->texture->id, oldId);  // a new table hands out the same id
    // The old script object is finalised now: its queued cell must not reach the record the
    // new holder keeps under that id.
    second->queueTexture(oldCell);
    oldCell->release();
    second->flushReleaseQueue();
    EXPECT_EQ(second->findTexture(oldId), fresh->texture);
    fresh->release();
}

// The values are groups of a count followed by that many numbers, one group per name. In the first
// row the count 1 at index 0 gives slot {1, 1}, the count 2 at index 2 gives {3, 2}, and the count
// 1 at index 5 gives {6, 1}. A negative count or one that does not fit gives an empty slot and
// moves on to the end, so -3 leaves {1, 0} and then {5, 0} twice. NaN counts as 0, so reading goes
// on at the next value.
TEST(DisplayFilters, UniformGroupsStayInsideTheValues) {
    struct Case {
        const char* name;
        std::vector<double> values;
        std::vector<NrUniformSlot> slots;
    } cases[] = {
        {"three groups", {1, 5, 2, 6, 7, 1, 8}, {{1, 1}, {3, 2}, {6, 1}}},
        {"negative count", {-3, 5, 2, 6, 7}, {{1, 0}, {5, 0}, {5, 0}}},
        {"count past the end", {1, 5, 9, 6, 7}, {{1, 1}, {3, 0}, {5, 0}}},
        {"NaN count is 0", {NAN, 1, 2}, {{1, 0}, {2, 1}, {3, 0}}},
        {"huge count", {1e300, 1}, {{1, 0}, {2, 0}, {2, 0}}},
        {"too few values", {1, 4}, {{1, 1}, {2, 0}, {2, 0}}},
    };
    for (const Case& c : cases) {
        auto* f = new NrFilterData();
        f->setDataToFilter(4, "v", "f", "a b c ");
        ASSERT_EQ(f->uniformSlots.size(), 3u);
        f->setUniformValues(c.values.data(), uint32_t(c.values.size()));
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(f->uniformSlots[k].offset, c.slots[k].offset) << c.name << " slot " << k;
            EXPECT_EQ(f->uniformSlots[k].count, c.slots[k].count) << c.name << " slot " << k;
            // The sum is made in 64 bits, so that a large offset and count cannot wrap around and
            // pass the check.
            EXPECT_LE(uint64_t(f->uniformSlots[k].offset) + f->uniformSlots[k].count,
                      c.values.size())
                << c.name;
        }
        // A single uniform's update writes only its own slot, only with its own count.
        double one[2] = {42, 43};
        // Slot 0 starts at index 1 in every row, so a write that is accepted shows up in
        // uniformValues[1].
        f->setUniform(0, one, 1);
        if (c.slots[0].count == 1) {
            EXPECT_EQ(f->uniformValues[1], 42) << c.name;
        }
        // Two values match slot 1 only in the first row, where they go to indexes 3 and 4; in the
        // others the count differs. Indexes 7 and -1 name no slot, and those calls only have to
        // return.
        f->setUniform(1, one, 2);
        f->setUniform(7, one, 1);
        f->setUniform(-1, one, 1);
        destroyFilter(f->id);
    }
}

TEST(DisplayFilters, NamesValueCountsAndDestruction) {
    auto* f = new NrFilterData();
    NrFilterOwnerLink owner{f};
    // The link and the filter point at each other, which lets the filter clear the link's pointer
    // when it is destroyed.
    f->owner = &owner;
    f->parseUniformNames("undefined");  // no space: no slot
    EXPECT_TRUE(f->uniformSlots.empty());
    f->parseUniformNames("alpha beta ");
    EXPECT_EQ(f->uniformIndex.at("beta"), 1u);
    f->parseUniformNames("");  // empty names keep the slots
    EXPECT_EQ(f->uniformSlots.size(), 2u);
    double v[4] = {1, 2, 1, 3};
    f->setUniformValues(v, 4);
    double w[3] = {1, 9, 0};
    // The values set above are two groups of one number, four in all. Three values do not match
    // that, so the stored ones stay.
    f->setUniformValues(w, 3);  // another count: logged, ignored
    EXPECT_EQ(f->uniformValues, (std::vector<double>{1, 2, 1, 3}));
    // Unaligned doubles are copied as bytes.
    alignas(8) unsigned char raw[4 + 4 * sizeof(double)];
    std::memcpy(raw + 4, v, sizeof(v));
    f->setUniformValues(raw + 4, 4);
    EXPECT_EQ(f->uniformValues[3], 3);

    auto n = node();
    // The same filter is listed twice on purpose: destroying it must null both entries, while the
    // list keeps its length.
    uint32_t ids[2] = {f->id, f->id};
    n->setFilters(ids, 2);
    uint32_t id = f->id;
    destroyFilter(id);
    EXPECT_EQ(owner.filterData, nullptr);
    EXPECT_EQ(n->filters, (std::vector<NrFilterData*>{nullptr, nullptr}));
    EXPECT_EQ(findFilter(id), nullptr);
}

// With a current holder, turning the cache off only queues the target, which stays in the table
// until the flush. Without one there is no queue to wait in, so the target is destroyed at once.
TEST(DisplayRenderTargets, CacheTargetGoesThroughTheQueueWithAHolder) {
    auto n = node();
    for (bool withHolder : {true, false}) {
        DisplayListHolder* holder = withHolder ? new DisplayListHolder() : nullptr;
        DisplayListHolder::setCurrent(holder);
        auto* target = new NrRenderTarget();
        NrRenderTargetOwnerLink owner{target};
        target->owner = &owner;
        // Kept apart from target, which may already be destroyed when the id is looked up below.
        uint32_t id = target->id;
        n->setCacheAsBitmap(true);
        n->cacheTarget = new NrCacheTarget();
        n->cacheTarget->target = target;
        n->setCacheAsBitmap(false);
        EXPECT_EQ(n->cacheTarget, nullptr);
        EXPECT_EQ(renderTargetTable().get(id) != nullptr, withHolder);
        if (holder) holder->flushReleaseQueue();
        EXPECT_EQ(renderTargetTable().get(id), nullptr);
        EXPECT_EQ(owner.renderTarget, nullptr);
        delete holder;
    }
}

// The nodes and resources are made with plain new because the flush destroys what is queued. Only
// parent is never queued, so the test deletes it at the end, after kid has left its children.
TEST(DisplayReleaseQueue, NodesFiltersAndTargetsGoInOneFlush) {
    test::CurrentHolder holder;
    auto* parent = new NrContainer();
    auto* kid = new NrContainer();
    parent->addChildAt(kid, 0);
    NrNodeLink link{kid};
    kid->handle = &link;
    auto* filter = new NrFilterData();
    auto* target = new NrRenderTarget();
    uint32_t kidId = kid->id, filterId = filter->id, targetId = target->id;
    holder->queueNode(kidId);
    holder->queueFilter(filterId);
    holder->queueRenderTarget(targetId);
    EXPECT_EQ(findNode(kidId), kid);
    holder->flushReleaseQueue();
    EXPECT_EQ(findNode(kidId), nullptr);
    EXPECT_EQ(link.node, nullptr);
    EXPECT_TRUE(parent->children.empty());
    EXPECT_EQ(findFilter(filterId), nullptr);
    EXPECT_EQ(renderTargetTable().get(targetId), nullptr);
    // A queued id that names nothing any more is passed over.
    holder->queueNode(kidId);
    holder->flushReleaseQueue();
    delete parent;
}

}  // namespace
}  // namespace velto
