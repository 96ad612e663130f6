#pragma once
// Windows: the roots of view trees. A window registers itself with the application while it
// lives, can be made the key window, installs its root view controller's view when shown and
// keeps it the window's size, and hands touch events to their views. Hosts and the runtime's
// facade make windows; the application delivers events to them.
#include <cstdint>
#include <memory>

#include "port/ui/core/view.h"

namespace velto::port::ui {

class Window : public View {
public:
    // The main screen's bounds.
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    std::string className() const override { return "Window"; }
    Window* asWindow() override { return this; }
    const Window* asWindow() const override { return this; }

    // Shows the window (installing the root controller's view) and makes it the key window.
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    virtual void becomeKeyWindow() {}
    virtual void resignKeyWindow() {}

    // Windows start hidden; showing one installs its root controller's view.
    void setHidden(bool hidden) override;

    // The controller's view fills the window and is installed while the window is visible
    // (with the controller's appearance calls); the previous root's view is removed.
    const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // Stacking among windows: higher levels are hit-tested first and drawn over lower ones;
    // within a level the window shown (or made key and visible) last is in front.
    double windowLevel() const { return level_; }
    void setWindowLevel(double level) { level_ = level; }
    // Grows each time the window is ordered front: what orders windows of one level.
    uint64_t frontOrder() const { return frontOrder_; }

    // Keeps the root (and presented) controllers' views at the window's size.
    void setFrame(const Rect& frame) override;
    void setBounds(const Rect& bounds) override;

    // Delivers a touch event to the views of its touches (the application calls this).
    virtual void sendEvent(const Event& event);

    // The screen's hardware insets and the status bar, for the part of the screen the window
    // covers; what views in the window measure their safe areas against.
    EdgeInsets windowSafeAreaInsets() const;

private:
    friend class Application;
    friend class ViewController;
    void installRootView();
    void fitControllerViews();

    void orderFront();

    std::shared_ptr<ViewController> root_;
    double level_ = 0;
    uint64_t frontOrder_ = 0;
};

}  // namespace velto::port::ui
