// The vector GL backend on Mesa, driven through its backend table with hand-built geometry:
// fills with holes, merging and its stencil passes, strokes, every composite operation, ramp
// textures, image records, clips (nested ones intersect), frames past 65,535 vertices, and the
// state shadow after each flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/render/webgl/webgl_objects.h"
#include "tests/runtime/render/vector/vector_gl_fixture.h"

namespace velto::test {
namespace {

constexpr int32_t kCanvasFlags = kVectorGLAntiAlias | kVectorGLStencilStrokes | kVectorGLDebug;

class VectorGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(target.ok()) << target.screen().error();
        ASSERT_TRUE(backend.ok());
        target.clear(0, 0, 0, 0);
        backend.begin();
    }
    // Flushes and checks that the shadow still equals GL and that GL saw no error.
    void flush() {
        backend.flush();
        EXPECT_EQ(target.shadowDiff(), std::vector<std::string>{});
        EXPECT_TRUE(std::none_of(log.lines.begin(), log.lines.end(),
                                 [](const std::string& l) { return l.find("Error") != std::string::npos; }))
            << log.lines.front();
    }
    // Flushes, then the draw calls the flush made and the target's pixels, row by row.
    std::pair<size_t, std::vector<Rgba>> flushDrawsAndPixels() {
        CallTrace trace;
        flush();
        std::vector<Rgba> pixels;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) pixels.push_back(target.at(x, y));
        return {trace.count("glDrawElements"), pixels};
    }

    VectorTarget target{kSize, kSize};
    GLBackend backend{target, kCanvasFlags};
    LogCapture log;
};

TEST_F(VectorGLTest, FillsCountWindingsNonZero) {
    // An outer square with an inner one: reversed it is a hole, in the same direction it is not.
    for (bool reversed : {true, false}) {
        SCOPED_TRACE(reversed ? "inner reversed" : "inner same direction");
        target.clear(0, 0, 0, 0);
        backend.begin();
        HandPaths p;
        p.addFill(rectPolygon(8, 8, 56, 56));
        p.addFill(rectPolygon(24, 24, 40, 40, reversed));
        backend.fill(solidPaint(0, 1, 0, 1), p);
        flush();
        EXPECT_TRUE(near(target.at(12, 12), 0, 255, 0, 255));
        EXPECT_TRUE(near(target.at(32, 32), 0, reversed ? 0 : 255, 0, reversed ? 0 : 255));
        EXPECT_TRUE(near(target.at(4, 4), 0, 0, 0, 0));
        EXPECT_TRUE(near(target.at(60, 60), 0, 0, 0, 0));
    }
}

TEST_F(VectorGLTest, SamePaintFillsMergeIntoOneStencilPass) {
    struct Case {
        const char* name;
        float secondGreen;
        size_t stencilPasses;
    } cases[] = {{"same paint", 0, 1}, {"other colour", 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.clear(0, 0, 0, 0);
        backend.begin();
        HandPaths a, b;
        a.addFill(rectPolygon(4, 4, 20, 20));
        a.addFill(rectPolygon(8, 8, 12, 12, true));
        b.addFill(rectPolygon(40, 40, 60, 60));
        b.addFill(rectPolygon(44, 44, 48, 48, true));
        backend.fill(solidPaint(1, 0, 0, 1), a);
        backend.fill(solidPaint(1, c.secondGreen, 0, 1), b);
        CallTrace trace;
        backend.flush();
        // Each stencil fill sets the front and back winding ops once.
        EXPECT_EQ(trace.count("glStencilOpSeparate"), 2 * c.stencilPasses);
        // Per fill call: the stencil pass and the cover quad (these paths have no fringe).
        EXPECT_EQ(trace.count("glDrawElements"), c.stencilPasses);
        EXPECT_EQ(trace.count("glDrawArrays"), c.stencilPasses);
        EXPECT_EQ(trace.count("glBufferData"), 2u);
        EXPECT_EQ(target.shadowDiff(), std::vector<std::string>{});
        // The merged cover quad spans both: each square shows, each hole stays, the gap is empty.
        EXPECT_TRUE(near(target.at(16, 16), 255, 0, 0, 255));
        EXPECT_TRUE(near(target.at(10, 10), 0, 0, 0, 0));
        EXPECT_TRUE(near(target.at(56, 56), 255, c.secondGreen * 255, 0, 255));
        EXPECT_TRUE(near(target.at(46, 46), 0, 0, 0, 0));
        EXPECT_TRUE(near(target.at(30, 30), 0, 0, 0, 0));
    }
}

TEST_F(VectorGLTest, ConvexFillDrawsWithoutTheStencil) {
    HandPaths p;
    p.addFill(rectPolygon(8, 8, 24, 24), true);
    backend.fill(solidPaint(0, 0, 1, 1), p);
    CallTrace trace;
    flush();
    EXPECT_EQ(trace.count("glStencilOpSeparate"), 0u);
    EXPECT_EQ(trace.count("glEnable"), 2u);  // cull face and blend at the start, no stencil test
    EXPECT_TRUE(near(target.at(16, 16), 0, 0, 255, 255));
    EXPECT_TRUE(near(target.at(30, 16), 0, 0, 0, 0));
}

// The anti-aliasing of a stroke strip: alpha = min(1, (1 - |2u - 1|) · (w/2 + f/2) / f), u
// running 0 to 1 across it. A quarter of the way across a strip of width 1 that is 0.5; of width
// 16 it is 1. A wide stroke drawn with a thin one's uniforms comes out at half strength there.
TEST_F(VectorGLTest, StrokesOfOtherWidthsAreNotMerged) {
    HandPaths thin, wide;
    thin.addStrip(bandStrip(4, 60, 4, 20));
    wide.addStrip(bandStrip(4, 60, 36, 52));
    const VectorPaint paint = solidPaint(1, 1, 1, 1);
    backend.stroke(paint, 1.0f, thin);
    backend.stroke(paint, 16.0f, wide);
    CallTrace trace;
    flush();
    // One stencil-stroke call draws its joined strip three times.
    EXPECT_EQ(trace.count("glDrawElements"), 6u);
    // Row 8: u = 0.28 in the thin strip, alpha 0.56; row 40 in the wide one: full.
    const float thinAlpha = (1 - std::fabs(2 * (8.5f - 4) / 16 - 1)) * 1.0f;
    EXPECT_TRUE(near(target.at(30, 8), 255 * thinAlpha, 255 * thinAlpha, 255 * thinAlpha, 255 * thinAlpha, 3));
    EXPECT_TRUE(near(target.at(30, 40), 255, 255, 255, 255));
}

TEST_F(VectorGLTest, StrokesOfOneWidthMerge) {
    HandPaths a, b;
    a.addStrip(bandStrip(4, 60, 4, 20));
    b.addStrip(bandStrip(4, 60, 36, 52));
    backend.stroke(solidPaint(1, 0, 0, 1), 16.0f, a);
    backend.stroke(solidPaint(1, 0, 0, 1), 16.0f, b);
    CallTrace trace;
    flush();
    EXPECT_EQ(trace.count("glDrawElements"), 3u);
    EXPECT_TRUE(near(target.at(30, 12), 255, 0, 0, 255));
    EXPECT_TRUE(near(target.at(30, 44), 255, 0, 0, 255));
    EXPECT_TRUE(near(target.at(30, 28), 0, 0, 0, 0));
}

// Each operation of the canvas table (source factor, destination factor) against the blend
// equation computed here: out = src · Fs + dst · Fd, premultiplied.
TEST_F(VectorGLTest, EveryCompositeOperationBlendsPerItsFactors) {
    struct Op {
        const char* name;
        int32_t src, dst;
    } ops[] = {
        {"source-over", kBlendOne, kBlendOneMinusSrcAlpha},
        {"source-in", kBlendDstAlpha, kBlendZero},
        {"source-out", kBlendOneMinusDstAlpha, kBlendZero},
        {"source-atop", kBlendDstAlpha, kBlendOneMinusSrcAlpha},
        {"destination-over", kBlendOneMinusDstAlpha, kBlendOne},
        {"destination-in", kBlendZero, kBlendSrcAlpha},
        {"destination-out", kBlendZero, kBlendOneMinusSrcAlpha},
        {"destination-atop", kBlendOneMinusDstAlpha, kBlendSrcAlpha},
        {"lighter", kBlendOne, kBlendOne},
        {"copy", kBlendOne, kBlendZero},
        {"xor", kBlendOneMinusDstAlpha, kBlendOneMinusSrcAlpha},
    };
    const float src[4] = {0.6f, 0, 0, 0.6f};    // red at alpha 0.6, premultiplied
    const float dst[4] = {0, 0, 0.5f, 0.5f};    // blue at alpha 0.5, premultiplied
    auto factor = [&](int32_t f) {
        switch (f) {
            case kBlendZero: return 0.0f;
            case kBlendOne: return 1.0f;
            case kBlendSrcAlpha: return src[3];
            case kBlendOneMinusSrcAlpha: return 1 - src[3];
            case kBlendDstAlpha: return dst[3];
            case kBlendOneMinusDstAlpha: return 1 - dst[3];
        }
        return -1.0f;
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        target.clear(0, 0, 1, 0.5f);
        backend.begin();
        HandPaths p;
        p.addFill(rectPolygon(8, 8, 40, 40), true);
        backend.fill(solidPaint(1, 0, 0, 0.6f), p, compositeOf(op.src, op.dst));
        flush();
        float want[4];
        for (int i = 0; i < 4; ++i) want[i] = std::min(1.0f, src[i] * factor(op.src) + dst[i] * factor(op.dst)) * 255;
        EXPECT_TRUE(near(target.at(24, 24), want[0], want[1], want[2], want[3]));
        EXPECT_TRUE(near(target.at(50, 50), 0, 0, 127.5f, 127.5f, 1));
    }
}

// A 1024 x 1 ramp from red to blue sampled as the canvas paints gradients.
struct Ramp {
    std::vector<uint8_t> texels = std::vector<uint8_t>(4096);
    Ramp() {
        for (int i = 0; i < 1024; ++i) {
            texels[size_t(i) * 4] = uint8_t(255 - i / 4);
            texels[size_t(i) * 4 + 2] = uint8_t(i / 4);
            texels[size_t(i) * 4 + 3] = 255;
        }
    }
    // The texel nearest sampling picks for t, as 0..255 floats.
    std::vector<float> at(float t) const {
        const int i = std::clamp(int(t * 1024), 0, 1023);
        return {float(texels[size_t(i) * 4]), 0, float(texels[size_t(i) * 4 + 2]), 255};
    }
};

TEST_F(VectorGLTest, GradientsSampleTheirRamp) {
    const Ramp ramp;
    const int32_t id = backend->createTexture(backend.data(), kTextureRgba, 1024, 1, kImageNearest, ramp.texels.data());
    ASSERT_NE(id, 0);
    struct Case {
        const char* name;
        VectorPaint paint;
        // t at a canvas pixel centre.
        float (*t)(float x, float y);
    };
    VectorPaint linear = solidPaint(1, 1, 1, 1);
    linear.image = id;
    linear.extent[0] = 64;  // t = x / 64 along x
    linear.extent[1] = 1;
    VectorPaint radial = solidPaint(1, 1, 1, 1);
    radial.image = id;
    radial.gradientKind = 1;
    const float r1 = 30;
    const float radialTransform[6] = {r1, 0, 0, r1, 32, 32};
    std::copy(radialTransform, radialTransform + 6, radial.transform);
    radial.extent[0] = radial.extent[1] = 0.5f;
    radial.radius = 0.5f;
    radial.feather = 1;
    // Concentric circles with r0 = 10: t = (distance - r0) / (r1 - r0), carried by radius and
    // feather around the centre.
    VectorPaint concentric = radial;
    const float r0 = 10;
    const float concentricTransform[6] = {1, 0, 0, 1, 32, 32};
    std::copy(concentricTransform, concentricTransform + 6, concentric.transform);
    concentric.feather = r1 - r0;
    concentric.radius = r0 + (r1 - r0) / 2;
    concentric.extent[0] = concentric.extent[1] = concentric.radius;
    const Case cases[] = {
        {"linear", linear, [](float x, float) { return x / 64; }},
        {"radial", radial, [](float x, float y) { return std::hypot(x - 32, y - 32) / 30; }},
        {"concentric radial", concentric,
         [](float x, float y) { return std::clamp((std::hypot(x - 32, y - 32) - 10) / 20, 0.0f, 1.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.clear(0, 0, 0, 0);
        backend.begin();
        HandPaths p;
        p.addFill(rectPolygon(0, 0, 64, 64), true);
        backend.fill(c.paint, p);
        flush();
        for (auto [x, y] : {std::pair{3, 32}, {20, 32}, {36, 40}, {50, 20}, {60, 60}, {32, 32}}) {
            const float t = c.t(x + 0.5f, y + 0.5f);
            // One texel either way is 0.25 of a level per channel; the edges of texels move by
            // float rounding, so allow two.
            const auto want = ramp.at(t);
            EXPECT_TRUE(near(target.at(x, y), want[0], want[1], want[2], want[3], 2.5f)) << x << "," << y << " t " << t;
        }
    }
    EXPECT_EQ(backend->deleteTexture(backend.data(), id), 1);
    EXPECT_EQ(backend->deleteTexture(backend.data(), id), 0);
}

TEST_F(VectorGLTest, TexturesOfOtherSizesAndFlags) {
    ::testing::internal::CaptureStdout();
    const std::vector<uint8_t> pixels(100 * 64 * 4, 200);
    const int32_t id = backend->createTexture(backend.data(), kTextureRgba, 100, 64, kImageRepeatX, pixels.data());
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(id, 0);
    EXPECT_EQ(out, "Repeat X/Y is not supported for non power-of-two textures (100 x 64)\n");
    int32_t w = 0, h = 0;
    EXPECT_EQ(backend->getTextureSize(backend.data(), id, &w, &h), 1);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(backend->getTextureSize(backend.data(), id + 7, &w, &h), 0);
    // Rows past the texture are not read.
    EXPECT_EQ(backend->updateTexture(backend.data(), id, 0, 60, 100, 1000, pixels.data()), 1);
    EXPECT_EQ(backend->updateTexture(backend.data(), id + 7, 0, 0, 1, 1, pixels.data()), 0);
    EXPECT_EQ(backend->createTexture(backend.data(), kTextureRgba, 0, 4, 0, nullptr), 0);
    EXPECT_EQ(target.shadowDiff(), std::vector<std::string>{});
    // A freed slot is used again, with a new id.
    EXPECT_EQ(backend->deleteTexture(backend.data(), id), 1);
    const int32_t next = backend->createTexture(backend.data(), kTextureAlpha, 4, 4, 0, pixels.data());
    EXPECT_GT(next, id);
}

// The quadrant texture drawn over (8, 8)-(24, 24): red, green on top, blue, white below.
void expectQuadrants(VectorTarget& t, float alpha) {
    EXPECT_TRUE(near(t.at(12, 12), 255 * alpha, 0, 0, 255 * alpha));
    EXPECT_TRUE(near(t.at(20, 12), 0, 255 * alpha, 0, 255 * alpha));
    EXPECT_TRUE(near(t.at(12, 20), 0, 0, 255 * alpha, 255 * alpha));
    EXPECT_TRUE(near(t.at(20, 20), 255 * alpha, 255 * alpha, 255 * alpha, 255 * alpha));
    EXPECT_TRUE(near(t.at(30, 30), 0, 0, 0, 0));
}

ImageDrawRecord* quadRecord() {
    auto* r = new ImageDrawRecord;
    const float x0 = 8, y0 = 8, x1 = 24, y1 = 24;
    r->quad[0] = {x0, y1, 0, 1};
    r->quad[1] = {x0, y0, 0, 0};
    r->quad[2] = {x1, y1, 1, 1};
    r->quad[3] = {x1, y0, 1, 0};
    return r;
}

TEST_F(VectorGLTest, ImageRecordFromAnOwnedTextureDeletesIt) {
    ImageDrawRecord* r = quadRecord();
    const GLuint texture = makeQuadrantTexture();
    r->texture = int32_t(texture);
    const VectorScissor s = noScissor();
    const VectorPaint paint = solidPaint(1, 1, 1, 0.5f);
    // A fill first, so the record's client-memory draw sits between buffer draws.
    HandPaths p;
    p.addFill(rectPolygon(40, 40, 48, 48), true);
    backend.fill(solidPaint(0, 1, 0, 1), p);
    backend->drawImage(backend.data(), r, CompositeState{}, &paint, &s);
    backend.fill(solidPaint(0, 0, 1, 1), p);
    flush();
    expectQuadrants(target, 0.5f);
    EXPECT_TRUE(near(target.at(44, 44), 0, 0, 255, 255));
    EXPECT_FALSE(glIsTexture(texture));
}

TEST_F(VectorGLTest, ImageRecordFromAWebGLTextureDropsItsReference) {
    const GLuint name = makeQuadrantTexture();
    WebGLTexture* texture = WebGLTexture::wrap(nullptr, name);
    texture->addRef();  // ours, beside the record's
    ImageDrawRecord* r = quadRecord();
    r->canvasTexture = texture;
    const VectorScissor s = noScissor();
    const VectorPaint paint = solidPaint(1, 1, 1, 1);
    backend->drawImage(backend.data(), r, CompositeState{}, &paint, &s);
    flush();
    expectQuadrants(target, 1);
    EXPECT_TRUE(glIsTexture(name));
    texture->dropRef();
    EXPECT_FALSE(glIsTexture(name));
}

// An image that has no pixels (still loading, or undecodable) draws nothing, alone or in a run,
// instead of texture 0's opaque black; the record still gives back its reference.
class ImageWithoutPixels : public VectorImageSource {
public:
    uint32_t vectorTexture() override { return 0; }
    void retainVectorImage() override { ++refs; }
    void releaseVectorImage() override { --refs; }
    int refs = 0;
};

TEST_F(VectorGLTest, AnImageWithoutPixelsDrawsNothing) {
    ImageWithoutPixels image;
    const VectorScissor s = noScissor();
    const VectorPaint paint = solidPaint(1, 1, 1, 1);
    for (int count : {1, 3}) {
        SCOPED_TRACE(count);
        target.clear(0, 0, 0, 0);
        backend.begin();
        for (int i = 0; i < count; ++i) {
            ImageDrawRecord* r = quadRecord();
            image.retainVectorImage();
            r->image = &image;
            backend->drawImage(backend.data(), r, CompositeState{}, &paint, &s);
        }
        flush();
        EXPECT_EQ(target.at(16, 16), Rgba{});
        EXPECT_EQ(image.refs, 0);
    }
}

// Consecutive image records of one source and composite go to GL as one draw, each at its own
// opacity (a game sets globalAlpha around every sprite); the picture must equal the records
// drawn one by one (here: alternating between two textures of the same pixels, which cannot be
// joined). Overlapping translucent quads show any change of order or opacity.
TEST_F(VectorGLTest, ARunOfImageRecordsDrawsAsOneCallWithTheSamePicture) {
    WebGLTexture* sources[2] = {WebGLTexture::wrap(nullptr, makeQuadrantTexture()),
                                WebGLTexture::wrap(nullptr, makeQuadrantTexture())};
    const VectorScissor s = noScissor();
    auto drawRun = [&](bool alternate) {
        target.clear(0, 0, 0, 0);
        backend.begin();
        for (int i = 0; i < 6; ++i) {
            ImageDrawRecord* r = quadRecord();
            for (VectorVertex& v : r->quad) {
                v.x += 4.0f * float(i);
                v.y += 3.0f * float(i);
            }
            WebGLTexture* source = sources[alternate ? i % 2 : 0];
            source->addRef();
            r->canvasTexture = source;
            const VectorPaint paint = solidPaint(1, 1, 1, i == 0 ? 0.5f : 0.23f + 0.13f * float(i));
            backend->drawImage(backend.data(), r, CompositeState{}, &paint, &s);
        }
        return flushDrawsAndPixels();
    };
    const auto [joinedDraws, joined] = drawRun(false);
    const auto [separateDraws, separate] = drawRun(true);
    EXPECT_EQ(joinedDraws, 1u);
    EXPECT_EQ(separateDraws, 6u);
    EXPECT_TRUE(joined == separate);
    EXPECT_TRUE(near(target.at(9, 9), 127.5f, 0, 0, 127.5f));  // the first quad's red quarter alone
    for (WebGLTexture* t : sources) t->dropRef();
}

// Sprites of one image with a bar filled after some of them, as a game draws a health bar under
// each sprite's state: a sprite that shares no pixel with the fills recorded after its image's
// run joins that run (one image draw fewer); one that touches such a fill starts a run of its
// own after it. Either way the bytes equal the same drawing flushed after every step, so that
// each draw stands alone in order.
TEST_F(VectorGLTest, ASpriteJoinsItsRunAcrossFillsItSharesNoPixelWith) {
    WebGLTexture* source = WebGLTexture::wrap(nullptr, makeQuadrantTexture());
    const VectorScissor s = noScissor();
    auto sprite = [&](float dx, float dy, float alpha) {
        ImageDrawRecord* r = quadRecord();
        for (VectorVertex& v : r->quad) {
            v.x += dx;
            v.y += dy;
        }
        source->addRef();
        r->canvasTexture = source;
        const VectorPaint paint = solidPaint(1, 1, 1, alpha);
        backend->drawImage(backend.data(), r, CompositeState{}, &paint, &s);
    };
    auto bar = [&](float x0, float y0, float x1, float y1) {
        HandPaths p;
        p.addFill(rectPolygon(x0, y0, x1, y1), true);
        backend.fill(solidPaint(0.2f, 0.9f, 0.3f, 0.8f), p);
    };
    // A bar, and the second sprite at a distance from it (joins) or over it (does not).
    auto scene = [&](bool stepByStep, float secondX, float secondY) {
        target.clear(0, 0, 0, 0);
        backend.begin();
        auto step = [&] {
            if (!stepByStep) return;
            flush();
            backend.begin();
        };
        sprite(-8, -8, 0.6f);  // (0, 0)-(16, 16)
        step();
        bar(2, 40, 30, 44);
        step();
        sprite(secondX, secondY, 0.45f);
        step();
        sprite(secondX + 4, secondY + 3, 0.8f);
        step();
        return flushDrawsAndPixels();
    };
    struct Case {
        const char* name;
        float x, y;
        bool joins;
    } cases[] = {
        {"apart from the bar", 30, -8, true},
        // The last sprite ends at y 39.5, the bar begins at 40: too near to be sure of.
        {"half a pixel from the bar", 6, 12.5f, false},
        {"over the bar", 2, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [draws, joined] = scene(false, c.x, c.y);
        const std::vector<Rgba> alone = scene(true, c.x, c.y).second;
        EXPECT_TRUE(joined == alone);
        // The first sprite's run and the bar, and a run after the bar unless the later sprites
        // joined the first.
        EXPECT_EQ(draws, c.joins ? 2u : 3u);
    }
    source->dropRef();
}

// Clip A (left half), inside it clip B (top half): drawing under both shows only in the top-left
// quarter; before B and after it, only in the left half.
TEST_F(VectorGLTest, NestedClipsIntersect) {
    HandPaths a, b, full, band;
    a.addClip(rectPolygon(0, 0, 32, 64));
    b.addClip(rectPolygon(0, 0, 64, 32));
    full.addFill(rectPolygon(0, 0, 64, 64), true);
    band.addFill(rectPolygon(0, 48, 64, 56), true);
    backend->applyClip(backend.data(), CompositeState{}, a.data(), a.count());
    backend.fill(solidPaint(0, 0, 1, 1), band);  // under A only: left part of the band
    backend->applyClip(backend.data(), CompositeState{}, b.data(), b.count());
    backend.fill(solidPaint(1, 0, 0, 1), full);  // under A and B: the top-left quarter
    backend->resetClip(backend.data());
    backend.fill(solidPaint(0, 1, 0, 1), band);  // under A again, over the blue band
    backend->resetClip(backend.data());
    flush();
    EXPECT_TRUE(near(target.at(16, 16), 255, 0, 0, 255));
    EXPECT_TRUE(near(target.at(48, 16), 0, 0, 0, 0)) << "inner clip drew outside the outer one";
    EXPECT_TRUE(near(target.at(16, 40), 0, 0, 0, 0));
    EXPECT_TRUE(near(target.at(16, 52), 0, 255, 0, 255));
    EXPECT_TRUE(near(target.at(48, 52), 0, 0, 0, 0));

    // The next frame draws straight to the surface.
    backend.begin();
    backend.fill(solidPaint(1, 1, 0, 1), band);
    flush();
    EXPECT_TRUE(near(target.at(48, 52), 255, 255, 0, 255));
}

TEST_F(VectorGLTest, ClipLeftOpenIsCompositedAtTheEndOfTheFrame) {
    HandPaths a, full;
    a.addClip(rectPolygon(16, 16, 48, 48));
    full.addFill(rectPolygon(0, 0, 64, 64), true);
    backend->applyClip(backend.data(), CompositeState{}, a.data(), a.count());
    backend.fill(solidPaint(1, 0, 0, 1), full);
    flush();
    EXPECT_TRUE(near(target.at(32, 32), 255, 0, 0, 255));
    EXPECT_TRUE(near(target.at(8, 8), 0, 0, 0, 0));
    backend.begin();
    backend.fill(solidPaint(0, 0, 1, 1), full);
    flush();
    EXPECT_TRUE(near(target.at(8, 8), 0, 0, 255, 255));
}

TEST_F(VectorGLTest, ResetClipWithoutAClipChangesNothing) {
    HandPaths a, b;
    a.addFill(rectPolygon(4, 4, 20, 20));
    a.addFill(rectPolygon(8, 8, 12, 12, true));
    b.addFill(rectPolygon(40, 40, 60, 60));
    b.addFill(rectPolygon(44, 44, 48, 48, true));
    backend.fill(solidPaint(1, 0, 0, 1), a);
    backend->resetClip(backend.data());
    backend.fill(solidPaint(1, 0, 0, 1), b);
    CallTrace trace;
    flush();
    EXPECT_EQ(trace.count("glStencilOpSeparate"), 2u);  // still merged: one stencil pass
    EXPECT_EQ(trace.count("glClear"), 0u);
    EXPECT_TRUE(near(target.at(16, 16), 255, 0, 0, 255));
    EXPECT_TRUE(near(target.at(56, 56), 255, 0, 0, 255));
}

// 70,000 vertices of one polygon squeezed into a corner, then a square: with 16-bit indices the
// square's indices would wrap onto the polygon's first vertices and it would not show.
TEST_F(VectorGLTest, FramePastSixtyFiveThousandVerticesDrawsRight) {
    std::vector<VectorVertex> many;
    for (int i = 0; i < 70000; ++i) {
        const float a = float(i) / 70000 * 6.2831853f;
        many.push_back({2 + std::cos(a), 2 - std::sin(a), 0.5f, 1});
    }
    HandPaths corner, square;
    corner.addFill(many, true);
    square.addFill(rectPolygon(24, 24, 40, 40));
    square.addFill(rectPolygon(28, 28, 36, 36, true));
    backend.fill(solidPaint(0, 0, 1, 1), corner);
    backend.fill(solidPaint(1, 0, 0, 1), square);
    flush();
    EXPECT_TRUE(near(target.at(25, 25), 255, 0, 0, 255));
    EXPECT_TRUE(near(target.at(32, 32), 0, 0, 0, 0));
    EXPECT_TRUE(near(target.at(2, 2), 0, 0, 255, 255));
}

TEST_F(VectorGLTest, FlushWithoutCallsIssuesNoGLCall) {
    CallTrace trace;
    backend.flush();
    EXPECT_EQ(trace.calls, std::vector<std::string>{});
    // Recorded and cancelled: nothing drawn at the next flush either.
    HandPaths p;
    p.addFill(rectPolygon(0, 0, 64, 64), true);
    backend.fill(solidPaint(1, 0, 0, 1), p);
    backend->cancelFrame(backend.data());
    backend.flush();
    EXPECT_EQ(trace.calls, std::vector<std::string>{});
}

TEST(VectorGLErrors, ReadOnlyWithTheDebugFlag) {
    VectorTarget target(kSize, kSize);
    ASSERT_TRUE(target.ok());
    for (int32_t flags : {kVectorGLAntiAlias | kVectorGLStencilStrokes, kCanvasFlags}) {
        SCOPED_TRACE(flags);
        CallTrace trace;
        GLBackend backend(target, flags);
        ASSERT_TRUE(backend.ok());
        backend.begin();
        HandPaths fill, clip, strip;
        fill.addFill(rectPolygon(0, 0, 30, 30));
        clip.addClip(rectPolygon(0, 0, 40, 40));
        strip.addStrip(bandStrip(0, 60, 40, 50));
        backend->applyClip(backend.data(), CompositeState{}, clip.data(), clip.count());
        backend.fill(solidPaint(1, 0, 0, 1), fill);
        backend.stroke(solidPaint(1, 0, 0, 1), 4, strip);
        backend.flush();
        if (flags & kVectorGLDebug) {
            EXPECT_GT(trace.count("glGetError"), 3u);
        } else {
            EXPECT_EQ(trace.count("glGetError"), 0u);
        }
        EXPECT_EQ(target.shadowDiff(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace velto::test
