/*
 * Records path commands in surface space and turns them, with a stack of drawing states, into
 * calls on a backend function table. Path methods go through appendCommands, which applies the
 * current transform at once; fill, stroke and clip then flatten the recorded commands into cache_,
 * build geometry there and hand it to the backend. Paints are kept untransformed in the state and
 * meet the transform and global alpha only when a path or rectangle is drawn. The state methods
 * work on states_[stateCount_ - 1], so at least one state must exist: create and beginFrame push
 * it, and restore never pops it. Gradient ramps are backend textures listed in ramps_ and released
 * after the frame's flush.
 */
#include "runtime/render/vector/vector_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/render/vector/path_cache.h"

namespace velto {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// The composite operation table: source factor, destination factor.
constexpr int32_t kComposites[11][2] = {
    {kBlendOne, kBlendOneMinusSrcAlpha},          // source-over
    {kBlendDstAlpha, kBlendZero},                 // source-in
    {kBlendOneMinusDstAlpha, kBlendZero},         // source-out
    {kBlendDstAlpha, kBlendOneMinusSrcAlpha},     // source-atop
    {kBlendOneMinusDstAlpha, kBlendOne},          // destination-over
    {kBlendZero, kBlendSrcAlpha},                 // destination-in
    {kBlendZero, kBlendOneMinusSrcAlpha},         // destination-out
    {kBlendOneMinusDstAlpha, kBlendSrcAlpha},     // destination-atop
    {kBlendOne, kBlendOne},                       // lighter
    {kBlendOne, kBlendZero},                      // copy
    {kBlendOneMinusDstAlpha, kBlendOneMinusSrcAlpha},  // xor
};

// One factor pair serves both colour and alpha, so the table above needs just two entries for an
// operation.
CompositeState makeComposite(int32_t src, int32_t dst) {
    CompositeState c;
    c.srcRGB = c.srcAlpha = src;
    c.dstRGB = c.dstAlpha = dst;
    return c;
}

// The matrix is six floats, two for each of x axis, y axis and origin. With {2, 0, 0, 2, 10, 5}
// the point (3, 4) becomes (6 + 10, 8 + 5) = (16, 13).
void transformPoint(const float* t, float x, float y, float* ox, float* oy) {
    *ox = x * t[0] + y * t[2] + t[4];
    *oy = x * t[1] + y * t[3] + t[5];
}

// The memset leaves image at 0, the value makeRampTexture returns when there is no texture, and
// gradientKind at 0. Inner and outer colour are equal, so a blend between them gives the same
// colour everywhere.
VectorPaint solidPaint(float r, float g, float b, float a) {
    VectorPaint p;
    std::memset(&p, 0, sizeof(p));
    VectorRenderer::makeIdentity(p.transform);
    p.feather = 1.0f;
    p.innerColor[0] = p.outerColor[0] = r;
    p.innerColor[1] = p.outerColor[1] = g;
    p.innerColor[2] = p.outerColor[2] = b;
    p.innerColor[3] = p.outerColor[3] = a;
    return p;
}

// Starts from opaque white, so once fill or stroke has multiplied the alpha in, the paint's alpha
// is the global alpha itself (times the thin-line factor in stroke).
VectorPaint rampPaint(int32_t ramp, int32_t kind) {
    VectorPaint p = solidPaint(1, 1, 1, 1);
    p.image = ramp;
    p.gradientKind = kind;
    return p;
}

}  // namespace

// ---- matrices and colours ----

void VectorRenderer::makeIdentity(float* t) {
    t[0] = 1, t[1] = 0, t[2] = 0, t[3] = 1, t[4] = 0, t[5] = 0;
}

void VectorRenderer::makeTranslation(float* t, float tx, float ty) {
    t[0] = 1, t[1] = 0, t[2] = 0, t[3] = 1, t[4] = tx, t[5] = ty;
}

void VectorRenderer::makeScale(float* t, float sx, float sy) {
    t[0] = sx, t[1] = 0, t[2] = 0, t[3] = sy, t[4] = 0, t[5] = 0;
}

// Leaves in t the transform that applies t first and s second. A translation by (10, 0) multiplied
// by a scale of 2 gets t[4] = 10 * 2 = 20: the point moves, then the move is scaled too. The new
// t[0], t[2] and t[4] wait in locals because the lines for t[1], t[3] and t[5] still read the old
// ones. s must not be the same array as t.
void VectorRenderer::multiplyTransform(float* t, const float* s) {
    float t0 = t[0] * s[0] + t[1] * s[2];
    float t2 = t[2] * s[0] + t[3] * s[2];
    float t4 = t[4] * s[0] + t[5] * s[2] + s[4];
    t[1] = t[0] * s[1] + t[1] * s[3];
    t[3] = t[2] * s[1] + t[3] * s[3];
    t[5] = t[4] * s[1] + t[5] * s[3] + s[5];
    t[0] = t0;
    t[2] = t2;
    t[4] = t4;
}

// A determinant within 1e-6 of zero counts as not invertible: a uniform scale of 0.0005 has
// 2.5e-7, so inv becomes the identity and the result is false. The products are taken in double
// because they may nearly cancel. inv must be a different array from t, whose elements are read
// after the first of inv are written.
bool VectorRenderer::invertTransform(float* inv, const float* t) {
    double det = double(t[0]) * t[3] - double(t[2]) * t[1];
    if (det > -1e-6 && det < 1e-6) {
        makeIdentity(inv);
        return false;
    }
    double invdet = 1.0 / det;
    inv[0] = float(t[3] * invdet);
    inv[2] = float(-t[2] * invdet);
    inv[4] = float((double(t[2]) * t[5] - double(t[3]) * t[4]) * invdet);
    inv[1] = float(-t[1] * invdet);
    inv[3] = float(t[0] * invdet);
    inv[5] = float((double(t[1]) * t[4] - double(t[0]) * t[5]) * invdet);
    return true;
}

void VectorRenderer::colorFromBytes(float* out, int32_t r, int32_t g, int32_t b, int32_t a) {
    out[0] = r / 255.0f;
    out[1] = g / 255.0f;
    out[2] = b / 255.0f;
    out[3] = a / 255.0f;
}

// u is the share of c1: 0.25 gives three quarters of c0 and one quarter of c1.
void VectorRenderer::mixColor(float* out, const float* c0, const float* c1, float u) {
    if (!(u > 0)) u = 0;  // also a u that is not a number
    if (u > 1) u = 1;
    for (int i = 0; i < 4; i++) out[i] = c0[i] * (1 - u) + c1[i] * u;
}

// ---- creation and frames ----

VectorRenderer* VectorRenderer::create(const VectorBackend& backend) {
    auto* r = new (std::nothrow) VectorRenderer();
    if (!r) return nullptr;
    // The function table is copied, so the caller's struct need not outlive this call; what
    // backendData points to must.
    r->backend_ = backend;
    r->commands_ = static_cast<float*>(std::malloc(256 * sizeof(float)));
    r->mainCache_ = PathCache::create();
    r->scratchCache_ = PathCache::create();
    if (!r->commands_ || !r->mainCache_ || !r->scratchCache_) {
        // The backend was never initialised: it is not torn down either.
        r->backend_.destroyBackend = nullptr;
        delete r;
        return nullptr;
    }
    r->commandCapacity_ = 256;
    r->cache_ = r->mainCache_;
    // save pushes the first state and reset fills it, in that order, because reset writes to the
    // top of the stack. setTolerances passes its values to both caches, so it has to come after
    // they are known to exist.
    r->save();
    r->reset();
    r->setTolerances(1.0f);
    // A table without initBackend makes creation fail just as an init that reports failure does.
    if (!backend.initBackend || !backend.initBackend(backend.backendData)) {
        delete r;
        return nullptr;
    }
    return r;
}

void VectorRenderer::destroy(VectorRenderer* renderer) { delete renderer; }

VectorRenderer::~VectorRenderer() {
    std::free(commands_);
    PathCache::destroy(mainCache_);
    PathCache::destroy(scratchCache_);
    // The ramps go before destroyBackend, since deleteTexture still works on backendData.
    if (backend_.deleteTexture)
        for (int32_t ramp : ramps_) backend_.deleteTexture(backend_.backendData, ramp);
    if (backend_.destroyBackend) backend_.destroyBackend(backend_.backendData);
}

void VectorRenderer::setTolerances(float ratio) {
    // A ratio that is not a positive number would make every tolerance meaningless.
    if (!(ratio > 0) || !std::isfinite(ratio)) ratio = 1.0f;
    // The tolerances shrink as the ratio grows, so they stay constant in device pixels. A ratio of
    // 2 gives 0.125, 0.005 and a fringe of 0.5 units, which is one device pixel.
    curveTolerance_ = 0.25f / ratio;
    pointTolerance_ = 0.01f / ratio;
    fringeWidth_ = 1.0f / ratio;
    pixelRatio_ = ratio;
    // Both caches must hold the same values, since fillWithCache runs over either of them with the
    // one fringeWidth_.
    PathTolerances t{curveTolerance_, pointTolerance_, fringeWidth_};
    mainCache_->setTolerances(t);
    scratchCache_->setTolerances(t);
}

void VectorRenderer::beginFrame(int32_t width, int32_t height, float ratio) {
    // Dropping to zero discards states left by unbalanced saves in the previous frame. save then
    // has nothing to copy from, so reset must follow it to give the new state its values.
    stateCount_ = 0;
    save();
    reset();
    setTolerances(ratio);
    if (backend_.setViewport) backend_.setViewport(backend_.backendData, width, height, ratio);
    callCount_ = fillTriCount_ = strokeTriCount_ = textTriCount_ = 0;
}

void VectorRenderer::endFrame(int32_t flipY) {
    // No path carries over into the next frame. The state stack does stay until beginFrame, and
    // releaseUnusedRamps reads it below.
    commandCount_ = 0;
    flattenedCount_ = 0;
    mainCache_->forgetCommands();
    if (backend_.flushFrame) backend_.flushFrame(backend_.backendData, flipY);
    // Clips end with the frame: a later restore has none of them left to end.
    for (int32_t i = 0; i < stateCount_; i++) states_[i].clipCount = 0;
    releaseUnusedRamps();
}

// ---- state ----

void VectorRenderer::save() {
    // A save on a full stack is ignored, which keeps the index within kMaxStates - 1.
    if (stateCount_ >= kMaxStates) return;
    if (stateCount_ > 0) {
        states_[stateCount_] = states_[stateCount_ - 1];
        // The clips of the outer state stay with it.
        states_[stateCount_].clipCount = 0;
    }
    stateCount_++;
}

void VectorRenderer::restore() {
    // Ends as many clips as this state added, then pops it: after save, clip, clip, a restore
    // calls resetClip twice. The bottom state gives up its clips but stays on the stack, so the
    // methods that index stateCount_ - 1 always find one.
    VectorState& top = states_[stateCount_ - 1];
    for (int32_t i = 0; i < top.clipCount; i++)
        if (backend_.resetClip) backend_.resetClip(backend_.backendData);
    top.clipCount = 0;
    if (stateCount_ >= 2) stateCount_--;
}

void VectorRenderer::reset() {
    // Touches the top state alone and leaves the depth of the stack as it is.
    VectorState& s = states_[stateCount_ - 1];
    s = VectorState{};
    s.composite = makeComposite(kBlendOne, kBlendOneMinusSrcAlpha);
    s.fill = solidPaint(1, 1, 1, 1);
    s.stroke = solidPaint(0, 0, 0, 1);
    s.strokeWidth = 1.0f;
    s.miterLimit = 10.0f;
    s.lineJoin = kJoinMiter;
    s.lineCap = kCapButt;
    s.alpha = 1.0f;
    makeIdentity(s.transform);
    s.scissor.extent[0] = -1.0f;
    s.scissor.extent[1] = -1.0f;
    s.clipCount = 0;
}

void VectorRenderer::setStrokeWidth(float width) { states_[stateCount_ - 1].strokeWidth = width; }
float VectorRenderer::getStrokeWidth() const { return states_[stateCount_ - 1].strokeWidth; }
void VectorRenderer::setLineCap(int32_t cap) { states_[stateCount_ - 1].lineCap = cap; }
void VectorRenderer::setGlobalAlpha(float alpha) { states_[stateCount_ - 1].alpha = alpha; }

void VectorRenderer::setCompositeOperation(uint32_t op) {
    // op counts from 0, so the canvas's code 11 arrives as 10 and picks xor. The type is unsigned:
    // a code of 0 wraps to a huge number on subtracting 1 and falls, like other values past the
    // table, to the copy factors.
    states_[stateCount_ - 1].composite =
        op <= 10 ? makeComposite(kComposites[op][0], kComposites[op][1])
                 : makeComposite(kBlendOne, kBlendZero);
}

void VectorRenderer::transform(float a, float b, float c, float d, float e, float f) {
    // The new matrix applies to points before the current one, so after scale(2, 2) a
    // translate(10, 0) moves by 20 surface units. It is built in a local because multiplyTransform
    // overwrites its first argument. Points already recorded keep the transform they were added
    // under.
    float t[6] = {a, b, c, d, e, f};
    multiplyTransform(t, states_[stateCount_ - 1].transform);
    std::memcpy(states_[stateCount_ - 1].transform, t, sizeof(t));
}

void VectorRenderer::translate(float tx, float ty) { transform(1, 0, 0, 1, tx, ty); }

void VectorRenderer::rotate(float angle) {
    float cs = std::cos(angle), sn = std::sin(angle);
    // A quarter turn (cs = 0, sn = 1) takes (1, 0) to (0, 1), which is clockwise where y points
    // down.
    transform(cs, sn, -sn, cs, 0, 0);
}

void VectorRenderer::scale(float sx, float sy) { transform(sx, 0, 0, sy, 0, 0); }
void VectorRenderer::resetTransform() { makeIdentity(states_[stateCount_ - 1].transform); }

void VectorRenderer::setFillColor(float r, float g, float b, float a) {
    // Replaces the whole paint, including a gradient's image. Its ramp is then deleted at the end
    // of the frame unless some state still names it.
    states_[stateCount_ - 1].fill = solidPaint(r, g, b, a);
}
void VectorRenderer::setStrokeColor(float r, float g, float b, float a) {
    states_[stateCount_ - 1].stroke = solidPaint(r, g, b, a);
}
// The paint is stored in its own space. fill and fillRect multiply in the transform current at
// that time, so a gradient follows the transform of the draw, not the one in force when it was
// set.
void VectorRenderer::setFillPaint(const VectorPaint& paint) { states_[stateCount_ - 1].fill = paint; }
void VectorRenderer::setStrokePaint(const VectorPaint& paint) {
    states_[stateCount_ - 1].stroke = paint;
}

// ---- paths ----

bool VectorRenderer::appendCommands(const float* values, int32_t n) {
    // Sums are taken in 64 bits so that they cannot overflow before the limit check. Growth adds
    // half the old capacity: with 250 of 256 floats used, 7 more ask for 250 + 7 + 128 = 385. On
    // failure nothing has been written and the old buffer stays valid, so a block is added whole
    // or not at all.
    if (int64_t(commandCount_) + n > commandCapacity_) {
        int64_t wanted = int64_t(commandCount_) + n + commandCapacity_ / 2;
        if (wanted > INT32_MAX / int64_t(sizeof(float))) return false;
        void* p = std::realloc(commands_, size_t(wanted) * sizeof(float));
        if (!p) return false;
        commands_ = static_cast<float*>(p);
        commandCapacity_ = int32_t(wanted);
    }
    float* dst = commands_ + commandCount_;
    std::memcpy(dst, values, size_t(n) * sizeof(float));
    const float* t = states_[stateCount_ - 1].transform;
    bool remember = int32_t(values[0]) != kPathClose;
    for (int32_t i = 0; i < n;) {
        // Codes and coordinates share one float stream. A move or line takes 3 floats, a cubic 7,
        // and a close just its code, so i must advance by exactly these amounts to land on the
        // next code.
        int32_t code = int32_t(dst[i]);
        int32_t points = code == kPathMoveTo || code == kPathLineTo ? 1 : code == kPathCubicTo ? 3 : 0;
        for (int32_t k = 0; k < points; k++) {
            float* p = dst + i + 1 + 2 * k;
            // The point is remembered before the transform, because quadTo combines it with
            // arguments that are untransformed too. Control points are stored on the way, but the
            // last point of the block wins.
            if (remember) commandX_ = p[0], commandY_ = p[1];
            transformPoint(t, p[0], p[1], &p[0], &p[1]);
        }
        i += 1 + 2 * points;
    }
    commandCount_ += n;
    return true;
}

void VectorRenderer::beginPath() {
    // The three resets belong together: flattenedCount_ and the cache describe the commands being
    // dropped, and keeping either would mix the old path into the new one.
    commandCount_ = 0;
    flattenedCount_ = 0;
    cache_->clear();
}

void VectorRenderer::moveTo(float x, float y) {
    float v[] = {float(kPathMoveTo), x, y};
    appendCommands(v, 3);
}

void VectorRenderer::lineTo(float x, float y) {
    float v[] = {float(kPathLineTo), x, y};
    appendCommands(v, 3);
}

void VectorRenderer::cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    float v[] = {float(kPathCubicTo), c1x, c1y, c2x, c2y, x, y};
    appendCommands(v, 7);
}

void VectorRenderer::quadTo(float cx, float cy, float x, float y) {
    // Raises the quadratic to an equal cubic by putting each control point two thirds of the way
    // from an end to the quadratic's control. From (0, 0) with control (3, 6) to (6, 0), the
    // cubic's controls are (2, 4) and (4, 4).
    float x0 = commandX_, y0 = commandY_;
    const float k = 0.6666667f;
    cubicTo(x0 + k * (cx - x0), y0 + k * (cy - y0), x + k * (cx - x), y + k * (cy - y), x, y);
}

void VectorRenderer::closePath() {
    float v[] = {float(kPathClose)};
    appendCommands(v, 1);
}

void VectorRenderer::rect(float x, float y, float w, float h) {
    // The corner (x + w, y) is the block's last point, the current point for a following quadTo.
    float v[] = {float(kPathMoveTo), x,     y, float(kPathLineTo), x,     y + h,
                 float(kPathLineTo), x + w, y + h, float(kPathLineTo), x + w, y,
                 float(kPathClose)};
    // Four points of 3 floats and one close make 13. As a single block, the rectangle is never
    // recorded in part.
    appendCommands(v, 13);
}

void VectorRenderer::arc(float cx, float cy, float r, float a0, float a1, int32_t dir) {
    // The sweep is brought to the sign of the direction, positive for clockwise, and held to one
    // full turn. Clockwise from 0 to -π/2 becomes -1.57 + 6.28 = 4.71, three quarters of a turn. A
    // sweep that is not a number fails these comparisons, so the loops end.
    float da = a1 - a0;
    if (dir == kArcClockwise) {
        if (std::fabs(da) >= kTwoPi)
            da = kTwoPi;
        else
            while (da < 0) da += kTwoPi;
    } else {
        if (std::fabs(da) >= kTwoPi)
            da = -kTwoPi;
        else
            while (da > 0) da -= kTwoPi;
    }
    // One cubic for about each quarter turn: three quarters give 3.5, so 3 segments, and a full
    // turn gives 4.5, so 4. The cap of 5 matches the size of the values array below. A sweep that
    // is not a number fails both tests and takes 1, without being cast to an integer.
    float segments = std::fabs(da) / kHalfPi + 0.5f;
    int32_t n = segments >= 5 ? 5 : segments >= 1 ? int32_t(segments) : 1;
    float hda = da / float(n) / 2.0f;
    // The length of a control arm as a share of the radius, 4/3 · (1 − cos h) / sin h, where h is
    // half a segment's angle. For a quarter turn h is π/4 and kappa about 0.5523.
    float kappa = std::fabs(1.3333334f * (1 - std::cos(hda)) / std::sin(hda));
    // An empty sweep has no tangent (0/0): its single segment is straight.
    if (!std::isfinite(kappa)) kappa = 0;
    // kappa is positive up to here; the sign turns the tangents to point along a counterclockwise
    // sweep.
    if (dir == kArcCounterClockwise) kappa = -kappa;

    float values[3 + 5 * 7];
    int32_t count = 0;
    float px = 0, py = 0, ptx = 0, pty = 0;
    for (int32_t i = 0; i <= n; i++) {
        float a = a0 + da * (float(i) / float(n));
        float dx = std::cos(a), dy = std::sin(a);
        float x = cx + dx * r, y = cy + dy * r;
        float tx = -dy * r * kappa, ty = dx * r * kappa;
        if (i == 0) {
            // With commands already recorded, a line joins the path to the start of the arc; on an
            // empty path the arc begins with a move.
            values[count++] = float(commandCount_ > 0 ? kPathLineTo : kPathMoveTo);
            values[count++] = x;
            values[count++] = y;
        } else {
            // The controls lie ahead of the previous point along its tangent and behind the new
            // point along its own, so neighbouring segments meet without a corner.
            float v[] = {float(kPathCubicTo), px + ptx, py + pty, x - tx, y - ty, x, y};
            std::memcpy(values + count, v, sizeof(v));
            count += 7;
        }
        px = x, py = y, ptx = tx, pty = ty;
    }
    appendCommands(values, count);
}

// ---- drawing ----

void VectorRenderer::fillWithCache(const VectorPaint& paint, CompositeState composite) {
    // Draws what cache_ holds, which is the scratch cache during drawRectangle. The caller must
    // already have put the transform and global alpha into the paint. The composite is an argument
    // because clearRect uses its own in place of the state's.
    const VectorState& s = states_[stateCount_ - 1];
    float w = backend_.antiAlias ? fringeWidth_ : 0.0f;
    // A path that is one upright rectangle (rect() and fill) is covered as fillRect covers it:
    // the share of each pixel, once, however thin it is.
    float box[4];
    if (w > 0 && cache_->uprightRectangle(box)) {
        if (!cache_->buildRectangleGeometry(box[0], box[1], box[2], box[3], w)) return;
        // A strip or fan of n vertices makes n − 2 triangles.
        fillTriCount_ += uint32_t(cache_->paths()[0].strokeCount - 2);
        callCount_ += 2;
        if (backend_.drawFill)
            backend_.drawFill(backend_.backendData, &paint, composite, &s.scissor, fringeWidth_, cache_->bounds(),
                              cache_->paths(), 1);
        return;
    }
    cache_->classifyJoins(w, kJoinMiter, 2.4f);
    if (!cache_->buildFillGeometry(w)) return;
    for (int32_t i = 0; i < cache_->pathCount(); i++) {
        const VectorPath& p = cache_->paths()[i];
        fillTriCount_ += uint32_t(p.fillCount - 2) + uint32_t(p.strokeCount - 2);
        callCount_ += 2;
    }
    if (cache_->pathCount() > 0 && backend_.drawFill)
        backend_.drawFill(backend_.backendData, &paint, composite, &s.scissor, fringeWidth_,
                          cache_->bounds(), cache_->paths(), cache_->pathCount());
}

void VectorRenderer::fill() {
    const VectorState& s = states_[stateCount_ - 1];
    // Works on a copy: scaling the state's own paint would compound, and with a global alpha of
    // 0.5 the second fill would come out at 0.25.
    VectorPaint paint = s.fill;
    // The recorded points are in surface space already, so the paint has to be brought there as
    // well.
    multiplyTransform(paint.transform, s.transform);
    paint.innerColor[3] *= s.alpha;
    paint.outerColor[3] *= s.alpha;
    cache_->flattenCommands(commands_, commandCount_, &flattenedCount_);
    fillWithCache(paint, s.composite);
}

void VectorRenderer::stroke() {
    const VectorState& s = states_[stateCount_ - 1];
    const float* t = s.transform;
    // The points are already transformed, so the width must be scaled separately. The mean of the
    // two axis scales is used: under scale(2, 4) it is 3, and a width of 5 becomes 15 in every
    // direction.
    float scale = (std::sqrt(t[0] * t[0] + t[2] * t[2]) + std::sqrt(t[1] * t[1] + t[3] * t[3])) / 2;
    float width = s.strokeWidth * scale;
    if (!(width > 0)) width = 0;  // also a width that is not a number
    if (width > 200) width = 200;
    VectorPaint paint = s.stroke;
    multiplyTransform(paint.transform, s.transform);
    if (width < fringeWidth_) {
        // A line thinner than the fringe is drawn one fringe wide and faded instead. At width 0.5
        // and fringe 1, a is 0.5 and the alpha is multiplied by 0.25; at width 0 the alpha becomes
        // 0.
        float a = std::clamp(width / fringeWidth_, 0.0f, 1.0f);
        paint.innerColor[3] *= a * a;
        paint.outerColor[3] *= a * a;
        width = fringeWidth_;
    }
    paint.innerColor[3] *= s.alpha;
    paint.outerColor[3] *= s.alpha;
    cache_->flattenCommands(commands_, commandCount_, &flattenedCount_);
    // Anti-aliasing pushes each side out by half a fringe: width 4 with fringe 1 gives 2.5. The
    // backend is passed the width without this addition.
    float half = width * 0.5f + (backend_.antiAlias ? fringeWidth_ * 0.5f : 0.0f);
    if (!cache_->buildStrokeGeometry(half, s.lineCap, s.lineJoin, s.miterLimit)) return;
    for (int32_t i = 0; i < cache_->pathCount(); i++) {
        strokeTriCount_ += uint32_t(cache_->paths()[i].strokeCount - 2);
        callCount_ += uint32_t(cache_->pathCount());
    }
    if (cache_->pathCount() > 0 && backend_.drawStroke)
        backend_.drawStroke(backend_.backendData, &paint, s.composite, &s.scissor, fringeWidth_,
                            width, cache_->paths(), cache_->pathCount());
}

void VectorRenderer::clip() {
    VectorState& s = states_[stateCount_ - 1];
    // Uses the same recorded path as fill and stroke and leaves it in place, so it can still be
    // drawn after clipping.
    cache_->flattenCommands(commands_, commandCount_, &flattenedCount_);
    cache_->classifyJoins(0, kJoinMiter, 2.4f);
    if (!cache_->buildClipGeometry() || cache_->pathCount() == 0 || !backend_.applyClip) return;
    // Counted only when the backend got a clip: restore ends exactly the clips it was given.
    s.clipCount++;
    backend_.applyClip(backend_.backendData, s.composite, cache_->paths(), cache_->pathCount());
}

void VectorRenderer::drawRectangle(float x, float y, float w, float h, const VectorPaint& paint,
                                   CompositeState composite) {
    const VectorState& s = states_[stateCount_ - 1];
    const float* t = s.transform;
    scratchCache_->clear();
    // The rectangle is built in the scratch cache so that a path under construction survives a
    // fillRect or clearRect. cache_ is switched because fillWithCache reads it, and it must be set
    // back at the end, so no branch below may return early.
    cache_ = scratchCache_;
    scratchCache_->startPath();
    const float corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    float px[4], py[4];
    for (int i = 0; i < 4; i++) {
        // These corners bypass appendCommands, so the transform is applied here.
        transformPoint(t, corners[i][0], corners[i][1], &px[i], &py[i]);
        scratchCache_->appendPoint(px[i], py[i], kPointCorner);
    }
    scratchCache_->closeLastPath();
    scratchCache_->finishPaths();
    // A rectangle that stays upright on the surface (the usual sprite or bar) is covered by its
    // exact share of every pixel; turned ones take the general fill and fringe.
    const float x0 = std::fmin(std::fmin(px[0], px[1]), std::fmin(px[2], px[3]));
    const float x1 = std::fmax(std::fmax(px[0], px[1]), std::fmax(px[2], px[3]));
    const float y0 = std::fmin(std::fmin(py[0], py[1]), std::fmin(py[2], py[3]));
    const float y1 = std::fmax(std::fmax(py[0], py[1]), std::fmax(py[2], py[3]));
    bool upright = backend_.antiAlias && std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) &&
                   std::isfinite(y1) && scratchCache_->pathCount() == 1;
    // Each corner must lie exactly on the box's edges. Rounding in a quarter turn may put one a
    // hair off, and the rectangle then takes the general fill. The test also catches a corner that
    // is not a number, which fmin and fmax pass over in finding the box.
    for (int i = 0; i < 4 && upright; i++)
        upright = (px[i] == x0 || px[i] == x1) && (py[i] == y0 || py[i] == y1);
    if (!upright) {
        fillWithCache(paint, composite);
    } else if (x1 > x0 && y1 > y0 && scratchCache_->buildRectangleGeometry(x0, y0, x1, y1, fringeWidth_)) {
        // Reached only with a positive width and height on the surface; a flat upright rectangle
        // draws nothing when anti-aliasing is on.
        const VectorPath& p = scratchCache_->paths()[0];
        fillTriCount_ += uint32_t(p.strokeCount - 2);
        callCount_ += 2;
        if (backend_.drawFill)
            backend_.drawFill(backend_.backendData, &paint, composite, &s.scissor, fringeWidth_,
                              scratchCache_->bounds(), scratchCache_->paths(), 1);
    }
    cache_ = mainCache_;
}

void VectorRenderer::fillRect(float x, float y, float w, float h) {
    const VectorState& s = states_[stateCount_ - 1];
    VectorPaint paint = s.fill;
    multiplyTransform(paint.transform, s.transform);
    paint.innerColor[3] *= s.alpha;
    paint.outerColor[3] *= s.alpha;
    drawRectangle(x, y, w, h, paint, s.composite);
}

void VectorRenderer::clearRect(float x, float y, float w, float h) {
    VectorPaint paint = states_[stateCount_ - 1].fill;
    // Zero colour with the factors one and zero replaces the destination rather than blending with
    // it. The state's composite and global alpha play no part.
    std::memset(paint.innerColor, 0, sizeof(paint.innerColor));
    std::memset(paint.outerColor, 0, sizeof(paint.outerColor));
    drawRectangle(x, y, w, h, paint, makeComposite(kBlendOne, kBlendZero));
}

void VectorRenderer::drawText(TextDrawRecord* record) {
    const VectorState& s = states_[stateCount_ - 1];
    // Unlike fill, this leaves the state's transform out of the paint; the record goes to the
    // backend as it came.
    VectorPaint paint = s.fill;
    paint.innerColor[3] *= s.alpha;
    paint.outerColor[3] *= s.alpha;
    if (backend_.drawText)
        backend_.drawText(backend_.backendData, record, s.composite, &paint, &s.scissor);
}

void VectorRenderer::drawImage(ImageDrawRecord* record) {
    const VectorState& s = states_[stateCount_ - 1];
    // An image is drawn at its own opacity times the global alpha: the fill colour's alpha
    // belongs to fills (a translucent fillStyle must not fade every sprite drawn after it).
    VectorPaint paint = s.fill;
    paint.innerColor[3] = s.alpha;
    paint.outerColor[3] = s.alpha;
    if (backend_.drawImage)
        backend_.drawImage(backend_.backendData, record, s.composite, &paint, &s.scissor);
}

// ---- gradient ramps ----

void VectorRenderer::fillRamp(const GradientStop* stops, int32_t n, uint8_t* texels) {
    // With no stops the ramp stays transparent black.
    std::memset(texels, 0, kRampWidth * 4);
    if (!stops || n < 1) return;
    auto index = [](float offset) {
        // Negative offsets (and offsets that are not numbers) count as 0.
        float o = offset > 0 ? std::fmin(offset, 1.0f) : 0.0f;
        // Ranges from 0 to kRampWidth inclusive. The top value serves only as the exclusive end of
        // a segment, never as a texel.
        return int32_t(o * kRampWidth);
    };
    auto segment = [&](const GradientStop& a, const GradientStop& b) {
        // Fills the texels from i0 up to but not including i1. Two stops at one offset fill none,
        // which makes a hard edge and also avoids dividing by zero below.
        int32_t i0 = index(a.offset), i1 = index(b.offset);
        for (int32_t i = i0; i < i1; i++) {
            // Uses the offsets as given, not clamped: between stops at -1 and 1, texel 0 gets t =
            // 0.5, so the ramp starts halfway through the blend.
            float t = (float(i) / kRampWidth - a.offset) / (b.offset - a.offset);
            float c[4];
            mixColor(c, a.color, b.color, t);
            for (int k = 0; k < 4; k++) {
                // Keeps the value within 0 to 1 before the cast to a byte, with a component that
                // is not a number counted as 0. The cast truncates: 0.5 becomes 127.
                float v = c[k] > 0 ? std::fmin(c[k], 1.0f) : 0.0f;
                texels[i * 4 + k] = uint8_t(int32_t(v * 255));
            }
        }
    };
    // Copies of the end stops, moved to 0 and 1, extend their colours to the ramp's ends. With
    // stops at 0.25 and 0.75 the first and last quarters are plain; a single stop colours the
    // whole ramp.
    GradientStop first = stops[0];
    first.offset = 0;
    segment(first, stops[0]);
    for (int32_t i = 0; i + 1 < n; i++) segment(stops[i], stops[i + 1]);
    GradientStop last = stops[n - 1];
    last.offset = 1;
    segment(stops[n - 1], last);
}

int32_t VectorRenderer::makeRampTexture(const GradientStop* stops, int32_t n) {
    // The texels live on the stack, so createTexture has to take its copy before it returns.
    uint8_t texels[kRampWidth * 4];
    fillRamp(stops, n, texels);
    if (!backend_.createTexture) return 0;
    int32_t id = backend_.createTexture(backend_.backendData, kTextureRgba, kRampWidth, 1,
                                        kImageNearest, texels);
    // An id of 0 means no texture was made, so there is nothing to release later.
    if (id != 0) ramps_.push_back(id);
    return id;
}

// A ramp lives until the calls recorded with it have been drawn (the end of the frame) and no
// state names it any more: deleting it earlier would leave those calls sampling a dead texture.
void VectorRenderer::releaseUnusedRamps() {
    // Compacts the list in place: kept never passes the reading position, so no unread id is
    // overwritten. Only paints held in live states count, so a gradient paint the caller keeps
    // elsewhere loses its texture at the end of the frame.
    size_t kept = 0;
    for (int32_t ramp : ramps_) {
        bool named = false;
        for (int32_t i = 0; i < stateCount_ && !named; i++)
            named = states_[i].fill.image == ramp || states_[i].stroke.image == ramp;
        if (named)
            ramps_[kept++] = ramp;
        else if (backend_.deleteTexture)
            backend_.deleteTexture(backend_.backendData, ramp);
    }
    ramps_.resize(kept);
}

VectorPaint VectorRenderer::makeLinearRamp(const GradientStop* stops, int32_t n, float x0,
                                           float y0, float x1, float y1) {
    // The check below is written as a negated comparison so that coordinates that are not numbers
    // also paint nothing. It comes before the ramp is made, so no texture is spent on such a
    // gradient.
    float dx = x1 - x0, dy = y1 - y0;
    // Coinciding points paint nothing. The paint transform below has determinant |p1 - p0|²,
    // which the backend cannot invert below 1e-6 either.
    if (!(dx * dx + dy * dy > 1e-6f)) return solidPaint(0, 0, 0, 0);
    VectorPaint p = rampPaint(makeRampTexture(stops, n), 0);
    // Paint space (u, v) maps to p0 + u·d + v·d⊥, so the inverse gives u = (p − p0)·d / |d|²:
    // the ramp position along the gradient, whatever its direction.
    float t[6] = {dx, dy, -dy, dx, x0, y0};
    // From (10, 0) to (30, 0), d is (20, 0), and the point (15, 7) gives u = 5 · 20 / 400 = 0.25.
    std::memcpy(p.transform, t, sizeof(t));
    p.extent[0] = p.extent[1] = 1.0f;
    p.radius = 0;
    p.feather = 0;
    return p;
}

VectorPaint VectorRenderer::makeRadialRamp(const GradientStop* stops, int32_t n, float x0,
                                           float y0, float r0, float x1, float y1, float r1) {
    VectorPaint p = rampPaint(makeRampTexture(stops, n), 1);
    if (x0 == x1 && y0 == y1 && r0 > 0 && r0 < r1) {
        // Concentric circles: t = (distance − r0) / (r1 − r0). Scaled by k = r1 − r0 about the
        // centre, the rounded box of radius = extent = r0/k + 0.5 is a circle whose signed
        // distance is (distance − r0)/k − 0.5, which the feather of 1 turns into t.
        float k = r1 - r0;
        float t[6] = {k, 0, 0, k, x0, y0};
        std::memcpy(p.transform, t, sizeof(t));
        // With r0 = 10 and r1 = 30, k is 20 and the radius 1. A point 20 from the centre has
        // signed distance 20/20 − 1 = 0, the middle of the feather, so t = 0.5.
        p.radius = r0 / k + 0.5f;
        p.extent[0] = p.extent[1] = p.radius;
    } else {
        // With one centre and r0 = 0 this gives t = distance / r1: for r1 = 40, a point 10 away
        // has signed distance 0.25 − 0.5 = −0.25, which the feather turns into 0.25.
        float t[6] = {r1, 0, 0, r1, x0, y0};
        std::memcpy(p.transform, t, sizeof(t));
        p.extent[0] = p.extent[1] = 0.5f;
        p.radius = 0.5f;
    }
    p.feather = 1.0f;
    return p;
}

}  // namespace velto
