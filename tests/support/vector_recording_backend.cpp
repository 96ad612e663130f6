/*
 * Acts as a vector backend by filling a table of function pointers whose functions append to a
 * list of calls that tests then query. The table carries the recorder's own address, which each
 * function casts back, so the recorder must stay in place and outlive whatever uses the table.
 * Image and text records handed over while drawing are held until a flush or the destructor
 * disposes of them. rampPosition stands apart from the recording and computes a gradient
 * coordinate from a paint alone.
 */
#include "tests/support/vector_recording_backend.h"

#include <algorithm>
#include <cmath>

namespace velto {

// Static functions, so that they can serve as plain function pointers in the table; the struct is
// a friend of the recorder because they use its private lists and texture counter.
struct RecordingOps {
    static RecordedCall call(RecordedCall::Kind kind) {
        RecordedCall c;
        c.kind = kind;
        return c;
    }
    static RecordingBackend* self(void* data) { return static_cast<RecordingBackend*>(data); }

    // Copies the vertices themselves, so a recorded path stays valid when the caller reuses its
    // buffers. A null vertex pointer leaves an empty list, while first and count are kept as
    // given.
    static std::vector<RecordedPath> copyPaths(const VectorPath* paths, int32_t n) {
        std::vector<RecordedPath> out;
        for (int32_t i = 0; i < n; i++) {
            const VectorPath& p = paths[i];
            RecordedPath r;
            r.first = p.first, r.count = p.count, r.closed = p.closed;
            r.bevelCount = p.bevelCount, r.winding = p.winding, r.convex = p.convex;
            if (p.fill) r.fill.assign(p.fill, p.fill + p.fillCount);
            if (p.stroke) r.stroke.assign(p.stroke, p.stroke + p.strokeCount);
            if (p.clip) r.clip.assign(p.clip, p.clip + p.clipCount);
            out.push_back(std::move(r));
        }
        return out;
    }

    // Read when the call comes, so a test can set the result after taking the table.
    static int32_t init(void* d) { return self(d)->initResult; }
    static int32_t createTexture(void* d, int32_t type, int32_t w, int32_t h, int32_t flags,
                                 const uint8_t* pixels) {
        auto* b = self(d);
        // Ids start at 1 and are not reused after a delete, since the counter only goes up.
        int32_t id = ++b->nextTexture_;
        // Four bytes a texel for kTextureRgba and one for other types: 8 x 8 takes 256 or 64
        // bytes. The product is formed in size_t so that it does not overflow 32 bits.
        size_t bytes = size_t(w) * size_t(h) * (type == kTextureRgba ? 4 : 1);
        // Without pixels the texture starts as zero bytes of the same size.
        b->textures[id] = pixels ? std::vector<uint8_t>(pixels, pixels + bytes)
                                 : std::vector<uint8_t>(bytes);
        RecordedCall c = call(RecordedCall::CreateTexture);
        // The creation flags are stored in flipY, the field that a FlushFrame call uses for its
        // own argument, so read it according to the call's kind.
        c.texture = id, c.width = w, c.height = h, c.flipY = flags;
        b->calls.push_back(std::move(c));
        return id;
    }
    static int32_t deleteTexture(void* d, int32_t id) {
        auto* b = self(d);
        RecordedCall c = call(RecordedCall::DeleteTexture);
        c.texture = id;
        b->calls.push_back(std::move(c));
        // The call is recorded even for an unknown id, for which the result is 0.
        return b->textures.erase(id) ? 1 : 0;
    }
    static void setViewport(void* d, int32_t w, int32_t h, float ratio) {
        RecordedCall c = call(RecordedCall::SetViewport);
        c.width = w, c.height = h, c.ratio = ratio;
        self(d)->calls.push_back(std::move(c));
    }
    static void flushFrame(void* d, int32_t flipY) {
        RecordedCall c = call(RecordedCall::FlushFrame);
        c.flipY = flipY;
        self(d)->calls.push_back(std::move(c));
        // Records drawn before the flush end here. If destroyText is set, the text pointers in
        // earlier calls dangle from now on and may only be compared.
        self(d)->dropRecords();
    }
    static void drawFill(void* d, const VectorPaint* paint, CompositeState composite,
                         const VectorScissor* scissor, float fringe, const float* bounds,
                         const VectorPath* paths, int32_t n) {
        RecordedCall c = call(RecordedCall::DrawFill);
        c.paint = *paint, c.composite = composite, c.scissor = *scissor, c.fringe = fringe;
        // bounds must point to four floats.
        std::copy(bounds, bounds + 4, c.bounds);
        c.paths = copyPaths(paths, n);
        self(d)->calls.push_back(std::move(c));
    }
    static void drawStroke(void* d, const VectorPaint* paint, CompositeState composite,
                           const VectorScissor* scissor, float fringe, float width,
                           const VectorPath* paths, int32_t n) {
        RecordedCall c = call(RecordedCall::DrawStroke);
        c.paint = *paint, c.composite = composite, c.scissor = *scissor, c.fringe = fringe;
        c.strokeWidth = width;
        c.paths = copyPaths(paths, n);
        self(d)->calls.push_back(std::move(c));
    }
    static void applyClip(void* d, CompositeState composite, const VectorPath* paths, int32_t n) {
        RecordedCall c = call(RecordedCall::ApplyClip);
        c.composite = composite;
        c.paths = copyPaths(paths, n);
        self(d)->calls.push_back(std::move(c));
    }
    static void resetClip(void* d) { self(d)->calls.push_back(call(RecordedCall::ResetClip)); }
    static void drawText(void* d, TextDrawRecord* record, CompositeState composite,
                         const VectorPaint* paint, const VectorScissor* scissor) {
        RecordedCall c = call(RecordedCall::DrawText);
        // Only the pointer to the text record is kept, not its contents.
        c.text = record, c.composite = composite, c.paint = *paint, c.scissor = *scissor;
        self(d)->calls.push_back(std::move(c));
        if (record) self(d)->texts_.push_back(record);
    }
    static void drawImage(void* d, ImageDrawRecord* record, CompositeState composite,
                          const VectorPaint* paint, const VectorScissor* scissor) {
        RecordedCall c = call(RecordedCall::DrawImage);
        // Copied by value, so the fields can still be read after the flush deletes the record; the
        // image it points to has been released by then. A null record leaves the default values.
        if (record) c.image = *record;
        c.composite = composite, c.paint = *paint, c.scissor = *scissor;
        self(d)->calls.push_back(std::move(c));
        // From here the recorder owns the record and will delete it, so it must come from new and
        // be handed over only once.
        if (record) self(d)->images_.push_back(record);
    }
    // Only sets a mark: the recorder belongs to the test, which can go on reading its calls after
    // the renderer is gone.
    static void destroy(void* d) { self(d)->destroyed = true; }
};

RecordingBackend::RecordingBackend(int32_t aa) : antiAlias(aa) {}

// Disposes of records drawn since the last flush.
RecordingBackend::~RecordingBackend() { dropRecords(); }

void RecordingBackend::dropRecords() {
    for (ImageDrawRecord* r : images_) {
        // The image is reached through the record, so it is released before the record is deleted.
        if (r->image) r->image->releaseVectorImage();
        delete r;
    }
    images_.clear();
    if (destroyText)
        for (TextDrawRecord* r : texts_) destroyText(r);
    // Without destroyText the text records are forgotten here, not freed. Clearing both lists
    // keeps a later call from disposing of a record twice.
    texts_.clear();
}

VectorBackend RecordingBackend::table() {
    VectorBackend t;
    t.backendData = this;
    // Copied now, so a later change of antiAlias affects only tables made after it.
    t.antiAlias = antiAlias;
    t.initBackend = RecordingOps::init;
    t.createTexture = RecordingOps::createTexture;
    t.deleteTexture = RecordingOps::deleteTexture;
    t.setViewport = RecordingOps::setViewport;
    t.flushFrame = RecordingOps::flushFrame;
    t.drawFill = RecordingOps::drawFill;
    t.drawStroke = RecordingOps::drawStroke;
    t.applyClip = RecordingOps::applyClip;
    t.resetClip = RecordingOps::resetClip;
    t.drawText = RecordingOps::drawText;
    t.drawImage = RecordingOps::drawImage;
    t.destroyBackend = RecordingOps::destroy;
    return t;
}

std::string RecordingBackend::sequence() const {
    // Indexed by Kind, so the names must keep the order of the enum, and a new kind needs a name
    // at the same position.
    static const char* names[] = {"createTexture", "deleteTexture", "viewport", "flush", "fill",
                                  "stroke",        "clip",          "resetClip", "text", "image"};
    std::string out;
    for (const RecordedCall& c : calls) {
        if (!out.empty()) out += ' ';
        out += names[c.kind];
    }
    return out;
}

// The pointers lead into calls, where the next recorded call may move the elements; query after
// drawing and do not keep them. The same goes for last.
std::vector<const RecordedCall*> RecordingBackend::callsOf(RecordedCall::Kind kind) const {
    std::vector<const RecordedCall*> out;
    for (const RecordedCall& c : calls)
        if (c.kind == kind) out.push_back(&c);
    return out;
}

const RecordedCall* RecordingBackend::last(RecordedCall::Kind kind) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->kind == kind) return &*it;
    return nullptr;
}

float rampPosition(const VectorPaint& paint, float x, float y) {
    // inverse(transform)·p, in double precision as the backend inverts it.
    const float* t = paint.transform;
    // The transform maps (x, y) to (t0 x + t2 y + t4, t1 x + t3 y + t5). Its determinant must not
    // be 0, as the inverse divides by it.
    double det = double(t[0]) * t[3] - double(t[2]) * t[1];
    double px = x - t[4], py = y - t[5];
    double ux = (t[3] * px - t[2] * py) / det;
    double uy = (-t[1] * px + t[0] * py) / det;
    // The linear position is not clamped: 150 along an extent of 100 gives 1.5.
    if (paint.gradientKind == 0) return float(ux / paint.extent[0]);
    double dx = std::fabs(ux) - (paint.extent[0] - paint.radius);
    double dy = std::fabs(uy) - (paint.extent[1] - paint.radius);
    double mx = std::max(dx, 0.0), my = std::max(dy, 0.0);
    // Distance to the rounded box, negative inside. With extents 50, radius 10 and the point (60,
    // 0), dx is 20 and dy is -40, so sd = 0 + 20 - 10 = 10.
    double sd = std::min(std::max(dx, dy), 0.0) + std::sqrt(mx * mx + my * my) - paint.radius;
    // The feather is centred on the edge, where v is 0.5; for sd 10 and feather 40, v = 30 / 40 =
    // 0.75. A feather of 0 would divide by zero.
    double v = (sd + paint.feather / 2) / paint.feather;
    return float(std::clamp(v, 0.0, 1.0));
}

}  // namespace velto
