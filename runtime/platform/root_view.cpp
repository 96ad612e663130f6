/*
 * Lays out the game's view tree: a container fitted to the safe area, holding the game view and
 * added child views, with an optional script console and its button over it. Layout passes, inset
 * changes, status bar changes and the notch setting all lead to runLayoutSubViews, which
 * recomputes the safe area and resizes the container and its contents when the result differs. The
 * container's resting frame is kept apart from its actual one, so the keyboard can shift the
 * container and later put it back.
 */
#include "runtime/platform/root_view.h"

#include <algorithm>

#include "port/device/device_profile.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/touch.h"
#include "port/ui/core/window.h"
#include "runtime/context/native_context.h"
#include "runtime/platform/game_view.h"
#include "runtime/platform/platform_context.h"
#include "runtime/render/gl/screen_adapter.h"

namespace velto {

namespace {

using port::ui::Rect;

// The physical screen is recorded once per process, at the first layout of a root view.
bool gScreenRecorded = false;

// The console's button: a touch that ends inside toggles the console, a drag moves it.
class ConsoleButton final : public port::ui::View {
public:
    explicit ConsoleButton(VeltoRTRootView* root) : View(Rect(0, 0, 100, 100)), root_(root) {}
    std::string className() const override { return "JSConsoleButton"; }

    // Clears the drag mark for each new touch, including one that follows a cancelled drag.
    void touchesBegan(const port::ui::TouchSet&, const port::ui::Event&) override { moved_ = false; }
    void touchesMoved(const port::ui::TouchSet& touches, const port::ui::Event&) override {
        if (touches.empty()) return;
        // The pan: the centre follows the translation in the root view.
        const port::ui::Point now = touches[0]->locationInView(root_);
        // Both points are taken in the root view because the button itself moves; in its own
        // coordinates the drag would be measured against a shifting origin. A touch going from x
        // 40 to 46 moves the centre by 6.
        const port::ui::Point before = touches[0]->previousLocationInView(root_);
        setCenter({center().x + now.x - before.x, center().y + now.y - before.y});
        moved_ = true;
    }
    void touchesEnded(const port::ui::TouchSet& touches, const port::ui::Event&) override {
        // Any reported move counts as a drag, however small, and suppresses the toggle.
        if (moved_ || touches.empty()) return;
        const port::ui::Point p = touches[0]->locationInView(this);
        if (bounds().contains(p)) root_->onJsConsoleButton();  // touch up inside
    }
    void touchesCancelled(const port::ui::TouchSet&, const port::ui::Event&) override {}

private:
    VeltoRTRootView* root_;
    bool moved_ = false;
};

}  // namespace

VeltoRTRootView::VeltoRTRootView(std::shared_ptr<FpsBoardService> fpsBoard)
    : View(port::ui::Screen::mainScreen().bounds()), fpsBoard_(std::move(fpsBoard)) {
    useNotch_ = false;
    layoutSubviewsCalled_ = false;
    // Set so that the first layout pass runs in full even if the safe area computed below has not
    // changed by then.
    frameChanged_ = true;
    fullScreen_ = true;
    const Rect screen = port::ui::Screen::mainScreen().bounds();
    computeSafeArea(useNotch_);
    const Rect clipped = adapter_.safeRect.intersection(screen);
    // An empty overlap falls back to the whole screen, so the container starts with a usable
    // frame.
    containerViewFrame_ = clipped.isNull() ? screen : clipped;
    containerView_ = std::make_shared<port::ui::View>(containerViewFrame_);
    containerView_->setName("container");
    addSubview(containerView_);
    eglView_ = std::make_shared<VeltoEAGLView>(
        Rect(0, 0, containerViewFrame_.width(), containerViewFrame_.height()));
    containerView_->addSubview(eglView_);
    statusBarObserver_ = port::NotificationCenter::defaultCenter().addObserver(
        port::ui::kApplicationDidChangeStatusBarFrameNotification,
        [this](const port::Notification&) { onOrientationChanged(); });
}

VeltoRTRootView::~VeltoRTRootView() {
    port::NotificationCenter::defaultCenter().removeObserver(statusBarObserver_);
}

void VeltoRTRootView::setFrame(const Rect& frame) {
    // An equal frame leaves frameChanged_ alone, so a repeated set does not cause another full
    // layout.
    if (frame == this->frame()) return;
    frameChanged_ = true;
    View::setFrame(frame);
    // Must follow View::setFrame, since it compares the new bounds, in window points, with the
    // screen. The flag decides whether an orientation change resizes this view and whether the
    // safe area is trimmed.
    fullScreen_ = convertRect(bounds(), nullptr) == port::ui::Screen::mainScreen().bounds();
}

void VeltoRTRootView::layoutSubviews() {
    layoutSubviewsCalled_ = true;
    runLayoutSubViews(false);
    View::layoutSubviews();
}

void VeltoRTRootView::safeAreaInsetsDidChange() { runLayoutSubViews(true); }

void VeltoRTRootView::onOrientationChanged() {
    // Only a view that filled the screen follows its new bounds; one with a frame of its own keeps
    // it and is just laid out again.
    if (fullScreen_) setFrame(port::ui::Screen::mainScreen().bounds());
    runLayoutSubViews(true);
}

void VeltoRTRootView::setNotch(bool useNotch) {
    if (useNotch == useNotch_) return;
    useNotch_ = useNotch;
    runLayoutSubViews(true);
}

// Stores the usable screen rectangle, in window points, and returns whether it differs from the
// last one. With keepFull the rectangle stays the whole screen and the cut-out's inset is handed
// to ScreenAdapter instead, so content may run under it.
bool VeltoRTRootView::computeSafeArea(bool keepFull) {
    port::ui::Screen& screen = port::ui::Screen::mainScreen();
    Rect rect = screen.bounds();
    port::ui::Application& app = port::ui::Application::shared();
    const port::ui::InterfaceOrientation orientation = app.statusBarOrientation();
    if (!gScreenRecorded) {
        gScreenRecorded = true;
        // Width and height are swapped in landscape so that the recorded size is the portrait one:
        // 844 x 390 is stored as 390 x 844.
        const bool portrait = port::ui::isPortrait(orientation);
        ScreenAdapter::setPhysicalScreenSize(float(portrait ? rect.width() : rect.height()),
                                             float(portrait ? rect.height() : rect.width()));
    }
    if (port::DeviceProfile::current().systemMajorVersion() >= 11 && !app.windows().empty()) {
        const port::ui::EdgeInsets insets = app.windows()[0]->windowSafeAreaInsets();
        // The bottom inset serves only as the test for a cut-out; it is not itself taken off the
        // rectangle.
        if (insets.bottom > 0) {
            // A device with a cut-out: the cut-out's side depends on the orientation.
            enum Side { kNone, kTop, kLeft, kRight } side = kNone;
            double inset = 0;
            if (port::ui::isPortrait(orientation)) {
                side = kTop;
                inset = insets.top;
            } else if (orientation == port::ui::InterfaceOrientation::LandscapeRight) {
                side = kLeft;
                inset = insets.left;
            } else if (orientation == port::ui::InterfaceOrientation::LandscapeLeft) {
                side = kRight;
                inset = insets.right;
            }
            if (side != kNone && !keepFull) {
                if (side == kTop) {
                    // The origin moves and the size shrinks by the same amount, keeping the far
                    // edge in place: 390 x 844 with a top inset of 47 becomes y 47, height 797.
                    // For a cut-out on the right, only the width shrinks.
                    rect.origin.y += inset;
                    rect.size.height -= inset;
                } else if (side == kLeft) {
                    rect.origin.x += inset;
                    rect.size.width -= inset;
                } else {
                    rect.size.width -= inset;
                }
            } else if (side != kNone) {
                ScreenAdapter::setCutout(true, float(inset));
            }
        }
    }
    const bool changed = !safeRectKnown_ || !(rect == adapter_.safeRect);
    adapter_.safeRect = rect;
    safeRectKnown_ = true;
    return changed;
}

void VeltoRTRootView::runLayoutSubViews(bool force) {
    // A view that does not fill the screen is not trimmed, just as one told to use the notch area.
    const bool changed = computeSafeArea(!fullScreen_ || useNotch_);
    if (!changed && !frameChanged_ && !force) return;
    frameChanged_ = false;
    // The bounds in window points, clipped to the safe area, back in our points.
    const Rect inWindow = convertRect(bounds(), nullptr);
    const Rect clipped = inWindow.intersection(adapter_.safeRect);
    const Rect frame = convertRectFrom(clipped.isNull() ? inWindow : clipped, nullptr);
    // Compared with the resting frame, not the container's current one, so a pass that gives the
    // same frame leaves a keyboard shift in place.
    if (!(frame == containerViewFrame_)) {
        containerViewFrame_ = frame;
        if (iOSNativeContext* context = eglView_ ? eglView_->getCtx() : nullptr) {
            // Text editing ends before the views change size under it.
            if (TextInputService* input = context->textInputService()) input->exitEditing();
        }
        containerView_->setFrame(frame);
        // The game view and the added views sit inside the container, so they take its size at
        // origin 0,0.
        const Rect inside(0, 0, frame.width(), frame.height());
        if (eglView_) eglView_->setFrame(inside);
        for (auto& view : views_) view->setFrame(inside);
    }
    // Covers the whole root view rather than the safe area, and is refreshed even if the
    // container's frame stayed the same.
    if (jsConsoleView_) jsConsoleView_->setFrame(bounds());
}

void VeltoRTRootView::addChildView(std::shared_ptr<port::ui::View> view) {
    if (!view) return;
    view->setFrame(Rect(0, 0, containerView_->frame().width(), containerView_->frame().height()));
    // Kept in views_ as well as in the container, since runLayoutSubViews resizes the views from
    // that list.
    views_.push_back(view);
    containerView_->addSubview(std::move(view));
}

void VeltoRTRootView::setFPSBoardEnable(bool enable) {
    if (fpsBoard_) fpsBoard_->setEnabled(enable, containerView_.get());
}

void VeltoRTRootView::offsetForKeyBoard(float y, bool keyboardVisible) {
    // Measured from where the container rests, not where it is: the keyboard posts its frame
    // twice (will and did change), and the second report must not undo the first's shift.
    const port::ui::Point origin = convertPoint(containerViewFrame_.origin, nullptr);
    // With the container resting at window y 47, a y of -153 gives -200 and lifts it by 200
    // points. A y of 47 or more, or a hidden keyboard, returns it to rest. containerViewFrame_ is
    // left unchanged throughout.
    const float delta = y - float(origin.y);
    if (delta < 0 && keyboardVisible) {
        containerView_->setFrame(containerViewFrame_.offsetBy(0, delta));
    } else {
        containerView_->setFrame(containerViewFrame_);
    }
}

void VeltoRTRootView::jsConsoleCreateButton(std::shared_ptr<port::ui::View> consoleView) {
    // The console is set up once; a later call is ignored, along with the view it passes.
    if (jsConsoleButton_ || !consoleView) return;
    auto button = std::make_shared<ConsoleButton>(this);
    button->setBackgroundColor(port::ui::Color{0, double(106.0f / 255.0f), double(178.0f / 255.0f), 1});
    button->layer().borderWidth = 1;
    button->layer().borderColor = port::ui::Color::black();
    button->layer().cornerRadius = 15;
    button->setName("JSConsole");
    // The title "JSConsole" in the 15-point system font, measured as 0.6 em a character and a
    // 1.2 em line (the headless toolkit lays out no text), plus the button's margins.
    const double titleWidth = 9 * 15 * 0.6, titleHeight = 15 * 1.2;
    // The title measures 81 x 18, so the button is 141 x 33.
    button->setFrame(Rect(0, 0, titleWidth + 60, titleHeight + 15));
    jsConsoleView_ = std::move(consoleView);
    jsConsoleView_->setFrame(bounds());
    jsConsoleView_->setHidden(true);
    // The console goes in before the button, so the button stays on top and can still close it.
    addSubview(jsConsoleView_);
    addSubview(button);
    // Stored before the move to the corner, which works on this member and returns if it is null.
    jsConsoleButton_ = std::move(button);
    jsConsoleMoveButtonToCorner();
}

void VeltoRTRootView::jsConsoleMoveButtonToCorner() {
    if (!jsConsoleButton_ || !jsConsoleButton_->superview()) return;
    const Rect super = jsConsoleButton_->superview()->bounds();
    const Rect f = jsConsoleButton_->frame();
    // Leaves 25 points to the right and 15 below: in a 390 x 844 root view the 141 x 33 button
    // lands at 224, 796.
    jsConsoleButton_->setFrame(Rect(super.width() - f.width() - 25, super.height() - f.height() - 15,
                                    f.width(), f.height()));
}

void VeltoRTRootView::onJsConsoleButton() {
    if (jsConsoleView_) jsConsoleView_->setHidden(!jsConsoleView_->isHidden());
}

void VeltoRTRootView::destroy() {
    port::NotificationCenter::defaultCenter().removeObserver(statusBarObserver_);
    // Cleared so that the destructor does not pass the old token again. From here on, status bar
    // changes no longer reach this view.
    statusBarObserver_ = 0;
    if (eglView_) eglView_->destroy();
}

}  // namespace velto
