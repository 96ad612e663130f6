// Installing a package: entries written over the old files in a staging folder and swapped in
// whole; every refused package (not a zip, cut short, hostile names, links) leaves the old game
// byte for byte and writes nothing anywhere; a staging folder left by a killed install goes at
// the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/shell/package_install.h"
#include "runtime/core/files/zip_archive.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/disk_steps.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using app::installPackage;

const std::map<std::string, std::string> kOldGame = {
    {"index.html", "<html>old</html>"}, {"a.txt", "old a"}, {"keep/c.txt", "kept"}, {"version.txt", "1"}};

class PackageInstall : public ::testing::Test {
protected:
    void SetUp() override {
        game = dir.path() + "/base/http/h/game/";
        for (const auto& [name, content] : kOldGame) dir.write("base/http/h/game/" + name, content);
        dir.write("base/http/h/game/temp.zip", "");
    }
    // Everything under the test's folder but the package file.
    std::map<std::string, std::string> everything() const {
        auto all = readTree(dir.path());
        all.erase("base/http/h/game/temp.zip");
        all.erase("pkg.zip");
        return all;
    }
    TempDir dir;
    std::string game;
};

TEST_F(PackageInstall, NewTreeChangesAddsAndKeepsFilesAndCarriesTheVersion) {
    ASSERT_TRUE(makeZip(dir / "pkg.zip", itemsOf({{"index.html", "<html>new</html>"},
                                                  {"a.txt", "new a"},
                                                  {"deep/er/b.txt", "added"}})));
    const std::string oldA = game + "a.txt";
    // An outside hard link to an old file: the new tree must not write through it.
    ASSERT_EQ(::link(oldA.c_str(), (dir / "outside-link").c_str()), 0);
    std::vector<std::string> steps;
    app::InstallOptions options;
    options.onStep = [&](const char* step) { steps.push_back(step); };
    auto result = installPackage(dir / "pkg.zip", game, "2", options);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(readTree(game), (std::map<std::string, std::string>{{"index.html", "<html>new</html>"},
                                                                  {"a.txt", "new a"},
                                                                  {"deep/er/b.txt", "added"},
                                                                  {"keep/c.txt", "kept"},
                                                                  {"version.txt", "2"}}));
    EXPECT_EQ(slurp(dir / "outside-link"), "old a");
    EXPECT_FALSE(fs::exists(app::stagingFolderFor(game)));
    EXPECT_EQ(steps, (std::vector<std::string>{"entry", "entry", "entry", "exchange", "cleanup"}));
}

// A package may turn an old folder into a file of its name, or an old file into a folder: the
// new tree holds the package's shape, with the old files it does not replace.
TEST_F(PackageInstall, APackageMayTurnAFolderIntoAFileAndAFileIntoAFolder) {
    const struct {
        const char* label;
        std::map<std::string, std::string> package;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"folder to file", {{"keep", "a file now"}},
         {{"index.html", "<html>old</html>"}, {"a.txt", "old a"}, {"keep", "a file now"}, {"version.txt", "2"}}},
        {"file to folder", {{"a.txt/b.txt", "in a folder"}},
         {{"index.html", "<html>old</html>"}, {"a.txt/b.txt", "in a folder"}, {"keep/c.txt", "kept"},
          {"version.txt", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(game);
        for (const auto& [name, content] : kOldGame) dir.write("base/http/h/game/" + name, content);
        ASSERT_TRUE(makeZip(dir / "pkg.zip", itemsOf(c.package)));
        const auto result = installPackage(dir / "pkg.zip", game, "2");
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(readTree(game), c.expected);
    }
}

// A package may carry a version file of its own: the installer writes the server's text in its
// place, and the tree is checked against what was written, whatever the entry's size.
TEST_F(PackageInstall, APackagesOwnVersionFileGivesWayToTheServersText) {
    const struct {
        const char* label;
        std::string entryName;
        std::string entryText;
        std::string serverText;
        bool firstInstall;
    } cases[] = {
        {"shorter than the server's", "version.txt", "9\n", "10\n", false},
        {"shorter than the server's, first install", "version.txt", "9\n", "10\n", true},
        {"longer than the server's", "version.txt", "100\n", "2", false},
        {"the same text", "version.txt", "7", "7", false},
        {"named through ./", "./version.txt", "9\n", "10\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(game);
        fs::create_directories(game);
        if (!c.firstInstall)
            for (const auto& [name, content] : kOldGame) dir.write("base/http/h/game/" + name, content);
        ASSERT_TRUE(makeZip(dir / "pkg.zip",
                            itemsOf({{"index.html", "<html>new</html>"}, {c.entryName, c.entryText}})));
        const auto result = installPackage(dir / "pkg.zip", game, c.serverText);
        ASSERT_TRUE(result.ok) << result.reason;
        auto expected = c.firstInstall ? std::map<std::string, std::string>{} : kOldGame;
        expected["index.html"] = "<html>new</html>";
        expected["version.txt"] = c.serverText;
        EXPECT_EQ(readTree(game), expected);
        EXPECT_FALSE(fs::exists(app::stagingFolderFor(game)));
    }
}

// What a power cut keeps is what was synced: the new tree (its new files, the old ones linked in
// and the folders naming them) reaches the disk before it is swapped in, and the swap before the
// old tree goes and the install says it is done. A cut at any moment leaves the old tree or the
// new one under the game's name, each whole.
TEST_F(PackageInstall, TheNewTreeIsOnTheDiskBeforeTheSwapAndTheSwapBeforeTheOldTreeGoes) {
    ASSERT_TRUE(makeZip(dir / "pkg.zip", itemsOf({{"index.html", "<html>new</html>"},
                                                  {"a.txt", "new a"},
                                                  {"deep/er/b.txt", "added"}})));
    const std::string staging = app::stagingFolderFor(game);
    std::string gameNoSlash = game;
    gameNoSlash.pop_back();
    DiskStepRecorder recorder;
    size_t written = 0, cleanup = 0;
    app::InstallOptions options;
    options.onStep = [&](const char* step) {
        if (std::string(step) == "exchange") written = recorder.size();
        if (std::string(step) == "cleanup") {
            cleanup = recorder.size();
            // The old tree is still whole where it waits to go.
            EXPECT_EQ(readTree(staging).at("keep/c.txt"), "kept");
            EXPECT_EQ(readTree(staging).at("version.txt"), "1");
        }
    };
    const auto result = installPackage(dir / "pkg.zip", game, "2", options);
    ASSERT_TRUE(result.ok) << result.reason;
    const auto steps = recorder.steps();
    const long exchange = recorder.find(port::DiskStep::Exchange, gameNoSlash);
    ASSERT_GE(exchange, 0) << "the new tree is not swapped in by an exchange";
    EXPECT_EQ(steps[size_t(exchange)].path, staging);
    // Every file of the new tree (written or linked in) and every folder of it synced after the
    // last write and before the exchange: by its own syncs or one of its file system.
    const bool fileSystemSynced =
        std::any_of(steps.begin() + long(written), steps.begin() + exchange, [&](const DiskStepRecord& r) {
            return r.step == port::DiskStep::SyncFileSystem && r.path.rfind(staging, 0) == 0;
        });
    if (!fileSystemSynced) {
        for (const auto& [name, content] : readTree(game)) {
            SCOPED_TRACE(name);
            const long sync = recorder.find(port::DiskStep::SyncFile, staging + "/" + name, written);
            EXPECT_TRUE(sync >= 0 && sync < exchange);
        }
        for (const std::string& folder : {staging, staging + "/deep", staging + "/deep/er", staging + "/keep"}) {
            SCOPED_TRACE(folder);
            const long sync = recorder.find(port::DiskStep::SyncFolder, folder, written);
            EXPECT_TRUE(sync >= 0 && sync < exchange);
        }
    }
    // The folder holding both names synced after the exchange, before the old tree went.
    const long swapSynced = recorder.find(port::DiskStep::SyncFolder, dir.path() + "/base/http/h", size_t(exchange));
    ASSERT_GE(swapSynced, 0) << "the exchange is never synced";
    EXPECT_LE(size_t(swapSynced), cleanup);
    EXPECT_GT(cleanup, size_t(exchange));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(slurp(game + "version.txt"), "2");
}

TEST_F(PackageInstall, RefusedPackagesLeaveEverythingAsItWas) {
    const std::string absTarget = dir / "abs-target";
    std::string full;
    ASSERT_TRUE(makeZip(dir / "full.zip", itemsOf({{"index.html", "x"}, {"a.txt", std::string(5000, 'q')}})));
    full = slurp(dir / "full.zip");
    const struct {
        const char* label;
        std::vector<ZipItem> items;  // empty: raw bytes below
        std::string raw;
        const char* reason;
    } cases[] = {
        {"dot-dot", {{"index.html", "x"}, {"../x", "escape"}}, "", "climbs out of the archive"},
        {"inner dot-dot", {{"a/../../y", "escape"}}, "", "climbs out of the archive"},
        {"backslash dot-dot", {{"index.html", "x"}, {"..\\x", "escape"}}, "", "climbs out of the archive"},
        {"inner backslash dot-dot", {{"a\\..\\..\\y", "escape"}}, "", "climbs out of the archive"},
        {"absolute", {{"index.html", "x"}, {absTarget, "abs"}}, "", "has an absolute name"},
        {"backslash absolute", {{"index.html", "x"}, {"\\x", "abs"}}, "", "has an absolute name"},
        {"link", {{"index.html", "x"}, {"lnk", "/etc/passwd", true}}, "", "is a link"},
        {"not a zip", {}, "<html>error page</html>", "not a zip"},
        {"truncated", {}, full.substr(0, full.size() / 2), "not a zip"},
    };
    const auto before = everything();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.items.empty()) {
            std::ofstream(dir / "pkg.zip", std::ios::binary | std::ios::trunc) << c.raw;
        } else {
            ASSERT_TRUE(makeZip(dir / "pkg.zip", c.items));
        }
        EXPECT_NE(app::checkPackageEntries(dir / "pkg.zip"), "");
        auto result = installPackage(dir / "pkg.zip", game, "2");
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        EXPECT_EQ(everything(), before);
        EXPECT_FALSE(fs::exists(absTarget));
        EXPECT_FALSE(fs::exists(dir.path() + "/base/http/h/x"));
    }
    // A package file past the bound on packages (sparse: it takes no disk) is refused by its size
    // before it is read.
    ASSERT_TRUE(makeZip(dir / "pkg.zip", itemsOf({{"index.html", "x"}})));
    fs::resize_file(dir / "pkg.zip", uint64_t(app::kMaxPackageBytes) + 1);
    auto result = installPackage(dir / "pkg.zip", game, "2");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "the package is 1073741825 bytes, above the bound of 1073741824");
    fs::remove(dir / "pkg.zip");  // not read back whole below
    EXPECT_EQ(everything(), before);
}

// The installer and the core archive check read every name by one rule: each name below is
// accepted by both or refused by both, for the same reason ("\\" separates as "/" does).
// Whatever happens to the staging folder while the tree is built there (another installer
// clearing or rebuilding it, a file that went), only a tree with every entry of this package at its
// size and its version file is swapped in; otherwise the old game stays with its old version, so
// the next start updates again.
TEST_F(PackageInstall, OnlyATreeBuiltWholeFromThisPackageIsSwappedIn) {
    ASSERT_TRUE(makeZip(dir / "pkg.zip", itemsOf({{"index.html", "<html>new</html>"},
                                                  {"files/a.bin", std::string(3000, 'a')},
                                                  {"files/b.bin", std::string(2000, 'b')}})));
    const std::string staging = app::stagingFolderFor(game);
    const struct {
        const char* label;
        const char* atStep;
        int atCount;  // the how-manyth call of that step
        std::function<void()> meddle;
        const char* reason;
    } cases[] = {
        {"the staging folder cleared mid-build", "entry", 3, [&] { fs::remove_all(staging); },
         "cannot write index.html"},
        {"the staging folder cleared and remade mid-build", "entry", 3,
         [&] {
             fs::remove_all(staging);
             fs::create_directories(staging);
         },
         "entry \"files/a.bin\" is missing from the new tree"},
        {"an entry's folder gone before the exchange", "exchange", 1, [&] { fs::remove_all(staging + "/files"); },
         "entry \"files/a.bin\" is missing from the new tree"},
        {"an entry cut short before the exchange", "exchange", 1,
         [&] { fs::resize_file(staging + "/files/b.bin", 10); },
         "entry \"files/b.bin\" is not whole in the new tree (10 of 2000 bytes)"},
        {"the version file gone before the exchange", "exchange", 1, [&] { fs::remove(staging + "/version.txt"); },
         "the new tree's version.txt is not the one written"},
        {"the staging folder swapped for another before the exchange", "exchange", 1,
         [&] {
             fs::rename(staging, dir / "moved");
             fs::create_directories(staging);
         },
         "is missing from the new tree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto before = everything();
        int seen = 0;
        app::InstallOptions options;
        options.onStep = [&](const char* step) {
            if (std::string(step) == c.atStep && ++seen == c.atCount) c.meddle();
        };
        const auto result = installPackage(dir / "pkg.zip", game, "2", options);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        fs::remove_all(dir / "moved");
        EXPECT_EQ(everything(), before);
        EXPECT_FALSE(fs::exists(staging));
    }
}

TEST_F(PackageInstall, NamesAreJudgedAsTheCoreArchiveCheckJudgesThem) {
    const char* names[] = {"..\\x",  "a\\..\\..\\y", "\\x",  "../x", "a/../b", "x/..", "a\\..",
                           "/abs",   "..",           "a..b", "..x",  "x..",    "a\\b", "a/.b/c"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(makeZip(dir / "pkg.zip", itemsOf({{"index.html", "x"}, {name, "n"}})));
        ZipReader core;
        ASSERT_TRUE(core.open(dir / "pkg.zip"));
        ZipReader::Fault fault;
        const bool coreAccepts = core.checkEntries(&fault);
        core.close();
        const std::string installerFault = app::checkPackageEntries(dir / "pkg.zip");
        auto result = installPackage(dir / "pkg.zip", game, "2");
        if (coreAccepts) {
            EXPECT_EQ(installerFault, "");
            EXPECT_TRUE(result.ok) << result.reason;
            EXPECT_EQ(slurp(game + name), "n");
        } else {
            EXPECT_EQ(fault.entry, name);
            EXPECT_EQ(installerFault, "entry \"" + fault.entry + "\" " + fault.reason);
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.reason, installerFault);
        }
    }
}

TEST_F(PackageInstall, DamagedEntryRefusedAfterStagingIsCleared) {
    // An entry whose bytes no longer match its CRC: found only while writing.
    std::string noise(4096, '\0');
    uint32_t seed = 12345;
    for (char& c : noise) c = char((seed = seed * 1103515245 + 12345) >> 24);
    ASSERT_TRUE(makeZip(dir / "pkg.zip", itemsOf({{"a.txt", noise}})));
    std::string bytes = slurp(dir / "pkg.zip");
    const size_t at = bytes.find("a.txt") + 5 + 20;  // inside the deflated data of the local entry
    bytes[at] = char(bytes[at] ^ 0x55);
    std::ofstream(dir / "pkg.zip", std::ios::binary | std::ios::trunc) << bytes;
    const auto before = everything();
    auto result = installPackage(dir / "pkg.zip", game, "2");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(everything(), before);
}

// The process's peak resident set, in KiB (VmHWM).
int64_t peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

// A package of about 256 KiB holding one 256 MiB entry of zeros installs while the process's peak
// resident set grows by less than 16 MiB: the entry goes to its file a piece at a time (it used to
// be inflated whole in memory, a growth of the entry's size).
TEST_F(PackageInstall, ALargeEntryIsWrittenInBoundedMemory) {
    constexpr uint64_t kEntry = uint64_t(256) << 20;
    ASSERT_TRUE(makeZipOfZeros(dir / "pkg.zip", "big.bin", kEntry));
    EXPECT_LT(fs::file_size(dir / "pkg.zip"), kEntry / 512);
    // Writing 5 resets the peak to the present resident set.
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = peakResidentKiB();
    ASSERT_GT(before, 0);
    auto result = installPackage(dir / "pkg.zip", game, "2");
    const int64_t growth = peakResidentKiB() - before;
    ASSERT_TRUE(result.ok) << result.reason;
    std::printf("peak resident set grew by %lld KiB writing a %llu MiB entry\n", static_cast<long long>(growth),
                static_cast<unsigned long long>(kEntry >> 20));
    RecordProperty("peak_rss_growth_kib", std::to_string(growth));
    EXPECT_LT(growth, 16 << 10);
    // The file holds the whole entry, zeros only.
    std::ifstream in(game + "big.bin", std::ios::binary);
    std::vector<char> piece(size_t(1) << 20);
    uint64_t total = 0;
    bool zeros = true;
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) {
        const auto n = size_t(in.gcount());
        zeros = zeros && std::all_of(piece.begin(), piece.begin() + std::ptrdiff_t(n), [](char c) { return c == 0; });
        total += n;
    }
    EXPECT_EQ(total, kEntry);
    EXPECT_TRUE(zeros);
    EXPECT_EQ(slurp(game + "version.txt"), "2");
}

TEST_F(PackageInstall, LeftoversOfAKilledInstallGoAtTheNextStart) {
    const std::string staging = app::stagingFolderFor(game);
    EXPECT_EQ(staging, dir.path() + "/base/http/h/game.staging");
    dir.write("base/http/h/game.staging/half.txt", "half");
    EXPECT_TRUE(app::removeInstallLeftovers(game));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(readTree(game).at("a.txt"), "old a");
    EXPECT_TRUE(app::removeInstallLeftovers(game));  // nothing there: fine
}

}  // namespace
}  // namespace velto::test
