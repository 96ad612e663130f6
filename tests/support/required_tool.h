#pragma once
// For tests that need a tool tools/setup.sh installs (python3-html5lib, an SDL video driver...).
// On a developer's machine without it the test is skipped; in CI (CI set, as CI runs) the tool
// must be there, so its absence fails the test instead of hiding lost coverage as a skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace velto::test {

// True when the environment says this is a CI run (CI set to anything but "", "0" or "false").
inline bool inCi() {
    const char* ci = std::getenv("CI");
    if (!ci) return false;
    const std::string_view value(ci);
    return !value.empty() && value != "0" && value != "false";
}

}  // namespace velto::test

// At the top of a test body: VELTO_REQUIRE_TOOL(available, "python3-html5lib", why) returns
// from the test (skipped, or failed in CI) unless available; why says what was tried.
#define VELTO_REQUIRE_TOOL(available, tool, why)                                                 \
    if (available) {                                                                             \
    } else if (::velto::test::inCi())                                                            \
        FAIL() << (tool) << " is missing, and CI is set: tools/setup.sh installs it, so CI "     \
               << "fails rather than skips (" << (why) << ")";                                  \
    else                                                                                         \
        GTEST_SKIP() << (tool) << " is missing; tools/setup.sh installs it (" << (why) << ")"
