/*
 * Turns drawing commands into float paths on the current fill and stroke records, keeping the pen
 * and the bounds in step. A style command opens a record and makes it current; a path command then
 * appends to whichever records are current, moves the pen and marks the shape dirty. Styles are
 * therefore order-dependent: one set later leaves earlier paths untouched. The records list owns
 * the path data, while currentFill and currentStroke only point into it.
 */
#include "runtime/render/display/model/display_shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/render/display/model/display_geometry.h"

namespace velto {

namespace {
constexpr double kTwoPi = 6.283185307179586;
// Slightly more than π/2, so four quarters pass kTwoPi and a full turn from 0 closes in four
// segments.
constexpr double kQuarter = 1.5707964;

// A path is one flat run of floats, each command code followed by its coordinates: moveTo(5, 6)
// adds 1, 5, 6.
void moveTo(NrGraphicsRecord& r, float x, float y) { r.path.insert(r.path.end(), {1, x, y}); }
void lineTo(NrGraphicsRecord& r, float x, float y) { r.path.insert(r.path.end(), {2, x, y}); }
void quadTo(NrGraphicsRecord& r, float cx, float cy, float x, float y) {
    r.path.insert(r.path.end(), {3, cx, cy, x, y});
}
void cubicTo(NrGraphicsRecord& r, float ax, float ay, float bx, float by, float x, float y) {
    r.path.insert(r.path.end(), {4, ax, ay, bx, by, x, y});
}
}  // namespace

// A value above 0xFFFFFF gets its red byte forced to 0xFF. 0x336699 with alpha 1 gives 0x336699FF.
uint32_t packGraphicsColor(uint32_t rgb, float alpha) {
    uint32_t c = rgb << 8;
    if (rgb > 0xFFFFFF) c |= 0xFF000000u;
    return (c & ~0xFFu) | (saturatingUint32(double(alpha) * 255) & 0xFF);
}

void appendArc(NrGraphicsRecord& rec, float cx, float cy, float rx, float ry, double start,
               double end, bool anticlockwise) {
    if (!std::isfinite(start) || !std::isfinite(end)) return;
    // More than a full turn draws the same figure: one turn is what gets recorded.
    if (!anticlockwise && end - start > kTwoPi) end = start + kTwoPi;
    if (anticlockwise && start - end > kTwoPi) end = start - kTwoPi;
    auto px = [&](double t) { return float(cx + rx * std::cos(t)); };
    auto py = [&](double t) { return float(cy + ry * std::sin(t)); };
    // r is how far start lies past a quarter boundary, so a clockwise arc from 0.5 ends its first
    // segment at 1.5707964. A start less than 0.001 before a boundary counts as on it, which
    // avoids a sliver of a segment.
    double r = std::fmod(start, kQuarter);
    if (kQuarter - r < 0.001) r -= kQuarter;
    double b = anticlockwise ? std::max(start + (-kQuarter - r), end)
                             : std::min(start + (kQuarter - r), end);
    if (rec.lastX != px(start) || rec.lastY != py(start)) moveTo(rec, px(start), py(start));
    double a = start;
    // The segments run to the end angle: when the first is short, a full turn takes a fifth.
    // The bound only guards against rounding; a turn never needs more than six.
    for (int segment = 0; segment < 8; ++segment) {
        // Handle length as a share of the radius, about 0.5523 for a quarter turn. Anticlockwise,
        // b - a and so k are negative, which turns the handles round.
        double k = std::tan((b - a) / 4) * 4 / 3;
        cubicTo(rec, float(px(a) - k * rx * std::sin(a)), float(py(a) + k * ry * std::cos(a)),
                float(px(b) + k * rx * std::sin(b)), float(py(b) - k * ry * std::cos(b)), px(b),
                py(b));
        // min and max hand back end itself, so the exact comparison is reliable.
        if (b == end) break;
        a = b;
        b = anticlockwise ? std::max(b - kQuarter, end) : std::min(b + kQuarter, end);
    }
}

NrShape::NrShape() : NrDisplayObject(kNrShape) { ownerId = id; }

NrShape::~NrShape() {
    records.clear();
    if (rasterTexture) rasterTexture->release();
    rasterTexture = nullptr;
}

void NrShape::measureContentBounds(NrRect& r, bool) { r = contentBounds; }

template <class F>
void NrShape::eachCurrent(F f) {
    // Fill and stroke are independent: a path command may reach both, one or neither, and with
    // neither its caller still moves the pen.
    if (currentFill) f(*currentFill);
    if (currentStroke) f(*currentStroke);
}

void NrShape::changed() {
    graphicsDirty = 1;
    markDirty(this, true);
}

// Stretches the bounds to a point plus the reach of the stroke now in force. With thickness 3, a
// first point at (10, 10) spans 9 to 12 on both axes. Only the size is rounded up, not the origin.
void NrShape::include(float px, float py) {
    minX = std::min(minX, px - float(strokeExpandBefore));
    maxX = std::max(maxX, px + float(strokeExpandAfter));
    minY = std::min(minY, py - float(strokeExpandBefore));
    maxY = std::max(maxY, py + float(strokeExpandAfter));
    contentBounds = {minX, minY, std::ceil(maxX - minX), std::ceil(maxY - minY)};
}

// After setMoveTo the pen is not yet in the bounds, so the next drawing command adds it first:
// from (50, 50) a line to (20, 20) spans 20 to 50. A move with no drawing after it widens nothing.
void NrShape::extendPen(float px, float py) {
    if (!penInBounds) {
        include(penX, penY);
        penInBounds = 1;
    }
    penX = px;
    penY = py;
    include(px, py);
}

void NrShape::setBeginFill(uint32_t rgb, float alpha) {
    auto rec = std::make_unique<NrSolidFillRecord>();
    rec->color = packGraphicsColor(rgb, alpha);
    NrGraphicsRecord* raw = rec.get();
    // Under the current stroke, so the outline is drawn over the fill.
    auto at = std::find_if(records.begin(), records.end(),
                           [&](auto& p) { return p.get() == currentStroke; });
    // Inserting shifts the unique_ptrs, not the records they own, so currentStroke and raw stay
    // valid.
    if (currentStroke && at != records.end()) records.insert(at, std::move(rec));
    else records.push_back(std::move(rec));
    currentFill = raw;
    if (records.size() >= 2) moveTo(*raw, penX, penY);
}

void NrShape::setBeginGradientFill(uint32_t type, const uint32_t* words, uint32_t stops) {
    auto rec = std::make_unique<NrGradientFillRecord>();
    rec->gradientType = type;
    // Copies 6 matrix words and two per stop, 12 for 3 stops; the caller must guarantee that words
    // holds them.
    rec->data.assign(words, words + 6 + 2 * uint64_t(stops));
    currentFill = rec.get();
    records.push_back(std::move(rec));
    if (records.size() >= 2) moveTo(*currentFill, penX, penY);
}

// The finished record stays in the list; later path commands just no longer reach it.
void NrShape::setEndFill() { currentFill = nullptr; }

void NrShape::setLineStyle(int32_t thickness, uint32_t rgb, float alpha) {
    if (thickness <= 0) {
        currentStroke = nullptr;
        strokeExpandBefore = strokeExpandAfter = 0;
        return;
    }
    auto rec = std::make_unique<NrStrokeRecord>();
    rec->thickness = thickness;
    rec->color = packGraphicsColor(rgb, alpha);
    currentStroke = rec.get();
    records.push_back(std::move(rec));
    moveTo(*currentStroke, penX, penY);
    if (thickness == 1) {
        strokeExpandBefore = 0;
        strokeExpandAfter = 1;
    } else if (thickness == 3) {
        strokeExpandBefore = 1;
        strokeExpandAfter = 2;
    } else {
        // Half the thickness, rounded up, on both sides: 5 gives 3 and 3.
        strokeExpandBefore = strokeExpandAfter = int32_t(std::ceil(thickness * 0.5));
    }
}

void NrShape::rectPath(NrGraphicsRecord& r, float x, float y, float w, float h) {
    moveTo(r, x, y);
    lineTo(r, x + w, y);
    lineTo(r, x + w, y + h);
    lineTo(r, x, y + h);
    lineTo(r, x, y);
}

void NrShape::setDrawRect(float x, float y, float w, float h) {
    eachCurrent([&](NrGraphicsRecord& r) { rectPath(r, x, y, w, h); });
    include(x + w, y + h);
    extendPen(x, y);
    changed();
}

// An eh of -1 reuses ew's radius, and a negative radius gives a plain rectangle. Radii are capped
// at half of each side: 100 by 40 with ew 20 and eh -1 gets 10 by 10 corners, while 40 by 40 with
// ew and eh 40 has no straight edge left and becomes one arc.
void NrShape::roundRectPath(NrGraphicsRecord& r, float x, float y, float w, float h, float ew,
                            float eh) {
    float rx = ew * 0.5f;
    float ry = eh == -1 ? rx : eh * 0.5f;
    if (rx < 0 || ry < 0) {
        rectPath(r, x, y, w, h);
        return;
    }
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    if (rx != w / 2 || ry != h / 2) {
        moveTo(r, x + w, y + h - ry);
        quadTo(r, x + w, y + h, x + w - rx, y + h);
        lineTo(r, x + rx, y + h);
        quadTo(r, x, y + h, x, y + h - ry);
        lineTo(r, x, y + ry);
        quadTo(r, x, y, x + rx, y);
        lineTo(r, x + w - rx, y);
        quadTo(r, x + w, y, x + w, y + ry);
        lineTo(r, x + w, y + h - ry);
    } else {
        appendArc(r, x + rx, y + ry, rx, rx != ry ? ry : rx, 0, kTwoPi, false);
    }
}

void NrShape::setDrawRoundRect(float x, float y, float w, float h, float ew, float eh) {
    eachCurrent([&](NrGraphicsRecord& r) { roundRectPath(r, x, y, w, h, ew, eh); });
    include(x, y);
    include(x + w, y + h);
    float ry = eh == 0 ? ew * 0.5f : eh * 0.5f;
    extendPen(x + w, y + h - ry);
    changed();
}

void NrShape::addCircle(float x, float y, float r) {
    eachCurrent([&](NrGraphicsRecord& rec) { appendArc(rec, x, y, r, r, 0, kTwoPi, false); });
    // A margin of 1 before and 2 after comes on top of the stroke's: without a stroke, radius 10
    // about 0 spans -11 to 12.
    include(x - r - 1, y - r - 1);
    include(x + r + 2, y + r + 2);
    extendPen(x + r, y);
    changed();
}

void NrShape::setDrawEllipse(float x, float y, float w, float h) {
    eachCurrent([&](NrGraphicsRecord& rec) {
        appendArc(rec, x + w / 2, y + h / 2, w / 2, h / 2, 0, kTwoPi, false);
    });
    include(x - 1, y - 1);
    include(x + w + 2, y + h + 2);
    extendPen(x + w, y + h / 2);
    changed();
}

void NrShape::setMoveTo(float x, float y) {
    eachCurrent([&](NrGraphicsRecord& r) { moveTo(r, x, y); });
    penInBounds = 0;
    penX = x;
    penY = y;
    changed();
}

void NrShape::setLineTo(float x, float y) {
    eachCurrent([&](NrGraphicsRecord& r) { lineTo(r, x, y); });
    extendPen(x, y);
    changed();
}

void NrShape::setCurveTo(float cx, float cy, float x, float y) {
    eachCurrent([&](NrGraphicsRecord& r) { quadTo(r, cx, cy, x, y); });
    // A Bézier curve stays inside the hull of its points, so including the control point covers it
    // without solving for extremes.
    include(cx, cy);
    include(x, y);
    extendPen(x, y);
    changed();
}

void NrShape::setCubicCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    eachCurrent([&](NrGraphicsRecord& r) { cubicTo(r, c1x, c1y, c2x, c2y, x, y); });
    include(c1x, c1y);
    include(c2x, c2y);
    include(x, y);
    extendPen(x, y);
    changed();
}

// Expects the arc in rising angle order, hence the swapped ends for an anticlockwise one. Nearly
// equal angles count as a full circle. For radius 100 from 0 to 1.6, quarters 0 and 1 set the
// largest x and y to 100, and the end point's x of about -2.9 rounds out to -3.
void NrShape::arcBounds(float cx, float cy, float r, float s, float e) {
    if (std::fabs(s - e) < 0.01f) {
        include(cx - r, cy - r);
        include(cx + r, cy + r);
        return;
    }
    double ep = s > e ? double(e) + 6.2831855 : double(e);
    double x0 = r * std::cos(double(s)), y0 = r * std::sin(double(s));
    double x1 = r * std::cos(ep), y1 = r * std::sin(ep);
    double minx = std::min(x0, x1), maxx = std::max(x0, x1);
    double miny = std::min(y0, y1), maxy = std::max(y0, y1);
    double kFirst = std::ceil(s / kQuarter), kLast = std::trunc(ep / kQuarter);
    // Only whole quarter turns from 0 upwards set an extreme, and four in a row set them all;
    // counting through a range a script made huge would never end.
    double k0 = std::max(kFirst, 0.0);
    if (std::isfinite(k0) && std::isfinite(kLast) && kLast >= k0) {
        // Counted by an integer: past 2^53 a double quarter index no longer steps by one.
        const int first = int(std::fmod(k0, 4.0));
        for (int i = 0; i < 4 && k0 + i <= kLast; ++i) {
            switch ((first + i) % 4) {
                case 0: maxx = r; break;
                case 1: maxy = r; break;
                case 2: minx = -r; break;
                case 3: miny = -r; break;
            }
        }
    }
    include(float(std::floor(minx) + cx), float(std::floor(miny) + cy));
    include(float(std::ceil(maxx) + cx), float(std::ceil(maxy) + cy));
}

void NrShape::setDrawArc(float x, float y, float r, float start, float end, bool anticlockwise) {
    // Equal angles mean a full turn. An end on the wrong side of start is shifted by one turn:
    // clockwise from 3 to 1 becomes 3 to about 7.283.
    double s = start, e = end;
    if (!anticlockwise && e <= s) e += kTwoPi;
    if (anticlockwise && e >= s) e -= kTwoPi;
    eachCurrent([&](NrGraphicsRecord& rec) {
        // The path helpers don't track lastX and lastY, so appendArc needs the pen copied in to
        // tell whether the arc starts there.
        rec.lastX = penX;
        rec.lastY = penY;
        appendArc(rec, x, y, r, r, s, e, anticlockwise);
    });
    if (anticlockwise) arcBounds(x, y, r, end, start);
    else arcBounds(x, y, r, start, end);
    extendPen(x + std::cos(end) * r, y + std::sin(end) * r);
    changed();
}

void NrShape::setGraphicsClear() {
    records.clear();
    // Both pointed into the records just freed, so they must not outlive them.
    currentFill = nullptr;
    currentStroke = nullptr;
    changed();
}

// Only the raster goes; the records stay, so it can be drawn again from them.
void NrShape::disposeGraphicsData() {
    graphicsDirty = 1;
    if (rasterTexture) rasterTexture->release();
    rasterTexture = nullptr;
}

}  // namespace velto
