// Script timers under the frame driver: they advance by the frames' whole milliseconds, fire in
// id order at most once per update, see removals and additions made during an update, survive a
// throwing callback, and count ids from 1 again after a reload.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/core/script/timers.h"
#include "tests/support/adapter_fixture.h"

namespace velto::test {
namespace {

class TimersTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        start(0);
        evaluate("var __log = []; function note(x) { return function () { __log.push(x); }; }");
    }
    std::string fired() { return js("__log.splice(0).join(' ')"); }
};

TEST_F(TimersTest, DueTimersFireInIdOrderCountedInWholeMilliseconds) {
    evaluate("setTimeout(note('c20'), 20); setTimeout(note('a10'), 10); setTimeout(note('b10'), 10);");
    frames(1, 0.0167f);  // 16 ms: 20 -> 4, 10 -> -6
    EXPECT_EQ(fired(), "a10 b10");
    frames(1, 0.0167f);  // 4 -> -12
    EXPECT_EQ(fired(), "c20");
    frames(3, 0.0167f);
    EXPECT_EQ(fired(), "");

    // Frames shorter than a millisecond do not move a timer at all.
    evaluate("setTimeout(note('one'), 1);");
    frames(5, 0.0009f);
    EXPECT_EQ(fired(), "");
    frames(1, 0.001f);
    EXPECT_EQ(fired(), "one");

    // However long the frame, a repeating timer fires once per update.
    evaluate("var every = setInterval(note('tick'), 0); var slow = setInterval(note('slow'), 5);");
    frames(1, 0.5f);
    EXPECT_EQ(fired(), "tick slow");
    frames(2, 0.002f);
    EXPECT_EQ(fired(), "tick tick");
    evaluate("clearInterval(every); clearInterval(slow);");
    frames(2, 0.01f);
    EXPECT_EQ(fired(), "");
}

TEST_F(TimersTest, WhatCallbacksDoDuringAnUpdate) {
    evaluate(R"JS(
      var victim;
      setTimeout(function () {
        __log.push('first');
        clearTimeout(victim);                                  // later in this update: never fires
        setTimeout(note('added'), 0);                          // waits for the next update
        setTimeout('__log.push("text:" + typeof window)', 0);  // a string handler is evaluated
      }, 0);
      victim = setTimeout(note('victim'), 0);
      setTimeout(function () { throw new Error('timer boom'); }, 0);
      setTimeout(function (a, b) { __log.push('args:' + a + b); }, 0, 'x', 'y');
      var self = setInterval(function () { __log.push('self'); clearInterval(self); }, 0);
    )JS");
    frames(1);
    EXPECT_EQ(fired(), "first args:xy self");
    EXPECT_NE(log.texts("ERROR").end(),
              std::find_if(log.texts("ERROR").begin(), log.texts("ERROR").end(),
                           [](const std::string& t) { return t.find("timer boom") != std::string::npos; }))
        << testing::PrintToString(log.lines());
    frames(1);
    EXPECT_EQ(fired(), "added text:object");
    frames(2);
    EXPECT_EQ(fired(), "");
    auto* timers = dynamic_cast<Timers*>(ctx->timers());
    ASSERT_NE(timers, nullptr);
    EXPECT_EQ(timers->activeCount() + timers->pendingCount(), 0u);
}

TEST_F(TimersTest, IdsAndRemovalsAsScriptsSeeThem) {
    EXPECT_EQ(js("[setTimeout(function () {}, 5), setInterval(function () {}, 5), setTimeout(function () {}, 5)]"), "1,2,3");
    // Not a function: nothing is made and 0 is never an id.
    EXPECT_EQ(js("velto_native.addTimer(42, 1, false)"), "0");
    EXPECT_EQ(js("velto_native.removeTimer(0)"), "undefined");
    auto* timers = dynamic_cast<Timers*>(ctx->timers());
    ASSERT_NE(timers, nullptr);
    EXPECT_TRUE(timers->remove(3));
    EXPECT_TRUE(timers->remove(3));  // marked, still held until an update
    frames(1);
    EXPECT_FALSE(timers->remove(3));
    EXPECT_EQ(js("setTimeout(function () {}, 5)"), "4");

    // Delays and frame times at the ends of their ranges neither wrap into a long wait nor
    // overflow: a delay past 2^31 - 1 is due at once (as in browsers), and an absurd frame time
    // counts as the longest one.
    evaluate("var __log = []; setTimeout(note('huge'), 4294967295); setTimeout(note('wrapped'), 2147483648);"
             " setInterval(note('long'), 2147483647);");
    frames(1);
    EXPECT_EQ(js("__log.splice(0).join(' ')"), "huge wrapped");
    timers->update(1e12f);
    timers->update(1e12f);
    EXPECT_EQ(js("__log.splice(0).join(' ')"), "long long");

    // A reload builds the context's services again: ids start over.
    ctx->stop(false);
    evaluated.clear();
    startContext();
    EXPECT_EQ(js("setTimeout(function () {}, 5)"), "1");
}

TEST_F(TimersTest, PausedPlayersTimersStandStill) {
    evaluate("setTimeout(note('late'), 10);");
    ctx->pause();
    frames(5);  // frames of a paused context do not reach the timers
    EXPECT_EQ(fired(), "");
    ctx->resume();
    frames(1);
    EXPECT_EQ(fired(), "late");
}

}  // namespace
}  // namespace velto::test
