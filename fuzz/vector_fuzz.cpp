// Gradient records and streams of vector renderer calls with any values (extreme, not a number,
// huge) through a backend that checks what the renderer promises: every vertex range it hands
// over lies inside the cache's vertex array, every path inside its points, ramps are 1024 × 1
// RGBA and deleted once each (all of them by the end), and a frame never ends more clips than
// it began. The first byte picks a gradient record or a call stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "runtime/render/vector/vector_canvas.h"

using namespace velto;

namespace {

// Working state of the backend callbacks, which reach it through the raw `void*` in `backendData`.
// It must therefore outlive the canvas, whose teardown still calls back into it.
struct Checker {
    // Null until the canvas has been created. `checkPaths` dereferences it, so no draw may come
    // before the entry point sets it.
    VectorRenderer* renderer = nullptr;
    // Ids handed out and not yet deleted. Erasing one that is absent aborts, which catches a
    // second deletion as well as an id never issued.
    std::set<int32_t> live;
    int32_t next = 0;
    // Clips applied minus clips reset since the last viewport or flush. Only falling below zero is
    // an error; clips still open at a flush are simply forgotten.
    int64_t openClips = 0;
};

Checker* self(void* d) { return static_cast<Checker*>(d); }

void checkPaths(Checker* c, const VectorPath* paths, int32_t n) {
    const PathCache& cache = c->renderer->cache();
    // The pointer must be the cache's own array from its start, so `n` can be compared directly
    // with the path count. A draw with no paths aborts too.
    if (n < 1 || n > cache.pathCount() || paths != cache.paths()) std::abort();
    const VectorVertex* begin = cache.verts();
    // The bound is the array's capacity, not the number of vertices in use, so this proves that
    // memory stays in range and not that the vertices are fresh.
    const VectorVertex* end = begin + cache.vertCapacity();
    auto inside = [&](const VectorVertex* v, int32_t count) {
        if (count < 0) std::abort();
        // An empty range may carry any pointer, null included, so this comes before the pointer
        // tests.
        if (count == 0) return;
        if (!v || v < begin || v + count > end) std::abort();
    };
    for (int32_t i = 0; i < n; i++) {
        const VectorPath& p = paths[i];
        // The sum is widened to 64 bits because a 32-bit one could overflow and slip through:
        // first 2147483647 with count 1 gives 2147483648 here and is rejected.
        if (p.first < 0 || p.count < 0 || int64_t(p.first) + p.count > cache.pointCount())
            std::abort();
        inside(p.fill, p.fillCount);
        inside(p.stroke, p.strokeCount);
        inside(p.clip, p.clipCount);
    }
}

VectorBackend checkingBackend(Checker* checker) {
    VectorBackend b;
    b.backendData = checker;
    b.antiAlias = 1;
    b.initBackend = [](void*) -> int32_t { return 1; };
    b.createTexture = [](void* d, int32_t type, int32_t w, int32_t h, int32_t flags,
                         const uint8_t* pixels) -> int32_t {
        if (type != kTextureRgba || w != 1024 || h != 1 || flags != kImageNearest || !pixels)
            std::abort();
        // `volatile` keeps the compiler from dropping the reads, so a memory checker sees all 1024
        // × 4 = 4096 bytes touched.
        volatile uint8_t sum = 0;
        for (int i = 0; i < 4096; i++) sum = uint8_t(sum + pixels[i]);  // all readable
        // Incremented before use, so the first id is 1 and 0 is never issued.
        int32_t id = ++self(d)->next;
        self(d)->live.insert(id);
        return id;
    };
    b.deleteTexture = [](void* d, int32_t id) -> int32_t {
        if (!self(d)->live.erase(id)) std::abort();
        return 1;
    };
    b.setViewport = [](void* d, int32_t, int32_t, float) { self(d)->openClips = 0; };
    b.flushFrame = [](void* d, int32_t) { self(d)->openClips = 0; };
    b.drawFill = [](void* d, const VectorPaint*, CompositeState, const VectorScissor*, float,
                    const float* bounds, const VectorPath* paths, int32_t n) {
        if (!bounds) std::abort();
        checkPaths(self(d), paths, n);
    };
    b.drawStroke = [](void* d, const VectorPaint*, CompositeState, const VectorScissor*,
                      float fringe, float width, const VectorPath* paths, int32_t n) {
        // The width handed over is clamped to 200, and a thinner one than the fringe is drawn
        // one fringe wide.
        if (!(width > 0 && width <= 200) && width != fringe) std::abort();
        checkPaths(self(d), paths, n);
    };
    b.applyClip = [](void* d, CompositeState, const VectorPath* paths, int32_t n) {
        checkPaths(self(d), paths, n);
        self(d)->openClips++;
    };
    b.resetClip = [](void* d) {
        // With one clip open the first reset gives 0 and passes; a second gives -1 and aborts.
        if (--self(d)->openClips < 0) std::abort();
    };
    b.drawText = [](void*, TextDrawRecord* record, CompositeState, const VectorPaint*,
                    const VectorScissor*) {
        // The call stream only ever passes a null record, so anything else arriving here was not
        // put in by it.
        if (record) std::abort();
    };
    // The record is allocated by the call stream and owned by the backend once it arrives, so it
    // is freed here.
    b.drawImage = [](void*, ImageDrawRecord* record, CompositeState, const VectorPaint*,
                     const VectorScissor*) { delete record; };
    b.destroyBackend = [](void* d) {
        if (!self(d)->live.empty()) std::abort();  // every ramp deleted before the backend goes
    };
    return b;
}

// Reads past the end yield zeros, so a call whose arguments are cut short still runs.
struct Reader {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t byte() {
        if (!n) return 0;
        n--;
        return *p++;
    }
    // Mostly small canvas numbers, sometimes raw bits (huge, infinite, not a number).
    float value() {
        uint8_t k = byte();
        // Bytes 0 to 199 map to -250 to 247.5 in steps of 2.5, with 100 giving zero. An exhausted
        // input therefore reads as -250, not 0.
        if (k < 200) return float(int(k) - 100) * 2.5f;
        uint32_t bits = 0;
        // Lowest byte first: 00 00 80 7F becomes 0x7F800000, which is infinity.
        for (int i = 0; i < 4; i++) bits |= uint32_t(byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

void runCalls(VectorCanvas* canvas, Reader& in) {
    VectorRenderer* r = canvas->renderer();
    int ops = 0;
    // The cap bounds the time one long input can take.
    while (!in.empty() && ops++ < 2000) {
        switch (in.byte() % 30) {
            case 0: canvas->beginFrame(int32_t(in.byte()) * 8, int32_t(in.byte()) * 8); break;
            case 1: canvas->endFrame(in.byte() & 1); break;
            case 2: canvas->beginPath(); break;
            case 3: canvas->moveTo(in.value(), in.value()); break;
            case 4: canvas->lineTo(in.value(), in.value()); break;
            case 5: {
                float v[6];
                // Filling an array first fixes the order in which bytes are consumed; the
                // evaluation order of call arguments is unspecified.
                for (float& f : v) f = in.value();
                canvas->cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            }
            case 6: {
                float v[4];
                for (float& f : v) f = in.value();
                canvas->quadTo(v[0], v[1], v[2], v[3]);
                break;
            }
            case 7: {
                float v[5];
                for (float& f : v) f = in.value();
                canvas->arc(in.byte() & 1, v[0], v[1], v[2], v[3], v[4]);
                break;
            }
            case 8: {
                float v[4];
                for (float& f : v) f = in.value();
                canvas->rect(v[0], v[1], v[2], v[3]);
                break;
            }
            case 9: canvas->closePath(); break;
            case 10: canvas->fill(); break;
            case 11: canvas->stroke(); break;
            case 12: canvas->clip(); break;
            case 13: {
                float v[4];
                for (float& f : v) f = in.value();
                canvas->fillRect(v[0], v[1], v[2], v[3]);
                break;
            }
            case 14: {
                float v[4];
                for (float& f : v) f = in.value();
                canvas->clearRect(v[0], v[1], v[2], v[3]);
                break;
            }
            case 15: canvas->save(); break;
            case 16: canvas->restore(); break;
            case 17: canvas->translate(in.value(), in.value()); break;
            case 18: canvas->rotate(in.value()); break;
            case 19: canvas->scale(in.value(), in.value()); break;
            case 20: {
                float v[6];
                for (float& f : v) f = in.value();
                if (in.byte() & 1)
                    canvas->transform(v[0], v[1], v[2], v[3], v[4], v[5]);
                else
                    canvas->setTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            }
            case 21: canvas->setStrokeWidth(in.value()); break;
            // Covers -1 to 254, so a negative cap is tried as well as large ones.
            case 22: canvas->setLineCap(int32_t(in.byte()) - 1); break;
            case 23: canvas->setGlobalAlpha(in.value()); break;
            case 24: canvas->setCompositeOperation(in.byte()); break;
            case 25: {
                uint32_t c = 0;
                // The first byte ends up highest: 11 22 33 44 gives 0x11223344.
                for (int i = 0; i < 4; i++) c = c << 8 | in.byte();
                if (in.byte() & 1)
                    canvas->setFillColor(c);
                else
                    canvas->setStrokeColor(c);
                break;
            }
            case 26: {
                // A gradient record from the stream itself.
                int32_t kind = in.byte() & 1;
                // One byte gives at most 255, which fits the 256-byte buffer; a wider length would
                // need a bound.
                size_t length = in.byte();
                uint8_t record[256];
                for (size_t i = 0; i < length; i++) record[i] = in.byte();
                if (in.byte() & 1)
                    canvas->setFillGradient(kind, record, length);
                else
                    canvas->setStrokeGradient(kind, record, length);
                break;
            }
            case 27: canvas->drawText(nullptr); break;
            case 28: canvas->drawImage(new ImageDrawRecord()); break;
            // Goes past the canvas straight to its renderer, as the canvas calls above pass no
            // ratio.
            case 29: r->beginFrame(64, 64, in.value()); break;  // any pixel ratio
        }
    }
    // Ends a frame the stream left open; it may also run when none is.
    canvas->endFrame(0);
}

}  // namespace

// Each input gets its own checker and canvas, so a failure can be reproduced from that input
// alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Checker checker;
    VectorCanvas* canvas = VectorCanvas::createWithBackend(checkingBackend(&checker));
    if (!canvas) std::abort();
    checker.renderer = canvas->renderer();
    canvas->beginFrame(256, 256);
    if (data[0] & 1) {
        // A whole gradient record: the second byte's low bit picks the kind.
        int32_t kind = size > 1 ? data[1] & 1 : 0;
        // Inputs of one or two bytes give a null record of length 0; five bytes give a record of
        // three.
        const uint8_t* record = size > 2 ? data + 2 : nullptr;
        size_t length = size > 2 ? size - 2 : 0;
        canvas->setFillGradient(kind, record, length);
        canvas->rect(0, 0, 10, 10);
        canvas->fill();
        canvas->setStrokeGradient(kind, record, length);
        // No new path is begun after the fill, so the stroke runs over the same rectangle.
        canvas->stroke();
        canvas->endFrame(0);
    } else {
        Reader in{data + 1, size - 1};
        runCalls(canvas, in);
    }
    // Must run while `checker` is still in scope, since deleting the remaining ramps and the final
    // check on them both use it.
    VectorCanvas::destroy(canvas);
    return 0;
}
