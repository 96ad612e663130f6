#pragma once
// The renderer's command buffer: during a frame the display-list walk never touches GL, it
// appends commands here (and vertices and indices to the renderer's arrays); at the end of the
// frame OpenGLRenderer::replay reads them back and issues the GL calls. Consecutive draws of one
// texture merge while they are written, so a run of sprites from one atlas is one draw call.
// Also TargetBuffer, the offscreen drawing buffer the commands address. Main thread only.
#include <cstdint>
#include <vector>

#include "runtime/render/display/model/command_words.h"
#include "runtime/render/display/model/display_resources.h"

namespace velto {

class WebGLContext;
class WebGLTexture;
class WebGLFramebuffer;
class WebGLRenderbuffer;

// Command ids; each command is its id word followed by its argument words.
enum RenderCommand : uint32_t {
    kRcClear = 0,                 // 1, 1
    kRcDrawTexture = 1,           // bitmap-data id, triangle count, source kind
    kRcSetBlendMode = 2,          // mode 0-3
    kRcActivateBuffer = 4,        // buffer id, width (float), height (float)
    kRcResizeBuffer = 5,          // buffer id, width (float), height (float)
    kRcEnableScissor = 6,         // x, y, width, height (floats)
    kRcDisableScissor = 7,
    kRcEnableStencil = 8,
    kRcDisableStencil = 9,
    kRcPushMask = 10,             // stencil level
    kRcPopMask = 11,              // stencil level
    kRcClearBuffers = 12,         // colour, depth, stencil flags
    kRcUploadVertices = 14,       // first float, end float (exclusive)
    kRcDrawBuffer = 15,           // buffer id, triangle count
    kRcDrawTextureFiltered = 19,  // bitmap-data id, triangle count, filter id, source kind
    kRcDrawBufferFiltered = 20,   // buffer id, triangle count, filter id
    kRcDrawText = 21,             // text node id, triangle count
    kRcDrawGraphics = 22,         // node id, triangle count
    kRcDrawTextFiltered = 23,     // text node id, triangle count, filter id
    kRcDrawGraphicsFiltered = 24, // node id, triangle count, filter id
    kRcIndexSource = 25,          // 1: the frame's own indices; else the quad pattern
    kRcUploadIndices = 26,        // first index, end index (exclusive)
    kRcSetSmoothing = 27,         // bitmap-data id, 1 linear / else nearest
};

// Blend modes as nodes and SetBlendMode carry them.
enum DisplayBlendMode : uint32_t {
    kBlendNormal = 0,
    kBlendAdd = 1,
    kBlendErase = 2,
    kBlendMaskIn = 3,
};

class RenderCommandBuffer {
public:
    static constexpr int32_t kInitialCapacity = 2000;
    static constexpr int32_t kMargin = 10;
    static constexpr int32_t kMaxGrowthStep = 800000;

    RenderCommandBuffer();

    // ---- writers (the names the walk uses) ----
    void clear();
    // Merges into the DrawTexture written last (same id, nothing written since) or writes one.
    void drawTexture(uint32_t bitmapId, int32_t sourceKind, uint32_t triangles);
    void setBlendMode(uint32_t mode);
    void activateBuffer(uint32_t bufferId, float width, float height);
    void resizeBuffer(uint32_t bufferId, float width, float height);
    void enableScissor(float x, float y, float width, float height);
    void disableScissor();
    void enableStencil();
    void disableStencil();
    void pushMask(uint32_t level);
    void popMask(uint32_t level);
    void clearBuffers(bool color, bool depth, bool stencil);
    // Closes the open upload pair at (vertexPos, indexPos) and opens the next one there.
    void flushVertices(int32_t vertexPos, int32_t indexPos);
    void drawBuffer(uint32_t bufferId);
    void drawTextureFiltered(uint32_t bitmapId, uint32_t filterId, int32_t sourceKind,
                             uint32_t triangles);
    void drawBufferFiltered(uint32_t bufferId, uint32_t filterId);
    void drawText(uint32_t nodeId);
    void drawGraphics(uint32_t nodeId);
    void drawTextFiltered(uint32_t nodeId, uint32_t filterId);
    void drawGraphicsFiltered(uint32_t nodeId, uint32_t filterId);
    // [25, 0] at frame start; setIndexSource patches its value.
    void markIndexSource();
    void setIndexSource(uint32_t value);
    void setSmoothing(uint32_t bitmapId, bool smooth);

    // ---- frame ----
    // The begin part: nothing written, nothing open, nothing to merge with.
    void reset();
    // The finishBatch part: patches the open upload pair's end words.
    void closeUploads(int32_t vertexPos, int32_t indexPos);
    // Stores the total length in word 0 (the replay reads up to it).
    void seal() { words_[0] = uint32_t(writePosition_); }

    // ---- reading ----
    const uint32_t* words() const { return words_.data(); }
    float floatAt(int32_t position) const;
    int32_t writePosition() const { return writePosition_; }
    int32_t capacity() const { return capacity_; }
    uint32_t indexSourceIndex() const { return indexSourceIndex_; }

    // Exposed for tests: appends raw words (ids the replay does not know included).
    void writeRaw(const uint32_t* words, int32_t count);

private:
    // Room for n more words at writePosition (the storage stays valid whatever happens).
    uint32_t* reserve(int32_t n);
    void grow(int64_t needed);
    void put(uint32_t w0);
    void put(uint32_t w0, uint32_t w1);
    void put(uint32_t w0, uint32_t w1, uint32_t w2);
    void put(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
    void put(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4);

    uint32_t lastDrawIndex_ = 0;
    uint32_t openUploadIndex_ = 0;
    uint32_t indexSourceIndex_ = 0;
    std::vector<uint32_t> words_;
    int32_t writePosition_ = 1;
    int32_t capacity_ = kInitialCapacity;
    int32_t limit_ = kInitialCapacity - kMargin;
};

// An offscreen drawing buffer: the render target of a script's NativeRenderBuffer and of the
// walk's own offscreen passes. Its id comes from renderTargetTable.
class TargetBuffer : public NrRenderTarget {
public:
    explicit TargetBuffer(WebGLContext* gl);
    // Deletes its GL objects through the context.
    ~TargetBuffer() override;

    // The TargetBuffer registered under id, or null (ids of other render targets included).
    static TargetBuffer* find(uint32_t id);

    // A side of 0 becomes 3; the first call makes the texture and framebuffer, a later size
    // change re-allocates the texture (contents lost) and drops the depth-stencil storage.
    void setSize(uint32_t width, uint32_t height);
    // Depth-stencil storage for the stencil clips, made on demand.
    void ensureStencil();
    // Deletes the GL objects through the context and forgets the context: the buffer draws
    // nothing from then on.
    void releaseGl();

    uint32_t width = 0, height = 0;
    WebGLTexture* texture = nullptr;          // reference held
    WebGLFramebuffer* framebuffer = nullptr;  // reference held
    WebGLRenderbuffer* depthStencil = nullptr;  // reference held
    WebGLContext* gl = nullptr;
};

// The renderer's end: every TargetBuffer lets go of its GL objects. The records themselves stay
// until their holders (a script's render buffer, a cached node) destroy them.
void releaseAllTargetBuffers();

}  // namespace velto
