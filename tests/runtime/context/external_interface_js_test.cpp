// ExternalInterface towards the script: host calls wait in the main-thread list until a frame
// delivers them to the page adapter's "invokeCallback"; global events go at once; the traffic
// log names messages and their lengths, never their values.
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "tests/support/context_fixture.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {
namespace {

using Steps = std::vector<std::string>;

class ExternalToScriptTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        hooks.pageEndsOnParse = false;
        RuntimeOptions::set(option_keys::kEntry, "");
        startContext();
        // The empty entry's load fails on the network's threads; its end (and its line) comes
        // before any test begins, never inside a test's log.
        ASSERT_TRUE(runUntilIdle(driver.loop()));
        trace.frames = false;
        trace.clear();
        log.clear();
    }
};

TEST_F(ExternalToScriptTest, HostCallsReachTheScriptInsideTheNextFrame) {
    ExternalInterface::callJs("greet", "say \"hi\"", ctx.get());
    EXPECT_EQ(trace.steps(), (Steps{"ei.calljs:greet:say \"hi\""}));  // mirrored at once, delivered later
    frame();
    EXPECT_EQ(trace.only({"core.invokeCallback"}),
              (Steps{"core.invokeCallback:{\"functionName\":\"greet\",\"value\":\"say \\\"hi\\\"\"}"}));
}

TEST_F(ExternalToScriptTest, GlobalEventsGoAtOnce) {
    ExternalInterface::sendGlobalEvent("AccelerometerChange", "{\"x\":1}");
    ExternalInterface::sendGlobalEvent("AudioInterruptionBegin");
    EXPECT_EQ(trace.only({"core.invokeCallback"}),
              (Steps{"core.invokeCallback:{\"functionName\":\"RTGlobalEvent\",\"value\":\"{\\\"cmd\\\": "
                     "\\\"AccelerometerChange\\\",\\\"data\\\":{\\\"x\\\":1}}\"}",
                     "core.invokeCallback:{\"functionName\":\"RTGlobalEvent\",\"value\":\"{\\\"cmd\\\": "
                     "\\\"AudioInterruptionBegin\\\"}\"}"}));
}

TEST_F(ExternalToScriptTest, WithoutACoreObjectTheMessageIsLost) {
    ctx->setCoreObject(nullptr);
    ExternalInterface::deliverToScript("greet", "x", ctx.get());
    ExternalInterface::deliverToScript("greet", "x", nullptr);
    EXPECT_EQ(log.texts("WARNING"), (Steps{"ExternalInterface is unregistered", "ExternalInterface is unregistered"}));
    EXPECT_FALSE(trace.has("core.invokeCallback"));
}

TEST_F(ExternalToScriptTest, TheDebugLogNamesMessagesButNeverShowsTheirValues) {
    ctx->setDebugMode(true);
    ExternalInterface::setDebugLogging(true);
    setLogLevel(LogDebug);
    const std::string secret = "session=8f1c2e";
    ExternalInterface::registerHandler("login", [](const std::string&) {});
    ExternalInterface::callFromScript("{\"functionName\":\"login\",\"value\":\"" + secret + "\"}");
    ExternalInterface::deliverToScript("loginCallBack", secret, ctx.get());
    ExternalInterface::callFromScript("not json " + secret);
    setLogLevel(LogWarning);
    ExternalInterface::setDebugLogging(false);
    driver.runDue();

    EXPECT_EQ(log.texts("INFO"), (Steps{"External: ToNative -> login(14 bytes)", "External: ToJS -> loginCallBack(14 bytes)"}));
    for (const ConsoleLine& line : log.lines())
        EXPECT_EQ(line.text.find(secret), std::string::npos) << line;
}

}  // namespace
}  // namespace velto::test
