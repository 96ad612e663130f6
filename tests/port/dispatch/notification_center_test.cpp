/*
 * Checks who hears a posting, in what order and on which thread. Delivery is synchronous:
 * observers have run by the time post() returns, so the tests compare the heard list right after
 * it. The harder cases change the set of observers in the middle of a delivery or from another
 * thread, where removals and additions follow different rules.
 */
#include "port/dispatch/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace velto::port {
namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenter center;
    std::vector<std::string> heard;

    // Adds an observer that logs "who:name", so one list shows both the receiver and the order.
    // The returned token is what removeObserver() takes.
    NotificationCenter::Token listen(const std::string& name, const std::string& who) {
        return center.addObserver(name, [this, who](const Notification& n) {
            heard.push_back(who + ":" + n.name);
        });
    }
};

TEST_F(NotificationCenterTest, DeliversByNameInOrderAddedWithUserInfoOnThePostingThread) {
    listen("keyboardWillShow", "a");
    listen("", "all");
    listen("keyboardWillHide", "b");
    listen("keyboardWillShow", "c");
    Value info;
    std::thread::id deliveredOn;
    center.addObserver("keyboardWillShow", [&](const Notification& n) {
        info = n.userInfo;
        deliveredOn = std::this_thread::get_id();
    });

    Dictionary frame{{"height", 216}, {"animated", true}};
    // The join comes before the results are read, so the plain variables written on the posting
    // thread need no lock. The later memoryWarning posting doesn't reach the observer that fills
    // them.
    std::thread([&] { center.post("keyboardWillShow", Value(frame)); }).join();
    center.post("memoryWarning");
    EXPECT_EQ(heard, (std::vector<std::string>{"a:keyboardWillShow", "all:keyboardWillShow",
                                                "c:keyboardWillShow", "all:memoryWarning"}));
    EXPECT_EQ(info["height"].asInt(), 216);
    EXPECT_TRUE(info["animated"].asBool());
    EXPECT_NE(deliveredOn, std::this_thread::get_id());
}

TEST_F(NotificationCenterTest, ObserversChangedDuringDelivery) {
    // Each case: what the second of three observers does while "n" is delivered, and what
    // the first and the second posting are heard by.
    struct Case {
        const char* label;
        int action;  // 0 remove itself, 1 remove the third, 2 remove the first, 3 remove all, 4 add "d"
        std::vector<std::string> first;
        std::vector<std::string> second;
    };
    const std::vector<Case> cases = {
        {"removes itself", 0, {"a:n", "b:n", "c:n"}, {"a:n", "c:n"}},
        {"removes a later one", 1, {"a:n", "b:n"}, {"a:n", "b:n"}},
        {"removes an earlier one", 2, {"a:n", "b:n", "c:n"}, {"b:n", "c:n"}},
        {"removes everyone", 3, {"a:n", "b:n"}, {}},
        {"adds another", 4, {"a:n", "b:n", "c:n"}, {"a:n", "b:n", "c:n", "d:n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The "b" observer refers to locals of one loop pass, so it must be gone before the next
        // pass posts.
        center.removeAllObservers();
        heard.clear();
        NotificationCenter::Token a = listen("n", "a");
        NotificationCenter::Token c3 = 0;
        bool acted = false;
        // Declared ahead of the call because the lambda reads it by reference during delivery,
        // after addObserver() has returned the token. The same goes for c3, which is filled later
        // so that "c" comes after "b".
        NotificationCenter::Token self = 0;
        self = center.addObserver("n", [&](const Notification& n) {
            heard.push_back("b:" + n.name);
            // Acts on the first posting only, so the second shows the lasting effect of a single
            // change.
            if (acted) return;
            acted = true;
            switch (c.action) {
            case 0: center.removeObserver(self); break;
            case 1: center.removeObserver(c3); break;
            case 2: center.removeObserver(a); break;
            case 3: center.removeAllObservers(); break;
            case 4: listen("n", "d"); break;
            }
        });
        c3 = listen("n", "c");
        // A removal counts at once for observers not yet reached: dropping "c" from "b" leaves a,
        // b. An addition waits: "d" is first heard in the second posting.
        center.post("n");
        EXPECT_EQ(heard, c.first);
        heard.clear();
        center.post("n");
        EXPECT_EQ(heard, c.second);
    }
}

TEST_F(NotificationCenterTest, PostingWhileObserversComeAndGoOnOtherThreads) {
    std::atomic<int> calls{0};
    std::atomic<bool> done{false};
    std::thread churn([&] {
        for (int i = 0; i < 2000; ++i) {
            auto token = center.addObserver("tick", [&](const Notification&) { ++calls; });
            center.removeObserver(token);
        }
        done = true;
    });
    auto steady = center.addObserver("tick", [&](const Notification&) { ++calls; });
    int posts = 0;
    while (!done) {
        center.post("tick", Value(posts));
        ++posts;
    }
    churn.join();
    center.removeObserver(steady);
    // The steady observer hears every post, which sets the minimum. Short-lived observers may add
    // calls, depending on thread timing, so no exact count is possible.
    EXPECT_GE(calls.load(), posts);
    EXPECT_EQ(center.observerCount(), 0u);
    center.post("tick");
}

}  // namespace
}  // namespace velto::port
