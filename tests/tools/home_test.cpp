// The home as `velto run` keeps it: one process on a home at a time (a second start ends at once,
// the lock going with a killed first), and what a full disk or a killed write leaves for the
// game: appends whole or not at all, removals the page is told about, IndexedDB's quota error,
// and no write temporaries listed or left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using velto::test::countLinesWith;
using velto::test::ProgramRun;
using velto::test::runProgram;
using velto::test::runTool;
using velto::test::shellQuote;

// A mini-game package of one game.js.
void writeMiniGame(const std::string& zip, const std::string& script) {
    const std::string python =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('game.json', '{}')\n"
        "    z.writestr('game.js', sys.argv[2])\n";
    int status = -1;
    const std::string out = runTool(velto::test::pythonCommand() + " -c " + shellQuote(python) + " " + shellQuote(zip) +
                                        " " + shellQuote(script) + " 2>&1",
                                    &status);
    ASSERT_EQ(status, 0) << out;
}

void writePage(const fs::path& folder, const std::string& script) {
    fs::create_directories(folder);
    std::ofstream(folder / "index.html") << "<html><body><script>" << script << "</script></body></html>";
}

// A private mount namespace (as an unprivileged user too) where a small tmpfs is a full disk.
bool privateMountsAvailable() {
    int status = -1;
    runTool("unshare -rm true 2>&1", &status);
    return status == 0;
}

TEST(Home, ASecondRunOnAHomeInUseEndsAtOnceAndAKilledFirstLeavesNoLock) {
    velto::test::TempDir tmp;
    const std::string home = tmp.path() + "/home";
    // One game (one origin): the first sets an item and then runs on; the last reads it back.
    const std::string game = tmp.path() + "/game";
    writePage(game, "localStorage.setItem('k', 'set by the first'); console.log('first is in');");
    velto::test::StartedProgram first(VELTO_RUNNER, "run " + shellQuote(game) + " --frames 100000000 --size 20x10 --home " +
                                                        shellQuote(home));
    ASSERT_TRUE(first.waitFor("first is in")) << first.output();

    // The second ends at start, before its page runs, with one line naming the home.
    writePage(game, "localStorage.setItem('k', 'second'); console.log('second ran');");
    const ProgramRun second =
        runProgram(VELTO_RUNNER, "run " + shellQuote(game) + " --frames 10 --size 20x10 --home " + shellQuote(home));
    EXPECT_EQ(second.status, 2) << second.output;
    EXPECT_EQ(countLinesWith(second.output, "velto: "), 1u) << second.output;
    EXPECT_EQ(countLinesWith(second.output, "is in use by another process"), 1u) << second.output;
    EXPECT_NE(second.output.find(fs::canonical(home).string()), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("second ran"), std::string::npos) << second.output;

    // Killed, the first leaves the home free, and its acknowledged set in place.
    first.kill();
    writePage(game, "console.log('found ' + localStorage.getItem('k'));");
    const ProgramRun last =
        runProgram(VELTO_RUNNER, "run " + shellQuote(game) + " --frames 10 --size 20x10 --home " + shellQuote(home));
    ASSERT_EQ(last.status, 0) << last.output;
    EXPECT_NE(last.output.find("found set by the first"), std::string::npos) << last.output;
}

// A write's temporary is made outside the game's areas: what a killed write left there goes at
// the next start, while a game's own file named like a temporary is listed, read and kept.
TEST(Home, AKilledWritesTemporaryIsRemovedAtTheNextStartAndAGamesLookalikeKept) {
    velto::test::TempDir tmp;
    const std::string home = tmp.path() + "/home", game = tmp.path() + "/game.zip";
    writeMiniGame(game, R"(var fsm = wx.getFileSystemManager(), dir = wx.env.USER_DATA_PATH;
fsm.writeFileSync(dir + "/save.dat", "saved", "utf8");
try { console.log("read back " + fsm.readFileSync(dir + "/save.tmp-abc123", "utf8")); } catch (e) {}
fsm.writeFileSync(dir + "/save.tmp-abc123", "the game's", "utf8");
console.log("listed " + JSON.stringify(fsm.readdirSync(dir).sort()));
var names = fsm.statSync(dir, true).map(function (e) { return e.path; }).sort();
console.log("stat listed " + JSON.stringify(names));
)");
    const std::string args = "run " + shellQuote(game) + " --mode 1 --frames 5 --size 20x10 --home " + shellQuote(home);
    ProgramRun run = runProgram(VELTO_RUNNER, args);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("listed [\"save.dat\",\"save.tmp-abc123\"]"), std::string::npos) << run.output;
    // What a run killed in the middle of writeFile leaves in the writes' folder beside the areas.
    fs::path saved;
    for (const auto& e : fs::recursive_directory_iterator(home))
        if (e.path().filename() == "save.dat") saved = e.path();
    ASSERT_FALSE(saved.empty());
    const fs::path writing = saved.parent_path().parent_path() / "writing";
    ASSERT_TRUE(fs::is_directory(writing));
    EXPECT_TRUE(fs::is_empty(writing));
    const fs::path leftover = writing / "save.dat.tmp-k2x9qa";
    std::ofstream(leftover) << "sav";

    run = runProgram(VELTO_RUNNER, args);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("read back the game's"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("listed [\"save.dat\",\"save.tmp-abc123\"]"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("stat listed [\"/\",\"save.dat\",\"save.tmp-abc123\"]"), std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(saved));
}

// On a full disk: appends are whole or not at all and say the disk is full; a localStorage
// removal or clear that could not be written throws and changes nothing (the page reads the item,
// and so does the next start), while removing a key that is not there holds; the SQLite store
// still reads its items; an IndexedDB write fails with QuotaExceededError.
TEST(Home, AFullDiskIsSaidAndLeavesNoTornOrUndoneWrite) {
    if (!privateMountsAvailable()) GTEST_SKIP() << "unshare -rm is not available here: no private tmpfs";
    velto::test::TempDir tmp;
    const std::string disk = tmp.path() + "/disk";
    fs::create_directories(disk);
    writeMiniGame(tmp.path() + "/appends.zip", R"(var fsm = wx.getFileSystemManager(), p = wx.env.USER_DATA_PATH + "/log.bin";
fsm.writeFileSync(p, "start", "utf8");
var chunk = new Uint8Array(200000), n = 0, error = "none";
for (var i = 0; i < 100; i++) {
  try { fsm.appendFileSync(p, chunk.buffer); n++; } catch (e) { error = String(e && e.message || e); break; }
}
console.log("appended " + n + " size " + fsm.statSync(p).size + " error " + error);
fsm.appendFile({filePath: p, data: chunk.buffer, fail: function (r) { console.log("async append " + r.errMsg); }});
)");
    writePage(tmp.path() + "/setup", R"(localStorage.setItem('a', '1'); localStorage.setItem('b', '2');
var open = indexedDB.open('saves', 1);
open.onupgradeneeded = function (e) { e.target.result.createObjectStore('s', {keyPath: 'k'}); };
open.onsuccess = function () { console.log('setup done'); };)");
    const std::string tryRemovals = R"(function attempt(label, fn) {
  try { fn(); console.log(label + ' returned'); } catch (e) { console.log(label + ' threw ' + e.name); }
}
attempt('setItem', function () { localStorage.setItem('c', new Array(1 << 21).join('x')); });
attempt('removing an absent key', function () { localStorage.removeItem('never set'); });
attempt('removeItem', function () { localStorage.removeItem('a'); });
attempt('clear', function () { localStorage.clear(); });
console.log('after: a=' + localStorage.getItem('a') + ' b=' + localStorage.getItem('b'));
)";
    writePage(tmp.path() + "/full", tryRemovals + R"(var open = indexedDB.open('saves', 1);
open.onsuccess = function (e) {
  var big = new Array(1 << 20).join('x');
  var put = e.target.result.transaction(['s'], 'readwrite').objectStore('s').put({k: 'big', v: big});
  put.onsuccess = function () { console.log('idb put stored'); };
  put.onerror = function (ev) { console.log('idb put failed ' + ev.target.error.name); };
};)");
    writePage(tmp.path() + "/readonly", tryRemovals);
    writePage(tmp.path() + "/later", "console.log('later: a=' + localStorage.getItem('a') + ' b=' + localStorage.getItem('b'));");
    writePage(tmp.path() + "/sqlite-read",
              "console.log('sqlite store: a=' + localStorage.getItem('a') + ' b=' + localStorage.getItem('b'));");
    const std::string sqliteStore = " --option localStorageDb=store.db";

    const std::string velto = std::string(VELTO_RUNNER) + " run ";
    const std::string opts = " --size 20x10 --home " + shellQuote(disk) + " 2>&1; echo status=$?; ";
    // The pages share one origin folder name each; the items live under the page's origin, so
    // the three pages are one game folder whose index.html is swapped between runs.
    const std::string page = shellQuote(tmp.path() + "/page");
    auto use = [&](const char* name) {
        return "rm -rf " + page + "; cp -r " + shellQuote(tmp.path() + "/" + name) + " " + page + "; ";
    };
    auto remount = [&](const char* how) { return "mount -o remount," + std::string(how) + " " + shellQuote(disk) + "; "; };
    const std::string script =
        "set -e; mount -t tmpfs -o size=3m tmpfs " + shellQuote(disk) + "; set +e; " +
        // Appends until the disk is full.
        velto + shellQuote(tmp.path() + "/appends.zip") + " --mode 1 --frames 30" + opts +
        use("setup") + velto + page + " --frames 60" + opts + velto + page + " --frames 60" + sqliteStore + opts +
        // Nothing left: a file takes every free block.
        "dd if=/dev/zero of=" + shellQuote(disk + "/filler") + " bs=64k >/dev/null 2>&1; " + use("full") + velto +
        page + " --frames 60" + opts + use("sqlite-read") + velto + page + " --frames 10" + sqliteStore + opts +
        "rm " + shellQuote(disk + "/filler") + "; " + use("later") + velto + page +
        " --frames 10" + opts +
        // A home it may only read, the items set again first.
        use("setup") + velto + page + " --frames 60" + opts + use("readonly") + remount("ro") + velto + page + " --frames 10" + opts + remount("rw") + use("later") +
        velto + page + " --frames 10" + opts;
    int status = -1;
    const std::string output = runTool("unshare -rm sh -c " + shellQuote(script) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << output;

    // Whole appends only, the last refused one cut away, and the cause named.
    const size_t at = output.find("appended ");
    ASSERT_NE(at, std::string::npos) << output;
    int appended = -1;
    long long size = -1;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "appended %d size %lld", &appended, &size), 2) << output;
    EXPECT_GT(appended, 0) << output;
    EXPECT_LT(appended, 100) << output;
    EXPECT_EQ(size, 5 + 200000LL * appended) << output;
    EXPECT_NE(output.find("no space left on device"), std::string::npos) << output;
    EXPECT_NE(output.find("async append fail no space left on device user://user/log.bin"), std::string::npos) << output;
    EXPECT_EQ(output.find("permission denied"), std::string::npos) << output;

    EXPECT_NE(output.find("setup done"), std::string::npos) << output;
    EXPECT_NE(output.find("idb put failed QuotaExceededError"), std::string::npos) << output;
    // On the full disk a removal may still fit (a few bytes in a block the store already has):
    // whichever way it went, the page and the next start agree.
    const size_t full = output.find("after: "), later = output.find("later: ");
    ASSERT_NE(full, std::string::npos) << output;
    ASSERT_NE(later, std::string::npos) << output;
    const std::string seen = output.substr(full + 7, output.find('\n', full) - full - 7);
    EXPECT_EQ(output.substr(later + 7, output.find('\n', later) - later - 7), seen) << output;
    if (seen == "a=1 b=2") {
        EXPECT_NE(output.find("removeItem threw QuotaExceededError"), std::string::npos) << output;
        EXPECT_NE(output.find("clear threw QuotaExceededError"), std::string::npos) << output;
    }
    // The SQLite store reads what it holds on the full disk too.
    EXPECT_EQ(countLinesWith(output, "sqlite store: a=1 b=2"), 1u) << output;
    // A set that did not fit throws, and removing a key that is not there still holds after it.
    EXPECT_EQ(countLinesWith(output, "setItem threw QuotaExceededError"), 2u) << output;
    EXPECT_EQ(countLinesWith(output, "removing an absent key returned"), 2u) << output;
    // On a read-only home nothing can be written: both throw, and everything stays.
    const size_t readonly = output.find("after: ", full + 1), last = output.find("later: ", later + 1);
    ASSERT_NE(readonly, std::string::npos) << output;
    ASSERT_NE(last, std::string::npos) << output;
    EXPECT_EQ(countLinesWith(output.substr(later), "removeItem threw QuotaExceededError"), 1u) << output;
    EXPECT_EQ(countLinesWith(output.substr(later), "clear threw QuotaExceededError"), 1u) << output;
    EXPECT_EQ(output.substr(readonly + 7, output.find('\n', readonly) - readonly - 7), "a=1 b=2") << output;
    EXPECT_EQ(output.substr(last + 7, output.find('\n', last) - last - 7), "a=1 b=2") << output;
}

// On a full disk (no free block and no free inode left) every fs call that writes says so with
// the full disk's own text, whatever it is that found no room: a folder, a file's temporary, an
// append, an archive's entry.
TEST(Home, OnAFullDiskEveryFsWriteSaysTheDiskIsFull) {
    if (!privateMountsAvailable()) GTEST_SKIP() << "unshare -rm is not available here: no private tmpfs";
    velto::test::TempDir tmp;
    const std::string disk = tmp.path() + "/disk", game = tmp.path() + "/game.zip";
    fs::create_directories(disk);
    // The first run makes its folders; the second, on the full disk, tries each call.
    const std::string script = R"(var fsm = wx.getFileSystemManager(), dir = wx.env.USER_DATA_PATH;
if (!fsm.readdirSync(dir).length) {
  fsm.mkdirSync(dir + "/out", false);
  fsm.writeFileSync(dir + "/base.txt", "base", "utf8");
  console.log("setup done");
} else {
  var rows = {
    "mkdir": function () { fsm.mkdirSync(dir + "/m", false); },
    "mkdir recursive": function () { fsm.mkdirSync(dir + "/p/q", true); },
    "writeFile": function () { fsm.writeFileSync(dir + "/w.txt", "x", "utf8"); },
    "copyFile": function () { fsm.copyFileSync(dir + "/base.txt", dir + "/c.txt"); },
    "appendFile": function () { fsm.appendFileSync(dir + "/base.txt", new Uint8Array(200000).buffer); }
  };
  Object.keys(rows).forEach(function (name) {
    try { rows[name](); console.log("row " + name + ": ok"); } catch (e) { console.log("row " + name + ": " + (e && e.message || e)); }
  });
  fsm.unzip({zipFilePath: "a.zip", targetPath: dir + "/out",
             success: function () { console.log("row unzip: ok"); },
             fail: function (r) { console.log("row unzip: " + r.errMsg); }});
})";
    const std::string python =
        "import io, sys, zipfile\n"
        "inner = io.BytesIO()\n"
        "with zipfile.ZipFile(inner, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('big.bin', bytes(300000))\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('game.json', '{}')\n"
        "    z.writestr('game.js', sys.argv[2])\n"
        "    z.writestr('a.zip', inner.getvalue())\n";
    int status = -1;
    const std::string made = runTool(velto::test::pythonCommand() + " -c " + shellQuote(python) + " " + shellQuote(game) +
                                         " " + shellQuote(script) + " 2>&1",
                                     &status);
    ASSERT_EQ(status, 0) << made;
    const std::string run = std::string(VELTO_RUNNER) + " run " + shellQuote(game) +
                            " --mode 1 --frames 30 --size 20x10 --home " + shellQuote(disk) + " 2>&1; ";
    const std::string shell =
        "set -e; mount -t tmpfs -o size=3m,nr_inodes=2000 tmpfs " + shellQuote(disk) + "; set +e; " + run +
        // Every free block, then every free inode.
        "dd if=/dev/zero of=" + shellQuote(disk + "/filler") + " bs=64k >/dev/null 2>&1; i=0; while [ $i -lt 4000 ] && { true > " +
        shellQuote(disk) + "/i$i; } 2>/dev/null; do i=$((i+1)); done; " + run;
    const std::string output = runTool("unshare -rm sh -c " + shellQuote(shell) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << output;
    ASSERT_NE(output.find("setup done"), std::string::npos) << output;
    for (const char* row : {"mkdir", "mkdir recursive", "writeFile", "copyFile", "appendFile", "unzip"}) {
        const std::string line = std::string("row ") + row + ": ";
        const size_t at = output.find(line);
        ASSERT_NE(at, std::string::npos) << row << "\n" << output;
        const std::string said = output.substr(at + line.size(), output.find('\n', at) - at - line.size());
        EXPECT_EQ(said.rfind("fail no space left on device ", 0), 0u) << row << ": " << said;
    }
}

}  // namespace
