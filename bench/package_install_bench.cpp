// Installing a 2,000-file game package (entry check, staging over the old files, the atomic
// exchange, the old tree's removal) against plain extraction of the same package with the core's
// zip reader: into an empty folder for a first install, over the old game's files (as an
// unpacker that overwrites in place does) for an update. The ratios to report:
// BM_InstallFirst / BM_PlainExtraction and BM_InstallOverOldGame / BM_PlainExtractionOverOldGame.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell/package_install.h"
#include "runtime/core/files/zip_archive.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;

struct Fixture {
    velto::test::TempDir dir{"package-bench"};
    std::string zip = dir / "game.zip";
    Fixture() {
        std::map<std::string, std::string> files;
        uint32_t seed = 7;
        for (int i = 0; i < kFiles; ++i) {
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
        if (!velto::app::installPackage(f.zip, game, "2").ok) std::abort();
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
        if (!velto::app::installPackage(f.zip, game, "3").ok) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_InstallOverOldGame)->Unit(benchmark::kMillisecond);

}  // namespace
