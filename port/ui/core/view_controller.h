#pragma once
// View controllers: own a view made on first use, hear when it appears and disappears, lays
// out and changes size or safe area, hold child controllers and present one controller
// modally over the window. Hosts hand one to the runtime's facade; windows show their root
// controller; the application asks the key window's root which orientations it supports.
#include <functional>
#include <memory>
#include <vector>

#include "port/ui/core/bar_items.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/view.h"

namespace velto::port::ui {

class NavigationController;
class TabBarController;

// Automatic: the presented view covers the window and the presenter stays beneath it, seeing no
// appearance calls. FullScreen: the presenter's view leaves the window while it is covered (it
// disappears and appears again). OverFullScreen: as Automatic, stated outright.
enum class ModalPresentationStyle : int { Automatic, FullScreen, OverFullScreen };
// How an animated presentation shows: sliding up, or fading in.
enum class ModalTransitionStyle : int { CoverVertical, CrossDissolve };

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
    // The default installs the view a storyboard made for this controller (setStoryboardView),
    // else makes a plain view of the main screen's bounds.
    virtual void loadView();
    // A storyboard scene's view, built with the controller and held until the view loads.
    void setStoryboardView(std::shared_ptr<View> view) { storyboardView_ = std::move(view); }
    virtual void viewDidLoad() {}

    // Called as the view enters or leaves a window (the view tree decides, so a child's view
    // added to a shown parent appears too), and by the containers' transitions in the
    // platform's order: push and present call the leaving side's will-disappear, the coming
    // side's will-appear, then the did-calls (push: leaving first; present: coming first); pop
    // and dismiss the same with the sides swapped (pop: leaving first; dismiss: coming first).
    // Each controller hears each call once per change, whatever moves its view.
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

    // Whether the view is (being) shown, as the appearance calls left it.
    enum class Appearance : int { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return appearance_; }
    // Calls viewWillAppear (appearing) or viewWillDisappear on every controller whose view is in
    // the subtree of this controller's view, where that is a change; the did-calls follow when
    // the views enter or leave the window, or through endAppearanceTransition.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition(bool animated);

    // The title the containers show (the navigation item's title when it has none).
    const std::string& title() const { return title_; }
    virtual void setTitle(const std::string& title) { title_ = title; }
    NavigationItem& navigationItem() { return navigationItem_; }
    const NavigationItem& navigationItem() const { return navigationItem_; }
    TabBarItem& tabBarItem() { return tabBarItem_; }
    const TabBarItem& tabBarItem() const { return tabBarItem_; }
    // A navigation controller hides its tab bar controller's bar while this one is on top.
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBar_ = hides; }
    // The nearest container of that kind among the ancestors (itself excluded).
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;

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
    // call returns. A child presents from its outermost parent (the controller whose view the
    // window holds). One presented controller at a time: presenting over a controller that
    // already presents one presents from the topmost instead. Without a window nothing
    // happens and completion is not called.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents, with everything presented above it, topmost
    // first. A controller that presents nothing hands the request to the controller that
    // presented it (or its nearest presented parent): that one's dismissViewController runs,
    // the presented controller's own override does not (unless it was called on it directly).
    virtual void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    // The presenter of this controller or of its nearest presented parent.
    ViewController* presentingViewController() const;
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle s) { transitionStyle_ = s; }

    Responder* nextResponder() const override;

private:
    friend class View;
    friend class Window;
    friend void callWillAppear(View&, bool, bool);
    friend void callDidAppear(View&, bool, bool);

    std::shared_ptr<View> view_;
    std::shared_ptr<View> storyboardView_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    std::string title_;
    NavigationItem navigationItem_;
    TabBarItem tabBarItem_;
    bool hidesBottomBar_ = false;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::Automatic;
    // Where this controller's view sat in its window before a full-screen presentation took it.
    size_t coveredIndex_ = 0;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
};

// The appearance calls of the controllers whose views are in a subtree, pre-order; each only
// where it changes the controller's state (views.cpp and the containers use these).
void callWillAppear(View& root, bool appearing, bool animated);
void callDidAppear(View& root, bool appeared, bool animated);

}  // namespace velto::port::ui
