// Whole scenes drawn the way a game draws them: script through the page's
// CanvasRenderingContext2D on a canvas of the document, on the real engine, page adapter and
// Mesa. Each scene's pixels are read back from the canvas texture and checked at points whose
// values the test computes (interior pixels exact, blends within 8-bit rounding), and, where
// Cairo can paint the same scene, against Cairo's picture with an allowance for anti-aliasing at
// edges. Every scene has a control: a near miss of the same script that both checks must reject,
// so that a check which passes anything is caught too.
#include <GLES2/gl2.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/context/runtime_services.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/util/base64.h"
#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/web/dom/dom_node.h"
#include "runtime/web/image/image_codec.h"
#include "tests/support/cairo_reference.h"
#include "tests/support/adapter_fixture.h"
#include "tests/support/gl_harness.h"
#include "tests/support/gl_readback.h"

namespace velto::test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSize = 64;

// A pixel the test knows: premultiplied RGBA, within tolerance per channel.
struct Probe {
    int x, y;
    Rgba want;
    int tolerance = 0;
};

::testing::AssertionResult probesHold(const Picture& p, const std::vector<Probe>& probes) {
    std::string failures;
    for (const Probe& probe : probes) {
        const uint8_t* got = p.at(probe.x, probe.y);
        const Rgba have{got[0], got[1], got[2], got[3]};
        if (!near(have, probe.want, probe.tolerance))
            failures += "\n  (" + std::to_string(probe.x) + ", " + std::to_string(probe.y) + "): " +
                        ::testing::PrintToString(have) + ", want " + ::testing::PrintToString(probe.want);
    }
    if (failures.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << failures;
}

// One scene: the script draws with `ctx` on the 64 x 64 canvas `canvas`; `image` (a loaded
// 16 x 16 Image) and `other` (a 16 x 16 canvas) are there to draw from.
struct Scene {
    std::string name;
    std::string script;
    std::vector<Probe> probes;
    std::function<void(cairo_t*)> cairo;  // empty: Cairo cannot paint it the same way
    int cairoTolerance = 2;
    std::string control;  // must fail the probes and Cairo
    // Pixels Cairo's picture is not compared at (empty: all are).
    std::function<bool(int x, int y)> cairoSkip = {};
};

// The image the drawImage scenes draw: four 8 x 8 quadrants, red, green, blue (top left, top
// right, bottom left) and yellow at alpha 127 (straight), so that the orientation, scale and
// source rectangle of a draw all show, and so does premultiplication.
constexpr int kImage = 16;
std::vector<uint8_t> quadrantsStraight() {
    std::vector<uint8_t> rgba(kImage * kImage * 4);
    for (int y = 0; y < kImage; ++y)
        for (int x = 0; x < kImage; ++x) {
            const int q = (y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0);
            const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 127}};
            std::copy(colours[q], colours[q] + 4, &rgba[size_t(y * kImage + x) * 4]);
        }
    return rgba;
}
const Rgba kHalfYellow{127, 127, 0, 127},
    kWhite{255, 255, 255, 255}, kClear{0, 0, 0, 0};

// The same quadrants drawn by script with fillRect at (x, y).
constexpr const char* kQuadrantsScript = R"JS(
function quadrants(c, x, y) {
  c.fillStyle = '#ff0000'; c.fillRect(x, y, 8, 8);
  c.fillStyle = '#00ff00'; c.fillRect(x + 8, y, 8, 8);
  c.fillStyle = '#0000ff'; c.fillRect(x, y + 8, 8, 8);
  c.fillStyle = 'rgba(255, 255, 0, 0.5)'; c.fillRect(x + 8, y + 8, 8, 8);
}
function threeForms(src) {
  ctx.drawImage(src, 0, 0);
  ctx.drawImage(src, 24, 0, 32, 32);
  ctx.drawImage(src, 8, 8, 8, 8, 0, 40, 16, 16);
}
)JS";

// Probes of threeForms: the image at its size at the origin, twice its size at (24, 0), and its
// bottom-right quadrant stretched to 16 x 16 at (0, 40).
std::vector<Probe> threeFormsProbes() {
    return {{3, 3, kRed},          {12, 3, kGreen},         {3, 12, kBlue},        {12, 12, kHalfYellow, 1},
            {28, 4, kRed},         {52, 4, kGreen},         {28, 28, kBlue},       {52, 28, kHalfYellow, 1},
            {58, 4, kClear},       {8, 48, kHalfYellow, 1}, {3, 43, kHalfYellow, 1}, {20, 48, kClear},
            {8, 58, kClear}};
}

cairo_surface_t* quadrantsSurface() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kImage, kImage);
    const std::vector<uint8_t> rgba = quadrantsStraight();
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < kImage; ++y)
        for (int x = 0; x < kImage; ++x) {
            const uint8_t* p = &rgba[size_t(y * kImage + x) * 4];
            auto pm = [&](uint8_t c) { return uint32_t((c * p[3] + 127) / 255); };
            const uint32_t word = uint32_t(p[3]) << 24 | pm(p[0]) << 16 | pm(p[1]) << 8 | pm(p[2]);
            std::memcpy(data + y * stride + x * 4, &word, 4);
        }
    cairo_surface_mark_dirty(s);
    return s;
}

void cairoThreeForms(cairo_t* cr) {
    cairo_surface_t* s = quadrantsSurface();
    auto source = [&] {
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    };
    source();
    cairo_rectangle(cr, 0, 0, 16, 16);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_translate(cr, 24, 0);
    cairo_scale(cr, 2, 2);
    source();
    cairo_rectangle(cr, 0, 0, 16, 16);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_rectangle(cr, 0, 40, 16, 16);
    cairo_clip(cr);
    cairo_translate(cr, 0, 40);
    cairo_scale(cr, 2, 2);
    cairo_translate(cr, -8, -8);
    source();
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

void cairoRect(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b, double a = 1) {
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// ---- composite operations: the Porter-Duff formulas --------------------------------------

struct Composite {
    const char* name;
    cairo_operator_t cairo;
    // Fa and Fb of result = source × Fa + destination × Fb, from the two alphas.
    double (*fa)(double as, double ab);
    double (*fb)(double as, double ab);
};
const Composite kComposites[] = {
    {"source-over", CAIRO_OPERATOR_OVER, [](double, double) { return 1.0; }, [](double as, double) { return 1 - as; }},
    {"source-in", CAIRO_OPERATOR_IN, [](double, double ab) { return ab; }, [](double, double) { return 0.0; }},
    {"source-out", CAIRO_OPERATOR_OUT, [](double, double ab) { return 1 - ab; }, [](double, double) { return 0.0; }},
    {"source-atop", CAIRO_OPERATOR_ATOP, [](double, double ab) { return ab; }, [](double as, double) { return 1 - as; }},
    {"destination-over", CAIRO_OPERATOR_DEST_OVER, [](double, double ab) { return 1 - ab; },
     [](double, double) { return 1.0; }},
    {"destination-in", CAIRO_OPERATOR_DEST_IN, [](double, double) { return 0.0; }, [](double as, double) { return as; }},
    {"destination-out", CAIRO_OPERATOR_DEST_OUT, [](double, double) { return 0.0; },
     [](double as, double) { return 1 - as; }},
    {"destination-atop", CAIRO_OPERATOR_DEST_ATOP, [](double, double ab) { return 1 - ab; },
     [](double as, double) { return as; }},
    {"lighter", CAIRO_OPERATOR_ADD, [](double, double) { return 1.0; }, [](double, double) { return 1.0; }},
    {"copy", CAIRO_OPERATOR_SOURCE, [](double, double) { return 1.0; }, [](double, double) { return 0.0; }},
    {"xor", CAIRO_OPERATOR_XOR, [](double, double ab) { return 1 - ab; }, [](double as, double) { return 1 - as; }},
};

// Destination: blue at alpha 0.6 (153) over (8, 8)-(40, 40); source: red at alpha 0.4 (102) over
// (24, 24)-(56, 56). The operation acts where the source is drawn, and only there.
Rgba porterDuff(const Composite& op, bool source, bool destination) {
    const double s[4] = {source ? 0.4 : 0, 0, 0, source ? 0.4 : 0};
    const double d[4] = {0, 0, destination ? 0.6 : 0, destination ? 0.6 : 0};
    if (!source) return {0, 0, uint8_t(std::lround(d[2] * 255)), uint8_t(std::lround(d[3] * 255))};
    const double fa = op.fa(s[3], d[3]), fb = op.fb(s[3], d[3]);
    uint8_t out[4];
    for (int c = 0; c < 4; ++c) out[c] = uint8_t(std::lround(std::min(1.0, s[c] * fa + d[c] * fb) * 255));
    return {out[0], out[1], out[2], out[3]};
}

std::string compositeScript(const char* name) {
    return std::string("ctx.fillStyle = 'rgba(0, 0, 255, 0.6)'; ctx.fillRect(8, 8, 32, 32);"
                       "ctx.globalCompositeOperation = '") +
           name + "'; ctx.fillStyle = 'rgba(255, 0, 0, 0.4)'; ctx.fillRect(24, 24, 32, 32);";
}

Scene compositeScene(const Composite& op, const Composite& control) {
    Scene s;
    s.name = std::string("composite ") + op.name;
    s.script = compositeScript(op.name);
    s.probes = {{32, 32, porterDuff(op, true, true), 1},
                {48, 48, porterDuff(op, true, false), 1},
                {12, 12, porterDuff(op, false, true), 1},
                {60, 4, kClear}};
    const cairo_operator_t cop = op.cairo;
    s.cairo = [cop](cairo_t* cr) {
        cairoRect(cr, 8, 8, 32, 32, 0, 0, 1, 0.6);
        cairo_save(cr);
        cairo_rectangle(cr, 24, 24, 32, 32);
        cairo_clip(cr);  // Cairo's unbounded operators would clear beyond the source otherwise
        cairo_set_operator(cr, cop);
        cairo_set_source_rgba(cr, 1, 0, 0, 0.4);
        cairo_paint(cr);
        cairo_restore(cr);
    };
    s.cairoTolerance = 1;
    s.control = compositeScript(control.name);
    // The source's anti-aliasing fringe is drawn with the operation's blend too: where the
    // destination factor is not one (source-in, source-out, destination-in, destination-atop,
    // copy) the pixels just outside the source lose the destination. The fringe is left to the
    // probes; every other pixel is compared.
    s.cairoSkip = [](int x, int y) {
        auto band = [](int v) { return v == 23 || v == 24 || v == 55 || v == 56; };
        return (band(x) && y >= 23 && y <= 56) || (band(y) && x >= 23 && x <= 56);
    };
    return s;
}

// ---- the scene table ------------------------------------------------------------------------

std::vector<Scene> scenes() {
    std::vector<Scene> table;

    table.push_back(Scene{
        "rectangles under transforms",
        R"JS(
ctx.fillStyle = '#ff0000'; ctx.translate(8, 8); ctx.fillRect(0, 0, 16, 16);
ctx.setTransform(1, 0, 0, 1, 0, 0);
ctx.save(); ctx.translate(44, 20); ctx.rotate(Math.PI / 4);
ctx.fillStyle = '#0000ff'; ctx.fillRect(-8, -8, 16, 16); ctx.restore();
ctx.save(); ctx.transform(2, 0, 0, 1, 0, 0); ctx.fillStyle = '#00ff00'; ctx.fillRect(2, 40, 8, 8); ctx.restore();
ctx.fillStyle = '#ffffff'; ctx.fillRect(40, 40, 8, 8);
)JS",
        // The diamond reaches 11.3 from (44, 20) along the axes; (51, 13) lies inside the square
        // turned back, outside the turned one. The scaled square spans x 4 to 20.
        {{8, 8, kRed}, {23, 23, kRed}, {6, 6, kClear}, {25, 25, kClear}, {43, 19, kBlue}, {44, 12, kBlue},
         {51, 13, kClear}, {5, 41, kGreen}, {18, 46, kGreen}, {21, 44, kClear}, {44, 44, kWhite}},
        [](cairo_t* cr) {
            cairo_translate(cr, 8, 8);
            cairoRect(cr, 0, 0, 16, 16, 1, 0, 0);
            cairo_identity_matrix(cr);
            cairo_save(cr);
            cairo_translate(cr, 44, 20);
            cairo_rotate(cr, kPi / 4);
            cairoRect(cr, -8, -8, 16, 16, 0, 0, 1);
            cairo_restore(cr);
            cairo_save(cr);
            cairo_scale(cr, 2, 1);
            cairoRect(cr, 2, 40, 8, 8, 0, 1, 0);
            cairo_restore(cr);
            cairoRect(cr, 40, 40, 8, 8, 1, 1, 1);
        },
        2,
        R"JS(
ctx.fillStyle = '#ff0000'; ctx.translate(8, 8); ctx.fillRect(0, 0, 16, 16);
ctx.setTransform(1, 0, 0, 1, 0, 0);
ctx.save(); ctx.translate(44, 20); ctx.rotate(0);
ctx.fillStyle = '#0000ff'; ctx.fillRect(-8, -8, 16, 16); ctx.restore();
ctx.save(); ctx.transform(2, 0, 0, 1, 0, 0); ctx.fillStyle = '#00ff00'; ctx.fillRect(2, 40, 8, 8); ctx.restore();
ctx.fillStyle = '#ffffff'; ctx.fillRect(40, 40, 8, 8);
)JS"});

    // Non-zero winding: the inner square wound against the outline is a hole.
    auto squares = [](bool innerAgainst) {
        return std::string(
                   "ctx.fillStyle = '#ff0000'; ctx.beginPath();"
                   "ctx.moveTo(8, 8); ctx.lineTo(56, 8); ctx.lineTo(56, 56); ctx.lineTo(8, 56); ctx.closePath();"
                   "ctx.moveTo(20, 20);") +
               (innerAgainst ? "ctx.lineTo(20, 44); ctx.lineTo(44, 44); ctx.lineTo(44, 20);"
                             : "ctx.lineTo(44, 20); ctx.lineTo(44, 44); ctx.lineTo(20, 44);") +
               "ctx.closePath(); ctx.fill();";
    };
    table.push_back(Scene{"path with a hole",
                          squares(true),
                          {{32, 32, kClear}, {21, 21, kClear}, {12, 32, kRed}, {50, 50, kRed}, {4, 4, kClear}},
                          [](cairo_t* cr) {
                              cairo_move_to(cr, 8, 8);
                              cairo_line_to(cr, 56, 8);
                              cairo_line_to(cr, 56, 56);
                              cairo_line_to(cr, 8, 56);
                              cairo_close_path(cr);
                              cairo_move_to(cr, 20, 20);
                              cairo_line_to(cr, 20, 44);
                              cairo_line_to(cr, 44, 44);
                              cairo_line_to(cr, 44, 20);
                              cairo_close_path(cr);
                              cairo_set_source_rgb(cr, 1, 0, 0);
                              cairo_fill(cr);
                          },
                          2,
                          squares(false)});

    auto ring = [](bool innerAnticlockwise) {
        return std::string(
                   "ctx.fillStyle = '#00ff00'; ctx.beginPath(); ctx.arc(32, 32, 24, 0, Math.PI * 2, false);"
                   "ctx.moveTo(44, 32); ctx.arc(32, 32, 12, 0, Math.PI * 2, ") +
               (innerAnticlockwise ? "true" : "false") + "); ctx.fill();";
    };
    {
        Scene s{"ring of two arcs", ring(true), {}, nullptr, 2, ring(false)};
        for (double a = 0; a < 2 * kPi; a += kPi / 4) {
            // On the ring, in the hole, beyond the ring.
            const std::pair<double, Rgba> radii[] = {{18, kGreen}, {7, kClear}, {27.5, kClear}};
            for (const auto& [r, want] : radii)
                s.probes.push_back({int(32 + r * std::cos(a)), int(32 + r * std::sin(a)), want});
        }
        s.cairo = [](cairo_t* cr) {
            cairo_arc(cr, 32, 32, 24, 0, 2 * kPi);
            cairo_new_sub_path(cr);
            cairo_arc_negative(cr, 32, 32, 12, 2 * kPi, 0);
            cairo_set_source_rgb(cr, 0, 1, 0);
            cairo_fill(cr);
        };
        table.push_back(std::move(s));
    }

    // Lines 16 wide from x 20 to 44 at y 12, 32 and 52: butt, round and square caps. (16.5, y)
    // lies beyond the end inside both caps; (13.5, y - 6.5) inside the square cap only (9.2 from
    // the end point).
    auto caps = [](bool honoured) {
        return std::string("ctx.strokeStyle = '#0000ff'; ctx.lineWidth = 16;"
                           "[['butt', 12], ['round', 32], ['square', 52]].forEach(function (c) {") +
               (honoured ? "ctx.lineCap = c[0];" : "ctx.lineCap = 'butt';") +
               "ctx.beginPath(); ctx.moveTo(20, c[1]); ctx.lineTo(44, c[1]); ctx.stroke(); });";
    };
    {
        Scene s{"strokes with caps", caps(true), {}, nullptr, 2, caps(false)};
        const struct {
            int y;
            cairo_line_cap_t cap;
            bool beyond, corner;
        } rows[] = {{12, CAIRO_LINE_CAP_BUTT, false, false},
                    {32, CAIRO_LINE_CAP_ROUND, true, false},
                    {52, CAIRO_LINE_CAP_SQUARE, true, true}};
        for (const auto& row : rows) {
            s.probes.push_back({32, row.y - 4, kBlue});
            s.probes.push_back({32, row.y + 3, kBlue});
            s.probes.push_back({32, row.y - 10, kClear});
            s.probes.push_back({16, row.y, row.beyond ? kBlue : kClear});
            s.probes.push_back({13, row.y - 7, row.corner ? kBlue : kClear});
            s.probes.push_back({50, row.y + 6, row.corner ? kBlue : kClear});
        }
        s.cairo = [](cairo_t* cr) {
            cairo_set_source_rgb(cr, 0, 0, 1);
            cairo_set_line_width(cr, 16);
            const std::pair<int, cairo_line_cap_t> lines[] = {
                {12, CAIRO_LINE_CAP_BUTT}, {32, CAIRO_LINE_CAP_ROUND}, {52, CAIRO_LINE_CAP_SQUARE}};
            for (const auto& [y, cap] : lines) {
                cairo_set_line_cap(cr, cap);
                cairo_move_to(cr, 20, y);
                cairo_line_to(cr, 44, y);
                cairo_stroke(cr);
            }
        };
        table.push_back(std::move(s));
    }

    // A disc, a cubic and a quadratic stroked 6 wide. The cubic passes (32, 37.5) at t = 0.5,
    // level there; the quadratic passes (54, 10), its control point off to the upper right.
    auto curves = [](int radius) {
        return "ctx.fillStyle = '#00ff00'; ctx.beginPath(); ctx.arc(20, 20, " + std::to_string(radius) +
               ", 0, Math.PI * 2); ctx.fill();"
               "ctx.strokeStyle = '#ff0000'; ctx.lineWidth = 6;"
               "ctx.beginPath(); ctx.moveTo(4, 60); ctx.bezierCurveTo(20, 30, 44, 30, 60, 60); ctx.stroke();"
               "ctx.beginPath(); ctx.moveTo(36, 4); ctx.quadraticCurveTo(60, 4, 60, 28); ctx.stroke();";
    };
    {
        Scene s{"arcs and curves", curves(12), {}, nullptr, 2, curves(8)};
        for (double a = 0; a < 2 * kPi; a += kPi / 4) {
            s.probes.push_back({int(20 + 10.5 * std::cos(a)), int(20 + 10.5 * std::sin(a)), kGreen});
            s.probes.push_back({int(20 + 13.5 * std::cos(a)), int(20 + 13.5 * std::sin(a)), kClear});
        }
        s.probes.insert(s.probes.end(), {{32, 37, kRed}, {32, 31, kClear}, {32, 42, kClear}, {53, 9, kRed},
                                         {49, 13, kClear}, {4, 30, kClear}});
        s.cairo = [](cairo_t* cr) {
            cairo_arc(cr, 20, 20, 12, 0, 2 * kPi);
            cairo_set_source_rgb(cr, 0, 1, 0);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 1, 0, 0);
            cairo_set_line_width(cr, 6);
            cairo_move_to(cr, 4, 60);
            cairo_curve_to(cr, 20, 30, 44, 30, 60, 60);
            cairo_stroke(cr);
            // The quadratic as the cubic with control points two thirds of the way to its own.
            cairo_move_to(cr, 36, 4);
            cairo_curve_to(cr, 52, 4, 60, 12, 60, 28);
            cairo_stroke(cr);
        };
        table.push_back(std::move(s));
    }

    // Both gradient kinds in one frame: red to blue along x over the left half, green to yellow
    // between the concentric circles of radius 4 and 16 about (48, 32) over the right half.
    auto gradients = [](const char* linear) {
        return std::string("var lin = ctx.createLinearGradient(") + linear +
               "); lin.addColorStop(0, '#ff0000'); lin.addColorStop(1, '#0000ff');"
               "ctx.fillStyle = lin; ctx.fillRect(0, 0, 32, 64);"
               "var rad = ctx.createRadialGradient(48, 32, 4, 48, 32, 16);"
               "rad.addColorStop(0, '#00ff00'); rad.addColorStop(1, '#ffff00');"
               "ctx.fillStyle = rad; ctx.fillRect(32, 0, 32, 64);";
    };
    {
        Scene s{"linear and radial gradient in one frame", gradients("0, 0, 32, 0"), {}, nullptr, 4,
                gradients("32, 0, 0, 0")};
        for (int x : {1, 8, 16, 24, 30}) {
            const double t = (x + 0.5) / 32;
            s.probes.push_back({x, 20, {uint8_t(255 * (1 - t)), 0, uint8_t(255 * t), 255}, 4});
        }
        for (int k : {0, 5, 9, 12}) {
            const double d = std::hypot(k + 0.5, 0.5), t = std::clamp((d - 4) / 12, 0.0, 1.0);
            s.probes.push_back({48 + k, 32, {uint8_t(255 * t), 255, 0, 255}, 6});
        }
        // Beyond the outer circle: the ramp's last texel, which its 1024 samples put a hair short
        // of the last stop.
        s.probes.push_back({62, 62, {255, 255, 0, 255}, 1});
        s.cairo = [](cairo_t* cr) {
            cairo_pattern_t* lin = cairo_pattern_create_linear(0, 0, 32, 0);
            cairo_pattern_add_color_stop_rgb(lin, 0, 1, 0, 0);
            cairo_pattern_add_color_stop_rgb(lin, 1, 0, 0, 1);
            cairo_set_source(cr, lin);
            cairo_rectangle(cr, 0, 0, 32, 64);
            cairo_fill(cr);
            cairo_pattern_destroy(lin);
            cairo_pattern_t* rad = cairo_pattern_create_radial(48, 32, 4, 48, 32, 16);
            cairo_pattern_add_color_stop_rgb(rad, 0, 0, 1, 0);
            cairo_pattern_add_color_stop_rgb(rad, 1, 1, 1, 0);
            cairo_set_source(cr, rad);
            cairo_rectangle(cr, 32, 0, 32, 64);
            cairo_fill(cr);
            cairo_pattern_destroy(rad);
        };
        table.push_back(std::move(s));
    }

    // In an open frame (beginPath opens it): a rectangle clip, a disc clip inside it that reaches beyond it (the two intersect), a
    // restore that ends the disc only, and a restore that ends both.
    auto clips = [](bool restoreInner) {
        return std::string(
                   "ctx.beginPath(); ctx.save(); ctx.rect(8, 8, 48, 48); ctx.clip();"
                   "ctx.save(); ctx.beginPath(); ctx.arc(52, 52, 12, 0, Math.PI * 2); ctx.clip();"
                   "ctx.fillStyle = '#ff0000'; ctx.fillRect(0, 0, 64, 64);") +
               (restoreInner ? "ctx.restore();" : "") +
               "ctx.fillStyle = '#0000ff'; ctx.fillRect(0, 0, 24, 64);"
               "ctx.restore();"
               "ctx.fillStyle = '#00ff00'; ctx.fillRect(56, 0, 8, 8);";
    };
    table.push_back(Scene{"nested clips with save and restore",
                          clips(true),
                          {{50, 50, kRed}, {58, 50, kClear}, {50, 58, kClear}, {30, 30, kClear}, {12, 32, kBlue},
                           {12, 12, kBlue}, {4, 32, kClear}, {12, 60, kClear}, {60, 4, kGreen}},
                          [](cairo_t* cr) {
                              cairo_save(cr);
                              cairo_rectangle(cr, 8, 8, 48, 48);
                              cairo_clip(cr);
                              cairo_save(cr);
                              cairo_arc(cr, 52, 52, 12, 0, 2 * kPi);
                              cairo_clip(cr);
                              cairoRect(cr, 0, 0, 64, 64, 1, 0, 0);
                              cairo_restore(cr);
                              cairoRect(cr, 0, 0, 24, 64, 0, 0, 1);
                              cairo_restore(cr);
                              cairoRect(cr, 56, 0, 8, 8, 0, 1, 0);
                          },
                          2,
                          clips(false)});

    for (size_t i = 0; i < std::size(kComposites); ++i)
        table.push_back(compositeScene(kComposites[i], kComposites[i == 0 ? 9 : 0]));

    // Global alpha 0.5 over a rectangle and a path: 127.5 of each colour, whichever way the
    // blend rounds.
    auto alpha = [](const char* value) {
        return std::string("ctx.fillStyle = '#0000ff'; ctx.fillRect(8, 8, 32, 32); ctx.globalAlpha = ") + value +
               "; ctx.fillStyle = '#ff0000'; ctx.fillRect(24, 24, 32, 32);"
               "ctx.beginPath(); ctx.arc(16, 50, 8, 0, Math.PI * 2); ctx.fill();";
    };
    table.push_back(Scene{"globalAlpha",
                          alpha("0.5"),
                          {{32, 32, {128, 0, 128, 255}, 1},
                           {48, 48, {128, 0, 0, 128}, 1},
                           {16, 50, {128, 0, 0, 128}, 1},
                           {12, 12, kBlue}},
                          [](cairo_t* cr) {
                              cairoRect(cr, 8, 8, 32, 32, 0, 0, 1);
                              cairoRect(cr, 24, 24, 32, 32, 1, 0, 0, 0.5);
                              cairo_arc(cr, 16, 50, 8, 0, 2 * kPi);
                              cairo_fill(cr);
                          },
                          2,
                          alpha("1")});

    const std::string wrongSize = "ctx.drawImage(src, 0, 0); ctx.drawImage(src, 24, 0);"
                                  "ctx.drawImage(src, 8, 8, 8, 8, 0, 40, 16, 16);";
    table.push_back(Scene{"drawImage from an Image, three forms", "threeForms(image);", threeFormsProbes(),
                          cairoThreeForms, 2, "var src = image;" + wrongSize});
    table.push_back(Scene{"drawImage from another canvas, three forms", "threeForms(other);", threeFormsProbes(),
                          cairoThreeForms, 2, "var src = other;" + wrongSize});

    // The canvas draws from itself: each draw must see what was drawn before it in the frame.
    // The quadrants are copied 1:1 to (40, 40) (nine values), then the whole canvas at half size
    // to (0, 32) (five values), then the whole canvas at (32, 0) (three values), which carries
    // the half-size copy along to (32, 32).
    const std::string self = "quadrants(ctx, 0, 0); ctx.fillStyle = '#000000';"
                             "ctx.drawImage(canvas, 0, 0, 16, 16, 40, 40, 16, 16);"
                             "ctx.drawImage(canvas, 0, 32, 32, 32);"
                             "ctx.drawImage(canvas, 32, 0);";
    table.push_back(Scene{"drawImage from its own canvas",
                          self,
                          {{3, 3, kRed},
                           {12, 12, kHalfYellow, 1},
                           {43, 43, kRed},
                           {52, 43, kGreen},
                           {43, 52, kBlue},
                           {50, 50, kHalfYellow, 1},
                           {1, 33, kRed},
                           {5, 33, kGreen},
                           {1, 37, kBlue},
                           {5, 37, kHalfYellow, 1},
                           {35, 3, kRed},
                           {44, 3, kGreen},
                           {35, 12, kBlue},
                           {44, 12, kHalfYellow, 1},
                           {33, 33, kRed},
                           {37, 37, kHalfYellow, 1},
                           {20, 20, kClear}},
                          nullptr,
                          2,
                          "quadrants(ctx, 0, 0); ctx.fillStyle = '#000000'; ctx.drawImage(canvas, 32, 0);"});
    return table;
}

// Scenes that show faults not mended yet, each with what it shows; their test is disabled so
// that the suite stays green, and runs with --gtest_also_run_disabled_tests.
std::vector<std::pair<std::string, Scene>> mendedScenes() {
    std::vector<std::pair<std::string, Scene>> table;
    std::vector<Scene> all = scenes();
    auto named = [&](const std::string& name) {
        for (Scene& s : all)
            if (s.name == name) return s;
        return Scene{};
    };
    // A save made before the frame began (a page's first call of a frame is often save): its
    // restore must end the clips made after it.
    Scene clip = named("nested clips with save and restore");
    clip.name = "restore ends the clips of a save made before the frame";
    clip.script.erase(0, std::string("ctx.beginPath(); ").size());
    clip.control.erase(0, std::string("ctx.beginPath(); ").size());
    table.emplace_back("the outer clip outlives its restore", std::move(clip));
    // drawImage draws at the image's own opacity (times globalAlpha), whatever the fillStyle.
    Scene image = named("drawImage from an Image, three forms");
    image.name = "drawImage under a translucent fillStyle";
    image.script = "ctx.fillStyle = 'rgba(0, 0, 0, 0.5)';" + image.script;
    image.control = "ctx.fillStyle = 'rgba(0, 0, 0, 0.5)';" + image.control;
    table.emplace_back("images take the fill colour's alpha as their opacity", std::move(image));
    return table;
}

// ---- save and restore ----------------------------------------------------------------------------

// A pattern of save and restore as games use them, in frames: the script parts run one after the
// other with the end of a display frame between them (the canvas is flushed there, and the next
// drawing call begins a new renderer frame). After the last part the getters must answer the
// restored values, the pixels must be Cairo's picture of the same calls (Cairo saves and restores
// the whole state), and they must not be the picture the fault drew.
struct SaveRestoreCase {
    std::string name;
    std::vector<std::string> frames;
    std::vector<std::pair<std::string, std::string>> getters;  // expression, value
    std::function<void(cairo_t*)> cairo;
    std::function<void(cairo_t*)> fault;
    int tolerance = 2;
};

// 40 saves, each moving by (1, 1) at alpha 0.5 in blue or green; a square at depth 40, 20 restores
// and a smaller square at depth 20, 20 more and a red square back at the start. In one frame, or
// with frame ends between the three steps.
std::vector<std::string> fortyDeep(bool acrossFrames) {
    const std::vector<std::string> steps = {
        "ctx.beginPath(); ctx.fillStyle = '#ff0000';"
        "for (var i = 0; i < 40; i++) { ctx.save(); ctx.translate(1, 1); ctx.globalAlpha = 0.5;"
        " ctx.fillStyle = i % 2 ? '#00ff00' : '#0000ff'; }"
        "ctx.fillRect(0, 0, 8, 8);",
        "for (var j = 0; j < 20; j++) ctx.restore(); ctx.fillRect(0, 0, 4, 4);",
        "for (var k = 0; k < 20; k++) ctx.restore(); ctx.fillRect(48, 48, 16, 16);"};
    if (acrossFrames) return steps;
    return {steps[0] + steps[1] + steps[2]};
}

void cairoFortyDeep(cairo_t* cr, double lastAlpha) {
    cairoRect(cr, 40, 40, 8, 8, 0, 1, 0, 0.5);
    cairoRect(cr, 20, 20, 4, 4, 0, 1, 0, 0.5);
    cairoRect(cr, 48, 48, 16, 16, 1, 0, 0, lastAlpha);
}

void cairoLinear(cairo_t* cr, double x0, double y0, double x1, double y1, const double from[3], const double to[3]) {
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    cairo_pattern_add_color_stop_rgb(p, 0, from[0], from[1], from[2]);
    cairo_pattern_add_color_stop_rgb(p, 1, to[0], to[1], to[2]);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

std::vector<SaveRestoreCase> saveRestoreCases() {
    std::vector<SaveRestoreCase> table;
    const std::string outerBlue = "ctx.fillStyle = '#0000ff'; ctx.save(); ctx.globalAlpha = 0.3;"
                                  " ctx.fillRect(0, 0, 32, 32); ctx.restore();";
    table.push_back({"global alpha: a save before the frame began, restored in it",
                     {outerBlue + "ctx.fillRect(32, 0, 32, 32);"},
                     {{"ctx.globalAlpha", "1"}, {"ctx.fillStyle", "#0000ff"}},
                     [](cairo_t* cr) {
                         cairoRect(cr, 0, 0, 32, 32, 0, 0, 1, 0.3);
                         cairoRect(cr, 32, 0, 32, 32, 0, 0, 1);
                     },
                     [](cairo_t* cr) {
                         cairoRect(cr, 0, 0, 32, 32, 0, 0, 1, 0.3);
                         cairoRect(cr, 32, 0, 32, 32, 0, 0, 1, 0.3);
                     }});
    table.push_back({"global alpha: saved and restored in an open frame, then the next frame",
                     {"ctx.beginPath();" + outerBlue + "ctx.fillRect(32, 0, 32, 32);", "ctx.fillRect(0, 32, 32, 32);"},
                     {{"ctx.globalAlpha", "1"}},
                     [](cairo_t* cr) {
                         cairoRect(cr, 0, 0, 32, 32, 0, 0, 1, 0.3);
                         cairoRect(cr, 32, 0, 32, 32, 0, 0, 1);
                         cairoRect(cr, 0, 32, 32, 32, 0, 0, 1);
                     },
                     [](cairo_t* cr) {
                         cairoRect(cr, 0, 0, 32, 32, 0, 0, 1, 0.3);
                         cairoRect(cr, 32, 0, 32, 32, 0, 0, 1);
                         cairoRect(cr, 0, 32, 32, 32, 0, 0, 1, 0.3);
                     }});
    table.push_back({"global alpha: the inner value set again after the restore",
                     {"ctx.fillStyle = '#00ff00'; ctx.fillRect(0, 0, 8, 8); ctx.save(); ctx.globalAlpha = 0.3;"
                      " ctx.restore(); ctx.globalAlpha = 0.3; ctx.fillRect(16, 16, 32, 32);"},
                     {{"ctx.globalAlpha", "0.3"}},
                     [](cairo_t* cr) {
                         cairoRect(cr, 0, 0, 8, 8, 0, 1, 0);
                         cairoRect(cr, 16, 16, 32, 32, 0, 1, 0, 0.3);
                     },
                     [](cairo_t* cr) {
                         cairoRect(cr, 0, 0, 8, 8, 0, 1, 0);
                         cairoRect(cr, 16, 16, 32, 32, 0, 1, 0);
                     }});
    table.push_back({"composite operation: restored, then a fill frames later",
                     {"ctx.fillStyle = '#ff0000'; ctx.fillRect(0, 0, 64, 64); ctx.save();"
                      " ctx.globalCompositeOperation = 'destination-out'; ctx.fillRect(0, 0, 16, 16); ctx.restore();",
                      "", "ctx.fillStyle = '#0000ff'; ctx.fillRect(32, 32, 16, 16);"},
                     {{"ctx.globalCompositeOperation", "source-over"}, {"ctx.fillStyle", "#0000ff"}},
                     [](cairo_t* cr) {
                         cairoRect(cr, 0, 0, 64, 64, 1, 0, 0);
                         cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
                         cairoRect(cr, 0, 0, 16, 16, 0, 0, 0);
                         cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
                         cairoRect(cr, 32, 32, 16, 16, 0, 0, 1);
                     },
                     [](cairo_t* cr) {
                         cairoRect(cr, 0, 0, 64, 64, 1, 0, 0);
                         cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
                         cairoRect(cr, 0, 0, 16, 16, 0, 0, 0);
                         cairoRect(cr, 32, 32, 16, 16, 0, 0, 1);
                     }});
    table.push_back({"fill and stroke styles and line width: saved in one frame, restored in the next",
                     {"ctx.fillStyle = '#ff0000'; ctx.strokeStyle = '#0000ff'; ctx.lineWidth = 4; ctx.save();"
                      " ctx.fillStyle = '#00ff00'; ctx.strokeStyle = '#ffff00'; ctx.lineWidth = 10;"
                      " ctx.fillRect(0, 0, 16, 16);",
                      "ctx.restore(); ctx.fillRect(16, 0, 16, 16);"
                      " ctx.beginPath(); ctx.moveTo(8, 40); ctx.lineTo(56, 40); ctx.stroke();"},
                     {{"ctx.fillStyle", "#ff0000"}, {"ctx.strokeStyle", "#0000ff"}, {"ctx.lineWidth", "4"}},
                     [](cairo_t* cr) {
                         cairoRect(cr, 0, 0, 16, 16, 0, 1, 0);
                         cairoRect(cr, 16, 0, 16, 16, 1, 0, 0);
                         cairoRect(cr, 8, 38, 48, 4, 0, 0, 1);
                     },
                     [](cairo_t* cr) {
                         cairoRect(cr, 0, 0, 16, 16, 0, 1, 0);
                         cairoRect(cr, 16, 0, 16, 16, 0, 1, 0);
                         cairoRect(cr, 8, 35, 48, 10, 1, 1, 0);
                     }});
    static const double kRedRgb[3] = {1, 0, 0}, kBlueRgb[3] = {0, 0, 1}, kGreenRgb[3] = {0, 1, 0},
                        kYellowRgb[3] = {1, 1, 0};
    table.push_back({"gradient fill: another gradient inside the save",
                     {"var outer = ctx.createLinearGradient(0, 0, 64, 0); outer.addColorStop(0, '#ff0000');"
                      " outer.addColorStop(1, '#0000ff'); ctx.fillStyle = outer; ctx.save();"
                      " var inner = ctx.createLinearGradient(0, 0, 0, 64); inner.addColorStop(0, '#00ff00');"
                      " inner.addColorStop(1, '#ffff00'); ctx.fillStyle = inner; ctx.fillRect(0, 0, 64, 16);"
                      " ctx.restore(); ctx.fillRect(0, 32, 64, 16);"},
                     {{"ctx.fillStyle === outer", "true"}},
                     [](cairo_t* cr) {
                         cairoLinear(cr, 0, 0, 0, 64, kGreenRgb, kYellowRgb);
                         cairo_rectangle(cr, 0, 0, 64, 16);
                         cairo_fill(cr);
                         cairoLinear(cr, 0, 0, 64, 0, kRedRgb, kBlueRgb);
                         cairo_rectangle(cr, 0, 32, 64, 16);
                         cairo_fill(cr);
                     },
                     [](cairo_t* cr) {
                         cairoLinear(cr, 0, 0, 0, 64, kGreenRgb, kYellowRgb);
                         cairo_rectangle(cr, 0, 0, 64, 16);
                         cairo_rectangle(cr, 0, 32, 64, 16);
                         cairo_fill(cr);
                     },
                     4});
    table.push_back({"transform: saved in one frame, restored in the next",
                     {"ctx.fillStyle = '#ffffff'; ctx.save(); ctx.translate(32, 8); ctx.scale(2, 2);"
                      " ctx.fillRect(0, 0, 8, 8);",
                      "ctx.restore(); ctx.fillRect(4, 20, 8, 8);"},
                     {},
                     [](cairo_t* cr) {
                         cairoRect(cr, 32, 8, 16, 16, 1, 1, 1);
                         cairoRect(cr, 4, 20, 8, 8, 1, 1, 1);
                     },
                     [](cairo_t* cr) {
                         cairoRect(cr, 32, 8, 16, 16, 1, 1, 1);
                         cairoRect(cr, 40, 48, 16, 16, 1, 1, 1);
                     }});
    table.push_back({"restore with nothing saved changes nothing",
                     {"ctx.globalAlpha = 0.5; ctx.fillStyle = '#0000ff'; ctx.translate(8, 8);"
                      " ctx.restore(); ctx.restore(); ctx.fillRect(0, 0, 32, 32);"},
                     {{"ctx.globalAlpha", "0.5"}, {"ctx.fillStyle", "#0000ff"}},
                     [](cairo_t* cr) { cairoRect(cr, 8, 8, 32, 32, 0, 0, 1, 0.5); },
                     [](cairo_t* cr) { cairoRect(cr, 0, 0, 32, 32, 0, 0, 1); }});
    table.push_back({"nested 40 deep in one frame", fortyDeep(false),
                     {{"ctx.globalAlpha", "1"}, {"ctx.fillStyle", "#ff0000"}},
                     [](cairo_t* cr) { cairoFortyDeep(cr, 1); }, [](cairo_t* cr) { cairoFortyDeep(cr, 0.5); }});
    table.push_back({"nested 40 deep across frames", fortyDeep(true),
                     {{"ctx.globalAlpha", "1"}, {"ctx.fillStyle", "#ff0000"}},
                     [](cairo_t* cr) { cairoFortyDeep(cr, 1); }, [](cairo_t* cr) { cairoFortyDeep(cr, 0.5); }});
    return table;
}

// ---- the fixture ------------------------------------------------------------------------------

class Canvas2DSceneTest : public AdapterTest {
protected:
    void SetUp() override {
        // The product's classes, rows and hooks that scripts reach (canvases and their
        // contexts, images); the context's own services stay the recording ones.
        AdapterTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        useProductScriptServices();
        ASSERT_FALSE(HasFatalFailure());
        start();
        run(kQuadrantsScript);
        // The drawing sources: the Image (it loads in a later frame) and a small canvas.
        const std::vector<uint8_t> rgba = quadrantsStraight();
        uint64_t length = 0;
        uint8_t* png = encodePng(false, rgba.data(), kImage, kImage, &length);
        ASSERT_NE(png, nullptr);
        const std::string url = "data:image/png;base64," + base64EncodeToString(png, size_t(length));
        free(png);
        run("var image = new Image(); image.src = '" + url + "';"
            "var other = velto_native.createCanvas(false); other.width = 16; other.height = 16;"
            "quadrants(other.getContext('2d'), 0, 0);");
        ASSERT_TRUE(framesUntil([&] { return js("image.complete && image.width") == "16"; }))
            << js("image.complete") << " " << js("image.width");
    }
    void TearDown() override {
        HTMLCanvasElement::releaseAllContexts();
        AdapterTest::TearDown();
    }

    void run(const std::string& script) {
        JSGlobalContextRef js = ctx->scriptEngine()->context();
        JSStringRef source = JsUtil::createString(script.data(), script.size());
        JSValueRef thrown = nullptr;
        JSEvaluateScript(js, source, nullptr, nullptr, 1, &thrown);
        JSStringRelease(source);
        if (thrown) ADD_FAILURE() << "script threw " << JsUtil::exceptionText(js, thrown) << "\n" << script;
    }

    Canvas2DContext* nativeContext(const std::string& expression) {
        JSGlobalContextRef js = ctx->scriptEngine()->context();
        JSStringRef source = JsUtil::createString(expression.data(), expression.size());
        JSValueRef thrown = nullptr;
        JSValueRef value = JSEvaluateScript(js, source, nullptr, nullptr, 1, &thrown);
        JSStringRelease(source);
        if (thrown || !JsUtil::isObject(js, value)) return nullptr;
        return dynamic_cast<Canvas2DContext*>(static_cast<BoundObject*>(JSObjectGetPrivate(toObjectRef(value))));
    }

    void check(const Scene& scene);

    // A fresh width x height canvas (as a page's createElement makes one) as `canvas`, its context as `ctx`, then the
    // script; the pixels as the canvas texture holds them.
    Picture draw(const std::string& script, int width = kSize, int height = kSize) {
        run("var canvas = velto_native.createCanvas(false); canvas.width = " + std::to_string(width) +
            "; canvas.height = " + std::to_string(height) + "; var ctx = canvas.getContext('2d');");
        run(script);
        return readBack("ctx");
    }

    // The canvas behind a 2D context, flushed and read from its texture (GL row 0 is the top row).
    Picture readBack(const std::string& contextExpression) {
        Picture p;
        Canvas2DContext* c2d = nativeContext(contextExpression);
        if (!c2d) {
            ADD_FAILURE() << contextExpression << " is no 2D context";
            return p;
        }
        c2d->flush();
        p.width = c2d->surface()->width();
        p.height = c2d->surface()->height();
        ctx->glContext()->makeCurrent();
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c2d->texture(), 0);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
        const std::vector<uint8_t> rows = readFramebuffer(framebuffer, 0, 0, p.width, p.height);
        glDeleteFramebuffers(1, &framebuffer);
        // readFramebuffer puts GL's top row (the canvas's bottom row) first.
        p.rgba.resize(rows.size());
        const size_t stride = size_t(p.width) * 4;
        for (int y = 0; y < p.height; ++y)
            std::copy_n(&rows[size_t(p.height - 1 - y) * stride], stride, &p.rgba[size_t(y) * stride]);
        return p;
    }
};

// The reference painter and the comparison themselves: Cairo's words read as the canvas keeps
// its pixels, and the edge allowance admits a softened edge but not a moved one or a wrong
// interior.
TEST(CairoReferenceTest, ReadsAsTheCanvasKeepsPixelsAndAllowsOnlyEdgeCoverage) {
    const Picture half = cairoPicture(4, 2, [](cairo_t* cr) {
        cairoRect(cr, 0, 0, 2, 2, 1, 0, 0, 0.6);
        cairoRect(cr, 2, 0, 2, 2, 0, 0.6, 1);
    });
    EXPECT_EQ(std::vector<uint8_t>(half.at(0, 0), half.at(0, 0) + 4), (std::vector<uint8_t>{153, 0, 0, 153}));
    EXPECT_EQ(std::vector<uint8_t>(half.at(3, 1), half.at(3, 1) + 4), (std::vector<uint8_t>{0, 153, 255, 255}));

    auto square = [](double x) {
        return cairoPicture(16, 16, [x](cairo_t* cr) { cairoRect(cr, x, 4, 8, 8, 0, 0, 1); });
    };
    const Picture reference = square(4);
    EXPECT_TRUE(picturesMatch(reference, reference, 0));
    EXPECT_TRUE(picturesMatch(square(4.5), reference, 1)) << "half a pixel of edge coverage";
    EXPECT_FALSE(picturesMatch(square(6), reference, 2)) << "an edge moved by two pixels";
    Picture spot = reference;
    spot.rgba[(8 * 16 + 8) * 4 + 2] -= 10;  // one interior pixel
    EXPECT_FALSE(picturesMatch(spot, reference, 2));
    EXPECT_FALSE(picturesMatch(cairoPicture(16, 8, [](cairo_t*) {}), reference, 255)) << "sizes differ";
}

void Canvas2DSceneTest::check(const Scene& scene) {
    SCOPED_TRACE(scene.name);
    const Picture drawn = draw(scene.script);
    ASSERT_EQ(drawn.width, kSize);
    EXPECT_TRUE(probesHold(drawn, scene.probes));
    Picture reference;
    if (scene.cairo) {
        reference = cairoPicture(kSize, kSize, scene.cairo);
        EXPECT_TRUE(picturesMatch(drawn, reference, scene.cairoTolerance, scene.cairoSkip));
    }
    // The near miss must not pass either check.
    const Picture control = draw(scene.control);
    EXPECT_FALSE(probesHold(control, scene.probes)) << "control passes the probes";
    if (scene.cairo) {
        EXPECT_FALSE(picturesMatch(control, reference, scene.cairoTolerance, scene.cairoSkip))
            << "control passes Cairo";
    }
}

TEST_F(Canvas2DSceneTest, ScenesMatchTheirComputedPixelsAndCairo) {
    for (const Scene& scene : scenes()) check(scene);
}

TEST_F(Canvas2DSceneTest, ScenesOfMendedFaults) {
    for (const auto& [fault, scene] : mendedScenes()) {
        SCOPED_TRACE(fault);
        check(scene);
    }
}

TEST_F(Canvas2DSceneTest, SaveAndRestoreTable) {
    for (const SaveRestoreCase& k : saveRestoreCases()) {
        SCOPED_TRACE(k.name);
        run("var canvas = velto_native.createCanvas(false); canvas.width = 64; canvas.height = 64;"
            " var ctx = canvas.getContext('2d');");
        Canvas2DContext* c2d = nativeContext("ctx");
        ASSERT_NE(c2d, nullptr);
        for (size_t i = 0; i < k.frames.size(); ++i) {
            if (i > 0) {
                frame();
                EXPECT_FALSE(c2d->frameBegun()) << "the frame's end flushes the canvas";
            }
            run(k.frames[i]);
        }
        for (const auto& [expression, value] : k.getters) EXPECT_EQ(js(expression), value) << expression;
        const Picture drawn = readBack("ctx");
        EXPECT_TRUE(picturesMatch(drawn, cairoPicture(kSize, kSize, k.cairo), k.tolerance));
        EXPECT_FALSE(picturesMatch(drawn, cairoPicture(kSize, kSize, k.fault), k.tolerance)) << "the fault's picture";
    }
}

// Rectangles one pixel wide or high (fillRect, also turned upright, and paths of one upright
// rectangle), thinner ones, ones at fractional positions, and lines one pixel wide, each alone in rgba(0, 0, 0, 0.5): every pixel holds the share of it the shape
// covers, once. A pixel covered whole reads 127 or 128 (a pixel drawn twice reads 191).
TEST_F(Canvas2DSceneTest, ThinRectanglesAndLinesCoverEachPixelOnce) {
    struct Case {
        const char* draw;
        double x0, y0, x1, y1;  // the covered box on the canvas
    };
    const Case cases[] = {
        {"ctx.fillRect(10, 10, 1, 1)", 10, 10, 11, 11},
        {"ctx.fillRect(20, 10, 1, 4)", 20, 10, 21, 14},
        {"ctx.fillRect(30, 10, 4, 1)", 30, 10, 34, 11},
        {"ctx.fillRect(40, 10, 2, 2)", 40, 10, 42, 12},
        {"ctx.fillRect(10.5, 30, 1, 1)", 10.5, 30, 11.5, 31},
        {"ctx.fillRect(20, 30.5, 1, 3)", 20, 30.5, 21, 33.5},
        {"ctx.fillRect(30.25, 30.75, 3, 1)", 30.25, 30.75, 33.25, 31.75},
        {"ctx.fillRect(40, 30, 0.5, 4)", 40, 30, 40.5, 34},
        {"ctx.translate(50.5, 40); ctx.scale(1, 2); ctx.fillRect(0, 0, 1, 2)", 50.5, 40, 51.5, 44},
        {"ctx.translate(60, 10); ctx.rotate(Math.PI / 2); ctx.fillRect(0, 0, 4, 1)", 59, 10, 60, 14},
        {"ctx.beginPath(); ctx.rect(50, 10, 1, 1); ctx.fill()", 50, 10, 51, 11},
        {"ctx.beginPath(); ctx.rect(50.5, 20, 4, 1); ctx.fill()", 50.5, 20, 54.5, 21},
        {"ctx.beginPath(); ctx.moveTo(31, 40); ctx.lineTo(31, 44); ctx.lineTo(30, 44); ctx.lineTo(30, 40); ctx.fill()", 30, 40, 31, 44},
        {"ctx.beginPath(); ctx.moveTo(10, 50.5); ctx.lineTo(30, 50.5); ctx.stroke()", 10, 50, 30, 51},
        {"ctx.beginPath(); ctx.moveTo(10, 56); ctx.lineTo(30, 56); ctx.stroke()", 10, 55.5, 30, 56.5},
        {"ctx.beginPath(); ctx.moveTo(40.5, 44); ctx.lineTo(40.5, 60); ctx.stroke()", 40, 44, 41, 60},
        {"ctx.beginPath(); ctx.moveTo(50.25, 46); ctx.lineTo(50.25, 60); ctx.stroke()", 49.75, 46, 50.75, 60},
    };
    auto cover = [](double a, double b, int pixel) { return std::clamp(std::min(b, pixel + 1.0) - std::max(a, double(pixel)), 0.0, 1.0); };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.draw);
        const Picture p = draw(std::string("ctx.fillStyle = ctx.strokeStyle = 'rgba(0, 0, 0, 0.5)';") + k.draw);
        std::string wrong;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const double share = cover(k.x0, k.x1, x) * cover(k.y0, k.y1, y);
                const int alpha = p.at(x, y)[3];
                const bool ok = share == 1 ? (alpha == 127 || alpha == 128) : std::abs(alpha - 127.5 * share) <= 1.5;
                if (!ok || p.at(x, y)[0] || p.at(x, y)[1] || p.at(x, y)[2])
                    wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(alpha) +
                             " for " + std::to_string(share);
            }
        EXPECT_EQ(wrong, "");
    }
    // Clearing a pixel-aligned rectangle clears it and nothing beside it.
    const Picture cleared = draw("ctx.fillStyle = '#0000ff'; ctx.fillRect(0, 0, 64, 64);"
                                 " ctx.clearRect(10, 10, 1, 1); ctx.clearRect(20, 10, 1, 5); ctx.clearRect(30, 10, 4, 1);");
    auto clearedAt = [](int x, int y) {
        return (x == 10 && y == 10) || (x == 20 && y >= 10 && y < 15) || (y == 10 && x >= 30 && x < 34);
    };
    std::string wrong;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const Rgba want = clearedAt(x, y) ? kClear : kBlue;
            const uint8_t* got = cleared.at(x, y);
            if (Rgba{got[0], got[1], got[2], got[3]} != want) wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    EXPECT_EQ(wrong, "");
}

// An off-screen canvas that a game redraws every frame and never reads: each frame's end flushes
// what it recorded (before, its drawing piled up without bound), and its pixels are the last
// frame's drawing when it is read at last.
TEST_F(Canvas2DSceneTest, AnOffScreenCanvasDrawnEveryFrameKeepsOnlyOneFrameRecorded) {
    run("var off = velto_native.createCanvas(false); off.width = 64; off.height = 64;"
        " var octx = off.getContext('2d'); var drawn = 0;"
        " function tick() { drawn++; octx.clearRect(0, 0, 64, 64); octx.fillStyle = '#ff0000';"
        "  for (var i = 0; i < 20; i++) { octx.beginPath(); octx.arc(8 + (i % 5) * 12, 8 + Math.floor(i / 5) * 12, 4, 0, 7);"
        "   octx.fill(); }"
        "  octx.fillStyle = '#0000ff'; octx.fillRect(drawn % 64, 56, 1, 8); requestAnimationFrame(tick); }"
        " requestAnimationFrame(tick);");
    Canvas2DContext* c2d = nativeContext("octx");
    ASSERT_NE(c2d, nullptr);
    Shared2dContext* shared = c2d->surface()->shared();
    ASSERT_NE(shared, nullptr);
    for (int i = 0; i < 90; ++i) {
        frame();
        ASSERT_FALSE(c2d->frameBegun()) << "frame " << i;
        ASSERT_TRUE(shared->recording().empty()) << "frame " << i;
    }
    EXPECT_GE(std::stoi(js("drawn")), 89);
    const int last = std::stoi(js("drawn % 64"));
    const Picture p = readBack("octx");
    EXPECT_TRUE(probesHold(p, {{8, 8, kRed}, {56, 44, kRed}, {last, 60, kBlue}, {(last + 63) % 64, 60, kClear},
                               {(last + 1) % 64, 60, kClear}, {2, 2, kClear}}));
}

// The sprite pattern of 2D frameworks: each sprite inside save and restore at a global alpha of
// its own, moved and turned there, now and then a bar filled under the same state, over a
// background filled across the canvas. The sprites of one image draw as runs however their
// alphas differ, and the background as a clear; the bytes must be those of the same script
// with the canvas flushed after every sprite (each drawn alone) and the background filled in
// two halves.
TEST_F(Canvas2DSceneTest, SpritesAtAlphasOfTheirOwnAreTheSameBytesAsDrawnOneByOne) {
    auto script = [](bool plain) {
        return std::string("ctx.fillStyle = '#141a29';") +
               (plain ? "ctx.fillRect(0, 0, 64, 32); ctx.fillRect(0, 32, 64, 32);" : "ctx.fillRect(0, 0, 64, 64);") +
               "for (var i = 0; i < 30; i++) {"
               " ctx.save(); ctx.globalAlpha = 0.25 + (i % 7) * 0.11;"
               " ctx.translate(8 + (i * 13) % 48, 6 + (i * 7) % 50); ctx.rotate(i * 0.4);"
               " ctx.drawImage(image, -8, -8);"
               " if (i % 5 === 0) { ctx.fillStyle = '#40d060'; ctx.fillRect(-8, -12, 12 * ctx.globalAlpha, 3); }"
               " ctx.restore();" +
               (plain ? " ctx.getImageData(0, 0, 1, 1);" : "") + " }";
    };
    const Picture fast = draw(script(false));
    const Picture plain = draw(script(true));
    ASSERT_EQ(fast.rgba.size(), plain.rgba.size());
    size_t differing = 0, background = 0;
    for (size_t i = 0; i < fast.rgba.size(); i += 4) {
        differing += !std::equal(&fast.rgba[i], &fast.rgba[i] + 4, &plain.rgba[i]);
        background += Rgba{fast.rgba[i], fast.rgba[i + 1], fast.rgba[i + 2], fast.rgba[i + 3]} == Rgba{20, 26, 41, 255};
    }
    EXPECT_EQ(differing, 0u);
    // Sprites cover much of the canvas, and the background shows between them.
    EXPECT_GT(background, 200u);
    EXPECT_LT(background, size_t(kSize * kSize) * 2 / 3);
}

// Text lands where its alignment and baseline put it: an "H" row at x 4 aligned left, at 64
// centred and at 124 right-aligned, each with another baseline. The ink is measured in the
// read-back pixels against the width measureText gives.
TEST_F(Canvas2DSceneTest, TextPlacement) {
    struct Box {
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;  // ink, inclusive
    };
    auto inkIn = [](const Picture& p, int top, int bottom) {
        Box b;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.at(x, y)[3] > 100) {
                    b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
                    b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
                }
        return b;
    };
    auto script = [](bool aligned) {
        return std::string("ctx.font = '20px sans-serif'; ctx.fillStyle = '#000000';") +
               "ctx.textAlign = 'left'; ctx.textBaseline = 'top'; ctx.fillText('HHH', 4, 4);" +
               (aligned ? "ctx.textAlign = 'center';" : "") +
               "ctx.textBaseline = 'alphabetic'; ctx.fillText('HHH', 64, 60);" +
               (aligned ? "ctx.textAlign = 'right';" : "") +
               "ctx.textBaseline = 'bottom'; ctx.fillText('HHH', 124, 100);";
    };
    const int kW = 128, kH = 104;
    auto placed = [&](const Picture& p, double width) -> ::testing::AssertionResult {
        const Box top = inkIn(p, 0, 32), base = inkIn(p, 36, 64), bottom = inkIn(p, 70, 104);
        std::string why;
        if (top.x1 < 0 || base.x1 < 0 || bottom.x1 < 0) return ::testing::AssertionFailure() << "a row has no ink";
        const double inkWidth = top.x1 + 1 - top.x0;
        // Side bearings of H are a pixel or two at this size.
        if (inkWidth < width - 6 || inkWidth > width) why += " ink width " + std::to_string(inkWidth);
        if (top.x0 < 4 || top.x0 > 7) why += " left-aligned ink starts at " + std::to_string(top.x0);
        if (top.y0 < 4 || top.y0 > 10) why += " top-baseline ink starts at row " + std::to_string(top.y0);
        const double centre = (base.x0 + base.x1 + 1) / 2.0;
        if (std::abs(centre - 64) > 1.5) why += " centred ink centre " + std::to_string(centre);
        // Capitals stand on the alphabetic baseline.
        if (base.y1 < 58 || base.y1 > 60) why += " alphabetic ink ends at row " + std::to_string(base.y1);
        if (bottom.x1 + 1 > 124 || bottom.x1 + 1 < 121) why += " right-aligned ink ends at " + std::to_string(bottom.x1);
        // The bottom of the em box is below the baseline by the descent: the ink ends above 100.
        if (bottom.y1 >= 99 || bottom.y1 < 88) why += " bottom-baseline ink ends at row " + std::to_string(bottom.y1);
        if (why.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << why;
    };
    const Picture text = draw(script(true), kW, kH);
    const double width = std::strtod(js("ctx.measureText('HHH').width").c_str(), nullptr);
    EXPECT_GT(width, 30);
    EXPECT_LT(width, 60);
    EXPECT_TRUE(placed(text, width));
    EXPECT_FALSE(placed(draw(script(false), kW, kH), width)) << "the control ignores the alignment";
}

}  // namespace
}  // namespace velto::test
