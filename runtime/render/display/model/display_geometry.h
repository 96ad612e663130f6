#pragma once
// Plain geometry of the display list: the 2-D affine matrix (a, b, c, d, tx, ty; a point maps to
// (a·x + c·y + tx, b·x + d·y + ty)), rectangles, and the few operations the nodes, the particle
// system and the renderer share. Also the one conversion every float word that becomes an
// integer goes through. Pure functions on values; calls nothing.
#include <cstdint>

namespace velto {

struct NrRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const NrRect&) const = default;
};

struct NrMatrix {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const NrMatrix&) const = default;

    static NrMatrix translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
    // This matrix becomes the mapping that applies m first and the old matrix after it; an m
    // without rotation, scale or skew only moves the translation.
    void prepend(const NrMatrix& m);
};

// Axis-aligned bounds of a rectangle mapped through a matrix, one pixel wider on every side.
struct NrBoundsResult {
    float minX = 0, minY = 0, maxX = 0, maxY = 0, width = 0, height = 0, area = 0;
};

// A∘B: B applied first, then A.
NrMatrix multiplyMatrix(const NrMatrix& A, const NrMatrix& B);
// The 2x2 part (tx and ty 0) from scale and skew angles in radians.
NrMatrix matrixFromScaleSkew(float scaleX, float scaleY, float skewX, float skewY);
// A singular diagonal matrix gives all zeros, another singular matrix the identity.
NrMatrix invertMatrix(const NrMatrix& m);
// The rectangle's corners through m, floored at the minimum and the size rounded up.
NrRect transformBounds(const NrMatrix& m, const NrRect& r);
// With the one-pixel margin; a rectangle of zero width or height gives all zeros.
NrBoundsResult transformedBounds(const NrRect& r, const NrMatrix& m);

// Float words from a script turned into integers: truncated toward zero, saturating at the
// 32-bit limits, NaN as 0 (a plain cast of those is undefined behaviour).
int32_t saturatingInt32(double value);
uint32_t saturatingUint32(double value);

}  // namespace velto
