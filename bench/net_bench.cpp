// Requests per second for a 1 KiB file from nginx on 127.0.0.1: the URL session one request at
// a time and sixteen at a time, against the baseline of one blocking libcurl handle reusing its
// connection. The gap is what the engine thread and the delegate queue cost per request.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "port/net/url_session.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace {

using velto::port::UrlRequest;
using velto::port::UrlSession;
using velto::port::UrlSessionConfiguration;

struct Server {
    velto::test::TempDir root;
    // Declared after root, so it is destroyed first: the server object goes before the folder it
    // serves.
    std::unique_ptr<velto::test::NginxServer> nginx;
    Server() {
        root.write("small.txt", std::string(1024, 's'));
        nginx = std::make_unique<velto::test::NginxServer>(
            velto::test::NginxServer::Options{.root = root.path()});
    }
};

Server& server() {
    // Built on the first call and shared by the benchmarks; each calls it before its loop, so
    // starting nginx is not timed.
    static Server s;
    return s;
}

// libcurl fails a transfer whose write callback returns another count than it was given, so the
// full product must be returned.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

void BM_PlainCurlBaseline(benchmark::State& state) {
    if (!server().nginx->ok()) return state.SkipWithError("nginx did not start");
    const std::string url = server().nginx->url("/small.txt");
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    for (auto _ : state) {
        if (curl_easy_perform(e) != CURLE_OK) return state.SkipWithError("request failed");
    }
    curl_easy_cleanup(e);
    state.SetItemsProcessed(state.iterations());
}

// Sends closed batches: the next inFlight requests start only once the whole previous batch has
// completed, so one iteration lasts as long as its slowest request.
void runSession(benchmark::State& state, int inFlight) {
    if (!server().nginx->ok()) return state.SkipWithError("nginx did not start");
    const std::string url = server().nginx->url("/small.txt");
    auto session = UrlSession::create(UrlSessionConfiguration{});
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    std::atomic<int> failed{0};
    for (auto _ : state) {
        {
            std::lock_guard lock(m);
            done = 0;
        }
        for (int i = 0; i < inFlight; ++i) {
            session->dataTask(UrlRequest(url), [&](std::string body, auto, auto error) {
                // A failed request still counts in done below; otherwise the wait would never end.
                // failed is atomic because it is raised outside the lock.
                if (error || body.size() != 1024) ++failed;
                std::lock_guard lock(m);
                ++done;
                cv.notify_one();
            })->resume();
        }
        std::unique_lock lock(m);
        // With sixteen in flight, a wake that finds done at 15 or less goes back to sleep.
        cv.wait(lock, [&] { return done == inFlight; });
    }
    session->finishTasksAndInvalidate();
    if (failed) state.SkipWithError("some requests failed");
    // 100 iterations of sixteen count as 1600 items.
    state.SetItemsProcessed(state.iterations() * inFlight);
}

void BM_UrlSessionOneAtATime(benchmark::State& state) { runSession(state, 1); }
void BM_UrlSessionSixteenAtATime(benchmark::State& state) { runSession(state, 16); }

// Wall time, since the benchmark thread mostly sleeps while others work; its CPU time would
// overstate the rate.
BENCHMARK(BM_PlainCurlBaseline)->UseRealTime();
BENCHMARK(BM_UrlSessionOneAtATime)->UseRealTime();
BENCHMARK(BM_UrlSessionSixteenAtATime)->UseRealTime();

}  // namespace
