// The fs object as scripts use it, on a runtime context with the real engine, task pool and the
// product's fs wiring: every operation's result codes called synchronously (delivered before the
// call returns) and asynchronously (in a later frame), what the successful ones leave on disk,
// the JSON texts, the syncs each write and removal makes before it answers (and the failure it
// answers when one cannot be made), hostile paths through every operation that writes, removes
// or moves (nothing outside the areas changes), archives with hostile entries, and a runtime
// without areas.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/context/runtime_services.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/web/fs/file_system.h"
#include "tests/runtime/web/fs/fs_test_support.h"
#include "tests/support/adapter_fixture.h"
#include "tests/support/disk_steps.h"
#include "tests/support/file_io.h"
#include "tests/support/resident_peak.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zeros_zip.h"

namespace velto::test {
namespace {

using fs_test::Entries;

// got: one line per callback call, "tag ok args..." or "tag code"; ArrayBuffers as "AB" and
// their bytes.
constexpr const char* kHelpers = R"JS(
var fs = velto_native.fs;
var got = [];
function show(a) {
  if (a instanceof ArrayBuffer) return 'AB' + Array.prototype.join.call(new Uint8Array(a), ',');
  return String(a);
}
function cb(tag) {
  return {
    onSuccess: function () {
      var s = tag + ' ok';
      for (var i = 0; i < arguments.length; i++) s += ' ' + show(arguments[i]);
      got.push(s);
    },
    onError: function (code) { got.push(tag + ' ' + code); }
  };
}
)JS";

// "$" in a call stands for the callback object, "@" for the async flag.
std::string bind(std::string call, bool async) {
    for (size_t at; (at = call.find('$')) != std::string::npos;) call.replace(at, 1, "cb('r')");
    for (size_t at; (at = call.find('@')) != std::string::npos;) call.replace(at, 1, async ? "true" : "false");
    return call;
}

class FsScriptTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        FileSystem::clearRoots();
        // The product's wiring of the fs object and of the areas.
        const RuntimeServices product = RuntimeServices::standard();
        RuntimeServices table = ctx->services();
        table.script.set(ScriptService::FsAndWebSocket,
                         product.script.registrars[size_t(ScriptService::FsAndWebSocket)]);
        table.initFileSystemRoots = product.initFileSystemRoots;
        makeContext(std::move(table));
        // Relative paths would land in the working directory: it is a folder of the test's own.
        char previous[4096];
        ASSERT_TRUE(::getcwd(previous, sizeof previous));
        previousCwd = previous;
        ASSERT_EQ(::chdir(cwd.path().c_str()), 0);
    }
    void TearDown() override {
        AdapterTest::TearDown();
        FileUtils::closePackages();
        FileSystem::clearRoots();
        ASSERT_EQ(::chdir(previousCwd.c_str()), 0);
    }

    // Mode 1 or 2: the areas exist; the game package holds img/a.png and main.js.
    void startWithAreas(int mode = 1) {
        start(mode);
        exposeCoreObject();
        storage = FileUtils::getWorkDirectory();
        ASSERT_EQ(FileSystem::userRoot(), storage + "user/");
        fs_test::pythonZip(packageZip.path() + "/game.zip", {{"img/a.png", "PNG"}, {"main.js", "var a;"}});
        ASSERT_TRUE(FileUtils::openPackage(packageZip.path() + "/game.zip"));
        fs_test::pythonZip(packageZip.path() + "/a.zip", {{"z1.txt", "one"}, {"deep/z2.txt", "two"}});
        goodZip = readFile(packageZip.path() + "/a.zip");
        evaluate(kHelpers);
        resetAreas();
    }

    // The areas as every case starts from.
    void resetAreas() {
        for (const char* area : {"user", "cache", "tmp", "package"}) {
            std::filesystem::remove_all(storage + area);
            std::filesystem::create_directories(storage + area);
        }
        writeFile(storage + "user/file.txt", "hello");
        writeFile(storage + "user/bom.txt", "\xEF\xBB\xBFtext");
        writeFile(storage + "user/dir/f.txt", "f");
        writeFile(storage + "user/a.zip", goodZip);
        std::filesystem::create_directories(storage + "user/empty");
        // A game's own file whose name looks like a write's temporary.
        writeFile(storage + "user/named/save.tmp-abc123", "mine");
        writeFile(storage + "tmp/t.png", "png");
        writeFile(storage + "cache/c.bin", "cc");
    }

    // Synchronous: the callback has run before the call returns.
    std::string runSync(const std::string& call) {
        evaluate("got = []; " + bind(call, false) + ";");
        return js("got.join('|')");
    }
    // Asynchronous: nothing when the call returns, one result in a later frame.
    std::string runAsync(const std::string& call) {
        evaluate("got = []; " + bind(call, true) + "; var atReturn = got.length;");
        EXPECT_EQ(js("atReturn"), "0") << call << ": delivered inside the call";
        framesUntil([&] { return js("got.length") != "0"; });
        frame();
        return js("got.join('|')");
    }

    // Everything under home and the working directory but the areas.
    std::pair<fs_test::Tree, fs_test::Tree> outside() {
        std::set<std::string> areas;
        const std::string rel = std::filesystem::relative(storage.empty() ? home : storage, home).string();
        for (const char* area : {"user", "cache", "tmp", "package", "subpacks"}) areas.insert(rel + "/" + area);
        return {fs_test::snapshot(home, areas), fs_test::snapshot(cwd.path())};
    }
    // Files a hostile path could reach if it climbed out: in the working directory, the storage
    // root and its parent.
    void plantDecoys() {
        for (const std::string& base : {cwd.path() + "/", home + "/", storage})
            for (const char* name : {"x", "etc/x", "a", "moved"}) writeFile(base + name, "decoy");
    }

    // The link table: links in the user area to a folder, a file and a name outside it, to
    // another area, to themselves, and to places inside it, directly and through a chain.
    void plantLinks() {
        const std::string U = storage + "user/";
        const std::string away = storage + "away/";
        writeFile(away + "secret.txt", "secret");
        std::filesystem::create_directory_symlink(away, U + "out");
        std::filesystem::create_symlink(away + "secret.txt", U + "outfile");
        std::filesystem::create_symlink(away + "made.txt", U + "dangling");
        std::filesystem::create_directory_symlink("../cache", U + "up");
        std::filesystem::create_symlink("loop", U + "loop");
        std::filesystem::create_directory_symlink("dir", U + "in");
        std::filesystem::create_symlink("file.txt", U + "infile");
        std::filesystem::create_directory_symlink("in/../in", U + "chain");
    }

    static bool matches(const std::string& got, const std::string& expected) {
        if (!expected.empty() && expected.back() == '*')
            return got.rfind(expected.substr(0, expected.size() - 1), 0) == 0;
        return got == expected;
    }

    TempDir cwd{"cwd"};
    TempDir packageZip{"package"};
    std::string previousCwd;
    std::string storage;
    std::string goodZip;
};

struct CodeRow {
    const char* call;
    const char* expected;  // "r ok ..." without the tag; a trailing '*' matches a prefix
};

TEST_F(FsScriptTest, ResultCodesSyncAndAsync) {
    startWithAreas();
    const CodeRow rows[] = {
        {"fs.access('user://user/file.txt', $, @)", "ok"},
        {"fs.access('user://user/dir', $, @)", "ok"},
        {"fs.access('user://user/missing', $, @)", "1"},
        {"fs.access('img/a.png', $, @)", "ok"},
        {"fs.access('img', $, @)", "1"},
        {"fs.access('user://data/x', $, @)", "1"},
        {"fs.appendFileString('user://user/file.txt', '!', $, @)", "ok"},
        {"fs.appendFileString('user://user/dir', '!', $, @)", "5"},
        {"fs.appendFileString('user://user/missing', '!', $, @)", "1"},
        {"fs.appendFileBin('user://user/file.txt', new Uint8Array([1]), $, @)", "ok"},
        {"fs.writeFileString('user://user/new.txt', 'n', $, @)", "ok"},
        {"fs.writeFileString('user://data/x', 'n', $, @)", "6"},
        {"fs.writeFileString('user://user/nodir/a.txt', 'n', $, @)", "6"},
        {"fs.writeFileString('user://user/dir', 'n', $, @)", "6"},
        {"fs.writeFileBin('user://user/b.bin', new Uint8Array([1, 2]).buffer, $, @)", "ok"},
        {"fs.readFile('user://user/file.txt', $, 0, @)", "ok hello"},
        {"fs.readFile('user://user/bom.txt', $, 0, @)", "ok text"},
        {"fs.readFile('user://user/bom.txt', $, 1, @)", "ok AB239,187,191,116,101,120,116"},
        {"fs.readFile('img/a.png', $, 1, @)", "ok AB80,78,71"},
        {"fs.readFile('user://user/dir', $, 0, @)", "1"},
        {"fs.readFile('user://user/missing', $, 0, @)", "1"},
        {"fs.renameFile('user://user/file.txt', 'user://user/r.txt', $, @)", "ok"},
        {"fs.renameFile('user://user/dir', 'user://user/dir2', $, @)", "ok"},
        {"fs.renameFile('user://user/missing', 'user://user/r.txt', $, @)", "1"},
        {"fs.renameFile('user://user/file.txt', 'user://cache/r.txt', $, @)", "6"},
        {"fs.renameFile('user://tmp/', 'user://user/t', $, @)", "6"},
        {"fs.saveFile('user://tmp/t.png', '', $, @)", "ok user://cache/t.png"},
        {"fs.saveFile('user://tmp/t.png', 'user://cache/other', $, @)", "ok user://cache/t.png"},
        {"fs.saveFile('user://tmp/t.png', 'user://user/s.png', $, @)", "ok user://user/s.png"},
        {"fs.saveFile('user://tmp/t.png', 'img/x.png', $, @)", "6"},
        {"fs.saveFile('user://user/file.txt', '', $, @)", "6"},
        {"fs.saveFile('user://tmp/none', '', $, @)", "2"},
        {"fs.statFile('user://user/file.txt', false, $, @)", "ok {\"mode\":*"},
        {"fs.statFile('img/a.png', false, $, @)", "ok {\"mode\":33152,\"size\":3,*"},
        {"fs.statFile('user://user/dir', true, $, @)", "ok [\"f.txt\",{*"},
        {"fs.statFile('user://user/file.txt', true, $, @)", "1"},
        {"fs.statFile('main.js', false, $, @)", "1"},
        {"fs.statFile('user://user/missing', false, $, @)", "1"},
        {"fs.unlink('user://user/file.txt', $, @)", "ok"},
        {"fs.unlink('user://tmp/t.png', $, @)", "ok"},
        {"fs.unlink('user://user/dir', $, @)", "8"},
        {"fs.unlink('img/a.png', $, @)", "6"},
        {"fs.unlink('user://user/missing', $, @)", "1"},
        {"fs.mkdir('user://user/d2', false, $, @)", "ok"},
        {"fs.mkdir('user://user/a/b', true, $, @)", "ok"},
        {"fs.mkdir('user://user/a/b', false, $, @)", "1"},
        {"fs.mkdir('user://user/dir', false, $, @)", "7"},
        {"fs.mkdir('user://user/file.txt', true, $, @)", "7"},
        {"fs.mkdir('user://cache/d', true, $, @)", "6"},
        {"fs.rmdir('user://user/dir', true, $, @)", "ok"},
        {"fs.rmdir('user://user/empty', false, $, @)", "ok"},
        {"fs.rmdir('user://user/dir', false, $, @)", "4"},
        {"fs.rmdir('user://user/file.txt', false, $, @)", "1"},
        {"fs.rmdir('user://tmp/', true, $, @)", "6"},
        {"fs.rmdir('user://user/', true, $, @)", "6"},
        {"fs.readDir('user://user/dir', $, @)", "ok [\"f.txt\"]"},
        {"fs.readDir('user://user/empty', $, @)", "ok []"},
        {"fs.readDir('user://user/file.txt', $, @)", "3"},
        {"fs.readDir('user://user/missing', $, @)", "1"},
        {"fs.readDir('user://tmp/', $, @)", "6"},
        {"fs.readDir('user://user/named', $, @)", "ok [\"save.tmp-abc123\"]"},
        {"fs.statFile('user://user/named', true, $, @)", "ok [\"save.tmp-abc123\",{*"},
        {"fs.readFile('user://user/named/save.tmp-abc123', $, 0, @)", "ok mine"},
        {"fs.writeFileString('user://user/named/save.tmp-abc123', 'n', $, @)", "ok"},
        {"fs.copyFile('user://user/file.txt', 'user://user/c.txt', $, @)", "ok"},
        {"fs.copyFile('img/a.png', 'user://user/a.png', $, @)", "ok"},
        {"fs.copyFile('user://user/file.txt', 'img/x', $, @)", "6"},
        {"fs.copyFile('user://user/missing', 'user://user/c', $, @)", "1"},
        {"fs.copyFile('user://user/dir', 'user://user/c', $, @)", "1"},
        {"fs.copyFile('user://user/file.txt', 'user://user/nodir/c', $, @)", "1"},
    };
    for (const CodeRow& row : rows) {
        for (bool async : {false, true}) {
            resetAreas();
            const std::string got = async ? runAsync(row.call) : runSync(row.call);
            EXPECT_TRUE(matches(got, std::string("r ") + row.expected))
                << row.call << (async ? " (async)" : " (sync)") << "\n  got: " << got;
        }
    }
    // The functions that are always asynchronous.
    const CodeRow asyncRows[] = {
        {"fs.getSavedFileList($)", "ok [{\"filePath\":\"user://cache/c.bin\",\"size\":2,\"createTime\":*"},
        {"fs.removeSavedFile('user://cache/c.bin', $)", "ok"},
        {"fs.removeSavedFile('user://user/file.txt', $)", "2"},
        {"fs.removeSavedFile('user://cache/none', $)", "2"},
        {"fs.unzipFile('user://user/a.zip', 'user://user/dir', $)", "ok"},
        {"fs.unzipFile('user://user/missing.zip', 'user://user/', $)", "1"},
        {"fs.unzipFile('user://user/a.zip', 'user://user/file.txt', $)", "1"},
        {"fs.unzipFile('user://user/a.zip', 'user://cache/', $)", "6"},
        {"fs.unzipFile('user://user/file.txt', 'user://user/', $)", "6"},
    };
    for (const CodeRow& row : asyncRows) {
        resetAreas();
        const std::string got = runAsync(row.call);
        EXPECT_TRUE(matches(got, std::string("r ") + row.expected)) << row.call << "\n  got: " << got;
    }
}

TEST_F(FsScriptTest, SuccessfulOperationsLeaveTheirFiles) {
    startWithAreas();
    const std::string U = storage + "user/";
    EXPECT_EQ(runSync("fs.writeFileString('user://user/w.txt', 'caf\\u00e9', $, @)"), "r ok");
    EXPECT_EQ(readFile(U + "w.txt"), "caf\xC3\xA9");
    EXPECT_EQ(runSync("fs.appendFileString('user://user/w.txt', '+', $, @)"), "r ok");
    EXPECT_EQ(runSync("fs.appendFileBin('user://user/w.txt', new Uint8Array([0, 65, 66, 67]).subarray(1, 3), $, @)"),
              "r ok");
    EXPECT_EQ(readFile(U + "w.txt"), "caf\xC3\xA9+AB");
    EXPECT_EQ(runSync("fs.copyFile('img/a.png', 'user://user/copy.png', $, @)"), "r ok");
    EXPECT_EQ(readFile(U + "copy.png"), "PNG");
    EXPECT_EQ(runSync("fs.renameFile('user://user/copy.png', 'user://user/dir/moved.png', $, @)"), "r ok");
    EXPECT_FALSE(fileExists(U + "copy.png"));
    EXPECT_EQ(readFile(U + "dir/moved.png"), "PNG");
    EXPECT_EQ(runSync("fs.saveFile('user://tmp/t.png', '', $, @)"), "r ok user://cache/t.png");
    EXPECT_FALSE(fileExists(storage + "tmp/t.png"));
    EXPECT_EQ(readFile(storage + "cache/t.png"), "png");
    EXPECT_EQ(runSync("fs.mkdir('user://user/p/q/r', true, $, @)"), "r ok");
    EXPECT_TRUE(std::filesystem::is_directory(U + "p/q/r"));
    EXPECT_EQ(runSync("fs.rmdir('user://user/p', true, $, @)"), "r ok");
    EXPECT_FALSE(std::filesystem::exists(U + "p"));
    EXPECT_EQ(runSync("fs.unlink('user://user/file.txt', $, @)"), "r ok");
    EXPECT_FALSE(fileExists(U + "file.txt"));
    EXPECT_EQ(runAsync("fs.unzipFile('user://user/a.zip', 'user://user/out', $)"), "r 1") << "no such folder yet";
    std::filesystem::create_directory(U + "out");
    EXPECT_EQ(runAsync("fs.unzipFile('user://user/a.zip', 'user://user/out', $)"), "r ok");
    EXPECT_EQ(readFile(U + "out/z1.txt"), "one");
    EXPECT_EQ(readFile(U + "out/deep/z2.txt"), "two");
    EXPECT_EQ(js("fs.toDiskPath('img/a.png')"), storage + "package/img/a.png");
    EXPECT_EQ(readFile(storage + "package/img/a.png"), "PNG");
    EXPECT_EQ(js("fs.toDiskPath('user://user/w.txt')"), U + "w.txt");
    EXPECT_EQ(js("fs.toDiskPath('user://user/none')"), "");
    // Without a callback object nothing happens at all.
    evaluate("fs.writeFileString('user://user/nocb.txt', 'x', null, false);"
             "fs.writeFileString('user://user/nocb.txt', 'x', 'onSuccess', true);");
    frames(3);
    EXPECT_FALSE(fileExists(U + "nocb.txt"));
}

// What a power cut keeps is what was synced: every write is on the device, its data and the
// folder entries naming it, before the game hears that it succeeded, and so is every removal
// (the folder that held the name; a deleted save must not come back). The steps each call made,
// in order ("S" a file's sync, "D" a folder's, "F" its file system's, "R" a rename; paths under
// the storage root, a temporary's random characters as "*").
TEST_F(FsScriptTest, EveryAnsweredWriteIsOnTheDeviceFirst) {
    startWithAreas();
    const CodeRow rows[] = {
        {"fs.appendFileString('user://user/file.txt', '!', $, @)", "S user/file.txt"},
        {"fs.appendFileBin('user://user/dir/f.txt', new Uint8Array([1]), $, @)", "S user/dir/f.txt"},
        {"fs.writeFileString('user://user/dir/new.txt', 'n', $, @)",
         "S writing/new.txt.tmp-*|R writing/new.txt.tmp-* user/dir/new.txt|D user/dir"},
        {"fs.copyFile('img/a.png', 'user://user/a.png', $, @)", "S writing/a.png.tmp-*|R writing/a.png.tmp-* user/a.png|D user"},
        {"fs.mkdir('user://user/d2', false, $, @)", "D user"},
        {"fs.mkdir('user://user/a/b/c', true, $, @)", "D user/a/b|D user/a|D user"},
        {"fs.renameFile('user://user/file.txt', 'user://user/r.txt', $, @)", "R user/file.txt user/r.txt|D user"},
        {"fs.renameFile('user://user/file.txt', 'user://user/dir/r.txt', $, @)",
         "R user/file.txt user/dir/r.txt|D user/dir|D user"},
        {"fs.renameFile('user://user/empty', 'user://user/dir/moved', $, @)", "R user/empty user/dir/moved|D user/dir|D user"},
        // A folder named with its trailing "/": the folders that hold the names are synced.
        {"fs.renameFile('user://user/empty/', 'user://user/dir/moved/', $, @)",
         "R user/empty/ user/dir/moved/|D user/dir|D user"},
        {"fs.saveFile('user://tmp/t.png', '', $, @)", "S tmp/t.png|R tmp/t.png cache/t.png|D cache|D tmp"},
        {"fs.saveFile('user://tmp/t.png', 'user://user/s.png', $, @)", "S tmp/t.png|R tmp/t.png user/s.png|D user|D tmp"},
        {"fs.unlink('user://user/file.txt', $, @)", "D user"},
        {"fs.unlink('user://user/dir/f.txt', $, @)", "D user/dir"},
        {"fs.unlink('user://tmp/t.png', $, @)", "D tmp"},
        {"fs.rmdir('user://user/empty', false, $, @)", "D user"},
        {"fs.rmdir('user://user/empty/', false, $, @)", "D user"},
        // A whole tree goes with its top's name: the folder that held it is the one synced.
        {"fs.rmdir('user://user/dir', true, $, @)", "D user"},
    };
    auto show = [&](const std::vector<DiskStepRecord>& steps) {
        std::string out;
        auto local = [&](std::string path) {
            if (path.rfind(storage, 0) == 0) path = path.substr(storage.size());
            const size_t tag = path.find(".tmp-");
            if (tag != std::string::npos && path.size() == tag + 11) path.replace(tag + 5, 6, "*");
            return path;
        };
        for (const DiskStepRecord& step : steps) {
            if (step.path.rfind(storage, 0) != 0) continue;  // not the areas'
            if (!out.empty()) out += '|';
            out += "SDFRX"[int(step.step)];
            out += " " + local(step.path);
            if (!step.to.empty()) out += " " + local(step.to);
        }
        return out;
    };
    for (const CodeRow& row : rows) {
        for (bool async : {false, true}) {
            resetAreas();
            DiskStepRecorder steps;
            const std::string got = async ? runAsync(row.call) : runSync(row.call);
            EXPECT_TRUE(matches(got, "r ok*")) << row.call << " got: " << got;
            // The steps were all made when the answer came: the task answers after its work.
            EXPECT_EQ(show(steps.steps()), row.expected) << row.call << (async ? " (async)" : " (sync)");
        }
    }
    // A saved file's removal (always answered later).
    resetAreas();
    DiskStepRecorder steps;
    EXPECT_EQ(runAsync("fs.removeSavedFile('user://cache/c.bin', $)"), "r ok");
    EXPECT_EQ(show(steps.steps()), "D cache");
    // An archive's files are synced once, after the last is in place.
    resetAreas();
    steps.clear();
    EXPECT_EQ(runAsync("fs.unzipFile('user://user/a.zip', 'user://user/dir', $)"), "r ok");
    EXPECT_EQ(show(steps.steps()),
              "R writing/z2.txt.tmp-* user/dir/deep/z2.txt|R writing/z1.txt.tmp-* user/dir/z1.txt|F user/dir/");
    // Over files already there, each is synced before it takes the old one's name: a power cut
    // after the rename leaves the new bytes, never an empty file where a game's file was.
    steps.clear();
    EXPECT_EQ(runAsync("fs.unzipFile('user://user/a.zip', 'user://user/dir', $)"), "r ok");
    EXPECT_EQ(show(steps.steps()),
              "S writing/z2.txt.tmp-*|R writing/z2.txt.tmp-* user/dir/deep/z2.txt|D user/dir/deep|"
              "S writing/z1.txt.tmp-*|R writing/z1.txt.tmp-* user/dir/z1.txt|D user/dir|F user/dir/");
}

// A call whose sync the device fails is answered as failed (a full disk with its own code): the
// game is never told of a write or a removal that a power cut could undo. What was done stays
// done for every reader (a removed name is gone, as a written file's new name is in place); only
// the device may not have it.
TEST_F(FsScriptTest, ACallWhoseSyncFailsIsAnsweredAsFailed) {
    startWithAreas();
    using port::DiskStep;
    struct Row {
        const char* call;
        DiskStep step;  // the step that fails, on the path below the storage root
        const char* on;
        int err;
        const char* expected;
        const char* gone;  // what the call removed all the same
    };
    const Row rows[] = {
        {"fs.unlink('user://user/file.txt', $, @)", DiskStep::SyncFolder, "user", EIO, "r 6", "user/file.txt"},
        {"fs.unlink('user://user/dir/f.txt', $, @)", DiskStep::SyncFolder, "user/dir", ENOSPC, "r 9", "user/dir/f.txt"},
        {"fs.rmdir('user://user/empty', false, $, @)", DiskStep::SyncFolder, "user", EIO, "r 6", "user/empty"},
        {"fs.rmdir('user://user/dir', true, $, @)", DiskStep::SyncFolder, "user", EIO, "r 6", "user/dir"},
        {"fs.writeFileString('user://user/dir/new.txt', 'n', $, @)", DiskStep::SyncFolder, "user/dir", EIO, "r 6", nullptr},
        {"fs.appendFileString('user://user/file.txt', '!', $, @)", DiskStep::SyncFile, "user/file.txt", ENOSPC, "r 9", nullptr},
        {"fs.mkdir('user://user/d2', false, $, @)", DiskStep::SyncFolder, "user", EIO, "r 6", nullptr},
        {"fs.renameFile('user://user/file.txt', 'user://user/r.txt', $, @)", DiskStep::SyncFolder, "user", EIO, "r 6",
         "user/file.txt"},
    };
    for (const Row& row : rows) {
        for (bool async : {false, true}) {
            resetAreas();
            std::string got;
            {
                DiskStepFailure failure(row.step, storage + row.on, row.err);
                got = async ? runAsync(row.call) : runSync(row.call);
            }
            EXPECT_EQ(got, row.expected) << row.call << (async ? " (async)" : " (sync)");
            if (row.gone) EXPECT_FALSE(std::filesystem::exists(storage + row.gone)) << row.call;
        }
    }
    resetAreas();
    {
        DiskStepFailure failure(DiskStep::SyncFolder, storage + "cache");
        EXPECT_EQ(runAsync("fs.removeSavedFile('user://cache/c.bin', $)"), "r 6");
    }
    EXPECT_FALSE(std::filesystem::exists(storage + "cache/c.bin"));
}

TEST_F(FsScriptTest, DataIsCopiedWhenTheCallIsMade) {
    startWithAreas();
    evaluate(R"JS(
got = [];
var bytes = new Uint8Array([1, 2, 3, 4]);
fs.writeFileBin('user://user/w.bin', bytes, cb('w'), true);
fs.appendFileBin('user://user/file.txt', bytes.buffer, cb('a'), true);
bytes.fill(9);
)JS");
    framesUntil([&] { return js("got.length") == "2"; });
    EXPECT_EQ(readFile(storage + "user/w.bin"), std::string("\1\2\3\4", 4));
    EXPECT_EQ(readFile(storage + "user/file.txt"), std::string("hello\1\2\3\4", 9));
}

// Many tasks at once on the pool's workers: each delivers once, on the script thread, with its
// own result.
TEST_F(FsScriptTest, ManyAsynchronousTasksEachDeliverTheirOwnResult) {
    startWithAreas();
    evaluate(R"JS(
got = [];
for (var i = 0; i < 32; i++) fs.writeFileString('user://user/n' + i + '.txt', 'v' + i, cb('w' + i), true);
)JS");
    framesUntil([&] { return js("got.length") == "32"; });
    evaluate(R"JS(
got = [];
for (var i = 0; i < 32; i++) fs.readFile('user://user/n' + i + '.txt', cb('r' + i), 0, true);
)JS");
    framesUntil([&] { return js("got.length") == "32"; });
    frames(2);
    EXPECT_EQ(js("got.length"), "32");
    EXPECT_EQ(js("got.filter(function (g) { var p = g.split(' '); return p[2] != 'v' + p[0].slice(1); }).join('|')"), "");
}

TEST_F(FsScriptTest, ListingsAndStatusTextsAreJson) {
    startWithAreas();
    writeFile(storage + "user/dir/q\"b\\.txt", "quoted");
    writeFile(storage + "user/dir/skip.js", "x");
    std::filesystem::create_directory(storage + "user/dir/sub");
    writeFile(storage + "cache/s\"aved", "12345");
    evaluate(R"JS(
var out = {};
fs.readDir('user://user/dir', { onSuccess: function (t) { out.dir = JSON.parse(t).sort().join('|'); } }, false);
fs.statFile('user://user/dir', true, { onSuccess: function (t, listing) {
  var a = JSON.parse(t);
  out.listing = listing;
  out.items = a.length;
  var names = [];
  for (var i = 0; i < a.length; i += 2) names.push(a[i] + ':' + (a[i + 1].size >= 0) + ':' + typeof a[i + 1].mode);
  out.names = names.sort().join('|');
} }, false);
fs.statFile('user://user/file.txt', false, { onSuccess: function (t, listing) {
  var s = JSON.parse(t);
  out.stat = Object.keys(s).join(',') + ' ' + s.size + ' ' + listing;
} }, false);
fs.getSavedFileList({ onSuccess: function (t) { out.saved = JSON.parse(t); } });
)JS");
    EXPECT_EQ(js("out.dir"), "f.txt|q\"b\\.txt|skip.js|sub");
    EXPECT_EQ(js("out.listing"), "true");
    EXPECT_EQ(js("out.names"), "/:true:number|f.txt:true:number|q\"b\\.txt:true:number|sub:true:number")
        << "script files have no status";
    EXPECT_EQ(js("out.stat"), "mode,size,lastAccessedTime,lastModifiedTime 5 false");
    framesUntil([&] { return js("typeof out.saved") == "object"; });
    EXPECT_EQ(js("out.saved.length"), "2");
    EXPECT_EQ(js("out.saved.map(function (r) { return r.filePath + ' ' + r.size; }).sort().join('|')"),
              "user://cache/c.bin 2|user://cache/s\"aved 5");
    struct stat st {};
    ASSERT_EQ(::stat((storage + "cache/c.bin").c_str(), &st), 0);
    EXPECT_EQ(js("out.saved.filter(function (r) { return r.size == 2; })[0].createTime"), std::to_string(st.st_atim.tv_sec));
    // An empty cache area answers [] and a missing one "onError" 1.
    std::filesystem::remove_all(storage + "cache");
    std::filesystem::create_directory(storage + "cache");
    EXPECT_EQ(runAsync("fs.getSavedFileList($)"), "r ok []");
    std::filesystem::remove_all(storage + "cache");
    EXPECT_EQ(runAsync("fs.getSavedFileList($)"), "r 1");
}

// Hostile paths through every operation that writes, removes or moves: each is refused or
// lands inside its area, and nothing outside the areas (the working directory, the storage root
// and its parent) changes.
TEST_F(FsScriptTest, HostilePathsStayInsideTheAreas) {
    startWithAreas();
    plantDecoys();
    const std::vector<std::string> paths = {
        "'user://user/../../x'", "'user://user//etc/x'", "'//etc/x'", "'/../x'", "'a/../../x'", "'..'",
        "'user://tmp/..'", "'user://user/a\\u0000b'", "'user://user/' + 'n'.repeat(300)",
        "'user://user/' + 'd/'.repeat(2500) + 'x'", "'user://user/../../../../../../etc/x'", "'../x'",
    };
    const std::vector<std::string> ops = {
        "fs.writeFileString(P, 'w', $, false)",
        "fs.writeFileBin(P, new Uint8Array([1]), $, false)",
        "fs.appendFileString(P, 'w', $, false)",
        "fs.copyFile('user://user/file.txt', P, $, false)",
        "fs.copyFile(P, 'user://user/copied', $, false)",
        "fs.renameFile('user://user/file.txt', P, $, false)",
        "fs.renameFile(P, 'user://user/moved', $, false)",
        "fs.mkdir(P, true, $, false)",
        "fs.rmdir(P, true, $, false)",
        "fs.unlink(P, $, false)",
        "fs.saveFile('user://tmp/t.png', P, $, false)",
        "fs.saveFile(P, '', $, false)",
        "fs.unzipFile('user://user/a.zip', P, $)",
        "fs.unzipFile(P, 'user://user/', $)",
        "fs.removeSavedFile(P, $)",
    };
    // What writeFileString gives for each path: the normalised virtual paths land in their
    // area (or fail there), the rest is refused.
    const std::vector<std::string> writeCodes = {"r ok", "r 6", "r 6", "r 6", "r 6", "r 6",
                                                 "r 6",  "r 6", "r 6", "r 6", "r 6", "r 6"};
    for (const std::string& op : ops) {
        for (size_t i = 0; i < paths.size(); ++i) {
            resetAreas();
            const auto before = outside();
            std::string call = op;
            call.replace(call.find('P'), 1, paths[i]);
            const std::string got = call.find("unzipFile") != std::string::npos || call.find("SavedFile") != std::string::npos
                                        ? runAsync(call)
                                        : runSync(call);
            const auto after = outside();
            EXPECT_EQ(fs_test::treeDiff(before.first, after.first), "") << call << " -> " << got;
            EXPECT_EQ(fs_test::treeDiff(before.second, after.second), "") << call << " -> " << got;
            EXPECT_FALSE(fileExists("/etc/x"));
            if (op.rfind("fs.writeFileString", 0) == 0) EXPECT_EQ(got, writeCodes[i]) << call;
        }
    }
    // The normalised ones really are inside.
    resetAreas();
    EXPECT_EQ(runSync("fs.writeFileString('user://user/../../x', 'in', $, @)"), "r ok");
    EXPECT_EQ(readFile(storage + "user/x"), "in");
}

// Symbolic links already inside the user area (put there by something other than a script):
// followed where they and every link after them resolve inside the same area's root, refused with
// the permission code (6) by every operation where they lead out of it (to a folder or a file
// outside, a name not made yet, another area, or a loop), and nothing outside changes.
TEST_F(FsScriptTest, LinksInsideAnAreaNeverTakeAnOperationOutOfIt) {
    startWithAreas();
    const std::string U = storage + "user/";
    const std::string away = storage + "away/";
    const CodeRow rows[] = {
        {"fs.readFile('user://user/outfile', $, 0, @)", "6"},
        {"fs.readFile('user://user/out/secret.txt', $, 0, @)", "6"},
        {"fs.readFile('user://user/up/c.bin', $, 1, @)", "6"},
        {"fs.readFile('user://user/loop', $, 0, @)", "6"},
        {"fs.writeFileString('user://user/out/new.txt', 'w', $, @)", "6"},
        {"fs.writeFileString('user://user/outfile', 'w', $, @)", "6"},
        {"fs.writeFileString('user://user/dangling', 'w', $, @)", "6"},
        {"fs.writeFileBin('user://user/up/w.bin', new Uint8Array([1]), $, @)", "6"},
        {"fs.appendFileString('user://user/outfile', 'w', $, @)", "6"},
        {"fs.appendFileString('user://user/dangling', 'w', $, @)", "6"},
        {"fs.appendFileBin('user://user/out/secret.txt', new Uint8Array([1]), $, @)", "6"},
        {"fs.copyFile('user://user/outfile', 'user://user/c.txt', $, @)", "6"},
        {"fs.copyFile('user://user/file.txt', 'user://user/out/c.txt', $, @)", "6"},
        {"fs.copyFile('user://user/file.txt', 'user://user/dangling', $, @)", "6"},
        {"fs.renameFile('user://user/file.txt', 'user://user/out/moved', $, @)", "6"},
        {"fs.renameFile('user://user/out/secret.txt', 'user://user/stolen', $, @)", "6"},
        {"fs.renameFile('user://user/outfile', 'user://user/kept', $, @)", "6"},
        {"fs.readDir('user://user/out', $, @)", "6"},
        {"fs.readDir('user://user/up', $, @)", "6"},
        {"fs.access('user://user/outfile', $, @)", "6"},
        {"fs.statFile('user://user/out/secret.txt', false, $, @)", "6"},
        {"fs.mkdir('user://user/out/d', true, $, @)", "6"},
        {"fs.rmdir('user://user/out', true, $, @)", "6"},
        {"fs.unlink('user://user/out/secret.txt', $, @)", "6"},
        // Links that stay inside the area work as their targets.
        {"fs.readFile('user://user/infile', $, 0, @)", "ok hello"},
        {"fs.readFile('user://user/in/f.txt', $, 0, @)", "ok f"},
        {"fs.readFile('user://user/chain/f.txt', $, 0, @)", "ok f"},
        {"fs.readDir('user://user/in', $, @)", "ok [\"f.txt\"]"},
        {"fs.writeFileString('user://user/in/n.txt', 'n', $, @)", "ok"},
        {"fs.appendFileString('user://user/infile', '!', $, @)", "ok"},
        {"fs.copyFile('user://user/in/f.txt', 'user://user/in/g.txt', $, @)", "ok"},
        {"fs.renameFile('user://user/in/f.txt', 'user://user/chain/h.txt', $, @)", "ok"},
    };
    for (const CodeRow& row : rows) {
        for (bool async : {false, true}) {
            resetAreas();
            std::filesystem::remove_all(away);
            plantLinks();
            const auto before = outside();
            const std::string got = async ? runAsync(row.call) : runSync(row.call);
            EXPECT_TRUE(matches(got, std::string("r ") + row.expected))
                << row.call << (async ? " (async)" : " (sync)") << "\n  got: " << got;
            const auto after = outside();
            EXPECT_EQ(fs_test::treeDiff(before.first, after.first), "") << row.call;
            EXPECT_EQ(readFile(away + "secret.txt"), "secret") << row.call;
            EXPECT_FALSE(fileExists(away + "made.txt")) << row.call;
            EXPECT_EQ(readFile(storage + "cache/c.bin"), "cc") << row.call;
        }
    }
    // What the inside links reached.
    resetAreas();
    plantLinks();
    EXPECT_EQ(runSync("fs.writeFileString('user://user/in/n.txt', 'n', $, @)"), "r ok");
    EXPECT_EQ(readFile(U + "dir/n.txt"), "n");
    EXPECT_EQ(runSync("fs.appendFileString('user://user/infile', '!', $, @)"), "r ok");
    EXPECT_EQ(readFile(U + "file.txt"), "hello!");
    // The archive functions, always asynchronous.
    for (const char* call : {"fs.unzipFile('user://user/a.zip', 'user://user/out', $)",
                             "fs.unzipFile('user://user/outfile', 'user://user/', $)"}) {
        resetAreas();
        std::filesystem::remove_all(away);
        plantLinks();
        const auto before = outside();
        EXPECT_EQ(runAsync(call), "r 6") << call;
        EXPECT_EQ(fs_test::treeDiff(before.first, outside().first), "") << call;
    }
    std::filesystem::remove_all(away);
}

// Names up to the file system's limit of 255 bytes are written whole (through a temporary whose
// own name is cut to fit), appended to and read; one byte more is refused.
TEST_F(FsScriptTest, NamesUpToTheFileSystemsLimitWriteAndAppend) {
    startWithAreas();
    for (int length : {244, 245, 250, 254, 255}) {
        const std::string name = std::string(size_t(length), 'n');
        const std::string P = "'user://user/" + name + "'";
        for (bool async : {false, true}) {
            resetAreas();
            auto run = [&](const std::string& call) { return async ? runAsync(call) : runSync(call); };
            EXPECT_EQ(run("fs.writeFileString(" + P + ", 'long', $, @)"), "r ok") << length;
            EXPECT_EQ(run("fs.appendFileString(" + P + ", '+', $, @)"), "r ok") << length;
            EXPECT_EQ(run("fs.writeFileBin('user://user/dir/" + name + "', new Uint8Array([65]), $, @)"), "r ok")
                << length;
            EXPECT_EQ(run("fs.copyFile(" + P + ", 'user://user/dir/" + name + "', $, @)"), "r ok") << length;
            EXPECT_EQ(run("fs.readFile('user://user/dir/" + name + "', $, 0, @)"), "r ok long+") << length;
            EXPECT_EQ(readFile(storage + "user/" + name), "long+");
            EXPECT_EQ(temporariesIn(storage + "user"), std::vector<std::string>{});
            EXPECT_EQ(temporariesIn(storage + "user/dir"), std::vector<std::string>{});
            EXPECT_EQ(temporariesIn(storage + "writing"), std::vector<std::string>{});
        }
    }
    resetAreas();
    EXPECT_EQ(runSync("fs.writeFileString('user://user/' + 'n'.repeat(256), 'long', $, @)"), "r 6");
}

TEST_F(FsScriptTest, ArchiveEntriesThatWouldLeaveTheTargetAreSkipped) {
    startWithAreas();
    plantDecoys();
    fs_test::pythonZip(storage + "user/hostile.zip", {{"../x", "up"},
                                                      {"/abs", "abs"},
                                                      {"a/../../x", "up2"},
                                                      {"../../../../etc/x", "up3"},
                                                      {"good.txt", "good"},
                                                      {"g/ok.txt", "ok"}});
    std::filesystem::create_directory(storage + "user/t");
    const auto before = outside();
    const fs_test::Tree userBefore = fs_test::snapshot(storage + "user", {"t"});
    EXPECT_EQ(runAsync("fs.unzipFile('user://user/hostile.zip', 'user://user/t', $)"), "r ok");
    const auto after = outside();
    EXPECT_EQ(fs_test::treeDiff(before.first, after.first), "");
    EXPECT_EQ(fs_test::treeDiff(before.second, after.second), "");
    EXPECT_EQ(fs_test::treeDiff(userBefore, fs_test::snapshot(storage + "user", {"t"})), "");
    std::vector<std::string> extracted;
    for (const auto& [name, entry] : fs_test::snapshot(storage + "user/t"))
        if (entry.type == 'f') extracted.push_back(name);
    EXPECT_THAT(extracted, testing::UnorderedElementsAre("good.txt", "g/ok.txt"));

    // A truncated archive reports failure.
    const std::string whole = readFile(storage + "user/hostile.zip");
    writeFile(storage + "user/cut.zip", whole.substr(0, whole.size() - 30));
    EXPECT_EQ(runAsync("fs.unzipFile('user://user/cut.zip', 'user://user/t', $)"), "r 6");
}

// An archive unpacked into a folder that holds the link table: an entry whose path passes a link
// that leads out of the area (to a folder, a file or a name outside it, another area, a loop) is
// refused as every other operation refuses such a path, before anything of the archive is
// written, with one ERROR line naming the entry; entries through links that stay inside land
// where those lead.
TEST_F(FsScriptTest, UnzipIntoAFolderHoldingLinksNeverWritesOutsideTheArea) {
    startWithAreas();
    const std::string U = storage + "user/";
    const std::string away = storage + "away/";
    struct Row {
        const char* entry;
        const char* line;  // the ERROR line's cause; null when the archive unpacks
    } rows[] = {
        {"out/pwned.txt", "entry \"out/pwned.txt\" would be written through a symbolic link that leads out of the area"},
        {"out/deeper/pwned.txt", "entry \"out/deeper/pwned.txt\" would be written through a symbolic link that leads out of the area"},
        {"outfile", "entry \"outfile\" would be written through a symbolic link that leads out of the area"},
        {"dangling", "entry \"dangling\" would be written through a symbolic link that leads out of the area"},
        {"up/c.bin", "entry \"up/c.bin\" would be written through a symbolic link that leads out of the area"},
        {"loop", "entry \"loop\" would be written through a symbolic link that leads out of the area"},
        {"loop/x", "entry \"loop/x\" would be written through a symbolic link that leads out of the area"},
        {"in/new.txt", nullptr},
        {"chain/new.txt", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        resetAreas();
        std::filesystem::remove_all(away);
        plantLinks();
        // The good entry sorts first: nothing of the archive is written when one entry is refused.
        fs_test::pythonZip(U + "links.zip", {{"a-good.txt", "good"}, {row.entry, "pwned"}});
        const auto before = outside();
        log.clear();
        const std::string got = runAsync("fs.unzipFile('user://user/links.zip', 'user://user/', $)");
        EXPECT_EQ(fs_test::treeDiff(before.first, outside().first), "");
        EXPECT_EQ(readFile(away + "secret.txt"), "secret");
        EXPECT_FALSE(fileExists(away + "made.txt"));
        EXPECT_FALSE(fileExists(away + "pwned.txt"));
        EXPECT_EQ(readFile(storage + "cache/c.bin"), "cc");
        if (row.line) {
            EXPECT_EQ(got, "r 6");
            EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{
                                              std::string("unzipFile(user://user/links.zip, user://user/) refused: ") + row.line});
            EXPECT_FALSE(fileExists(U + "a-good.txt"));
        } else {
            EXPECT_EQ(got, "r ok");
            EXPECT_EQ(log.texts("ERROR"), std::vector<std::string>{});
            EXPECT_EQ(readFile(U + "a-good.txt"), "good");
            EXPECT_EQ(readFile(U + "dir/new.txt"), "pwned");
        }
    }
    // The link as the target itself is refused as a path, as before.
    resetAreas();
    std::filesystem::remove_all(away);
    plantLinks();
    log.clear();
    EXPECT_EQ(runAsync("fs.unzipFile('user://user/a.zip', 'user://user/out', $)"), "r 6");
    EXPECT_EQ(log.texts("ERROR"),
              std::vector<std::string>{"unzipFile(user://user/a.zip, user://user/out) refused: the target's path "
                                       "passes a symbolic link that leads out of its area"});
    std::filesystem::remove_all(away);
}

// Archives whose records state what no game's archive holds are refused from the records, before
// anything is inflated or written: a 3.5 GB and a 10 GiB entry (3.4 and 10 MB of archive), more
// than 100,000 entries, a file and a folder of one name. An entry that is damaged (its CRC-32)
// writes nothing of itself, not even an empty file. Every refusal is one ERROR line with its
// cause, and the process's resident size stays well under the entry's; an entry within the
// bounds streams to its file through one small buffer.
TEST_F(FsScriptTest, HostileArchivesAreRefusedFromTheirRecordsWithOneLine) {
    startWithAreas();
    const std::string U = storage + "user/";
    constexpr uint64_t kGiB = uint64_t(1) << 30;
    struct Row {
        const char* label;
        std::vector<test::ZerosEntry> entries;
        const char* cause;
    };
    const Row rows[] = {
        {"3.5 GB entry", {{"big.bin", 3500000000ull}}, "its files come to more than 1 GiB"},
        {"10 GiB entry", {{"big.bin", 10 * kGiB}}, "its files come to more than 1 GiB"},
        {"three of 400 MiB", {{"a.bin", 400 << 20}, {"b.bin", 400 << 20}, {"c.bin", 400 << 20}},
         "its files come to more than 1 GiB"},
        {"100,001 entries", test::manyZeroEntries(100001), "the archive holds more than 100000 entries"},
        {"a file and a folder", {{"data", 3}, {"data/inner.txt", 2}}, "entry \"data\" is both a file and a folder"},
        {"a damaged entry", {{"a.txt", 5}, {"bad.bin", 1000, ~0ull, false, 0100644, true}, {"c.txt", 6}},
         "entry \"bad.bin\" fails its CRC-32"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        resetAreas();
        test::writeZerosZip(U + "h.zip", row.entries);
        std::filesystem::create_directory(U + "t");
        log.clear();
        const test::ResidentPeak peak;
        EXPECT_EQ(runAsync("fs.unzipFile('user://user/h.zip', 'user://user/t', $)"), "r 6");
        EXPECT_LT(peak.growthKb(), 64 * 1024) << "peak " << peak.peakKb() << " kB";
        EXPECT_EQ(log.texts("ERROR"),
                  std::vector<std::string>{std::string("unzipFile(user://user/h.zip, user://user/t) refused: ") + row.cause});
        std::vector<std::string> written;
        for (const auto& [name, entry] : fs_test::snapshot(U + "t")) written.push_back(name);
        if (std::string(row.label) == "a damaged entry") {
            // The others are extracted; nothing stands for the damaged one.
            EXPECT_EQ(written, (std::vector<std::string>{"a.txt", "c.txt"}));
            EXPECT_EQ(readFile(U + "t/c.txt"), std::string(6, '\0'));
        } else {
            EXPECT_EQ(written, std::vector<std::string>{});
        }
    }
    // 256 MiB in one entry: streamed to its file, the resident size far below it.
    resetAreas();
    test::writeZerosZip(U + "h.zip", {{"big.bin", 256 << 20}, {"small.txt", 3}});
    const test::ResidentPeak peak;
    EXPECT_EQ(runAsync("fs.unzipFile('user://user/h.zip', 'user://user/', $)"), "r ok");
    EXPECT_LT(peak.growthKb(), 64 * 1024) << "peak " << peak.peakKb() << " kB";
    EXPECT_EQ(std::filesystem::file_size(U + "big.bin"), uint64_t(256) << 20);
    EXPECT_EQ(temporariesIn(U), std::vector<std::string>{});
}

// Every other refusal of unzipFile says its cause in one ERROR line too.
TEST_F(FsScriptTest, EachRefusalOfUnzipSaysItsCause) {
    startWithAreas();
    const CodeRow rows[] = {
        {"fs.unzipFile('user://user/missing.zip', 'user://user/', $)", "1 there is no such archive"},
        {"fs.unzipFile('user://user/a.zip', 'user://user/file.txt', $)", "1 the target is not a folder"},
        {"fs.unzipFile('user://user/a.zip', 'user://user/nowhere', $)", "1 the target is not a folder"},
        {"fs.unzipFile('user://user/a.zip', 'user://cache/', $)", "6 the target is not in the user area"},
        {"fs.unzipFile('user://user/file.txt', 'user://user/', $)", "6 the archive is not a zip archive"},
        {"fs.unzipFile('img/a.png', 'user://user/', $)", "6 the archive is not a zip archive"},
    };
    for (const CodeRow& row : rows) {
        resetAreas();
        log.clear();
        const std::string got = runAsync(row.call);
        const std::string expected = row.expected;
        const size_t space = expected.find(' ');
        EXPECT_EQ(got, "r " + expected.substr(0, space)) << row.call;
        const std::vector<std::string> errors = log.texts("ERROR");
        ASSERT_EQ(errors.size(), 1u) << row.call << testing::PrintToString(errors);
        EXPECT_EQ(errors[0].substr(errors[0].find(" refused: ") + 10), expected.substr(space + 1)) << row.call;
    }
}

// An entry of the game package that is there but cannot be read (its CRC-32 fails, or it is larger
// than a file is read whole) is a failed read for readFile and copyFile, sync and async, with one
// ERROR line naming the package, the entry and the cause; copyFile writes no empty file.
TEST_F(FsScriptTest, ADamagedPackageEntryFailsItsReadAndCopy) {
    startWithAreas();
    const std::string damaged = packageZip.path() + "/damaged.zip";
    test::writeZerosZip(damaged, {{"ok.bin", 4}, {"bad.bin", 1000, ~0ull, false, 0100644, true}, {"huge.bin", 3500000000ull}});
    ASSERT_TRUE(FileUtils::openPackage(damaged));
    struct Row {
        const char* call;
        const char* expected;
        const char* line;
    } rows[] = {
        {"fs.readFile('bad.bin', $, 0, @)", "r 6", "entry \"bad.bin\" fails its CRC-32"},
        {"fs.readFile('bad.bin', $, 1, @)", "r 6", "entry \"bad.bin\" fails its CRC-32"},
        {"fs.readFile('huge.bin', $, 1, @)", "r 6",
         "entry \"huge.bin\" is 3500000000 bytes, more than the 1 GiB a file is read whole"},
        {"fs.copyFile('bad.bin', 'user://user/c.bin', $, @)", "r 6", "entry \"bad.bin\" fails its CRC-32"},
        {"fs.readFile('ok.bin', $, 1, @)", "r ok AB0,0,0,0", nullptr},
    };
    for (const Row& row : rows) {
        for (bool async : {false, true}) {
            resetAreas();
            log.clear();
            EXPECT_EQ(async ? runAsync(row.call) : runSync(row.call), row.expected) << row.call;
            const std::vector<std::string> expected =
                row.line ? std::vector<std::string>{"package " + damaged + ": " + row.line} : std::vector<std::string>{};
            EXPECT_EQ(log.texts("ERROR"), expected) << row.call;
            EXPECT_FALSE(fileExists(storage + "user/c.bin")) << row.call;
        }
    }
    EXPECT_EQ(js("fs.toDiskPath('bad.bin')"), "");
    EXPECT_FALSE(fileExists(storage + "package/bad.bin"));
}

// A runtime mode without areas: every operation fails and nothing is made anywhere, the working
// directory included (where empty roots would put "user://user/a").
TEST_F(FsScriptTest, WithoutAreasEveryOperationFails) {
    start(0);
    evaluate(kHelpers);
    ASSERT_FALSE(FileSystem::hasRoots());
    writeFile(cwd.path() + "/a.txt", "decoy");
    writeFile(cwd.path() + "/user/a", "decoy");
    const auto before = outside();
    const std::vector<std::string> paths = {"'user://user/a'", "'a.txt'", "'user://tmp/t.png'", "'user://cache/c'",
                                            "'//etc/x'", "'user://user/../../x'", "'img/a.png'", "''"};
    const std::vector<std::string> ops = {
        "fs.access(P, $, @)",
        "fs.writeFileString(P, 'w', $, @)",
        "fs.appendFileString(P, 'w', $, @)",
        "fs.readFile(P, $, 0, @)",
        "fs.copyFile(P, P, $, @)",
        "fs.renameFile(P, P, $, @)",
        "fs.mkdir(P, true, $, @)",
        "fs.rmdir(P, true, $, @)",
        "fs.unlink(P, $, @)",
        "fs.saveFile(P, '', $, @)",
        "fs.statFile(P, false, $, @)",
        "fs.readDir(P, $, @)",
        "fs.unzipFile(P, P, $)",
        "fs.removeSavedFile(P, $)",
    };
    for (const std::string& op : ops) {
        for (const std::string& path : paths) {
            std::string call = op;
            for (size_t at; (at = call.find('P')) != std::string::npos;) call.replace(at, 1, path);
            const bool alwaysAsync = call.find('@') == std::string::npos;
            const std::string got = alwaysAsync ? runAsync(call) : runSync(call);
            EXPECT_THAT(got, testing::MatchesRegex("r [1-8]")) << call;
        }
    }
    EXPECT_EQ(runAsync("fs.getSavedFileList($)"), "r 1");
    EXPECT_EQ(js("fs.toDiskPath('user://user/a')"), "");
    EXPECT_EQ(js("fs.toDiskPath('a.txt')"), "");
    const auto after = outside();
    EXPECT_EQ(fs_test::treeDiff(before.first, after.first), "");
    EXPECT_EQ(fs_test::treeDiff(before.second, after.second), "");
}

TEST_F(FsScriptTest, ModeTwoHasTheAreasToo) {
    startWithAreas(2);
    EXPECT_EQ(runSync("fs.writeFileString('user://user/m2.txt', 'two', $, @)"), "r ok");
    EXPECT_EQ(readFile(storage + "user/m2.txt"), "two");
}

}  // namespace
}  // namespace velto::test
