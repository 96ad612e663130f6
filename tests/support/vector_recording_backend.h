#pragma once
// A vector renderer backend that records every call with copies of its arguments and geometry,
// for tests of the renderer and its tessellation. Textures are kept as their texels. It owns the
// image records it is handed (destroyed at flush and at the end, as the GL backend does); text
// records are opaque here and go to `destroyText` when set (tests that do not set it pass null
// records or free them themselves).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/render/vector/vector_types.h"

namespace velto {

struct RecordedPath {
    int32_t first = 0, count = 0, closed = 0, bevelCount = 0, winding = 0, convex = 0;
    std::vector<VectorVertex> fill, stroke, clip;
};

struct RecordedCall {
    enum Kind {
        CreateTexture,
        DeleteTexture,
        SetViewport,
        FlushFrame,
        DrawFill,
        DrawStroke,
        ApplyClip,
        ResetClip,
        DrawText,
        DrawImage,
    };
    Kind kind = CreateTexture;
    VectorPaint paint{};
    CompositeState composite{};
    VectorScissor scissor{};
    float fringe = 0, strokeWidth = 0;
    float bounds[4] = {};
    std::vector<RecordedPath> paths;
    int32_t texture = 0;           // texture calls
    int32_t width = 0, height = 0;  // viewport or texture size
    float ratio = 0;
    int32_t flipY = 0;
    TextDrawRecord* text = nullptr;
    ImageDrawRecord image{};
};

class RecordingBackend {
public:
    explicit RecordingBackend(int32_t antiAlias = 1);
    ~RecordingBackend();

    // The table to create a renderer with; backendData is this recorder.
    VectorBackend table();

    // Names of the calls in order ("fill", "stroke", "clip", "resetClip", "text", "image",
    // "viewport", "flush", "createTexture", "deleteTexture"), joined by spaces.
    std::string sequence() const;
    // Only the calls of one kind.
    std::vector<const RecordedCall*> callsOf(RecordedCall::Kind kind) const;
    const RecordedCall* last(RecordedCall::Kind kind) const;

    std::vector<RecordedCall> calls;
    std::map<int32_t, std::vector<uint8_t>> textures;  // live textures by id
    int32_t antiAlias;
    int32_t initResult = 1;
    bool destroyed = false;
    void (*destroyText)(TextDrawRecord*) = nullptr;

private:
    void dropRecords();
    int32_t nextTexture_ = 0;
    std::vector<ImageDrawRecord*> images_;
    std::vector<TextDrawRecord*> texts_;
    friend struct RecordingOps;
};

// Reads the first texture coordinate the backend's shader derives from a ramp paint at canvas
// point (x, y): the linear ramp samples inverse(transform)·p / extent, the radial ramp
// clamp((sd + feather/2)/feather, 0, 1) with sd the rounded-box distance.
float rampPosition(const VectorPaint& paint, float x, float y);

}  // namespace velto
