// The page adapter's Promise against the Promises/A+ compliance suite inside JavaScriptCore,
// through the runtime: the suite (bundled from npm promises-aplus-tests by the build) runs as a
// game script would, its waits and the promise reactions driven by frames on the virtual clock.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/adapter_fixture.h"

namespace velto::test {
namespace {

TEST_F(AdapterTest, PromisesAplusSuitePassesInTheEngine) {
    std::ifstream in(VELTO_APLUS_SCRIPT);
    ASSERT_TRUE(in) << VELTO_APLUS_SCRIPT;
    std::stringstream source;
    source << in.rdbuf();
    start(0);
    ASSERT_EQ(js("velto_native.jsengine + ':' + (Promise === velto_native.global.Promise)"), "jsc:true");
    ctx->scriptEngine()->evaluate(source.str(), "aplus.js", 0);
    int frameCount = 0;
    while (js("__aplus.finished") != "true" && frameCount < 20000) {
        frames(1);
        ++frameCount;
    }
    EXPECT_EQ(js("__aplus.finished"), "true") << "after " << frameCount << " frames";
    EXPECT_EQ(js("__aplus.failures.join('\\n')"), "");
    EXPECT_EQ(js("__aplus.failed"), "0");
    // The suite of the pinned version has 872 tests; all of them ran.
    EXPECT_EQ(js("__aplus.passed"), "872");
}

}  // namespace
}  // namespace velto::test
