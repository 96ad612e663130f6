// The kit screen (tests/support/kit_screen.h: navigation bar, table header with an image and a
// button, rows of labels) on a 375 x 667 phone at 2 pixels a point, drawn two ways in one run:
// port/ui rendering the window into an image context (what a capture or the compositor's
// painting costs), and a hand-written routine that draws the same rectangles, image and strings
// straight with Cairo and Pango (a layout made for each string, as plain code does), and the
// same routine with its layouts made beforehand (the raster work alone). Interleaved in a
// shuffled order; counters are median microseconds of each and the ratios kit_over_cairo and
// kit_over_prepared, with the share of pixels where the two pictures differ (differing_pct).
// A second benchmark presents a phone frame through the game view's compositor with the kit
// screen's windows over the game, against the same frame with the compositor's pass off: the
// per-frame cost of windows over a game (over_off).
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/phone_frame.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/capture.h"
#include "port/ui/core/image_view.h"
#include "port/ui/views/label.h"
#include "tests/support/kit_screen.h"

namespace {

using namespace velto;
namespace ui = port::ui;
using Clock = std::chrono::steady_clock;

double median(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// What the hand-written routine draws, in window points: gathered once from the laid-out
// screen, so that both sides put the same things in the same places.
struct Scene {
    struct Box {
        ui::Rect rect;
        ui::Color color;
        double radius = 0;
    };
    struct Picture {
        cairo_surface_t* surface;
        int width, height;
        ui::Rect rect;
    };
    struct Text {
        std::string text;
        PangoFontDescription* font;
        double x, top;
        ui::Color color;
        PangoLayout* layout = nullptr;  // made once, for the prepared side
    };
    std::vector<Box> boxes;  // backgrounds and separators, back to front
    std::vector<Picture> pictures;
    std::vector<Text> texts;
    ~Scene() {
        for (Text& t : texts) {
            if (t.layout) g_object_unref(t.layout);
            pango_font_description_free(t.font);
        }
    }
    void prepareLayouts() {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        PangoContext* context = pango_font_map_create_context(map);
        for (Text& t : texts) {
            t.layout = pango_layout_new(context);
            pango_layout_set_font_description(t.layout, t.font);
            pango_layout_set_text(t.layout, t.text.c_str(), int(t.text.size()));
        }
        g_object_unref(context);
    }
};

PangoFontDescription* describe(const ui::Font& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.familyName().c_str());
    pango_font_description_set_weight(d, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(d, font.pointSize() * PANGO_SCALE);
    return d;
}

void gather(const ui::View& v, const ui::View& window, Scene& scene) {
    if (v.isHidden() || v.alpha() < 0.01) return;
    const ui::Rect r = v.convertRect(v.bounds(), &window);
    if (v.backgroundColor() && v.backgroundColor()->alpha > 0)
        scene.boxes.push_back({r, *v.backgroundColor(), v.layer().cornerRadius});
    if (auto* label = dynamic_cast<const ui::Label*>(&v); label && !label->text().empty()) {
        const ui::Font& f = *label->font();
        scene.texts.push_back({label->text(), describe(f), r.minX(), r.midY() - f.lineHeight() / 2, label->textColor()});
    } else if (auto* button = dynamic_cast<const ui::Button*>(&v); button && !button->currentTitle().empty()) {
        const ui::Font& f = *button->titleFont();
        const double w = f.width(button->currentTitle());
        scene.texts.push_back({button->currentTitle(), describe(f), r.midX() - w / 2, r.midY() - f.lineHeight() / 2,
                               button->titleColor(button->state())});
    } else if (auto* image = dynamic_cast<const ui::ImageView*>(&v); image && image->image()) {
        scene.pictures.push_back({image->image()->surface(), image->image()->width(), image->image()->height(), r});
    } else if (auto* cell = dynamic_cast<const ui::TableViewCell*>(&v)) {
        scene.boxes.push_back({ui::Rect(r.minX() + 15, r.maxY() - 0.5, r.width() - 15, 0.5), ui::Color{0.78, 0.78, 0.8, 1}});
        (void)cell;
    } else if (dynamic_cast<const ui::NavigationBar*>(&v)) {
        scene.boxes.push_back({ui::Rect(r.minX(), r.maxY(), r.width(), 0.5), ui::Color{0, 0, 0, 0.3}});
    }
    for (const auto& s : v.subviews()) gather(*s, window, scene);
}

void setSource(cairo_t* cr, const ui::Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

// The hand-written painter: rectangles (rounded where the view is), the image scaled into its
// rectangle, each string through its own Pango layout (made here, or beforehand when prepared).
void drawStraight(const Scene& scene, cairo_t* cr, bool prepared = false) {
    for (const Scene::Box& b : scene.boxes) {
        setSource(cr, b.color);
        if (b.radius > 0) {
            const ui::Rect& r = b.rect;
            const double k = std::min({b.radius, r.width() / 2, r.height() / 2});
            cairo_new_sub_path(cr);
            cairo_arc(cr, r.maxX() - k, r.minY() + k, k, -M_PI / 2, 0);
            cairo_arc(cr, r.maxX() - k, r.maxY() - k, k, 0, M_PI / 2);
            cairo_arc(cr, r.minX() + k, r.maxY() - k, k, M_PI / 2, M_PI);
            cairo_arc(cr, r.minX() + k, r.minY() + k, k, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
        } else {
            cairo_rectangle(cr, b.rect.minX(), b.rect.minY(), b.rect.width(), b.rect.height());
        }
        cairo_fill(cr);
    }
    for (const Scene::Picture& p : scene.pictures) {
        cairo_save(cr);
        cairo_rectangle(cr, p.rect.minX(), p.rect.minY(), p.rect.width(), p.rect.height());
        cairo_clip(cr);
        cairo_translate(cr, p.rect.minX(), p.rect.minY());
        cairo_scale(cr, p.rect.width() / p.width, p.rect.height() / p.height);
        cairo_set_source_surface(cr, p.surface, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    for (const Scene::Text& t : scene.texts) {
        PangoLayout* layout = prepared ? t.layout : pango_cairo_create_layout(cr);
        if (!prepared) {
            pango_layout_set_font_description(layout, t.font);
            pango_layout_set_text(layout, t.text.c_str(), int(t.text.size()));
        }
        setSource(cr, t.color);
        cairo_move_to(cr, t.x, t.top);
        pango_cairo_show_layout(cr, layout);
        if (!prepared) g_object_unref(layout);
    }
}

// The share of pixels (in percent) whose colour differs by more than 16 in some channel
// between the two sides: a check that the routine draws what the kit does.
double differingPercent(const ui::Window& window, const Scene& scene) {
    ui::ImageContext context(window.bounds().size, false, 2);
    context.renderLayer(window);
    const ui::Picture kit = ui::pictureOf(*context.image());
    ui::ImageContext straight(window.bounds().size, false, 2);
    drawStraight(scene, straight.drawContext().cairo());
    const ui::Picture hand = ui::pictureOf(*straight.image());
    size_t differing = 0;
    for (size_t i = 0; i < kit.rgba.size(); i += 4)
        for (size_t k = 0; k < 4; ++k)
            if (std::abs(int(kit.rgba[i + k]) - int(hand.rgba[i + k])) > 16) {
                ++differing;
                break;
            }
    return 100.0 * double(differing) / double(kit.rgba.size() / 4);
}

void BM_KitScreenAgainstCairoAndPango(benchmark::State& state) {
    port::ScopedDeviceProfile profile{bench::phoneProfile()};
    ui::ScopedApplication app;
    test::KitScreen kit = test::KitScreen::show(ui::Rect(0, 0, 375, 667), ui::Rect(100, 560, 175, 44));
    kit.alert->setHidden(true);
    const ui::Window& window = *kit.card;
    Scene scene;
    gather(window, window, scene);
    scene.prepareLayouts();
    const ui::Size size = window.bounds().size;

    // Sides: 0 port/ui, 1 the routine making its layouts as it draws, 2 the routine with every
    // layout made beforehand (the raster work alone: the floor under both).
    std::vector<double> t[3];
    std::mt19937 random(11);
    int order[3] = {0, 1, 2};
    for (auto _ : state) {
        std::shuffle(std::begin(order), std::end(order), random);
        for (int side : order) {
            const auto t0 = Clock::now();
            if (side == 0) {
                ui::ImageContext context(size, false, 2);
                context.renderLayer(window);
                benchmark::DoNotOptimize(context.pixelWidth());
            } else {
                cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size.width * 2),
                                                                      int(size.height * 2));
                cairo_t* cr = cairo_create(surface);
                cairo_scale(cr, 2, 2);
                drawStraight(scene, cr, side == 2);
                cairo_destroy(cr);
                cairo_surface_flush(surface);
                benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
                cairo_surface_destroy(surface);
            }
            t[side].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    const double kit_us = median(t[0]), cairo_us = median(t[1]), prepared_us = median(t[2]);
    state.counters["kit_us"] = kit_us;
    state.counters["cairo_us"] = cairo_us;
    state.counters["cairo_prepared_us"] = prepared_us;
    state.counters["kit_over_cairo"] = kit_us / cairo_us;
    state.counters["kit_over_prepared"] = kit_us / prepared_us;
    state.counters["strings"] = double(scene.texts.size());
    state.counters["differing_pct"] = differingPercent(window, scene);
}
BENCHMARK(BM_KitScreenAgainstCairoAndPango)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PresentWithKitWindows(benchmark::State& state) {
    bench::PhoneFrame phone;
    if (!phone.ready()) {
        state.SkipWithError(phone.error.c_str());
        return;
    }
    // A card over most of the game and the alert at its level, as the SDK's login shows.
    test::KitScreen kit = test::KitScreen::show(ui::Rect(20, 60, 335, 520), ui::Rect(100, 560, 175, 44));
    EAGLLayer& layer = phone.layer();
    std::vector<double> t[2];
    std::mt19937 random(7);
    int order[2] = {0, 1};
    for (auto _ : state) {
        std::shuffle(std::begin(order), std::end(order), random);
        for (int pass : order) {
            layer.overlayPass = pass == 1;
            const auto t0 = Clock::now();
            phone.present();
            t[pass].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    layer.overlayPass = true;
    const double on = median(t[1]), off = median(t[0]);
    state.counters["windows_us"] = on;
    state.counters["off_us"] = off;
    state.counters["over_off"] = on / off;
}
BENCHMARK(BM_PresentWithKitWindows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
