// Presenting a phone-sized frame (750 x 1334 pixels: the clear, the read-back, the game view's
// compositor) with the FPS board shown over the game, against the same frame without it,
// interleaved in one run so that both sides see the same machine. The board's side also does
// the board's per-frame work: the rate line (its numbers change once a second, so the label is
// painted again then), the log panel's count, and a log line every two seconds that stays for
// five. Counters: microseconds per frame of each and board_over_none.
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/phone_frame.h"
#include "runtime/platform/fps_board.h"

namespace {

using namespace velto;
namespace ui = port::ui;

void BM_PresentWithFpsBoard(benchmark::State& state) {
    bench::PhoneFrame phone;
    if (!phone.ready()) {
        state.SkipWithError(phone.error.c_str());
        return;
    }
    // The board in the view that holds the game view, as the root view's container does.
    FpsBoard board;
    board.setEnabled(true, phone.root.get());
    FPSBoardIos& shown = *board.board();
    auto setShown = [&](bool on) {
        shown.fpsLabel()->setHidden(!on);
        shown.versionLabel()->setHidden(!on);
        shown.log().label()->setHidden(!on);
    };

    using Clock = std::chrono::steady_clock;
    std::vector<double> t[2];  // [board shown]
    std::mt19937 random(7);
    int order[2] = {0, 1};
    int64_t frame = 0;
    for (auto _ : state) {
        std::shuffle(std::begin(order), std::end(order), random);
        for (int withBoard : order) {
            setShown(withBoard);
            const auto t0 = Clock::now();
            if (withBoard) {
                // One board frame: numbers that change once a second, a line every two.
                const int second = int(frame / 60);
                shown.updateFPS(58 + second % 3, 57 + second % 4, 40 + second % 5);
                shown.log().update(1.0 / 60);
                if (frame % 120 == 0) board.log("GET https://example.com/a.json 404 (frame " + std::to_string(frame) + ")", 1);
                ++frame;
            }
            phone.present();
            t[withBoard].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    auto median = [](std::vector<double>& v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double with = median(t[1]), without = median(t[0]);
    state.counters["board_us"] = with;
    state.counters["none_us"] = without;
    state.counters["board_over_none"] = with / without;
    board.destroy();
}
BENCHMARK(BM_PresentWithFpsBoard)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
