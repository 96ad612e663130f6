/*
 * Matrix and rectangle arithmetic for the display list, worked out on plain values with no state
 * kept between calls. Products and inverses take a shorter path when rotation and skew are exactly
 * zero, so tidy inputs stay diagonal and later calls can take the short path too. Both bounds
 * functions map the four corners of a rectangle and take the extremes, but they round and pad
 * differently. The two saturating conversions at the end test the limits before they cast.
 */
#include "runtime/render/display/model/display_geometry.h"

#include <algorithm>
#include <cmath>

namespace velto {

void NrMatrix::prepend(const NrMatrix& m) {
    if (m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1) {
        tx += m.tx * a + m.ty * c;
        ty += m.tx * b + m.ty * d;
        return;
    }
    // The old values are copied because each result needs entries that the lines before it have
    // already overwritten.
    NrMatrix o = *this;
    a = m.a * o.a + m.b * o.c;
    b = m.a * o.b + m.b * o.d;
    c = m.c * o.a + m.d * o.c;
    d = m.c * o.b + m.d * o.d;
    tx = m.tx * o.a + m.ty * o.c + o.tx;
    ty = m.tx * o.b + m.ty * o.d + o.ty;
}

NrMatrix multiplyMatrix(const NrMatrix& A, const NrMatrix& B) {
    NrMatrix r;
    if (A.b == 0 && A.c == 0 && B.b == 0 && B.c == 0) {
        r.a = A.a * B.a;
        r.b = 0;
        r.c = 0;
        r.d = A.d * B.d;
        r.tx = A.a * B.tx + A.tx;
        r.ty = A.d * B.ty + A.ty;
        return r;
    }
    r.a = A.a * B.a + A.c * B.b;
    r.b = A.b * B.a + A.d * B.b;
    r.c = A.a * B.c + A.c * B.d;
    r.d = A.b * B.c + A.d * B.d;
    r.tx = A.a * B.tx + A.c * B.ty + A.tx;
    r.ty = A.b * B.tx + A.d * B.ty + A.ty;
    return r;
}

NrMatrix matrixFromScaleSkew(float scaleX, float scaleY, float skewX, float skewY) {
    constexpr float kTurn = 6.2831855f;
    NrMatrix m;
    // Exactly one turn is matched by value because the sine of the float 2π is a tiny non-zero
    // number, which would leave b and c non-zero and lose the diagonal short paths.
    if ((skewX == 0 || skewX == kTurn) && (skewY == 0 || skewY == kTurn)) {
        m.a = scaleX;
        m.d = scaleY;
        return m;
    }
    float sy = std::sin(skewY), cy = std::cos(skewY);
    float sx = sy, cx = cy;
    // Equal angles mean a plain rotation, which needs one sine and cosine pair.
    if (skewX != skewY) {
        sx = std::sin(skewX);
        cx = std::cos(skewX);
    }
    m.a = cy * scaleX;
    m.b = sy * scaleX;
    m.c = -sx * scaleY;
    m.d = cx * scaleY;
    return m;
}

NrMatrix invertMatrix(const NrMatrix& m) {
    if (m.b == 0 && m.c == 0) {
        // For example {2, 0, 0, 4, 10, 8} inverts to {0.5, 0, 0, 0.25, -5, -2}.
        if (m.a != 0 && m.d != 0) return {1 / m.a, 0, 0, 1 / m.d, -m.tx / m.a, -m.ty / m.d};
        return {0, 0, 0, 0, 0, 0};
    }
    float det = m.a * m.d - m.b * m.c;
    if (det == 0) return {};
    return {m.d / det,  -m.b / det, -m.c / det, m.a / det, -(m.tx * m.d - m.ty * m.c) / det,
            -(m.ty * m.a - m.tx * m.b) / det};
}

static void mapPoint(const NrMatrix& m, float x, float y, float& ox, float& oy) {
    ox = m.a * x + m.c * y + m.tx;
    oy = m.b * x + m.d * y + m.ty;
}

NrRect transformBounds(const NrMatrix& m, const NrRect& r) {
    float xs[4], ys[4];
    mapPoint(m, r.x, r.y, xs[0], ys[0]);
    mapPoint(m, r.x + r.width, r.y, xs[1], ys[1]);
    mapPoint(m, r.x + r.width, r.y + r.height, xs[2], ys[2]);
    mapPoint(m, r.x, r.y + r.height, xs[3], ys[3]);
    float minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
    float minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
    float fx = std::floor(minX), fy = std::floor(minY);
    // The size is measured from the floored corner so that the far edge stays covered: 0.5 to 2.2
    // gives x 0 and width 3.
    return {fx, fy, std::ceil(maxX - fx), std::ceil(maxY - fy)};
}

NrBoundsResult transformedBounds(const NrRect& r, const NrMatrix& m) {
    NrBoundsResult b;
    if (r.width == 0 || r.height == 0) return b;
    if (m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1) {
        // A 10 by 10 rectangle at the origin under the identity gives -1 to 11, so width 12 and
        // area 144.
        b.minX = m.tx + r.x - 1;
        b.minY = m.ty + r.y - 1;
        b.maxX = m.tx + r.x + r.width + 1;
        b.maxY = m.ty + r.y + r.height + 1;
    } else {
        float xs[4], ys[4];
        mapPoint(m, r.x, r.y, xs[0], ys[0]);
        mapPoint(m, r.x + r.width, r.y, xs[1], ys[1]);
        mapPoint(m, r.x + r.width, r.y + r.height, xs[2], ys[2]);
        mapPoint(m, r.x, r.y + r.height, xs[3], ys[3]);
        b.minX = *std::min_element(xs, xs + 4) - 1;
        b.maxX = *std::max_element(xs, xs + 4) + 1;
        b.minY = *std::min_element(ys, ys + 4) - 1;
        b.maxY = *std::max_element(ys, ys + 4) + 1;
    }
    b.width = b.maxX - b.minX;
    b.height = b.maxY - b.minY;
    b.area = b.width * b.height;
    return b;
}

int32_t saturatingInt32(double value) {
    if (std::isnan(value)) return 0;
    // Both limits are exact as doubles, so what reaches the cast fits: 3e9 stops at INT32_MAX and
    // -1.9 becomes -1.
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

uint32_t saturatingUint32(double value) {
    if (std::isnan(value) || value <= 0) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return uint32_t(value);
}

}  // namespace velto
