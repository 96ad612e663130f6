// What the scripts' file system pays for its writes and removals being on the device before the
// game hears of them: a 1 KiB append, a folder made, an entry renamed and a file unlinked through
// FileSystem (each synced: the file's data, or the folder that holds the entry), against the same
// system calls without a sync (the baseline, same binary and run, same folder), and the append
// against the raw calls with their one fsync (the floor of any synced append). The folder is the
// test temporary folder, on the machine's own disk.
// The ratios to report: BM_FsAppend / BM_RawAppend, BM_FsAppend / BM_RawAppendSynced,
// BM_FsMakeFolder / BM_RawMakeFolder, BM_FsRename / BM_RawRename and BM_FsUnlink / BM_RawUnlink
// (the folder's sync after the unlink, as the unlink call makes it). The sync is the whole of the
// price: the synced append costs what the raw calls with their fsync cost (about 1), and on an
// ext4 disk shared by busy neighbours each sync took some 3 to 5 ms (against some 30 us for an
// unsynced append and 12 us for an unsynced rename).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runtime/web/fs/file_system.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string& folder() {
    static velto::test::TempDir dir("fs-bench");
    return dir.path();
}

const std::string kRecord(1024, 'r');

// A fresh empty file for one benchmark, so that each appends from the same start.
std::string freshFile(const char* name) {
    const std::string path = folder() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    ::fsync(fd);
    ::close(fd);
    return path;
}

void rawAppend(const std::string& path, bool sync) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 || ::write(fd, kRecord.data(), kRecord.size()) != ssize_t(kRecord.size())) std::abort();
    if (sync && ::fsync(fd) != 0) std::abort();
    ::close(fd);
}

void BM_RawAppend(benchmark::State& state) {
    const std::string path = freshFile("raw.log");
    for (auto _ : state) rawAppend(path, false);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRecord.size()));
}
BENCHMARK(BM_RawAppend);

void BM_RawAppendSynced(benchmark::State& state) {
    const std::string path = freshFile("synced.log");
    for (auto _ : state) rawAppend(path, true);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRecord.size()));
}
BENCHMARK(BM_RawAppendSynced)->Unit(benchmark::kMicrosecond);

void BM_FsAppend(benchmark::State& state) {
    const std::string path = freshFile("fs.log");
    for (auto _ : state)
        if (velto::FileSystem::appendBytes(path, kRecord.data(), kRecord.size()) != 0) std::abort();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRecord.size()));
}
BENCHMARK(BM_FsAppend)->Unit(benchmark::kMicrosecond);

// A folder made and removed again (the removal, unsynced, on both sides).
void BM_RawMakeFolder(benchmark::State& state) {
    const std::string path = folder() + "/raw-folder";
    for (auto _ : state) {
        if (::mkdir(path.c_str(), 0777) != 0) std::abort();
        ::rmdir(path.c_str());
    }
}
BENCHMARK(BM_RawMakeFolder);

void BM_FsMakeFolder(benchmark::State& state) {
    const std::string path = folder() + "/fs-folder";
    for (auto _ : state) {
        if (velto::FileSystem::makeDirectory(path) != 0) std::abort();
        ::rmdir(path.c_str());
    }
}
BENCHMARK(BM_FsMakeFolder)->Unit(benchmark::kMicrosecond);

// A file renamed back and forth within its folder.
void BM_RawRename(benchmark::State& state) {
    const std::string a = freshFile("raw-a"), b = folder() + "/raw-b";
    bool there = false;
    for (auto _ : state) {
        if (::rename(there ? b.c_str() : a.c_str(), there ? a.c_str() : b.c_str()) != 0) std::abort();
        there = !there;
    }
}
BENCHMARK(BM_RawRename);

void BM_FsRename(benchmark::State& state) {
    const std::string a = freshFile("fs-a"), b = folder() + "/fs-b";
    bool there = false;
    for (auto _ : state) {
        if (velto::FileSystem::moveEntry(there ? b : a, there ? a : b) != 0) std::abort();
        there = !there;
    }
}
BENCHMARK(BM_FsRename)->Unit(benchmark::kMicrosecond);

// A file made (unsynced, on both sides) and unlinked; the synced side then syncs the folder that
// held its name, as a removal does before it answers.
void makeEmpty(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    ::close(fd);
}

void BM_RawUnlink(benchmark::State& state) {
    const std::string path = folder() + "/raw-gone";
    for (auto _ : state) {
        makeEmpty(path);
        if (::unlink(path.c_str()) != 0) std::abort();
    }
}
BENCHMARK(BM_RawUnlink);

void BM_FsUnlink(benchmark::State& state) {
    const std::string path = folder() + "/fs-gone";
    for (auto _ : state) {
        makeEmpty(path);
        if (::unlink(path.c_str()) != 0 || velto::FileSystem::keepRemoval(path) != 0) std::abort();
    }
}
BENCHMARK(BM_FsUnlink)->Unit(benchmark::kMicrosecond);

}  // namespace
