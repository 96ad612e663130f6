#include "channel_sdk/ui/qn_navigation_controller.h"

#include <algorithm>
#include <utility>

#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/sdk_image.h"
#include "port/ui/views/control.h"

namespace velto::channel_sdk {

QNNavigationController::QNNavigationController(std::shared_ptr<ui::ViewController> root)
    : ui::NavigationController(std::move(root)) {
    // The root came through the base's constructor, so it has no back button (nothing to go
    // back to) and keeps its bottom bar.
}

QNNavigationController::~QNNavigationController() { *alive_ = false; }

void QNNavigationController::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    _initUI();
}

void QNNavigationController::_initUI() {
    ui::NavigationBar& bar = navigationBar();
    bar.setTitleColor(ui::Color::black());
    bar.setShadowImage(ui::BarImage::filled({1, 1}, 1, colorWithHexString(kShadowColor)));
    bar.setBarTintColor(ui::Color::white(1, 1));
    // The back pan stays on although pushed screens carry their own back buttons.
    setInteractivePopEnabled(true);
}

void QNNavigationController::pushViewController(std::shared_ptr<ui::ViewController> controller, bool) {
    if (!controller) return;
    const auto& stack = viewControllers();
    if (std::find(stack.begin(), stack.end(), controller) != stack.end()) return;
    if (!stack.empty()) {
        addbackBtn(*controller);
        controller->setHidesBottomBarWhenPushed(true);
    }
    ui::NavigationController::pushViewController(std::move(controller), true);
}

void QNNavigationController::addbackBtn(ui::ViewController& controller) {
    auto back = std::make_shared<ui::Button>(ui::ButtonType::Custom, ui::Rect(0, 0, 25, 25));
    back->setImage(sdkImageNamed("QN_nav_back.png"));
    back->addAction(ui::ControlEvent::TouchUpInside,
                    [this, alive = std::weak_ptr<bool>(alive_)](ui::Control&, ui::ControlEvent) {
                        if (auto a = alive.lock(); a && *a) backBtnClick();
                    });
    auto item = std::make_shared<ui::BarButtonItem>();
    item->customView = std::move(back);
    controller.navigationItem().leftBarButtonItem = std::move(item);
}

void QNNavigationController::backBtnClick() { popViewController(true); }

QNBaseNav::QNBaseNav(std::shared_ptr<ui::ViewController> root) : ui::NavigationController(std::move(root)) {}

void QNBaseNav::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    initView();
}

void QNBaseNav::initView() {
    // Title-only bar items take the bar's tint colour.
    navigationBar().setTintColor(ui::Color::black());
    navigationBar().setBarTintColor(ui::Color::white(1, 1));
}

void QNBaseNav::overrideGesture() {
    setInteractivePopEnabled(true);
    setBackPanFromAnywhere(true);
}

bool QNBaseNav::gestureRecognizerShouldBegin() const {
    // Pushes and pops here finish at once, so no transition is ever under way when a pan starts.
    return viewControllers().size() != 1;
}

}  // namespace velto::channel_sdk
