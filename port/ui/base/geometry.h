#pragma once
// Plain geometry and colour values of the view layer: points, sizes, rectangles, edge insets,
// affine transforms and RGBA colours, in points (doubles, as the platform's CGFloat). Used by
// every port/ui module and by the runtime's views; depends on nothing.
#include <cmath>
#include <string>

namespace velto::port::ui {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// A rectangle with a possibly negative size is read standardised (as the platform does) by
// every query below; the null rectangle is what an empty intersection gives.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    bool operator==(const Rect&) const = default;

    static Rect null();  // infinite origin, zero size
    bool isNull() const;
    bool isEmpty() const;  // null, or zero width or height

    Rect standardized() const;
    double minX() const;
    double minY() const;
    double maxX() const;
    double maxY() const;
    double midX() const { return minX() + std::fabs(size.width) / 2; }
    double midY() const { return minY() + std::fabs(size.height) / 2; }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }

    // Half-open on the far edges: a point on maxX or maxY is outside.
    bool contains(Point p) const;
    bool intersects(const Rect& other) const;
    // The null rectangle when the two do not overlap (edges touching count as overlap with a
    // zero side, as on the platform).
    Rect intersection(const Rect& other) const;
    Rect unionWith(const Rect& other) const;
    Rect offsetBy(double dx, double dy) const;
    Rect insetBy(double dx, double dy) const;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
    bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
    // rect shrunk by the insets (never to a negative size)
    Rect inset(const Rect& rect) const;
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty, as the platform's affine transform.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians);
    bool isIdentity() const { return *this == AffineTransform{}; }
    // this, then next
    AffineTransform concat(const AffineTransform& next) const;
    // The identity when the transform cannot be inverted.
    AffineTransform inverted() const;
    bool isInvertible() const;
    Point apply(Point p) const;
    // Bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;
};

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(const Color&) const = default;
    static Color white(double white, double alpha) { return {white, white, white, alpha}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }
};

// "(x y; w h)" with up to three decimals, trailing zeros dropped: what dumps and test messages
// print.
std::string toString(Point p);
std::string toString(Size s);
std::string toString(const Rect& r);
std::string toString(const EdgeInsets& e);
std::string toString(const Color& c);  // "(r g b a)"
// One number as those print it: "1.5", "0" (also for -0), "inf", "nan".
std::string numberText(double v);

}  // namespace velto::port::ui
