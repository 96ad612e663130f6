#pragma once
// Path flattening and tessellation for the vector renderer: turns the renderer's path commands
// into flat polylines (incrementally: commands already seen are not converted again), classifies
// their corners, and builds the vertex ranges the backend draws (fill polygons with an
// anti-aliasing fringe, stroke strips with joins and caps, clip polygons). Pure CPU.
#include <cstdint>

#include "runtime/render/vector/vector_types.h"

namespace velto {

// Path command codes in the command buffer (the code is stored as a float).
enum PathCommand : int32_t { kPathMoveTo = 0, kPathLineTo = 1, kPathCubicTo = 2, kPathClose = 3 };

enum LineCap : int32_t { kCapButt = 0, kCapRound = 1, kCapSquare = 2 };
enum LineJoin : int32_t { kJoinMiter = 4 };

enum PathPointFlags : uint8_t {
    kPointCorner = 1,
    kPointLeft = 2,
    kPointBevel = 4,
    kPointInnerBevel = 8,
};

struct PathPoint {
    float x, y;
    float dirX, dirY;  // unit direction to the next point of the path
    float length;      // distance to the next point
    float miterX, miterY;
    uint8_t flags;
};
static_assert(sizeof(PathPoint) == 32);

struct PathTolerances {
    float curve = 0.25f;
    float point = 0.01f;
    float fringe = 1.0f;
};

class PathCache {
public:
    static PathCache* create();
    static void destroy(PathCache* cache);

    // Empties points and paths (capacities are kept).
    void clear();
    // The command buffer was emptied: the last sub-path can no longer be re-read from it.
    void forgetCommands() { lastPathCommand_ = -1; }
    void startPath();
    void appendPoint(float x, float y, uint8_t flags);
    void closeLastPath();
    // Converts commands[*flattenedCount .. count) and reruns the per-path pass over all paths.
    void flattenCommands(const float* commands, int32_t count, int32_t* flattenedCount);
    // The per-path pass alone: closing point, orientation, segment directions, bounds.
    // Orientation is decided for the sub-paths together: when their summed signed area is
    // negative all of them are reversed, so a sub-path drawn the other way round from the
    // outline it lies in stays the other way round and cuts a hole under the non-zero rule.
    void finishPaths();
    void classifyJoins(float w, int32_t lineJoin, float miterLimit);
    // False when vertex space cannot be had (nothing is built).
    bool buildFillGeometry(float w);
    bool buildStrokeGeometry(float w, int32_t lineCap, int32_t lineJoin, float miterLimit);
    bool buildClipGeometry();
    // The one path of the cache, an axis-aligned rectangle [x0, x1] x [y0, y1] (x0 <= x1,
    // y0 <= y1), as one triangle strip over the grid where its pixel coverage changes slope
    // (each edge +-w/2): the strip's u and v carry the coverage across x and across y, so that
    // the fill shader's fringe factor gives each pixel the share of it the rectangle covers,
    // once. Thin rectangles (under one pixel, or exactly one) are covered exactly as wide ones;
    // the inset polygon and fringe of buildFillGeometry overlap there. False when vertex space
    // cannot be had or the rectangle is empty.
    bool buildRectangleGeometry(float x0, float y0, float x1, float y1, float w);
    // True when the cache holds one path of four distinct points joined by upright edges (a
    // rect() or a fillRect that the transform keeps upright); box is then its x0, y0, x1, y1.
    bool uprightRectangle(float box[4]) const;
    VectorVertex* reserveVertices(int64_t n);
    static float signedArea(const PathPoint* points, int32_t n);
    // Round-cap divisions per half circle for half width w.
    int32_t capDivisions(float w) const;

    void setTolerances(const PathTolerances& t) { tol_ = t; }
    const PathTolerances& tolerances() const { return tol_; }
    const PathPoint* points() const { return points_; }
    int32_t pointCount() const { return pointCount_; }
    VectorPath* paths() { return paths_; }
    const VectorPath* paths() const { return paths_; }
    int32_t pathCount() const { return pathCount_; }
    const float* bounds() const { return bounds_; }
    const VectorVertex* verts() const { return verts_; }
    int32_t vertCapacity() const { return vertCapacity_; }

private:
    PathCache() = default;
    ~PathCache();
    void subdivideCubic(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, int32_t level, uint8_t flags);

    PathPoint* points_ = nullptr;
    int32_t pointCount_ = 0, pointCapacity_ = 0;
    VectorPath* paths_ = nullptr;
    int32_t pathCount_ = 0, pathCapacity_ = 0;
    VectorVertex* verts_ = nullptr;
    int32_t vertCapacity_ = 0;
    float bounds_[4] = {};
    PathTolerances tol_;
    // Command index of the move that began the last sub-path (-1: not in the current buffer).
    int32_t lastPathCommand_ = -1;
    // The stored sub-paths run against the order they were given in (finishPaths reversed them);
    // sub-paths flattened later are reversed as they arrive, to keep one orientation for all.
    bool reversed_ = false;
    void reversePath(VectorPath* path);
    static bool turnsOnce(const PathPoint* pts, int32_t count);
};

}  // namespace velto
