// Requests per second for small cached resources answered by the network manager from the
// resource cache (submit, the frame's drain, onSuccess, then reading the file the listener was
// given), against reading the same files directly (the baseline, same binary and run). Two
// cache cases: a warm run (the memo answers) and a new run (each URL looked up on disk: side
// file read and freshness judged). No request reaches a server: the copies are fresh.
// Also the cache folder's bound: one pass over a folder of 2,000 copies that removes nothing,
// against walking the same folder and stating every file (the baseline a pass cannot beat); a
// pass comes once per quarter of the bound written, so its cost per load is this over the loads
// that write a quarter of the bound.
// And what keeping a downloaded copy costs on the disk: a body from a loopback server replacing
// the copy of its URL (its old side file removed, the body synced, renamed into place, the new
// side file written) or making a first copy of a new URL, against
// the same transfer of a body marked "no-store", which is moved into place the same way with no
// sync and no side file (the baseline).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "port/device/app_paths.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/util/async_task.h"
#include "runtime/web/http/cache_bound.h"
#include "runtime/web/http/network.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 64;
constexpr size_t kFileSize = 2048;

struct Site {
    velto::test::TempDir folder{"bench-cache"};
    std::string root = folder.path();
    std::vector<std::string> urls;
    std::vector<std::string> paths;

    Site() {
        fs::create_directories(root + "/work");
        velto::port::AppPaths::init(root + "/home");
        velto::FileUtils::setWorkDirectory(root + "/work");
        velto::AsyncTaskPool::create();
        velto::ResourceCache cache(0);
        cache.setBaseUrl("http://game.example/g/index.html");
        std::string body(kFileSize, 'x');
        for (int i = 0; i < kFiles; ++i) {
            std::string url = "http://game.example/g/res/" + std::to_string(i) + ".json";
            velto::CacheLookupResult r;
            cache.lookup(url, &r);
            fs::create_directories(fs::path(r.path).parent_path());
            std::ofstream(r.path, std::ios::binary) << body;
            std::ofstream(r.path + "#header", std::ios::binary)
                << "Content-Type: application/json\r\nCache-Control: max-age=86400\r\n"
                   "ETag: \"" << i << "\"\r\n";
            urls.push_back(url);
            paths.push_back(r.path);
        }
    }
    ~Site() {
        velto::AsyncTaskPool::destroy();
    }
};

Site& site() {
    static Site s;
    return s;
}

// Reads the answered file, as a loader does with the path it is given.
class ReadingListener final : public velto::NetworkListener {
public:
    explicit ReadingListener(size_t* bytes) : bytes_(bytes) {}
    void onSuccess(const std::string&, const std::string& path) override {
        *bytes_ += velto::FileUtils::getFileData(path, true).size();
    }
    void onSuccessData(const std::string&, const uint8_t*, uint64_t, bool) override {}
    void onError(const std::string&) override { std::abort(); }
    void onTimeout(const std::string&) override { std::abort(); }
    void onHeader(const std::string&, int32_t) override {}
    void onAbort() override { std::abort(); }

private:
    size_t* bytes_;
};

void BM_DirectFileRead(benchmark::State& state) {
    Site& s = site();
    size_t bytes = 0;
    int i = 0;
    for (auto _ : state) {
        bytes += velto::FileUtils::getFileData(s.paths[i++ % kFiles], true).size();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectFileRead);

void runCached(benchmark::State& state, bool newRunEachBatch) {
    Site& s = site();
    auto net = std::make_unique<velto::Network>(nullptr);
    net->start();
    net->cache().setBaseUrl("http://game.example/g/index.html");
    size_t bytes = 0;
    int i = 0;
    for (auto _ : state) {
        if (newRunEachBatch && i % kFiles == 0) {
            state.PauseTiming();
            net = std::make_unique<velto::Network>(nullptr);
            net->start();
            net->cache().setBaseUrl("http://game.example/g/index.html");
            state.ResumeTiming();
        }
        auto r = std::make_unique<velto::RequestInfo>();
        r->url = s.urls[i++ % kFiles];
        net->submitAsync(std::move(r), std::make_unique<ReadingListener>(&bytes));
        velto::AsyncTaskPool::drainMainThread();
    }
    if (bytes != state.iterations() * kFileSize) state.SkipWithError("a request missed the cache");
    state.SetItemsProcessed(state.iterations());
}

// 2,000 copies of 2 KiB with their side files, in 20 folders.
struct BoundSite {
    velto::test::TempDir folder{"bench-bound"};
    std::string root = folder.path() + "/http/";
    BoundSite() {
        const std::string body(kFileSize, 'x');
        for (int d = 0; d < 20; ++d) {
            const std::string dir = root + "h/d" + std::to_string(d) + "/";
            fs::create_directories(dir);
            for (int i = 0; i < 100; ++i) {
                std::ofstream(dir + std::to_string(i), std::ios::binary) << body;
                std::ofstream(dir + std::to_string(i) + "#header", std::ios::binary) << "ETag: \"1\"\r\n";
            }
        }
    }
};

BoundSite& boundSite() {
    static BoundSite s;
    return s;
}

void BM_WalkAndStatFolder(benchmark::State& state) {
    BoundSite& s = boundSite();
    int64_t files = 0;
    for (auto _ : state) {
        for (const auto& e : fs::recursive_directory_iterator(s.root)) {
            struct stat st {};
            if (::lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++files;
        }
    }
    benchmark::DoNotOptimize(files);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WalkAndStatFolder);

void BM_BoundPassRemovingNothing(benchmark::State& state) {
    BoundSite& s = boundSite();
    velto::CacheBound bound(int64_t(1) << 30);
    bound.setFolders({s.root});
    int64_t files = 0;
    for (auto _ : state) files += bound.reduce(velto::filesOpenInProcess()).files;
    if (files != state.iterations() * 4000) state.SkipWithError("the pass missed files");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoundPassRemovingNothing);

// Counts a load's end; any end but a success spoils the run.
class EndListener final : public velto::NetworkListener {
public:
    explicit EndListener(int* ended) : ended_(ended) {}
    void onSuccess(const std::string&, const std::string&) override { ++*ended_; }
    void onSuccessData(const std::string&, const uint8_t*, uint64_t, bool) override { std::abort(); }
    void onError(const std::string&) override { std::abort(); }
    void onTimeout(const std::string&) override { std::abort(); }
    void onHeader(const std::string&, int32_t) override {}
    void onAbort() override { std::abort(); }

private:
    int* ended_;
};

// One URL loaded again and again ("no-cache" makes every load a transfer of the whole body), or
// a new URL at every load (a first copy: no side file to remove).
void runDownloads(benchmark::State& state, const char* control, bool newUrlEachLoad = false) {
    site();  // the home, the work directory and the task pool
    velto::test::HttpServer server;
    const std::string body(size_t(state.range(0)), 'b');
    server.route("GET", "/asset.bin", velto::test::HttpReply{.headers = {{"Cache-Control", control}}, .body = body});
    auto net = std::make_unique<velto::Network>(nullptr);
    net->start();
    net->cache().setBaseUrl(server.url("/index.html"));
    int ended = 0;
    for (auto _ : state) {
        auto r = std::make_unique<velto::RequestInfo>();
        r->url = server.url("/asset.bin");
        if (newUrlEachLoad) r->url += "?n=" + std::to_string(ended);
        const int before = ended;
        net->submitAsync(std::move(r), std::make_unique<EndListener>(&ended));
        while (ended == before) velto::AsyncTaskPool::drainMainThread();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DownloadNotKept(benchmark::State& state) { runDownloads(state, "no-store"); }
BENCHMARK(BM_DownloadNotKept)->Arg(16 << 10)->Arg(1 << 20)->UseRealTime();

void BM_DownloadReplacingACopy(benchmark::State& state) { runDownloads(state, "no-cache"); }
BENCHMARK(BM_DownloadReplacingACopy)->Arg(16 << 10)->Arg(1 << 20)->UseRealTime();

void BM_DownloadFirstCopy(benchmark::State& state) { runDownloads(state, "max-age=600", true); }
BENCHMARK(BM_DownloadFirstCopy)->Arg(16 << 10)->Arg(1 << 20)->UseRealTime();

void BM_CacheHitWarmRun(benchmark::State& state) { runCached(state, false); }
BENCHMARK(BM_CacheHitWarmRun);

void BM_CacheHitNewRun(benchmark::State& state) { runCached(state, true); }
BENCHMARK(BM_CacheHitNewRun);

}  // namespace
