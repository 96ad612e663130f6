// Whole scenes through VectorRenderer over the GL backend on Mesa, as the canvas draws them:
// orientation, caps, arcs and curves, gradients (two in a frame, concentric circles, coincident
// points), clips across save and restore, and a huge curve that must reach its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/render/text/font_cache.h"
#include "runtime/render/text/text_draw_record.h"
#include "runtime/render/vector/vector_renderer.h"
#include "tests/runtime/render/vector/vector_gl_fixture.h"
#include "tests/support/gl_readback.h"

namespace velto::test {
namespace {

constexpr float kPi = 3.14159265f;

class VectorSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(target.ok()) << target.screen().error();
        target.clear(0, 0, 0, 0);
        renderer = createVectorRendererGL(kVectorGLAntiAlias | kVectorGLStencilStrokes | kVectorGLDebug, 0,
                                          target.framebuffer(), target.stencil());
        ASSERT_NE(renderer, nullptr);
        renderer->beginFrame(kSize, kSize, 1.0f);
    }
    void TearDown() override {
        target.screen().makeCurrent();
        VectorRenderer::destroy(renderer);
    }
    void end() {
        renderer->endFrame(0);
        EXPECT_EQ(target.shadowDiff(), std::vector<std::string>{});
    }
    void fillAll(float r, float g, float b) {
        renderer->setFillColor(r, g, b, 1);
        renderer->fillRect(0, 0, kSize, kSize);
    }

    VectorTarget target{kSize, kSize};
    VectorRenderer* renderer = nullptr;
};

TEST_F(VectorSceneTest, PathDrawnTheRightWayUp) {
    renderer->beginPath();
    renderer->rect(4, 4, 40, 24);  // the top of the canvas
    renderer->setFillColor(1, 0, 0, 1);
    renderer->fill();
    end();
    EXPECT_TRUE(near(target.at(8, 8), 255, 0, 0, 255));
    EXPECT_TRUE(near(target.at(40, 24), 255, 0, 0, 255));
    EXPECT_TRUE(near(target.at(8, 40), 0, 0, 0, 0));
    EXPECT_TRUE(near(target.at(50, 8), 0, 0, 0, 0));
}

// Under the non-zero rule a sub-path wound against its outline cuts a hole, one wound with it
// does not; that holds whichever way the outline runs, and when the inner sub-path arrives after
// the outline was already filled (its orientation is then decided against an outline the cache
// has turned round).
TEST_F(VectorSceneTest, SubPathsWoundAgainstTheirOutlineCutHoles) {
    enum Inner { kSameWay, kOtherWay, kArcOtherWay };
    struct Case {
        const char* name;
        bool outerClockwise;  // on screen (y down)
        Inner inner;
        bool fillBetween;  // fill the outline alone first (transparent), then add the inner one
        bool hole;
    } cases[] = {
        {"rect inside rect, other way", false, kOtherWay, false, true},
        {"rect inside rect, same way", false, kSameWay, false, false},
        {"outline clockwise, inner other way", true, kOtherWay, false, true},
        {"outline clockwise, inner same way", true, kSameWay, false, false},
        {"disc inside disc, other way", true, kArcOtherWay, false, true},
        {"inner added after a fill", true, kOtherWay, true, true},
        {"inner added after a fill, same way", true, kSameWay, true, false},
    };
    // A square from (x, y) of side w through its corners in the given turning sense.
    auto square = [&](float x, float y, float w, bool clockwise) {
        renderer->moveTo(x, y);
        if (clockwise) {
            renderer->lineTo(x + w, y);
            renderer->lineTo(x + w, y + w);
            renderer->lineTo(x, y + w);
        } else {
            renderer->lineTo(x, y + w);
            renderer->lineTo(x + w, y + w);
            renderer->lineTo(x + w, y);
        }
        renderer->closePath();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.clear(0, 0, 0, 0);
        renderer->beginFrame(kSize, kSize, 1.0f);
        renderer->setFillColor(1, 0, 0, 1);
        renderer->beginPath();
        if (c.inner == kArcOtherWay) {
            renderer->arc(32, 32, 28, 0, 2 * kPi, kArcClockwise);
            renderer->closePath();
        } else {
            square(4, 4, 56, c.outerClockwise);
        }
        if (c.fillBetween) {  // invisible, so the second fill alone shows
            renderer->setFillColor(1, 0, 0, 0);
            renderer->fill();
            renderer->setFillColor(1, 0, 0, 1);
        }
        if (c.inner == kArcOtherWay) {
            renderer->moveTo(32 + 12, 32);
            renderer->arc(32, 32, 12, 0, 2 * kPi, kArcCounterClockwise);
            renderer->closePath();
        } else {
            bool innerClockwise = c.inner == kSameWay ? c.outerClockwise : !c.outerClockwise;
            square(20, 20, 24, innerClockwise);
        }
        renderer->fill();
        end();
        EXPECT_TRUE(near(target.at(32, 32), c.hole ? 0 : 255, 0, 0, c.hole ? 0 : 255));
        EXPECT_TRUE(near(target.at(12, 32), 255, 0, 0, 255));
        EXPECT_TRUE(near(target.at(32, 50), 255, 0, 0, 255));
        EXPECT_TRUE(near(target.at(1, 1), 0, 0, 0, 0));
    }
}

// A star drawn point to point turns the same way at every corner, yet is no convex shape: the
// notches between its arms stay empty and its centre (wound twice) is filled, however it is
// turned (a fan over its points covers notches; back-face culling hides some of that at some
// angles only).
TEST_F(VectorSceneTest, StarDrawnPointToPointKeepsItsNotches) {
    for (float turn : {0.0f, 0.3f, 0.7f, 1.0f, 2.0f, 2.9f}) {
        SCOPED_TRACE(turn);
        target.clear(0, 0, 0, 0);
        renderer->beginFrame(kSize, kSize, 1.0f);
        renderer->beginPath();
        for (int i = 0; i < 5; ++i) {
            const float a = turn + float(i) * 4.0f * kPi / 5.0f;
            renderer->lineTo(32 + 30 * std::cos(a), 32 + 30 * std::sin(a));
        }
        renderer->closePath();
        renderer->setFillColor(1, 0.8f, 0, 1);
        renderer->fill();
        end();
        EXPECT_TRUE(near(target.at(32, 32), 255, 204, 0, 255));  // the centre
        for (int k = 0; k < 5; ++k) {
            const float tip = turn + float(k) * 2.0f * kPi / 5.0f, notch = tip + kPi / 5.0f;
            EXPECT_TRUE(near(target.at(int(32 + 20 * std::cos(tip)), int(32 + 20 * std::sin(tip))), 255, 204, 0,
                             255));
            EXPECT_TRUE(near(target.at(int(32 + 20 * std::cos(notch)), int(32 + 20 * std::sin(notch))), 0, 0, 0, 0));
        }
    }
}

// A line from (16, 32) to (48, 32), width 8: butt ends at x 16, square ones 4 further, round
// ones a half disc of radius 4 (not reaching the square's corner).
TEST_F(VectorSceneTest, StrokeCaps) {
    struct Case {
        int32_t cap;
        bool beyondEnd;  // pixel (13, 32)
        bool corner;     // pixel (12, 28): 4.95 from the end point
    } cases[] = {{kCapButt, false, false}, {kCapSquare, true, true}, {kCapRound, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        target.clear(0, 0, 0, 0);
        renderer->beginFrame(kSize, kSize, 1.0f);
        renderer->beginPath();
        renderer->moveTo(16, 32);
        renderer->lineTo(48, 32);
        renderer->setStrokeColor(0, 0, 1, 1);
        renderer->setStrokeWidth(8);
        renderer->setLineCap(c.cap);
        renderer->stroke();
        end();
        EXPECT_TRUE(near(target.at(32, 30), 0, 0, 255, 255));
        EXPECT_TRUE(near(target.at(32, 25), 0, 0, 0, 0));
        EXPECT_TRUE(near(target.at(13, 32), 0, 0, c.beyondEnd ? 255 : 0, c.beyondEnd ? 255 : 0));
        if (c.corner) {
            EXPECT_GT(target.at(12, 28).b, 120);
        } else {
            EXPECT_EQ(target.at(12, 28), Rgba{});
        }
    }
}

TEST_F(VectorSceneTest, ArcsAndCurves) {
    renderer->beginPath();
    renderer->arc(20, 20, 12, 0, 2 * kPi, kArcClockwise);
    renderer->setFillColor(0, 1, 0, 1);
    renderer->fill();
    // A cubic stroked 6 wide: the point at t = 0.5 is (p0 + 3 c1 + 3 c2 + p3) / 8.
    renderer->beginPath();
    renderer->moveTo(4, 60);
    renderer->cubicTo(20, 30, 44, 30, 60, 60);
    renderer->setStrokeColor(1, 0, 0, 1);
    renderer->setStrokeWidth(6);
    renderer->stroke();
    end();
    for (float a = 0; a < 2 * kPi; a += kPi / 4) {
        // 10.5 from the centre: inside; 13.5: outside.
        EXPECT_TRUE(near(target.at(int(20 + 10.5f * std::cos(a)), int(20 + 10.5f * std::sin(a))), 0, 255, 0, 255));
        EXPECT_TRUE(near(target.at(int(20 + 13.5f * std::cos(a)), int(20 + 13.5f * std::sin(a))), 0, 0, 0, 0));
    }
    const float mx = (4 + 3 * 20 + 3 * 44 + 60) / 8.0f, my = (60 + 3 * 30 + 3 * 30 + 60) / 8.0f;
    EXPECT_TRUE(near(target.at(int(mx), int(my)), 255, 0, 0, 255));
    EXPECT_TRUE(near(target.at(int(mx), int(my) - 6), 0, 0, 0, 0));
}

// The colour of ramp position t as the renderer's ramp holds it (nearest texel).
std::vector<float> rampAt(const GradientStop* stops, int n, float t) {
    std::vector<uint8_t> texels(4096);
    VectorRenderer::fillRamp(stops, n, texels.data());
    const size_t i = size_t(std::clamp(int(t * 1024), 0, 1023)) * 4;
    const float a = texels[i + 3] / 255.0f;
    return {texels[i] * a, texels[i + 1] * a, texels[i + 2] * a, float(texels[i + 3])};
}

const GradientStop kRedBlue[] = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
const GradientStop kGreenYellow[] = {{0, {0, 1, 0, 1}}, {1, {1, 1, 0, 1}}};

void expectRamp(VectorTarget& target, const GradientStop* stops, int x, int y, float t) {
    const auto want = rampAt(stops, 2, t);
    EXPECT_TRUE(near(target.at(x, y), want[0], want[1], want[2], want[3], 3)) << x << "," << y << " t " << t;
}

// Two gradients in one frame each keep their ramp until the flush.
TEST_F(VectorSceneTest, TwoLinearGradientsInOneFrame) {
    renderer->setFillPaint(renderer->makeLinearRamp(kRedBlue, 2, 0, 0, 32, 0));
    renderer->fillRect(0, 0, 32, 64);
    renderer->setFillPaint(renderer->makeLinearRamp(kGreenYellow, 2, 0, 64, 0, 0));
    renderer->fillRect(32, 0, 32, 64);
    end();
    for (int x : {2, 16, 29}) expectRamp(target, kRedBlue, x, 20, (x + 0.5f) / 32);
    for (int y : {2, 30, 60}) expectRamp(target, kGreenYellow, 48, y, (64 - (y + 0.5f)) / 64);
}

TEST_F(VectorSceneTest, RadialGradients) {
    struct Case {
        const char* name;
        float r0;
    } cases[] = {{"from the centre", 0}, {"concentric, inner radius 8", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.clear(0, 0, 0, 0);
        renderer->beginFrame(kSize, kSize, 1.0f);
        renderer->setFillPaint(renderer->makeRadialRamp(kRedBlue, 2, 32, 32, c.r0, 32, 32, 28));
        renderer->fillRect(0, 0, 64, 64);
        end();
        for (auto [x, y] : {std::pair{32, 32}, {36, 32}, {40, 44}, {50, 20}, {10, 10}}) {
            const float d = std::hypot(x + 0.5f - 32, y + 0.5f - 32);
            expectRamp(target, kRedBlue, x, y, std::clamp((d - c.r0) / (28 - c.r0), 0.0f, 1.0f));
        }
    }
}

TEST_F(VectorSceneTest, LinearGradientWithCoincidentPointsPaintsNothing) {
    target.clear(0, 1, 0, 1);
    renderer->setFillPaint(renderer->makeLinearRamp(kRedBlue, 2, 20, 20, 20, 20));
    renderer->fillRect(0, 0, 64, 64);
    end();
    for (auto [x, y] : {std::pair{0, 0}, {20, 20}, {40, 50}}) EXPECT_TRUE(near(target.at(x, y), 0, 255, 0, 255));
}

// Clip to the left half: what the clips of each state end on restore.
TEST_F(VectorSceneTest, ClipsAcrossSaveAndRestore) {
    struct Case {
        const char* name;
        void (*scene)(VectorRenderer*);
        bool rightHalfDrawn;
    } cases[] = {
        {"clip, save, restore: the clip stays",
         [](VectorRenderer* r) {
             r->clip();
             r->save();
             r->restore();
         },
         false},
        {"save, clip, restore: the clip ends",
         [](VectorRenderer* r) {
             r->save();
             r->clip();
             r->restore();
         },
         true},
        {"save, clip, clip, restore: both end",
         [](VectorRenderer* r) {
             r->save();
             r->clip();
             r->clip();
             r->restore();
         },
         true},
        {"clip, save, clip, restore: the outer stays",
         [](VectorRenderer* r) {
             r->clip();
             r->save();
             r->clip();
             r->restore();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.clear(0, 0, 0, 0);
        renderer->beginFrame(kSize, kSize, 1.0f);
        renderer->beginPath();
        renderer->rect(0, 0, 32, 64);
        c.scene(renderer);
        fillAll(1, 0, 0);
        end();
        EXPECT_TRUE(near(target.at(16, 32), 255, 0, 0, 255));
        EXPECT_TRUE(near(target.at(48, 32), c.rightHalfDrawn ? 255 : 0, 0, 0, c.rightHalfDrawn ? 255 : 0));
    }
}

TEST_F(VectorSceneTest, NestedClipsIntersect) {
    renderer->beginPath();
    renderer->rect(0, 0, 32, 64);
    renderer->clip();
    renderer->save();
    renderer->beginPath();
    renderer->rect(0, 0, 64, 32);
    renderer->clip();
    fillAll(0, 0, 1);
    renderer->restore();
    end();
    EXPECT_TRUE(near(target.at(16, 16), 0, 0, 255, 255));
    EXPECT_TRUE(near(target.at(48, 16), 0, 0, 0, 0));
    EXPECT_TRUE(near(target.at(16, 48), 0, 0, 0, 0));
}

// A cubic whose control points lie a million pixels away along its own line: flattening stops
// at its depth limit, and the curve must still end at (56, 32), where the next line starts.
TEST_F(VectorSceneTest, HugeCubicReachesItsEnd) {
    renderer->beginPath();
    renderer->moveTo(8, 32);
    renderer->cubicTo(1e6f, 32, -1e6f, 32, 56, 32);
    renderer->lineTo(56, 60);
    renderer->setStrokeColor(1, 1, 1, 1);
    renderer->setStrokeWidth(4);
    renderer->stroke();
    end();
    EXPECT_TRUE(near(target.at(56, 46), 255, 255, 255, 255));
}

// A text record under global alpha 0.5: the string's bitmap lands at its place (top baseline at
// (8, 12)), green, at half the bitmap's strength; the record is the backend's to delete.
TEST_F(VectorSceneTest, TextRecordDrawsItsBitmapAtTheGlobalAlpha) {
    FontFace face;
    face.setFamilyOrPath("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                         [](std::string_view v) { return std::string(v); });
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    renderer->setGlobalAlpha(0.5f);
    renderer->drawText(FontCache::makeTextRecord(face, "Hi", 0x00FF00FF, false, false, 1, 0, identity, 8, 12, 30, 0,
                                                 false));
    end();
    const TextBitmap& bitmap = textBitmap();
    ASSERT_GT(bitmap.width, 0);
    int bitmapMax = 0;
    for (size_t i = 3; i < size_t(bitmap.width) * size_t(bitmap.height) * 4; i += 4) {
        bitmapMax = std::max(bitmapMax, int(bitmap.pixels[i]));
    }
    int inked = 0, canvasMax = 0, left = kSize, top = kSize;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const Rgba p = target.at(x, y);
            if (p.a == 0) continue;
            ++inked;
            canvasMax = std::max(canvasMax, int(p.a));
            left = std::min(left, x);
            top = std::min(top, y);
            EXPECT_EQ(p.r, 0);
            EXPECT_EQ(p.b, 0);
            EXPECT_NEAR(p.g, p.a, 1);
        }
    }
    EXPECT_GT(inked, 40);
    EXPECT_NEAR(canvasMax, bitmapMax * 0.5, 2);
    EXPECT_GE(left, 8);
    EXPECT_LE(left, 14);
    EXPECT_GE(top, 12);
    EXPECT_LE(top, 20);
    clearFontCaches();
}

// A fill that gives every pixel of the target one colour whatever was there (opaque under
// source-over, any colour under copy, clearRect) becomes a colour clear: one glClear instead of
// shading every pixel. Its bytes must be those of the same colour filled in two halves, over
// drawing already there; and the fills that do depend on what is there (under a clip, at a
// global alpha, a colour whose bytes a rounding rule could tip, a gradient, a rectangle short
// of an edge) must not be clears at all.
TEST_F(VectorSceneTest, AFillOverTheWholeTargetIsAClearWithTheSameBytes) {
    using Fill = void (*)(VectorRenderer*, float x, float y, float w, float h);
    const Fill fillRect = [](VectorRenderer* r, float x, float y, float w, float h) { r->fillRect(x, y, w, h); };
    const Fill clearRect = [](VectorRenderer* r, float x, float y, float w, float h) { r->clearRect(x, y, w, h); };
    const Fill pathRect = [](VectorRenderer* r, float x, float y, float w, float h) {
        r->beginPath();
        r->rect(x, y, w, h);
        r->fill();
    };
    struct Case {
        const char* name;
        bool clears;
        void (*state)(VectorRenderer*);
        Fill fill;
        float x, y, w, h;
    } cases[] = {
        {"opaque fillRect", true, [](VectorRenderer* r) { r->setFillColor(20 / 255.0f, 26 / 255.0f, 41 / 255.0f, 1); }, fillRect, 0, 0, 64, 64},
        {"past every edge", true, [](VectorRenderer* r) { r->setFillColor(0.2f, 0.6f, 0.4f, 1); }, fillRect, -9, -7, 80, 90},
        {"a rectangle path", true, [](VectorRenderer* r) { r->setFillColor(0.2f, 0.6f, 0.4f, 1); }, pathRect, 0, 0, 64, 64},
        {"scaled to the target",
         true,
         [](VectorRenderer* r) {
             r->setFillColor(1, 128 / 255.0f, 0, 1);
             r->translate(32, 32);
             r->scale(2, 2);
         },
         fillRect, -16, -16, 32, 32},
        {"copy of a translucent colour",
         true,
         [](VectorRenderer* r) {
             r->setCompositeOperation(9);
             r->setFillColor(40 / 255.0f, 200 / 255.0f, 90 / 255.0f, 0.6f);
         },
         fillRect, 0, 0, 64, 64},
        {"clearRect", true, [](VectorRenderer*) {}, clearRect, 0, 0, 64, 64},
        {"under a clip",
         false,
         [](VectorRenderer* r) {
             r->beginPath();
             r->rect(16, 16, 32, 32);
             r->clip();
             r->setFillColor(0, 0, 1, 1);
         },
         fillRect, 0, 0, 64, 64},
        {"at a global alpha",
         false,
         [](VectorRenderer* r) {
             r->setGlobalAlpha(0.5f);
             r->setFillColor(0, 0, 1, 1);
         },
         fillRect, 0, 0, 64, 64},
        {"a channel on a half",
         false,
         [](VectorRenderer* r) {
             r->setCompositeOperation(9);
             r->setFillColor(1, 1, 1, 0.5f);
         },
         fillRect, 0, 0, 64, 64},
        {"a gradient",
         false,
         [](VectorRenderer* r) {
             static const GradientStop stops[2] = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
             r->setFillPaint(r->makeLinearRamp(stops, 2, 0, 0, 64, 0));
         },
         fillRect, 0, 0, 64, 64},
        {"half a pixel short", false, [](VectorRenderer* r) { r->setFillColor(0, 0, 1, 1); }, fillRect, 0.5f, 0, 63.5f, 64},
        {"turned",
         false,
         [](VectorRenderer* r) {
             r->setFillColor(0, 0, 1, 1);
             r->rotate(0.01f);
         },
         fillRect, -8, -8, 80, 80},
    };
    // A gradient's halves and turned halves are not the same bytes as one fill (where the halves
    // meet, the ramp and the smoothed edges differ): only their route is compared.
    auto sameBytes = [](const Case& c) { return std::string(c.name) != "turned" && std::string(c.name) != "a gradient"; };
    auto draw = [&](const Case& c, bool whole, size_t* clears) {
        target.clear(0, 0, 0, 0);
        renderer->beginFrame(kSize, kSize, 1.0f);
        // What the fill lands on: a translucent square and an opaque bar.
        renderer->setFillColor(1, 0, 0, 0.5f);
        renderer->fillRect(4, 6, 30, 20);
        renderer->setFillColor(0, 1, 0, 1);
        renderer->fillRect(20.5f, 30.25f, 40, 9);
        renderer->save();
        c.state(renderer);
        if (whole) {
            c.fill(renderer, c.x, c.y, c.w, c.h);
        } else {
            c.fill(renderer, c.x, c.y, c.w, c.h / 2);
            c.fill(renderer, c.x, c.y + c.h / 2, c.w, c.h / 2);
        }
        renderer->restore();
        CallTrace trace;
        end();
        *clears = trace.count("glClear");
        return readFramebuffer(target.framebuffer(), 0, 0, kSize, kSize);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t wholeClears = 0, halfClears = 0;
        const std::vector<uint8_t> whole = draw(c, true, &wholeClears);
        const std::vector<uint8_t> halves = draw(c, false, &halfClears);
        // Clips clear their own target: the one clear more is the fill's.
        EXPECT_EQ(wholeClears, halfClears + (c.clears ? 1u : 0u));
        if (!sameBytes(c)) continue;
        size_t differing = 0;
        for (size_t i = 0; i < whole.size(); i += 4)
            differing += !std::equal(&whole[i], &whole[i] + 4, &halves[i]);
        EXPECT_EQ(differing, 0u);
    }
}

}  // namespace
}  // namespace velto::test
