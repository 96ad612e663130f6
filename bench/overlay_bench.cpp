// Presenting a phone-sized frame (750 x 1334 pixels: the clear, the read-back, the game view's
// compositor) with a one-line editor above the game view, and with no view above it, each
// against the same frame with the compositor's overlay pass switched off, interleaved in one
// run so that both sides see the same machine. Counters: microseconds per frame of each and the
// two ratios (editor_over_off, none_over_off).
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/phone_frame.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/views/text_field.h"

namespace {

using namespace velto;
namespace ui = port::ui;

void BM_PresentWithOverlay(benchmark::State& state) {
    bench::PhoneFrame phone;
    if (!phone.ready()) {
        state.SkipWithError(phone.error.c_str());
        return;
    }
    // The page's editor as the text input places it: over the game, text, caret, keyboard up.
    auto field = std::make_shared<ui::TextField>(ui::Rect(20, 300, 335, 34));
    field->setBackgroundColor(ui::Color{1, 1, 1, 1});
    field->layer().borderWidth = 1;
    field->layer().borderColor = ui::Color{0.6, 0.6, 0.6, 1};
    field->setFont(ui::Font::systemFont(16));
    phone.root->insertSubview(field, 5);
    field->becomeFirstResponder();
    ui::Keyboard::shared().typeText("Player One \xE2\x80\x94 name");
    EAGLLayer& layer = phone.layer();

    using Clock = std::chrono::steady_clock;
    // Per frame, [editor shown][pass on]; medians, as a read-back now and then waits on the
    // machine's other work.
    std::vector<double> t[2][2];
    // The four kinds in a shuffled order each round: a fixed order would give each kind the
    // same predecessor (and its cache state) every time.
    std::mt19937 random(7);
    int cases[4] = {0, 1, 2, 3};
    for (auto _ : state) {
        std::shuffle(std::begin(cases), std::end(cases), random);
        for (int c : cases) {
            const bool editor = c < 2, pass = c % 2 == 0;
            field->setHidden(!editor);
            layer.overlayPass = pass;
            const auto t0 = Clock::now();
            phone.present();
            t[editor][pass].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    auto median = [](std::vector<double>& v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double editorOn = median(t[1][1]), editorOff = median(t[1][0]);
    const double noneOn = median(t[0][1]), noneOff = median(t[0][0]);
    state.counters["editor_us"] = editorOn;
    state.counters["editor_off_us"] = editorOff;
    state.counters["none_us"] = noneOn;
    state.counters["none_off_us"] = noneOff;
    state.counters["editor_over_off"] = editorOn / editorOff;
    state.counters["none_over_off"] = noneOn / noneOff;
    field->resignFirstResponder();
}
BENCHMARK(BM_PresentWithOverlay)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
