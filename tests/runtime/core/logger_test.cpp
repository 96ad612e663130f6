/*
 * Drives the logger from its entry points, nativeLog and logJs, and checks what arrives on a
 * captured console and in the log file. The fixture fixes the clock, the time zone and the
 * folders, so expected stamps and paths can be written out as literals. Log level, options and
 * file sink are shared by the whole process: a test sets its options first and then opens the
 * sink, and TearDown closes the file and resets options and level. The thread tests rely on join
 * to order their output before they read it.
 */
#include "runtime/core/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "port/dispatch/clock.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::system_clock;

using test::ConsoleLine;
using ConsoleCapture = test::LogCapture;

// Reads in binary so that line ends compare byte for byte. A file that cannot be opened yields an
// empty text, so a missing log shows up as a failed comparison.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// 2024-01-31 00:05:07.042999 UTC, which is 09:05:07.042 in the fixed zone below: the stamp must
// come from local time and drop, not round, the microseconds.
const system_clock::time_point kWallStart =
    system_clock::time_point(seconds(1706659200) + minutes(5) + seconds(7) + microseconds(42999));

// Member order matters: clock_ is built before scopedClock_, which is constructed from it. Members
// are destroyed after TearDown has run, so the sink is closed while tmp_ still holds its folder.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        // Copied, because the text getenv points to may change once setenv replaces the variable.
        if (tz) oldTz_ = tz;
        // A POSIX zone string needs no zone database: nine hours east of UTC, no summer time.
        setenv("TZ", "JST-9", 1);
        // The reentrant local time functions need not reread TZ themselves, so the new zone is
        // loaded here.
        tzset();

        root_ = tmp_.path();
        documents_ = root_ / "Documents";
        work_ = root_ / "Library" / "games";
        fs::create_directories(documents_);
        fs::create_directories(work_);
        RuntimeOptions::clear();
    }

    void TearDown() override {
        LogFileSink::close();
        RuntimeOptions::clear();
        // LogWarning is the level the first test expects to find, so a test that changes it must
        // not leave it changed.
        setLogLevel(LogWarning);
        if (hadTz_) {
            setenv("TZ", oldTz_.c_str(), 1);
        } else {
            // An absent TZ and an empty one can mean different zones to the C library, so absence
            // is restored as absence.
            unsetenv("TZ");
        }
        tzset();
    }

    // The work directory as the file utilities hand it over: with a trailing slash.
    std::string workDir() const { return work_.string() + "/"; }

    port::VirtualClock clock_{kWallStart};
    port::ScopedClock scopedClock_{clock_};
    ConsoleCapture console_;
    test::TempDir tmp_;
    fs::path root_, documents_, work_;

private:
    bool hadTz_ = false;
    std::string oldTz_;
};

// Native lines pass when their level is at or above the minimum: under LogWarning, LogInfo is
// dropped and LogError is written. Script lines skip that comparison, so level 0 appears as
// JS:DEBUG even under LogAlways. Levels outside the known range, such as -1 or a native 5, write
// nothing even under LogDebug.
TEST_F(LoggerTest, MinimumLevelGatesNativeLinesButNeverScriptLines) {
    EXPECT_EQ(getLogLevel(), LogWarning);
    RuntimeOptions::set(option_keys::kLogToFile, "true");
    LogFileSink::open(false, "", workDir());

    struct Case {
        int minimum;
        bool script;  // logJs instead of nativeLog
        int level;
        const char* tag;  // nullptr: nothing written
    };
    const Case cases[] = {
        {LogWarning, false, LogDebug, nullptr},
        {LogWarning, false, LogInfo, nullptr},
        {LogWarning, false, LogWarning, "WARNING"},
        {LogWarning, false, LogError, "ERROR"},
        {LogWarning, false, LogAlways, "ALWAYS"},
        {LogDebug, false, LogDebug, "DEBUG"},
        {LogDebug, false, LogInfo, "INFO"},
        {LogDebug, false, 5, nullptr},
        {LogDebug, false, -1, nullptr},
        {LogAlways, true, 0, "JS:DEBUG"},
        {LogAlways, true, 1, "JS:INFO"},
        {LogAlways, true, 2, "JS:WARNING"},
        {LogAlways, true, 3, "JS:ERROR"},
        {LogDebug, true, 4, nullptr},
        {LogDebug, true, -1, nullptr},
    };
    // Asking for the number before the loop makes any attach announcement of this thread come
    // early, where console_.clear() discards it.
    const int me = getThreadId();
    std::string expectedFile;
    for (const Case& c : cases) {
        console_.clear();
        setLogLevel(c.minimum);
        std::string text = "line " + std::to_string(c.level);
        if (c.script) {
            logJs(c.level, text);
        } else {
            nativeLog(c.level, "line %d", c.level);
        }
        std::vector<ConsoleLine> expected;
        if (c.tag) {
            expected.push_back({me, c.tag, text});
            // The file is not cleared between rows as the console is, so the expected text grows
            // with them. Its nine lines share one stamp because the virtual clock stands still.
            expectedFile += "[2024-01-31 09:05:07.042]" + std::string(c.tag) + ":" + text + "\n";
        }
        EXPECT_EQ(console_.allLines(), expected)
            << "minimum " << c.minimum << (c.script ? " script " : " native ") << c.level;
    }
    EXPECT_EQ(readFile(work_ / "log" / "log.txt"), expectedFile);
}

TEST_F(LoggerTest, FormatsPrintfStyleWithoutLengthLimit) {
    RuntimeOptions::set(option_keys::kLogToFile, "true");
    LogFileSink::open(false, "", workDir());
    const std::string longText(5000, 'x');

    nativeLog(LogWarning, "%s|%d|%.2f|%s", "a", -7, 1.5, longText.c_str());
    // A message that formats to nothing still makes a line, holding only the stamp and the tag.
    nativeLog(LogWarning, "%s", "");

    const std::string first = "a|-7|1.50|" + longText;
    // Fatal on a mismatch, since the indexing below would run past a shorter vector.
    ASSERT_EQ(console_.lines().size(), 2u);
    EXPECT_EQ(console_.lines()[0].text, first);
    EXPECT_EQ(console_.lines()[1].text, "");
    EXPECT_EQ(readFile(work_ / "log" / "log.txt"),
              "[2024-01-31 09:05:07.042]WARNING:" + first + "\n[2024-01-31 09:05:07.042]WARNING:\n");
}

// The first log call or getThreadId call on a thread numbers and announces it, and a later call
// returns the same number. The closing line is written as the thread exits, and join returns only
// after that, so the order in expected is fixed.
TEST_F(LoggerTest, WorkerThreadIsAnnouncedBeforeItsFirstLineAndReportedAtItsEnd) {
    RuntimeOptions::set(option_keys::kLogToFile, "true");
    LogFileSink::open(false, "", workDir());
    const int main = getThreadId();
    console_.clear();

    int worker = 0;
    int again = 0;
    std::thread([&] {
        nativeLog(LogWarning, "from worker");
        worker = getThreadId();
        again = getThreadId();
    }).join();
    // A thread that never logs gets no number and no lines.
    std::thread([] {}).join();
    int second = 0;
    std::thread([&] { second = getThreadId(); }).join();

    EXPECT_NE(worker, main);
    EXPECT_EQ(again, worker);
    // The second worker gets a higher number although the first has already ended, so a finished
    // thread's number is not handed out again.
    EXPECT_GT(second, worker);
    const std::vector<ConsoleLine> expected = {
        {worker, "VeltoNative", "thread_attached"},
        {worker, "WARNING", "from worker"},
        {worker, "VeltoNative", "thread_destroyed"},
        {second, "VeltoNative", "thread_attached"},
        {second, "VeltoNative", "thread_destroyed"},
    };
    EXPECT_EQ(console_.allLines(), expected);
    // The announcements go to the console only.
    EXPECT_EQ(readFile(work_ / "log" / "log.txt"), "[2024-01-31 09:05:07.042]WARNING:from worker\n");
}

TEST_F(LoggerTest, DefaultConsoleWritesOneLineToStandardError) {
    // Taken while the capture is still installed, so an announcement cannot land in the redirected
    // output and spoil the exact comparison.
    const int me = getThreadId();
    setConsoleSink({});
    const fs::path captured = root_ / "stderr.txt";
    // Keeps the real standard error reachable. No check runs between the two dup2 calls, so a
    // failure message cannot end up in the captured file.
    int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    {
        FILE* f = std::fopen(captured.c_str(), "w");
        ASSERT_NE(f, nullptr);
        dup2(fileno(f), STDERR_FILENO);
        // Closing f does not end the redirect, because descriptor 2 is now a second handle on the
        // same open file.
        std::fclose(f);
    }
    nativeLog(LogError, "to %s", "stderr");
    logJs(1, "from js");
    // Below the minimum of LogWarning, so the two-line comparison also shows that a dropped line
    // leaves nothing behind, while the script line at level 1 gets through.
    nativeLog(LogInfo, "dropped");
    dup2(saved, STDERR_FILENO);
    close(saved);

    const std::string n = std::to_string(me);
    EXPECT_EQ(readFile(captured), ":" + n + ":ERROR:to stderr\n:" + n + ":JS:INFO:from js\n");
}

TEST_F(LoggerTest, LogToFileOpensOnlyForTheExactTextTrue) {
    struct Case {
        const char* value;  // nullptr: option absent
        bool opens;
    };
    // The row that opens must stay last: it leaves the log folder on disk, and a later row
    // expecting no folder would fail. Texts that RuntimeOptions::getBool takes as true, such as
    // "1" or "YES", do not open the file.
    const Case cases[] = {
        {nullptr, false}, {"TRUE", false}, {"True", false}, {"1", false}, {"YES", false},
        {"true ", false}, {"", false},     {"true", true},
    };
    for (const Case& c : cases) {
        const std::string label = c.value ? c.value : "(absent)";
        RuntimeOptions::clear();
        if (c.value) RuntimeOptions::set(option_keys::kLogToFile, c.value);

        LogFileSink::open(false, documents_.string(), workDir());
        nativeLog(LogWarning, "probe");

        EXPECT_EQ(LogFileSink::isEnabled(), c.opens) << label;
        EXPECT_EQ(fs::exists(work_ / "log"), c.opens) << label;
        if (c.opens) {
            EXPECT_EQ(LogFileSink::path(), (work_ / "log" / "log.txt").string());
            EXPECT_EQ(readFile(work_ / "log" / "log.txt"), "[2024-01-31 09:05:07.042]WARNING:probe\n");
        }
        LogFileSink::close();
    }
    // Nothing reaches a file after close.
    nativeLog(LogWarning, "after close");
    EXPECT_EQ(readFile(work_ / "log" / "log.txt"), "[2024-01-31 09:05:07.042]WARNING:probe\n");
}

// The path must be joined with a separator: plain appending would name a sibling folder, gameslog,
// instead of games/log.
TEST_F(LoggerTest, WorkDirectoryWithoutTrailingSlashIsTakenAsAFolder) {
    RuntimeOptions::set(option_keys::kLogToFile, "true");
    LogFileSink::open(false, "", work_.string());
    EXPECT_EQ(LogFileSink::path(), (work_ / "log" / "log.txt").string());
}

TEST_F(LoggerTest, DebugModeStartsANewTimeStampedFileEachStart) {
    // Debug mode wins over the option, and writes nothing into the work directory.
    RuntimeOptions::set(option_keys::kLogToFile, "true");
    const fs::path folder = documents_ / "games" / "log";

    LogFileSink::open(true, documents_.string(), workDir());
    EXPECT_EQ(LogFileSink::path(), (folder / "20240131_09-05-07-log.txt").string());
    // Opening again while open keeps the file.
    LogFileSink::open(false, documents_.string(), workDir());
    EXPECT_EQ(LogFileSink::path(), (folder / "20240131_09-05-07-log.txt").string());
    logJs(2, "first start");
    // The close is needed before the next start, because opening a sink that is already open keeps
    // its old file.
    LogFileSink::close();
    EXPECT_FALSE(LogFileSink::isEnabled());
    EXPECT_EQ(LogFileSink::path(), "");

    // Adding 61 seconds carries 09:05:07 to 09:06:08, so the second file gets a name of its own,
    // while the stamp keeps its 42 milliseconds.
    clock_.advance(seconds(61));
    LogFileSink::open(true, documents_.string(), workDir());
    EXPECT_EQ(LogFileSink::path(), (folder / "20240131_09-06-08-log.txt").string());
    logJs(2, "second start");

    EXPECT_EQ(readFile(folder / "20240131_09-05-07-log.txt"),
              "[2024-01-31 09:05:07.042]JS:WARNING:first start\n");
    EXPECT_EQ(readFile(folder / "20240131_09-06-08-log.txt"),
              "[2024-01-31 09:06:08.042]JS:WARNING:second start\n");
    EXPECT_FALSE(fs::exists(work_ / "log"));
}

TEST_F(LoggerTest, UnwritableLogFolderLosesFileLinesQuietly) {
    // A plain file where the folder should be: neither the folder nor the log file can be made.
    std::ofstream(work_ / "log") << "not a folder";
    RuntimeOptions::set(option_keys::kLogToFile, "true");

    LogFileSink::open(false, "", workDir());
    nativeLog(LogError, "still on the console");

    // The sink counts as enabled even though no file could be made, and the console gets its line
    // regardless.
    EXPECT_TRUE(LogFileSink::isEnabled());
    ASSERT_EQ(console_.lines().size(), 1u);
    EXPECT_EQ(console_.lines()[0].text, "still on the console");
    EXPECT_EQ(readFile(work_ / "log"), "not a folder");
}

// Odd i goes through nativeLog and even i through logJs, so both entry points compete for the
// file. A line carries its thread and index, from which its length can be worked out again, so
// torn, mixed, lost or doubled lines are found on reading back.
TEST_F(LoggerTest, LinesFromManyThreadsStayWholeInTheFile) {
    RuntimeOptions::set(option_keys::kLogToFile, "true");
    LogFileSink::open(false, "", workDir());
    constexpr int kThreads = 8;
    constexpr int kLines = 100;
    // Lengths up to past the inline format buffer and past a pipe's atomic write size.
    auto lengthOf = [](int t, int i) { return size_t((t * 977 + i * 131) % 6000); };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run. What is captured
        // by reference outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                std::string pad(lengthOf(t, i), 'x');
                if (i % 2) {
                    nativeLog(LogWarning, "t%d-%d-%s", t, i, pad.c_str());
                } else {
                    logJs(1, "t" + std::to_string(t) + "-" + std::to_string(i) + "-" + pad);
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();

    // Parsed by hand: std::regex recurses per character and would not survive 6000 of them.
    const std::string stamp = "[2024-01-31 09:05:07.042]";
    std::map<std::pair<int, int>, int> seen;
    std::istringstream in(readFile(work_ / "log" / "log.txt"));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        ASSERT_EQ(line.compare(0, stamp.size(), stamp), 0) << "line " << count;
        std::string rest = line.substr(stamp.size());
        int t = -1, i = -1, used = 0;
        char tag[16] = {};
        // The character set stops at the lower-case t, so tag takes "WARNING:" or "JS:INFO:" with
        // its last colon. %n stores the offset at which the padding starts and is not counted in
        // the result, hence 3.
        ASSERT_EQ(std::sscanf(rest.c_str(), "%15[A-Z:]t%d-%d-%n", tag, &t, &i, &used), 3)
            << "broken line " << count << ": " << rest.substr(0, 80);
        EXPECT_EQ(std::string(tag), i % 2 ? "WARNING:" : "JS:INFO:");
        std::string pad = rest.substr(size_t(used));
        // For t 0 and i 45 the length is 5895; for t 7 and i 99 the sum 19808 wraps to 1808.
        EXPECT_EQ(pad.size(), lengthOf(t, i));
        EXPECT_EQ(pad.find_first_not_of('x'), std::string::npos) << "line " << count;
        ++seen[{t, i}];
    }
    // The count alone could hide one lost line behind one doubled line, so the distinct pairs in
    // seen must come to 800 as well.
    EXPECT_EQ(count, kThreads * kLines);
    EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
    // The workers' attach and end announcements are not among lines(), unlike allLines(), so the
    // total is exactly the logged lines.
    EXPECT_EQ(console_.lines().size(), size_t(kThreads * kLines));
}

}  // namespace
}  // namespace velto
