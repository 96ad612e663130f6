/*
 * Simulates a gravity particle emitter and works out the box its particles cover. Settings arrive
 * as key and value pairs in configure, which derives the emission interval, ceiling and fixed
 * bounds from them. Once start has joined the update-callback list, each update emits into live_,
 * moves the survivors and returns dead particles to pool_ for emitOne to reuse. A particle's
 * motion, size and fade rates are fixed at birth from the configuration and the frame, so the
 * frame's texture width must be set before particles are emitted. When emission has ended and
 * live_ is empty, update leaves the list and reports completion.
 */
#include "runtime/render/display/model/particle_system.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/render/display/model/display_bitmap.h"
#include "runtime/render/display/model/display_resources.h"

namespace velto {

namespace {

// A script may ask for any maximum or burst; past this many live particles an emitter would
// only exhaust memory (no game draws more from one emitter).
constexpr int32_t kParticleCeiling = 100000;

double defaultRandom() { return static_cast<double>(std::rand()) / static_cast<double>(RAND_MAX); }

}  // namespace

NrMatrix particleMatrix(float x, float y, float scaleX, float scaleY, float rotation, float skewX,
                        float skewY, float anchorX, float anchorY) {
    float cosR = 1, sinR = 0;
    // A whole turn (after truncation) is taken as none, so the common unrotated particle keeps
    // an exact 2x2 part.
    if (saturatingInt32(rotation) % 360 != 0) {
        // The test above truncates, so 0.9 degrees also draws unrotated, while 1 degree takes this
        // branch.
        const float radians = rotation * 3.1415927f / 180.0f;
        cosR = std::cos(radians);
        sinR = std::sin(radians);
    }
    NrMatrix m;
    const NrMatrix scaled{cosR * scaleX, sinR * scaleX, -sinR * scaleY, cosR * scaleY, 0, 0};
    if (skewX == 0 && skewY == 0) {
        m.prepend(NrMatrix{scaled.a, scaled.b, scaled.c, scaled.d, x, y});
    } else {
        m.prepend(NrMatrix{std::cos(skewY), std::sin(skewY), -std::sin(skewX), std::cos(skewX), x, y});
        m.prepend(scaled);
    }
    if (anchorX != 0 || anchorY != 0) {
        // Takes the transformed anchor off the translation, so that image point lands on (x, y).
        // With scale 2, no rotation, x 100 and anchorX 16, tx becomes 100 - 32 = 68, and 68 + 2 *
        // 16 is 100 again.
        m.tx -= m.a * anchorX + m.c * anchorY;
        m.ty -= m.b * anchorX + m.d * anchorY;
    }
    return m;
}

NrParticleSystem::NrParticleSystem()
    : NrDisplayObject(kNrParticleSystem), frame_(std::make_unique<NrFrame>()), random_(defaultRandom) {}

NrParticleSystem::~NrParticleSystem() {
    // The list holds a pointer to this node and the node holds a count on its image; both must be
    // given up before the members go.
    clearParticles();
    leaveList();
    setImage(nullptr);
}

float NrParticleSystem::config(int key) const {
    if (key < 0 || key >= kConfigKeys) return 0;
    // Answers the integer in use rather than the raw float, so a configured 1.7 reads back as 1.
    if (key == kBlendMode) return static_cast<float>(blendKey_);
    return config_[static_cast<size_t>(key)];
}

void NrParticleSystem::setRandomSource(NrParticleRandom random) {
    random_ = random ? std::move(random) : NrParticleRandom(defaultRandom);
}

void NrParticleSystem::setImage(NrTextureRef* ref) {
    // Retaining before releasing keeps the texture alive when the same ref is set again and this
    // node holds its last count.
    if (ref) ref->retain();
    NrTextureRef* old = image_;
    image_ = ref;
    if (old) old->release();
}

void NrParticleSystem::configure(int32_t valueCount, const float* values) {
    if (valueCount > 0 && values) {
        for (int32_t i = 0; i + 1 < valueCount; i += 2) {
            const int32_t key = saturatingInt32(values[i]);
            if (key < 0 || key >= kConfigKeys) continue;
            const float value = values[i + 1];
            config_[static_cast<size_t>(key)] = value;
            if (key == kDuration) {
                // The time left is reloaded only when the pairs contain this key; start does not
                // restore it after a run or a stop. A duration of -1 means emission without a time
                // limit.
                remaining_ = value;
                limited_ = std::fabs(value + 1.0f) > 1e-7f;
            } else if (key == kBlendMode) {
                blendKey_ = saturatingInt32(value);
            }
        }
    }
    emitterX_ = config_[kEmitterX];
    emitterY_ = config_[kEmitterY];
    // Spreads the maximum over one lifespan: 1000 ms and 200 particles give one every 5 ms. A zero
    // maximum makes this infinite or NaN, which update tests for before emitting.
    interval_ = config_[kLifespan] / config_[kMaxParticles];
    maxParticles_ = std::min(saturatingInt32(config_[kMaxParticles]), kParticleCeiling);
    // Without a positive width and height, the bounds from an earlier call stay in force.
    if (config_[kBoundsWidth] > 0 && config_[kBoundsHeight] > 0) {
        fixedBounds_ = NrRect{config_[kBoundsX], config_[kBoundsY], config_[kBoundsWidth], config_[kBoundsHeight]};
        maskRect = fixedBounds_;
    }
    if (config_[kBurst] > 0) {
        // Comes last because emitOne reads the position and limits derived above. The burst is a
        // target for the live count, not an addition: with 30 alive, a burst of 50 adds 20, or
        // fewer if the maximum is lower.
        const int32_t burst = saturatingInt32(config_[kBurst]);
        while (count() < burst && count() < maxParticles_) emitOne();
    }
}

void NrParticleSystem::start(NrUpdateCallbackList& list) {
    // Written as a negated comparison so that a NaN interval is refused too.
    if (running_ || !(interval_ > 0)) return;
    running_ = true;
    list_ = &list;
    list.append(this, this);
}

void NrParticleSystem::stop(bool clear) {
    remaining_ = 0;
    if (clear) clearParticles();
    leaveList();
    running_ = false;
}

void NrParticleSystem::leaveList() {
    // Clearing list_ afterwards makes a second call harmless, which the destructor relies on after
    // a stop or a completion.
    if (list_) list_->removeFirst(this);
    list_ = nullptr;
}

void NrParticleSystem::onUpdateListGone() {
    // Forgets the list without calling it, so a later leaveList does not reach through a dead
    // pointer.
    list_ = nullptr;
    running_ = false;
}

void NrParticleSystem::clearParticles() {
    live_.clear();
    pool_.clear();
    live_.shrink_to_fit();
    pool_.shrink_to_fit();
    maskRect = NrRect{};
}

float NrParticleSystem::vary(int baseKey, int varianceKey) {
    const double r = random_();
    // For base 10 and variance 4, draws of 0, 0.5 and 1 give 6, 10 and 14.
    return static_cast<float>(config_[static_cast<size_t>(baseKey)] +
                              (2.0 * r - 1.0) * config_[static_cast<size_t>(varianceKey)]);
}

void NrParticleSystem::emitOne() {
    NrParticle p;
    if (!pool_.empty()) {
        p = pool_.back();
        pool_.pop_back();
        p.reset();
    }
    initParticle(p);
    live_.push_back(p);
}

void NrParticleSystem::initParticle(NrParticle& p) {
    // The order of the draws below is part of the result for a seeded random source: a living
    // particle takes 13, one born dead only this one.
    const float lifespan = vary(kLifespan, kLifespanVariance);
    p.age = 0;
    p.lifespan = std::max(lifespan, 0.0f);
    // Dies in its first update.
    if (!(lifespan > 0)) return;

    p.x = emitterX_ + static_cast<float>((2.0 * random_() - 1.0) * config_[kEmitterXVariance]);
    p.y = emitterY_ + static_cast<float>((2.0 * random_() - 1.0) * config_[kEmitterYVariance]);
    // The centre without the variance offset, because radial and tangential acceleration are
    // measured from the emitter and not from the particle's own birth point.
    p.startX = emitterX_;
    p.startY = emitterY_;

    const float angle = vary(kAngle, kAngleVariance);
    const float speed = vary(kSpeed, kSpeedVariance);
    const float theta = angle * 3.1415927f / 180.0f;
    p.velocityX = std::cos(theta) * speed;
    p.velocityY = std::sin(theta) * speed;

    p.radialAcceleration = vary(kRadial, kRadialVariance);
    p.tangentialAcceleration = vary(kTangential, kTangentialVariance);

    const float startSize = std::max(vary(kStartSize, kStartSizeVariance), 0.1f);
    const float endSize = std::max(vary(kEndSize, kEndSizeVariance), 0.1f);
    // Sizes are in image pixels; without a known image width there is nothing to scale.
    const float textureWidth = frame_->textureWidth;
    if (textureWidth > 0) {
        // For a 64 pixel wide texture, start size 32 gives scale 0.5; growing to 64 over 1000 ms
        // gives a delta of 0.0005 per millisecond.
        p.scale = startSize / textureWidth;
        p.scaleDelta = (endSize - startSize) / lifespan / textureWidth;
    } else {
        p.scale = 0;
        p.scaleDelta = 0;
    }

    const float startRotation = vary(kStartRotation, kStartRotationVariance);
    const float endRotation = vary(kEndRotation, kEndRotationVariance);
    p.rotation = startRotation;
    p.rotationDelta = (endRotation - startRotation) / lifespan;

    const float startAlpha = vary(kStartAlpha, kStartAlphaVariance);
    const float endAlpha = vary(kEndAlpha, kEndAlphaVariance);
    p.alpha = startAlpha;
    p.alphaDelta = (endAlpha - startAlpha) / lifespan;

    p.blend = static_cast<float>(blendKey_);
    // The node's own blend mode follows the latest particle born with a positive lifespan.
    blendMode = static_cast<uint32_t>(blendKey_);
}

void NrParticleSystem::updateParticle(NrParticle& p, float elapsedMs) {
    const float s = elapsedMs / 1000.0f;
    p.age += s;
    const float step = std::min(s, p.lifespan - p.age);

    const float dx = p.x - p.startX;
    const float dy = p.y - p.startY;
    // The floor avoids dividing by zero for a particle sitting exactly on the emitter centre,
    // whose direction then is (0, 0).
    const float d = std::max(std::sqrt(dx * dx + dy * dy), 0.01f);
    const float rx = dx / d;
    const float ry = dy / d;

    // (rx, ry) points away from the emitter and (-ry, rx) is perpendicular to it. Velocity changes
    // first, so the move below already uses the new value.
    p.velocityX += step * (config_[kGravityX] + p.radialAcceleration * rx - p.tangentialAcceleration * ry);
    p.velocityY += step * (config_[kGravityY] + p.radialAcceleration * ry + p.tangentialAcceleration * rx);
    p.x += step * p.velocityX;
    p.y += step * p.velocityY;

    // step is in seconds and the deltas are per millisecond, hence the 1000: a step of 0.016 with
    // delta 0.0005 adds 0.008. The floor at 0 keeps a shrinking particle from turning inside out.
    p.scale = std::max(p.scale + step * p.scaleDelta * 1000.0f, 0.0f);
    p.rotation += step * p.rotationDelta * 1000.0f;
    p.alpha += step * p.alphaDelta * 1000.0f;
}

void NrParticleSystem::update(float elapsedMs) {
    if (!running_) return;
    // Time from a script: a non-finite step would poison the accumulator for good.
    if (!std::isfinite(elapsedMs)) return;

    if (!limited_ || remaining_ > 0) {
        accumulator_ += elapsedMs;
        // The emissions of this step in one computation: the number of intervals the
        // accumulator holds, rounded up, each emitting while there is room. A zero, negative,
        // infinite or NaN interval emits nothing (a loop over it would never end).
        if (std::isfinite(interval_) && interval_ > 0 && accumulator_ > 0) {
            const double emissions = std::ceil(static_cast<double>(accumulator_) / interval_);
            // Particles that expired but have not yet been swept out below still take up room in
            // this step.
            const double room = static_cast<double>(std::max(maxParticles_ - count(), 0));
            const auto toEmit = static_cast<int32_t>(std::min(emissions, room));
            for (int32_t i = 0; i < toEmit; ++i) emitOne();
            // Subtracts every due emission, including those that found no room, so no backlog
            // bursts out later. With interval 5 and accumulator 12, three are due and -3 remains;
            // nothing more is emitted until the sum rises above 0.
            accumulator_ = static_cast<float>(accumulator_ - emissions * interval_);
        }
        // Huge steps from a script could overflow it; an infinite or NaN accumulator would
        // never emit again.
        if (!std::isfinite(accumulator_)) accumulator_ = 0;
        if (remaining_ > 0) {
            remaining_ -= elapsedMs;
            // Clamping to exactly 0 lets the completion test below succeed after the time is
            // overshot.
            if (remaining_ < 0) remaining_ = 0;
        }
    }

    // Dead particles go back to the pool; the survivors keep their order.
    size_t kept = 0;
    // Compacts in place: kept never passes i, so no unread particle is overwritten. Particles
    // emitted above are already in live_ and get their first move in this same step.
    for (size_t i = 0; i < live_.size(); ++i) {
        NrParticle& p = live_[i];
        if (p.age < p.lifespan) {
            updateParticle(p, elapsedMs);
            p.age += elapsedMs;
            if (kept != i) live_[kept] = p;
            ++kept;
        } else {
            p.reset();
            pool_.push_back(p);
        }
    }
    live_.resize(kept);

    // An unlimited emitter still holding -1 never passes this, even in a moment with no live
    // particles.
    if (live_.empty() && std::fabs(remaining_) <= 1e-7f) {
        leaveList();
        running_ = false;
        // The last act: the script may destroy this node from "oncomplete".
        if (handle && completionCall_) {
            // The list is left and running_ cleared before the call, so the script can start this
            // node again from inside it. The link and the callable are local copies because the
            // members may be gone before it returns.
            NrNodeLink* link = handle;
            CompletionCall call = completionCall_;
            call(link);
        }
    }
}

void NrParticleSystem::measureContentBounds(NrRect& bounds, bool /*subtractAnchor*/) {
    if (fixedBounds_.width > 0 && fixedBounds_.height > 0) {
        bounds = fixedBounds_;
        return;
    }
    if (!live_.empty() && image_ && image_->texture) {
        const auto w = saturatingInt32(std::ceil(frame_->bitmapWidth));
        const auto h = saturatingInt32(std::ceil(frame_->bitmapHeight));
        const NrRect image{0, 0, static_cast<float>(w), static_cast<float>(h)};
        // Integer halves: an image 33 wide is anchored at 16, not 16.5.
        const auto anchorX = static_cast<float>(w / 2);
        const auto anchorY = static_cast<float>(h / 2);
        NrRect result;
        bool first = true;
        for (const NrParticle& p : live_) {
            const NrMatrix m = particleMatrix(p.x, p.y, p.scale, p.scale, p.rotation, 0, 0, anchorX, anchorY);
            const NrBoundsResult box = transformedBounds(image, m);
            if (first) {
                result = NrRect{box.minX, box.minY, box.width, box.height};
                first = false;
                continue;
            }
            // The right and bottom edges are taken before x and y move, since they are derived
            // from the old origin.
            const float right = std::max(result.x + result.width, box.maxX);
            const float bottom = std::max(result.y + result.height, box.maxY);
            result.x = std::min(result.x, box.minX);
            result.y = std::min(result.y, box.minY);
            result.width = right - result.x;
            result.height = bottom - result.y;
        }
        lastBounds_ = result;
        bounds = result;
        return;
    }
    if (lastBounds_.width > 0 && lastBounds_.height > 0) {
        bounds = lastBounds_;
        // Handed out once and then cleared, so the first measurement after the particles vanish
        // still covers where they last were and the next one is empty.
        lastBounds_ = NrRect{};
        return;
    }
    bounds = NrRect{};
}

}  // namespace velto
