// The particle emitter on its own: configuration and bursts, emission per step, motion under
// gravity, completion, bounds and the per-frame callback list. Time is the elapsed milliseconds
// handed to update, as nrUpdateCallbackList hands them; the random source is injected.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/render/display/model/display_bitmap.h"
#include "runtime/render/display/model/display_node.h"
#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/display/model/particle_system.h"
#include "runtime/render/display/model/update_callback_list.h"

namespace velto {
namespace {

using Key = NrParticleSystem::Key;

void configure(NrParticleSystem& ps, std::initializer_list<std::pair<int, float>> pairs) {
    std::vector<float> words;
    for (const auto& [key, value] : pairs) {
        words.push_back(static_cast<float>(key));
        words.push_back(value);
    }
    ps.configure(static_cast<int32_t>(words.size()), words.data());
}

// Draws that land exactly on the base value, so variances never matter.
double middle() { return 0.5; }

// A system with every variance 0, sizes 1, alpha 1: only what a case sets moves.
std::unique_ptr<NrParticleSystem> makeSystem() {
    auto ps = std::make_unique<NrParticleSystem>();
    ps->setRandomSource(middle);
    ps->frameRecord()->textureWidth = 1;
    configure(*ps, {{Key::kStartSize, 1}, {Key::kEndSize, 1}, {Key::kStartAlpha, 1}, {Key::kEndAlpha, 1}});
    return ps;
}

struct CompletionCounter {
    NrNodeLink link;
    int calls = 0;
    void attach(NrParticleSystem& ps) {
        link.node = &ps;
        ps.handle = &link;
        ps.setCompletionCall([this](NrNodeLink* h) {
            EXPECT_EQ(h, &link);
            ++calls;
        });
    }
};

TEST(ParticleSystem, BurstTopsUpToTheBurstSizeWithinTheMaximum) {
    struct Case {
        const char* name;
        float maxParticles;
        float firstBurst;
        float secondBurst;
        int afterFirst;
        int afterSecond;
    };
    const Case cases[] = {
        {"burst above the maximum stops at the maximum", 3, 5, 0, 3, 3},
        {"a second burst tops two up to the maximum", 3, 2, 5, 2, 3},
        {"a burst below the live count emits nothing", 10, 4, 2, 4, 4},
        {"maximum 0 emits nothing", 0, 5, 5, 0, 0},
        {"fractional values truncate", 3.9f, 2.9f, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ps = makeSystem();
        configure(*ps, {{Key::kLifespan, 1000}, {Key::kMaxParticles, c.maxParticles}, {Key::kBurst, c.firstBurst}});
        EXPECT_EQ(ps->count(), c.afterFirst);
        configure(*ps, {{Key::kBurst, c.secondBurst}});
        EXPECT_EQ(ps->count(), c.afterSecond);
    }
}

TEST(ParticleSystem, ConfigurationKeysAndDerivedValues) {
    auto ps = makeSystem();
    // Out-of-range keys and a trailing odd value are ignored; key 2 sets the remaining time.
    const float words[] = {0, 12, 1, 34, 2, 500, 3, 4, 10, 1000, 36, 99, -1, 99, 30, 2.7f, 7};
    ps->configure(static_cast<int32_t>(std::size(words)), words);
    EXPECT_EQ(ps->emitterX(), 12);
    EXPECT_EQ(ps->emitterY(), 34);
    EXPECT_EQ(ps->remaining(), 500);
    EXPECT_TRUE(ps->limited());
    EXPECT_EQ(ps->maxParticles(), 4);
    EXPECT_EQ(ps->interval(), 250);
    EXPECT_EQ(ps->blendModeKey(), 2);
    EXPECT_EQ(ps->config(Key::kGravityY), 0);  // the odd 7 was no pair

    configure(*ps, {{Key::kDuration, -1}});
    EXPECT_FALSE(ps->limited());

    // Fixed bounds need a positive width and height; they also become the mask rectangle.
    configure(*ps, {{Key::kBoundsX, 1}, {Key::kBoundsY, 2}, {Key::kBoundsWidth, 0}, {Key::kBoundsHeight, 4}});
    EXPECT_EQ(ps->maskRect, NrRect{});
    configure(*ps, {{Key::kBoundsWidth, 3}});
    EXPECT_EQ(ps->fixedBounds(), (NrRect{1, 2, 3, 4}));
    EXPECT_EQ(ps->maskRect, (NrRect{1, 2, 3, 4}));

    // Negative counts and null values change nothing but the derived values.
    ps->configure(-4, words);
    ps->configure(4, nullptr);
    EXPECT_EQ(ps->maxParticles(), 4);
}

TEST(ParticleSystem, EmissionsPerStepFollowTheIntervalAndTheMaximum) {
    struct Case {
        const char* name;
        float lifespan;
        float maxParticles;
        std::vector<float> steps;
        std::vector<int> emittedAfter;  // total emissions after each step
    };
    // The particles live far longer than the steps here, so the count is the emissions.
    const Case cases[] = {
        // interval 100: 250 ms hold three intervals (rounded up), leaving -50.
        {"whole and partial intervals", 100000, 1000, {250, 100, 49, 1, 1}, {3, 4, 4, 4, 5}},
        {"one emission per step when the step is the interval", 100000, 1000, {100, 100, 100}, {1, 2, 3}},
        {"a long step emits only up to the maximum", 100000, 3, {1000000}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ps = makeSystem();
        NrUpdateCallbackList list;
        configure(*ps, {{Key::kLifespan, c.lifespan}, {Key::kMaxParticles, c.maxParticles}, {Key::kDuration, -1}});
        ps->start(list);
        ASSERT_TRUE(ps->running());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            list.run(c.steps[i]);
            EXPECT_EQ(ps->count(), c.emittedAfter[i]) << "after step " << i;
        }
    }
}

TEST(ParticleSystem, AFullSystemStillDrainsItsAccumulator) {
    // Interval 500 with room for two: the first step wants four emissions and makes two, and
    // its whole time is spent, so no backlog comes out once there is room again.
    auto ps = makeSystem();
    NrUpdateCallbackList list;
    configure(*ps, {{Key::kLifespan, 1000}, {Key::kMaxParticles, 2}, {Key::kDuration, -1}});
    ps->start(list);
    list.run(2000);
    EXPECT_EQ(ps->count(), 2);
    list.run(1);  // wants one, no room (both still live until the walk removes them)
    EXPECT_EQ(ps->count(), 0);
    EXPECT_EQ(ps->pooledParticles(), 2u);
    list.run(400);  // the accumulator is at -99: nothing
    EXPECT_EQ(ps->count(), 0);
    list.run(100);  // one interval completes: one emission, from the pool
    EXPECT_EQ(ps->count(), 1);
    EXPECT_EQ(ps->pooledParticles(), 1u);
}

TEST(ParticleSystem, ABadIntervalSetWhileRunningEmitsNothingAndNeverHangs) {
    struct Case {
        const char* name;
        float lifespan;
        float maxParticles;
    };
    const Case cases[] = {
        {"zero lifespan: interval 0", 0, 10},
        {"zero over zero: interval NaN", 0, 0},
        {"negative lifespan: interval below 0", -100, 10},
        {"no maximum: interval infinite", 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ps = makeSystem();
        CompletionCounter done;
        done.attach(*ps);
        NrUpdateCallbackList list;
        configure(*ps, {{Key::kLifespan, 300}, {Key::kMaxParticles, 3}, {Key::kDuration, 500}});
        ps->start(list);
        list.run(100);
        ASSERT_EQ(ps->count(), 1);
        configure(*ps, {{Key::kLifespan, c.lifespan}, {Key::kMaxParticles, c.maxParticles}});
        for (int i = 0; i < 20; ++i) list.run(100);
        // No emission after the change; the old particle died; the limited time ran out.
        EXPECT_EQ(ps->count(), 0);
        EXPECT_EQ(done.calls, 1);
        EXPECT_FALSE(ps->running());
    }
}

TEST(ParticleSystem, HugeOrNonFiniteStepsLeaveTheEmitterWorking) {
    auto ps = makeSystem();
    NrUpdateCallbackList list;
    configure(*ps, {{Key::kLifespan, 1000}, {Key::kMaxParticles, 10}, {Key::kDuration, -1}});
    ps->start(list);
    configure(*ps, {{Key::kLifespan, 0}});  // no emission: the steps only pile up
    const float inf = std::numeric_limits<float>::infinity();
    for (float e : {3e38f, 3e38f, inf, -inf, std::numeric_limits<float>::quiet_NaN()}) list.run(e);
    EXPECT_EQ(ps->count(), 0);
    configure(*ps, {{Key::kLifespan, 1000}});
    list.run(150);
    EXPECT_EQ(ps->count(), 2);
}

TEST(ParticleSystem, StartNeedsAnIntervalAboveZeroAndJoinsTheListOnce) {
    NrUpdateCallbackList list;
    auto idle = makeSystem();
    configure(*idle, {{Key::kLifespan, 0}, {Key::kMaxParticles, 10}});
    idle->start(list);
    EXPECT_FALSE(idle->running());
    EXPECT_EQ(list.size(), 0u);

    auto ps = makeSystem();
    configure(*ps, {{Key::kLifespan, 1000}, {Key::kMaxParticles, 10}});
    ps->start(list);
    ps->start(list);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(list.contains(ps.get()));
}

TEST(ParticleSystem, MotionUnderGravityAndInitialVelocity) {
    struct Case {
        const char* name;
        float gravityX, gravityY, speed, angle;
    };
    const Case cases[] = {
        {"falling from rest", 0, 100, 0, 0},
        {"thrown sideways under gravity", 0, 200, 50, 0},
        {"thrown up against gravity", 0, 300, 40, -90},
        {"gravity along x", -150, 0, 0, 0},
    };
    const float emitterX = 10, emitterY = 20, e = 100;  // ms per step
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ps = makeSystem();
        NrUpdateCallbackList list;
        configure(*ps, {{Key::kEmitterX, emitterX}, {Key::kEmitterY, emitterY}, {Key::kGravityX, c.gravityX},
                        {Key::kGravityY, c.gravityY}, {Key::kSpeed, c.speed}, {Key::kAngle, c.angle},
                        {Key::kLifespan, 1e6f}, {Key::kMaxParticles, 1}, {Key::kDuration, -1}});
        ps->start(list);
        const double theta = c.angle * 3.1415927 / 180.0;
        const double vx0 = std::cos(theta) * c.speed, vy0 = std::sin(theta) * c.speed;
        const double s = e / 1000.0;
        for (int k = 1; k <= 10; ++k) {
            list.run(e);
            ASSERT_EQ(ps->count(), 1);
            const NrParticle& p = ps->liveParticles()[0];
            // Velocity first, then position, once per step of s seconds.
            const double sum = k * (k + 1) / 2.0;
            EXPECT_NEAR(p.x, emitterX + vx0 * s * k + c.gravityX * s * s * sum, 1e-2) << "step " << k;
            EXPECT_NEAR(p.y, emitterY + vy0 * s * k + c.gravityY * s * s * sum, 1e-2) << "step " << k;
            // Each update ages a particle by e ms and e/1000 more.
            EXPECT_NEAR(p.age, k * (e + s), 1e-3);
        }
    }
}

TEST(ParticleSystem, DrawsComeInTheirOrderEachWithItsOwnValue) {
    auto ps = makeSystem();
    // Every variance 1; draw i gives r = i / 16, so its value is base + (2·i/16 − 1).
    int draw = 0;
    ps->setRandomSource([&draw] { return (draw++) / 16.0; });
    ps->frameRecord()->textureWidth = 2;
    configure(*ps, {{Key::kEmitterX, 100}, {Key::kEmitterY, 200}, {Key::kEmitterXVariance, 1},
                    {Key::kEmitterYVariance, 1}, {Key::kSpeed, 0}, {Key::kSpeedVariance, 1},
                    {Key::kLifespan, 1000}, {Key::kLifespanVariance, 1}, {Key::kAngle, 0},
                    {Key::kAngleVariance, 1}, {Key::kStartSize, 10}, {Key::kStartSizeVariance, 1},
                    {Key::kEndSize, 20}, {Key::kEndSizeVariance, 1}, {Key::kStartRotation, 30},
                    {Key::kStartRotationVariance, 1}, {Key::kEndRotation, 40}, {Key::kEndRotationVariance, 1},
                    {Key::kRadial, 50}, {Key::kRadialVariance, 1}, {Key::kTangential, 60},
                    {Key::kTangentialVariance, 1}, {Key::kStartAlpha, 0.5f}, {Key::kStartAlphaVariance, 1},
                    {Key::kEndAlpha, 0.25f}, {Key::kEndAlphaVariance, 1}, {Key::kBlendMode, 3},
                    {Key::kMaxParticles, 1}});
    configure(*ps, {{Key::kBurst, 1}});
    ASSERT_EQ(ps->count(), 1);
    ASSERT_EQ(draw, 13);
    auto v = [](int i, float base) { return base + (2.0f * static_cast<float>(i) / 16.0f - 1.0f); };
    const NrParticle& p = ps->liveParticles()[0];
    const float lifespan = v(0, 1000);
    EXPECT_FLOAT_EQ(p.lifespan, lifespan);
    EXPECT_FLOAT_EQ(p.x, v(1, 100));
    EXPECT_FLOAT_EQ(p.y, v(2, 200));
    EXPECT_EQ(p.startX, 100);
    EXPECT_EQ(p.startY, 200);
    const float theta = v(3, 0) * 3.1415927f / 180.0f;
    const float speed = v(4, 0);
    EXPECT_FLOAT_EQ(p.velocityX, std::cos(theta) * speed);
    EXPECT_FLOAT_EQ(p.velocityY, std::sin(theta) * speed);
    EXPECT_FLOAT_EQ(p.radialAcceleration, v(5, 50));
    EXPECT_FLOAT_EQ(p.tangentialAcceleration, v(6, 60));
    EXPECT_FLOAT_EQ(p.scale, v(7, 10) / 2);
    EXPECT_FLOAT_EQ(p.scaleDelta, (v(8, 20) - v(7, 10)) / lifespan / 2);
    EXPECT_FLOAT_EQ(p.rotation, v(9, 30));
    EXPECT_FLOAT_EQ(p.rotationDelta, (v(10, 40) - v(9, 30)) / lifespan);
    EXPECT_FLOAT_EQ(p.alpha, v(11, 0.5f));
    EXPECT_FLOAT_EQ(p.alphaDelta, (v(12, 0.25f) - v(11, 0.5f)) / lifespan);
    EXPECT_EQ(p.blend, 3);
    EXPECT_EQ(ps->blendMode, 3u);
}

TEST(ParticleSystem, ScaleComesFromTheFrameTextureWidth) {
    struct Case {
        float textureWidth;
        float scale;
        float scaleDelta;
    };
    // Start size 32, end size 64, lifespan 1000.
    const Case cases[] = {
        {64, 0.5f, 32.0f / 1000 / 64},
        {0, 0, 0},
        {-8, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textureWidth);
        auto ps = makeSystem();
        ps->frameRecord()->textureWidth = c.textureWidth;
        configure(*ps, {{Key::kStartSize, 32}, {Key::kEndSize, 64}, {Key::kLifespan, 1000},
                        {Key::kMaxParticles, 1}, {Key::kBurst, 1}});
        ASSERT_EQ(ps->count(), 1);
        const NrParticle& p = ps->liveParticles()[0];
        EXPECT_FLOAT_EQ(p.scale, c.scale);
        EXPECT_FLOAT_EQ(p.scaleDelta, c.scaleDelta);
        // And it stays finite while it lives.
        NrUpdateCallbackList list;
        configure(*ps, {{Key::kDuration, -1}});
        ps->start(list);
        list.run(100);
        ASSERT_EQ(ps->count(), 1);
        EXPECT_TRUE(std::isfinite(ps->liveParticles()[0].scale));
    }
}

TEST(ParticleSystem, AParticleWithoutLifeDiesInItsFirstUpdate) {
    auto ps = makeSystem();
    ps->setRandomSource([] { return 0.0; });  // lifespan 1000 - 2000 = -1000
    configure(*ps, {{Key::kLifespan, 1000}, {Key::kLifespanVariance, 2000}, {Key::kMaxParticles, 2},
                    {Key::kBurst, 1}, {Key::kDuration, 50}});
    ASSERT_EQ(ps->count(), 1);
    EXPECT_EQ(ps->liveParticles()[0].lifespan, 0);
    NrUpdateCallbackList list;
    ps->start(list);
    list.run(1);  // emits one more (also lifeless) and removes both
    EXPECT_EQ(ps->count(), 0);
    EXPECT_EQ(ps->pooledParticles(), 2u);
}

TEST(ParticleSystem, ALimitedEmissionCompletesOnceAfterItsLastParticle) {
    // Duration 500 ms, interval 100 (lifespan 300, maximum 3), steps of 100 ms.
    auto ps = makeSystem();
    CompletionCounter done;
    done.attach(*ps);
    NrUpdateCallbackList list;
    configure(*ps, {{Key::kLifespan, 300}, {Key::kMaxParticles, 3}, {Key::kDuration, 500}});
    ps->start(list);
    std::vector<int> counts;
    for (int i = 0; i < 12; ++i) {
        list.run(100);
        counts.push_back(ps->count());
        EXPECT_EQ(done.calls, ps->running() ? 0 : 1) << "step " << i;
    }
    // Emissions in the first five steps, but none in the fourth (three live, the oldest dies in
    // that step's walk); each particle lives three updates (ages 100.1, 200.2, 300.3); the
    // update that removes the last one completes.
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(ps->remaining(), 0);
    EXPECT_FALSE(list.contains(ps.get()));
}

TEST(ParticleSystem, AnUnlimitedEmissionNeverCompletes) {
    auto ps = makeSystem();
    CompletionCounter done;
    done.attach(*ps);
    NrUpdateCallbackList list;
    configure(*ps, {{Key::kLifespan, 300}, {Key::kMaxParticles, 3}, {Key::kDuration, -1}});
    ps->start(list);
    for (int i = 0; i < 2000; ++i) list.run(i % 2 ? 1000 : 16);
    EXPECT_EQ(done.calls, 0);
    EXPECT_TRUE(ps->running());
    EXPECT_EQ(ps->remaining(), -1);
}

TEST(ParticleSystem, CompletionWithoutAHandleStillStops) {
    auto ps = makeSystem();
    int calls = 0;
    ps->setCompletionCall([&calls](NrNodeLink*) { ++calls; });
    NrUpdateCallbackList list;
    configure(*ps, {{Key::kLifespan, 100}, {Key::kMaxParticles, 1}, {Key::kDuration, 0}});
    ps->start(list);
    list.run(16);
    EXPECT_FALSE(ps->running());
    EXPECT_EQ(calls, 0);
}

TEST(ParticleSystem, CompletionIsTheLastActSoTheScriptMayDestroyTheNode) {
    // Two systems in one list; the first completes and its "oncomplete" destroys it. The walk
    // must neither touch the dead node nor skip the second.
    NrUpdateCallbackList list;
    auto* first = makeSystem().release();
    auto second = makeSystem();
    CompletionCounter done;
    done.attach(*first);
    first->setCompletionCall([&](NrNodeLink*) {
        ++done.calls;
        delete first;
    });
    configure(*first, {{Key::kLifespan, 100}, {Key::kMaxParticles, 1}, {Key::kDuration, 0}});
    configure(*second, {{Key::kLifespan, 100000}, {Key::kMaxParticles, 1}, {Key::kDuration, -1}});
    first->start(list);
    second->start(list);
    list.run(16);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(second->count(), 1);
    EXPECT_EQ(list.size(), 1u);
}

TEST(ParticleSystem, StopWithAndWithoutClearing) {
    for (bool clear : {false, true}) {
        SCOPED_TRACE(clear);
        auto ps = makeSystem();
        NrUpdateCallbackList list;
        configure(*ps, {{Key::kLifespan, 1000}, {Key::kMaxParticles, 5}, {Key::kDuration, -1},
                        {Key::kBoundsWidth, 10}, {Key::kBoundsHeight, 10}, {Key::kGravityY, 100}});
        ps->start(list);
        list.run(250);
        ASSERT_EQ(ps->count(), 2);
        const float y = ps->liveParticles()[0].y;
        ps->stop(clear);
        EXPECT_FALSE(ps->running());
        EXPECT_EQ(ps->remaining(), 0);
        EXPECT_EQ(list.size(), 0u);
        list.run(250);
        ps->update(250);  // a direct call while stopped does nothing either
        if (clear) {
            EXPECT_EQ(ps->count(), 0);
            EXPECT_EQ(ps->maskRect, NrRect{});
        } else {
            EXPECT_EQ(ps->count(), 2);
            EXPECT_EQ(ps->liveParticles()[0].y, y);
            EXPECT_EQ(ps->maskRect, (NrRect{0, 0, 10, 10}));
        }
    }
}

TEST(ParticleSystem, MatrixOfAParticle) {
    // Whole turns after truncation are no rotation at all.
    for (float r : {0.0f, 0.5f, 360.0f, -720.9f}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(particleMatrix(5, 7, 2, 2, r, 0, 0, 0, 0), (NrMatrix{2, 0, 0, 2, 5, 7}));
    }
    // The anchor moves the image so that its anchor point sits on (x, y).
    const NrMatrix anchored = particleMatrix(5, 7, 2, 3, 0, 0, 0, 4, 6);
    EXPECT_EQ(anchored, (NrMatrix{2, 0, 0, 3, 5 - 8, 7 - 18}));
    // A quarter turn.
    const NrMatrix turned = particleMatrix(0, 0, 1, 1, 90, 0, 0, 0, 0);
    EXPECT_NEAR(turned.a, 0, 1e-6);
    EXPECT_NEAR(turned.b, 1, 1e-6);
    EXPECT_NEAR(turned.c, -1, 1e-6);
    EXPECT_NEAR(turned.d, 0, 1e-6);
    // Skew after scale: a point is scaled, then skewed, then moved.
    const float half = 3.1415927f / 2;
    const NrMatrix skewed = particleMatrix(1, 2, 2, 1, 0, 0, half, 0, 0);
    EXPECT_NEAR(skewed.a, 0, 1e-6);
    EXPECT_NEAR(skewed.b, 2, 1e-6);
    EXPECT_NEAR(skewed.tx, 1, 1e-6);
    EXPECT_NEAR(skewed.ty, 2, 1e-6);
}

class ParticleBounds : public ::testing::Test {
protected:
    void SetUp() override {
        ps = makeSystem();
        image = holder.createTextureRecord();
        NrFrame& f = *ps->frameRecord();
        f.bitmapWidth = 9.5f;  // ceil 10, anchor 5
        f.bitmapHeight = 4;    // anchor 2
        f.textureWidth = 10;
    }
    void TearDown() override {
        ps.reset();
        if (image) image->release();
    }
    void emitAt(float x, float y) {
        configure(*ps, {{Key::kEmitterX, x}, {Key::kEmitterY, y}, {Key::kLifespan, 1000},
                        {Key::kMaxParticles, 100}, {Key::kStartSize, 10}, {Key::kEndSize, 10},
                        {Key::kBurst, static_cast<float>(ps->count() + 1)}});
    }
    NrRect bounds() {
        NrRect r{-1, -1, -1, -1};
        ps->measureContentBounds(r, false);
        return r;
    }

    DisplayListHolder holder;
    std::unique_ptr<NrParticleSystem> ps;
    NrTextureRef* image = nullptr;
};

TEST_F(ParticleBounds, UnionOfTheParticleBoxesWithTheirMargin) {
    ps->setImage(image);
    emitAt(100, 50);
    // Scale 1, image 10 x 4 anchored at (5, 2): (95, 48) to (105, 52), one pixel wider.
    EXPECT_EQ(bounds(), (NrRect{94, 47, 12, 6}));
    emitAt(120, 40);
    EXPECT_EQ(bounds(), (NrRect{94, 37, 32, 16}));
    EXPECT_EQ(ps->lastBounds(), (NrRect{94, 37, 32, 16}));
}

TEST_F(ParticleBounds, FixedBoundsIgnoreTheParticles) {
    ps->setImage(image);
    emitAt(100, 50);
    configure(*ps, {{Key::kBoundsX, -3}, {Key::kBoundsY, 4}, {Key::kBoundsWidth, 7}, {Key::kBoundsHeight, 8}});
    EXPECT_EQ(bounds(), (NrRect{-3, 4, 7, 8}));
}

TEST_F(ParticleBounds, TheLastUnionIsAnsweredOnceAfterTheParticlesAreGone) {
    ps->setImage(image);
    emitAt(100, 50);
    EXPECT_EQ(bounds(), (NrRect{94, 47, 12, 6}));
    ps->stop(true);
    EXPECT_EQ(bounds(), (NrRect{94, 47, 12, 6}));
    EXPECT_EQ(bounds(), NrRect{});
}

TEST_F(ParticleBounds, NoImageOrADeadTextureGivesNothing) {
    emitAt(100, 50);
    EXPECT_EQ(bounds(), NrRect{});
    ps->setImage(image);
    holder.releaseTexture(image->texture->id);  // the record dies; the cell stays
    ASSERT_EQ(image->texture, nullptr);
    EXPECT_EQ(bounds(), NrRect{});
}

TEST_F(ParticleBounds, TheImageHoldsOneCountAndDropsTheOld) {
    const uint32_t before = image->count;
    ps->setImage(image);
    EXPECT_EQ(image->count, before + 1);
    ps->setImage(image);
    EXPECT_EQ(image->count, before + 1);
    ps->setImage(nullptr);
    EXPECT_EQ(image->count, before);
    ps->setImage(image);
    ps.reset();  // the destructor drops it
    EXPECT_EQ(image->count, before);
}

TEST(UpdateCallbackList, WalkCallsAppendedEntriesAndSkipsNoneOnRemoval) {
    struct Recorder : NrUpdateCallback {
        std::vector<int>* log = nullptr;
        int name = 0;
        std::function<void()> action;
        void onFrameUpdate(float) override {
            log->push_back(name);
            if (action) {
                auto a = std::move(action);
                a();
            }
        }
    };
    std::vector<int> log;
    // Node identities are only compared; any distinct addresses do. The list goes first (it
    // tells its remaining entries when it dies).
    NrContainer nodes[4];
    Recorder r[4];
    NrUpdateCallbackList list;
    for (int i = 0; i < 4; ++i) {
        r[i].log = &log;
        r[i].name = i;
    }
    list.append(&nodes[0], &r[0]);
    list.append(&nodes[1], &r[1]);
    list.append(&nodes[2], &r[2]);
    // 0 removes itself (1 must still run); 1 appends 3 (it runs in this walk); 2 removes 1, an
    // entry before the walk's position (3 must still run); 3 tries a nested walk.
    r[0].action = [&] { list.removeFirst(&nodes[0]); };
    r[1].action = [&] { list.append(&nodes[3], &r[3]); };
    r[2].action = [&] { list.removeFirst(&nodes[1]); };  // an entry before the walk position
    r[3].action = [&] { list.run(5); };                   // a nested walk is refused
    list.run(16);
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(list.size(), 2u);
    log.clear();
    list.run(16);
    EXPECT_EQ(log, (std::vector<int>{2, 3}));
    EXPECT_FALSE(list.removeFirst(&nodes[0]));
}

TEST(UpdateCallbackList, NodesAndListMayDieInEitherOrder) {
    auto ps = makeSystem();
    configure(*ps, {{Key::kLifespan, 1000}, {Key::kMaxParticles, 2}});
    {
        NrUpdateCallbackList list;
        ps->start(list);
        ASSERT_TRUE(list.contains(ps.get()));
    }
    EXPECT_FALSE(ps->running());
    ps->stop(false);  // would reach the dead list if it still named it

    NrUpdateCallbackList list;
    auto other = makeSystem();
    configure(*other, {{Key::kLifespan, 1000}, {Key::kMaxParticles, 2}});
    other->start(list);
    other.reset();
    EXPECT_EQ(list.size(), 0u);
    list.run(16);
}

}  // namespace
}  // namespace velto
