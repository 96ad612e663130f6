/*
 * Builds an offscreen colour and stencil target, makes small paths, paints and scissors by hand,
 * and passes them through the backend's function table so tests can compare single pixels. A scene
 * clears the target, begins a backend frame, records fills or strokes, flushes, and only then
 * reads pixels, since drawing appears at the flush. The backend keeps a reference to the target
 * and uses its framebuffer and stencil names, so the target must be constructed first and outlive
 * it.
 */
#include "tests/runtime/render/vector/vector_gl_fixture.h"

#include <algorithm>
#include <limits>

#include "tests/support/gl_readback.h"

namespace velto::test {

// With a failed screen the constructor stops before any GL call, leaving the names at 0 and
// complete_ false, so ok() is false.
VectorTarget::VectorTarget(int width, int height) : screen_(width, height), width_(width), height_(height) {
    if (!screen_.ok()) return;
    screen_.makeCurrent();
    color_ = GLState::genTexture();
    GLState::activeTexture(GL_TEXTURE0);
    GLState::bindTexture(GL_TEXTURE_2D, color_);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GLState::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLState::bindTexture(GL_TEXTURE_2D, 0);
    stencil_ = GLState::genRenderbuffer();
    GLState::bindRenderbuffer(GL_RENDERBUFFER, stencil_);
    GLState::renderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
    framebuffer_ = GLState::genFramebuffer();
    GLState::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    GLState::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
    GLState::framebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil_);
    complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    GLState::viewport(0, 0, width, height);
    // glClear obeys the stencil mask, so all eight bits are opened first. New renderbuffer storage
    // has undefined contents, and clear() resets colour only.
    GLState::stencilMask(0xFF);
    GLState::clear(GL_STENCIL_BUFFER_BIT);
}

VectorTarget::~VectorTarget() {
    if (!screen_.ok()) return;
    screen_.makeCurrent();
    // Deleting a bound framebuffer makes GL fall back to name 0, so the screen's own framebuffer
    // is bound first.
    GLState::bindFramebuffer(GL_FRAMEBUFFER, screen_.framebuffer());
    GLState::deleteFramebuffer(framebuffer_);
    GLState::deleteRenderbuffer(stencil_);
    GLState::deleteTexture(color_);
}

void VectorTarget::clear(float r, float g, float b, float a) {
    screen_.makeCurrent();
    GLState::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // Stored premultiplied: (0, 0, 1, 0.5) becomes (0, 0, 0.5, 0.5), about 127.5 in blue and
    // alpha.
    GLState::clearColor(r * a, g * a, b * a, a);
    GLState::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLState::clear(GL_COLOR_BUFFER_BIT);
}

Rgba VectorTarget::at(int x, int y) {
    // readFramebuffer answers top row first for GL's orientation; canvas row y is GL row y.
    auto p = readFramebuffer(framebuffer_, x, y, 1, 1);
    if (p.size() < 4) return {};
    return {p[0], p[1], p[2], p[3]};
}

std::vector<std::string> VectorTarget::shadowDiff() { return diffWithGL(screen_.state()); }

::testing::AssertionResult near(Rgba got, float r, float g, float b, float a, float tolerance) {
    const float want[4] = {r, g, b, a};
    const uint8_t have[4] = {got.r, got.g, got.b, got.a};
    for (int i = 0; i < 4; ++i) {
        // A difference equal to the tolerance passes: wanting 127.5 within 1 accepts 127 and 128
        // but not 126.
        if (std::fabs(float(have[i]) - want[i]) > tolerance) {
            return ::testing::AssertionFailure() << "got " << got << ", want (" << r << ", " << g << ", " << b
                                                 << ", " << a << ") within " << tolerance;
        }
    }
    return ::testing::AssertionSuccess();
}

namespace {

// Null pointers and zero counts matter here: addFill's fix-up loop tests the pointers to tell
// which role a path has.
VectorPath emptyPath() {
    VectorPath p{};
    p.winding = kWindingSolid;
    return p;
}

}  // namespace

// Appends to storage and paths together, so path i always uses storage[i]; adding to one vector
// alone would break the fix-up.
void HandPaths::addFill(std::vector<VectorVertex> polygon, bool convex) {
    storage.push_back(std::move(polygon));
    VectorPath p = emptyPath();
    p.fill = storage.back().data();
    p.fillCount = int32_t(storage.back().size());
    p.convex = convex;
    paths.push_back(p);
    // Pointers into storage move when it grows: fix them all up.
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].fill) paths[i].fill = storage[i].data();
        if (paths[i].clip) paths[i].clip = storage[i].data();
        if (paths[i].stroke) paths[i].stroke = storage[i].data();
    }
}

void HandPaths::addClip(std::vector<VectorVertex> polygon) {
    addFill(std::move(polygon));
    VectorPath& p = paths.back();
    p.clip = p.fill;
    p.clipCount = p.fillCount;
    // Clearing fill leaves the path with one role, so later fix-ups refresh clip alone.
    p.fill = nullptr;
    p.fillCount = 0;
}

void HandPaths::addStrip(std::vector<VectorVertex> strip) {
    addFill(std::move(strip));
    VectorPath& p = paths.back();
    p.stroke = p.fill;
    p.strokeCount = p.fillCount;
    p.fill = nullptr;
    p.fillCount = 0;
}

// Under non-zero winding, an inner rectangle in the same direction counts 2 and stays filled; a
// reversed one counts 1 - 1 = 0 and becomes a hole.
std::vector<VectorVertex> rectPolygon(float x0, float y0, float x1, float y1, bool reversed) {
    std::vector<VectorVertex> v = {{x0, y0, 0.5f, 1}, {x0, y1, 0.5f, 1}, {x1, y1, 0.5f, 1}, {x1, y0, 0.5f, 1}};
    if (reversed) std::reverse(v.begin(), v.end());
    return v;
}

// Vertices zigzag between the y0 and y1 edges, as a triangle strip needs; listing them around the
// outline would fold the band.
std::vector<VectorVertex> bandStrip(float x0, float x1, float y0, float y1) {
    return {{x0, y0, 0, 1}, {x0, y1, 1, 1}, {x1, y0, 0, 1}, {x1, y1, 1, 1}};
}

// Identity transform and equal inner and outer colours give one colour everywhere. The colour is
// straight, not premultiplied.
VectorPaint solidPaint(float r, float g, float b, float a) {
    VectorPaint p{};
    p.transform[0] = p.transform[3] = 1;
    p.feather = 1;
    const float c[4] = {r, g, b, a};
    std::copy(c, c + 4, p.innerColor);
    std::copy(c, c + 4, p.outerColor);
    return p;
}

VectorScissor noScissor() {
    VectorScissor s{};
    s.extent[0] = s.extent[1] = -1;
    return s;
}

// Alpha uses the same factors as RGB.
CompositeState compositeOf(int32_t src, int32_t dst) { return CompositeState{src, dst, src, dst}; }

GLBackend::GLBackend(VectorTarget& target, int32_t flags)
    : target_(target), b_(createVectorBackendGL(flags, 0, target.framebuffer(), target.stencil())) {
    target_.screen().makeCurrent();
    GLState::bindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer());
    // A null backendData skips initialisation and leaves ok_ false.
    ok_ = b_.backendData && b_.initBackend(b_.backendData) == 1;
}

GLBackend::~GLBackend() {
    target_.screen().makeCurrent();
    if (b_.backendData) b_.destroyBackend(b_.backendData);
}

void GLBackend::fill(const VectorPaint& paint, const HandPaths& p, CompositeState c) {
    // Inverted limits let the first vertex set all four bounds. lowest() is needed because min()
    // is the smallest positive float.
    float bounds[4] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                       std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
    for (const auto& poly : p.storage) {
        for (const VectorVertex& v : poly) {
            bounds[0] = std::min(bounds[0], v.x);
            bounds[1] = std::min(bounds[1], v.y);
            bounds[2] = std::max(bounds[2], v.x);
            bounds[3] = std::max(bounds[3], v.y);
        }
    }
    const VectorScissor s = noScissor();
    b_.drawFill(b_.backendData, &paint, c, &s, 1.0f, bounds, p.data(), p.count());
}

// The width does not reshape the strip: a band 16 pixels tall stroked at width 1 still covers 16
// rows, only with softer edges.
void GLBackend::stroke(const VectorPaint& paint, float width, const HandPaths& p, CompositeState c) {
    const VectorScissor s = noScissor();
    b_.drawStroke(b_.backendData, &paint, c, &s, 1.0f, width, p.data(), p.count());
}

}  // namespace velto::test
