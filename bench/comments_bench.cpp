// The comments list's next page: a 100-row page of self-sizing comment rows appended through the
// list base's page step (an accepted page, then the finish that reloads) and the table laid out,
// onto a list of 10,000 rows scrolled to its end (where the footer asks for more) against onto
// an empty list. Both in one run, interleaved in a shuffled order on one screen in a 375 x 667
// window; counters are median microseconds of each and their ratio (long_over_empty).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/usercentre/qn_ping_vc.h"
#include "port/device/app_paths.h"
#include "port/device/secure_store.h"
#include "port/device/user_defaults.h"
#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/core/application.h"
#include "port/ui/core/window.h"

namespace {

using namespace velto;
namespace ui = port::ui;
namespace sdk = channel_sdk;
using Clock = std::chrono::steady_clock;

double median(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The screen with its next page answered at once from a prepared page.
struct Comments : sdk::QNPingVC {
    std::vector<std::any> nextRows;
    void requestPage(int32_t pageNumber, sdk::PageReply reply) override {
        reply.accepted(nextRows, pageNumber, pageNumber + 1);
    }
};

std::vector<std::any> records(int count, int first) {
    static const std::string words = "这个游戏的画面很好，玩法也有意思，就是更新有点慢。";
    std::vector<std::any> rows;
    rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto r = std::make_shared<sdk::QNPingModel>();
        const int n = first + i;
        r->full_name = sdk::ReplyField("玩家" + std::to_string(n));
        std::string text;
        for (int k = 0; k <= n % 4; ++k) text += words;
        r->content = sdk::ReplyField(text);
        r->createtime = sdk::ReplyField("2026-12-15");
        r->good = n % 50;
        r->level = n % 3;
        r->goldcoin = sdk::ReplyField(std::to_string(10 * (n % 3)));
        r->Id = sdk::ReplyField(std::to_string(n));
        rows.emplace_back(std::move(r));
    }
    return rows;
}

void BM_AppendCommentPage(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("velto-comments-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "App.app");
    fs::copy(VELTO_SDK_BUNDLE_DIR, dir / "App.app/VEVAR.bundle",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    port::AppPaths::init((dir / "home").string(), (dir / "App.app").string());
    auto* clock = new port::VirtualClock();
    port::Clock::install(clock);
    {
        ui::ScopedApplication app;
        port::UserDefaults defaults{""};
        port::SecureStore secure{""};
        // No server in the settings: the screen's own first page sends nothing and fails.
        sdk::ShareVale vale((dir / "App.app").string(), defaults, secure);
        sdk::ApiServices api(vale);
        auto screen = std::make_shared<Comments>();
        screen->setApi(&api);
        screen->nextRows = records(100, 20000);
        auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        auto& loop = port::MainLoop::main();
        for (int i = 0; i < 10; ++i) loop.runOnce();
        const std::vector<std::any> longList = records(10000, 0);
        auto& table = *screen->tableView();

        auto prepare = [&](bool isLong) {
            screen->dataSource() = isLong ? longList : std::vector<std::any>{};
            screen->page = isLong ? 100 : 0;
            screen->totalPage = screen->page + 2;
            screen->setShowRefreshFooter(true);
            table.reloadData();
            // The long list stands at its end, where the footer asks for more; the empty one at
            // its top.
            if (isLong)
                table.scrollToRow({0, 9999}, ui::TableView::ScrollPosition::Bottom, false);
            else
                table.setContentOffset({0, 0}, false);
            window->layoutIfNeeded();
            loop.runOnce();
        };
        auto append = [&] {
            screen->loadNextPage();
            loop.runOnce();  // the finish that reloads
            window->layoutIfNeeded();
        };

        std::vector<double> t[2];
        std::mt19937 random(5);
        int order[2] = {0, 1};
        for (auto _ : state) {
            std::shuffle(std::begin(order), std::end(order), random);
            for (int side : order) {
                prepare(side == 1);
                const auto t0 = Clock::now();
                append();
                t[side].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                if (screen->dataSource().size() != (side == 1 ? 10100u : 100u) || table.visibleCells().empty()) {
                    state.SkipWithError("the page was not appended and shown");
                    return;
                }
            }
        }
        const double empty = median(t[0]), longer = median(t[1]);
        state.counters["empty_us"] = empty;
        state.counters["long_us"] = longer;
        state.counters["long_over_empty"] = longer / empty;
        window.reset();
        screen.reset();
    }
    port::AppPaths::reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_AppendCommentPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
