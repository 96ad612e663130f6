#pragma once
// The SDK's two navigation controllers. QNNavigationController (login window, user centre):
// black titles on a white bar with a light grey line under it, a back button on every pushed
// screen, which also hides the bottom bar, and pushes always animated. QNBaseNav (payment
// centre): black bar items on white, the back pan from anywhere on the screen once asked for,
// and the top screen's orientation answers. Main thread only.
#include <memory>

#include "port/ui/controllers/navigation_controller.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNNavigationController : public ui::NavigationController {
public:
    static constexpr const char* kShadowColor = "#f0f0f0";

    explicit QNNavigationController(std::shared_ptr<ui::ViewController> root = nullptr);
    ~QNNavigationController() override;

    void viewDidLoad() override;
    void _initUI();
    // Every screen above the first gets a back button and hides the bottom bar; animated always.
    void pushViewController(std::shared_ptr<ui::ViewController> controller, bool animated) override;
    void addbackBtn(ui::ViewController& controller);
    void backBtnClick();

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class QNBaseNav : public ui::NavigationController {
public:
    explicit QNBaseNav(std::shared_ptr<ui::ViewController> root = nullptr);

    void viewDidLoad() override;
    void initView();
    // The back pan starts anywhere on the screen, not only at the left edge.
    void overrideGesture();
    // Whether a back pan may start now: not on the root screen.
    bool gestureRecognizerShouldBegin() const;
};

}  // namespace velto::channel_sdk
