/*
 * Does the rectangle, inset and affine transform arithmetic of the toolkit and prints its values
 * as short text. Rectangles may have negative sizes, so the operations work from the minimum and
 * maximum edges instead of the raw origin. An infinite origin marks the null rectangle, which
 * intersection returns for no overlap and unionWith treats as nothing.
 */
#include "port/ui/base/geometry.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace velto::port::ui {

Rect Rect::null() {
    double inf = std::numeric_limits<double>::infinity();
    return Rect(inf, inf, 0, 0);
}

// One infinite coordinate of either sign is enough; the size plays no part.
bool Rect::isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }

// A negative size is not empty; it describes the same area from the opposite corner.
bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

Rect Rect::standardized() const {
    if (isNull()) return *this;
    return Rect(minX(), minY(), width(), height());
}

// A negative width reaches left of the origin: x 10 with width -4 gives 6.
double Rect::minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
double Rect::minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
double Rect::maxX() const { return minX() + width(); }
double Rect::maxY() const { return minY() + height(); }

bool Rect::contains(Point p) const {
    if (isEmpty()) return false;
    // The far edges are excluded, so a point on the border between two adjoining rectangles
    // belongs to just one.
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::intersects(const Rect& other) const { return !intersection(other).isNull(); }

Rect Rect::intersection(const Rect& other) const {
    if (isNull() || other.isNull()) return null();
    double x0 = std::max(minX(), other.minX()), y0 = std::max(minY(), other.minY());
    double x1 = std::min(maxX(), other.maxX()), y1 = std::min(maxY(), other.maxY());
    // Strictly less, so rectangles that only touch give a zero-width or zero-height result that is
    // not null. Spans 0 to 10 and 10 to 20 meet at x 10 with width 0, and intersects returns true.
    if (x1 < x0 || y1 < y0) return null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::unionWith(const Rect& other) const {
    // Null adds nothing, while an empty rectangle with a finite origin still stretches the union
    // to its position.
    if (isNull()) return other.standardized();
    if (other.isNull()) return standardized();
    double x0 = std::min(minX(), other.minX()), y0 = std::min(minY(), other.minY());
    double x1 = std::max(maxX(), other.maxX()), y1 = std::max(maxY(), other.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) return *this;
    return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
}

Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) return *this;
    Rect s = standardized();
    double w = s.size.width - 2 * dx, h = s.size.height - 2 * dy;
    // At width 10, a dx of 5 leaves width 0 and a dx of 6 gives null. Negative amounts grow the
    // rectangle.
    if (w < 0 || h < 0) return null();
    return Rect(s.origin.x + dx, s.origin.y + dy, w, h);
}

Rect EdgeInsets::inset(const Rect& rect) const {
    Rect s = rect.standardized();
    // Oversized insets stop at zero here instead of giving null, and the origin still moves by the
    // full left and top.
    double w = std::max(0.0, s.size.width - left - right);
    double h = std::max(0.0, s.size.height - top - bottom);
    return Rect(s.origin.x + left, s.origin.y + top, w, h);
}

AffineTransform AffineTransform::rotation(double radians) {
    double c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& n) const {
    // Applies this transform first, then n. Moving by 5 and then scaling by 2 gives a tx of 10, so
    // x 1 ends at 12.
    return {a * n.a + b * n.c,         a * n.b + b * n.d,         c * n.a + d * n.c,
            c * n.b + d * n.d,         tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

bool AffineTransform::isInvertible() const {
    double det = a * d - b * c;
    // The finite test also rejects NaN. Scaling both axes by 1e-7 gives 1e-14 and counts as not
    // invertible.
    return std::isfinite(det) && std::fabs(det) > 1e-12;
}

AffineTransform AffineTransform::inverted() const {
    // A default transform comes back when there is no inverse; callers that must tell the cases
    // apart ask isInvertible first.
    if (!isInvertible()) return {};
    double det = a * d - b * c;
    AffineTransform r{d / det, -b / det, -c / det, a / det, 0, 0};
    // Uses the inverted linear part, so that must be filled in first. Scale 2 with tx 10 inverts
    // to scale 0.5 with tx -5, taking 12 back to 1.
    r.tx = -(tx * r.a + ty * r.c);
    r.ty = -(tx * r.b + ty * r.d);
    return r;
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

Rect AffineTransform::apply(const Rect& r) const {
    if (r.isNull()) return r;
    // Rotation can make any corner the outermost, so all four are mapped and their bounding box
    // returned; a unit square turned 45 degrees gives a box about 1.414 wide.
    Point corners[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                        apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Point& q : corners) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

std::string numberText(double v) {
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    if (std::isnan(v)) return "nan";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The point stops the zero trimming, so 100.000 becomes 100 and 2.500 becomes 2.5.
    if (!s.empty() && s.back() == '.') s.pop_back();
    // Tiny negatives round to -0.000 and are trimmed to -0, which would otherwise differ from the
    // text of zero.
    if (s == "-0") s = "0";
    return s;
}

std::string toString(Point p) { return "(" + numberText(p.x) + " " + numberText(p.y) + ")"; }
std::string toString(Size s) { return "(" + numberText(s.width) + " " + numberText(s.height) + ")"; }
std::string toString(const Rect& r) {
    return "(" + numberText(r.origin.x) + " " + numberText(r.origin.y) + "; " +
           numberText(r.size.width) + " " + numberText(r.size.height) + ")";
}
std::string toString(const EdgeInsets& e) {
    return "(" + numberText(e.top) + " " + numberText(e.left) + " " + numberText(e.bottom) + " " +
           numberText(e.right) + ")";
}

std::string toString(const Color& c) {
    return "(" + numberText(c.red) + " " + numberText(c.green) + " " + numberText(c.blue) + " " +
           numberText(c.alpha) + ")";
}

}  // namespace velto::port::ui
