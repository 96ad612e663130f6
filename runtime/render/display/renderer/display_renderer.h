#pragma once
// OpenGLRenderer: draws the native display list with GL. It owns a WebGLContext made without a
// canvas, which becomes the screen's source, so the display list draws straight into the
// screen's framebuffer; a vertex and an index buffer; the cache of its seven programs; and a
// Canvas 2D context without a canvas (the raster context) into which text and vector graphics
// are rasterised. The walk (display_traversal.cpp and its neighbours) writes vertices, indices
// and commands during a frame and issues no GL call; end() replays them. DisplayRendererHooks
// reach it through OpenGLRendererHooks (display_renderer_hooks.h). Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/render/display/model/display_bitmap.h"
#include "runtime/render/display/model/display_geometry.h"
#include "runtime/render/display/model/display_node.h"
#include "runtime/render/display/model/display_renderer_seam.h"
#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/display/model/display_shape.h"
#include "runtime/render/display/model/display_text.h"
#include "runtime/render/display/renderer/display_programs.h"
#include "runtime/render/display/renderer/render_command_buffer.h"

namespace velto {

// The largest side of an offscreen target (filters, masks, cached nodes).
inline constexpr int32_t kMaxOffscreenSide = 4096;

class Canvas2DContext;
struct Canvas2DHost;
class WebGLContext;
struct WebGLHost;
class WebGLTexture;
class WebGLBuffer;
class WebGLProgram;
class NrParticleSystem;

// The drawing state of one target: the root target (the screen, or the script's render buffer
// chosen by nrActiveBuffer) or an offscreen TargetBuffer of the walk.
struct TargetState {
    TargetState() = default;
    ~TargetState() { delete[] scissorRect; }
    TargetState(const TargetState&) = delete;
    TargetState& operator=(const TargetState&) = delete;

    void prependMatrix(float a, float b, float c, float d, float tx, float ty) {
        matrix.prepend(NrMatrix{a, b, c, d, tx, ty});
    }
    // Folds pendingOffset into the translation and zeroes it.
    void applyPendingOffset() {
        if (pendingOffsetX == 0 && pendingOffsetY == 0) return;
        matrix.tx += matrix.a * pendingOffsetX + matrix.c * pendingOffsetY;
        matrix.ty += matrix.b * pendingOffsetX + matrix.d * pendingOffsetY;
        pendingOffsetX = pendingOffsetY = 0;
    }

    float width = 3, height = 3;
    NrMatrix matrix;
    NrMatrix savedMatrix;
    float alpha = 1;
    uint32_t tint = 0xFFFFFF;  // red in the low byte
    uint8_t scissorActive = 0;
    uint32_t stencilLevel = 0;
    NrFilterData* filter = nullptr;
    TargetBuffer* buffer = nullptr;  // null: the root target
    uint32_t bufferId = 0;
    float pendingOffsetX = 0, pendingOffsetY = 0;
    uint8_t stencilEnabled = 0;
    uint8_t scissorEnabled = 0;
    float* scissorRect = nullptr;  // x, y, width, height; new float[4] on first use
};

// The pixels of a text field or a shape: a texture the raster context drew, with the size of
// what it holds. A shape keeps one as its NrRasterTexture; a text field's layout holds one.
struct DisplayRaster : NrRasterTexture {
    ~DisplayRaster() override;
    // Takes a reference on texture (null: none) and drops the old one.
    void setTexture(WebGLTexture* texture);
    WebGLTexture* texture = nullptr;  // reference held
    bool ready = false;               // the texture holds the current pixels
    float width = 0, height = 0;      // the texture's size in pixels
    float offsetX = 0, offsetY = 0;   // where its top left lies in the node's space
    // The canvas scale it was drawn for: another one makes the next draw rasterise again.
    float canvasScaleX = 1, canvasScaleY = 1;
    bool drawnForCurrentScale() const;
};

// The GL texture of an NrTexture record.
struct DisplayGpuTexture : NrGpuTexture {
    ~DisplayGpuTexture() override;
    WebGLTexture* texture = nullptr;  // reference held
};

class OpenGLRenderer {
public:
    static constexpr int32_t kVertexArrayFloats = 327650;
    static constexpr int32_t kIndexArraySize = 800000;
    // A segment is what one upload pair holds, its indices counted from its first vertex. At
    // 16,384 quads (65,536 vertices, the reach of 16-bit indices) it is larger than the vertex
    // array, so a frame is one segment and a run of sprites of one texture is one draw call
    // however long; only a frame that fills the arrays is split (by the mid-walk flush).
    static constexpr int32_t kQuadsPerSegment = 16384;
    static constexpr int32_t kFloatsPerVertex = 5;
    static constexpr int32_t kSegmentFloats = kQuadsPerSegment * 4 * kFloatsPerVertex;  // 327,680
    static constexpr uint32_t kContextFlags = 11;  // alpha, antialias, stencil

    // hosts may be null (empty ones); nothing touches GL until init.
    OpenGLRenderer(std::shared_ptr<const WebGLHost> webglHost,
                   std::shared_ptr<const Canvas2DHost> canvasHost);
    virtual ~OpenGLRenderer();
    OpenGLRenderer(const OpenGLRenderer&) = delete;
    OpenGLRenderer& operator=(const OpenGLRenderer&) = delete;

    // The renderer alive now (the last made), or null.
    static OpenGLRenderer* instance();

    // ---- life and frame ----
    void init();
    bool initialized() const { return gl_ != nullptr; }
    void resize(float width, float height);
    // Resets the command buffer, the arrays and the counters (initialising first when needed).
    void begin();
    void clear() { commands.clear(); }
    // Closes the open upload pair, then replays the frame.
    void end();
    void finishBatch();
    void replay();
    // The frame so far is replayed at once and a new one begun; the walk goes on in it (its
    // target stays bound). The release queue waits for the frame's last replay.
    void flushMidFrame();

    // ---- drawing pieces the replay and the walk share ----
    void setViewport(float width, float height);
    // target null: the screen.
    void activeBuffer(TargetBuffer* target);
    // nrActiveBuffer: id < 1 or naming no buffer activates the screen.
    void setActiveBuffer(int32_t id, int32_t width, int32_t height);
    void getPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out,
                   size_t capacity);
    // The GL texture of a bitmap-data record (made on first use, kept in the record), or null.
    WebGLTexture* getTexture(uint32_t bitmapId);
    void bindProgram(ShaderProgram* program);
    void applyUniforms(ShaderProgram* program, NrFilterData* filter, float textureWidth,
                       float textureHeight);
    void drawQuads(WebGLTexture* texture, uint32_t triangles, int64_t offset);
    void drawFiltered(WebGLTexture* texture, uint32_t triangles, int64_t offset,
                      NrFilterData* filter, float width, float height);
    TargetBuffer* makeTargetBuffer();

    // ---- the raster context (text and vector graphics) ----
    // Initialises the renderer first when needed.
    Canvas2DContext* rasterContext();
    WebGLContext* gl() const { return gl_; }
    ProgramCache* programs() const { return programs_.get(); }

    // ---- vertex emission ----
    // Four vertices and six indices for one quad of the current target (matrix, alpha, tint)
    // moved by drawOffset; the region is stored turned when rotated.
    void emitQuad(bool rotated, float srcX, float srcY, float srcW, float srcH, float x, float y,
                  float dstW, float dstH, float texW, float texH);
    // One vertex per (x, y) pair and one index triangle per index triple whose three indices
    // name vertices; missing uvs read 0. Returns the triangles written (0 for a mesh too big for
    // the arrays or 16-bit indices, with an ERROR). Switches the frame to its own indices.
    uint32_t emitMesh(const std::vector<float>& uvs, const std::vector<float>& vertices,
                      const std::vector<float>& indices, const NrDrawItem& item);
    // The premultiplied vertex colour of the current target (r, g, b, a bytes in memory order).
    uint32_t vertexColor() const;

    // ---- the walk (display_traversal.cpp, display_targets.cpp, display_leaves.cpp,
    // display_effects.cpp) ----
    virtual void render(NrDisplayObject* node, const DisplayMatrix& matrix);
    // Draws node and its subtree into state (always currentTarget) with the extra offset (x, y)
    // in the state's matrix space; returns the draws it emitted (0: nothing to composite).
    int32_t drawNode(NrDisplayObject* node, TargetState* state, float x, float y);
    // The children of a container, armature display or sprite, in list order.
    int32_t drawChildren(NrContainer* node, TargetState* state, float x, float y);
    // cacheAsBitmap: the subtree's picture kept in the node's own target, redrawn when dirty.
    int32_t drawCached(NrDisplayObject* node, TargetState* state, float x, float y);

    // Offscreen targets and rectangle clips (display_targets.cpp).
    // A new offscreen target (a side of 0 becomes 1), made current and cleared.
    TargetState* createTarget(float width, float height);
    // Makes target current again, with its stencil and scissor state.
    void bindTarget(TargetState* target);
    void applyScissorState(TargetState* target);
    // target's whole texture as one quad into the current target (its filter applies).
    void drawTargetTexture(TargetState* target);
    void drawTargetThroughFilter(NrFilterData* filter, TargetState* target);
    // Its buffer dies after the frame's last replay (at once without a display list); the state
    // is deleted now. Leaves currentTarget alone unless it was target (then the root).
    void releaseTarget(TargetState* target);
    // The release of one TargetBuffer by id (0 and ids naming none: nothing).
    static void releaseBufferById(uint32_t bufferId);
    void pushStencilRect(float x, float y, float width, float height);
    void popStencilRect(float x, float y, float width, float height);
    // A node with a scroll or mask rectangle: by scissor when axis-aligned and no scissor is in
    // force, otherwise by stencil levels.
    int32_t drawNodeInRect(NrDisplayObject* node, TargetState* state, float x, float y);

    // Blend modes, display-object masks and filters (display_effects.cpp).
    int32_t drawMaskedNode(NrDisplayObject* node, TargetState* state, float x, float y);
    int32_t drawFilteredNode(NrDisplayObject* node, TargetState* state, float x, float y);
    // The rectangle of a node's offscreen picture in its own space: content, children and the
    // filter paddings; sides cut to the texture limit, an empty or NaN side 0.
    NrRect offscreenBounds(NrDisplayObject* node);
    // SetBlendMode(mode) unless it is the mode written last.
    void useBlendMode(uint32_t mode);
    // The alpha-mask texture a compressed record names (getTexture's), or null: a mask naming
    // the record itself or leading back to one being resolved gives none and a WARNING.
    WebGLTexture* alphaMaskTexture(NrTexture* record);
    static constexpr size_t kMaxAlphaMaskChain = 64;
    std::vector<uint32_t> resolvingTextures;  // records whose alpha mask is being resolved

    // Leaves (display_leaves.cpp); each sets drawOffset where the walk says, emits, zeroes it.
    void drawBitmap(NrBitmap* node);
    void drawFrame(NrTexture* record, const NrFrame& frame, bool smoothing, float srcX,
                   float srcY, float srcW, float srcH, float x, float y, float dstW, float dstH);
    void drawFramePart(NrTexture* record, const NrFrame& frame, bool smoothing, float width,
                       float height, float x, float y);
    void drawScale9(NrTexture* record, NrBitmap* node);
    void drawParticles(NrParticleSystem* node, float x, float y);
    void drawBitmapNode(NrBitmapBatch* node);
    // Returns the number of its draw records.
    int32_t drawMesh(NrMesh* node);
    // The text and shape steps: one quad whose picture the replay finds by node id; 0 when
    // there is nothing to draw.
    int32_t drawTextNode(NrTextField* node, float x, float y);
    int32_t drawShapeNode(NrShape* shape, uint32_t graphicsId, float x, float y);
    // Text and vector graphics into their node's raster texture through the raster context
    // (the text and vector-graphics modules); the result is stored as the raster-ready flag.
    bool rasterizeText(NrTextField* node);
    bool rasterizeGraphics(NrShape* shape);
    // SetSmoothing when the record's GL texture filters otherwise than smoothing asks.
    void updateSmoothing(NrTexture* record, bool smoothing);
    // DrawTexture, or DrawTextureFiltered while the current target has a filter.
    void writeTextureDraw(uint32_t bitmapId, int32_t sourceKind, uint32_t triangles);

    // ---- text (display_text_layout.cpp) ----
    // The laid-out width of a text node, or negative when not measured.
    float measureTextWidth(NrDisplayObject* textNode);

    // ---- fields the walk reads and writes ----
    RenderCommandBuffer commands;
    std::unique_ptr<float[]> vertices;     // kVertexArrayFloats
    std::unique_ptr<uint16_t[]> indices;   // kIndexArraySize
    int32_t vertexPos = 1;        // next free float
    int32_t indexPos = 1;         // next free index
    int32_t segmentFloats = 1;    // 1 + floats written in the current segment
    int32_t frameFloats = 1;      // 1 + floats written since begin
    int32_t frameIndices = 1;     // 1 + indices written since begin
    TargetState screenTarget;     // the root target
    TargetState* currentTarget = &screenTarget;
    TargetState* rootTarget = &screenTarget;
    uint32_t blendMode = 0;       // last SetBlendMode written; kept across frames
    float drawOffsetX = 0, drawOffsetY = 0;
    DisplayListHolder* holder = nullptr;  // null: DisplayListHolder::current()
    // Counters and tables the walk keeps per frame.
    int32_t walkDepth = 0;
    // Nodes whose display-object mask is being drawn: reaching one of them again (its mask is
    // its ancestor) draws that occurrence as nothing.
    std::vector<NrDisplayObject*> maskedInProgress;

    // ---- state the replay keeps ----
    TargetBuffer* rootBuffer = nullptr;    // chosen by nrActiveBuffer
    TargetBuffer* activeTarget = nullptr;  // bound now; null for the screen
    float viewportWidth = 2, viewportHeight = 2;
    uint32_t blendSrc = 1, blendDst = 0x0303;  // GL_ONE, GL_ONE_MINUS_SRC_ALPHA
    bool quadIndicesLoaded = true;
    bool pendingResize = false;
    float pendingWidth = 0, pendingHeight = 0;
    // A renderer that only records (tests of what a walk writes): begin makes no GL context
    // and end replays nothing.
    bool recordOnly = false;
    // Draw calls the replays issued since the renderer was made.
    uint64_t drawCalls = 0;

private:
    void uploadQuadIndices();
    DisplayListHolder* currentHolder() const;
    void replayCommands();

    std::shared_ptr<const WebGLHost> webglHost_;
    std::shared_ptr<const Canvas2DHost> canvasHost_;
    WebGLContext* gl_ = nullptr;      // reference held
    std::unique_ptr<ProgramCache> programs_;
    Canvas2DContext* raster_ = nullptr;  // reference held
    WebGLBuffer* vertexBuffer_ = nullptr;  // reference held
    WebGLBuffer* indexBuffer_ = nullptr;   // reference held
    ShaderProgram* currentProgram_ = nullptr;
    bool indexArraySource_ = false;
};

}  // namespace velto
