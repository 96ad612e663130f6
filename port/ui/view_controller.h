#pragma once
// View controllers: own a view made on first use, hear when it appears and disappears, lays
// out and changes size or safe area, hold child controllers and present one controller
// modally over the window. Hosts hand one to the runtime's facade; windows show their root
// controller; the application asks the key window's root which orientations it supports.
#include <functional>
#include <memory>
#include <vector>

#include "port/ui/screen.h"
#include "port/ui/view.h"

namespace velto::port::ui {

class ViewController : public Responder {
public:
    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Loads the view on first use (loadView, then viewDidLoad).
    const std::shared_ptr<View>& view();
    View* viewIfLoaded() const { return view_.get(); }
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    // The default makes a plain view of the main screen's bounds.
    virtual void loadView();
    virtual void viewDidLoad() {}

    // Called as the view enters or leaves a window (the view tree decides, so a child's view
    // added to a shown parent appears too).
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void viewSafeAreaInsetsDidChange() {}
    // Before a rotation resizes the window; the default passes it to the children and the
    // presented controller.
    virtual void viewWillTransitionToSize(Size size);
    virtual void didReceiveMemoryWarning() {}

    virtual InterfaceOrientationMask supportedInterfaceOrientations() const {
        return OrientationMask::AllButUpsideDown;
    }
    virtual bool shouldAutorotate() const { return true; }
    virtual bool prefersStatusBarHidden() const { return false; }

    // Containment. The child's view is not added anywhere: the parent places it.
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(ViewController* /*parent*/) {}
    ViewController* parentViewController() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
        return children_;
    }

    // Modal presentation: the presented controller's view covers the window of this
    // controller's view, above everything in it. Nothing animates; completion runs before the
    // call returns. One presented controller at a time: presenting over a controller that
    // already presents one presents from the topmost instead. Without a window nothing
    // happens and completion is not called.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents (or, when it presents nothing, itself from its
    // presenter), with everything presented above it.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const { return presenting_; }

    Responder* nextResponder() const override;

private:
    friend class View;
    friend class Window;

    std::shared_ptr<View> view_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
};

}  // namespace velto::port::ui
