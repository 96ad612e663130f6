// A child process writing records through the engine is killed with SIGKILL at random points,
// over and over on the same database; after each kill another process finds a sound file, every
// record the child had seen acknowledged, and the one in flight whole or absent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "runtime/core/files/file_utils.h"
#include "runtime/web/indexeddb/indexeddb.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

std::string fieldText(long i) { return "text of record " + std::to_string(i) + std::string(size_t(i % 200), '#'); }

// Adds records first, first+1, ... and writes each index to the pipe once add has succeeded;
// every fifth record brings a field no record had before (a new column in the same step).
[[noreturn]] void writeRecords(int pipe, long first) {
    IndexedDBDatabase* db = IndexedDBBackend::open("durable", 1).database;
    if (!db) _exit(3);
    db->createObjectStore("records", "id");
    for (long i = first;; ++i) {
        IdbFields fields{{"id", IdbValue::ofText("r" + std::to_string(i))},
                         {"n", IdbValue::ofNumber(double(i))},
                         {"t", IdbValue::ofText(fieldText(i))}};
        if (i % 5 == 0) fields.emplace_back("new" + std::to_string(i), IdbValue::ofNumber(double(-i)));
        if (!db->add("records", fields).ok) _exit(4);
        const std::string line = std::to_string(i) + "\n";
        if (write(pipe, line.data(), line.size()) != ssize_t(line.size())) _exit(5);
    }
}

struct Found {
    bool present = false;
    bool whole = false;
};

// Record i as another connection reads it.
Found readRecord(sqlite3* db, long i) {
    Found found;
    sqlite3_stmt* s = nullptr;
    const std::string extra = i % 5 == 0 ? ", \"new" + std::to_string(i) + "\"" : ", NULL";
    const std::string sql = "SELECT n, t" + extra + " FROM records WHERE id = ?1";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        // The column of a record that never arrived does not exist either.
        return found;
    }
    const std::string id = "r" + std::to_string(i);
    sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) == SQLITE_ROW) {
        found.present = true;
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        found.whole = sqlite3_column_double(s, 0) == double(i) && t && fieldText(i) == t &&
                      (i % 5 != 0 || sqlite3_column_double(s, 2) == double(-i));
    }
    sqlite3_finalize(s);
    return found;
}

TEST(IdbDurability, KilledWritersLoseNoAcknowledgedRecordAndLeaveNoHalfRecord) {
    TempDir work;
    FileUtils::setWorkDirectory(work.path());
    const std::string path = work.path() + "/databases/durable";
    std::mt19937 random(1234);
    long next = 0;  // the first record the next child writes
    int killedWhileWriting = 0;
    // Thirty kills, and more while fewer than 31 records were written in all (a loaded machine
    // writes slowly between kills).
    for (int run = 0; run < 30 || (next <= 30 && run < 300); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            writeRecords(fds[1], next);
        }
        close(fds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(5000 + random() % 150000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // Everything the child acknowledged before it died.
        std::string acks;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) acks.append(buffer, size_t(n));
        close(fds[0]);
        long last = next - 1;
        for (size_t at = 0, end; (end = acks.find('\n', at)) != std::string::npos; at = end + 1)
            last = std::stol(acks.substr(at, end - at));

        if (access(path.c_str(), F_OK) != 0) {
            // Killed before it made the file.
            ASSERT_EQ(last, next - 1);
            continue;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
        sqlite3_finalize(s);
        for (long i = 0; i <= last; ++i) {
            const Found f = readRecord(db, i);
            ASSERT_TRUE(f.present && f.whole) << "acknowledged record " << i;
        }
        const Found inFlight = readRecord(db, last + 1);
        EXPECT_TRUE(!inFlight.present || inFlight.whole);
        EXPECT_FALSE(readRecord(db, last + 2).present);
        if (inFlight.present) ++killedWhileWriting;
        sqlite3_close(db);
        next = inFlight.present ? last + 2 : last + 1;
    }
    EXPECT_GT(next, 30);
    // The engine itself opens what the killed writers left and finds every record.
    IndexedDBDatabase* db = IndexedDBBackend::open("durable", 1).database;
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->count("records", "").count, next);
    db->close();
    db->dropRef();
    FileUtils::reset();
    RecordProperty("recordsWritten", int(next));
    RecordProperty("inFlightKept", killedWhileWriting);
}

}  // namespace
}  // namespace velto::test
