// Draws the SDK bundle's pictures (bundle_images.h) into a folder as "name@2x.png" and
// "name@3x.png": plain vector shapes on Cairo, in point coordinates scaled to pixels, on a
// transparent ground. Run by the build: draw_bundle_images <output folder>.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "channel_sdk/resources/bundle_images.h"

namespace {

using namespace velto::channel_sdk::bundle_art;

// Angles are in radians; Cairo's y axis points down, so growing angles turn clockwise on the
// picture: 0 is right, kPi / 2 is down.
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};
// Splits 0xRRGGBB into Cairo's 0..1 channels: 0x6137E7 gives 97, 55 and 231 over 255, about 0.38,
// 0.22 and 0.91.
constexpr Rgb hex(unsigned v) { return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0}; }

const Rgb kBrand = hex(0x6137E7), kDark = hex(0x333333), kGrey = hex(0x999999), kLight = hex(0xE5E5E5),
          kWhite = hex(0xFFFFFF), kGold = hex(0xE6A04D), kRed = hex(0xF0524F);

void color(cairo_t* cr, Rgb c, double a = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// Only adds to the current path, so several shapes can be gathered for one fill or stroke. The new
// sub-path keeps a line from being drawn from the previous shape to the first arc; the arcs then
// join through Cairo's implicit straight edges. The radius should be at most half the shorter
// side.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Draws and then clears the current path, so a shape that is also to be filled must be built again
// or filled first with cairo_fill_preserve. The width is in points: 2 becomes 4 pixels at @2x and
// 6 at @3x. Round caps lengthen open lines by half the width at each end.
void stroke(cairo_t* cr, Rgb c, double width) {
    color(cr, c);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// Clears the path as well. Under Cairo's default winding rule, overlapping shapes traced in the
// same direction merge into one area, which the coupons and the game pad rely on.
void fill(cairo_t* cr, Rgb c, double a = 1) {
    color(cr, c, a);
    cairo_fill(cr);
}

// At angle 0 the tip points left; -kPi / 2 turns it to point down.
void chevron(cairo_t* cr, double cx, double cy, double half, double angle, Rgb c, double width) {
    // An open "<" turned by angle around its centre.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, half / 2, -half);
    cairo_line_to(cr, -half / 2, 0);
    cairo_line_to(cr, half / 2, half);
    cairo_restore(cr);
    // The path is not part of the state Cairo saves, so the turned points survive the restore
    // while the caller's coordinates are back in force.
    stroke(cr, c, width);
}

// Strokes at once, so any path still pending would be drawn with it. The mark starts at the left,
// dips to 0.85 of s and rises to the right; for the 18-point radio button s is 8.28 and the points
// are about (4.9, 9.5), (8, 12.4) and (13.1, 6.2).
void check(cairo_t* cr, double x, double y, double s, Rgb c, double width) {
    cairo_move_to(cr, x, y + s * 0.5);
    cairo_line_to(cr, x + s * 0.38, y + s * 0.85);
    cairo_line_to(cr, x + s, y + s * 0.1);
    stroke(cr, c, width);
}

// Path only, left for the caller to fill or outline: two mirrored curves from the bottom tip up to
// the dent between the lobes and back.
void heart(cairo_t* cr, double cx, double cy, double s) {
    cairo_move_to(cr, cx, cy + s * 0.45);
    cairo_curve_to(cr, cx - s * 0.9, cy - s * 0.1, cx - s * 0.45, cy - s * 0.75, cx, cy - s * 0.25);
    cairo_curve_to(cr, cx + s * 0.45, cy - s * 0.75, cx + s * 0.9, cy - s * 0.1, cx, cy + s * 0.45);
    cairo_close_path(cr);
}

// Path only. The head ends at cy - 0.02 s and the shoulders begin at cy + 0.08 s, which leaves a
// gap between them; closing the half circle gives the flat base.
void person(cairo_t* cr, double cx, double cy, double s) {
    // Head over shoulders, s the figure's height.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy - s * 0.22, s * 0.2, 0, 2 * kPi);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy + s * 0.5, s * 0.42, kPi, 2 * kPi);
    cairo_close_path(cr);
}

// CLEAR erases to transparent whatever the source colour is, so this has to follow all painting of
// the card, or later fills would close the holes. It expects an empty path, since the first arc
// would otherwise be joined to it.
void notches(cairo_t* cr, double x, double h, double r) {
    // A coupon's tear line: half circles punched out of the top and bottom edges at x.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_arc(cr, x, 0, r, 0, 2 * kPi);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, h, r, 0, 2 * kPi);
    cairo_fill(cr);
    // Without going back to OVER, whatever is drawn next in this context would erase instead of
    // paint.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// Paints one picture with the origin at its top left corner, in points. It needs a fresh context
// for each picture, because clip, line settings and source colour are left as the last step set
// them.
void draw(cairo_t* cr, const BundleImage& im) {
    const double w = im.width, h = im.height;
    // Used by the tab icons alone: grey when normal, brand colour when selected.
    const Rgb tab = im.variant ? kBrand : kGrey;
    switch (im.art) {
    case Art::BackArrow: chevron(cr, w / 2, h / 2, h * 0.3, 0, kDark, 2); break;
    case Art::MoreDots:
        for (int i = -1; i <= 1; ++i) {
            // Separates the dots; without it the arcs would be linked by lines and the fill would
            // cover the space between them.
            cairo_new_sub_path(cr);
            cairo_arc(cr, w / 2 + i * w * 0.28, h / 2, w * 0.08, 0, 2 * kPi);
        }
        fill(cr, kDark);
        break;
    case Art::Avatar:
        cairo_arc(cr, w / 2, h / 2, w / 2, 0, 2 * kPi);
        fill(cr, kLight);
        // The fill used up the circle, so it is traced again for the clip, which confines the
        // figure to the disc for the rest of this picture.
        cairo_arc(cr, w / 2, h / 2, w / 2, 0, 2 * kPi);
        cairo_clip(cr);
        person(cr, w / 2, h * 0.55, h * 0.7);
        fill(cr, kWhite);
        break;
    case Art::FloatRight:
    case Art::FloatLeft:
    case Art::FloatCenter: {
        // The disc's centre sits on the screen edge when docked: the half that shows.
        const double r = h / 2;
        // Docked right, the 30 by 60 picture has its centre at x = 30 with radius 30, so the disc
        // runs from 0 to 60 and only its left half lies on the canvas.
        const double cx = im.art == Art::FloatRight ? w : im.art == Art::FloatLeft ? 0 : w / 2;
        cairo_arc(cr, cx, h / 2, r, 0, 2 * kPi);
        fill(cr, kBrand);
        cairo_arc(cr, cx, h / 2, r * 0.62, 0, 2 * kPi);
        stroke(cr, kWhite, r * 0.12);
        // The dot moves inward to stay whole when docked: on the right its centre is at 30 - 6 =
        // 24 and its radius 5.4, so it ends at 29.4, inside the 30-point width.
        const double dx = im.art == Art::FloatRight ? -r * 0.2 : im.art == Art::FloatLeft ? r * 0.2 : 0;
        cairo_arc(cr, cx + dx, h / 2, r * 0.18, 0, 2 * kPi);
        fill(cr, kWhite);
        break;
    }
    case Art::TitleIcon:
        roundRect(cr, 0, 0, w, h, w * 0.22);
        fill(cr, kBrand);
        cairo_arc(cr, w / 2, h / 2, w * 0.3, 0, 2 * kPi);
        stroke(cr, kGold, w * 0.1);
        cairo_move_to(cr, w / 2, h * 0.32);
        cairo_line_to(cr, w / 2, h * 0.68);
        stroke(cr, kWhite, w * 0.08);
        break;
    case Art::RadioOff:
        // The inset of 1 keeps the outline on the canvas: at 18 points the ring reaches 8 + 0.6 =
        // 8.6 of the 9 available.
        cairo_arc(cr, w / 2, h / 2, w / 2 - 1, 0, 2 * kPi);
        stroke(cr, kGrey, 1.2);
        break;
    case Art::RadioOn:
        cairo_arc(cr, w / 2, h / 2, w / 2, 0, 2 * kPi);
        fill(cr, kBrand);
        check(cr, w * 0.27, h * 0.3, w * 0.46, kWhite, 1.6);
        break;
    case Art::ChevronDown: chevron(cr, w / 2, h / 2, w * 0.3, -kPi / 2, kGrey, 1.5); break;
    case Art::CouponCard: {
        // A stub of 36 points at the left, the tear line 179 points from the right: the parts
        // that stay put when the row stretches the card.
        roundRect(cr, 0, 0, w, h, 6);
        fill(cr, kWhite);
        roundRect(cr, 0, 0, 36, h, 6);
        // Squares off the stub's right corners: the rectangle covers x 30 to 36 and merges with
        // the rounded shape in the same fill.
        cairo_rectangle(cr, 30, 0, 6, h);
        fill(cr, kBrand);
        // For the 240-point card this is x = 61.
        const double tear = w - 179;
        // Dashes of 4 with gaps of 3; the round caps of the 1-point line make them look like 5 and
        // 2.
        const double dash[] = {4, 3};
        cairo_set_dash(cr, dash, 2, 0);
        cairo_move_to(cr, tear, 8);
        cairo_line_to(cr, tear, h - 8);
        stroke(cr, kLight, 1);
        // The dash pattern stays in the context until it is reset and would break up later
        // outlines.
        cairo_set_dash(cr, nullptr, 0, 0);
        notches(cr, tear, h, 6);
        break;
    }
    case Art::CouponBg: {
        const Rgb c = im.variant ? kBrand : hex(0xC8C8C8);
        roundRect(cr, 0, 0, w, h, 8);
        fill(cr, c);
        const double tear = w * 0.32;
        roundRect(cr, tear, 0, w - tear, h, 8);
        // Squares the white panel's left corners. Both shapes must go into one fill: painted
        // separately at 0.92, their overlap would come out whiter than the rest.
        cairo_rectangle(cr, tear, 0, 8, h);
        fill(cr, kWhite, 0.92);
        notches(cr, tear, h, 7);
        break;
    }
    case Art::EmojiFace: {
        // Leaves room for the outline: 14 - 1.5 + 0.8 = 13.3 points from the centre of a 28-point
        // picture.
        const double r = w / 2 - 1.5;
        cairo_arc(cr, w / 2, h / 2, r, 0, 2 * kPi);
        stroke(cr, kGrey, 1.6);
        for (double ex : {-0.35, 0.35}) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, w / 2 + ex * r, h / 2 - 0.25 * r, r * 0.1, 0, 2 * kPi);
        }
        fill(cr, kGrey);
        // With y pointing down, the arc from 0.15 to 0.85 of kPi runs through the bottom of the
        // circle, which makes the mouth a smile.
        cairo_arc(cr, w / 2, h / 2 + 0.05 * r, r * 0.5, 0.15 * kPi, 0.85 * kPi);
        stroke(cr, kGrey, 1.6);
        break;
    }
    case Art::KeyboardKeys:
        roundRect(cr, 1.5, h * 0.22, w - 3, h * 0.56, 3);
        stroke(cr, kGrey, 1.6);
        // Two rows of five keys, then the space bar, are gathered into one path and filled
        // together.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 5; ++col) cairo_rectangle(cr, w * (0.17 + col * 0.14), h * (0.33 + row * 0.13), w * 0.08, h * 0.07);
        cairo_rectangle(cr, w * 0.3, h * 0.6, w * 0.4, h * 0.07);
        fill(cr, kGrey);
        break;
    case Art::DeleteKey: {
        const double x0 = w * 0.12, x1 = w * 0.88, y0 = h * 0.2, y1 = h * 0.8, tip = w * 0.32;
        cairo_move_to(cr, x0, h / 2);
        cairo_line_to(cr, tip, y0);
        cairo_line_to(cr, x1, y0);
        cairo_line_to(cr, x1, y1);
        cairo_line_to(cr, tip, y1);
        cairo_close_path(cr);
        stroke(cr, kDark, 1.6);
        // The cross is centred on the key's rectangular part, not on the whole outline, and nudged
        // 1 point right: at 36 points wide, (11.52 + 31.68) / 2 + 1 = 22.6.
        const double cx = (tip + x1) / 2 + 1, s = h * 0.14;
        cairo_move_to(cr, cx - s, h / 2 - s);
        cairo_line_to(cr, cx + s, h / 2 + s);
        cairo_move_to(cr, cx + s, h / 2 - s);
        cairo_line_to(cr, cx - s, h / 2 + s);
        stroke(cr, kDark, 1.6);
        break;
    }
    case Art::GamePlace:
        roundRect(cr, 0, 0, w, h, w * 0.2);
        fill(cr, kLight);
        // A radius of half the height turns the bar into a pill.
        roundRect(cr, w * 0.18, h * 0.36, w * 0.64, h * 0.3, h * 0.15);
        fill(cr, kWhite);
        // Two crossing bars, both centred at (0.35 w, 0.51 h), merge into the plus of the
        // direction pad.
        cairo_rectangle(cr, w * 0.28, h * 0.49, w * 0.14, h * 0.04);
        cairo_rectangle(cr, w * 0.33, h * 0.44, w * 0.04, h * 0.14);
        fill(cr, kGrey);
        cairo_arc(cr, w * 0.64, h * 0.47, w * 0.03, 0, 2 * kPi);
        cairo_new_sub_path(cr);
        cairo_arc(cr, w * 0.7, h * 0.55, w * 0.03, 0, 2 * kPi);
        fill(cr, kGrey);
        break;
    case Art::EmptyTray:
        // The back of the box goes first so that the filled front, drawn next, covers the lower
        // half of its line where they meet.
        cairo_move_to(cr, w * 0.2, h * 0.45);
        cairo_line_to(cr, w * 0.35, h * 0.2);
        cairo_line_to(cr, w * 0.65, h * 0.2);
        cairo_line_to(cr, w * 0.8, h * 0.45);
        stroke(cr, kGrey, 2);
        cairo_move_to(cr, w * 0.2, h * 0.45);
        cairo_line_to(cr, w * 0.4, h * 0.45);
        cairo_line_to(cr, w * 0.44, h * 0.55);
        cairo_line_to(cr, w * 0.56, h * 0.55);
        cairo_line_to(cr, w * 0.6, h * 0.45);
        cairo_line_to(cr, w * 0.8, h * 0.45);
        cairo_line_to(cr, w * 0.8, h * 0.82);
        cairo_line_to(cr, w * 0.2, h * 0.82);
        cairo_close_path(cr);
        color(cr, kLight);
        // Keeps the path so that the same outline can be stroked over the fill.
        cairo_fill_preserve(cr);
        stroke(cr, kGrey, 2);
        break;
    case Art::Banner: {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, h);
        cairo_pattern_add_color_stop_rgb(p, 0, kBrand.r, kBrand.g, kBrand.b);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.55, 0.42, 0.95);
        cairo_rectangle(cr, 0, 0, w, h);
        // The context takes its own reference to the gradient, so it can be released right after
        // the fill.
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        for (int i = 0; i < 3; ++i) {
            // The bubbles step right and alternate in height: at 375 by 120 their corners are
            // (206.25, 30), (255, 54) and (303.75, 30), with opacity falling from 0.85 through 0.7
            // to 0.55.
            const double x = w * (0.55 + i * 0.13), y = h * (0.25 + (i % 2) * 0.2), bw = w * 0.1, bh = h * 0.28;
            roundRect(cr, x, y, bw, bh, bh * 0.3);
            // The tail is left open because a fill closes it by itself.
            cairo_move_to(cr, x + bw * 0.2, y + bh);
            cairo_line_to(cr, x + bw * 0.2, y + bh * 1.35);
            cairo_line_to(cr, x + bw * 0.5, y + bh);
            fill(cr, kWhite, 0.85 - i * 0.15);
        }
        roundRect(cr, w * 0.08, h * 0.36, w * 0.3, h * 0.1, h * 0.05);
        roundRect(cr, w * 0.08, h * 0.54, w * 0.2, h * 0.08, h * 0.04);
        fill(cr, kWhite, 0.9);
        break;
    }
    case Art::Heart:
        heart(cr, w / 2, h / 2 + h * 0.05, w * 0.55);
        if (im.variant) {
            fill(cr, kRed);
        } else {
            stroke(cr, kGrey, 1.4);
        }
        break;
    case Art::Ribbon: {
        // Deeper gold for higher levels.
        const double t = std::min(1.0, (im.variant - 1) / double(kRibbonLevels - 1));
        // Level 1 takes the brand colour instead of gold. For the others red stays fixed while
        // green and blue shrink: at level 5 green is 160 * 0.7 = 112 and blue 77 * 0.4, about 31.
        const Rgb c = im.variant == 1 ? kBrand : Rgb{kGold.r, kGold.g * (1 - 0.3 * t), kGold.b * (1 - 0.6 * t)};
        // A pale band with its edges half-way to the colour: the ribbon's text is written on it
        // in the level's full colour.
        auto towardWhite = [&](double k) { return Rgb{c.r + (1 - c.r) * k, c.g + (1 - c.g) * k, c.b + (1 - c.b) * k}; };
        cairo_rectangle(cr, 0, 0, w, h);
        fill(cr, towardWhite(0.85));
        // A 1-point line centred at 1.5 covers 1 to 2 points, which falls on whole pixels at both
        // scales and keeps the edges sharp.
        cairo_move_to(cr, 0, 1.5);
        cairo_line_to(cr, w, 1.5);
        cairo_move_to(cr, 0, h - 1.5);
        cairo_line_to(cr, w, h - 1.5);
        stroke(cr, towardWhite(0.5), 1);
        break;
    }
    case Art::TabPerson:
        person(cr, w / 2, h * 0.52, h * 0.8);
        if (im.variant) fill(cr, tab); else stroke(cr, tab, 1.5);
        break;
    case Art::TabGift:
        cairo_rectangle(cr, w * 0.15, h * 0.35, w * 0.7, h * 0.55);
        cairo_move_to(cr, w * 0.5, h * 0.35);
        cairo_line_to(cr, w * 0.5, h * 0.9);
        cairo_move_to(cr, w * 0.5, h * 0.35);
        // Each loop of the bow leaves the knot at the middle of the lid and comes back to it.
        cairo_curve_to(cr, w * 0.2, h * 0.05, w * 0.15, h * 0.35, w * 0.5, h * 0.35);
        cairo_curve_to(cr, w * 0.85, h * 0.35, w * 0.8, h * 0.05, w * 0.5, h * 0.35);
        stroke(cr, tab, 1.5);
        if (im.variant) {
            // The stroke has cleared the path, so the box is traced again for the tint, which lies
            // over the outline.
            cairo_rectangle(cr, w * 0.15, h * 0.35, w * 0.7, h * 0.55);
            fill(cr, tab, 0.35);
        }
        break;
    case Art::TabTasks:
        roundRect(cr, w * 0.18, h * 0.12, w * 0.64, h * 0.78, 2);
        stroke(cr, tab, 1.5);
        if (im.variant) {
            roundRect(cr, w * 0.18, h * 0.12, w * 0.64, h * 0.78, 2);
            fill(cr, tab, 0.35);
        }
        // The ticks stroke themselves, so they must come before the text lines' path is begun.
        check(cr, w * 0.3, h * 0.3, w * 0.18, tab, 1.4);
        check(cr, w * 0.3, h * 0.56, w * 0.18, tab, 1.4);
        cairo_move_to(cr, w * 0.54, h * 0.4);
        cairo_line_to(cr, w * 0.7, h * 0.4);
        cairo_move_to(cr, w * 0.54, h * 0.66);
        cairo_line_to(cr, w * 0.7, h * 0.66);
        stroke(cr, tab, 1.4);
        break;
    case Art::TabBook:
        cairo_move_to(cr, w * 0.5, h * 0.25);
        cairo_curve_to(cr, w * 0.38, h * 0.16, w * 0.22, h * 0.16, w * 0.1, h * 0.22);
        cairo_line_to(cr, w * 0.1, h * 0.82);
        cairo_curve_to(cr, w * 0.22, h * 0.76, w * 0.38, h * 0.76, w * 0.5, h * 0.85);
        cairo_curve_to(cr, w * 0.62, h * 0.76, w * 0.78, h * 0.76, w * 0.9, h * 0.82);
        cairo_line_to(cr, w * 0.9, h * 0.22);
        cairo_curve_to(cr, w * 0.78, h * 0.16, w * 0.62, h * 0.16, w * 0.5, h * 0.25);
        cairo_close_path(cr);
        // The tint is laid under the outline here, and preserving the path lets one tracing serve
        // both.
        if (im.variant) {
            color(cr, tab, 0.35);
            cairo_fill_preserve(cr);
        }
        stroke(cr, tab, 1.5);
        cairo_move_to(cr, w * 0.5, h * 0.25);
        cairo_line_to(cr, w * 0.5, h * 0.85);
        stroke(cr, tab, 1.5);
        break;
    case Art::TabHeadset:
        cairo_arc(cr, w / 2, h * 0.55, w * 0.34, kPi, 2 * kPi);
        stroke(cr, tab, 1.5);
        // The cups cover the ends of the band, which come down at 0.16 w and 0.84 w.
        roundRect(cr, w * 0.1, h * 0.5, w * 0.18, h * 0.3, 2);
        roundRect(cr, w * 0.72, h * 0.5, w * 0.18, h * 0.3, 2);
        if (im.variant) fill(cr, tab); else stroke(cr, tab, 1.5);
        // The microphone arm starts at the middle of the right cup's lower edge.
        cairo_move_to(cr, w * 0.81, h * 0.8);
        cairo_curve_to(cr, w * 0.81, h * 0.92, w * 0.7, h * 0.92, w * 0.58, h * 0.92);
        stroke(cr, tab, 1.5);
        break;
    case Art::TickBox:
        // The 1-point inset leaves room for the outer half of the 1.2-point outline.
        roundRect(cr, 1, 1, w - 2, h - 2, 3);
        if (im.variant) {
            fill(cr, kBrand);
            check(cr, w * 0.25, h * 0.28, w * 0.5, kWhite, 1.6);
        } else {
            stroke(cr, kGrey, 1.2);
        }
        break;
    case Art::Eye:
        if (im.variant) {
            // Open: both lids and the iris.
            cairo_move_to(cr, w * 0.1, h * 0.5);
            cairo_curve_to(cr, w * 0.3, h * 0.18, w * 0.7, h * 0.18, w * 0.9, h * 0.5);
            cairo_curve_to(cr, w * 0.7, h * 0.82, w * 0.3, h * 0.82, w * 0.1, h * 0.5);
            stroke(cr, kDark, 1.4);
            cairo_arc(cr, w / 2, h / 2, w * 0.13, 0, 2 * kPi);
            fill(cr, kDark);
        } else {
            // Closed: the lid bent down, lashes below it.
            cairo_move_to(cr, w * 0.1, h * 0.4);
            cairo_curve_to(cr, w * 0.3, h * 0.72, w * 0.7, h * 0.72, w * 0.9, h * 0.4);
            stroke(cr, kGrey, 1.4);
            for (double x : {0.3, 0.5, 0.7}) {
                cairo_move_to(cr, w * x, h * 0.64);
                // Lashes fan outward in proportion to their distance from the middle: those at
                // 0.3, 0.5 and 0.7 end at 0.2, 0.5 and 0.8 of the width.
                cairo_line_to(cr, w * (x + (x - 0.5) * 0.5), h * 0.82);
            }
            stroke(cr, kGrey, 1.2);
        }
        break;
    }
}

}  // namespace

// Returns 2 for wrong usage and 1 at the first failure, leaving the pictures already finished in
// the folder; 0 means every picture was written at each scale.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code ec;
    // A folder that already exists is not an error, so the tool can run again on the same output.
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "cannot make %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    for (const BundleImage& im : kBundleImages) {
        for (int scale : kBundleScales) {
            // A new ARGB32 surface starts fully transparent. Cairo reports a failed creation
            // through the surface's status rather than a null pointer, so it surfaces when the PNG
            // is written.
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, im.width * scale, im.height * scale);
            cairo_t* cr = cairo_create(surface);
            // Lets draw work in points at either scale: a 24-point icon fills 48 pixels at 2 and
            // 72 at 3.
            cairo_scale(cr, scale, scale);
            draw(cr, im);
            cairo_destroy(cr);
            const std::string file = (out / (std::string(im.name) + "@" + std::to_string(scale) + "x.png")).string();
            // Written under a temporary name and moved: a half-written picture never stands in the folder.
            const std::string tmp = file + ".tmp";
            const cairo_status_t status = cairo_surface_write_to_png(surface, tmp.c_str());
            // Released before the status is looked at, so the error return leaks nothing.
            cairo_surface_destroy(surface);
            if (status != CAIRO_STATUS_SUCCESS) {
                std::fprintf(stderr, "cannot write %s: %s\n", tmp.c_str(), cairo_status_to_string(status));
                return 1;
            }
            // The temporary file is in the same folder, so the move stays within one file system
            // and replaces a picture left by an earlier run.
            std::filesystem::rename(tmp, file, ec);
            if (ec) {
                std::fprintf(stderr, "cannot write %s: %s\n", file.c_str(), ec.message().c_str());
                return 1;
            }
        }
    }
    // Frees Cairo's internal caches, which leak checkers would otherwise report. It is allowed
    // only once no Cairo object is alive, hence after the loops have destroyed each context and
    // surface.
    cairo_debug_reset_static_data();
    return 0;
}
