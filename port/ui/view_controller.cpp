/*
 * Links controllers into two structures, parents with children and presenters with what they
 * present. The owning direction is a shared pointer and the way back is a raw pointer, so each
 * change has to update both sides. A view is made on first request and points back to its
 * controller. Presenting adds to the top of the chain and puts the view in the window; dismissing
 * unwinds the chain from the top.
 */
#include "port/ui/view_controller.h"

#include <algorithm>

#include "port/ui/window.h"

namespace velto::port::ui {

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // The view, children and presented controller may outlive this one, so their raw pointers back
    // are cleared. A view since taken over by another controller is left alone.
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
    if (!view_) {
        // view_ is still null here, so a loadView override that asks for view() before setting one
        // would recurse without end. viewDidLoad runs once it is set and may call view() freely.
        loadView();
        if (!view_) setView(std::make_shared<View>(Screen::mainScreen().bounds()));
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    view_ = std::move(view);
    if (view_) view_->controller_ = this;
}

void ViewController::loadView() { setView(std::make_shared<View>(Screen::mainScreen().bounds())); }

void ViewController::viewWillTransitionToSize(Size size) {
    // Copies: a controller may rearrange its children while it hears of the new size.
    auto children = children_;
    for (auto& c : children) c->viewWillTransitionToSize(size);
    if (auto p = presented_) p->viewWillTransitionToSize(size);
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this || child->parent_ == this) return;
    // A controller cannot become the child of one of its own descendants.
    for (ViewController* p = parent_; p; p = p->parent_)
        if (p == child.get()) return;
    // The child parameter holds a reference, so leaving the old parent cannot destroy the child.
    if (child->parent_) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    ViewController* added = child.get();
    children_.push_back(std::move(child));
    added->parent_ = this;
    added->didMoveToParentViewController(this);
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_;
    if (!parent) return;
    willMoveToParentViewController(nullptr);
    // Held until the end: the parent's reference may be the last one.
    std::shared_ptr<ViewController> self;
    auto it = std::find_if(parent->children_.begin(), parent->children_.end(),
                           [this](const auto& c) { return c.get() == this; });
    if (it != parent->children_.end()) {
        self = std::move(*it);
        parent->children_.erase(it);
    }
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller,
                                           bool animated, std::function<void()> completion) {
    if (!controller || controller->presenting_ || controller.get() == this) return;
    // If A already presents B, asking A to present C makes B the presenter.
    ViewController* from = this;
    while (from->presented_) from = from->presented_.get();
    Window* window = nullptr;
    // Looks down the chain for a loaded view that is in a window, without loading any view.
    for (ViewController* c = from; c && !window; c = c->presenting_)
        if (c->view_) window = c->view_->window();
    if (!window) return;
    from->presented_ = controller;
    // Linked before view() is called, so viewDidLoad can already see the presenter.
    controller->presenting_ = from;
    const std::shared_ptr<View>& v = controller->view();
    v->setFrame(window->bounds());
    window->addSubview(v);
    if (completion) completion();
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    // With A presenting B and B presenting C, a call on A removes B and C, while a call on B or on
    // C removes only C. With nothing to dismiss, completion is not called.
    ViewController* base = presented_ ? this : presenting_;
    if (!base) return;
    // Everything presented above base, kept alive until the end (this may be among them).
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto p = base->presented_; p; p = p->presented_) chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (View* v = (*it)->viewIfLoaded(); v && v->superview()) v->removeFromSuperview();
    for (auto& p : chain) {
        p->presenting_ = nullptr;
        p->presented_.reset();
    }
    base->presented_.reset();
    if (completion) completion();
}

Responder* ViewController::nextResponder() const {
    // A presented controller passes events to its presenter rather than to the window its view
    // sits in.
    if (presenting_) return presenting_;
    if (view_ && view_->superview()) return view_->superview();
    return nullptr;
}

}  // namespace velto::port::ui
