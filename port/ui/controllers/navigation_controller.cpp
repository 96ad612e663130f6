/*
 * Keeps a stack of child view controllers and shows the last one under a bar built from that
 * controller's navigation item. Push, pop and setViewControllers change the child list, swap the
 * content view in the container if it is loaded, then have the bar rebuilt and the container laid
 * out at once, and tell a bottom bar host above. A pan seen by the container slides the top view
 * and ends in a pop or a return to place. The container and the bar hold raw pointers to the
 * controller, which it clears when destroyed. The pixel helpers for bar images are here as well.
 */
#include "port/ui/controllers/navigation_controller.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "port/ui/core/drawing.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/touch.h"
#include "port/ui/core/window.h"

namespace velto::port::ui {

// Declared with ViewController; defined here, beside the class it looks for, so that the view
// controller itself needs none of its containers.
NavigationController* ViewController::navigationController() const {
    // The search starts at the parent, so a navigation controller asked for its own gets an
    // enclosing one or null, not itself.
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* n = dynamic_cast<NavigationController*>(p)) return n;
    return nullptr;
}

namespace {

constexpr double kBarMargin = 16;

}  // namespace

BarImage BarImage::filled(Size points, double scale, const Color& c) {
    BarImage img;
    if (!(scale > 0)) return img;
    img.width = std::max(0, int(std::lround(points.width * scale)));
    img.height = std::max(0, int(std::lround(points.height * scale)));
    img.scale = scale;
    const double a = std::clamp(c.alpha, 0.0, 1.0);
    auto channel = [&](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * a * 255)); };
    const uint8_t px[4] = {channel(c.red), channel(c.green), channel(c.blue), uint8_t(std::lround(a * 255))};
    img.rgba.resize(size_t(img.width) * size_t(img.height) * 4);
    for (size_t i = 0; i < img.rgba.size(); i += 4) std::copy(px, px + 4, img.rgba.begin() + ptrdiff_t(i));
    return img;
}

// The pixel buffer must hold exactly width * height * 4 bytes, otherwise nothing is drawn; the
// copy loop below reads that many without further checks.
void drawBarImage(DrawContext& context, const BarImage& image, const Rect& rect) {
    if (image.empty() || rect.isEmpty() || image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
        return;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return;
    }
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < image.height; ++y) {
        // Cairo's ARGB32 is one native-endian 32-bit word per pixel with premultiplied colour, so
        // the RGBA bytes are packed by shifts: 10 20 30 40 in hex becomes 0x40102030. Destination
        // rows advance by cairo's stride, source rows by the image width.
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        const uint8_t* src = image.rgba.data() + size_t(y) * size_t(image.width) * 4;
        for (int x = 0; x < image.width; ++x, src += 4)
            row[x] = uint32_t(src[3]) << 24 | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
    }
    cairo_surface_mark_dirty(s);
    context.drawSurface(s, image.width, image.height, rect);
    cairo_surface_destroy(s);
}

// --- NavigationBar ------------------------------------------------------------------------------

NavigationBar::NavigationBar(NavigationController* owner) : owner_(owner) { setBackgroundColor(barTint_); }

// Buttons take the tint when they are created, so the owner has to rebuild the bar for the new
// colour to show. The title colour below can be set on the existing label directly.
void NavigationBar::setTintColor(const Color& c) {
    tint_ = c;
    if (owner_) owner_->updateBar();
}

void NavigationBar::setTitleColor(const Color& c) {
    titleColor_ = c;
    if (title_) title_->setTextColor(c);
}

// A custom view is handed back as it is, with its own size; otherwise a new button is made on each
// call. The button holds the item weakly, so a tap after the item is gone does nothing, and the
// lock keeps the item alive while its action runs.
std::shared_ptr<View> NavigationBar::barView(const std::shared_ptr<BarButtonItem>& item) {
    if (!item) return nullptr;
    if (item->customView) return item->customView;
    auto b = std::make_shared<Button>(ButtonType::System);
    b->setTitle(item->title);
    b->setTitleColor(tint_);
    b->setTitleFont(Font::systemFont(17));
    std::weak_ptr<BarButtonItem> weak = item;
    b->addAction(ControlEvent::TouchUpInside, [weak](Control&, ControlEvent) {
        if (auto i = weak.lock(); i && i->action) i->action();
    });
    b->sizeToFit();
    return b;
}

// Takes down the old parts, then builds new ones; a null item leaves the bar empty. Custom views
// belong to their items and may by now sit in another bar, so a view is removed only if this bar
// is still its superview. An unset back means there is nothing to go back to.
void NavigationBar::showItem(const NavigationItem* item, std::optional<std::string> back) {
    for (View* v : {static_cast<View*>(title_.get()), left_.get(), right_.get()})
        if (v && v->superview() == this) v->removeFromSuperview();
    title_.reset();
    if (titleView_ && titleView_->superview() == this) titleView_->removeFromSuperview();
    titleView_.reset();
    left_.reset();
    right_.reset();
    if (!item) return;
    if (item->titleView) {
        titleView_ = item->titleView;
        addSubview(titleView_);
    } else {
        title_ = std::make_shared<Label>();
        title_->setFont(Font::boldSystemFont(17));
        title_->setTextColor(titleColor_);
        title_->setText(item->title);
        addSubview(title_);
    }
    // An item's own left button takes the place of the back button.
    if (item->leftBarButtonItem) {
        left_ = barView(item->leftBarButtonItem);
    } else if (back && !item->hidesBackButton) {
        auto b = std::make_shared<Button>(ButtonType::System);
        b->setName("back");
        b->setTitle(*back);
        b->setTitleColor(tint_);
        b->setTitleFont(Font::systemFont(17));
        // The bar outlives its buttons; its owner may go first (and then unsets itself).
        b->addAction(ControlEvent::TouchUpInside, [this](Control&, ControlEvent) {
            if (owner_) owner_->popViewController(true);
        });
        b->sizeToFit();
        left_ = b;
    }
    if (left_) addSubview(left_);
    right_ = barView(item->rightBarButtonItem);
    if (right_) addSubview(right_);
    setNeedsLayout();
}

// The content row is the lowest kContentHeight points of the bar; what is above it is the safe
// area. Button and title view sizes are taken from their bounds, so they must be sized before they
// get here.
void NavigationBar::layoutSubviews() {
    const Rect b = bounds();
    const double y0 = b.height() - kContentHeight, mid = y0 + kContentHeight / 2;
    double leftEdge = kBarMargin, rightEdge = b.width() - kBarMargin;
    if (left_) {
        const Size s = left_->bounds().size;
        left_->setFrame(Rect(kBarMargin, mid - s.height / 2, s.width, s.height));
        leftEdge = kBarMargin + s.width + 8;
    }
    if (right_) {
        const Size s = right_->bounds().size;
        right_->setFrame(Rect(b.width() - kBarMargin - s.width, mid - s.height / 2, s.width, s.height));
        rightEdge = b.width() - kBarMargin - s.width - 8;
    }
    if (titleView_) {
        const Size s = titleView_->bounds().size;
        titleView_->setFrame(Rect(b.width() / 2 - s.width / 2, mid - s.height / 2, s.width, s.height));
    }
    if (title_) {
        Size s = title_->sizeThatFits({0, 0});
        // Centred on the bar while it fits between the items, else in the space they leave.
        const double room = std::max(0.0, rightEdge - leftEdge);
        s.width = std::min(std::ceil(s.width), room);
        double x = b.width() / 2 - s.width / 2;
        // In a 320-point bar with a 60-point left button and no right one, the edges are 84 and
        // 304. A 200-point title would be centred at x 60, so it is moved to 84. The inner max
        // keeps the upper limit from falling below the lower one, which std::clamp does not allow,
        // when the buttons leave no room.
        x = std::clamp(x, leftEdge, std::max(leftEdge, rightEdge - s.width));
        title_->setFrame(Rect(x, y0, s.width, kContentHeight));
    }
}

// Both the hairline and the shadow image start at y = height, just below the bar's own bounds, so
// they fall on the content under it.
void NavigationBar::draw(DrawContext& context) const {
    const Rect b = bounds();
    if (shadow_.empty()) {
        context.fillRect(Rect(0, b.height(), b.width(), 1 / std::max(1.0, context.scale())), Color{0, 0, 0, 0.3});
        return;
    }
    drawBarImage(context, shadow_, Rect(0, b.height(), b.width(), shadow_.size().height));
}

uint64_t NavigationBar::contentDigest() const {
    Digest d;
    d.add(uint64_t(shadow_.width)).add(uint64_t(shadow_.height)).add(shadow_.scale);
    d.add(shadow_.rgba.data(), shadow_.rgba.size());
    return d.value();
}

std::string NavigationBar::dumpDetails() const {
    std::string out;
    if (title_) out += " title=\"" + title_->text() + "\"";
    if (titleView_) out += " titleView";
    if (left_) out += left_->name() == "back" ? " back=\"" + static_cast<Button&>(*left_).title() + "\"" : " left";
    if (right_) out += " right";
    if (!shadow_.empty()) out += " shadow=" + toString(shadow_.size());
    return out;
}

// --- NavigationController ----------------------------------------------------------------------

class NavigationController::Container : public View {
public:
    explicit Container(NavigationController* owner) : View(Screen::mainScreen().bounds()), owner_(owner) {}
    std::string className() const override { return "NavigationView"; }
    void layoutSubviews() override {
        if (owner_) owner_->layoutContent();
    }
    bool observesTouches() const override { return owner_ && owner_->popEnabled_; }
    bool observeTouch(Touch& t, const Event& e) override { return owner_ && owner_->observeTouch(t, e); }
    NavigationController* owner_;
};

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) pushViewController(std::move(root), false);
}

NavigationController::~NavigationController() {
    // The container and the bar are shared and may outlive the controller; with the pointer
    // cleared their layout, touch and button callbacks do nothing.
    if (auto* c = dynamic_cast<Container*>(viewIfLoaded())) c->owner_ = nullptr;
    if (bar_) bar_->owner_ = nullptr;
}

ViewController* NavigationController::topViewController() const {
    const auto& c = childViewControllers();
    return c.empty() ? nullptr : c.back().get();
}

NavigationBar& NavigationController::navigationBar() {
    // The bar is created in loadView, so the view has to be loaded before bar_ can be
    // dereferenced.
    view();
    return *bar_;
}

// The bar must exist before the top view goes in, because content is inserted below it.
// Controllers pushed before this point were just added as children; here the top one gets its view
// loaded and shown.
void NavigationController::loadView() {
    auto container = std::make_shared<Container>(this);
    bar_ = std::make_shared<NavigationBar>(this);
    container->addSubview(bar_);
    setView(container);
    if (ViewController* top = topViewController()) container->insertSubviewBelow(top->view(), bar_.get());
    updateBar();
}

bool NavigationController::shown() const { return viewIfLoaded() && viewIfLoaded()->window(); }

double NavigationController::barHeight() const {
    const View* v = viewIfLoaded();
    if (!v || barHidden_) return 0;
    return v->safeAreaInsets().top + NavigationBar::kContentHeight;
}

// With a 64-point bar in a 568-point container the top view gets y 64 and height 504; with the bar
// hidden it gets the full height. The bar is brought to the front each time so that its shadow
// stays over the content.
void NavigationController::layoutContent() {
    View* v = viewIfLoaded();
    if (!v || !bar_) return;
    const Rect b = v->bounds();
    const double barH = v->safeAreaInsets().top + NavigationBar::kContentHeight;
    bar_->setFrame(Rect(0, 0, b.width(), barH));
    bar_->setHidden(barHidden_);
    v->bringSubviewToFront(bar_.get());
    if (ViewController* top = topViewController(); top && top->viewIfLoaded()) {
        const double y = barHidden_ ? 0 : barH;
        View* tv = top->viewIfLoaded();
        // A view the back pan moves keeps its place across the pan.
        const double x = panning_ ? tv->frame().minX() : 0;
        tv->setFrame(Rect(x, y, b.width(), std::max(0.0, b.height() - y)));
    }
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (View* v = viewIfLoaded()) {
        v->setNeedsLayout();
        v->layoutIfNeeded();
    }
}

// Works on a copy of the item, so filling an empty title from the controller does not alter the
// controller's own item. The back title comes from the screen below: its item's title, else its
// controller title, else the default.
void NavigationController::updateBar() {
    if (!bar_) return;
    const auto& stack = childViewControllers();
    ViewController* top = topViewController();
    std::optional<std::string> back;
    NavigationItem item;
    if (top) {
        item = top->navigationItem();
        if (item.title.empty()) item.title = top->title();
    }
    if (stack.size() > 1) {
        const ViewController& prev = *stack[stack.size() - 2];
        std::string t = prev.navigationItem().title.empty() ? prev.title() : prev.navigationItem().title;
        back = t.empty() ? std::string(NavigationBar::kDefaultBackTitle) : t;
    }
    bar_->showItem(top ? &item : nullptr, back);
    if (View* v = viewIfLoaded()) v->setNeedsLayout();
}

// The root's flag is skipped, since the rule is about pushed screens. A pushed screen that hides
// the bottom bar keeps it hidden for those pushed on top of it too.
bool NavigationController::hidesBottomBar() const {
    const auto& stack = childViewControllers();
    for (size_t i = 1; i < stack.size(); ++i)
        if (stack[i]->hidesBottomBarWhenPushed()) return true;
    return false;
}

// Tells the nearest host among the ancestors and stops there; without one nothing happens.
void NavigationController::bottomBarChanged() {
    for (ViewController* p = parentViewController(); p; p = p->parentViewController())
        if (auto* host = dynamic_cast<BottomBarHost*>(p)) return host->bottomBarRuleChanged();
}

// Null, the controller itself and one already in the stack are ignored. Before the view is loaded
// a push just extends the child list. The old top is read first, because adding the child makes
// the new controller the top.
void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    if (!controller || controller.get() == this) return;
    const auto& stack = childViewControllers();
    if (std::find(stack.begin(), stack.end(), controller) != stack.end()) return;
    ViewController* old = topViewController();
    addChildViewController(controller);
    if (View* container = viewIfLoaded()) {
        const bool on = shown();
        std::shared_ptr<View> oldView = old ? old->view() : nullptr;
        if (on && oldView) callWillAppear(*oldView, false, animated);
        const std::shared_ptr<View> v = controller->view();
        if (on) callWillAppear(*v, true, animated);
        // The leaving side finishes first, as the platform's push does.
        if (oldView && oldView->superview() == container) oldView->removeFromSuperview();
        container->insertSubviewBelow(v, bar_.get());
        updateBar();
        container->layoutIfNeeded();
    }
    bottomBarChanged();
}

// The root cannot be popped: with fewer than two screens the result is null. Both controllers are
// held by shared pointers taken before the removal, since that changes the list stack refers to.
// The leaving view is not loaded just to be removed.
std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    const auto& stack = childViewControllers();
    if (stack.size() < 2) return nullptr;
    std::shared_ptr<ViewController> leaving = stack.back();
    std::shared_ptr<ViewController> coming = stack[stack.size() - 2];
    if (View* container = viewIfLoaded()) {
        const bool on = shown();
        std::shared_ptr<View> v = leaving->viewIfLoaded() ? leaving->view() : nullptr;
        if (on && v) callWillAppear(*v, false, animated);
        const std::shared_ptr<View> cv = coming->view();
        if (on) callWillAppear(*cv, true, animated);
        if (v && v->superview() == container) v->removeFromSuperview();
        container->insertSubviewBelow(cv, bar_.get());
    }
    // The child has to leave before updateBar and the layout, as both read the top of the stack.
    leaving->removeFromParentViewController();
    updateBar();
    if (View* container = viewIfLoaded()) container->layoutIfNeeded();
    bottomBarChanged();
    return leaving;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    std::vector<std::shared_ptr<ViewController>> popped;
    const auto& stack = childViewControllers();
    if (stack.size() < 2) return popped;
    // The screens between the root and the top leave without being shown.
    while (childViewControllers().size() > 2) {
        std::shared_ptr<ViewController> middle = childViewControllers()[1];
        middle->removeFromParentViewController();
        popped.push_back(std::move(middle));
    }
    if (auto last = popViewController(animated)) popped.push_back(std::move(last));
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    // Nulls are dropped, and if nothing is left the stack stays as it was.
    std::erase(controllers, nullptr);
    if (controllers.empty()) return;
    std::shared_ptr<ViewController> newTop = controllers.back();
    // A copy, because the removals below change the child list while it is being walked.
    std::vector<std::shared_ptr<ViewController>> old = childViewControllers();
    View* container = viewIfLoaded();
    const bool on = shown();
    ViewController* oldTop = topViewController();
    // If the top stays the same its view stays in place and no appearance calls are made.
    if (oldTop != newTop.get() && container) {
        if (on && oldTop && oldTop->viewIfLoaded()) callWillAppear(*oldTop->view(), false, animated);
        if (on) callWillAppear(*newTop->view(), true, animated);
        if (oldTop && oldTop->viewIfLoaded() && oldTop->viewIfLoaded()->superview() == container)
            oldTop->viewIfLoaded()->removeFromSuperview();
    }
    for (auto& c : old)
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) c->removeFromParentViewController();
    // Kept controllers are taken out and added again so that the child order matches the argument:
    // going from A, B to B, C removes A, re-adds B and then adds C. A controller listed twice ends
    // up at its last position.
    for (auto& c : controllers) {
        if (c->parentViewController() == this) c->removeFromParentViewController();
        addChildViewController(c);
    }
    if (container) {
        container->insertSubviewBelow(newTop->view(), bar_.get());
        updateBar();
        container->layoutIfNeeded();
    }
    bottomBarChanged();
}

// Follows one touch for the back pan and returns true just once, on the move that turns it into a
// pan. With a single screen there is nothing to go back to and touches are ignored.
bool NavigationController::observeTouch(Touch& touch, const Event&) {
    View* v = viewIfLoaded();
    ViewController* top = topViewController();
    if (!v || !top || childViewControllers().size() < 2) return false;
    const Point p = touch.locationInView(v);
    switch (touch.phase()) {
        case TouchPhase::Began:
            if (panTouch_) return false;
            // Unless popAnywhere_ is set, the touch must begin within kEdgeWidth of the left edge.
            if (!popAnywhere_ && p.x > kEdgeWidth) return false;
            panTouch_ = &touch;
            panning_ = false;
            panStartX_ = p.x;
            return false;
        case TouchPhase::Moved: {
            if (&touch != panTouch_) return false;
            const double dx = p.x - panStartX_;
            if (!panning_) {
                // More than 10 points to the right are needed: a touch begun at x 8 is still
                // undecided at 18 and starts the pan at 19. The view itself moves from the next
                // move on.
                if (dx <= 10) return false;
                panning_ = true;
                return true;
            }
            if (View* tv = top->viewIfLoaded()) {
                Rect f = tv->frame();
                // The max keeps the view from being dragged left of its resting place.
                tv->setFrame(Rect(std::max(0.0, dx), f.minY(), f.width(), f.height()));
            }
            return false;
        }
        case TouchPhase::Ended:
        case TouchPhase::Cancelled: {
            if (&touch != panTouch_) return false;
            // Cleared even if no pan came of it, so that a later touch can be followed.
            panTouch_ = nullptr;
            if (!panning_) return false;
            // Must be reset before the layout below, as layoutContent keeps the panned x while it
            // is set and would leave the view where the finger let go.
            panning_ = false;
            const double dx = p.x - panStartX_;
            // In a 320-point container a release at 161 points pops and one at 160 slides back; a
            // cancelled touch goes back however far it got.
            if (touch.phase() == TouchPhase::Ended && dx > v->bounds().width() / 2) {
                popViewController(true);
            } else {
                v->setNeedsLayout();
                v->layoutIfNeeded();
            }
            return false;
        }
        case TouchPhase::Stationary: return false;
    }
    return false;
}

// Orientation and status bar questions go to the top screen. An empty stack uses the base class's
// orientations, allows rotation and keeps the status bar.
InterfaceOrientationMask NavigationController::supportedInterfaceOrientations() const {
    ViewController* top = topViewController();
    return top ? top->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

bool NavigationController::shouldAutorotate() const {
    ViewController* top = topViewController();
    return top ? top->shouldAutorotate() : true;
}

bool NavigationController::prefersStatusBarHidden() const {
    ViewController* top = topViewController();
    return top && top->prefersStatusBarHidden();
}

}  // namespace velto::port::ui
