// The DOM's tree work as a page's scripts and the parser drive it, each against a baseline of the
// same run: 20,000 `appendChild` of new elements into the document against making the same
// 20,000 elements without inserting them (what the insert and its keeping of script objects with
// the document add: an inserted element's script object lives as long as the document, so the
// engine's collections during the run find 20,000 more live objects, which costs about as much
// as making them), and the parse of a page nested 100,000 <div> deep against the same page at a
// tenth of the depth (linear work reads about 10x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/web/dom/dom_parser.h"
#include "tests/support/adapter_fixture.h"

namespace {

using namespace velto;

// A runtime context with the product's DOM, as the DOM's script tests make it, outside a test.
class DomPage : public test::AdapterTest {
public:
    void TestBody() override {}
    void open() {
        SetUp();
        useProductPageServices();
        start();
        parser()->loadHtml("http://game.test/index.html", "<!DOCTYPE html><body>");
    }
    void close() { TearDown(); }
    std::string run(const std::string& script) { return js(script); }

private:
    DomParser* parser() { return static_cast<DomParser*>(ctx->domParserService()); }
};

constexpr int kNodes = 20000;

// Opens page and runs script, which defines the benchmark's functions; the benchmark is skipped
// when the page has no DOM or function is not defined.
void openWith(DomPage& page, benchmark::State& state, const std::string& script, const std::string& function) {
    page.open();
    page.run(script);
    if (const std::string made = page.run("typeof " + function + " + ' ' + typeof document"); made != "function object")
        state.SkipWithError(("the page has no DOM: " + made).c_str());
}

// Each iteration makes kNodes elements in a fresh host inside the body; what the iteration made
// leaves the document (untimed) and goes at the next collection.
void runNodes(benchmark::State& state, bool insert) {
    DomPage page;
    openWith(page, state,
             "globalThis.makeNodes = function (n, insert) {"
             "  var host = document.createElement('div'); document.body.appendChild(host);"
             "  for (var i = 0; i < n; ++i) { var e = document.createElement('div');"
             "    if (insert) host.appendChild(e); }"
             "  return host; }, 1",
             "makeNodes");
    for (auto _ : state) {
        benchmark::DoNotOptimize(page.run("(globalThis.made = makeNodes(" + std::to_string(kNodes) + ", " +
                                          (insert ? "true" : "false") + "), 1)"));
        state.PauseTiming();
        page.run("document.body.removeChild(globalThis.made); globalThis.made = null; 1");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    page.close();
}

void BM_AppendChild20000(benchmark::State& state) { runNodes(state, true); }
void BM_CreateElement20000_Baseline(benchmark::State& state) { runNodes(state, false); }

// The inserts alone: the elements (with their script objects) are made untimed, then the 20,000
// `appendChild` into a host in the body are timed.
void BM_AppendChildOnly20000(benchmark::State& state) {
    DomPage page;
    openWith(page, state,
             "globalThis.makeLoose = function (n) { var out = new Array(n);"
             "  for (var i = 0; i < n; ++i) out[i] = document.createElement('div'); return out; },"
             "globalThis.appendAll = function (nodes) {"
             "  var host = document.createElement('div'); document.body.appendChild(host);"
             "  for (var i = 0; i < nodes.length; ++i) host.appendChild(nodes[i]);"
             "  return host; }, 1",
             "appendAll");
    const std::string make = "(globalThis.loose = makeLoose(" + std::to_string(kNodes) + "), 1)";
    for (auto _ : state) {
        state.PauseTiming();
        page.run(make);
        state.ResumeTiming();
        benchmark::DoNotOptimize(page.run("(globalThis.made = appendAll(globalThis.loose), 1)"));
        state.PauseTiming();
        page.run("document.body.removeChild(globalThis.made); globalThis.made = globalThis.loose = null; 1");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    page.close();
}

std::string nested(int depth) {
    std::string page = "<!DOCTYPE html><body>";
    page.reserve(page.size() + size_t(depth) * 5 + 40);
    for (int i = 0; i < depth; ++i) page += "<div>";
    return page + "<p id=after>after</p>";
}

// The parser alone, on a host that records nothing: a page nested past the parser's depth bound.
class QuietHost : public DomParserHost {
public:
    int64_t loadUrl(const std::string&, std::unique_ptr<ScriptLoadContinuation>) override { return 0; }
    void runCachedScript(const std::string&) override {}
    void evaluateScript(const std::string&, const std::string&, int) override {}
    void onPageLoaded() override {}
};

void BM_DeepParse(benchmark::State& state) {
    const std::string page = nested(int(state.range(0)));
    for (auto _ : state) {
        DomParser parser(std::make_unique<QuietHost>());
        parser.loadHtml("u", page);
        benchmark::DoNotOptimize(parser.finished());
        parser.clear();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_CreateElement20000_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendChild20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendChildOnly20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
