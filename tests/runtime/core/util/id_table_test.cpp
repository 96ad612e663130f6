#include "runtime/core/util/id_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace velto {
namespace {

// Distinct, aligned, never dereferenced.
void* fake(uint64_t n) { return reinterpret_cast<void*>(uintptr_t((n + 1) * 16)); }

TEST(IdTableTest, GrowsFrom4096AndDoubles) {
    IdTable t;
    EXPECT_EQ(t.capacity(), 0u);
    EXPECT_EQ(t.add(fake(0)), 1u);
    EXPECT_EQ(t.capacity(), 4096u);
    for (uint64_t i = 1; i < 4096; ++i) ASSERT_EQ(t.add(fake(i)), i + 1);
    EXPECT_EQ(t.capacity(), 4096u);
    EXPECT_EQ(t.add(fake(4096)), 4097u);
    EXPECT_EQ(t.capacity(), 8192u);
    for (uint32_t id : {1u, 2048u, 4096u, 4097u}) EXPECT_EQ(t.get(id), fake(id - 1)) << id;
}

TEST(IdTableTest, ReusesTheOldestFreedSlotsOnlyWhileMoreThan100AreFree) {
    IdTable t;
    for (uint64_t i = 0; i < 4096; ++i) t.add(fake(i));
    // Freed in this order: 500, 3, 4000, then 1..200 without 3. The chain keeps that order.
    std::vector<uint32_t> freed = {500, 3, 4000};
    for (uint32_t id = 1; id <= 200; ++id) {
        if (id != 3) freed.push_back(id);
    }
    for (uint32_t id : freed) t.remove(id);
    ASSERT_EQ(t.live(), 4096u - freed.size());

    size_t reused = 0;
    while (t.live() + 100 < t.length()) {
        uint32_t id = t.add(fake(10000 + reused));
        ASSERT_EQ(id, freed[reused]) << "reuse #" << reused;
        EXPECT_EQ(t.get(id), fake(10000 + reused));
        ++reused;
    }
    EXPECT_EQ(reused, freed.size() - 100);
    // Exactly 100 free: the table grows instead.
    EXPECT_EQ(t.add(fake(20000)), 4097u);
    EXPECT_EQ(t.capacity(), 8192u);
    // The freed ids that were not reused still name nothing.
    for (size_t i = reused; i < freed.size(); ++i) EXPECT_EQ(t.get(freed[i]), nullptr) << freed[i];
}

TEST(IdTableTest, LookupAndRemoveIgnoreIdsThatNameNothing) {
    IdTable t;
    EXPECT_EQ(t.get(1), nullptr);
    uint32_t a = t.add(fake(1));
    uint32_t b = t.add(fake(2));
    for (uint32_t bad : {0u, 3u, 4096u, 4097u, UINT32_MAX}) {
        t.remove(bad);
        EXPECT_EQ(t.get(bad), nullptr) << bad;
    }
    EXPECT_EQ(t.live(), 2u);
    t.remove(a);
    t.remove(a);  // a second remove must not link the slot into the chain twice
    EXPECT_EQ(t.live(), 1u);
    EXPECT_EQ(t.get(a), nullptr);
    EXPECT_EQ(t.get(b), fake(2));
    // A pointer with bit 0 set would read as a free slot: it gets no id.
    EXPECT_EQ(t.add(reinterpret_cast<void*>(uintptr_t(0x1001))), 0u);
    EXPECT_EQ(t.live(), 1u);
}

// Random adds and removes against a plain map: every lookup agrees, and no live id is handed out
// twice.
TEST(IdTableTest, AgreesWithAModelUnderRandomChurn) {
    IdTable t;
    std::map<uint32_t, void*> model;
    std::mt19937 rng(42);
    uint64_t next = 0;
    for (int op = 0; op < 60000; ++op) {
        if (model.empty() || rng() % 100 < 55) {
            void* p = fake(next++);
            uint32_t id = t.add(p);
            ASSERT_NE(id, 0u);
            ASSERT_FALSE(model.count(id)) << "live id " << id << " handed out again";
            model[id] = p;
        } else {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            t.remove(it->first);
            model.erase(it);
        }
        ASSERT_EQ(t.live(), model.size());
    }
    for (uint32_t id = 0; id <= t.length() + 1; ++id) {
        auto it = model.find(id);
        ASSERT_EQ(t.get(id), it == model.end() ? nullptr : it->second) << id;
    }
}

}  // namespace
}  // namespace velto
