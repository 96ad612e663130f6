#pragma once
// The root view: fits a container view to the screen's safe area (or the whole screen when the
// game may use the area beside the cut-out), holds the game view and the host's child views in
// it, moves it up over the keyboard, and shows the host's script console behind a button. The
// player makes it and forwards to it; it calls port/ui (screen, application, notifications),
// the screen adapter's screen record, the FPS board slot and the game view.
#include <memory>
#include <vector>

#include "port/dispatch/notification_center.h"
#include "port/ui/core/view.h"

namespace velto {

class FpsBoardService;
class VeltoEAGLView;

class VeltoRTRootView : public port::ui::View {
public:
    // The safe-area record.
    struct Adapter {
        port::ui::Rect safeRect;
    };

    // The main screen's bounds; the container fitted to the safe area, the game view filling
    // it; observes the status-bar frame notification.
    // fpsBoard: the FPS board of the player's services (none: the board switch does nothing).
    explicit VeltoRTRootView(std::shared_ptr<FpsBoardService> fpsBoard = nullptr);
    ~VeltoRTRootView() override;

    std::string className() const override { return "VeltoRTRootView"; }

    const std::shared_ptr<port::ui::View>& containerView() const { return containerView_; }
    const std::shared_ptr<VeltoEAGLView>& getGLView() const { return eglView_; }

    void setFrame(const port::ui::Rect& frame) override;
    void layoutSubviews() override;
    void safeAreaInsetsDidChange() override;
    void onOrientationChanged();
    void setNotch(bool useNotch);
    void runLayoutSubViews(bool force);
    void addChildView(std::shared_ptr<port::ui::View> view);
    void setFPSBoardEnable(bool enable);
    // y: the keyboard's top minus the bottom of the active editor (negative: the overlap).
    void offsetForKeyBoard(float y, bool keyboardVisible);
    void jsConsoleCreateButton(std::shared_ptr<port::ui::View> consoleView);
    void jsConsoleMoveButtonToCorner();
    void onJsConsoleButton();
    void destroy();

    const port::ui::Rect& safeRect() const { return adapter_.safeRect; }
    const port::ui::Rect& containerViewFrame() const { return containerViewFrame_; }
    bool useNotch() const { return useNotch_; }
    bool fullScreen() const { return fullScreen_; }
    bool layoutSubviewsCalled() const { return layoutSubviewsCalled_; }
    port::ui::View* jsConsoleButton() const { return jsConsoleButton_.get(); }
    port::ui::View* jsConsoleView() const { return jsConsoleView_.get(); }

private:
    // The safe area in window points; true when it changed.
    bool computeSafeArea(bool keepFull);

    Adapter adapter_;
    std::shared_ptr<port::ui::View> containerView_;
    std::shared_ptr<FpsBoardService> fpsBoard_;
    std::shared_ptr<VeltoEAGLView> eglView_;
    std::shared_ptr<port::ui::View> jsConsoleView_;
    std::shared_ptr<port::ui::View> jsConsoleButton_;
    port::ui::Rect containerViewFrame_;
    std::vector<std::shared_ptr<port::ui::View>> views_;
    bool useNotch_ = false;
    bool layoutSubviewsCalled_ = false;
    bool frameChanged_ = true;
    bool fullScreen_ = true;
    bool safeRectKnown_ = false;
    port::NotificationCenter::Token statusBarObserver_ = 0;
};

}  // namespace velto
