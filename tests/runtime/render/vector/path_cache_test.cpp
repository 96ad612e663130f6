// Flattening and tessellation on a path cache of its own: closing points, orientation, join
// classification thresholds, cap divisions and the vertex counts each build reserves and writes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/render/vector/path_cache.h"

namespace velto {
namespace {

struct Cache {
    Cache() : c(PathCache::create()) {}
    ~Cache() { PathCache::destroy(c); }
    void path(const std::vector<std::pair<float, float>>& pts, bool closed = false) {
        c->startPath();
        for (auto [x, y] : pts) c->appendPoint(x, y, kPointCorner);
        if (closed) c->closeLastPath();
        c->finishPaths();
    }
    PathCache* c;
};

TEST(PathCacheTest, ClosingPointMergesAndClockwiseIsReversed) {
    Cache square;
    square.path({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0.005f, 0.005f}});
    ASSERT_EQ(square.c->pathCount(), 1);
    EXPECT_EQ(square.c->paths()[0].count, 4);
    EXPECT_TRUE(square.c->paths()[0].closed);

    // (0,0) (10,10) (0,10) has negative area: solid paths are turned to non-negative area.
    Cache cw;
    cw.path({{0, 0}, {10, 10}, {0, 10}});
    const PathPoint* p = cw.c->points();
    EXPECT_GE(PathCache::signedArea(p, 3), 0);
    EXPECT_EQ(p[0].x, 0);
    EXPECT_EQ(p[0].y, 10);
    EXPECT_EQ(p[2].x, 0);
    EXPECT_EQ(p[2].y, 0);
    EXPECT_FLOAT_EQ(p[0].dirX, 1);  // directions follow the new order
    EXPECT_FLOAT_EQ(p[0].length, 10);
    const float* b = cw.c->bounds();
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 10);
    EXPECT_EQ(b[3], 10);
}

TEST(PathCacheTest, BevelThresholdsByTurnAndMiterLimit) {
    // A corner turning by `turn` degrees has m2 = cos²(turn/2): bevelled when m2·limit² < 1.
    struct Case {
        float turn, limit;
        bool bevel;
    } cases[] = {
        {90, 10, false},    {90, 2.4f, false},  {130, 2.4f, false}, {131.5f, 2.4f, true},
        {131.5f, 10, false}, {168, 10, false},  {169, 10, true},    {179, 2.4f, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "turn " << k.turn << " limit " << k.limit);
        Cache c;
        float a = k.turn * 3.14159265f / 180;
        c.path({{0, 0}, {100, 0}, {100 + 100 * std::cos(a), 100 * std::sin(a)}});
        c.c->classifyJoins(1, kJoinMiter, k.limit);
        // The corner is the middle point whichever way the path was oriented.
        EXPECT_EQ(bool(c.c->points()[1].flags & kPointBevel), k.bevel);
        // Legs of 100 at half width 1: only a near reversal overlaps inside.
        EXPECT_EQ(bool(c.c->points()[1].flags & kPointInnerBevel), k.turn > 178);
    }
}

TEST(PathCacheTest, CapDivisions) {
    Cache c;
    EXPECT_EQ(c.c->capDivisions(1), 3);  // ceil(π / (2·acos(1/1.25)))
    EXPECT_EQ(c.c->capDivisions(0), 2);
    EXPECT_EQ(c.c->capDivisions(100.5f), 23);
    PathTolerances tiny;
    tiny.curve = 1e-30f;  // a tolerance far below the width: bounded, not unbounded
    c.c->setTolerances(tiny);
    EXPECT_EQ(c.c->capDivisions(100), 256);
}

// Every build writes at most what it reserves, and exactly what the strip shapes need.
TEST(PathCacheTest, VertexCountsAsReserved) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> pts;
        bool closed;
        int32_t cap;
        int32_t strokeCount;  // half width 1, tolerance 0.25: ncap 3
    } cases[] = {
        {"open line, butt", {{0, 0}, {10, 0}}, false, kCapButt, 8},
        {"open line, square", {{0, 0}, {10, 0}}, false, kCapSquare, 8},
        {"open line, round", {{0, 0}, {10, 0}}, false, kCapRound, 2 * 3 + 2 + 2 + 2 * 3},
        {"open corner, butt", {{0, 0}, {10, 0}, {10, 10}}, false, kCapButt, 4 + 2 + 4},
        {"closed square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, kCapButt, 4 * 2 + 2},
        // A near reversal is bevelled: its join is four pairs instead of one.
        {"open hairpin", {{0, 0}, {10, 0}, {0, 0.5f}}, false, kCapButt, 4 + 8 + 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Cache c;
        c.path(k.pts, k.closed);
        ASSERT_TRUE(c.c->buildStrokeGeometry(1, k.cap, kJoinMiter, 10));
        const VectorPath& p = c.c->paths()[0];
        EXPECT_EQ(p.strokeCount, k.strokeCount);
        EXPECT_EQ(p.stroke, c.c->verts());
        EXPECT_LE(p.strokeCount, c.c->vertCapacity());
        EXPECT_EQ(p.fillCount, 0);
        EXPECT_EQ(p.clipCount, 0);
    }

    // A fill with fringe: one polygon vertex per point, (count + 1)·2 fringe vertices.
    Cache rect;
    rect.path({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    rect.c->classifyJoins(1, kJoinMiter, 2.4f);
    ASSERT_TRUE(rect.c->buildFillGeometry(1));
    const VectorPath& f = rect.c->paths()[0];
    EXPECT_EQ(f.fillCount, 4);
    EXPECT_EQ(f.strokeCount, 10);
    EXPECT_EQ(f.stroke, f.fill + 4);
    EXPECT_TRUE(f.convex);
    ASSERT_TRUE(rect.c->buildFillGeometry(0));
    EXPECT_EQ(rect.c->paths()[0].strokeCount, 0);
    EXPECT_EQ(rect.c->paths()[0].fill[2].x, 10);  // no fringe: the points themselves

    // A single point has nothing to stroke along.
    Cache dot;
    dot.path({{5, 5}});
    ASSERT_TRUE(dot.c->buildStrokeGeometry(1, kCapRound, kJoinMiter, 10));
    EXPECT_EQ(dot.c->paths()[0].strokeCount, 0);
}

TEST(PathCacheTest, StrokeOfAClosedSquareIsARingAroundIt) {
    Cache c;
    c.path({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    ASSERT_TRUE(c.c->buildStrokeGeometry(1, kCapButt, kJoinMiter, 10));
    const VectorPath& p = c.c->paths()[0];
    // Each pair is a miter corner at distance 1 outside and one inside the square.
    auto outer = [](const VectorVertex& v) {
        return (v.x == -1 || v.x == 11) && (v.y == -1 || v.y == 11);
    };
    auto inner = [](const VectorVertex& v) {
        return (v.x == 1 || v.x == 9) && (v.y == 1 || v.y == 9);
    };
    for (int32_t i = 0; i + 1 < p.strokeCount; i += 2) {
        const VectorVertex &a = p.stroke[i], &b = p.stroke[i + 1];
        EXPECT_TRUE((outer(a) && inner(b)) || (inner(a) && outer(b)))
            << a.x << "," << a.y << " " << b.x << "," << b.y;
    }
    EXPECT_EQ(p.stroke[p.strokeCount - 2].x, p.stroke[0].x);
    EXPECT_EQ(p.stroke[p.strokeCount - 1].y, p.stroke[1].y);
}

TEST(PathCacheTest, ReservationBeyondTheLimitFails) {
    Cache c;
    EXPECT_EQ(c.c->reserveVertices(int64_t(1) << 40), nullptr);
    EXPECT_EQ(c.c->reserveVertices(-1), nullptr);
    EXPECT_NE(c.c->reserveVertices(300), nullptr);
    EXPECT_EQ(c.c->vertCapacity(), 512);
}

}  // namespace
}  // namespace velto
