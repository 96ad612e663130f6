// A game script on the real built-in scripts, as a host runs it through the facade: it uses
// setTimeout, requestAnimationFrame and ExternalInterface; the host's handler registered through
// the facade receives its messages, and the host's message reaches the script through
// "invokeCallback".
#include <gtest/gtest.h>

#include "runtime/context/native_table.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/platform/facade.h"
#include "runtime/platform/render_ticker.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

using Texts = std::vector<std::string>;

class FacadeScriptsTest : public FacadeHostTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        RuntimeServices table = recordingServices(trace, hooks);
        NativeTable::addTo(table);  // real timers, built-in scripts and velto_native rows
        services = table;
    }
};

TEST_F(FacadeScriptsTest, AGameScriptAndItsHostTalkThroughTheFacade) {
    attach();

    Texts received;
    facade->setExternalInterface("score", [&](const std::string& value) { received.push_back(value); });
    facade->startGame("http://localhost/index.html");
    tick(2);
    ScriptEngine* engine = facade->player()->getContext()->scriptEngine();
    ASSERT_NE(engine, nullptr);
    engine->evaluate(R"JS(
      velto_native.receivedPluginInfo = function (text) {
        var m = JSON.parse(text);
        setTimeout(function () { ExternalInterface.call('score', 'got ' + m.functionName + '=' + m.value); }, 0);
      };
      setTimeout(function () {
        requestAnimationFrame(function (t) { ExternalInterface.call('score', 'frame:' + (typeof t)); });
      }, 30);
    )JS", "game.js", 0);
    tick(2);
    EXPECT_EQ(received, Texts{});  // 30 ms have not passed yet
    tick(3);
    EXPECT_EQ(received, Texts{"frame:number"});
    facade->callExternalInterface("level", "3");
    tick(3);
    EXPECT_EQ(received, (Texts{"frame:number", "got level=3"}));
}

TEST_F(FacadeScriptsTest, SetFrameRateReachesTheDisplayLink) {
    attach();
    facade->startGame("http://localhost/index.html");
    tick(2);
    ScriptEngine* engine = facade->player()->getContext()->scriptEngine();
    ASSERT_NE(engine, nullptr);
    VeltoRenderTicker* ticker = facade->player()->getDirectorCaller();
    ASSERT_NE(ticker, nullptr);

    struct Case {
        const char* call;
        int interval;
    } cases[] = {
        {"velto_native.setFrameRate(30)", 2},
        {"velto_native.setFrameRate(0.5)", 2},  // below one frame a second: ignored
        {"velto_native.setFrameRate()", 2},
        {"velto_native.setFrameRate(60)", 1},
        {"velto_native.setFrameRate(20)", 3},
        // The rate is an int (ToInt32 of the argument): fractions are cut, past 32 bits it wraps.
        {"velto_native.setFrameRate(30.9)", 2},  // 30, not 30.9 (which gives 1)
        {"velto_native.setFrameRate(20.5)", 3},  // 20, not 20.5 (which gives 2)
        {"velto_native.setFrameRate('15.99')", 4},
        {"velto_native.setFrameRate({valueOf: function () { return 12.9; }})", 5},
        {"velto_native.setFrameRate(4294967326)", 2},  // 2^32 + 30 is 30
        {"velto_native.setFrameRate(4294967296.5)", 2},  // 2^32 + 0.5 is 0: ignored
        {"velto_native.setFrameRate(-60)", 2},
    };
    for (const Case& c : cases) {
        engine->evaluate(c.call, "rate.js", 0);
        EXPECT_EQ(ticker->interval(), c.interval) << c.call;
    }
}

}  // namespace
}  // namespace velto::test
