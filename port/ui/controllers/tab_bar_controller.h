#pragma once
// The tab bar controller: child controllers, one shown at a time above a bar of their tab bar
// items. The bar is 49 points high plus the window's bottom safe-area inset (83 on phones with
// a home indicator); item images are drawn as they are, titles in the tint colour when
// selected and in the unselected tint otherwise. Switching tabs calls the appearance methods as
// a push does. A navigation controller in a tab hides the bar while a controller that hides
// the bottom bar is pushed on it, and shows its root controller's item while it has none of its
// own. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/views/control.h"

namespace velto::port::ui {

class TabBarController;

// One item of the bar: the image above a 10-point title.
class TabBarButton : public Control {
public:
    TabBarButton(TabBarItem item, int index) : item_(std::move(item)), index_(index) {}
    std::string className() const override { return "TabBarButton"; }
    const TabBarItem& item() const { return item_; }
    int index() const { return index_; }
    bool isSelected() const { return selected_; }

    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return true; }
    uint64_t contentDigest() const override;
    std::string dumpDetails() const override;

private:
    friend class TabBar;
    TabBarItem item_;
    int index_;
    bool selected_ = false;
    Color tint_, unselectedTint_;
};

class TabBar : public View {
public:
    explicit TabBar(TabBarController* owner);
    std::string className() const override { return "TabBar"; }
    static constexpr double kHeight = 49;

    const Color& tintColor() const { return tint_; }
    void setTintColor(const Color& c);
    const Color& unselectedItemTintColor() const { return unselectedTint_; }
    void setUnselectedItemTintColor(const Color& c);
    const std::vector<std::shared_ptr<TabBarButton>>& buttons() const { return buttons_; }
    // Stretched over the whole bar, in place of its background colour.
    const BarImage& backgroundImage() const { return background_; }
    void setBackgroundImage(BarImage image);
    // Along the upper edge, at its own height, in place of the thin grey line.
    const BarImage& shadowImage() const { return shadow_; }
    void setShadowImage(BarImage image);

    void layoutSubviews() override;
    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return true; }
    uint64_t contentDigest() const override;
    std::string dumpDetails() const override;

private:
    friend class TabBarController;
    void setItems(const std::vector<TabBarItem>& items, int selected);
    void select(int index);

    TabBarController* owner_;
    Color tint_{0, 0.478, 1, 1}, unselectedTint_{0.57, 0.57, 0.57, 1};
    BarImage background_, shadow_;
    std::vector<std::shared_ptr<TabBarButton>> buttons_;
};

class TabBarController : public ViewController, public BottomBarHost {
public:
    TabBarController();
    ~TabBarController() override;

    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
    int selectedIndex() const { return selected_; }
    ViewController* selectedViewController() const;
    // Out of range: nothing changes.
    void setSelectedIndex(int index);

    // A tap on an item asks this first (true: select it), then reports the selection.
    std::function<bool(TabBarController&, ViewController&)> shouldSelect;
    std::function<void(TabBarController&, ViewController&)> didSelect;

    TabBar& tabBar();
    // The bar's height where it is shown: 49 plus the bottom safe-area inset.
    double tabBarHeight() const;
    bool isTabBarHidden() const;

    InterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;

    void loadView() override;
    void layoutContent();
    // After a child's tab bar item or bottom-bar rule changed.
    void updateTabBar();
    // From a navigation controller in a tab: updates the bar.
    void bottomBarRuleChanged() override;
    void tapped(int index);

private:
    class Container;
    std::shared_ptr<TabBar> bar_;
    int selected_ = -1;
};

}  // namespace velto::port::ui
