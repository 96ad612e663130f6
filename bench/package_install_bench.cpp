// Installing a 2,000-file game package (entry check, staging over the old files, the atomic
// exchange, the old tree's removal) against plain extraction of the same package with the core's
// zip reader: into an empty folder for a first install, over the old game's files (as an
// unpacker that overwrites in place does) for an update. Neither side syncs here, so that the
// install's own work is what the ratio shows. The ratios to report:
// BM_InstallFirst / BM_PlainExtraction and BM_InstallOverOldGame / BM_PlainExtractionOverOldGame.
//
// What the syncs cost (the new tree to the disk before the exchange, the exchange before the old
// tree goes): an update of a 200-file game with them, as the app installs, against the same
// update without them. The ratio to report: BM_UpdateSynced / BM_UpdateUnsynced. Run it on a disk,
// not a memory file system (the folder is the tests' temporary root, $VELTO_TEST_TMP or the
// system's); what else waits to be written on that file system counts in it.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell/package_install.h"
#include "port/device/files.h"
#include "runtime/core/files/zip_archive.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;

constexpr int kSmallGameFiles = 200;

struct Fixture {
    velto::test::TempDir dir{"package-bench"};
    std::string zip = dir / "game.zip";
    explicit Fixture(int fileCount = kFiles) {
        std::map<std::string, std::string> files;
        uint32_t seed = 7;
        for (int i = 0; i < fileCount; ++i) {
            std::string content(1024 + (i % 7) * 512, '\0');
            for (char& c : content) c = char('a' + ((seed = seed * 1103515245 + 12345) >> 27));
            files["res/" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".dat"] = content;
        }
        files["index.html"] = "<html></html>";
        velto::test::makeZip(zip, velto::test::itemsOf(files));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

Fixture& smallGame() {
    static Fixture f(kSmallGameFiles);
    return f;
}

velto::app::InstallOptions unsynced() {
    velto::app::InstallOptions options;
    options.durable = false;
    return options;
}

// What an unpacker without checks does: every entry read and written under the folder.
void plainExtract(const std::string& zipPath, const std::string& folder) {
    velto::ZipReader zip;
    if (!zip.open(zipPath)) std::abort();
    for (const std::string& name : zip.entryNames()) {
        const std::string path = folder + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        uint64_t size = 0;
        uint8_t* data = zip.readEntry(name, &size);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        std::free(data);
    }
}

void BM_PlainExtraction(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string folder = f.dir / "plain";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        fs::create_directories(folder);
        state.ResumeTiming();
        plainExtract(f.zip, folder);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PlainExtraction)->Unit(benchmark::kMillisecond);

void BM_PlainExtractionOverOldGame(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string folder = f.dir / "plain-update";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        fs::create_directories(folder);
        plainExtract(f.zip, folder);
        state.ResumeTiming();
        plainExtract(f.zip, folder);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PlainExtractionOverOldGame)->Unit(benchmark::kMillisecond);

void BM_InstallFirst(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string game = f.dir / "first/game/";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(f.dir / "first");
        fs::create_directories(game);
        state.ResumeTiming();
        if (!velto::app::installPackage(f.zip, game, "2", unsynced()).ok) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_InstallFirst)->Unit(benchmark::kMillisecond);

void BM_InstallOverOldGame(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string game = f.dir / "update/game/";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(f.dir / "update");
        fs::create_directories(game);
        plainExtract(f.zip, game);
        state.ResumeTiming();
        if (!velto::app::installPackage(f.zip, game, "3", unsynced()).ok) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_InstallOverOldGame)->Unit(benchmark::kMillisecond);

// An update of the 200-file game over its old files, with or without the syncs. The old game's
// files are written and synced untimed, so that each update finds the disk as an app that
// installed its last version long ago does.
void updateSmallGame(benchmark::State& state, bool durable) {
    Fixture& f = smallGame();
    const std::string game = f.dir / (durable ? "synced/game/" : "unsynced/game/");
    velto::app::InstallOptions options;
    options.durable = durable;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(fs::path(game).parent_path().parent_path());
        fs::create_directories(game);
        plainExtract(f.zip, game);
        velto::port::syncFileSystemOf(game);
        state.ResumeTiming();
        if (!velto::app::installPackage(f.zip, game, "3", options).ok) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kSmallGameFiles);
}

void BM_UpdateUnsynced(benchmark::State& state) { updateSmallGame(state, false); }
BENCHMARK(BM_UpdateUnsynced)->Unit(benchmark::kMillisecond);

void BM_UpdateSynced(benchmark::State& state) { updateSmallGame(state, true); }
BENCHMARK(BM_UpdateSynced)->Unit(benchmark::kMillisecond);

}  // namespace
