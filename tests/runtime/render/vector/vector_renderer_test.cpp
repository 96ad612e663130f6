// The vector renderer through the recording backend: what it hands over, in which order and with
// which geometry, paints and ramps; the state stack; clips across save and restore; paths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/render/vector/path_cache.h"
#include "runtime/render/vector/vector_renderer.h"
#include "tests/support/vector_recording_backend.h"

namespace velto {
namespace {

constexpr float kPi = 3.14159265f;
using K = RecordedCall::Kind;

class VectorRendererTest : public testing::Test {
protected:
    void SetUp() override {
        r = VectorRenderer::create(rec.table());
        ASSERT_NE(r, nullptr);
        r->beginFrame(200, 100, 1.0f);
        rec.calls.clear();
    }
    void TearDown() override { VectorRenderer::destroy(r); }

    // The points of the path as the last stroke or fill saw them.
    std::vector<std::pair<float, float>> points() const {
        std::vector<std::pair<float, float>> out;
        const PathCache& c = r->cache();
        for (int32_t i = 0; i < c.pathCount(); i++)
            for (int32_t k = 0; k < c.paths()[i].count; k++) {
                const PathPoint& p = c.points()[c.paths()[i].first + k];
                out.push_back({p.x, p.y});
            }
        return out;
    }

    RecordingBackend rec;
    VectorRenderer* r = nullptr;
};

const GradientStop kRedBlue[] = {{0.25f, {1, 0, 0, 1}}, {0.75f, {0, 0, 1, 1}}};

TEST_F(VectorRendererTest, CallSequence) {
    r->fill();  // empty path: nothing
    r->rect(10, 10, 20, 20);
    r->fill();
    r->stroke();
    r->save();
    r->clip();
    r->fillRect(0, 0, 5, 5);
    r->restore();
    r->clearRect(0, 0, 200, 100);
    r->drawText(nullptr);
    auto* image = new ImageDrawRecord();
    image->texture = 7;
    r->drawImage(image);
    r->endFrame(1);
    EXPECT_EQ(rec.sequence(), "fill stroke clip fill resetClip fill text image flush");
    EXPECT_EQ(rec.last(K::DrawImage)->image.texture, 7);
    EXPECT_EQ(rec.last(K::FlushFrame)->flipY, 1);
    EXPECT_EQ(r->commandCount(), 0);
    // The path survives the frame: the next frame strokes it without new commands.
    r->beginFrame(200, 100, 2.0f);
    EXPECT_EQ(rec.last(K::SetViewport)->ratio, 2.0f);
    EXPECT_FLOAT_EQ(r->fringeWidth(), 0.5f);
    r->stroke();
    EXPECT_EQ(rec.last(K::DrawStroke)->paths.size(), 1u);
}


TEST_F(VectorRendererTest, FillHandsOverTransformedPaintGeometryAndBounds) {
    r->translate(5, 0);
    r->setGlobalAlpha(0.5f);
    r->setFillColor(1, 0, 0, 0.8f);
    // A quadrilateral that is not an upright rectangle: the general fill polygon and fringe.
    r->moveTo(10, 10);
    r->lineTo(30, 10);
    r->lineTo(30, 30);
    r->lineTo(12, 30);
    r->fill();
    const RecordedCall* f = rec.last(K::DrawFill);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->paint.innerColor[3], 0.4f);
    EXPECT_FLOAT_EQ(f->paint.outerColor[3], 0.4f);
    EXPECT_EQ(f->paint.transform[4], 5);  // paint transform × state transform
    EXPECT_EQ(f->bounds[0], 15);
    EXPECT_EQ(f->bounds[1], 10);
    EXPECT_EQ(f->bounds[2], 35);
    EXPECT_EQ(f->bounds[3], 30);
    EXPECT_EQ(f->fringe, 1);
    EXPECT_EQ(f->composite.srcRGB, kBlendOne);
    EXPECT_EQ(f->composite.dstRGB, kBlendOneMinusSrcAlpha);
    EXPECT_LT(f->scissor.extent[0], -0.5f);
    ASSERT_EQ(f->paths.size(), 1u);
    EXPECT_EQ(f->paths[0].fill.size(), 4u);
    EXPECT_EQ(f->paths[0].stroke.size(), 10u);
    EXPECT_EQ(r->fillTriCount(), 2u + 8u);
    EXPECT_EQ(r->callCount(), 2u);

    // An upright rectangle, as a path too, is one strip of three bands (8 vertices each, joined
    // by two repeated ones) that carries each pixel's coverage, and no fill polygon.
    r->beginPath();
    r->rect(10, 10, 20, 20);
    r->fill();
    f = rec.last(K::DrawFill);
    ASSERT_EQ(f->paths.size(), 1u);
    EXPECT_TRUE(f->paths[0].fill.empty());
    EXPECT_EQ(f->paths[0].stroke.size(), 28u);
    EXPECT_EQ(f->bounds[0], 15);
    EXPECT_EQ(f->bounds[2], 35);

    // Without anti-aliasing no fringe is built.
    RecordingBackend plain(0);
    VectorRenderer* p = VectorRenderer::create(plain.table());
    p->beginFrame(10, 10, 1);
    p->rect(0, 0, 5, 5);
    p->fill();
    EXPECT_TRUE(plain.last(K::DrawFill)->paths[0].stroke.empty());
    VectorRenderer::destroy(p);
}

TEST_F(VectorRendererTest, StrokeWidthFringeAndClamp) {
    struct Case {
        float width, scale, alpha, recorded;
    } cases[] = {
        {4, 1, 1, 4},
        {0.5f, 1, 0.25f, 1},   // thinner than the fringe: one fringe wide, alpha by (w/f)²
        {1, 1000, 1, 200},     // clamped
        {NAN, 1, 0, 1},        // no width at all
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.width);
        r->beginFrame(100, 100, 1);
        r->beginPath();
        r->scale(k.scale, k.scale);
        r->setStrokeWidth(k.width);
        r->moveTo(0, 0);
        r->lineTo(0.05f, 0.05f);
        r->stroke();
        const RecordedCall* s = rec.last(K::DrawStroke);
        ASSERT_NE(s, nullptr);
        EXPECT_FLOAT_EQ(s->strokeWidth, k.recorded);
        EXPECT_FLOAT_EQ(s->paint.innerColor[3], k.alpha);
        // Half width plus half the fringe: butt caps sit that far from the line.
        const RecordedPath& p = s->paths[0];
        ASSERT_EQ(p.stroke.size(), 8u);
        float half = k.recorded / 2 + 0.5f;
        float dx = p.stroke[2].x - p.stroke[3].x, dy = p.stroke[2].y - p.stroke[3].y;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 2 * half, 1e-3f * half);
    }
}

TEST_F(VectorRendererTest, ClearRectCopiesTransparentIncludingFringe) {
    r->setFillColor(1, 1, 1, 1);
    r->setCompositeOperation(8);  // lighter, which clearing ignores
    r->rotate(0.3f);
    r->clearRect(10, 10, 20, 20);
    const RecordedCall* c = rec.last(K::DrawFill);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->composite.srcRGB, kBlendOne);
    EXPECT_EQ(c->composite.dstRGB, kBlendZero);
    EXPECT_EQ(c->composite.srcAlpha, kBlendOne);
    EXPECT_EQ(c->composite.dstAlpha, kBlendZero);
    for (int i = 0; i < 4; i++) EXPECT_EQ(c->paint.innerColor[i] + c->paint.outerColor[i], 0);
    EXPECT_EQ(c->paint.transform[1], 0);  // paint left untransformed
    EXPECT_EQ(c->paths[0].stroke.size(), 10u);
    // Rotated corners: the nearest stays about √200 from the origin, where (10, 10) was.
    float nearest = 1e9f;
    for (const VectorVertex& v : c->paths[0].fill) nearest = std::fmin(nearest, v.x * v.x + v.y * v.y);
    EXPECT_NEAR(nearest, 200, 30);
    EXPECT_NE(c->paths[0].fill[0].x, std::round(c->paths[0].fill[0].x));
    // The current path is left alone.
    EXPECT_EQ(r->cache().pathCount(), 0);
}

TEST_F(VectorRendererTest, CompositeOperationTable) {
    struct Case {
        uint32_t op;
        int32_t src, dst;
    } cases[] = {
        {0, kBlendOne, kBlendOneMinusSrcAlpha},           {1, kBlendDstAlpha, kBlendZero},
        {2, kBlendOneMinusDstAlpha, kBlendZero},          {3, kBlendDstAlpha, kBlendOneMinusSrcAlpha},
        {4, kBlendOneMinusDstAlpha, kBlendOne},           {5, kBlendZero, kBlendSrcAlpha},
        {6, kBlendZero, kBlendOneMinusSrcAlpha},          {7, kBlendOneMinusDstAlpha, kBlendSrcAlpha},
        {8, kBlendOne, kBlendOne},                        {9, kBlendOne, kBlendZero},
        {10, kBlendOneMinusDstAlpha, kBlendOneMinusSrcAlpha}, {11, kBlendOne, kBlendZero},
        {0xFFFFFFFFu, kBlendOne, kBlendZero},
    };
    for (const Case& k : cases) {
        r->setCompositeOperation(k.op);
        const CompositeState& c = r->state().composite;
        EXPECT_EQ(c.srcRGB, k.src) << k.op;
        EXPECT_EQ(c.dstRGB, k.dst) << k.op;
        EXPECT_EQ(c.srcAlpha, k.src) << k.op;
        EXPECT_EQ(c.dstAlpha, k.dst) << k.op;
    }
}

TEST_F(VectorRendererTest, StateStackHoldsThirtyTwo) {
    for (int i = 0; i < 31; i++) r->save();
    EXPECT_EQ(r->stateCount(), 32);
    r->setStrokeWidth(7);
    r->save();  // ignored: it would overwrite nothing, and the next restore pops the 32nd
    r->save();
    EXPECT_EQ(r->stateCount(), 32);
    r->restore();
    EXPECT_EQ(r->stateCount(), 31);
    r->save();
    EXPECT_EQ(r->getStrokeWidth(), 1);  // copied from the 31st, not the dropped 7
    for (int i = 0; i < 40; i++) r->restore();
    EXPECT_EQ(r->stateCount(), 1);
    r->setStrokeWidth(3);
    r->beginFrame(10, 10, 1);
    EXPECT_EQ(r->stateCount(), 1);
    EXPECT_EQ(r->getStrokeWidth(), 1);
}

TEST_F(VectorRendererTest, RestoreEndsTheClipsOfItsOwnState) {
    struct Case {
        const char* name;
        std::vector<char> ops;  // c clip, s save, r restore, e end of frame
        int resets;
    } cases[] = {
        {"clip, save, restore keeps the outer clip", {'c', 's', 'r'}, 0},
        {"save, clip, clip, restore ends both", {'s', 'c', 'c', 'r'}, 2},
        {"save, clip, save, clip, restore, restore", {'s', 'c', 's', 'c', 'r', 'r'}, 2},
        {"clip on the bottom state, restore", {'c', 'r', 'r'}, 1},
        {"restore without clips", {'s', 'r', 'r'}, 0},
        // e ends the frame, and its clips with it.
        {"save, clip, end of frame, restore", {'s', 'c', 'e', 'r'}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        r->beginFrame(100, 100, 1);
        r->beginPath();
        r->rect(0, 0, 10, 10);
        rec.calls.clear();
        for (char op : k.ops) {
            if (op == 'c') r->clip();
            if (op == 's') r->save();
            if (op == 'r') r->restore();
            if (op == 'e') r->endFrame(0);
        }
        EXPECT_EQ(rec.callsOf(K::ResetClip).size(), size_t(k.resets));
    }
    // The inner restore comes before the outer one's.
    r->beginFrame(100, 100, 1);
    rec.calls.clear();
    r->save();
    r->clip();
    r->save();
    r->clip();
    r->fill();
    r->restore();
    r->fill();
    r->restore();
    EXPECT_EQ(rec.sequence(), "clip clip fill resetClip fill resetClip");
}

TEST_F(VectorRendererTest, ClipHandsOverThePolygon) {
    r->setCompositeOperation(1);
    r->moveTo(0, 0);
    r->lineTo(10, 0);
    r->lineTo(10, 10);
    r->clip();
    const RecordedCall* c = rec.last(K::ApplyClip);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->composite.srcRGB, kBlendDstAlpha);
    ASSERT_EQ(c->paths.size(), 1u);
    EXPECT_EQ(c->paths[0].clip.size(), 3u);
    EXPECT_TRUE(c->paths[0].fill.empty());
    EXPECT_TRUE(c->paths[0].stroke.empty());
    EXPECT_EQ(c->paths[0].clip[0].u, 0.5f);
    EXPECT_EQ(c->paths[0].clip[0].v, 1.0f);
}

TEST_F(VectorRendererTest, ArcSegments) {
    auto cubics = [&] {
        int n = 0;
        for (int32_t i = 0; i < r->commandCount();) {
            int code = int(r->commands()[i]);
            n += code == kPathCubicTo;
            i += code == kPathCubicTo ? 7 : code == kPathClose ? 1 : 3;
        }
        return n;
    };
    struct Case {
        float a0, a1;
        int32_t dir;
        int segments;
    } cases[] = {
        {0, 3 * kPi, kArcClockwise, 4},  // a full circle
        {0, 0.1f, kArcClockwise, 1},
        {0, kPi, kArcClockwise, 2},
        {0, kPi / 2, kArcCounterClockwise, 3},  // the long way round: 3π/2
        {0, -2 * kPi, kArcCounterClockwise, 4},
        {1, 1, kArcClockwise, 1},  // empty sweep: one straight segment
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.a0 << ".." << k.a1 << " dir " << k.dir);
        r->beginPath();
        r->arc(50, 50, 10, k.a0, k.a1, k.dir);
        EXPECT_EQ(r->commands()[0], float(kPathMoveTo));
        EXPECT_EQ(cubics(), k.segments);
        const float* last = r->commands() + r->commandCount() - 2;
        for (int i = 0; i < 2; i++) EXPECT_TRUE(std::isfinite(last[i]));
        r->fill();
        for (const auto& [x, y] : points()) EXPECT_NEAR(std::hypot(x - 50, y - 50), 10, 0.3f);
    }
    // A full circle ends where it starts; after a move the arc starts with a line.
    r->beginPath();
    r->arc(50, 50, 10, 0, 3 * kPi, kArcClockwise);
    EXPECT_NEAR(r->commands()[r->commandCount() - 2], 60, 1e-4f);
    EXPECT_NEAR(r->commands()[r->commandCount() - 1], 50, 1e-4f);
    r->beginPath();
    r->moveTo(0, 0);
    r->arc(50, 50, 10, 0, 1, kArcClockwise);
    EXPECT_EQ(r->commands()[3], float(kPathLineTo));
    EXPECT_EQ(r->commands()[4], 60);
}

TEST_F(VectorRendererTest, QuadToAfterRectStartsAtItsCorner) {
    r->translate(100, 0);
    r->rect(10, 10, 20, 20);
    r->quadTo(40, 10, 50, 30);
    const float* c = r->commands() + 13;
    ASSERT_EQ(c[0], float(kPathCubicTo));
    // p0 = (30, 10) before the transform: c1 = p0 + 2/3·(c − p0), c2 = p + 2/3·(c − p).
    EXPECT_NEAR(c[1], 100 + 30 + 20.0f / 3, 1e-3f);
    EXPECT_NEAR(c[2], 10, 1e-4f);
    EXPECT_NEAR(c[3], 100 + 50 - 20.0f / 3, 1e-3f);
    EXPECT_NEAR(c[4], 30 - 40.0f / 3, 1e-3f);
    EXPECT_EQ(c[5], 150);
    EXPECT_EQ(c[6], 30);
    // The flattened curve continues the rectangle's (closed) path from that corner.
    r->stroke();
    auto pts = points();
    EXPECT_EQ(pts.back().first, 150);
    EXPECT_EQ(pts.back().second, 30);
}

TEST_F(VectorRendererTest, FlatteningIsIncremental) {
    r->moveTo(0, 0);
    r->cubicTo(30, -20, 60, 20, 90, 0);
    r->lineTo(90, 50);
    r->fill();
    EXPECT_EQ(r->flattenedCount(), r->commandCount());
    int32_t pointCount = r->cache().pointCount();
    std::vector<VectorVertex> first(rec.last(K::DrawFill)->paths[0].fill);
    r->fill();
    EXPECT_EQ(r->cache().pointCount(), pointCount);  // nothing converted again
    EXPECT_EQ(rec.callsOf(K::DrawFill).size(), 2u);
    const auto& second = rec.last(K::DrawFill)->paths[0].fill;
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); i++) {
        EXPECT_EQ(second[i].x, first[i].x);
        EXPECT_EQ(second[i].y, first[i].y);
    }
}

// A sub-path continued after a fill flattens as if drawn in one go, even when the fill closed or
// reversed it.
TEST_F(VectorRendererTest, ContinuedSubPathMatchesOneFlattening) {
    auto build = [](VectorRenderer* v, bool fillBetween) {
        v->moveTo(0, 0);
        v->lineTo(0, 10);
        v->lineTo(10, 10);
        v->lineTo(0, 0.001f);
        if (fillBetween) v->fill();
        v->lineTo(20, 0);
        v->stroke();
    };
    build(r, true);
    auto incremental = points();
    RecordingBackend other;
    VectorRenderer* once = VectorRenderer::create(other.table());
    once->beginFrame(100, 100, 1);
    build(once, false);
    std::vector<std::pair<float, float>> whole;
    const PathCache& c = once->cache();
    for (int32_t k = 0; k < c.paths()[0].count; k++)
        whole.push_back({c.points()[k].x, c.points()[k].y});
    EXPECT_EQ(incremental, whole);
    VectorRenderer::destroy(once);
}

TEST_F(VectorRendererTest, HugeCubicStillEndsAtItsEndPoint) {
    // So far from flat that subdivision reaches its depth limit on every branch.
    r->moveTo(0, 0);
    r->cubicTo(1e9f, 1e9f, -1e9f, 1e9f, 1, 0);
    r->lineTo(1, -5);
    r->stroke();
    bool found = false;
    for (auto [x, y] : points()) found |= (x == 1 && y == 0);
    EXPECT_TRUE(found);
    EXPECT_GT(r->cache().pointCount(), 1000);
}

TEST_F(VectorRendererTest, RampTexels) {
    std::vector<uint8_t> t(4096);
    VectorRenderer::fillRamp(kRedBlue, 2, t.data());
    for (int i : {0, 100, 255}) {
        EXPECT_EQ(t[i * 4 + 0], 255) << i;
        EXPECT_EQ(t[i * 4 + 2], 0) << i;
        EXPECT_EQ(t[i * 4 + 3], 255) << i;
    }
    for (int i : {256, 512, 767}) {
        float u = (i / 1024.0f - 0.25f) / 0.5f;
        EXPECT_EQ(t[i * 4 + 0], int(255 * (1 - u))) << i;
        EXPECT_EQ(t[i * 4 + 2], int(255 * u)) << i;
    }
    for (int i : {768, 1000, 1023}) {
        EXPECT_EQ(t[i * 4 + 0], 0) << i;
        EXPECT_EQ(t[i * 4 + 2], 255) << i;
    }
    // No stops: transparent black.
    VectorRenderer::fillRamp(nullptr, 0, t.data());
    for (uint8_t b : t) ASSERT_EQ(b, 0);
    // Two stops at one offset: a hard step between neighbouring texels.
    const GradientStop step[] = {{0.5f, {1, 0, 0, 1}}, {0.5f, {0, 1, 0, 1}}};
    VectorRenderer::fillRamp(step, 2, t.data());
    EXPECT_EQ(t[511 * 4 + 0], 255);
    EXPECT_EQ(t[512 * 4 + 1], 255);
    EXPECT_EQ(t[512 * 4 + 0], 0);
    // Offsets out of range place texels at 0 and 1 but keep their place in the blend: from -3
    // (white) to 7 (transparent), texel 0 is 30% of the way. A stop offset that is not a
    // number fills nothing.
    const GradientStop odd[] = {{NAN, {NAN, 2, -1, 1}}, {-3, {1, 1, 1, 1}}, {7, {0, 0, 0, 0}}};
    VectorRenderer::fillRamp(odd, 3, t.data());
    for (int i = 0; i < 4; i++) EXPECT_EQ(t[i], 178);

    // What the renderer uploads is this ramp: RGBA, 1024 × 1, nearest.
    VectorPaint p = r->makeLinearRamp(kRedBlue, 2, 0, 0, 100, 0);
    const RecordedCall* c = rec.last(K::CreateTexture);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->width, 1024);
    EXPECT_EQ(c->height, 1);
    EXPECT_EQ(c->flipY, kImageNearest);  // the flags travel in this slot
    EXPECT_EQ(p.image, c->texture);
    EXPECT_EQ(rec.textures[p.image][300 * 4 + 3], 255);
}

TEST_F(VectorRendererTest, LinearRampPositionAlongAnyDirection) {
    struct Case {
        float x0, y0, x1, y1;
    } cases[] = {{0, 0, 0, 100}, {0, 0, 100, 0}, {10, 20, 40, 60}, {50, 50, -30, 10}};
    for (const Case& k : cases) {
        VectorPaint p = r->makeLinearRamp(kRedBlue, 2, k.x0, k.y0, k.x1, k.y1);
        EXPECT_EQ(p.gradientKind, 0);
        EXPECT_NE(p.image, 0);
        float dx = k.x1 - k.x0, dy = k.y1 - k.y0;
        for (float u : {-0.5f, 0.0f, 0.3f, 1.0f, 1.7f})
            for (float side : {-50.0f, 0.0f, 25.0f}) {
                // A point at ramp position u, moved sideways (perpendicular to the gradient).
                float len = std::hypot(dx, dy);
                float px = k.x0 + u * dx - dy / len * side, py = k.y0 + u * dy + dx / len * side;
                EXPECT_NEAR(rampPosition(p, px, py), u, 1e-4f)
                    << k.x0 << "," << k.y0 << " → " << k.x1 << "," << k.y1 << " u " << u;
            }
    }
    // Coinciding points paint nothing.
    VectorPaint none = r->makeLinearRamp(kRedBlue, 2, 5, 5, 5, 5);
    EXPECT_EQ(none.image, 0);
    EXPECT_EQ(none.innerColor[3], 0);
    EXPECT_EQ(none.outerColor[3], 0);
}

TEST_F(VectorRendererTest, RadialRampPosition) {
    struct Case {
        const char* name;
        float x0, y0, r0, x1, y1, r1;
        float d, t;  // distance from (x0, y0) → ramp position
    } cases[] = {
        {"concentric honours r0", 50, 50, 20, 50, 50, 60, 20, 0},
        {"concentric, middle", 50, 50, 20, 50, 50, 60, 40, 0.5f},
        {"concentric, outer", 50, 50, 20, 50, 50, 60, 60, 1},
        {"concentric, inside r0", 50, 50, 20, 50, 50, 60, 5, 0},
        {"concentric, beyond r1", 50, 50, 20, 50, 50, 60, 90, 1},
        {"from the centre", 50, 50, 0, 50, 50, 40, 10, 0.25f},
        {"other centres: distance / r1", 50, 50, 20, 60, 50, 40, 10, 0.25f},
        {"r0 above r1: distance / r1", 50, 50, 30, 50, 50, 20, 10, 0.5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VectorPaint p = r->makeRadialRamp(kRedBlue, 2, k.x0, k.y0, k.r0, k.x1, k.y1, k.r1);
        EXPECT_EQ(p.gradientKind, 1);
        for (float a : {0.0f, 0.7f, 2.0f, 4.0f}) {
            float x = k.x0 + k.d * std::cos(a), y = k.y0 + k.d * std::sin(a);
            EXPECT_NEAR(rampPosition(p, x, y), k.t, 1e-4f) << "angle " << a;
        }
    }
}

// A second gradient in a frame must leave the first one's ramp alive until its fills are drawn.
TEST_F(VectorRendererTest, RampsLiveUntilFlushedAndUnnamed) {
    r->rect(0, 0, 10, 10);
    VectorPaint a = r->makeLinearRamp(kRedBlue, 2, 0, 0, 10, 0);
    r->setFillPaint(a);
    r->fill();
    VectorPaint b = r->makeLinearRamp(kRedBlue, 2, 0, 0, 0, 10);
    r->setFillPaint(b);
    r->fill();
    EXPECT_TRUE(rec.callsOf(K::DeleteTexture).empty());
    EXPECT_EQ(rec.callsOf(K::DrawFill)[0]->paint.image, a.image);
    r->endFrame(0);
    // Deleted after the flush, not before: the flush still drew with it.
    EXPECT_EQ(rec.sequence(),
              "createTexture fill createTexture fill flush deleteTexture");
    EXPECT_EQ(rec.last(K::DeleteTexture)->texture, a.image);
    EXPECT_EQ(rec.textures.count(b.image), 1u);  // still the fill paint

    // A ramp named by a saved state survives; once no state names it, the next flush ends it.
    r->beginFrame(100, 100, 1);
    VectorPaint c = r->makeLinearRamp(kRedBlue, 2, 0, 0, 5, 5);
    r->setStrokePaint(c);
    r->save();
    r->setStrokeColor(0, 0, 0, 1);
    r->endFrame(0);
    EXPECT_EQ(rec.textures.count(c.image), 1u);
    EXPECT_EQ(rec.textures.count(b.image), 0u);  // the new frame's state no longer names it
    r->beginFrame(100, 100, 1);
    r->endFrame(0);
    EXPECT_EQ(rec.textures.count(c.image), 0u);
    EXPECT_TRUE(r->ramps().empty());

    // Destruction deletes what is left, before the backend goes.
    VectorPaint d = r->makeRadialRamp(kRedBlue, 2, 0, 0, 0, 0, 0, 5);
    VectorRenderer::destroy(r);
    r = nullptr;
    EXPECT_EQ(rec.textures.count(d.image), 0u);
    EXPECT_TRUE(rec.destroyed);
}

// Text takes the fill colour's alpha (its colour travels in the record without one); an image
// only the global alpha, whatever the fill colour.
TEST_F(VectorRendererTest, TextAndImageCarryTheirAlphaAndComposite) {
    r->setFillColor(0, 0, 1, 0.5f);
    r->setGlobalAlpha(0.5f);
    r->setCompositeOperation(6);
    r->translate(3, 4);
    r->drawText(nullptr);
    r->drawImage(nullptr);
    for (auto [kind, alpha] : {std::pair{K::DrawText, 0.25f}, std::pair{K::DrawImage, 0.5f}}) {
        const RecordedCall* c = rec.last(kind);
        ASSERT_NE(c, nullptr);
        EXPECT_FLOAT_EQ(c->paint.innerColor[3], alpha);
        EXPECT_EQ(c->paint.transform[4], 0);  // left untransformed
        EXPECT_EQ(c->composite.dstRGB, kBlendOneMinusSrcAlpha);
        EXPECT_EQ(c->composite.srcRGB, kBlendZero);
    }
}

TEST(VectorRendererCreateTest, FailedBackendInitGivesNull) {
    RecordingBackend rec;
    rec.initResult = 0;
    EXPECT_EQ(VectorRenderer::create(rec.table()), nullptr);
    VectorBackend empty;
    EXPECT_EQ(VectorRenderer::create(empty), nullptr);
}

TEST(VectorTransformTest, MultiplyAndInvert) {
    float t[6], s[6], inv[6];
    VectorRenderer::makeScale(t, 2, 3);
    VectorRenderer::makeTranslation(s, 10, 20);
    VectorRenderer::multiplyTransform(t, s);  // scale first, then translate
    const float want[6] = {2, 0, 0, 3, 10, 20};
    for (int i = 0; i < 6; i++) EXPECT_EQ(t[i], want[i]);
    ASSERT_TRUE(VectorRenderer::invertTransform(inv, t));
    VectorRenderer::multiplyTransform(inv, t);
    const float id[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; i++) EXPECT_NEAR(inv[i], id[i], 1e-6f);
    const float flat[6] = {1, 1, 1, 1, 5, 5};
    EXPECT_FALSE(VectorRenderer::invertTransform(inv, flat));
    for (int i = 0; i < 6; i++) EXPECT_EQ(inv[i], id[i]);
}

}  // namespace
}  // namespace velto
