#pragma once
// The screen layer's drawable: a colour renderbuffer (RGBA8) and a depth-stencil renderbuffer,
// sized in pixels, that the screen GL context attaches to its own framebuffer, and present(),
// which hands the frame to the drawable's FrameSink, its colour read back if the sink wants it.
// Calls GL in the current context (context.h); the renderbuffers belong to that context's share
// group.
#include <GLES2/gl2.h>

#include <memory>
#include <string>

#include "port/gl/frame_sink.h"

namespace velto::port {

class ShareGroup;

class LayerDrawable {
public:
    // Allocates storage for width x height pixels in the current context's share group, as the
    // platform does for a layer's renderbuffer. nullptr with the reason when there is no current
    // context or the size is outside 1..gl::maxRenderbufferSize().
    static std::unique_ptr<LayerDrawable> create(int width, int height,
                                                 std::string* error = nullptr);
    // Deletes the renderbuffers from whichever thread it runs on (see ShareGroup::withContext).
    ~LayerDrawable();
    LayerDrawable(const LayerDrawable&) = delete;
    LayerDrawable& operator=(const LayerDrawable&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    GLuint colorRenderbuffer() const { return color_; }
    GLuint depthStencilRenderbuffer() const { return depthStencil_; }
    const std::shared_ptr<ShareGroup>& shareGroup() const { return group_; }

    // Attaches colour, depth and stencil to framebuffer (a framebuffer of the current context,
    // which must share this drawable's group) and checks that it is complete. The caller's
    // framebuffer binding is left as it was.
    bool attach(GLuint framebuffer, std::string* error = nullptr);

    // Reallocates both renderbuffers at the new size; framebuffers they are attached to keep
    // them. The contents are undefined until drawn. Needs a current context of the group; on
    // failure the drawable keeps its old size.
    bool resize(int width, int height, std::string* error = nullptr);

    // Where present() sends frames: a HeadlessFrameSink unless replaced (nullptr puts a fresh
    // headless sink back).
    void setFrameSink(std::shared_ptr<FrameSink> sink);
    const std::shared_ptr<FrameSink>& frameSink() const { return sink_; }
    // The sink as a HeadlessFrameSink, or nullptr when another kind is installed.
    HeadlessFrameSink* headlessSink() const;

private:
    LayerDrawable() = default;

    std::shared_ptr<ShareGroup> group_;
    GLuint color_ = 0;
    GLuint depthStencil_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::shared_ptr<FrameSink> sink_;
};

namespace gl {

// Shows what the drawable's colour renderbuffer holds: reads it back (top row first) when the
// sink wants the pixels, and hands the frame to the drawable's sink. Needs a current context of
// the drawable's share group; GL state the caller set (framebuffer binding, pack alignment) is
// left as it was.
bool present(LayerDrawable& drawable, std::string* error = nullptr);

}  // namespace gl

}  // namespace velto::port
