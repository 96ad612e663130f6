// Layers against straight Cairo, interleaved in one run so both sides see the same machine:
// the loading ring (nine copies of a dot under a replicator, each at its own point of the
// shrinking animation) painted by renderView against the same nine circles filled with Cairo
// into a surface of the same size and read back the same way; and a card with a blurred shadow
// against the same card without one (the shadow's own cost). Counters: microseconds of each
// (medians) and the ratios ring_over_cairo and shadow_over_plain.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "port/dispatch/clock.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/layer.h"
#include "port/ui/core/view.h"

namespace {

using namespace velto;
namespace ui = port::ui;
using Steady = std::chrono::steady_clock;

double median(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Two sides timed in turn, each round: the medians and their ratio as counters.
struct Pair {
    std::vector<double> a, b;
    void add(Steady::time_point t0, Steady::time_point t1, Steady::time_point t2) {
        a.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        b.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    void report(benchmark::State& state, const std::string& nameA, const std::string& nameB) {
        const double x = median(a), y = median(b);
        state.counters[nameA + "_us"] = x;
        state.counters[nameB + "_us"] = y;
        state.counters[nameA + "_over_" + nameB] = x / y;
    }
};

void BM_RingAgainstCairo(benchmark::State& state) {
    port::VirtualClock clock;
    port::ScopedClock scoped(clock);
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 100));
    auto dot = std::make_shared<ui::Layer>();
    dot->setBackgroundColor(ui::Color{0.5, 0.5, 0.5, 1});
    dot->setBounds(ui::Rect(0, 0, 13, 13));
    dot->cornerRadius = 6.5;
    dot->masksToBounds = true;
    dot->setPosition({50, 10});
    dot->setTransform(ui::AffineTransform::scale(0, 0));
    auto ring = std::make_shared<ui::ReplicatorLayer>();
    ring->setFrame(view->bounds());
    ring->instanceCount = 9;
    ring->instanceTransform = ui::AffineTransform::rotation(2 * M_PI / 9);
    ring->instanceDelay = 0.7 / 9;
    ring->addSublayer(dot);
    view->layer().addSublayer(ring);
    ui::BasicAnimation a;
    a.keyPath = "transform.scale";
    a.fromValue = 1;
    a.toValue = 0;
    a.duration = 0.7;
    a.repeatCount = std::numeric_limits<float>::max();
    a.timingFunction = ui::TimingFunction::easeInEaseOut;
    dot->addAnimation(a);
    clock.advance(std::chrono::seconds(1));

    // The same picture straight: nine circles at the scales the animation gives them now.
    auto straight = [&] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
        cairo_t* cr = cairo_create(s);
        cairo_scale(cr, 2, 2);
        cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 1);
        for (int k = 0; k < 9; ++k) {
            const double local = std::fmod(1.0 - k * 0.7 / 9, 0.7) / 0.7;
            const double scale = 1 - ui::applyTiming(ui::TimingFunction::easeInEaseOut, local);
            const double t = k * 2 * M_PI / 9;
            cairo_new_sub_path(cr);
            cairo_arc(cr, 50 + 40 * std::sin(t), 50 - 40 * std::cos(t), 6.5 * scale, 0, 2 * M_PI);
        }
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(s);
        std::vector<uint8_t> rgba(200 * 200 * 4);
        const uint8_t* data = cairo_image_surface_get_data(s);
        for (size_t i = 0; i < 200 * 200; ++i) {
            uint32_t w;
            std::memcpy(&w, data + i * 4, 4);
            rgba[i * 4] = uint8_t(w >> 16);
            rgba[i * 4 + 1] = uint8_t(w >> 8);
            rgba[i * 4 + 2] = uint8_t(w);
            rgba[i * 4 + 3] = uint8_t(w >> 24);
        }
        cairo_surface_destroy(s);
        benchmark::DoNotOptimize(rgba.data());
    };
    Pair times;
    for (auto _ : state) {
        auto t0 = Steady::now();
        ui::Picture p = ui::renderView(*view, 2);
        benchmark::DoNotOptimize(p.rgba.data());
        auto t1 = Steady::now();
        straight();
        auto t2 = Steady::now();
        times.add(t0, t1, t2);
    }
    times.report(state, "ring", "cairo");
}
BENCHMARK(BM_RingAgainstCairo)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_ShadowAgainstPlainCard(benchmark::State& state) {
    // A payment-centre card: 335 x 120, corner radius 5, shadow radius 5, in a 375 x 200 area.
    auto area = std::make_shared<ui::View>(ui::Rect(0, 0, 375, 200));
    auto card = std::make_shared<ui::View>(ui::Rect(20, 40, 335, 120));
    card->setBackgroundColor(ui::Color{1, 1, 1, 1});
    card->layer().cornerRadius = 5;
    card->layer().shadowColor = ui::Color{230 / 255.0, 230 / 255.0, 230 / 255.0, 1};
    card->layer().shadowRadius = 5;
    card->layer().shadowOffset = {0, 0};
    area->addSubview(card);
    Pair times;
    for (auto _ : state) {
        card->layer().shadowOpacity = 0.9;
        auto t0 = Steady::now();
        ui::Picture a = ui::renderView(*area, 2);
        auto t1 = Steady::now();
        card->layer().shadowOpacity = 0;
        ui::Picture b = ui::renderView(*area, 2);
        auto t2 = Steady::now();
        benchmark::DoNotOptimize(a.rgba.data());
        benchmark::DoNotOptimize(b.rgba.data());
        times.add(t0, t1, t2);
    }
    times.report(state, "shadow", "plain");
}
BENCHMARK(BM_ShadowAgainstPlainCard)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
