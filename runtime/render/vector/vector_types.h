#pragma once
// The records the vector renderer hands to its backend, and the backend's table of operations.
// The renderer never calls GL: everything it draws leaves through this table, which the creator
// fills before the renderer is made (the canvas: VectorRendererGL; tests: a recording backend).
// All coordinates are canvas pixels after the current transform (origin top-left, y down); all
// colours are straight (not premultiplied) RGBA floats in 0..1.
#include <cstdint>

namespace velto {

class WebGLTexture;
struct TextDrawRecord;

// Blend factor flags.
enum BlendFactor : int32_t {
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcColor = 4,
    kBlendOneMinusSrcColor = 8,
    kBlendDstColor = 16,
    kBlendOneMinusDstColor = 32,
    kBlendSrcAlpha = 64,
    kBlendOneMinusSrcAlpha = 128,
    kBlendDstAlpha = 256,
    kBlendOneMinusDstAlpha = 512,
    kBlendSrcAlphaSaturate = 1024,
};

// Travels by value. The renderer always sets srcAlpha = srcRGB and dstAlpha = dstRGB.
struct CompositeState {
    int32_t srcRGB = kBlendOne;
    int32_t dstRGB = kBlendOneMinusSrcAlpha;
    int32_t srcAlpha = kBlendOne;
    int32_t dstAlpha = kBlendOneMinusSrcAlpha;
};
static_assert(sizeof(CompositeState) == 16);

// Texture flags of createTexture (the renderer only asks for ramps: RGBA, 1024 x 1, nearest).
enum VectorImageFlags : int32_t {
    kImageGenerateMipmaps = 1,
    kImageRepeatX = 2,
    kImageRepeatY = 4,
    kImageFlipY = 8,
    kImagePremultiplied = 16,
    kImageNearest = 32,
    kImageNoDelete = 65536,
};
enum VectorTextureType : int32_t { kTextureAlpha = 1, kTextureRgba = 2 };

struct VectorPaint {
    float transform[6];  // paint space to canvas space
    float extent[2];
    float radius;
    float feather;
    float innerColor[4];
    float outerColor[4];
    int32_t image;         // backend texture id, 0 none
    int32_t gradientKind;  // 0 none or linear ramp, 1 radial ramp
};
static_assert(sizeof(VectorPaint) == 80);

// extent[0] below -0.5 means no scissor.
struct VectorScissor {
    float transform[6];
    float extent[2];
};
static_assert(sizeof(VectorScissor) == 32);

struct VectorVertex {
    float x, y, u, v;
};
static_assert(sizeof(VectorVertex) == 16);

enum VectorWinding : int32_t { kWindingSolid = 1, kWindingHole = 2 };

// One sub-path as tessellated. The vertex arrays belong to the renderer's path cache and stay
// valid only until the next operation that builds vertices: the backend copies what it records.
struct VectorPath {
    int32_t first;  // index of its first point in the cache
    int32_t count;
    uint8_t closed;
    int32_t bevelCount;
    VectorVertex* fill;  // fill polygon (non-zero rule over all paths of a call)
    int32_t fillCount;
    VectorVertex* stroke;  // anti-aliasing fringe of a fill, or the stroke's triangle strip
    VectorVertex* clip;    // clip polygon
    int32_t clipCount;
    int32_t strokeCount;
    int32_t winding;  // VectorWinding
    int32_t convex;
};

// An image the renderer draws from: the web layer's decoded image implements it (render sits
// below web). The texture is made from the decoded pixels on first use; 0 when there are none.
class VectorImageSource {
public:
    virtual uint32_t vectorTexture() = 0;
    virtual void retainVectorImage() = 0;
    virtual void releaseVectorImage() = 0;

protected:
    ~VectorImageSource() = default;
};

// A textured quad drawn at flush. Exactly one source is set: an image (texture -1, one
// reference on image), a canvas texture (texture -1, one reference on canvasTexture), or a GL
// texture the record owns (pixel upload: image and canvasTexture null).
// The quad is (x0, y1, s0, t1), (x0, y0, s0, t0), (x1, y1, s1, t1), (x1, y0, s1, t0), positions
// already transformed, drawn as the triangles 2, 1, 0, 1, 2, 3.
struct ImageDrawRecord {
    int32_t texture = -1;
    VectorImageSource* image = nullptr;
    WebGLTexture* canvasTexture = nullptr;
    VectorVertex quad[4] = {};
};

// The backend's operations, in table order; backendData is the first argument of each.
struct VectorBackend {
    void* backendData = nullptr;
    int32_t antiAlias = 0;  // non-zero: fills get fringe strips, strokes are widened by half one
    int32_t (*initBackend)(void* data) = nullptr;
    int32_t (*createTexture)(void* data, int32_t type, int32_t width, int32_t height,
                             int32_t imageFlags, const uint8_t* pixels) = nullptr;
    int32_t (*deleteTexture)(void* data, int32_t id) = nullptr;
    int32_t (*updateTexture)(void* data, int32_t id, int32_t x, int32_t y, int32_t w, int32_t h,
                             const uint8_t* pixels) = nullptr;
    int32_t (*getTextureSize)(void* data, int32_t id, int32_t* w, int32_t* h) = nullptr;
    void (*setViewport)(void* data, int32_t width, int32_t height, float devicePixelRatio) = nullptr;
    void (*cancelFrame)(void* data) = nullptr;
    void (*flushFrame)(void* data, int32_t flipY) = nullptr;
    void (*drawFill)(void* data, const VectorPaint* paint, CompositeState composite,
                     const VectorScissor* scissor, float fringe, const float* bounds,
                     const VectorPath* paths, int32_t pathCount) = nullptr;
    void (*drawStroke)(void* data, const VectorPaint* paint, CompositeState composite,
                       const VectorScissor* scissor, float fringe, float strokeWidth,
                       const VectorPath* paths, int32_t pathCount) = nullptr;
    void (*applyClip)(void* data, CompositeState composite, const VectorPath* paths,
                      int32_t pathCount) = nullptr;
    void (*resetClip)(void* data) = nullptr;
    // The backend owns the record from here on (it draws it at flush, then destroys it).
    void (*drawText)(void* data, TextDrawRecord* record, CompositeState composite,
                     const VectorPaint* paint, const VectorScissor* scissor) = nullptr;
    void (*drawImage)(void* data, ImageDrawRecord* record, CompositeState composite,
                      const VectorPaint* paint, const VectorScissor* scissor) = nullptr;
    void (*drawTriangles)(void* data, const VectorPaint* paint, CompositeState composite,
                          const VectorScissor* scissor, const VectorVertex* verts,
                          int32_t vertexCount) = nullptr;
    void (*destroyBackend)(void* data) = nullptr;
};

}  // namespace velto
