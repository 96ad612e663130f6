/*
 * Keeps a list of child controllers with one selected and shows that one's view behind a bar of
 * buttons made from the children's items. A new list, a new selection or a changed bottom-bar rule
 * ends in updateTabBar, which hands fresh items to the bar and lays the container out at once. A
 * tap runs the other way: the button's action calls tapped, which asks shouldSelect, calls
 * setSelectedIndex and then reports to didSelect. The bar is created in loadView; until then the
 * child list and the selected index hold the state that loadView applies. The container and the
 * bar point back to the controller with raw pointers, which its destructor clears.
 */
#include "port/ui/controllers/tab_bar_controller.h"

#include <algorithm>
#include <cmath>

#include "port/ui/core/drawing.h"
#include "port/ui/core/screen.h"

namespace velto::port::ui {

// Declared with ViewController; defined here, beside the class it looks for.
TabBarController* ViewController::tabBarController() const {
    // Starts at the parent, so a tab bar controller never finds itself, and controllers in
    // between, such as a navigation controller, are passed over. The nearest one wins.
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* t = dynamic_cast<TabBarController*>(p)) return t;
    return nullptr;
}

namespace {

constexpr double kTitleSize = 10;
constexpr double kImageTop = 5;
// Measured from the button's top like the image: in a button 49 points high it leaves 5 points
// under the baseline for descenders.
constexpr double kTitleBaseline = 44;

}  // namespace

// --- TabBarButton ---------------------------------------------------------------------------------

void TabBarButton::draw(DrawContext& context) const {
    const Rect b = bounds();
    // A selected button without a selected image falls back to the normal one.
    const BarImage& img = selected_ && !item_.selectedImage.empty() ? item_.selectedImage : item_.image;
    if (!img.empty()) {
        const Size s = img.size();
        // Centred at the image's own size, never scaled: 30 points wide in a button 80 wide, it
        // starts at x = 25.
        drawBarImage(context, img, Rect(b.midX() - s.width / 2, kImageTop, s.width, s.height));
    }
    if (!item_.title.empty()) {
        FontRef font = Font::systemFont(kTitleSize);
        const double w = font->width(item_.title);
        context.drawText(*font, item_.title, b.midX() - w / 2, kTitleBaseline, selected_ ? tint_ : unselectedTint_);
    }
}

// Takes in the pixels of both images, whichever is showing, so a picture swapped for another of
// the same size still changes the value. Whatever else draw comes to depend on has to be added
// here as well.
uint64_t TabBarButton::contentDigest() const {
    Digest d;
    d.add(item_.title).add(uint64_t(selected_)).add(tint_).add(unselectedTint_);
    for (const BarImage* i : {&item_.image, &item_.selectedImage})
        d.add(uint64_t(i->width)).add(uint64_t(i->height)).add(i->rgba.data(), i->rgba.size());
    return d.value();
}

std::string TabBarButton::dumpDetails() const {
    std::string out = " title=\"" + item_.title + "\"";
    if (!item_.image.empty()) out += " image=" + toString(item_.image.size());
    if (selected_) out += " selected";
    return out;
}

// --- TabBar -----------------------------------------------------------------------------------------

TabBar::TabBar(TabBarController* owner) : owner_(owner) { setBackgroundColor(Color{0.97, 0.97, 0.97, 1}); }

void TabBar::setTintColor(const Color& c) {
    tint_ = c;
    // Buttons hold their own copy of the colour: present ones get it here, later ones in setItems.
    for (auto& b : buttons_) b->tint_ = c;
}

void TabBar::setUnselectedItemTintColor(const Color& c) {
    unselectedTint_ = c;
    for (auto& b : buttons_) b->unselectedTint_ = c;
}

void TabBar::setItems(const std::vector<TabBarItem>& items, int selected) {
    // The same items keep their buttons (a tap on one may be what changed the selection).
    bool same = items.size() == buttons_.size();
    // The sizes are compared first, which keeps buttons_[i] in range; the loop ends at the first
    // item that differs.
    for (size_t i = 0; same && i < items.size(); ++i) same = buttons_[i]->item_ == items[i];
    if (same) {
        select(selected);
        return;
    }
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        auto b = std::make_shared<TabBarButton>(items[i], int(i));
        b->tint_ = tint_;
        b->unselectedTint_ = unselectedTint_;
        // The action holds a raw pointer because the bar owns the button; a shared one would make
        // a cycle that keeps both alive. Once the controller is gone owner_ is null and a tap does
        // nothing.
        TabBar* self = this;
        const int index = int(i);
        b->addAction(ControlEvent::TouchUpInside, [self, index](Control&, ControlEvent) {
            if (self->owner_) self->owner_->tapped(index);
        });
        buttons_.push_back(b);
        addSubview(b);
    }
    select(selected);
    setNeedsLayout();
}

void TabBar::select(int index) {
    // An index of -1 matches no button, so it clears the selection.
    for (auto& b : buttons_) b->selected_ = b->index_ == index;
}

void TabBar::layoutSubviews() {
    if (buttons_.empty()) return;
    // Equal shares: five items in 390 points get 78 each, the third starting at 156. The height is
    // kHeight and not the bar's own, which leaves the bottom safe-area part free.
    const double w = bounds().width() / double(buttons_.size());
    for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setFrame(Rect(w * double(i), 0, w, kHeight));
}

void TabBar::setBackgroundImage(BarImage image) {
    background_ = std::move(image);
    setNeedsDisplay();
}

void TabBar::setShadowImage(BarImage image) {
    shadow_ = std::move(image);
    setNeedsDisplay();
}

void TabBar::draw(DrawContext& context) const {
    const Rect b = bounds();
    if (!background_.empty()) drawBarImage(context, background_, b);
    if (shadow_.empty()) {
        // One device pixel: a third of a point at scale 3. The lower limit of 1 keeps a scale of
        // zero from dividing.
        context.fillRect(Rect(0, 0, b.width(), 1 / std::max(1.0, context.scale())), Color{0, 0, 0, 0.3});
        return;
    }
    drawBarImage(context, shadow_, Rect(0, 0, b.width(), shadow_.size().height));
}

uint64_t TabBar::contentDigest() const {
    Digest d;
    for (const BarImage* i : {&background_, &shadow_})
        d.add(uint64_t(i->width)).add(uint64_t(i->height)).add(i->scale).add(i->rgba.data(), i->rgba.size());
    return d.value();
}

std::string TabBar::dumpDetails() const {
    std::string out;
    if (!background_.empty()) out += " background=" + toString(background_.size());
    if (!shadow_.empty()) out += " shadow=" + toString(shadow_.size());
    return out;
}

// --- TabBarController -------------------------------------------------------------------------------

class TabBarController::Container : public View {
public:
    explicit Container(TabBarController* owner) : View(Screen::mainScreen().bounds()), owner_(owner) {}
    std::string className() const override { return "TabBarView"; }
    void layoutSubviews() override {
        if (owner_) owner_->layoutContent();
    }
    TabBarController* owner_;
};

TabBarController::TabBarController() = default;

TabBarController::~TabBarController() {
    // Both views are shared and may outlive the controller; with a null owner their layout and
    // taps stop short of it. The cast gives null when no view is loaded.
    if (auto* c = dynamic_cast<Container*>(viewIfLoaded())) c->owner_ = nullptr;
    if (bar_) bar_->owner_ = nullptr;
}

TabBar& TabBarController::tabBar() {
    // Loading the view is what creates bar_, so this has to come before the dereference.
    view();
    return *bar_;
}

ViewController* TabBarController::selectedViewController() const {
    const auto& c = childViewControllers();
    return selected_ >= 0 && selected_ < int(c.size()) ? c[size_t(selected_)].get() : nullptr;
}

void TabBarController::loadView() {
    auto container = std::make_shared<Container>(this);
    bar_ = std::make_shared<TabBar>(this);
    container->addSubview(bar_);
    // The container is set before the child's view is asked for, since loading the child may reach
    // back for this controller's view.
    setView(container);
    if (ViewController* s = selectedViewController()) container->insertSubviewBelow(s->view(), bar_.get());
    updateTabBar();
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
    std::erase(controllers, nullptr);
    View* container = viewIfLoaded();
    // Done while selected_ and the child list still name the old controller. A view that has since
    // moved to another superview is left there.
    if (ViewController* old = selectedViewController(); old && old->viewIfLoaded() && container &&
                                                        old->viewIfLoaded()->superview() == container)
        old->viewIfLoaded()->removeFromSuperview();
    // A copy, because removing a child changes the list being walked.
    std::vector<std::shared_ptr<ViewController>> old = childViewControllers();
    for (auto& c : old) c->removeFromParentViewController();
    for (auto& c : controllers) addChildViewController(c);
    // The selection starts over at the first tab, whatever it was before; an empty list gives -1.
    selected_ = controllers.empty() ? -1 : 0;
    if (container)
        if (ViewController* s = selectedViewController()) container->insertSubviewBelow(s->view(), bar_.get());
    updateTabBar();
}

void TabBarController::setSelectedIndex(int index) {
    const auto& c = childViewControllers();
    if (index < 0 || index >= int(c.size()) || index == selected_) return;
    ViewController* old = selectedViewController();
    ViewController* next = c[size_t(index)].get();
    // Set before the views change, so that a layout run by the code below already works with the
    // new controller.
    selected_ = index;
    if (View* container = viewIfLoaded()) {
        const bool on = container->window() != nullptr;
        std::shared_ptr<View> oldView = old && old->viewIfLoaded() ? old->view() : nullptr;
        // The old view is told first, then the new one is loaded and told, and the hierarchy
        // changes after both. Outside a window neither call is made.
        if (on && oldView) callWillAppear(*oldView, false, false);
        const std::shared_ptr<View> v = next->view();
        if (on) callWillAppear(*v, true, false);
        if (oldView && oldView->superview() == container) oldView->removeFromSuperview();
        container->insertSubviewBelow(v, bar_.get());
    }
    updateTabBar();
}

void TabBarController::tapped(int index) {
    const auto& c = childViewControllers();
    if (index < 0 || index >= int(c.size())) return;
    // The shared pointer keeps the controller alive for didSelect even if a callback replaces the
    // tabs.
    std::shared_ptr<ViewController> target = c[size_t(index)];
    if (shouldSelect && !shouldSelect(*this, *target)) return;
    setSelectedIndex(index);
    // Also runs for a tap on the tab already selected, where setSelectedIndex returns without a
    // change.
    if (didSelect) didSelect(*this, *target);
}

double TabBarController::tabBarHeight() const {
    const View* v = viewIfLoaded();
    // Before the view is loaded there is no inset to add and the answer is 49.
    return TabBar::kHeight + (v ? v->safeAreaInsets().bottom : 0);
}

bool TabBarController::isTabBarHidden() const {
    // Just a navigation controller that is itself the selected tab can hide the bar.
    auto* nav = dynamic_cast<NavigationController*>(selectedViewController());
    return nav && nav->hidesBottomBar();
}

void TabBarController::bottomBarRuleChanged() { updateTabBar(); }

void TabBarController::updateTabBar() {
    if (!bar_) return;
    std::vector<TabBarItem> items;
    for (const auto& c : childViewControllers()) {
        TabBarItem item = c->tabBarItem();
        // A navigation controller stands for its root controller until it gets an item itself.
        if (auto* nav = dynamic_cast<NavigationController*>(c.get());
            nav && item == TabBarItem{} && !nav->viewControllers().empty())
            item = nav->viewControllers().front()->tabBarItem();
        // The last resort is the title of the child itself, even where the item came from its root
        // controller.
        if (item.title.empty()) item.title = c->title();
        items.push_back(std::move(item));
    }
    bar_->setItems(items, selected_);
    if (View* v = viewIfLoaded()) {
        // Needed even when the items are unchanged: whether the bar hides, and so the child's
        // height, is decided in layoutContent.
        v->setNeedsLayout();
        v->layoutIfNeeded();
    }
}

void TabBarController::layoutContent() {
    View* v = viewIfLoaded();
    if (!v || !bar_) return;
    const Rect b = v->bounds();
    const bool hidden = isTabBarHidden();
    const double h = tabBarHeight();
    bar_->setHidden(hidden);
    // A hidden bar keeps its place. With 844 points and an inset of 34 the bar is 83 high at y =
    // 761, and the child gets 761 points, or all 844 while the bar hides.
    bar_->setFrame(Rect(0, b.height() - h, b.width(), h));
    v->bringSubviewToFront(bar_.get());
    if (ViewController* s = selectedViewController(); s && s->viewIfLoaded())
        s->viewIfLoaded()->setFrame(Rect(0, 0, b.width(), std::max(0.0, b.height() - (hidden ? 0 : h))));
}

InterfaceOrientationMask TabBarController::supportedInterfaceOrientations() const {
    ViewController* s = selectedViewController();
    return s ? s->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

bool TabBarController::shouldAutorotate() const {
    ViewController* s = selectedViewController();
    return s ? s->shouldAutorotate() : true;
}

}  // namespace velto::port::ui
