#include "runtime/platform/game_view.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "port/gl/context.h"
#include "port/ui/core/application.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/touch.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/core/window.h"
#include "runtime/core/logger.h"
#include "runtime/platform/gl_context_scope.h"
#include "runtime/platform/platform_context.h"
#include "runtime/platform/player.h"
#include "runtime/platform/screen_gl_context.h"
#include "runtime/render/gl/screen_adapter.h"

namespace velto {

// ---- the layer -----------------------------------------------------------------------------

namespace {

// The window whose root controller's view holds host, when a full-screen presentation over that
// controller has taken the view out of the window: the display then shows the presented screens
// (and the windows over them), not the game.
const port::ui::Window* windowCoveringHost(const port::ui::View& host) {
    if (host.window()) return nullptr;
    const port::ui::View* top = &host;
    while (top->superview()) top = top->superview();
    for (const port::ui::Window* w : port::ui::Application::shared().windows()) {
        const port::ui::ViewController* root = w->rootViewController().get();
        if (!root || root->viewIfLoaded() != top) continue;
        const port::ui::ViewController* presented = root->presentedViewController();
        if (presented && presented->modalPresentationStyle() == port::ui::ModalPresentationStyle::FullScreen) return w;
    }
    return nullptr;
}

// Every pixel's alpha to 255, a whole pixel a step, so that the compiler can do several at once
// (a phone-sized frame a byte at a time cost more than a millisecond).
void makeOpaque(std::vector<uint8_t>& rgba) {
    constexpr uint32_t kAlpha = std::endian::native == std::endian::little ? 0xff000000u : 0xffu;
    uint8_t* p = rgba.data();
    const size_t pixels = rgba.size() / 4;
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t w;
        std::memcpy(&w, p + i * 4, 4);
        w |= kAlpha;
        std::memcpy(p + i * 4, &w, 4);
    }
}

// The scale at which a window covering the game is painted into a frame width pixels wide.
double coveringScale(const port::ui::Window& covering, int width) {
    return covering.bounds().width() > 0 ? double(width) / covering.bounds().width() : 1;
}

// Whether the picture of the covering window (and those above it) fills a frame of this size
// whole: then the display shows nothing of the game's frame.
bool pictureFills(const port::ui::Window& covering, int width, int height) {
    int w = 0, h = 0;
    port::ui::windowPictureSize(covering, coveringScale(covering, width), &w, &h);
    return w == width && h == height;
}

}  // namespace

// Between the drawable and the host's sink: what the display shows of the layer.
class EAGLLayer::Compositor final : public port::FrameSink {
public:
    explicit Compositor(EAGLLayer* layer) : layer_(layer) {}
    void present(port::Frame frame) override {
        if (!layer_) return;
        // The views above the game view, as the display composites them over the layer.
        const port::ui::View* host = layer_->host_;
        // A frame without pixels that the sink wants pixels of is one that a covering window
        // hides whole (wantsPixels said so): its pixels are that window's.
        const bool pixels = !frame.rgba.empty() || (layer_->sink_ && layer_->sink_->wantsPixels());
        const port::ui::Window* covering =
            layer_->overlayPass && host && pixels ? windowCoveringHost(*host) : nullptr;
        if (covering) {
            const port::ui::Picture& picture =
                port::ui::shownWindowAndAbove(*covering, coveringScale(*covering, frame.width));
            if (picture.width == frame.width && picture.height == frame.height)
                frame.rgba = picture.rgba;
            else if (layer_->opaque)
                makeOpaque(frame.rgba);
        } else {
            if (layer_->opaque) makeOpaque(frame.rgba);
            if (layer_->overlayPass && host && !frame.rgba.empty() && port::ui::hasViewsAbove(*host)) {
                const double scale = host->bounds().width() > 0 ? double(frame.width) / host->bounds().width() : 1;
                port::ui::drawViewsAbove(*host, scale, frame.rgba.data(), frame.width, frame.height);
            }
        }
        if (layer_->sink_) layer_->sink_->present(std::move(frame));
    }
    // The game's frame is read back when the sink wants pixels, unless a window presented over
    // the game hides all of it (reading a phone-sized frame back only to paint over it whole
    // costs the copy and the wait on the rasteriser's last tiles; a finish still ends the frame).
    bool wantsPixels() const override {
        if (!layer_ || !layer_->sink_ || !layer_->sink_->wantsPixels()) return false;
        const port::ui::View* host = layer_->host_;
        const port::ui::Window* covering = layer_->overlayPass && host ? windowCoveringHost(*host) : nullptr;
        if (!covering || !layer_->drawable_) return true;
        return !pictureFills(*covering, layer_->drawable_->width(), layer_->drawable_->height());
    }
    void detach() { layer_ = nullptr; }

private:
    EAGLLayer* layer_;
};

EAGLLayer::EAGLLayer()
    : compositor_(std::make_shared<Compositor>(this)),
      headless_(std::make_shared<port::HeadlessFrameSink>()),
      sink_(headless_) {}

EAGLLayer::~EAGLLayer() {
    // The drawable may outlive us in the GL context that still refers to it.
    compositor_->detach();
}

void EAGLLayer::setPixelSize(int width, int height) {
    width_ = width;
    height_ = height;
}

bool EAGLLayer::renderbufferStorage(std::string* error) {
    port::EglContext* current = port::EglContext::current();
    if (!current) {
        if (error) *error = "no current GL context";
        return false;
    }
    if (drawable_ && drawable_->shareGroup() == current->shareGroup()) {
        if (drawable_->width() == width_ && drawable_->height() == height_) return true;
        return drawable_->resize(width_, height_, error);
    }
    // A new share group (a new screen context after a reload): storage of its own.
    std::unique_ptr<port::LayerDrawable> made = port::LayerDrawable::create(width_, height_, error);
    if (!made) return false;
    drawable_ = std::shared_ptr<port::LayerDrawable>(std::move(made));
    drawable_->setFrameSink(compositor_);
    return true;
}

void EAGLLayer::setFrameSink(std::shared_ptr<port::FrameSink> sink) {
    if (sink) {
        headless_.reset();
        sink_ = std::move(sink);
    } else {
        headless_ = std::make_shared<port::HeadlessFrameSink>();
        sink_ = headless_;
    }
}

// ---- the view ------------------------------------------------------------------------------

VeltoEAGLView::VeltoEAGLView(const port::ui::Rect& frame) : View(frame) {
    eaglLayer_.setHostView(this);
    setupSurface();
    setContentScaleFactor(port::ui::Screen::mainScreen().nativeScale());
    nctx_ = nullptr;
    available_ = true;
    setMultipleTouchEnabled(true);
}

VeltoEAGLView::~VeltoEAGLView() = default;

bool VeltoEAGLView::setupSurface() {
    layer().opaque = true;
    eaglLayer_.opaque = true;
    eaglLayer_.retainedBacking = false;
    discardFramebufferSupported_ = true;
    return true;
}

int32_t VeltoEAGLView::getWidth() const {
    return int32_t(double(int64_t(bounds().width())) * contentScaleFactor());
}

int32_t VeltoEAGLView::getHeight() const {
    return int32_t(double(int64_t(bounds().height())) * contentScaleFactor());
}

void VeltoEAGLView::setFrame(const port::ui::Rect& rect) {
    const port::ui::Rect old = frame();
    if (rect == old) return;
    View::setFrame(rect);
    if (!nctx_) return;
    const int64_t newW = int64_t(rect.width()), newH = int64_t(rect.height());
    if (newW == int64_t(old.width()) || newH == int64_t(old.height())) return;
    // Both sides changed (a rotation): the adapter and the page learn the new size.
    const double scale = contentScaleFactor();
    ScreenAdapter::setViewMetrics(scale, rect.width(), rect.height());
    ScreenAdapter::update();
    if (BoundObject* core = nctx_->coreObject()) {
        ScriptValue args[2] = {ScriptValue::number(double(ScreenAdapter::getWindowInnerWidth())),
                               ScriptValue::number(double(ScreenAdapter::getWindowInnerHeight()))};
        BoundObject::callMethod(core, ScriptValueType::Undefined, "onResize", 2, args).release();
    }
}

void VeltoEAGLView::layoutSubviews() {
    if (!available_ || !nctx_ || frame().width() == 0 || frame().height() == 0) return;
    auto player = nctx_->player;
    if (!player) return;
    eaglLayer_.setPixelSize(getWidth(), getHeight());
    player->enterEAGLContext();
    if (GLContext* screen = nctx_->screen()) {
        screen->makeCurrent();
        screen->attachDrawable(eaglLayer_);
    }
    player->exitEAGLContext();
}

void VeltoEAGLView::destroy() {
    available_ = false;
    nctx_ = nullptr;
}

void VeltoEAGLView::deliverTouches(int phase, const port::ui::TouchSet& touches) {
    if (!nctx_ || !nctx_->touchSystem() || !nctx_->player) return;
    auto player = nctx_->player;
    player->enterEAGLContext();
    if (phase == int(TouchPhase::Began)) {
        TextInputService* input = nctx_->textInputService();
        if (input && input->editingKind() != TextInputService::kKeyboardBarKind) input->exitEditing();
    }
    // The touch system may be gone if the editing ended the run.
    if (nctx_ && nctx_->touchSystem())
        nctx_->touchSystem()->touches(TouchPhase(phase), touches, contentScaleFactor());
    player->exitEAGLContext();
}

void VeltoEAGLView::touchesBegan(const port::ui::TouchSet& t, const port::ui::Event&) {
    deliverTouches(int(TouchPhase::Began), t);
}
void VeltoEAGLView::touchesMoved(const port::ui::TouchSet& t, const port::ui::Event&) {
    deliverTouches(int(TouchPhase::Moved), t);
}
void VeltoEAGLView::touchesEnded(const port::ui::TouchSet& t, const port::ui::Event&) {
    deliverTouches(int(TouchPhase::Ended), t);
}
void VeltoEAGLView::touchesCancelled(const port::ui::TouchSet& t, const port::ui::Event&) {
    deliverTouches(int(TouchPhase::Cancelled), t);
}

}  // namespace velto
