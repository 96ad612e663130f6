// A sprite frame of a 2D canvas: 5,000 drawImage calls of 32 x 32 sprites from one image, alpha
// blended, on a 1024 x 768 canvas, through the native Canvas2DContext (deferred recording, the
// vector renderer and its GL backend, the flush), against the raster floor: the same quads from
// a prebuilt vertex buffer drawn with one draw call into the same surface. Counters:
// microseconds per frame of each and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/vector/vector_types.h"

namespace {

using namespace velto;

constexpr int kWidth = 1024, kHeight = 768, kSprites = 5000, kSprite = 32;

// One image: a 32 x 32 disc with soft edges, premultiplied.
class SpriteImage : public VectorImageSource {
public:
    // Makes GL calls, so a context must be current; BM_SpriteFrame builds the sprite after its
    // render contexts.
    SpriteImage() {
        std::vector<uint8_t> pixels(kSprite * kSprite * 4);
        for (int y = 0; y < kSprite; y++)
            for (int x = 0; x < kSprite; x++) {
                const float dx = x - 15.5f, dy = y - 15.5f;
                const float d = dx * dx + dy * dy;
                // Squared radii: solid within 14 pixels of the centre, half alpha out to 16, clear
                // beyond. At x = 15, row 2 gives 182.5 and 255, row 0 gives 240.5 and 128.
                const uint8_t a = d < 196 ? 255 : d < 256 ? 128 : 0;
                uint8_t* p = &pixels[(size_t(y) * kSprite + x) * 4];
                // Scaling by alpha keeps colour at or below it, as premultiplied blending needs: x
                // = 31 at alpha 128 gives 128 * 248 / 255 = 124.
                p[0] = uint8_t(a * (x * 8) / 255);
                p[1] = uint8_t(a * (y * 8) / 255);
                p[2] = a / 2;
                p[3] = a;
            }
        texture_ = GLState::genTexture();
        GLState::bindTexture(GL_TEXTURE_2D, texture_);
        // Only level 0 is uploaded, and GL's default minifying filter wants mipmaps; without this
        // line the texture would be incomplete.
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        GLState::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSprite, kSprite, 0, GL_RGBA,
                            GL_UNSIGNED_BYTE, pixels.data());
        GLState::bindTexture(GL_TEXTURE_2D, 0);
    }
    ~SpriteImage() { GLState::deleteTexture(texture_); }
    uint32_t vectorTexture() override { return texture_; }
    // Counting does nothing here: the sprite is a local of the benchmark, which must keep it alive
    // until the last flush that draws it.
    void retainVectorImage() override {}
    void releaseVectorImage() override {}

private:
    GLuint texture_ = 0;
};

// The remainder keeps a whole sprite on the canvas: x is at most 991, so its right edge is at most
// 1023. Sprite 11 lands at 1067 % 992 = 75. Both sides use these positions.
float spriteX(int i) { return float((i * 97) % (kWidth - kSprite)); }
float spriteY(int i) { return float((i * 61) % (kHeight - kSprite)); }

void BM_SpriteFrame(benchmark::State& state) {
    RenderContext root(nullptr, RenderContext::kScreenKind);
    auto* shared =
        new Shared2dContext(std::make_unique<RenderContext>(&root, RenderContext::kShared2dKind));
    auto host = std::make_shared<Canvas2DHost>();
    // The callback captures a raw pointer, so shared is dropped only at the end, after the canvas.
    host->shared2dContext = [shared](NativeContext*) { return shared; };
    auto* canvas = new Canvas2DContext(host, nullptr);
    canvas->resize(kWidth, kHeight);
    canvas->flush();
    SpriteImage sprite;
    const Canvas2DImage image{&sprite, kSprite, kSprite};

    // The floor: every quad in one buffer, drawn by the root's copy program in one call.
    const DrawingBuffer& copy = shared->renderContext()->copyProgram();
    std::vector<float> quads;
    quads.reserve(size_t(kSprites) * 6 * 4);
    for (int i = 0; i < kSprites; i++) {
        // Pixels to clip space, in float because spriteX returns one: a sprite at x = 0 spans -1
        // to 32 / 1024 * 2 - 1 = -0.9375.
        const float x0 = spriteX(i) / kWidth * 2 - 1, x1 = (spriteX(i) + kSprite) / kWidth * 2 - 1;
        const float y0 = spriteY(i) / kHeight * 2 - 1, y1 = (spriteY(i) + kSprite) / kHeight * 2 - 1;
        // Two triangles sharing a diagonal; each vertex is x, y, u, v, which makes the 16-byte
        // stride used below.
        const float v[6][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1},
                               {x0, y1, 0, 1}, {x1, y0, 1, 0}, {x1, y1, 1, 1}};
        for (const auto& p : v) quads.insert(quads.end(), p, p + 4);
    }
    const GLuint buffer = GLState::genBuffer();
    GLState::bindBuffer(GL_ARRAY_BUFFER, buffer);
    GLState::bufferData(GL_ARRAY_BUFFER, GLsizeiptr(quads.size() * sizeof(float)), quads.data(),
                        GL_STATIC_DRAW);
    GLState::bindBuffer(GL_ARRAY_BUFFER, 0);

    using Clock = std::chrono::steady_clock;
    Clock::duration full{}, floor{};
    int order = 0;
    for (auto _ : state) {
        // Each iteration draws both sides once and the next swaps which goes first: canvas then
        // floor at order 0, floor then canvas at order 1.
        for (int k = 0; k < 2; ++k) {
            canvas->clearRect(0, 0, kWidth, kHeight);
            canvas->flush();
            // Waits for the clear to finish before the clock starts; otherwise its remaining work
            // would count against whichever side is timed next.
            GLState::finish();
            const auto t0 = Clock::now();
            if ((order + k) % 2 == 0) {
                for (int i = 0; i < kSprites; i++) canvas->drawImage(&image, spriteX(i), spriteY(i));
                canvas->flush();
                // GL may return before the drawing is done, so the time is read only after this
                // wait, as on the floor's side.
                GLState::finish();
                full += Clock::now() - t0;
            } else {
                // Target binding and state setup fall inside the floor's time too, not just the
                // draw call.
                canvas->bindAsTarget();
                canvas->flushPending(true);  // binds the surface
                GLState::enable(GL_BLEND);
                // Source factor one, because the sprite's colours are already multiplied by alpha.
                GLState::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                GLState::useProgram(copy.program);
                GLState::activeTexture(GL_TEXTURE0);
                GLState::bindTexture(GL_TEXTURE_2D, sprite.vectorTexture());
                GLState::bindBuffer(GL_ARRAY_BUFFER, buffer);
                // The last argument is a byte offset into the bound buffer: position at 0, texture
                // coordinates after two floats, at 8.
                GLState::vertexAttribPointer(GLuint(copy.aPosition), 2, GL_FLOAT, GL_FALSE, 16, 0);
                GLState::vertexAttribPointer(GLuint(copy.aCoord), 2, GL_FLOAT, GL_FALSE, 16, 8);
                GLState::enableVertexAttribArray(GLuint(copy.aPosition));
                GLState::enableVertexAttribArray(GLuint(copy.aCoord));
                GLState::drawArrays(GL_TRIANGLES, 0, kSprites * 6);
                // Unbinds what the floor bound, so that the canvas's next pass does not meet its
                // attributes, buffer, texture or program.
                GLState::disableVertexAttribArray(GLuint(copy.aPosition));
                GLState::disableVertexAttribArray(GLuint(copy.aCoord));
                GLState::bindBuffer(GL_ARRAY_BUFFER, 0);
                GLState::bindTexture(GL_TEXTURE_2D, 0);
                GLState::useProgram(0);
                GLState::finish();
                floor += Clock::now() - t0;
            }
        }
        ++order;
    }
    auto us = [&](Clock::duration d) {
        // Each side ran once per iteration, so dividing its total by the iterations gives one
        // frame: 300 ms over 100 iterations is 3000 microseconds.
        return std::chrono::duration<double, std::micro>(d).count() / double(state.iterations());
    };
    state.counters["frame_us"] = us(full);
    state.counters["floor_us"] = us(floor);
    state.counters["frame_over_floor"] = us(full) / us(floor);
    // The buffer goes while the contexts still exist, before the references to them are dropped.
    GLState::deleteBuffer(buffer);
    canvas->dropRef();
    shared->dropRef();
}
// The library's own time per iteration covers both sides and their clears; the cost of a frame is
// in the counters.
BENCHMARK(BM_SpriteFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
