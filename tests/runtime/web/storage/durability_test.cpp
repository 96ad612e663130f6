// Items on disk: they outlive the player's store and the process; a writer process killed with
// SIGKILL at random points leaves a file that opens whole, with every write it acknowledged and
// the one in flight either whole or absent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/web/storage/web_storage.h"
#include "tests/runtime/web/storage/storage_test_support.h"
#include "tests/runtime/web/storage/storage_writer_items.h"

namespace velto::test {
namespace {

struct WriterRun {
    std::set<int> acknowledged;
    std::set<int> removed;
    std::string lastLine;
    int refused = 0;
    bool killed = false;
    bool exited = false;
};

// Where a writer is killed: once it has said `lines` lines after its "ready" (items acknowledged
// or refused), and `delay` later, inside the write after them. A point counted in the writer's own
// lines falls mid-way whatever the machine's speed; the delay varies the moment inside a write.
struct KillPoint {
    int lines = 0;
    std::chrono::microseconds delay{0};
};

// Starts the writer, waits for its "ready", lets it write up to the kill point (to its end
// without one), kills it and collects what it acknowledged.
WriterRun runWriter(Backend backend, const std::string& home, int run, int count, std::optional<KillPoint> kill,
                    bool removing = false) {
    WriterRun result;
    int out[2];
    if (::pipe(out) != 0) return result;
    const std::string runText = std::to_string(run), countText = std::to_string(count);
    const char* args[] = {VELTO_STORAGE_WRITER, backend == Backend::Sqlite ? "sqlite" : "local", home.c_str(),
                          runText.c_str(), countText.c_str(), removing ? "remove" : nullptr, nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(args[0], const_cast<char* const*>(args));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // Lines said after "ready"; -1 until it is said.
    const auto linesAfterReady = [&text]() -> long {
        const size_t ready = text.find("ready\n");
        if (ready == std::string::npos) return -1;
        return long(std::count(text.begin() + long(ready) + 6, text.end(), '\n'));
    };
    while (linesAfterReady() < (kill ? kill->lines : 0)) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    if (kill) {
        std::this_thread::sleep_for(kill->delay);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    ::close(out[0]);
    result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    result.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) result.lastLine = line;
        if (line.rfind("refused", 0) == 0) ++result.refused;
        else if (line.rfind("removed ", 0) == 0) result.removed.insert(std::stoi(line.substr(8)));
        else if (!line.empty() && line != "ready") result.acknowledged.insert(std::stoi(line));
    }
    return result;
}

std::string integrityOf(const std::string& path) {
    sqlite3* db = nullptr;
    std::string answer = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        answer = "cannot check";
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK) {
            answer.clear();
            while (sqlite3_step(s) == SQLITE_ROW) answer += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return answer;
}

class DurabilityTest : public testing::TestWithParam<Backend> {
protected:
    // What the store holds for a writer item: "whole", "absent" or "torn".
    std::string stateOf(int run, int i) {
        bool missing = true;
        const std::string value = WebStorage::getItem(writerKey(run, i), missing);
        if (missing) return "absent";
        return value == writerValue(run, i) ? "whole" : "torn";
    }
    StorageHome home;
};

INSTANTIATE_TEST_SUITE_P(Backends, DurabilityTest, testing::Values(Backend::Local, Backend::Sqlite), backendName);

TEST_P(DurabilityTest, ItemsWrittenByAnotherProcessAreReadHere) {
    const WriterRun run = runWriter(GetParam(), home.dir.path(), 0, 12, std::nullopt);
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.acknowledged.size(), 12u);
    home.start(GetParam(), kWriterUrl);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(stateOf(0, i), "whole") << i;
}

TEST_P(DurabilityTest, AWriterKilledAtRandomPointsLosesNothingItAcknowledged) {
    std::mt19937 random(GetParam() == Backend::Sqlite ? 20261214 : 1214);
    const int kRuns = 24, kCount = 80;
    std::uniform_int_distribution<int> lines(0, kCount - 8);
    std::uniform_int_distribution<int> delay(0, 1000);
    std::map<int, std::set<int>> acknowledged;
    int kills = 0, inFlightWhole = 0;
    for (int run = 0; run < kRuns; ++run) {
        const int afterLines = lines(random);
        const WriterRun w = runWriter(GetParam(), home.dir.path(), run, kCount,
                                      KillPoint{afterLines, std::chrono::microseconds(delay(random))});
        ASSERT_TRUE(w.killed || w.exited) << "run " << run;
        EXPECT_EQ(w.refused, 0);
        acknowledged[run] = w.acknowledged;
        kills += w.killed;
        if (GetParam() == Backend::Sqlite) ASSERT_EQ(integrityOf(home.work() + "store.db"), "ok") << "run " << run;
        home.start(GetParam(), kWriterUrl);
        // Every acknowledged item of every run so far is whole.
        for (const auto& [r, done] : acknowledged)
            for (int i : done) ASSERT_EQ(stateOf(r, i), "whole") << "run " << r << " item " << i;
        // The one in flight when the writer died is whole or absent; nothing after it was written.
        const int next = w.acknowledged.empty() ? 0 : *w.acknowledged.rbegin() + 1;
        if (w.killed && next < kCount) {
            const std::string inFlight = stateOf(run, next);
            EXPECT_TRUE(inFlight == "whole" || inFlight == "absent") << inFlight;
            inFlightWhole += inFlight == "whole";
            for (int i = next + 1; i < kCount; ++i) ASSERT_EQ(stateOf(run, i), "absent") << i;
        }
        WebStorage::shutdown();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.dir.path()))
            ASSERT_EQ(entry.path().string().find(".corrupt"), std::string::npos) << entry.path();
    }
    // The delays must have caught the writer mid-way most of the time for the runs to mean much.
    EXPECT_GE(kills, kRuns / 2);
    RecordProperty("kills", kills);
    RecordProperty("inFlightWhole", inFlightWhole);
}

// Removals too reach the disk before they return: with the writer removing every fourth item it
// wrote, a kill keeps every removal it acknowledged, and the one in flight is whole or undone.
TEST_P(DurabilityTest, AWriterKilledWhileRemovingKeepsEveryRemovalItAcknowledged) {
    std::mt19937 random(GetParam() == Backend::Sqlite ? 20261216 : 1216);
    const int kRuns = 12, kCount = 80;
    std::uniform_int_distribution<int> lines(0, kCount - 8);
    std::uniform_int_distribution<int> delay(0, 1000);
    std::map<int, WriterRun> runs;
    // The item whose removal was in flight in a run, and what the store held of it then: it must
    // stay so.
    std::map<int, std::pair<int, std::string>> undecided;
    int kills = 0;
    for (int run = 0; run < kRuns; ++run) {
        const WriterRun w = runWriter(GetParam(), home.dir.path(), run, kCount,
                                      KillPoint{lines(random), std::chrono::microseconds(delay(random))}, true);
        ASSERT_TRUE(w.killed || w.exited) << "run " << run;
        EXPECT_EQ(w.refused, 0);
        runs[run] = w;
        kills += w.killed;
        home.start(GetParam(), kWriterUrl);
        // The removal or the write in flight when this run's writer died.
        const int lastSet = w.acknowledged.empty() ? -1 : *w.acknowledged.rbegin();
        const bool removalInFlight = w.killed && lastSet % 4 == 3 && w.lastLine == std::to_string(lastSet);
        if (removalInFlight) {
            const std::string state = stateOf(run, lastSet - 1);
            EXPECT_TRUE(state == "whole" || state == "absent") << state;
            undecided[run] = {lastSet - 1, state};
        }
        for (const auto& [r, done] : runs) {
            for (int i : done.acknowledged) {
                const std::string state = stateOf(r, i);
                if (done.removed.count(i)) ASSERT_EQ(state, "absent") << "run " << r << " removed item " << i;
                else if (undecided.count(r) && undecided[r].first == i) ASSERT_EQ(state, undecided[r].second) << "run " << r << " item " << i;
                else ASSERT_EQ(state, "whole") << "run " << r << " item " << i;
            }
        }
        if (w.killed && !removalInFlight) {
            const std::string inFlight = stateOf(run, lastSet + 1);
            EXPECT_TRUE(inFlight == "whole" || inFlight == "absent") << inFlight;
        }
        for (int i = lastSet + 2; i < kCount; ++i) ASSERT_EQ(stateOf(run, i), "absent") << i;
        WebStorage::shutdown();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.dir.path()))
            ASSERT_EQ(entry.path().string().find(".corrupt"), std::string::npos) << entry.path();
    }
    EXPECT_GE(kills, kRuns / 2);
    RecordProperty("kills", kills);
}

}  // namespace
}  // namespace velto::test
