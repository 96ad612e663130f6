/*
 * Drives the one shared audio session through its setters and checks the state, the error text and
 * the notifications that come out. The session outlives a test, so the fixture resets it on both
 * sides of each one. Injected interruptions travel through the default notification centre to a
 * lambda that stores their raw type numbers in heard_, which the last check compares in order.
 */
#include "port/audio/audio_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/dispatch/notification_center.h"

namespace velto::port {
namespace {

class AudioSessionTest : public ::testing::Test {
protected:
    void SetUp() override { AudioSession::shared().reset(); }
    // The observer captures this fixture, so it has to go before the fixture is destroyed, or a
    // later post would call into a dead object. Where listen() was not called, token_ is still 0
    // here.
    void TearDown() override {
        AudioSession::shared().reset();
        NotificationCenter::defaultCenter().removeObserver(token_);
    }
    void listen() {
        token_ = NotificationCenter::defaultCenter().addObserver(
            kAudioSessionInterruptionNotification, [this](const Notification& n) {
                // A missing or non-numeric type is recorded as -1, which matches neither of the
                // expected values 1 and 0.
                heard_.push_back(n.userInfo[kAudioSessionInterruptionTypeKey].asInt(-1));
            });
    }
    NotificationCenter::Token token_ = 0;
    std::vector<int64_t> heard_;
};

// Category and activation as the engine sets them up, and failures reported once with their
// description, leaving the session as it was.
TEST_F(AudioSessionTest, CategoryAndActivationWithInjectedFailures) {
    AudioSession& session = AudioSession::shared();
    EXPECT_EQ(session.category(), AudioSessionCategory::SoloAmbient);
    EXPECT_FALSE(session.isActive());
    std::string error;
    EXPECT_TRUE(session.setCategory(AudioSessionCategory::Ambient, &error));
    EXPECT_TRUE(session.setActive(true, &error));
    EXPECT_EQ(session.category(), AudioSessionCategory::Ambient);
    EXPECT_TRUE(session.isActive());
    EXPECT_STREQ(audioSessionCategoryName(session.category()), "AVAudioSessionCategoryAmbient");

    // An armed failure is used up by the next call: Playback is refused and Ambient stays, then
    // the same request succeeds.
    session.failNextSetCategory("The operation couldn't be completed. (category)");
    EXPECT_FALSE(session.setCategory(AudioSessionCategory::Playback, &error));
    EXPECT_EQ(error, "The operation couldn't be completed. (category)");
    EXPECT_EQ(session.category(), AudioSessionCategory::Ambient);
    EXPECT_TRUE(session.setCategory(AudioSessionCategory::Playback, &error)) << "only once";

    session.failNextSetActive("Session deactivation failed");
    EXPECT_FALSE(session.setActive(false, &error, /*notifyOthers=*/true));
    EXPECT_EQ(error, "Session deactivation failed");
    EXPECT_TRUE(session.isActive());
    EXPECT_TRUE(session.setActive(false, nullptr, true));
    EXPECT_FALSE(session.isActive());
}

// Injected interruptions are posted on the default centre with the platform's type key, began
// leaving the session inactive until the app activates it again.
TEST_F(AudioSessionTest, InterruptionsArePostedWithTheirType) {
    AudioSession& session = AudioSession::shared();
    listen();
    ASSERT_TRUE(session.setActive(true));
    session.injectInterruption(AudioSessionInterruptionType::Began);
    EXPECT_TRUE(session.isInterrupted());
    EXPECT_FALSE(session.isActive());
    // The end of an interruption clears only the interrupted flag; the session stays inactive
    // until setActive(true).
    session.injectInterruption(AudioSessionInterruptionType::Ended);
    EXPECT_FALSE(session.isInterrupted());
    EXPECT_FALSE(session.isActive());
    ASSERT_TRUE(session.setActive(true));
    // Began arrives as 1 and Ended as 0. Nothing waits before this check, so both posts must
    // already have reached the observer.
    EXPECT_EQ(heard_, (std::vector<int64_t>{1, 0}));
}

}  // namespace
}  // namespace velto::port
