/*
 * Gives full-page screens a shared navigation bar and shared ways to leave a page or dismiss the
 * keyboard. The bar is driven through navigationItem: each change to the title view or left item
 * is followed by updateBar when a navigation controller exists, and a page shown without one skips
 * that step. The title text lives in the base controller, so it survives the label, which
 * viewWillAppear replaces. The back button leads to popAction, which picks between popping and
 * dismissing.
 */
#include "channel_sdk/ui/qn_base_vc.h"

#include "channel_sdk/ui/sdk_image.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/application.h"
#include "port/ui/views/control.h"

namespace velto::channel_sdk {

// Asks for the application with ifExists and does nothing when there is none. A first responder
// that is not a view, or lies outside the given view, keeps its focus.
void endEditingIn(ui::View& view) {
    ui::Application* app = ui::Application::ifExists();
    if (!app) return;
    auto* focused = dynamic_cast<ui::View*>(app->firstResponder());
    if (focused && focused->isDescendantOf(&view)) focused->resignFirstResponder();
}

QNBaseVC::QNBaseVC() = default;
// The flag is cleared before the members are destroyed, so a back button that the bar still holds
// finds it false while the controller is being torn down, and finds the weak pointer expired
// afterwards.
QNBaseVC::~QNBaseVC() { *alive_ = false; }

void QNBaseVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    createLeftItem();
}

void QNBaseVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    titlelable_ = std::make_shared<ui::Label>(ui::Rect(0, 0, 95, 30));
    titlelable_->setTextAlignment(ui::TextAlignment::Center);
    titlelable_->setFont(ui::Font::boldSystemFont(20));
    titlelable_->setTextColor(ui::Color::black());
    // A title set before this appearance would otherwise be lost with the old label.
    if (!title().empty()) {
        titlelable_->setText(title());
        navigationItem().titleView = titlelable_;
        if (auto* nav = navigationController()) nav->updateBar();
    }
    view()->setNeedsLayout();
}

void QNBaseVC::hiddenNavBar(bool hidden) {
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(hidden);
}

void QNBaseVC::setTitle(const std::string& title) {
    ui::ViewController::setTitle(title);
    // Before the first appearance there is no label; the text waits in the base class until
    // viewWillAppear reads it through title().
    if (!titlelable_) return;
    titlelable_->setText(title);
    navigationItem().titleView = titlelable_;
    if (auto* nav = navigationController()) nav->updateBar();
}

// Leaves title() alone. A later setTitle, or an appearance with a non-empty title(), therefore
// puts the plain label in place of this container.
void QNBaseVC::SetBarTitleViewWithTitle(const std::string& title, std::shared_ptr<ui::Image> image) {
    auto container = std::make_shared<ui::View>(ui::Rect(0, 0, 120, 30));
    container->setBackgroundColor(ui::Color::clear());
    container->setTag(kBarTitleTag);
    if (auto* nav = navigationController()) {
        const ui::Rect bar = nav->navigationBar().bounds();
        container->setCenter({bar.width() / 2, bar.height() / 2});
    }
    // The icon takes x 0 to 20 and the label 25 to 120, which fills the 120-point container with a
    // gap of 5 between them.
    auto label = std::make_shared<ui::Label>(ui::Rect(25, 0, 95, 30));
    label->setText(title);
    label->setFont(ui::Font::boldSystemFont(20));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::black());
    auto icon = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 20, 20));
    icon->setImage(std::move(image));
    // Only the vertical centre follows the label: with a 30-point label the icon's centre moves to
    // y 15.
    icon->setCenter({icon->center().x, label->center().y});
    container->addSubview(label);
    container->addSubview(icon);
    navigationItem().titleView = container;
    if (auto* nav = navigationController()) nav->updateBar();
}

void QNBaseVC::createLeftItem() {
    auto holder = std::make_shared<ui::View>(ui::Rect(15, 0, 70, 30));
    holder->setBackgroundColor(ui::Color::clear());
    auto back = std::make_shared<ui::Button>(ui::ButtonType::Custom, ui::Rect(0, 2, 30, 25));
    back->setImage(sdkImageNamed("QN_nav_back"));
    back->addAction(ui::ControlEvent::TouchUpInside,
                    [this, alive = std::weak_ptr<bool>(alive_)](ui::Control&, ui::ControlEvent) {
                        if (auto a = alive.lock(); a && *a) popAction();
                    });
    holder->addSubview(back);
    auto item = std::make_shared<ui::BarButtonItem>();
    item->customView = holder;
    navigationItem().leftBarButtonItem = item;
    if (auto* nav = navigationController()) nav->updateBar();
}

// Swaps in an item with an empty view instead of removing the item; createLeftItem brings the
// button back.
void QNBaseVC::hiddenLeftBtn() {
    auto item = std::make_shared<ui::BarButtonItem>();
    item->customView = std::make_shared<ui::View>();
    navigationItem().leftBarButtonItem = item;
    if (auto* nav = navigationController()) nav->updateBar();
}

// The button goes first, so the bar has nothing to tap again while the animated transition runs.
void QNBaseVC::popAction() {
    hiddenLeftBtn();
    ui::NavigationController* nav = navigationController();
    if (!nav) {
        // Shown on its own: going back means leaving the screen, as from a root.
        dismissViewController(true);
        return;
    }
    // The image-and-text title is found by its tag and taken off the bar by hand before the page
    // leaves.
    if (ui::View* titleView = nav->navigationBar().viewWithTag(kBarTitleTag)) titleView->removeFromSuperview();
    // A stack of two or more pops this page; at the root there is nothing to go back to, so the
    // whole navigation controller is dismissed.
    if (nav->viewControllers().size() > 1)
        nav->popViewController(true);
    else
        nav->dismissViewController(true);
}

bool QNBaseVC::textFieldShouldChangeCharacters(ui::TextField& field, ui::TextRange, std::string_view text) {
    // Only a lone line break counts as the return key; longer text that contains one is accepted
    // as it is.
    if (text == "\n") {
        field.resignFirstResponder();
        return false;
    }
    return true;
}

void QNBaseVC::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    // viewIfLoaded keeps a touch from loading the view just to end editing in it.
    if (ui::View* v = viewIfLoaded()) endEditingIn(*v);
    ui::ViewController::touchesBegan(touches, event);
}

}  // namespace velto::channel_sdk
