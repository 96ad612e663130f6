// The file-system areas without scripts: the resolver over virtual, plain and hostile paths, the
// roots left empty, status of disk files and package entries, removal that never follows links,
// package copies, temporary names, whole-file replacement (its temporaries outside the areas) and
// archive extraction, an append cut short and cut back on the device, and a writer killed while
// it writes.
#include "runtime/web/fs/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/files/file_utils.h"
#include "port/device/files.h"
#include "tests/runtime/web/fs/fs_test_support.h"
#include "tests/support/disk_steps.h"
#include "tests/support/file_io.h"
#include "tests/support/log_capture.h"
#include "tests/support/required_tool.h"
#include "tests/support/temp_dir.h"

namespace velto {
namespace {

using fs_test::Entries;
using test::fileExists;
using test::readFile;
using test::writeFile;

// Each test gets its own temp folder, but the roots, the work directory and the open packages
// belong to static calls on FileSystem and FileUtils and so outlive a test. That is why SetUp and
// TearDown both reset them.
class FileSystemTest : public testing::Test {
protected:
    void SetUp() override {
        // The trailing slash matters: the tests build paths by plain concatenation, such as
        // storage + "user/f.txt".
        storage = dir.path() + "/storage/";
        FileUtils::closePackages();
        // The work directory has to be set before initRoots, which takes no argument and places
        // the areas under it.
        FileUtils::setWorkDirectory(storage);
        FileSystem::initRoots();
    }
    void TearDown() override {
        FileUtils::closePackages();
        FileUtils::reset();
        // With the roots cleared the resolver refuses every path until initRoots runs again, so
        // nothing after this test can reach its folder.
        FileSystem::clearRoots();
    }
    // A package of the entries, opened as the game's package.
    void openPackage(const Entries& entries) {
        // ASSERT_TRUE returns from the function it stands in, so this helper has to be void. A
        // failed open ends only the helper; the calling test goes on.
        const std::string zip = dir.path() + "/game.zip";
        fs_test::pythonZip(zip, entries);
        ASSERT_TRUE(FileUtils::openPackage(zip));
    }

    // Tests read the captured messages by level, for example the refused archive entries under
    // "WARNING".
    test::LogCapture log;
    test::TempDir dir;
    std::string storage;
};

TEST_F(FileSystemTest, RootsAreMadeUnderTheStorageRoot) {
    EXPECT_EQ(FileSystem::userRoot(), storage + "user/");
    EXPECT_EQ(FileSystem::cacheRoot(), storage + "cache/");
    EXPECT_EQ(FileSystem::tmpRoot(), storage + "tmp/");
    EXPECT_EQ(FileSystem::packageRoot(), storage + "package/");
    EXPECT_EQ(FileSystem::subpackRoot(), storage + "subpacks/");
    EXPECT_EQ(FileSystem::writingRoot(), storage + "writing/");
    // The folders exist as soon as initRoots returns; no file has been written to any area yet.
    for (const char* area : {"user", "cache", "tmp", "package", "subpacks", "writing"})
        EXPECT_TRUE(std::filesystem::is_directory(storage + area)) << area;
}

// A whole-file write makes its temporary in the writes' own folder, never among the game's files:
// a game's file named like a temporary is the game's, kept at the next start, while what a killed
// write left in the writes' folder goes then.
TEST_F(FileSystemTest, WriteTemporariesNeverStandAmongTheGamesFiles) {
    const std::string U = storage + "user/";
    writeFile(U + "save.dat", "old");
    std::vector<std::string> seenInUser;
    std::string temporary;
    // The hook gets the temporary's path while the write is still under way. It holds references
    // to the locals above, so it must be taken off before they go out of scope.
    port::setAtomicWriteHookForTesting([&](const std::string& path) {
        temporary = path;
        for (const auto& e : std::filesystem::directory_iterator(U)) seenInUser.push_back(e.path().filename());
    });
    EXPECT_TRUE(FileSystem::replaceFile(U + "save.dat", "new", 3));
    port::setAtomicWriteHookForTesting(nullptr);
    // rfind with position 0 can match only at the very start, so a result of 0 means the path
    // begins with the writing root.
    EXPECT_EQ(temporary.rfind(FileSystem::writingRoot(), 0), 0u) << temporary;
    EXPECT_THAT(seenInUser, testing::ElementsAre("save.dat")) << "while the write is under way";
    EXPECT_EQ(readFile(U + "save.dat"), "new");

    // The game's own names that look like temporaries, and what a killed write left.
    for (const char* name : {"save.tmp-abc123", "dir/save.dat.tmp-k2x9qa"}) writeFile(U + name, "the game's");
    writeFile(storage + "writing/save.dat.tmp-k2x9qa", "cut");
    writeFile(storage + "writing/other.tmp-000000", "");
    // A second initRoots stands in for the next start of the game: it empties the writing folder
    // and leaves the user area alone.
    FileSystem::initRoots();
    for (const char* name : {"save.tmp-abc123", "dir/save.dat.tmp-k2x9qa"}) EXPECT_EQ(readFile(U + name), "the game's");
    EXPECT_TRUE(std::filesystem::is_empty(storage + "writing"));
}

// An append the disk takes only in part (here a file-size limit stops it) is cut back to where
// it began, and that cut is synced as a whole append is: a power cut finds neither a torn piece
// nor the piece the game was told failed.
TEST_F(FileSystemTest, AnAppendCutShortIsCutBackOnTheDeviceToo) {
    const std::string file = storage + "user/log.bin";
    writeFile(file, "start");
    test::DiskStepRecorder steps;
    // appendBytes returns 0 on success and an errno value on failure. A whole append records a
    // single disk step, the file's sync.
    EXPECT_EQ(FileSystem::appendBytes(file, "+1", 2), 0);
    ASSERT_EQ(steps.steps().size(), 1u);
    EXPECT_EQ(steps.find(port::DiskStep::SyncFile, file), 0);
    // Cleared so that the count after the failed append covers that append alone.
    steps.clear();

    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past the file-size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with EFBIG instead, the value expected below.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // The file holds 7 bytes here ("start+1"), so only 93 of the 1000 appended bytes fit below the
    // limit of 100. Only the soft limit is lowered, since an unprivileged process could not raise
    // the hard one again.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string big(1000, 'x');
    const int err = FileSystem::appendBytes(file, big.data(), big.size());
    // The limit is lifted before the checks, because it holds for every file this process writes,
    // test output included.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(err, EFBIG);
    // Back to the 7 bytes from before the failed append: the part that did fit is gone as well.
    EXPECT_EQ(readFile(file), "start+1");
    ASSERT_EQ(steps.steps().size(), 1u) << "the cut-back's sync";
    EXPECT_EQ(steps.find(port::DiskStep::SyncFile, file), 0);
}

TEST_F(FileSystemTest, ResolverTable) {
    const std::string U = storage + "user/", C = storage + "cache/", T = storage + "tmp/", P = storage + "package/";
    // The explicit length of 15 keeps the NUL and the "b" after it; built from the bare literal,
    // the string would end at "a" and be a valid path.
    const std::string nul("user://user/a\0b", 15);
    const std::string longName = "user://user/" + std::string(5000, 'a');
    constexpr auto User = FsPathKind::User, Cache = FsPathKind::Cache, Tmp = FsPathKind::Tmp,
                   Package = FsPathKind::Package, Invalid = FsPathKind::Invalid;
    // One input with the result expected for it. The two empty-string conventions below keep the
    // rows short and are undone in the loop.
    struct Row {
        std::string path;
        FsPathKind kind;
        std::string real;  // Invalid rows: the path as given
        std::string rel;   // empty: the path as given
    } rows[] = {
        {"user://user/a/../b.txt", User, U + "b.txt", ""},
        {"user://user/../../x", User, U + "x", ""},
        {"user://user//etc/x", User, U + "etc/x", ""},
        {"user://user/./a/./b", User, U + "a/b", ""},
        {"user://user/a/", User, U + "a/", ""},
        {"user://USER/a", User, U + "a", ""},
        {"user://user/a?x#y", User, U + "a", ""},
        {"user://cache/", Cache, C, ""},
        {"user://tmp", Tmp, T, ""},
        {"user://tmp/..", Tmp, T, ""},
        {"user://tmp/../../../etc/passwd", Tmp, T + "etc/passwd", ""},
        {"/img/a.png", Package, P + "img/a.png", "img/a.png"},
        {"img/a.png", Package, P + "img/a.png", "img/a.png"},
        {"//etc/x", Package, P + "etc/x", "etc/x"},
        {"", Package, P, ""},
        {"user://data/a", Invalid, "", ""},
        {"USER://user/a", Invalid, "", ""},
        {"user://user@tmp/a", Invalid, "", ""},
        {"user://tmp:80/a", Invalid, "", ""},
        {"http://host/a.png", Invalid, "", ""},
        {"./a", Invalid, "", ""},
        {".hidden", Invalid, "", ""},
        {":x", Invalid, "", ""},
        {"a/../b", Invalid, "", ""},
        {"a/../../x", Invalid, "", ""},
        {"/../x", Invalid, "", ""},
        {"..", Invalid, "", ""},
        {"a/..", Invalid, "", ""},
        {nul, Invalid, "", ""},
        {longName, Invalid, "", ""},
    };
    for (const Row& row : rows) {
        // Cut to 60 characters, as one row is over 5000 long and would flood a failure message.
        SCOPED_TRACE(row.path.substr(0, 60));
        const FsPath p = FileSystem::resolvePath(row.path);
        EXPECT_EQ(p.kind, row.kind);
        // An Invalid result still carries the given path in realPath, so callers have to test the
        // kind and not whether realPath is empty.
        EXPECT_EQ(p.realPath, row.kind == Invalid ? row.path : row.real);
        // Only package paths get a relPath that differs from the input: leading slashes go, so
        // "//etc/x" gives "etc/x".
        EXPECT_EQ(p.relPath, row.rel.empty() ? row.path : row.rel);
        EXPECT_EQ(FileSystem::isInsideRoot(p), row.kind != Invalid);
    }
}

TEST_F(FileSystemTest, EmptyRootsRefuseEveryPath) {
    // The file really exists on disk, so the refusals below come from the empty roots and not from
    // a missing file.
    writeFile(storage + "user/a", "x");
    FileSystem::clearRoots();
    for (const char* path : {"user://user/a", "user://tmp/x", "user://cache/", "img/a.png", "//etc/x", "", "a"}) {
        const FsPath p = FileSystem::resolvePath(path);
        EXPECT_EQ(p.kind, FsPathKind::Invalid) << path;
        EXPECT_EQ(p.realPath, path);
        EXPECT_FALSE(FileSystem::exists(p));
        // An empty string is how both disk-path calls report failure.
        EXPECT_EQ(FileSystem::toDiskPath(path), "") << path;
        EXPECT_EQ(FileSystem::packageFileToDiskPath(path), "") << path;
    }
    // Marker values: a failed call must leave its out parameters as they were.
    std::string real = "unset", virt = "unset";
    EXPECT_FALSE(FileSystem::makeTempFilePath(&real, &virt, ".png"));
    EXPECT_EQ(real, "unset");
    EXPECT_EQ(virt, "unset");
}

// One trailing slash is ignored before the last part is cut, so "a/b/c/" and "a/b/c" share the
// parent "a/b". A path with a single part gives an empty string, and so does "/a", which does not
// give "/".
TEST_F(FileSystemTest, ParentDirectoryTable) {
    const std::pair<const char*, const char*> rows[] = {
        {"a/b/c", "a/b"}, {"a/b/c/", "a/b"}, {"/a", ""}, {"a", ""}, {"dir/", ""}, {"", ""}, {"/", ""}, {"/a/b", "/a"},
    };
    for (const auto& [path, parent] : rows) EXPECT_EQ(FileSystem::parentDirectory(path), parent) << path;
}

TEST_F(FileSystemTest, StatusOfFilesDirectoriesScriptsAndPackageEntries) {
    openPackage({{"img/a.png", "12345"}, {"main.js", "var a;"}});
    writeFile(storage + "user/f.txt", "hello");
    writeFile(storage + "user/s.js", "x");

    std::optional<FsStat> file = FileSystem::statPath(FileSystem::resolvePath("user://user/f.txt"));
    ASSERT_TRUE(file);
    // The expected values come from the system's own stat of the same file, so the test does not
    // depend on the umask or the clock.
    struct stat st {};
    ASSERT_EQ(::stat((storage + "user/f.txt").c_str(), &st), 0);
    EXPECT_EQ(file->size, 5);
    EXPECT_EQ(file->mode, st.st_mode);
    // Whole seconds only; the nanosecond part is not reported.
    EXPECT_EQ(file->lastModifiedTime, st.st_mtim.tv_sec);
    EXPECT_FALSE(file->isDirectory);

    std::optional<FsStat> folder = FileSystem::statPath(FileSystem::resolvePath("user://user/"));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDirectory);

    // 2020-05-17 10:20:30 as the archive's MS-DOS words: date high, time low.
    const uint32_t dos = ((((2020 - 1980) << 9) | (5 << 5) | 17) << 16) | ((10 << 11) | (20 << 5) | (30 / 2));
    std::optional<FsStat> entry = FileSystem::statPath(FileSystem::resolvePath("/img/a.png"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->mode, 33152u);
    EXPECT_EQ(entry->size, 5);
    // Package entries carry the archive's raw MS-DOS words, not Unix seconds as disk files do.
    // Here the date word is 20480 + 160 + 17 = 20657 and the time word 20480 + 640 + 15 = 21135,
    // together 1353798287. The two kinds of time must not be compared with each other.
    EXPECT_EQ(entry->lastAccessedTime, dos);
    EXPECT_EQ(entry->lastModifiedTime, dos);

    // Both scripts exist, one in the package and one in the user area, yet statPath reports
    // nothing for either.
    EXPECT_FALSE(FileSystem::statPath(FileSystem::resolvePath("main.js")));
    EXPECT_FALSE(FileSystem::statPath(FileSystem::resolvePath("user://user/s.js")));
    EXPECT_FALSE(FileSystem::statPath(FileSystem::resolvePath("img")));  // package folders are not visible
    EXPECT_FALSE(FileSystem::exists(FileSystem::resolvePath("img")));
    EXPECT_FALSE(FileSystem::isDirectory(FileSystem::resolvePath("img")));
}

TEST_F(FileSystemTest, RemovalNeverFollowsLinks) {
    const std::string outside = dir.path() + "/outside/";
    writeFile(outside + "keep.txt", "keep");
    const std::string victim = storage + "user/victim/";
    writeFile(victim + "sub/a.txt", "a");
    // Two links lead out of the tree, one to a folder at the top and one to a file a level deeper,
    // so the recursion meets both kinds.
    ASSERT_EQ(::symlink(outside.c_str(), (victim + "dirlink").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "keep.txt").c_str(), (victim + "sub/filelink").c_str()), 0);

    // Without the recursive flag a folder that holds anything is refused.
    EXPECT_FALSE(FileSystem::removePath(victim, false)) << "not empty";
    EXPECT_TRUE(FileSystem::removePath(victim, true));
    EXPECT_FALSE(std::filesystem::exists(victim));
    // Had the removal gone through dirlink or filelink, this file would be gone.
    EXPECT_EQ(readFile(outside + "keep.txt"), "keep");

    // A link as the path itself: the link goes, its target stays.
    ASSERT_EQ(::symlink(outside.c_str(), (storage + "user/link").c_str()), 0);
    // No trailing slash here: with one, the system would take the path to mean the folder behind
    // the link.
    EXPECT_TRUE(FileSystem::removePath(storage + "user/link", true));
    EXPECT_EQ(readFile(outside + "keep.txt"), "keep");

    std::filesystem::create_directory(storage + "user/empty");
    EXPECT_TRUE(FileSystem::removePath(storage + "user/empty", false));
    // A missing path counts as a failure, even with the recursive flag.
    EXPECT_FALSE(FileSystem::removePath(storage + "user/missing", true));
}

TEST_F(FileSystemTest, PackageEntriesAreCopiedToThePackageRoot) {
    openPackage({{"img/a.png", "png bytes"}, {"fonts/f.ttf", "font"}});
    writeFile(storage + "user/u.txt", "u");

    EXPECT_EQ(FileSystem::packageFileToDiskPath("/img/a.png"), storage + "package/img/a.png");
    EXPECT_EQ(readFile(storage + "package/img/a.png"), "png bytes");
    // Every call copies again: a changed copy is put back.
    writeFile(storage + "package/img/a.png", "changed");
    // For a package path toDiskPath makes the copy too, overwriting the changed one.
    EXPECT_EQ(FileSystem::toDiskPath("img/a.png"), storage + "package/img/a.png");
    EXPECT_EQ(readFile(storage + "package/img/a.png"), "png bytes");

    // A file in the user area already is on disk, so its own path comes back and nothing is
    // copied; a missing one gives an empty string.
    EXPECT_EQ(FileSystem::toDiskPath("user://user/u.txt"), storage + "user/u.txt");
    EXPECT_EQ(FileSystem::toDiskPath("user://user/none"), "");
    // The file exists, but this call accepts package paths only.
    EXPECT_EQ(FileSystem::packageFileToDiskPath("user://user/u.txt"), "");
    EXPECT_EQ(FileSystem::packageFileToDiskPath("img/none.png"), "");
    EXPECT_THAT(log.texts("ERROR"), testing::Contains("staticUnzipFile fileExist fail: [img/none.png]"));
    std::string out = "unset";
    // The entry img/a.png is in the package, but a path with ".." is refused instead of being
    // reduced to it, and the out parameter stays untouched.
    EXPECT_FALSE(FileSystem::extractPackageFile("../img/a.png", &out));
    EXPECT_EQ(out, "unset");
}

TEST_F(FileSystemTest, TemporaryNamesAreFreshAndInTheTmpArea) {
    std::string real1, virt1, real2, virt2;
    ASSERT_TRUE(FileSystem::makeTempFilePath(&real1, &virt1, ".png"));
    ASSERT_TRUE(FileSystem::makeTempFilePath(&real2, &virt2, ".png"));
    // Nothing is created between the two calls, so fresh names cannot depend on finding the
    // earlier file on disk.
    EXPECT_NE(real1, real2);
    EXPECT_THAT(virt1, testing::MatchesRegex("user://tmp/tmp_[0-9]+\\.png"));
    // The virtual and the real path name the same file: resolving one gives the other.
    EXPECT_EQ(FileSystem::resolvePath(virt1).realPath, real1);
    EXPECT_EQ(real1.rfind(storage + "tmp/tmp_", 0), 0u);
    EXPECT_FALSE(fileExists(real1)) << "nothing is made on disk";
    std::string onlyVirtual;
    // The real path may be left out by passing null, and the extension may be empty. It is
    // appended as given, so callers include the dot.
    ASSERT_TRUE(FileSystem::makeTempFilePath(nullptr, &onlyVirtual, ""));
    EXPECT_THAT(onlyVirtual, testing::MatchesRegex("user://tmp/tmp_[0-9]+"));
}

TEST_F(FileSystemTest, ReplaceKeepsTheOldFileOnFailureAndLeavesNoTemporaryName) {
    const std::string target = storage + "user/f.bin";
    writeFile(target, "old");
    // Set explicitly so that the umask has no say in the mode the replacement must carry over.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    EXPECT_TRUE(FileSystem::replaceFile(target, "new!", 4));
    EXPECT_EQ(readFile(target), "new!");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's mode is kept";

    // A folder at the target: the rename fails, the folder and its file stay.
    writeFile(storage + "user/d/inner", "inner");
    EXPECT_FALSE(FileSystem::replaceFile(storage + "user/d", "x", 1));
    EXPECT_EQ(readFile(storage + "user/d/inner"), "inner");
    // replaceFile does not make missing parent folders; it fails.
    EXPECT_FALSE(FileSystem::replaceFile(storage + "user/missing/f", "x", 1));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(storage + "user")) names.push_back(e.path().filename());
    // Neither failed call left a temporary or a "missing" folder behind. The order is left open
    // because a directory iterator promises none.
    EXPECT_THAT(names, testing::UnorderedElementsAre("f.bin", "d"));
}

TEST_F(FileSystemTest, ArchivesExtractOnlyEntriesThatStayInside) {
    const std::string zip = dir.path() + "/hostile.zip";
    fs_test::pythonZip(zip, {{"../x", "up"},
                             {"/abs", "abs"},
                             {"a/../../y", "up2"},
                             {"good.txt", "good"},
                             {"sub/dir/g2.txt", "g2"},
                             {"empty.txt", ""},
                             {"..", "dots"},
                             {"sub/..", "dots2"}});
    const std::string target = storage + "user/out/";
    std::filesystem::create_directories(target);
    // Everything in the temp folder except the target is recorded. An entry that got out would
    // show up as a difference: "../x" would land at user/x and "a/../../y" at user/y.
    const fs_test::Tree before = fs_test::snapshot(dir.path(), {"storage/user/out"});
    const std::string bytes = readFile(zip);
    // Refused entries are skipped with a warning and do not fail the extraction, so the result is
    // true although five of the eight entries are left out.
    EXPECT_TRUE(FileSystem::extractArchive(bytes.data(), bytes.size(), target));
    EXPECT_EQ(fs_test::treeDiff(before, fs_test::snapshot(dir.path(), {"storage/user/out"})), "");
    EXPECT_EQ(readFile(target + "good.txt"), "good");
    EXPECT_EQ(readFile(target + "sub/dir/g2.txt"), "g2");
    EXPECT_TRUE(fileExists(target + "empty.txt"));
    EXPECT_EQ(fs_test::snapshot(target).size(), 5u) << "good.txt, empty.txt, sub, sub/dir, sub/dir/g2.txt";
    const std::vector<std::string> warnings = log.texts("WARNING");
    // "sub/.." would lead back to the target itself, not outside it, and is refused all the same.
    for (const char* name : {"../x", "/abs", "a/../../y", "..", "sub/.."})
        EXPECT_THAT(warnings, testing::Contains(testing::HasSubstr(std::string("[") + name + "]"))) << name;
}

TEST_F(FileSystemTest, UnreadableArchivesFail) {
    const std::string zip = dir.path() + "/good.zip";
    fs_test::pythonZip(zip, {{"a.txt", std::string(4000, 'a')}, {"b.txt", "b"}});
    const std::string bytes = readFile(zip);
    const std::string target = storage + "user/";
    EXPECT_FALSE(FileSystem::extractArchive("this is no zip", 14, target));
    // A zip keeps its directory of entries at the end, so half the file has lost it even though
    // the first entry's header is still there.
    EXPECT_FALSE(FileSystem::extractArchive(bytes.data(), bytes.size() / 2, target));
    EXPECT_FALSE(FileSystem::extractArchive(nullptr, 0, target));
    // None of the three attempts wrote anything, not even the entry at the start of the halved
    // archive.
    EXPECT_TRUE(fs_test::snapshot(target).empty());
    // An entry whose folder cannot be made (a file is in the way) fails the whole, the rest is
    // still extracted.
    writeFile(target + "blocked", "file");
    const std::string mixed = dir.path() + "/mixed.zip";
    fs_test::pythonZip(mixed, {{"blocked/x.txt", "x"}, {"fine.txt", "fine"}});
    const std::string mixedBytes = readFile(mixed);
    // Unlike a refused name, an entry that cannot be written makes the result false. The blocked
    // entry comes first, so fine.txt shows that the loop went on after it.
    EXPECT_FALSE(FileSystem::extractArchive(mixedBytes.data(), mixedBytes.size(), target));
    EXPECT_EQ(readFile(target + "fine.txt"), "fine");
}

TEST_F(FileSystemTest, InfoZipArchivesWithFolderEntriesExtract) {
    VELTO_REQUIRE_TOOL(fs_test::haveInfoZip(), "zip", "Info-ZIP makes the archive");
    const std::string source = dir.path() + "/src/";
    writeFile(source + "level/a.txt", "A");
    // The length is needed because the content starts with a NUL byte; without it the string would
    // be empty.
    writeFile(source + "level/deeper/b.bin", std::string("\0\1\2", 3));
    std::filesystem::create_directories(source + "emptyfolder");
    fs_test::infoZip(source, dir.path() + "/info.zip");
    const std::string bytes = readFile(dir.path() + "/info.zip");
    // The target has no trailing slash and does not exist yet; the extraction copes with both.
    EXPECT_TRUE(FileSystem::extractArchive(bytes.data(), bytes.size(), storage + "user/x"));
    EXPECT_EQ(readFile(storage + "user/x/level/a.txt"), "A");
    EXPECT_EQ(readFile(storage + "user/x/level/deeper/b.bin"), std::string("\0\1\2", 3));
}

// A writer killed with SIGKILL at random moments while it replaces files (one big file, and the
// entries of an archive) leaves each file as one of the versions it wrote, never torn.
TEST_F(FileSystemTest, AWriterKilledMidWriteLeavesOldOrWholeFiles) {
    // 4 MiB per file, so that a write takes long enough for a kill to land inside it.
    const size_t kSize = 4 << 20;
    // Each version is a single repeated letter, so a file that is short or mixes the two equals
    // neither.
    const std::string versions[2] = {std::string(kSize, 'A'), std::string(kSize, 'B')};
    const std::string archives[2] = {dir.path() + "/a.zip", dir.path() + "/b.zip"};
    for (int v = 0; v < 2; ++v) {
        Entries entries;
        for (int i = 0; i < 4; ++i) entries.push_back({"e" + std::to_string(i) + ".bin", versions[v]});
        fs_test::pythonZip(archives[v], entries);
    }
    const std::string zipBytes[2] = {readFile(archives[0]), readFile(archives[1])};
    const std::string file = storage + "user/big.bin";
    const std::string target = storage + "user/unzipped/";
    // The files start out whole, so a kill before the first write has finished still finds a valid
    // version.
    writeFile(file, versions[0]);
    for (int i = 0; i < 4; ++i) writeFile(target + "e" + std::to_string(i) + ".bin", versions[0]);

    // The fixed seed repeats the same delays on every run; where in a write the kill lands still
    // depends on scheduling.
    std::mt19937 random(7);
    for (int round = 0; round < 8; ++round) {
        // Even rounds replace the one big file, odd rounds extract the archives.
        const bool unzip = round % 2 == 1;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no exit, so the child never gets back into the test framework; only the
            // kill ends it. Switching between the versions makes each pass change the content.
            for (int n = 0;; ++n) {
                const std::string& bytes = unzip ? zipBytes[n % 2] : versions[n % 2];
                if (unzip) {
                    FileSystem::extractArchive(bytes.data(), bytes.size(), target);
                } else {
                    FileSystem::replaceFile(file, bytes.data(), bytes.size());
                }
            }
        }
        // Between 20 and 79 ms, as the remainder runs from 0 to 59.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 60));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting until the child is gone means no write can still be running when the files are
        // read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Makes sure the child was still writing when the signal came, and had not crashed or
        // ended on its own.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        std::vector<std::string> files = {file};
        if (unzip) {
            files.clear();
            for (int i = 0; i < 4; ++i) files.push_back(target + "e" + std::to_string(i) + ".bin");
        }
        // Each file is judged alone. A killed extraction may leave e0.bin from one archive and
        // e3.bin from the other: the promise holds per file, not for the archive as a whole.
        for (const std::string& f : files) {
            const std::string got = readFile(f);
            EXPECT_TRUE(got == versions[0] || got == versions[1]) << f << " torn: " << got.size() << " bytes, round " << round;
        }
    }
}

}  // namespace
}  // namespace velto
