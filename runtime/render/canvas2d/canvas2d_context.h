#pragma once
// Canvas2DContext: the native behind a script's CanvasRenderingContext2D and the display list's
// vector graphics. It keeps the canvas-level state scripts see (transform, save stack, paints,
// line width and cap, global alpha, composite operation, font, text alignment), turns drawing
// calls into calls of its VectorCanvas, and owns the canvas pixels: a CanvasSurface, one colour
// texture drawn through the framebuffer and stencil storage that all 2D canvases share.
//
// Drawing is deferred: the first drawing call after a frame boundary begins a renderer frame;
// the GL work happens at a flush (present, pixel reads, use as a texture or image source,
// resize). The state (transform, paints, line width and cap, global alpha, composite
// operation, text settings) outlasts a flush and is re-applied at frame begin; save and restore
// cover all of it. Clips and the renderer's save stack end with the frame.
//
// What it needs from the layers above render comes through Canvas2DHost.
#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/script/bound_object.h"
#include "runtime/render/gl/rendering_context.h"
#include "runtime/render/webgl/webgl_objects.h"
#include "runtime/render/webgl/webgl_sources.h"

namespace velto {

class NativeContext;
class RenderContext;
class Shared2dContext;
class VectorCanvas;
class VectorImageSource;
class FontFace;
class WebGLTexture;

// An image to draw from: the source and its size at the time of the call.
struct Canvas2DImage {
    VectorImageSource* source = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// What a 2D context reaches of its runtime context. The runtime context owns one and hands it
// to every 2D context it makes; tests hand their own. Unset functions make the operations that
// need them fail softly.
struct Canvas2DHost {
    // The shared 2D target of a runtime context (made on first request); null without GL.
    std::function<Shared2dContext*(NativeContext*)> shared2dContext;
    // The local file of a font value (URL or file name) in the current runtime context's
    // resource cache, "" when there is none.
    std::function<std::string(std::string_view value)> fontLocalPath;
    // A script-held Image native as an image to draw (false: not an image).
    std::function<bool(BoundObject* native, Canvas2DImage& out)> imageSource;
    // Temporary files, PNG data URLs, file encoders and canvas sources: WebGL's hooks.
    std::shared_ptr<const WebGLHost> webgl;
};

// The script command batch's record of a context it draws with; deleted with the context.
class Canvas2DBatchEntry {
public:
    virtual ~Canvas2DBatchEntry() = default;
};

// The pixels of one canvas: a colour texture of the canvas size, drawn through the shared
// target's framebuffer and stencil storage. Pixel (x, y) of the canvas is GL pixel (x, y);
// colours are premultiplied.
class CanvasSurface {
public:
    // Takes one reference on shared (may be null: no GL, every operation does nothing).
    CanvasSurface(NativeContext* nativeContext, Shared2dContext* shared, uint32_t ownerId);
    ~CanvasSurface();
    CanvasSurface(const CanvasSurface&) = delete;
    CanvasSurface& operator=(const CanvasSurface&) = delete;

    // Negative sides change nothing; sides above the device limit are clamped with a warning;
    // 0 becomes 1. A new size marks the surface for re-allocation (cleared at the next bind).
    void resize(int32_t width, int32_t height);
    // When marked: (re)defines the texture and stencil storage at the size, attaches them,
    // clears to transparent black. True when it allocated.
    bool allocate();
    // The surface becomes the drawing target of the bound shared framebuffer.
    void bind();
    // Hands in a texture name the next allocation defines (the old texture is not deleted).
    void adoptTexture(GLuint texture);
    // Gives up the texture name (the caller owns it); the next bind makes a fresh one.
    GLuint detachTexture();

    NativeContext* nativeContext() const { return nativeContext_; }
    Shared2dContext* shared() const { return shared_; }
    RenderContext* renderContext() const { return renderContext_; }
    uint32_t ownerId() const { return ownerId_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool needsRealloc() const { return needsRealloc_; }
    GLuint framebuffer() const { return framebuffer_; }
    GLuint texture() const { return texture_; }
    GLuint stencilRenderbuffer() const { return stencilRenderbuffer_; }
    int32_t maxTextureSize() const;

private:
    NativeContext* nativeContext_ = nullptr;
    Shared2dContext* shared_ = nullptr;
    RenderContext* renderContext_ = nullptr;
    uint32_t ownerId_ = 0;
    int32_t width_ = 300;
    int32_t height_ = 150;
    bool needsRealloc_ = true;
    GLuint framebuffer_ = 0;
    GLuint texture_ = 0;
    GLuint stencilRenderbuffer_ = 0;
};

class Canvas2DContext : public RenderingContext {
public:
    // A paint as the script set it: a packed colour or a gradient record (kind 0 linear, else
    // radial; the record as VectorCanvas::setFillGradient reads it).
    struct Paint {
        bool isGradient = false;
        uint32_t color = 0;
        int32_t gradientKind = 0;
        std::vector<uint8_t> gradient;
    };
    // The state that outlasts a frame and is saved and restored together: everything a
    // script's save and restore cover but the clip (which the renderer keeps).
    struct State {
        float transform[6] = {1, 0, 0, 1, 0, 0};
        Paint fill;
        Paint stroke;
        float lineWidth = 1.0f;
        int32_t lineCap = 0;
        float globalAlpha = 1.0f;
        uint32_t compositeOperation = 1;
        // The colours of fillText and strokeText (a gradient leaves them as they were).
        uint32_t fillColor = 0x000000FFu;
        uint32_t strokeColor = 0x000000FFu;
        float fontSize = 10.0f;
        bool bold = false;
        bool italic = false;
        uint32_t textBaseline = 0;
        uint32_t textAlign = 0;
        // The font value last given to setFontPath ("" before any).
        std::string fontValue;
    };

    // canvas may be null (300 x 150); with a canvas, its size. The runtime context is the
    // current one; host may be null (an empty one).
    Canvas2DContext(std::shared_ptr<const Canvas2DHost> host, RenderingContextOwner* canvas);
    ~Canvas2DContext() override;

    // The script class CanvasRenderingContext2D; the binding sets the hook when it registers.
    static JSClassRef (*jsClass)();
    void createJsObject(JSContextRef ctx) override;

    // ---- the rendering-context slots ----
    void resize(uint32_t width, uint32_t height) override;
    // The canvas as a PNG data URL (straight alpha).
    std::string snapshotToImage() override;
    void bindAsTarget() override;
    void copyToTexture(GLuint texture, GLenum target, GLint level, GLenum internalFormat) override;
    void copyToSubTexture(GLuint texture, GLenum target, GLint level, GLint xoffset,
                          GLint yoffset) override;
    // A copy of the pixels, made at most once per renderer frame; one reference for the caller.
    WebGLTexture* asTexture() override;

    // ---- transform and state ----
    void scale(float sx, float sy);
    void rotate(float angle);
    void translate(float tx, float ty);
    void transform(float m11, float m12, float m21, float m22, float dx, float dy);
    void setTransform(float a, float b, float c, float d, float e, float f);
    void save();
    void restore();
    // 1 "source-over" ... 11 "xor".
    void setCompositeOperation(uint32_t code);
    void setGlobalAlpha(float alpha);

    // ---- styles (kept across frames) ----
    // 0xRRGGBBAA.
    void setFillColor(uint32_t rgba);
    void setStrokeColor(uint32_t rgba);
    void setFillGradient(int32_t kind, const uint8_t* data, size_t byteLength);
    void setStrokeGradient(int32_t kind, const uint8_t* data, size_t byteLength);
    void setLineWidth(float width);
    // 1 round, 2 square, any other butt.
    void setLineCap(int32_t cap);

    // ---- text state ----
    void setFontInfo(bool bold, bool italic, float size);
    void setFontPath(const std::string& familyOrPath);
    // Unknown names: baseline middle, align left.
    void setTextBaseline(std::string_view name);
    void setTextAlign(std::string_view name);

    // ---- paths ----
    void beginPath();
    void closePath();
    // Recorded only; sent before the next segment (a pending move survives beginPath).
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void quadraticCurveTo(float cx, float cy, float x, float y);
    void bezierCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void arc(float x, float y, float r, float startAngle, float endAngle, bool anticlockwise);
    void rect(float x, float y, float w, float h);
    void fill();
    void stroke();
    void clip();

    // ---- rectangles, images, text ----
    void fillRect(float x, float y, float w, float h);
    void clearRect(int32_t x, int32_t y, int32_t w, int32_t h);
    // A null image source logs "nativeDrawImage: image is null".
    void drawImage(const Canvas2DImage* image, float dx, float dy);
    void drawImage(const Canvas2DImage* image, float dx, float dy, float dw, float dh);
    void drawImage(const Canvas2DImage* image, float sx, float sy, float sw, float sh, float dx,
                   float dy, float dw, float dh);
    // From a canvas (its rendering context, null when it has none, and its size); null: nothing.
    void drawFromCanvas(const WebGLCanvasSource* canvas, float dx, float dy);
    void drawFromCanvas(const WebGLCanvasSource* canvas, float dx, float dy, float dw, float dh);
    void drawFromCanvas(const WebGLCanvasSource* canvas, float sx, float sy, float sw, float sh,
                        float dx, float dy, float dw, float dh);
    void fillText(std::string_view text, float x, float y);
    void strokeText(std::string_view text, float x, float y);
    float measureText(std::string_view text);
    // Byte length of the longest prefix within maxWidth; 0xFFFFFFFF when all fits or nothing
    // can be measured.
    uint32_t fitTextLength(std::string_view text, float maxWidth);

    // ---- pixels (straight alpha; outside the canvas reads as transparent black) ----
    // Nothing when out holds fewer than w·h·4 bytes.
    void getImageData(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out,
                      size_t outLength);
    // Replaces the pixels of the dirty rectangle, moved by (dx, dy), whatever the transform,
    // alpha, composite operation and clip. Nothing when w or h < 1 or data is short.
    void putImageData(const uint8_t* data, size_t dataLength, int32_t w, int32_t h, int32_t dx,
                      int32_t dy, int32_t dirtyX, int32_t dirtyY, int32_t dirtyW,
                      int32_t dirtyH);
    // The rectangle saved as a temporary PNG or JPEG (quality in (0, 1]); its script path, or
    // "" when saving failed.
    std::string toTempFilePath(int32_t x, int32_t y, int32_t w, int32_t h, int32_t destW,
                               int32_t destH, bool jpeg, float quality);

    // ---- size, flushing, textures ----
    void setWidth(int32_t value);
    void setHeight(int32_t value);
    int32_t maxTextureSize() const;
    // Draws what the open frame recorded into the surface (allocating it when needed).
    void flush();
    // The frame end: with force the surface is bound (and allocated) even without a frame.
    void flushPending(bool force);
    // Flushes every context of shared that has drawing recorded (the end of a display frame:
    // a canvas drawn every frame and never read keeps no more than one frame's drawing).
    static void flushRecording(Shared2dContext* shared);
    GLuint texture() const;
    // Renders into holder's texture (null: a new texture object for the caller) and leaves the
    // surface to start fresh.
    WebGLTexture* renderIntoTexture(WebGLTexture* holder);
    void setBatchEntry(Canvas2DBatchEntry* entry);

    // ---- what the binding reads back ----
    const State& state() const { return state_; }
    float globalAlpha() const { return state_.globalAlpha; }
    uint32_t compositeOperation() const { return state_.compositeOperation; }
    uint32_t fillColor() const { return state_.fillColor; }
    uint32_t strokeColor() const { return state_.strokeColor; }
    float fontSize() const { return state_.fontSize; }
    bool bold() const { return state_.bold; }
    bool italic() const { return state_.italic; }
    uint32_t textBaseline() const { return state_.textBaseline; }
    uint32_t textAlign() const { return state_.textAlign; }
    bool frameBegun() const { return frameBegun_; }
    size_t saveDepth() const { return saveStack_.size(); }
    CanvasSurface* surface() const { return surface_.get(); }
    VectorCanvas* vectorCanvas() const { return vectorCanvas_; }
    const std::shared_ptr<const Canvas2DHost>& host() const { return host_; }

private:
    // A save: the state, and whether the renderer saved with it in frame `frame`.
    struct SavedState {
        State state;
        bool rendererSaved = false;
        uint64_t frame = 0;
    };

    void ensureFrame();
    void beginFrame();
    void applyPaint(const Paint& paint, bool fill);
    // Transform, paints, line width and cap, global alpha and composite operation to the
    // renderer.
    void applyState();
    // The font face takes state_.fontValue.
    void applyFontValue();
    void emitPendingMove();
    // False when the transformed rectangle misses the surface.
    bool visible(float x, float y, float w, float h) const;
    void makeTargetCurrent();
    void drawTextRecord(std::string_view text, float x, float y, bool stroke);
    void drawTexture(const Canvas2DImage* image, WebGLTexture* canvasTexture, float s0, float t0,
                     float s1, float t1, float dx, float dy, float dw, float dh);
    void readPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out);

    std::shared_ptr<const Canvas2DHost> host_;
    State state_;
    std::vector<SavedState> saveStack_;
    uint64_t frameSerial_ = 0;
    std::unique_ptr<CanvasSurface> surface_;
    std::unique_ptr<FontFace> fontFace_;
    VectorCanvas* vectorCanvas_ = nullptr;
    float pendingMoveX_ = 0;
    float pendingMoveY_ = 0;
    bool hasPendingMove_ = false;
    bool frameBegun_ = false;
    std::unique_ptr<Canvas2DBatchEntry> batchEntry_;
    bool snapshotValid_ = false;
    ObjectRef<WebGLTexture> snapshot_;
};

}  // namespace velto
