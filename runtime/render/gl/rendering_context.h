#pragma once
// The rendering-context base: what a canvas element's Canvas 2D and WebGL contexts share (their
// canvas, kind, id, and the viewport and scissor that render contexts apply) and the operations
// through which the canvas element, the frame, WebGL texture uploads and the GLBatch stream use
// either kind. Derived by Canvas2DContext and WebGLContext. The canvas owns its context; the
// context only points back at the canvas, which tells it when it lets go (forgetCanvas), so that
// a canvas and its context that scripts no longer reach can both go.
#include <GLES2/gl2.h>

#include <cstdint>
#include <string>

#include "runtime/core/script/bound_object.h"

namespace velto {

class NativeContext;
class RenderingContext;
class WebGLTexture;

// The canvas element's side of the contexts it hands out (the DOM's canvas element implements
// it): its bound object and the element's pointer to its context.
class RenderingContextOwner {
public:
    // The element forgets context, so that its next getContext makes a new one.
    virtual void clearRenderingContext(RenderingContext* context) = 0;
    // The element's drawing-buffer size and whether it is the on-screen main canvas; a WebGL
    // context made for it takes that size and attaches to the screen at once when it is main.
    virtual int32_t canvasWidth() const = 0;
    virtual int32_t canvasHeight() const = 0;
    virtual bool isMainCanvas() const = 0;
    // Sets the element's width or height, which resizes its context (negative or unchanged
    // values change nothing).
    virtual void setCanvasWidth(int32_t width) = 0;
    virtual void setCanvasHeight(int32_t height) = 0;

protected:
    ~RenderingContextOwner() = default;
};

class RenderingContext : public BoundObject {
public:
    enum Kind : uint32_t { kCanvas2D = 0, kWebGL = 1 };

    // The runtime context is the one current at construction (the derived class passes it);
    // canvas may be null. The id comes from a process-wide counter starting at 0. No reference
    // is taken on the canvas: it holds this context, and a hold back would keep both for ever.
    RenderingContext(RenderingContextOwner* canvas, uint32_t kind, NativeContext* context);
    // Clears the element's pointer to this context.
    ~RenderingContext() override;

    // The canvas lets go of this context (it is going, or the document is): the context lives on
    // without a canvas for whoever still holds it.
    void forgetCanvas() { canvas_ = nullptr; }

    // The canvas element was resized.
    virtual void resize(uint32_t width, uint32_t height) = 0;
    // The current pixels as a PNG data URL.
    virtual std::string snapshotToImage() = 0;
    // Its render context current and its surface the drawing target.
    virtual void bindAsTarget() = 0;
    // The current pixels into a texture level, or a sub-rectangle of one.
    virtual void copyToTexture(GLuint texture, GLenum target, GLint level,
                               GLenum internalFormat) = 0;
    virtual void copyToSubTexture(GLuint texture, GLenum target, GLint level, GLint xoffset,
                                  GLint yoffset) = 0;
    // A texture showing the canvas.
    virtual WebGLTexture* asTexture() = 0;

    NativeContext* nativeContext() const { return nativeContext_; }
    RenderingContextOwner* canvas() const { return canvas_; }
    uint32_t kind() const { return kind_; }
    uint32_t id() const { return id_; }

    // x, y, width, height; all 0 at construction.
    int32_t viewport[4] = {0, 0, 0, 0};
    int32_t scissor[4] = {0, 0, 0, 0};

private:
    NativeContext* nativeContext_ = nullptr;
    RenderingContextOwner* canvas_ = nullptr;
    uint32_t kind_ = 0;
    uint32_t id_ = 0;
};

}  // namespace velto
