#pragma once
// The particle emitter node (creation type 10, kind word 4): a gravity emitter simulated
// natively. The script configures, starts and stops it through display commands 901, 903 and
// 904 and gives it its image with 167 (frame) and 170 (texture); while running it sits in the
// display list's update-callback list and advances once per nrUpdateCallbackList.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/render/display/model/display_geometry.h"
#include "runtime/render/display/model/display_node.h"
#include "runtime/render/display/model/update_callback_list.h"

namespace velto {

struct NrFrame;
struct NrTextureRef;
struct NrNodeLink;

// One particle. The renderer reads x, y, scale, rotation, alpha and blend, and stores the
// particle's drawing matrix in `matrix`.
struct NrParticle {
    float x = 0, y = 0;
    float scale = 1;
    float rotation = 0;  // degrees
    float alpha = 1;
    float age = 0;        // ms
    float lifespan = 1000;  // ms
    float blend = 0;
    NrMatrix matrix;
    // The emitter position at birth.
    float startX = 0, startY = 0;
    float velocityX = 0, velocityY = 0;  // units per second
    float radialAcceleration = 0, tangentialAcceleration = 0;
    // Per millisecond of life.
    float rotationDelta = 0, scaleDelta = 0, alphaDelta = 0;

    void reset() { *this = NrParticle(); }
};

// A draw in [0, 1] per call. The default is the C library's rand() / RAND_MAX.
using NrParticleRandom = std::function<double()>;

// The matrix a particle is drawn and bounded with: scale and rotation (degrees; a whole
// multiple of 360 after truncation counts as none), then skew (radians), then translation to
// (x, y), moved so that (anchorX, anchorY) of the image sits at (x, y).
NrMatrix particleMatrix(float x, float y, float scaleX, float scaleY, float rotation, float skewX,
                        float skewY, float anchorX, float anchorY);

class NrParticleSystem : public NrDisplayObject, private NrUpdateCallback {
public:
    static constexpr int kConfigKeys = 36;
    // Configuration keys the code reads by name.
    enum Key : int {
        kEmitterX = 0, kEmitterY = 1, kDuration = 2, kMaxParticles = 3,
        kEmitterXVariance = 4, kEmitterYVariance = 5, kGravityX = 6, kGravityY = 7,
        kSpeed = 8, kSpeedVariance = 9, kLifespan = 10, kLifespanVariance = 11,
        kAngle = 12, kAngleVariance = 13, kStartSize = 14, kStartSizeVariance = 15,
        kEndSize = 16, kEndSizeVariance = 17, kStartRotation = 18, kStartRotationVariance = 19,
        kEndRotation = 20, kEndRotationVariance = 21, kRadial = 22, kRadialVariance = 23,
        kTangential = 24, kTangentialVariance = 25, kStartAlpha = 26, kStartAlphaVariance = 27,
        kEndAlpha = 28, kEndAlphaVariance = 29, kBlendMode = 30,
        kBoundsX = 31, kBoundsY = 32, kBoundsWidth = 33, kBoundsHeight = 34, kBurst = 35,
    };

    NrParticleSystem();
    ~NrParticleSystem() override;

    // ---- Commands ----
    // 901 (and the first half of 904): `valueCount` floats as (key, value) pairs; a trailing odd
    // value and keys outside 0..35 are ignored. Then the emitter position, interval, maximum
    // and fixed bounds are taken from the keys, and a burst (key 35) tops the live particles up.
    void configure(int32_t valueCount, const float* values);
    // The second half of 904: joins `list` and runs, when idle and the interval is finite and
    // above 0. A start while running changes nothing more.
    void start(NrUpdateCallbackList& list);
    // 903: no further emission; `clear` also drops every particle and zeroes the mask
    // rectangle. Leaves the update-callback list and stops running.
    void stop(bool clear);
    // 170: holds one count of `ref` (null: none) and drops the old one.
    void setImage(NrTextureRef* ref);
    // 167 writes the frame in place.
    NrFrame* frameRecord() override { return frame_.get(); }
    const NrFrame& frame() const { return *frame_; }
    NrTextureRef* image() const { return image_; }

    // One step of the simulation, as the update-callback list calls it. When the emission has
    // ended and the last particle has died, the system leaves the list, stops, and calls
    // "oncomplete" on its script object as its very last act (the script may destroy it).
    void update(float elapsedMs);

    // Fixed bounds when configured, else the union of the particles' boxes (Bounds).
    void measureContentBounds(NrRect& bounds, bool subtractAnchor) override;

    void setRandomSource(NrParticleRandom random);
    // How "oncomplete" reaches the script: called with the node's handle when the system
    // completes and the node still has a handle. The handle's class (the script's NrNode)
    // makes the call; the system only decides when. Copied before the call, so the callee may
    // destroy the node.
    using CompletionCall = std::function<void(NrNodeLink* handle)>;
    void setCompletionCall(CompletionCall call) { completionCall_ = std::move(call); }

    // ---- State (renderer and tests) ----
    std::vector<NrParticle>& liveParticles() { return live_; }
    const std::vector<NrParticle>& liveParticles() const { return live_; }
    size_t pooledParticles() const { return pool_.size(); }
    int32_t count() const { return static_cast<int32_t>(live_.size()); }
    int32_t maxParticles() const { return maxParticles_; }
    float interval() const { return interval_; }
    float remaining() const { return remaining_; }
    bool limited() const { return limited_; }
    bool running() const { return running_; }
    float emitterX() const { return emitterX_; }
    float emitterY() const { return emitterY_; }
    float config(int key) const;
    int32_t blendModeKey() const { return blendKey_; }
    const NrRect& fixedBounds() const { return fixedBounds_; }
    const NrRect& lastBounds() const { return lastBounds_; }

private:
    void onFrameUpdate(float elapsedMs) override { update(elapsedMs); }
    void onUpdateListGone() override;

    void emitOne();
    void initParticle(NrParticle& p);
    void updateParticle(NrParticle& p, float elapsedMs);
    void clearParticles();
    void leaveList();
    // base + (2r - 1) * variance, r from the random source.
    float vary(int baseKey, int varianceKey);

    std::unique_ptr<NrFrame> frame_;  // never null
    int32_t maxParticles_ = 200;
    float accumulator_ = 0;
    float interval_ = 0;
    float emitterX_ = 0, emitterY_ = 0;
    float remaining_ = -1;
    bool limited_ = false;
    bool running_ = false;
    NrRect fixedBounds_;
    NrRect lastBounds_;
    NrTextureRef* image_ = nullptr;
    std::vector<NrParticle> pool_;
    std::vector<NrParticle> live_;
    std::array<float, kConfigKeys> config_{};
    int32_t blendKey_ = 0;  // key 30 is held as an integer
    NrUpdateCallbackList* list_ = nullptr;
    NrParticleRandom random_;
    CompletionCall completionCall_;
};

}  // namespace velto
