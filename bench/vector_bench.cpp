// A path-heavy canvas frame (1,000 filled and stroked circles, rounded rectangles and curves in
// several paints, 1024 x 768) drawn through VectorRenderer over the GL backend on Mesa, against
// the raster floor: the same backend calls with the same vertices replayed from prebuilt buffers
// (no path building, flattening or tessellation), then the same flush. Counters: microseconds per
// frame of each, their ratio, and the share of the whole frame spent recording (tessellation).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/vector/vector_renderer.h"
#include "runtime/render/vector/vector_renderer_gl.h"

namespace {

using namespace velto;

constexpr int kWidth = 1024, kHeight = 768, kShapes = 1000;
// Both the timed renderer and the floor's backend are created with these flags. Keep them the same
// on both sides, or the ratio would compare two different drawing modes.
constexpr int32_t kCanvasFlags = kVectorGLAntiAlias | kVectorGLStencilStrokes | kVectorGLDebug;

// Everything derives from the index i and constants, so each call issues the same scene; the floor
// relies on this, since it replays a scene captured once. For i = 11, x = 1067 % 1024 = 43 and y =
// 671, i % 3 = 2 picks the curve, the fill is paints[3] and the stroke paints[0].
void drawScene(VectorRenderer* r) {
    static const float paints[4][4] = {{1, 0, 0, 1}, {0, 0.6f, 1, 0.8f}, {0.2f, 0.8f, 0.2f, 1}, {1, 0.8f, 0, 0.6f}};
    for (int i = 0; i < kShapes; ++i) {
        const float x = float((i * 97) % kWidth), y = float((i * 61) % kHeight);
        const float* fill = paints[i % 4];
        const float* line = paints[(i + 1) % 4];
        r->beginPath();
        switch (i % 3) {
            case 0: r->arc(x, y, 12 + float(i % 7), 0, 6.2831853f, kArcClockwise); break;
            case 1: {  // rounded rectangle, corners of radius 6
                const float w = 40, h = 24, k = 6;
                r->moveTo(x + k, y);
                r->lineTo(x + w - k, y);
                r->arc(x + w - k, y + k, k, -1.5707963f, 0, kArcClockwise);
                r->lineTo(x + w, y + h - k);
                r->arc(x + w - k, y + h - k, k, 0, 1.5707963f, kArcClockwise);
                r->lineTo(x + k, y + h);
                r->arc(x + k, y + h - k, k, 1.5707963f, 3.1415926f, kArcClockwise);
                r->lineTo(x, y + k);
                r->arc(x + k, y + k, k, 3.1415926f, 4.7123890f, kArcClockwise);
                r->closePath();
                break;
            }
            // The path ends on its starting point without closePath, so the stroke has two ends
            // meeting there, unlike the rectangle's joined outline.
            default:
                r->moveTo(x, y);
                r->cubicTo(x + 30, y - 40, x + 60, y + 40, x + 90, y);
                r->quadTo(x + 45, y + 30, x, y);
                break;
        }
        r->setFillColor(fill[0], fill[1], fill[2], fill[3]);
        r->fill();
        r->setStrokeColor(line[0], line[1], line[2], line[3]);
        // The width follows the same i % 3 as the shape: circles get 1, rectangles 2 and curves 3.
        r->setStrokeWidth(1 + float(i % 3));
        r->stroke();
    }
}

// The backend calls of one frame with copies of their geometry, replayed into the GL backend.
struct CapturedCall {
    bool stroke = false;
    VectorPaint paint{};
    CompositeState composite{};
    VectorScissor scissor{};
    float fringe = 0, width = 0;
    float bounds[4] = {};
    // These copies still carry the vertex pointers handed in by the capturing renderer; replay
    // overwrites them before use. Entry i here belongs with fills[i] and strokes[i].
    std::vector<VectorPath> paths;
    std::vector<std::vector<VectorVertex>> fills, strokes;
};

struct Capture {
    std::vector<CapturedCall> calls;
    static Capture& of(void* d) { return *static_cast<Capture*>(d); }
    static void copyPaths(CapturedCall& c, const VectorPath* paths, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            // The struct copy keeps the counts, while the next two lines copy the vertices at call
            // time, so that nothing depends on the capturing renderer's buffers once it is
            // destroyed.
            c.paths.push_back(paths[i]);
            // A negative count is clamped to 0 and gives an empty copy instead of a reversed
            // range.
            c.fills.emplace_back(paths[i].fill, paths[i].fill + std::max(paths[i].fillCount, 0));
            c.strokes.emplace_back(paths[i].stroke, paths[i].stroke + std::max(paths[i].strokeCount, 0));
        }
    }
    // The callbacks are plain function pointers with no captures and reach this object only
    // through backendData, so the Capture must stay at its address for as long as a renderer uses
    // the table.
    VectorBackend table() {
        VectorBackend b;
        b.backendData = this;
        b.antiAlias = 1;
        b.initBackend = [](void*) { return 1; };
        // Viewport and flush are dropped here because the benchmark loop issues its own around
        // each replay.
        b.setViewport = [](void*, int32_t, int32_t, float) {};
        b.flushFrame = [](void*, int32_t) {};
        b.drawFill = [](void* d, const VectorPaint* p, CompositeState c, const VectorScissor* s, float fringe,
                        const float* bounds, const VectorPath* paths, int32_t n) {
            // The values are positional and must follow the member order of CapturedCall; the 0 is
            // the width, which a fill does not have.
            CapturedCall call{false, *p, c, *s, fringe, 0, {bounds[0], bounds[1], bounds[2], bounds[3]}, {}, {}, {}};
            copyPaths(call, paths, n);
            of(d).calls.push_back(std::move(call));
        };
        b.drawStroke = [](void* d, const VectorPaint* p, CompositeState c, const VectorScissor* s, float fringe,
                          float width, const VectorPath* paths, int32_t n) {
            CapturedCall call{true, *p, c, *s, fringe, width, {}, {}, {}, {}};
            copyPaths(call, paths, n);
            of(d).calls.push_back(std::move(call));
        };
        return b;
    }
    // Sends the stored calls in their captured order. Repointing the paths happens inside the
    // timed floor, but costs only two pointer writes a path.
    void replay(const VectorBackend& gl) {
        for (CapturedCall& c : calls) {
            for (size_t i = 0; i < c.paths.size(); ++i) {
                c.paths[i].fill = c.fills[i].data();
                c.paths[i].stroke = c.strokes[i].data();
            }
            if (c.stroke) {
                gl.drawStroke(gl.backendData, &c.paint, c.composite, &c.scissor, c.fringe, c.width, c.paths.data(),
                              int32_t(c.paths.size()));
            } else {
                gl.drawFill(gl.backendData, &c.paint, c.composite, &c.scissor, c.fringe, c.bounds, c.paths.data(),
                            int32_t(c.paths.size()));
            }
        }
    }
};

struct Target {
    GLuint framebuffer = 0, color = 0, stencil = 0;
    // Needs a current GL context, so a RenderContext has to exist first. It leaves its framebuffer
    // bound and the viewport covering it, which clear depends on.
    Target() {
        color = GLState::genTexture();
        GLState::bindTexture(GL_TEXTURE_2D, color);
        GLState::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        GLState::bindTexture(GL_TEXTURE_2D, 0);
        stencil = GLState::genRenderbuffer();
        GLState::bindRenderbuffer(GL_RENDERBUFFER, stencil);
        GLState::renderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, kWidth, kHeight);
        framebuffer = GLState::genFramebuffer();
        GLState::bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        GLState::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        GLState::framebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil);
        GLState::viewport(0, 0, kWidth, kHeight);
    }
    void clear() {
        GLState::clearColor(1, 1, 1, 1);
        // glClear obeys the stencil write mask, so a narrower mask left by earlier drawing would
        // let old stencil bits survive into the next frame.
        GLState::stencilMask(0xFF);
        GLState::clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
};

void BM_PathHeavyFrame(benchmark::State& state) {
    RenderContext root(nullptr, RenderContext::kScreenKind);
    Target target;
    VectorRenderer* renderer = createVectorRendererGL(kCanvasFlags, 0, target.framebuffer, target.stencil);
    VectorBackend floorBackend = createVectorBackendGL(kCanvasFlags, 0, target.framebuffer, target.stencil);
    // No VectorRenderer takes over the floor's table, so it is initialised by hand here and
    // destroyed by hand at the end.
    if (!renderer || !floorBackend.initBackend(floorBackend.backendData)) {
        state.SkipWithError("no GL backend");
        return;
    }
    Capture capture;
    VectorRenderer* capturer = VectorRenderer::create(capture.table());
    // The capture uses the same size and pixel ratio as the timed frames, so that the replayed
    // geometry matches what the renderer produces.
    capturer->beginFrame(kWidth, kHeight, 1.0f);
    drawScene(capturer);
    capturer->endFrame(0);
    VectorRenderer::destroy(capturer);

    using Clock = std::chrono::steady_clock;
    Clock::duration full{}, recording{}, floor{};
    int order = 0;
    for (auto _ : state) {
        // Alternate which side runs first, so neither always meets a drained pipeline.
        for (int k = 0; k < 2; ++k) {
            target.clear();
            // Waits for the clear and any earlier work to complete, so that neither is charged to
            // the side timed next.
            GLState::finish();
            const auto t0 = Clock::now();
            // With order 0 the full frame runs first and the floor second; with order 1 it is the
            // other way round. Each iteration therefore adds exactly one frame to both totals.
            if ((order + k) % 2 == 0) {
                renderer->beginFrame(kWidth, kHeight, 1.0f);
                drawScene(renderer);
                const auto t1 = Clock::now();
                renderer->endFrame(0);
                GLState::finish();
                // Recording covers beginFrame and the scene, but not endFrame or the wait for GL,
                // which count only towards the full time.
                recording += t1 - t0;
                full += Clock::now() - t0;
            } else {
                floorBackend.setViewport(floorBackend.backendData, kWidth, kHeight, 1.0f);
                capture.replay(floorBackend);
                floorBackend.flushFrame(floorBackend.backendData, 0);
                GLState::finish();
                floor += Clock::now() - t0;
            }
        }
        ++order;
    }
    // Mean per frame: a total of 6,000 microseconds over 3 iterations gives 2,000.
    auto us = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / double(state.iterations());
    };
    state.counters["frame_us"] = us(full);
    state.counters["floor_us"] = us(floor);
    state.counters["frame_over_floor"] = us(full) / us(floor);
    state.counters["recording_us"] = us(recording);
    state.counters["recording_share"] = us(recording) / us(full);
    VectorRenderer::destroy(renderer);
    floorBackend.destroyBackend(floorBackend.backendData);
}
// The benchmark's own time per iteration includes both sides and their clears, so the counters are
// the figures to read.
BENCHMARK(BM_PathHeavyFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
