#pragma once
// The navigation controller: a stack of child controllers, the top one's view shown under a bar
// that carries the top's navigation item (title or title view, left and right bar items, a
// back button while there is a screen to go back to) and a shadow image along its lower edge.
// Pushes and pops call the appearance methods in the platform's order and move the views at
// once. Going back by a pan: from the left edge, or (as an option) from anywhere in the view;
// released past half the width it pops. A controller that hides the bottom bar when pushed
// hides its tab bar controller's bar while it is in the stack above the root. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/ui/core/bar_items.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/views/control.h"
#include "port/ui/views/label.h"

namespace velto::port::ui {

class NavigationController;

// Draws a bar image stretched over rect (points of the drawing view).
void drawBarImage(DrawContext& context, const BarImage& image, const Rect& rect);

class NavigationBar : public View {
public:
    explicit NavigationBar(NavigationController* owner);
    std::string className() const override { return "NavigationBar"; }

    // The bar's items sit in this height under the status bar's part.
    static constexpr double kContentHeight = 44;
    // The back button's title when the previous screen has none.
    static constexpr const char* kDefaultBackTitle = "Back";

    // Behind the items (white unless set).
    const Color& barTintColor() const { return barTint_; }
    void setBarTintColor(const Color& c) { barTint_ = c; setBackgroundColor(c); }
    // The back button and title-only bar items.
    const Color& tintColor() const { return tint_; }
    void setTintColor(const Color& c);
    const Color& titleColor() const { return titleColor_; }
    void setTitleColor(const Color& c);
    // Along the lower edge, just below the bar; a thin grey line while none is set.
    const BarImage& shadowImage() const { return shadow_; }
    void setShadowImage(BarImage image) { shadow_ = std::move(image); }

    Label* titleLabel() const { return title_.get(); }
    View* leftView() const { return left_.get(); }
    View* rightView() const { return right_.get(); }
    View* titleView() const { return titleView_.get(); }

    void layoutSubviews() override;
    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return true; }
    uint64_t contentDigest() const override;
    std::string dumpDetails() const override;

private:
    friend class NavigationController;
    // Shows the top item (and a back button when back is set).
    void showItem(const NavigationItem* item, std::optional<std::string> back);
    std::shared_ptr<View> barView(const std::shared_ptr<BarButtonItem>& item);

    NavigationController* owner_;
    Color barTint_{1, 1, 1, 1}, tint_{0, 0.478, 1, 1}, titleColor_{0, 0, 0, 1};
    BarImage shadow_;
    std::shared_ptr<Label> title_;
    std::shared_ptr<View> titleView_, left_, right_;
};

// A container above navigation controllers that shows a bar under them (the tab bar
// controller): a navigation controller tells its nearest such parent when its stack changed
// whether that bar hides, and needs to know nothing more of it.
class BottomBarHost {
public:
    virtual ~BottomBarHost() = default;
    virtual void bottomBarRuleChanged() = 0;
};

class NavigationController : public ViewController {
public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
    ViewController* topViewController() const;
    // A controller already in the stack is not pushed again. Nothing animates; the flag is
    // passed to the appearance methods.
    virtual void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // The popped controller (nullptr at the root).
    virtual std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);

    NavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    // The top of the bar's area (the bar's height including the status bar's part).
    double barHeight() const;

    // The back pan: on by default, from the left edge; fromAnywhere lets it start anywhere.
    bool isInteractivePopEnabled() const { return popEnabled_; }
    void setInteractivePopEnabled(bool enabled) { popEnabled_ = enabled; }
    bool backPanFromAnywhere() const { return popAnywhere_; }
    void setBackPanFromAnywhere(bool anywhere) { popAnywhere_ = anywhere; }
    static constexpr double kEdgeWidth = 20;

    // The answers of the top controller.
    InterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;
    bool prefersStatusBarHidden() const override;

    void loadView() override;
    // Bars and the top view, from the container's layout.
    void layoutContent();
    // Whether the stack above the root holds a controller that hides the bottom bar.
    bool hidesBottomBar() const;
    // After the top's navigation item changed.
    void updateBar();

private:
    class Container;
    friend class Container;
    bool observeTouch(Touch& touch, const Event& event);
    // Tells the nearest BottomBarHost above.
    void bottomBarChanged();
    bool shown() const;

    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
    bool popEnabled_ = true, popAnywhere_ = false;
    const Touch* panTouch_ = nullptr;
    bool panning_ = false;
    double panStartX_ = 0;
};

}  // namespace velto::port::ui
