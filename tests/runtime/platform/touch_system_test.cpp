// The touch system on its own: events recorded at its dispatch, positions in view pixels on a
// screen adapter with a chosen content scale, and the move budget measured on the virtual clock
// (a dispatch can be made to take time).
#include "runtime/platform/touch_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "port/dispatch/clock.h"
#include "runtime/render/gl/screen_adapter.h"

namespace velto {
namespace {

using Events = std::vector<std::string>;
using namespace std::chrono_literals;

struct Entry {
    int64_t finger;  // the platform identity
    float x, y;
    double time;
};

std::string format(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

class TouchSystemTest : public testing::Test {
protected:
    void SetUp() override {
        port::Clock::install(&clock);
        ScreenAdapter::reset(nullptr);
        ScreenAdapter::setViewMetrics(1, 320, 480);
        touches.init();
    }
    void TearDown() override {
        ScreenAdapter::reset(nullptr);
        port::Clock::install(nullptr);
    }

    // Batches are made as the view makes them; the system changes them in place.
    template <typename Call>
    void feed(Call call, std::initializer_list<Entry> entries) {
        TouchBatch batch(uint32_t(entries.size()));
        uint32_t i = 0;
        for (const Entry& e : entries) {
            batch.ids[i] = e.finger;
            batch.xs[i] = e.x;
            batch.ys[i] = e.y;
            batch.times[i] = e.time;
            ++i;
        }
        (touches.*call)(batch);
    }
    void began(std::initializer_list<Entry> e) { feed(&TouchSystem::touchesBegan, e); }
    void moved(std::initializer_list<Entry> e) { feed(&TouchSystem::touchesMoved, e); }
    void ended(std::initializer_list<Entry> e) { feed(&TouchSystem::touchesEnded, e); }
    void cancelled(std::initializer_list<Entry> e) { feed(&TouchSystem::touchesCancelled, e); }

    // "type:id@x,y id@x,y"
    void record(int32_t type, int32_t count, const int64_t* ids, const float* xs, const float* ys) {
        std::string line = std::to_string(type) + ":";
        for (int32_t i = 0; i < count; ++i)
            line += (i ? " " : "") + std::to_string(ids[i]) + "@" + format(xs[i]) + "," + format(ys[i]);
        events.push_back(line);
        if (type == TouchSystem::kMove) clock.advance(moveCost);
    }

    port::VirtualClock clock;
    Events events;
    port::Clock::Duration moveCost = 0ms;
    TouchSystem touches{[this](int32_t type, int32_t count, const int64_t* ids, const float* xs, const float* ys) {
        record(type, count, ids, xs, ys);
    }};
};

TEST_F(TouchSystemTest, FingersTakeTheLowestFreeIdentifier) {
    began({{0xA0, 1, 1, 0}});
    began({{0xB0, 2, 2, 0}});
    EXPECT_EQ(touches.activeCount(), 2u);
    // An active finger that starts again keeps its identifier and the count.
    began({{0xB0, 3, 3, 0}});
    EXPECT_EQ(touches.activeCount(), 2u);
    ended({{0xA0, 1, 1, 1}});
    began({{0xC0, 4, 4, 2}});  // takes the slot the first finger left
    ended({{0xC0, 4, 4, 3}, {0xB0, 3, 3, 3}});
    began({{0xD0, 5, 5, 4}});
    // A move of a finger whose start was not seen starts it, with its new identifier.
    moved({{0xE0, 6, 6, 4}});
    // Ends and cancels of fingers that are not down are ignored.
    ended({{0xF0, 7, 7, 4}});
    cancelled({{0xF0, 7, 7, 4}});
    EXPECT_EQ(events, (Events{"0:0@1,1", "0:1@2,2", "0:1@3,3", "1:0@1,1", "0:0@4,4", "1:0@4,4", "1:1@3,3",
                              "0:0@5,5", "0:1@6,6"}));
    EXPECT_EQ(touches.activeCount(), 2u);
}

TEST_F(TouchSystemTest, MovesAreCompactedAndTinyOnesDropped) {
    began({{0xA0, 10, 10, 0}});
    began({{0xB0, 20, 20, 0}});
    events.clear();
    moved({{0xA0, 10.005f, 10.005f, 0.1}, {0xB0, 25, 20, 0.1}});
    moved({{0xA0, 10.005f, 10.005f, 0.1}, {0xB0, 25, 20, 0.1}});
    moved({{0xA0, 12, 10, 0.2}, {0xB0, 25, 21, 0.2}});
    EXPECT_EQ(events, (Events{"2:1@25,20", "2:0@12,10 1@25,21"}));
}

TEST_F(TouchSystemTest, AShortSingleFingerTapAddsAClick) {
    struct Case {
        const char* name;
        double endTime;
        float moveX;          // a move before the end, from x 50
        bool secondFinger;    // another finger down when this one started
        bool click;
    } cases[] = {
        {"tap", 0.3, 50, false, true},
        {"a tiny move is still a tap", 0.3, 59.9f, false, true},
        {"held too long", 0.5, 50, false, false},
        {"moved ten points", 0.3, 60, false, false},
        {"moved back: the box remembers", 0.3, 40, false, false},
        {"two fingers at the start", 0.3, 50, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        touches.init();
        events.clear();
        if (c.secondFinger) began({{0xB0, 5, 5, 0}});
        began({{0xA0, 50, 50, 0}});
        if (c.moveX != 50) moved({{0xA0, c.moveX, 50, 0.1}});
        moved({{0xA0, 50.2f, 50, 0.2}});
        ended({{0xA0, 51, 52, c.endTime}});
        const std::string end = "1:" + std::string(c.secondFinger ? "1" : "0") + "@51,52";
        const std::string click = "4:" + std::string(c.secondFinger ? "1" : "0") + "@51,52";
        ASSERT_GE(events.size(), 2u);
        if (c.click) {
            EXPECT_EQ(events[events.size() - 2], end);
            EXPECT_EQ(events.back(), click);
        } else {
            EXPECT_EQ(events.back(), end);
        }
    }
}

TEST_F(TouchSystemTest, MovesPastTheFrameBudgetWaitForTheNextFrame) {
    began({{0xA0, 0, 0, 0}});
    began({{0xB0, 100, 100, 0}});
    events.clear();
    moveCost = 11ms;
    // Started with budget left: the whole call is delivered though it overruns.
    moved({{0xA0, 1, 0, 0.1}, {0xB0, 101, 100, 0.1}});
    EXPECT_NEAR(touches.moveBudgetMs(), -1.0, 1e-9);
    moved({{0xA0, 2, 0, 0.1}});
    moved({{0xA0, 3, 0, 0.1}, {0xB0, 103, 100, 0.1}});
    EXPECT_EQ(events, (Events{"2:0@1,0 1@101,100"}));
    // The frame delivers each waiting finger's latest position as one move; its cost comes off
    // the new budget, so the rest of that frame's moves wait again.
    touches.flush();
    EXPECT_EQ(events, (Events{"2:0@1,0 1@101,100", "2:0@3,0 1@103,100"}));
    moved({{0xA0, 4, 0, 0.2}});
    touches.flush();
    moveCost = 0ms;
    touches.flush();  // nothing waits: nothing sent
    moved({{0xA0, 5, 0, 0.2}});
    EXPECT_EQ(events, (Events{"2:0@1,0 1@101,100", "2:0@3,0 1@103,100", "2:0@4,0", "2:0@5,0"}));
}

TEST_F(TouchSystemTest, CancelAllSendsOneCancelPerFingerAtItsLastPosition) {
    began({{0xA0, 1, 1, 0}, {0xB0, 2, 2, 0}, {0xC0, 3, 3, 0}});
    ended({{0xB0, 2, 2, 0.1}});
    moved({{0xC0, 30, 31, 0.1}});
    events.clear();
    touches.cancelAll();
    EXPECT_EQ(events, (Events{"3:0@1,1", "3:2@30,31"}));
    EXPECT_EQ(touches.activeCount(), 0u);
    began({{0xD0, 4, 4, 1}});
    EXPECT_EQ(events.back(), "0:0@4,4");
}

TEST_F(TouchSystemTest, PositionsReachScriptsInViewPoints) {
    ScreenAdapter::setViewMetrics(3, 320, 480);
    began({{0xA0, 300, 600, 0}});
    moved({{0xA0, 330, 630, 0}});
    cancelled({{0xA0, 360, 660, 0}});
    EXPECT_EQ(events, (Events{"0:0@100,200", "2:0@110,210", "3:0@120,220"}));
}

TEST_F(TouchSystemTest, BatchesOfMoreThanTenFingers) {
    TouchBatch small(10), large(12);
    EXPECT_FALSE(small.onHeap());
    EXPECT_TRUE(large.onHeap());
    began({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}, {6, 0, 0, 0},
           {7, 0, 0, 0}, {8, 0, 0, 0}, {9, 0, 0, 0}, {10, 0, 0, 0}, {11, 0, 0, 0}, {12, 5, 6, 0}});
    EXPECT_EQ(events.size(), 12u);
    EXPECT_EQ(events.back(), "0:11@5,6");
    moved({{1, 1, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}, {4, 1, 0, 0}, {5, 1, 0, 0}, {6, 1, 0, 0},
           {7, 1, 0, 0}, {8, 1, 0, 0}, {9, 1, 0, 0}, {10, 1, 0, 0}, {11, 1, 0, 0}, {12, 1, 0, 0}});
    EXPECT_EQ(events.back().substr(0, 10), "2:0@1,0 1@");
}

TEST_F(TouchSystemTest, NothingHappensBeforeInit) {
    TouchSystem idle([this](int32_t type, int32_t count, const int64_t* ids, const float* xs, const float* ys) {
        record(type, count, ids, xs, ys);
    });
    TouchBatch batch(1);
    batch.ids[0] = 1;
    batch.xs[0] = batch.ys[0] = 0;
    batch.times[0] = 0;
    idle.touchesBegan(batch);
    idle.flush();
    EXPECT_EQ(events, Events{});
    EXPECT_EQ(idle.activeCount(), 0u);
}

}  // namespace
}  // namespace velto
