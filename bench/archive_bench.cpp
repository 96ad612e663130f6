// Opening a downloaded archive with its whole-archive check (every entry's name, size and CRC,
// then the package listed), against the baseline of reading every entry once with the zip reader,
// on the same 16 MiB archive of 500 deflated entries (written by minizip before the runs, read
// from the page cache by both).
// The ratio to report: BM_LoadArchiveChecked / BM_ReadEveryEntry (at most 1.2).
#include <benchmark/benchmark.h>
#include <minizip/zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/zip_archive.h"
#include "runtime/core/logger.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kEntries = 500;
// Each entry: random bytes (which deflate cannot shrink) and then text-like ones; 500 of them make
// an archive of about 16.6 MiB.
constexpr size_t kRandomPart = 34 * 1024;
constexpr size_t kEntrySize = kRandomPart + 16 * 1024;

const std::string& archive() {
    static velto::test::TempDir dir("archive-bench");
    static const std::string path = [] {
        const std::string p = dir.file("sub.zip");
        zipFile zip = zipOpen64(p.c_str(), APPEND_STATUS_CREATE);
        if (!zip) std::abort();
        std::mt19937 rng(7);
        std::vector<unsigned char> data(kEntrySize);
        for (int i = 0; i < kEntries; ++i) {
            for (size_t n = 0; n < kEntrySize; ++n)
                data[n] = n < kRandomPart ? uint8_t(rng()) : uint8_t("GameGlobal.level = 1;\n"[n % 22]);
            const std::string name = "level" + std::to_string(i / 50) + "/file" + std::to_string(i) + ".bin";
            zip_fileinfo info{};
            if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0) !=
                    ZIP_OK ||
                zipWriteInFileInZip(zip, data.data(), unsigned(data.size())) != ZIP_OK ||
                zipCloseFileInZip(zip) != ZIP_OK)
                std::abort();
        }
        zipClose(zip, nullptr);
        std::error_code ec;
        std::fprintf(stderr, "archive: %.1f MiB, %d entries\n", double(std::filesystem::file_size(p, ec)) / (1 << 20),
                     kEntries);
        return p;
    }();
    return path;
}

void BM_ReadEveryEntry(benchmark::State& state) {
    const std::string& path = archive();
    uint64_t bytes = 0;
    for (auto _ : state) {
        velto::ZipReader reader;
        if (!reader.open(path)) state.SkipWithError("the archive does not open");
        for (const std::string& name : reader.entryNames()) {
            uint64_t size = 0;
            uint8_t* data = reader.readEntry(name, &size);
            bytes += size;
            std::free(data);
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ReadEveryEntry)->Unit(benchmark::kMillisecond);

void BM_LoadArchiveChecked(benchmark::State& state) {
    const std::string& path = archive();
    velto::setLogLevel(velto::LogError);
    for (auto _ : state) {
        if (!velto::FileUtils::openCheckedPackage(path)) state.SkipWithError("the archive was refused");
        velto::FileUtils::closePackages();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kEntries * int64_t(kEntrySize));
}
BENCHMARK(BM_LoadArchiveChecked)->Unit(benchmark::kMillisecond);

}  // namespace
