/*
 * Turns float-coded path commands into point lists, and those into triangle vertices for fills,
 * strokes and clips. Sub-paths are runs in one shared point array; flattenCommands appends to them
 * and ends with finishPaths, which settles orientation, directions and bounds. From those
 * directions classifyJoins derives the miters, corner flags, bevel counts and convexity that
 * buildFillGeometry relies on, so it has to run before a fill; buildStrokeGeometry calls it
 * itself. The build methods write from the start of one shared vertex buffer and leave pointers
 * into it in the paths, so a later build overwrites the vertices of an earlier one.
 */
#include "runtime/render/vector/path_cache.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace velto {

namespace {

constexpr float kPi = 3.1415927f;
// Vertex reservations beyond this many are refused (16 bytes each: 1 GiB).
constexpr int64_t kMaxVertices = int64_t(1) << 26;

// Resizes to exactly the wanted count; callers add the slack. It uses realloc, so T has to be a
// type that may be moved as raw bytes. On failure the old block and the capacity stay as they
// were.
template <typename T>
bool growArray(T** array, int32_t* capacity, int64_t wanted) {
    if (wanted <= *capacity) return true;
    if (wanted > INT32_MAX / int64_t(sizeof(T))) return false;
    void* p = std::realloc(*array, size_t(wanted) * sizeof(T));
    if (!p) return false;
    *array = static_cast<T*>(p);
    *capacity = int32_t(wanted);
    return true;
}

// Returns the next free slot. There is no bounds check: the build methods reserve an upper bound
// before the first call.
inline VectorVertex* put(VectorVertex* v, float x, float y, float u, float w) {
    *v = {x, y, u, w};
    return v + 1;
}

// A vector of length 1e-6 or less is left as it is, which avoids a division by zero when two
// points coincide.
void normalize(float* x, float* y) {
    float d = std::sqrt(*x * *x + *y * *y);
    if (d > 1e-6f) {
        float id = 1.0f / d;
        *x *= id;
        *y *= id;
    }
}

// Picks the two strip corners on the inside of a turn, at signed offset w along the left normal
// (dirY, -dirX). With inner set, each segment keeps its own offset point, because the shared miter
// point would overshoot the shorter segment; otherwise both results are that one miter point.
void bevelCorners(bool inner, const PathPoint* p0, const PathPoint* p1, float w, float* x0,
                  float* y0, float* x1, float* y1) {
    if (inner) {
        *x0 = p1->x + p0->dirY * w;
        *y0 = p1->y - p0->dirX * w;
        *x1 = p1->x + p1->dirY * w;
        *y1 = p1->y - p1->dirX * w;
    } else {
        *x0 = *x1 = p1->x + p1->miterX * w;
        *y0 = *y1 = p1->y + p1->miterY * w;
    }
}

// Emits the strip through the corner p1, with lw and rw as the offsets to the left and right and
// lu as the u of the left edge. It writes 8 vertices for a bevel and 10 for a miter, within the 12
// that callers reserve for a flagged point. Both counts are even, so left and right keep
// alternating in what follows.
VectorVertex* emitBevelJoin(VectorVertex* dst, const PathPoint* p0, const PathPoint* p1, float lw,
                            float rw, float lu) {
    const float ru = 1;
    float dlx0 = p0->dirY, dly0 = -p0->dirX;
    float dlx1 = p1->dirY, dly1 = -p1->dirX;
    bool inner = p1->flags & kPointInnerBevel;
    bool bevel = p1->flags & kPointBevel;
    // A left turn has its inner side on the left: those points come from bevelCorners, while the
    // right ones go round the outside of the corner.
    if (p1->flags & kPointLeft) {
        float lx0, ly0, lx1, ly1;
        bevelCorners(inner, p0, p1, lw, &lx0, &ly0, &lx1, &ly1);
        dst = put(dst, lx0, ly0, lu, 1);
        dst = put(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
        if (bevel) {
            // Repeating the pair just written gives triangles without area; after them the strip
            // spans the two outer points and cuts the corner off straight.
            dst = put(dst, lx0, ly0, lu, 1);
            dst = put(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
            dst = put(dst, lx1, ly1, lu, 1);
            dst = put(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
        } else {
            // Here the outer edge runs out to the miter tip. The tip is written twice, so that one
            // triangle joins it to the first segment's edge and another to the second's, both
            // meeting at the corner point with u 0.5.
            float rx0 = p1->x - p1->miterX * rw, ry0 = p1->y - p1->miterY * rw;
            dst = put(dst, p1->x, p1->y, 0.5f, 1);
            dst = put(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
            dst = put(dst, rx0, ry0, ru, 1);
            dst = put(dst, rx0, ry0, ru, 1);
            dst = put(dst, p1->x, p1->y, 0.5f, 1);
            dst = put(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
        }
        dst = put(dst, lx1, ly1, lu, 1);
        dst = put(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
    } else {
        float rx0, ry0, rx1, ry1;
        // A right turn mirrors the branch above; the negative offset puts the inner corners on the
        // right side.
        bevelCorners(inner, p0, p1, -rw, &rx0, &ry0, &rx1, &ry1);
        dst = put(dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
        dst = put(dst, rx0, ry0, ru, 1);
        if (bevel) {
            dst = put(dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
            dst = put(dst, rx0, ry0, ru, 1);
            dst = put(dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
            dst = put(dst, rx1, ry1, ru, 1);
        } else {
            float lx0 = p1->x + p1->miterX * lw, ly0 = p1->y + p1->miterY * lw;
            dst = put(dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
            dst = put(dst, p1->x, p1->y, 0.5f, 1);
            dst = put(dst, lx0, ly0, lu, 1);
            dst = put(dst, lx0, ly0, lu, 1);
            dst = put(dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
            dst = put(dst, p1->x, p1->y, 0.5f, 1);
        }
        dst = put(dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
        dst = put(dst, rx1, ry1, ru, 1);
    }
    return dst;
}

// Writes a faded pair (v 0), then a solid pair (v 1) aa further along the line. off moves the
// solid pair outwards from p. A butt cap with aa 1 gets off -0.5: a line that starts at x = 0 and
// runs right is solid from 0.5 and gone at -0.5, so the fade is centred on its end.
VectorVertex* emitButtCapStart(VectorVertex* dst, const PathPoint* p, float dx, float dy, float w,
                               float off, float aa) {
    float qx = p->x - dx * off, qy = p->y - dy * off;
    float dlx = dy, dly = -dx;
    dst = put(dst, qx + dlx * w - dx * aa, qy + dly * w - dy * aa, 0, 0);
    dst = put(dst, qx - dlx * w - dx * aa, qy - dly * w - dy * aa, 1, 0);
    dst = put(dst, qx + dlx * w, qy + dly * w, 0, 1);
    dst = put(dst, qx - dlx * w, qy - dly * w, 1, 1);
    return dst;
}

// The solid pair comes first, since the strip arrives from the body. A square cap with w 4 and aa
// 1 gets off 3: it is solid up to 3 past the end point and gone at 4.
VectorVertex* emitButtCapEnd(VectorVertex* dst, const PathPoint* p, float dx, float dy, float w,
                             float off, float aa) {
    float qx = p->x + dx * off, qy = p->y + dy * off;
    float dlx = dy, dly = -dx;
    dst = put(dst, qx + dlx * w, qy + dly * w, 0, 1);
    dst = put(dst, qx - dlx * w, qy - dly * w, 1, 1);
    dst = put(dst, qx + dlx * w + dx * aa, qy + dly * w + dy * aa, 0, 0);
    dst = put(dst, qx - dlx * w + dx * aa, qy - dly * w + dy * aa, 1, 0);
    return dst;
}

// Alternates rim points with the centre, so the strip acts as a fan. The angle takes the rim from
// the right side round behind p to the left, and the last pair hands over to the body. ncap has to
// be at least 2, or ncap - 1 would divide by zero; capDivisions sees to that.
VectorVertex* emitRoundCapStart(VectorVertex* dst, const PathPoint* p, float dx, float dy,
                                float w, int32_t ncap) {
    float dlx = dy, dly = -dx;
    for (int32_t i = 0; i < ncap; i++) {
        float a = float(i) / float(ncap - 1) * kPi;
        float ax = std::cos(a) * w, ay = std::sin(a) * w;
        dst = put(dst, p->x - dlx * ax - dx * ay, p->y - dly * ax - dy * ay, 0, 1);
        dst = put(dst, p->x, p->y, 0.5f, 1);
    }
    dst = put(dst, p->x + dlx * w, p->y + dly * w, 0, 1);
    dst = put(dst, p->x - dlx * w, p->y - dly * w, 1, 1);
    return dst;
}

// Starts with the body's left and right pair, then sweeps the rim from the right side round ahead
// of p to the left. With u 0 on the rim and 0.5 at the centre, the fringe factor 1 - |2u - 1|
// falls from 1 to 0 outwards.
VectorVertex* emitRoundCapEnd(VectorVertex* dst, const PathPoint* p, float dx, float dy, float w,
                              int32_t ncap) {
    float dlx = dy, dly = -dx;
    dst = put(dst, p->x + dlx * w, p->y + dly * w, 0, 1);
    dst = put(dst, p->x - dlx * w, p->y - dly * w, 1, 1);
    for (int32_t i = 0; i < ncap; i++) {
        float a = float(i) / float(ncap - 1) * kPi;
        float ax = std::cos(a) * w, ay = std::sin(a) * w;
        dst = put(dst, p->x, p->y, 0.5f, 1);
        dst = put(dst, p->x - dlx * ax + dx * ay, p->y - dly * ax + dy * ay, 0, 1);
    }
    return dst;
}

}  // namespace

// The arrays get their first blocks here. As verts_ is not null afterwards, a null from
// reserveVertices means failure even when zero vertices were asked for.
PathCache* PathCache::create() {
    auto* cache = new (std::nothrow) PathCache();
    if (!cache) return nullptr;
    if (!growArray(&cache->points_, &cache->pointCapacity_, 128) ||
        !growArray(&cache->paths_, &cache->pathCapacity_, 16) ||
        !growArray(&cache->verts_, &cache->vertCapacity_, 256)) {
        // The destructor frees whichever arrays were obtained; the others are still null, which
        // free accepts.
        delete cache;
        return nullptr;
    }
    return cache;
}

void PathCache::destroy(PathCache* cache) { delete cache; }

PathCache::~PathCache() {
    std::free(points_);
    std::free(paths_);
    std::free(verts_);
}

// reversed_ has to go with the counts: left set, it would make flattenCommands reverse new
// sub-paths that have no older ones to match.
void PathCache::clear() {
    pointCount_ = 0;
    pathCount_ = 0;
    lastPathCommand_ = -1;
    reversed_ = false;
}

// Opens an empty sub-path at the end of the point array. Growth adds half the capacity: 16 full
// entries lead to room for 16 + 8 + 1 = 25.
void PathCache::startPath() {
    if (pathCount_ + 1 > pathCapacity_ &&
        !growArray(&paths_, &pathCapacity_, int64_t(pathCount_) + pathCapacity_ / 2 + 1))
        return;
    VectorPath* path = &paths_[pathCount_++];
    // Zeroing covers count, closed and bevelCount, which other methods read without setting them
    // first.
    std::memset(path, 0, sizeof(*path));
    path->first = pointCount_;
    path->winding = kWindingSolid;
}

// Adds to the last sub-path, since the points of one sub-path have to stay consecutive. A point
// nearer than tol_.point to the one before is merged into it, which keeps out segments too short
// to have a direction; its flags are carried over, so a corner is not lost.
void PathCache::appendPoint(float x, float y, uint8_t flags) {
    if (pathCount_ == 0) return;
    VectorPath* path = &paths_[pathCount_ - 1];
    // The first point of a sub-path is exempt: the point stored before it belongs to another one.
    if (path->count > 0 && pointCount_ > 0) {
        PathPoint* last = &points_[pointCount_ - 1];
        float dx = x - last->x, dy = y - last->y;
        if (dx * dx + dy * dy < tol_.point * tol_.point) {
            last->flags |= flags;
            return;
        }
    }
    if (pointCount_ + 1 > pointCapacity_ &&
        !growArray(&points_, &pointCapacity_, int64_t(pointCount_) + pointCapacity_ / 2 + 1))
        return;
    PathPoint* p = &points_[pointCount_++];
    std::memset(p, 0, sizeof(*p));
    p->x = x;
    p->y = y;
    p->flags = flags;
    path->count++;
}

// Only marks the path. The closing edge comes from the wrap-around to the first point in
// finishPaths and the build loops.
void PathCache::closeLastPath() {
    if (pathCount_ > 0) paths_[pathCount_ - 1].closed = 1;
}

// Halves the curve until a piece is flat enough, then stores its end point; the start point is
// already stored. Splits happen at levels 0 to 10, so one curve gives at most 2048 points.
void PathCache::subdivideCubic(float x1, float y1, float x2, float y2, float x3, float y3,
                               float x4, float y4, int32_t level, uint8_t flags) {
    // At the depth limit the segment still ends where it should: dropping the end point would
    // cut a huge curve short of its end.
    if (level > 10) {
        appendPoint(x4, y4, flags);
        return;
    }
    float dx = x4 - x1, dy = y4 - y1;
    // d2 and d3 are the control points' distances from the chord times the chord's length, hence
    // the squared length on the right side of the test. With the default tolerance 0.25 the
    // distances must add up to under 0.5: over a chord of 10, two of 0.2 give 16 against 25 and
    // pass, two of 0.3 give 36 and split. A curve that returns to its start has a zero chord,
    // fails the strict comparison and is split.
    float d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
    float d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
    if ((d2 + d3) * (d2 + d3) < tol_.curve * (dx * dx + dy * dy)) {
        appendPoint(x4, y4, flags);
        return;
    }
    // De Casteljau's midpoints give the control points of both halves, which meet at (x1234,
    // y1234).
    float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
    float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
    float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
    float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
    float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
    float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;
    // The inner joint is passed without the corner flag, so that classifyJoins does not bevel
    // points within a smooth curve.
    subdivideCubic(x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1, 0);
    subdivideCubic(x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1, flags);
}

void PathCache::flattenCommands(const float* commands, int32_t count, int32_t* flattenedCount) {
    int32_t i = *flattenedCount;
    // A position outside the buffer leaves nothing to convert; the per-path pass at the end still
    // runs.
    if (i < 0 || i > count) i = count;
    // New commands that continue the last sub-path re-flatten it from its move: the per-path
    // pass may have dropped its closing point or reversed it, and appending after that would
    // join the new points to the wrong end.
    if (i < count && pathCount_ > 0 && int32_t(commands[i]) != kPathMoveTo &&
        lastPathCommand_ >= 0 && lastPathCommand_ < i) {
        // Cutting the point array back to the sub-path's first point discards its old points
        // before they are read again.
        pointCount_ = paths_[pathCount_ - 1].first;
        pathCount_--;
        i = lastPathCommand_;
    }
    const int32_t firstNewPath = pathCount_;
    while (i < count) {
        float code = commands[i];
        // Codes out of range, NaN included, become -1 and are stepped over one float at a time, as
        // are commands cut off by the end of the buffer.
        int32_t c = (code >= 0 && code <= 3) ? int32_t(code) : -1;
        if (c == kPathMoveTo && i + 3 <= count) {
            startPath();
            lastPathCommand_ = i;
            appendPoint(commands[i + 1], commands[i + 2], kPointCorner);
            i += 3;
        } else if (c == kPathLineTo && i + 3 <= count) {
            // A line with no sub-path before it starts one, and its target becomes the first
            // point.
            if (pathCount_ == 0) {
                startPath();
                lastPathCommand_ = i;
            }
            appendPoint(commands[i + 1], commands[i + 2], kPointCorner);
            i += 3;
        } else if (c == kPathCubicTo && i + 7 <= count) {
            // A cubic needs a current point to start from; without one it is skipped whole.
            if (pointCount_ > 0 && pathCount_ > 0) {
                const PathPoint* last = &points_[pointCount_ - 1];
                subdivideCubic(last->x, last->y, commands[i + 1], commands[i + 2], commands[i + 3],
                               commands[i + 4], commands[i + 5], commands[i + 6], 0, kPointCorner);
            }
            i += 7;
        } else if (c == kPathClose) {
            closeLastPath();
            i += 1;
        } else {
            i += 1;
        }
    }
    *flattenedCount = count;
    // Has to happen before finishPaths, which sums the areas of old and new sub-paths and could
    // get the wrong sign from a mixture of orders.
    if (reversed_) {
        for (int32_t j = firstNewPath; j < pathCount_; j++) reversePath(&paths_[j]);
    }
    finishPaths();
}

// Swaps whole points, so their directions and lengths still describe the old order until
// finishPaths computes them again.
void PathCache::reversePath(VectorPath* path) {
    PathPoint* pts = &points_[path->first];
    for (int32_t a = 0, b = path->count - 1; a < b; a++, b--) std::swap(pts[a], pts[b]);
}

void PathCache::finishPaths() {
    // With no points the box stays inverted, its minimum at 1e6 and its maximum at -1e6.
    bounds_[0] = bounds_[1] = 1e6f;
    bounds_[2] = bounds_[3] = -1e6f;
    double area = 0;
    for (int32_t j = 0; j < pathCount_; j++) {
        VectorPath* path = &paths_[j];
        PathPoint* pts = &points_[path->first];
        if (path->count > 1) {
            // A last point that repeats the first is dropped, because the wrap-around already
            // supplies the closing edge: a square given as five points is kept as four. Its slot
            // stays occupied, so later sub-paths need not move.
            PathPoint* p0 = &pts[path->count - 1];
            float dx = p0->x - pts[0].x, dy = p0->y - pts[0].y;
            if (dx * dx + dy * dy < tol_.point * tol_.point) {
                path->count--;
                path->closed = 1;
            }
        }
        if (path->count >= 3) area += signedArea(pts, path->count);
    }
    // Solid outlines end with a non-negative area (their fringes then face outwards); holes
    // drawn the other way round keep facing their own outside, into the hole.
    if (area < 0) {
        for (int32_t j = 0; j < pathCount_; j++) reversePath(&paths_[j]);
        // Toggled, not set: a later pass can turn a reversed set back to the order it was given
        // in.
        reversed_ = !reversed_;
    }
    // Directions depend on the final point order, so they come after the reversal. For a lone
    // point the modulo yields the point itself and the length is zero.
    for (int32_t j = 0; j < pathCount_; j++) {
        VectorPath* path = &paths_[j];
        PathPoint* pts = &points_[path->first];
        for (int32_t k = 0; k < path->count; k++) {
            PathPoint* p0 = &pts[k];
            PathPoint* p1 = &pts[(k + 1) % path->count];
            p0->dirX = p1->x - p0->x;
            p0->dirY = p1->y - p0->y;
            p0->length = std::sqrt(p0->dirX * p0->dirX + p0->dirY * p0->dirY);
            if (p0->length > 1e-6f) {
                p0->dirX /= p0->length;
                p0->dirY /= p0->length;
            }
            bounds_[0] = std::fmin(bounds_[0], p0->x);
            bounds_[1] = std::fmin(bounds_[1], p0->y);
            bounds_[2] = std::fmax(bounds_[2], p0->x);
            bounds_[3] = std::fmax(bounds_[3], p0->y);
        }
    }
}

// Sums a fan of triangles from points[0]; signed terms make it work for outlines that are not
// convex. (0,0), (0,10), (10,10), (10,0) gives (100 + 100) / 2 = 100, the reverse order -100. With
// a positive area the normal (dirY, -dirX) points into the shape.
float PathCache::signedArea(const PathPoint* points, int32_t n) {
    float area = 0;
    for (int32_t i = 2; i < n; i++) {
        float ax = points[i].x - points[0].x, ay = points[i].y - points[0].y;
        float bx = points[i - 1].x - points[0].x, by = points[i - 1].y - points[0].y;
        area += ax * by - bx * ay;
    }
    return area * 0.5f;
}

// Needs the directions from finishPaths. Earlier results are replaced, so it can run again for
// another w.
void PathCache::classifyJoins(float w, int32_t /*lineJoin*/, float miterLimit) {
    float iw = w > 0 ? 1.0f / w : 0.0f;
    for (int32_t j = 0; j < pathCount_; j++) {
        VectorPath* path = &paths_[j];
        PathPoint* pts = &points_[path->first];
        int32_t left = 0;
        path->bevelCount = 0;
        for (int32_t k = 0; k < path->count; k++) {
            PathPoint* p0 = &pts[k == 0 ? path->count - 1 : k - 1];
            PathPoint* p1 = &pts[k];
            float dlx0 = p0->dirY, dly0 = -p0->dirX;
            float dlx1 = p1->dirY, dly1 = -p1->dirX;
            // The mean of the two unit normals, divided by its squared length, reaches to where
            // the two offset edges cross. For normals (1, 0) and (0, -1) the mean is (0.5, -0.5),
            // m2 is 0.5 and the result (1, -1). The cap of 600 bounds it where a path nearly
            // doubles back.
            p1->miterX = (dlx0 + dlx1) * 0.5f;
            p1->miterY = (dly0 + dly1) * 0.5f;
            float m2 = p1->miterX * p1->miterX + p1->miterY * p1->miterY;
            if (m2 > 1e-6f) {
                float scale = std::fmin(1.0f / m2, 600.0f);
                p1->miterX *= scale;
                p1->miterY *= scale;
            }
            p1->flags &= kPointCorner;
            float cross = p1->dirX * p0->dirY - p0->dirX * p1->dirY;
            if (cross > 0) {
                left++;
                p1->flags |= kPointLeft;
            }
            // The miter is 1 / sqrt(m2) times w long, and its inner point must not pass the end of
            // the shorter segment. A right angle with w 10 beside a segment of 12 has limit 1.2;
            // 0.5 * 1.44 = 0.72 is under 1, so it is flagged.
            float limit = std::fmax(1.01f, std::fmin(p0->length, p1->length) * iw);
            if (m2 * limit * limit < 1.0f) p1->flags |= kPointInnerBevel;
            // The same test against the miter limit, but for corner points only.
            if ((p1->flags & kPointCorner) && m2 * miterLimit * miterLimit < 1.0f)
                p1->flags |= kPointBevel;
            if (p1->flags & (kPointBevel | kPointInnerBevel)) path->bevelCount++;
        }
        path->convex = left == path->count && turnsOnce(pts, path->count) ? 1 : 0;
    }
}

// Turning the same way at every corner makes a polygon convex only when it turns round once: a
// star drawn point to point turns left at every corner too, but twice round, and a fan over its
// points would cover the notches between its arms.
bool PathCache::turnsOnce(const PathPoint* pts, int32_t count) {
    double turning = 0;
    for (int32_t k = 0; k < count; k++) {
        const PathPoint& p0 = pts[k == 0 ? count - 1 : k - 1];
        const PathPoint& p1 = pts[k];
        turning += std::atan2(double(p1.dirX) * p0.dirY - double(p0.dirX) * p1.dirY,
                              double(p0.dirX) * p1.dirX + double(p0.dirY) * p1.dirY);
    }
    // The turns of a closed outline add up to a multiple of 2 pi, so 3 pi separates one round from
    // two: a square turns 4 * 90 = 360 degrees, a five-pointed star 5 * 144 = 720.
    return std::fabs(turning) < 3 * M_PI;
}

// Hands out the buffer from its start, and growing may move it, so vertex pointers kept in the
// paths hold only until the next build. Sizes are rounded up to blocks of 256: 300 becomes 512.
VectorVertex* PathCache::reserveVertices(int64_t n) {
    if (n < 0 || n > kMaxVertices) return nullptr;
    if (vertCapacity_ < n && !growArray(&verts_, &vertCapacity_, (n + 255) / 256 * 256))
        return nullptr;
    return verts_;
}

bool PathCache::buildRectangleGeometry(float x0, float y0, float x1, float y1, float w) {
    // The tests are written as negations so that NaN is refused too.
    if (pathCount_ != 1 || !(w > 0) || !(x1 > x0) || !(y1 > y0)) return false;
    // The share of the pixel centred at p (of side w) that [a, b] covers, along one axis.
    auto cover = [w](float a, float b, float p) {
        const float c = (std::fmin(b, p + w * 0.5f) - std::fmax(a, p - w * 0.5f)) / w;
        return c < 0 ? 0.0f : c > 1 ? 1.0f : c;
    };
    // Where the coverage changes slope, sorted. The outer lines move in by a hair: a pixel
    // centre that falls on one is covered by nothing, and must not be drawn (a clear or a copy
    // would take it along). Rasterisers snap vertices to a subpixel grid (Mesa's is 1/256 of a
    // pixel), so the hair is wider than that; the coverage stays exact along the strip.
    const float hair = w * (1.0f / 64);
    auto lines = [&](float a, float b, float* out) {
        out[0] = a - w * 0.5f + hair;
        // The minimum and maximum keep the lines in order when the side is shorter than w. From
        // 0.3 to 0.6 with w 1 the inner lines are 0.1 and 0.8, and the coverage between them is a
        // constant 0.3.
        out[1] = std::fmin(a + w * 0.5f, b - w * 0.5f);
        out[2] = std::fmax(a + w * 0.5f, b - w * 0.5f);
        out[3] = b + w * 0.5f - hair;
    };
    float xs[4], ys[4], cx[4], cy[4];
    lines(x0, x1, xs);
    lines(y0, y1, ys);
    for (int i = 0; i < 4; i++) {
        cx[i] = cover(x0, x1, xs[i]);
        cy[i] = cover(y0, y1, ys[i]);
    }
    // Three bands of eight vertices, joined by repeating the last vertex of one and the first
    // of the next (an even count keeps the winding of the next band).
    VectorVertex* verts = reserveVertices(3 * 8 + 2 * 2);
    if (!verts) return false;
    VectorVertex* dst = verts;
    // The fringe factor of the fill shader is 1 - |2u - 1| times min(1, v).
    auto at = [&](int i, int j) { return VectorVertex{xs[i], ys[j], 1.0f - cx[i] * 0.5f, cy[j]}; };
    // A coverage of 0.3 across x is stored as u 0.85, and 1 - |1.7 - 1| gives 0.3 back; v then
    // multiplies it by the coverage across y.
    for (int j = 0; j < 3; j++) {
        if (j > 0) {
            const VectorVertex last = dst[-1];
            *dst++ = last;
            *dst++ = at(0, j);
        }
        for (int i = 0; i < 4; i++) {
            *dst++ = at(i, j);
            *dst++ = at(i, j + 1);
        }
    }
    VectorPath* path = &paths_[0];
    path->fill = verts;
    path->fillCount = 0;
    path->stroke = verts;
    path->strokeCount = int32_t(dst - verts);
    path->clip = nullptr;
    path->clipCount = 0;
    path->convex = 1;
    return true;
}

// box doubles as working space, so it may hold a partial result when the answer is false.
bool PathCache::uprightRectangle(float box[4]) const {
    if (pathCount_ != 1 || paths_[0].count != 4) return false;
    const PathPoint* p = &points_[paths_[0].first];
    box[0] = box[2] = p[0].x;
    box[1] = box[3] = p[0].y;
    for (int i = 0; i < 4; i++) {
        const PathPoint& a = p[i];
        const PathPoint& b = p[(i + 1) % 4];
        if (!std::isfinite(a.x) || !std::isfinite(a.y)) return false;
        // Each edge upright, and no point repeated.
        if ((a.x == b.x) == (a.y == b.y)) return false;
        box[0] = std::fmin(box[0], a.x);
        box[1] = std::fmin(box[1], a.y);
        box[2] = std::fmax(box[2], a.x);
        box[3] = std::fmax(box[3], a.y);
    }
    // Four points going back and forth on one line pass the edge test, but their box has no area.
    return box[2] > box[0] && box[3] > box[1];
}

// With w above 0 the polygon is pulled in by half a fringe and a fading strip is laid round it;
// otherwise the bare points are used. Miters, flags, bevelCount and convex must be current, as
// classifyJoins is not called here.
bool PathCache::buildFillGeometry(float w) {
    int64_t needed = 0;
    for (int32_t j = 0; j < pathCount_; j++) {
        const VectorPath& p = paths_[j];
        // An upper bound: a bevelled point may take two fill vertices instead of one, and a
        // flagged point up to 10 of the 12 strip vertices counted for it.
        needed += int64_t(p.count) + p.bevelCount + 1;
        if (w > 0) needed += (int64_t(p.count) + 5 * int64_t(p.bevelCount) + 1) * 2;
    }
    VectorVertex* verts = reserveVertices(needed);
    if (!verts) return false;
    bool convex = pathCount_ == 1 && paths_[0].convex;
    float woff = tol_.fringe * 0.5f;
    VectorVertex* dst = verts;
    for (int32_t j = 0; j < pathCount_; j++) {
        VectorPath* path = &paths_[j];
        PathPoint* pts = &points_[path->first];
        path->fill = dst;
        path->clip = nullptr;
        path->clipCount = 0;
        // A subpath of one or two points encloses nothing: neither its outline nor a fringe
        // (which would paint the line between the points) is filled.
        if (path->count < 3) {
            path->fillCount = 0;
            path->stroke = nullptr;
            path->strokeCount = 0;
            continue;
        }
        if (w > 0) {
            for (int32_t k = 0; k < path->count; k++) {
                const PathPoint* p0 = &pts[k == 0 ? path->count - 1 : k - 1];
                const PathPoint* p1 = &pts[k];
                // On a right turn the left side is the outer one, where a bevelled corner's miter
                // point would stick out too far; two points replace it.
                if ((p1->flags & kPointBevel) && !(p1->flags & kPointLeft)) {
                    dst = put(dst, p1->x + p0->dirY * woff, p1->y - p0->dirX * woff, 0.5f, 1);
                    dst = put(dst, p1->x + p1->dirY * woff, p1->y - p1->dirX * woff, 0.5f, 1);
                } else {
                    dst = put(dst, p1->x + p1->miterX * woff, p1->y + p1->miterY * woff, 0.5f, 1);
                }
            }
        } else {
            for (int32_t k = 0; k < path->count; k++) dst = put(dst, pts[k].x, pts[k].y, 0.5f, 1);
        }
        path->fillCount = int32_t(dst - path->fill);
        if (w > 0 && path->count > 0) {
            // The strip is centred on the inset outline. With w and fringe both 1 it runs from 1.5
            // inside the path to 0.5 outside; a single convex path takes only the outer half,
            // starting 0.5 inside, on the polygon's edge, with u 0.5.
            float lw = w + woff, rw = w - woff, lu = 0;
            if (convex) {
                lw = woff;
                lu = 0.5f;
            }
            path->stroke = dst;
            for (int32_t k = 0; k < path->count; k++) {
                const PathPoint* p0 = &pts[k == 0 ? path->count - 1 : k - 1];
                const PathPoint* p1 = &pts[k];
                if (p1->flags & (kPointBevel | kPointInnerBevel)) {
                    dst = emitBevelJoin(dst, p0, p1, lw, rw, lu);
                } else {
                    dst = put(dst, p1->x + p1->miterX * lw, p1->y + p1->miterY * lw, lu, 1);
                    dst = put(dst, p1->x - p1->miterX * rw, p1->y - p1->miterY * rw, 1, 1);
                }
            }
            // Repeating the first pair closes the ring.
            dst = put(dst, path->stroke[0].x, path->stroke[0].y, lu, 1);
            dst = put(dst, path->stroke[1].x, path->stroke[1].y, 1, 1);
            path->strokeCount = int32_t(dst - path->stroke);
        } else {
            path->stroke = nullptr;
            path->strokeCount = 0;
        }
        path->clip = nullptr;
        path->clipCount = 0;
    }
    return true;
}

// Wider lines get more steps: with the default tolerance a half width of 1 gives pi / (2 *
// acos(0.8)) = 2.44, rounded up to 3, and a half width of 10 gives 8.
int32_t PathCache::capDivisions(float w) const {
    float n = std::ceil(kPi / (2.0f * std::acos(w / (w + tol_.curve))));
    // A tolerance far below the width (or a width that is not a number) must not ask for an
    // unbounded cap: 256 divisions per half circle are smooth at any size drawn.
    if (!(n >= 2)) return 2;
    return n > 256 ? 256 : int32_t(n);
}

// Each sub-path becomes one strip of left (u 0) and right (u 1) points, w to either side of the
// line; open ones begin and end with a cap.
bool PathCache::buildStrokeGeometry(float w, int32_t lineCap, int32_t lineJoin, float miterLimit) {
    float aa = tol_.fringe;
    int32_t ncap = capDivisions(w);
    classifyJoins(w, lineJoin, miterLimit);
    int64_t needed = 0;
    for (int32_t j = 0; j < pathCount_; j++) {
        const VectorPath& p = paths_[j];
        // A round cap takes 2 * ncap + 2 vertices, and there are two of them; a pair of flat caps
        // uses 8 of the 12.
        needed += (int64_t(p.count) + 5 * int64_t(p.bevelCount)) * 2 + 2;
        if (!p.closed) needed += lineCap == kCapRound ? int64_t(ncap) * 4 + 4 : 12;
    }
    VectorVertex* verts = reserveVertices(needed);
    if (!verts) return false;
    VectorVertex* dst = verts;
    for (int32_t j = 0; j < pathCount_; j++) {
        VectorPath* path = &paths_[j];
        PathPoint* pts = &points_[path->first];
        path->fill = nullptr;
        path->fillCount = 0;
        path->clip = nullptr;
        path->clipCount = 0;
        path->stroke = dst;
        // One point has no direction to stroke along.
        if (path->count < (path->closed ? 1 : 2)) {
            path->strokeCount = 0;
            continue;
        }
        int32_t s, e;
        // A closed path has a join at each point. In an open one the first and last points belong
        // to the caps, so a path of two points skips the join loop.
        if (path->closed) {
            s = 0;
            e = path->count;
        } else {
            s = 1;
            e = path->count - 1;
            const PathPoint* p0 = &pts[0];
            const PathPoint* p1 = &pts[1];
            float dx = p1->x - p0->x, dy = p1->y - p0->y;
            normalize(&dx, &dy);
            if (lineCap == kCapButt)
                dst = emitButtCapStart(dst, p0, dx, dy, w, -aa * 0.5f, aa);
            else if (lineCap == kCapSquare)
                dst = emitButtCapStart(dst, p0, dx, dy, w, w - aa, aa);
            else
                dst = emitRoundCapStart(dst, p0, dx, dy, w, ncap);
        }
        for (int32_t k = s; k < e; k++) {
            const PathPoint* p0 = &pts[k == 0 ? path->count - 1 : k - 1];
            const PathPoint* p1 = &pts[k];
            if (p1->flags & (kPointBevel | kPointInnerBevel)) {
                dst = emitBevelJoin(dst, p0, p1, w, w, 0);
            } else {
                dst = put(dst, p1->x + p1->miterX * w, p1->y + p1->miterY * w, 0, 1);
                dst = put(dst, p1->x - p1->miterX * w, p1->y - p1->miterY * w, 1, 1);
            }
        }
        if (path->closed) {
            dst = put(dst, path->stroke[0].x, path->stroke[0].y, 0, 1);
            dst = put(dst, path->stroke[1].x, path->stroke[1].y, 1, 1);
        } else {
            // e is the index of the last point here, so the cap follows the final segment.
            const PathPoint* p0 = &pts[e - 1];
            const PathPoint* p1 = &pts[e];
            float dx = p1->x - p0->x, dy = p1->y - p0->y;
            normalize(&dx, &dy);
            if (lineCap == kCapButt)
                dst = emitButtCapEnd(dst, p1, dx, dy, w, -aa * 0.5f, aa);
            else if (lineCap == kCapSquare)
                dst = emitButtCapEnd(dst, p1, dx, dy, w, w - aa, aa);
            else
                dst = emitRoundCapEnd(dst, p1, dx, dy, w, ncap);
        }
        path->strokeCount = int32_t(dst - path->stroke);
    }
    return true;
}

// Copies the points without inset or fringe, so no miters are needed; bevelCount only enlarges the
// reservation.
bool PathCache::buildClipGeometry() {
    int64_t needed = 0;
    for (int32_t j = 0; j < pathCount_; j++)
        needed += int64_t(paths_[j].count) + paths_[j].bevelCount + 1;
    VectorVertex* dst = reserveVertices(needed);
    if (!dst) return false;
    for (int32_t j = 0; j < pathCount_; j++) {
        VectorPath* path = &paths_[j];
        const PathPoint* pts = &points_[path->first];
        // Ranges from an earlier build are cleared, as this one overwrites the vertices they point
        // to.
        path->fill = nullptr;
        path->fillCount = 0;
        path->stroke = nullptr;
        path->strokeCount = 0;
        path->clip = dst;
        for (int32_t k = 0; k < path->count; k++) dst = put(dst, pts[k].x, pts[k].y, 0.5f, 1);
        path->clipCount = path->count;
    }
    return true;
}

}  // namespace velto
