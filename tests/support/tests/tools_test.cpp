// The shared temporary folder, file helpers, program runner and the CI rule for missing tools.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/file_io.h"
#include "tests/support/required_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(TempDirTest, LivesUnderVeltoTestTmpNamedAfterTheTestAndLeavesNothingBehind) {
    TempDir outer;
    ScopedEnv root("VELTO_TEST_TMP", (outer.path() + "/root").c_str());
    std::string first, second;
    {
        TempDir a, b;
        first = a.path();
        second = b.path();
        EXPECT_EQ(fs::path(first).parent_path(), fs::canonical(outer.path() + "/root"));
        EXPECT_EQ(fs::path(first).filename().string().rfind(
                      "TempDirTest.LivesUnderVeltoTestTmpNamedAfterTheTestAndLeavesNothingBehind-", 0),
                  0u)
            << first;
        EXPECT_NE(first, second);
        const std::string nested = a.write("x/y/file.bin", std::string("a\0b", 3));
        EXPECT_EQ(nested, first + "/x/y/file.bin");
        EXPECT_EQ(readFile(nested), std::string("a\0b", 3));
        EXPECT_EQ(readBytes(nested), (Bytes{'a', 0, 'b'}));
        EXPECT_EQ(a / "x", first + "/x");
    }
    EXPECT_FALSE(fileExists(first));
    EXPECT_FALSE(fileExists(second));
}

TEST(ToolRunnerTest, ReportsOutputExitCodesAndDeathBySignal) {
    struct Case {
        std::string command;
        int status;
        std::string output;
    } cases[] = {
        {"printf 'a b'; printf err >&2", 0, "a b"},  // standard error is not output
        {"exit 3", 3, ""},
        {"kill -9 $$", -1, ""},
        {"printf %s " + shellQuote("it's \"quoted\" $HOME"), 0, "it's \"quoted\" $HOME"},
    };
    for (const auto& c : cases) {
        int status = 42;
        EXPECT_EQ(runTool(c.command, &status), c.output) << c.command;
        EXPECT_EQ(status, c.status) << c.command;
    }
    const ProgramRun run = runProgram("sh", "-c 'echo \"$V\"; echo err >&2; exit 5'", "V=env");
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.output, "env\nerr\n");
}

TEST(ToolRunnerTest, AChildThatDiesLeavesTheTestRunning) {
    EXPECT_TRUE(killedBy(runInChild([] { raise(SIGABRT); }), SIGABRT));
    const int status = runInChild([] {});
    EXPECT_FALSE(killedBy(status, SIGABRT));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A test body that needs a tool which is missing.

// A made file is kept once per command and version, wherever its output goes; failures are not.
TEST(ToolRunnerTest, AFileMadeOnceIsCopiedFromTheCacheAfterwards) {
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.path().c_str());
    const std::string runs = dir.file("runs");
    // Counts its runs in a file outside the cache and writes the output.
    auto make = [&](const std::string& output, const std::string& text) {
        return "echo run >> " + shellQuote(runs) + "; printf %s " + shellQuote(text) + " > " + shellQuote(output);
    };
    auto runCount = [&] {
        const std::string lines = fileExists(runs) ? readFile(runs) : std::string();
        return std::count(lines.begin(), lines.end(), '\n');
    };
    int status = -1;
    runToolMakingFile(make(dir.file("a.wav"), "tone"), dir.file("a.wav"), "v1", &status);
    EXPECT_EQ(status, 0);
    runToolMakingFile(make(dir.file("sub-b.wav"), "tone"), dir.file("sub-b.wav"), "v1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(dir.file("sub-b.wav")), "tone");
    EXPECT_EQ(runCount(), 1) << "the second output came from the cache";
    // Another version or another command runs again.
    runToolMakingFile(make(dir.file("c.wav"), "tone"), dir.file("c.wav"), "v2", &status);
    runToolMakingFile(make(dir.file("d.wav"), "other"), dir.file("d.wav"), "v1", &status);
    EXPECT_EQ(readFile(dir.file("d.wav")), "other");
    EXPECT_EQ(runCount(), 3);
    // A command that fails, or succeeds without writing its file, is run each time.
    for (const auto& [tail, code] : {std::pair<std::string, int>{"exit 1", 1}, {"true", 0}}) {
        const std::string command = "echo run >> " + shellQuote(runs) + "; " + tail;
        const auto before = runCount();
        for (int i = 0; i < 2; ++i) {
            runToolMakingFile(command, dir.file("e.wav"), "v1", &status);
            EXPECT_EQ(status, code) << tail;
            EXPECT_FALSE(fileExists(dir.file("e.wav"))) << tail;
        }
        EXPECT_EQ(runCount(), before + 2) << tail;
    }
}
void needsMissingTool() { VELTO_REQUIRE_TOOL(false, "a tool", "not found"); }

TEST(RequiredToolTest, AMissingToolFailsInCi) {
    for (const char* ci : {"true", "1"}) {
        ScopedEnv env("CI", ci);
        EXPECT_FATAL_FAILURE(needsMissingTool(), "a tool is missing, and CI is set");
    }
}

TEST(RequiredToolTest, AMissingToolSkipsOutsideCi) {
    for (const char* ci : {static_cast<const char*>(nullptr), "", "false", "0"}) {
        ScopedEnv env("CI", ci);
        EXPECT_FALSE(inCi()) << (ci ? ci : "(unset)");
    }
    // The skip is taken in a child, so that this test itself runs to a pass.
    const int status = runInChild([] {
        unsetenv("CI");
        needsMissingTool();
        _exit(::testing::Test::IsSkipped() && !::testing::Test::HasFailure() ? 7 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

}  // namespace
}  // namespace velto::test
