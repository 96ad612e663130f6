#pragma once
// The game view: the full-screen view whose layer is the screen's drawable. It feeds its frame
// to the screen adapter (and "onResize" to the page), attaches the drawable to the screen's GL
// context at layout, and hands its touches to the touch system. The root view makes it and the
// player attaches the runtime context to it; it calls the player's context scope, the screen
// GL context, the screen adapter, the text input and the touch slot.
#include <cstdint>
#include <memory>
#include <string>

#include "port/gl/drawable.h"
#include "port/gl/frame_sink.h"
#include "port/ui/core/view.h"

namespace velto {

class iOSNativeContext;

// The layer of the game view: where the screen's GL context renders (the drawable, allocated at
// the view's pixel size) and where the presented frames go. An opaque layer shows its colours
// as they are, whatever their alpha, as the compositor does with an opaque layer.
class EAGLLayer {
public:
    EAGLLayer();
    ~EAGLLayer();
    EAGLLayer(const EAGLLayer&) = delete;
    EAGLLayer& operator=(const EAGLLayer&) = delete;

    bool opaque = true;
    // Drawable properties: the contents are not kept between frames; RGBA8 colour.
    bool retainedBacking = false;

    // The pixel size the next renderbufferStorage allocates.
    void setPixelSize(int width, int height);
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }

    // Gives the drawable storage of the layer's pixel size in the current GL context's share
    // group (a new drawable when the group changed, as after a reload).
    bool renderbufferStorage(std::string* error);
    const std::shared_ptr<port::LayerDrawable>& drawable() const { return drawable_; }

    // Where presented frames go: a headless sink unless the host installs another.
    void setFrameSink(std::shared_ptr<port::FrameSink> sink);
    const std::shared_ptr<port::FrameSink>& frameSink() const { return sink_; }
    // The layer's own headless sink, while no other is installed (null puts it back).
    port::HeadlessFrameSink* headlessSink() const { return headless_.get(); }

    // The view whose layer this is: the compositor paints the views its window stacks above
    // it (the text editors, the keyboard bar) over every presented frame that carries pixels;
    // while a full-screen presentation over its window's root controller has taken it out of the
    // window, such a frame is that window and the windows above it instead.
    void setHostView(const port::ui::View* view) { host_ = view; }
    // On unless switched off (benches compare a frame with and without the pass).
    bool overlayPass = true;

private:
    class Compositor;
    std::shared_ptr<Compositor> compositor_;
    std::shared_ptr<port::HeadlessFrameSink> headless_;
    std::shared_ptr<port::FrameSink> sink_;
    std::shared_ptr<port::LayerDrawable> drawable_;
    const port::ui::View* host_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

class VeltoEAGLView : public port::ui::View {
public:
    // The main screen's native scale as content scale; multiple touch enabled.
    explicit VeltoEAGLView(const port::ui::Rect& frame);
    ~VeltoEAGLView() override;

    std::string className() const override { return "VeltoEAGLView"; }

    bool setupSurface();
    void setCtx(iOSNativeContext* context) { nctx_ = context; }
    iOSNativeContext* getCtx() const { return nctx_; }
    // Whole points times the content scale, truncated: the drawable's size in pixels.
    int32_t getWidth() const;
    int32_t getHeight() const;

    void setFrame(const port::ui::Rect& frame) override;
    void layoutSubviews() override;
    // Detaches the runtime and refuses the drawable from now on.
    void destroy();

    void touchesBegan(const port::ui::TouchSet& touches, const port::ui::Event& event) override;
    void touchesMoved(const port::ui::TouchSet& touches, const port::ui::Event& event) override;
    void touchesEnded(const port::ui::TouchSet& touches, const port::ui::Event& event) override;
    void touchesCancelled(const port::ui::TouchSet& touches, const port::ui::Event& event) override;

    EAGLLayer& eaglLayer() { return eaglLayer_; }
    bool available() const { return available_; }
    bool discardFramebufferSupported() const { return discardFramebufferSupported_; }

private:
    void deliverTouches(int phase, const port::ui::TouchSet& touches);

    bool discardFramebufferSupported_ = false;
    iOSNativeContext* nctx_ = nullptr;
    bool available_ = false;
    EAGLLayer eaglLayer_;
};

}  // namespace velto
