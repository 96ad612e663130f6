/*
 * Tracks which view controllers are on show, loads their views on demand, and links controllers as
 * parent and child or as presenter and presented. Appearance runs in two phases: callWillAppear
 * moves controllers in a view subtree to Appearing or Disappearing, callDidAppear completes the
 * step, and appearance_ filters out repeats. Parents own their children and presenters own what
 * they present; the links back are raw pointers, cleared when the relation ends. A full-screen
 * presentation also takes the presenter's view out of the window, and dismissal puts it back using
 * coveredIndex_.
 */
#include "port/ui/core/view_controller.h"

#include <algorithm>

#include "port/ui/core/window.h"

namespace velto::port::ui {

namespace {

// Pre-order list of the controllers whose views are in the subtree.
void collectControllers(View& v, std::vector<ViewController*>& out) {
    if (ViewController* c = v.viewController()) out.push_back(c);
    for (const auto& s : v.subviews()) collectControllers(*s, out);
}

size_t indexIn(const View& parent, const View* child) {
    const auto& subs = parent.subviews();
    for (size_t i = 0; i < subs.size(); ++i)
        if (subs[i].get() == child) return i;
    // A child that is not found yields the count, one past the last index.
    return subs.size();
}

}  // namespace

void callWillAppear(View& root, bool appearing, bool animated) {
    std::vector<ViewController*> controllers;
    // The list is complete before the first callback runs, so a callback that adds or removes
    // subviews does not disturb the walk.
    collectControllers(root, controllers);
    using A = ViewController::Appearance;
    for (ViewController* c : controllers) {
        const A state = c->appearance_;
        if (appearing && (state == A::Disappeared || state == A::Disappearing)) {
            // The state changes before the callback, so a nested call in the same direction finds
            // nothing to do. A controller still Disappearing may turn back to Appearing without a
            // did-call in between.
            c->appearance_ = A::Appearing;
            c->appearanceAnimated_ = animated;
            c->viewWillAppear(animated);
        } else if (!appearing && (state == A::Appeared || state == A::Appearing)) {
            c->appearance_ = A::Disappearing;
            c->appearanceAnimated_ = animated;
            c->viewWillDisappear(animated);
        }
    }
}

void callDidAppear(View& root, bool appeared, bool animated) {
    std::vector<ViewController*> controllers;
    collectControllers(root, controllers);
    using A = ViewController::Appearance;
    for (ViewController* c : controllers) {
        // The flag the will-call was given, when it came through a transition.
        const bool how = c->appearanceAnimated_ || animated;
        // Cleared after one use so that it cannot colour a later change. For example, a will-call
        // with animated true followed by a did-call with false still reports true.
        c->appearanceAnimated_ = false;
        if (appeared && c->appearance_ == A::Appearing) {
            c->appearance_ = A::Appeared;
            c->viewDidAppear(how);
        } else if (!appeared && c->appearance_ == A::Disappearing) {
            c->appearance_ = A::Disappeared;
            c->viewDidDisappear(how);
        }
    }
}

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // The view is shared and may outlive this controller. Its back pointer is cleared only if no
    // other controller has taken the view since.
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
    if (!view_) {
        // An override of loadView has to install its view through setView; calling view() before
        // that would enter loadView again.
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

void ViewController::loadView() {
    // The move empties storyboardView_, so a second load, after setView(nullptr), makes a plain
    // view.
    if (storyboardView_) setView(std::move(storyboardView_));
    else setView(std::make_shared<View>(Screen::mainScreen().bounds()));
}

void ViewController::viewWillTransitionToSize(Size size) {
    // Copies: a controller may rearrange its children while it hears of the new size.
    auto children = children_;
    for (auto& c : children) c->viewWillTransitionToSize(size);
    if (auto p = presented_) p->viewWillTransitionToSize(size);
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (view_) callWillAppear(*view_, appearing, animated);
}

void ViewController::endAppearanceTransition(bool animated) {
    // The direction comes from this controller's own state: Appearing finishes as appeared,
    // anything else finishes controllers that are Disappearing.
    if (view_) callDidAppear(*view_, appearance_ == Appearance::Appearing, animated);
}

ViewController* ViewController::presentingViewController() const {
    for (const ViewController* c = this; c; c = c->parent_)
        if (c->presenting_) return c->presenting_;
    return nullptr;
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this || child->parent_ == this) return;
    // A controller cannot become the child of one of its own descendants.
    for (ViewController* p = parent_; p; p = p->parent_)
        if (p == child.get()) return;
    if (child->parent_) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    // Taken before the move below empties child.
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
    // Searched only after willMoveToParentViewController, since that callback may have changed the
    // list.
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
    // If A already presents B and a child of A presents C, the walk goes from the child to A and
    // then to B, so B presents C.
    ViewController* from = this;
    while (from->parent_) from = from->parent_;
    while (from->presented_) from = from->presented_.get();
    if (controller.get() == from) return;
    Window* window = nullptr;
    for (ViewController* c = from; c && !window; c = c->presenting_)
        if (c->view_) window = c->view_->window();
    if (!window) return;
    // Linked before view() is called, so viewDidLoad can already see its presenter.
    from->presented_ = controller;
    controller->presenting_ = from;
    const std::shared_ptr<View> v = controller->view();
    v->setFrame(window->bounds());
    // A full-screen presentation takes the presenter's view away once it is covered.
    std::shared_ptr<View> covered;
    if (controller->presentationStyle_ == ModalPresentationStyle::FullScreen && from->view_ &&
        from->view_->window() == window)
        covered = from->view_;
    if (covered) {
        callWillAppear(*covered, false, animated);
        callWillAppear(*v, true, animated);
    }
    // The new view goes in on top before the covered one leaves, so the index recorded below is
    // not shifted by it.
    window->addSubview(v);
    if (covered) {
        // It comes back at its place among the window's subviews: what the window held above
        // it (a floating button, say) stays above it.
        from->coveredIndex_ = indexIn(*window, covered.get());
        covered->removeFromSuperview();
    }
    if (completion) completion();
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    if (!presented_) {
        // The request climbs to the nearest presenter. With no presenter either, nothing happens
        // and completion is not called.
        if (ViewController* presenter = presentingViewController())
            presenter->dismissViewController(animated, std::move(completion));
        return;
    }
    // Everything presented above this one, kept alive until the end (the caller may be among
    // them).
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto p = presented_; p; p = p->presented_) chain.push_back(p);
    Window* window = nullptr;
    for (auto& p : chain)
        if (View* v = p->viewIfLoaded(); v && v->window() && !window) window = v->window();
    // This controller's view comes back when a full-screen presentation had taken it away.
    std::shared_ptr<View> uncovered;
    // The style is read again here, so it must still be FullScreen for the view to come back.
    if (window && view_ && !view_->superview() &&
        chain.front()->presentationStyle_ == ModalPresentationStyle::FullScreen)
        uncovered = view_;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        std::shared_ptr<View> v = (*it)->view_;
        const bool shown = v && v->superview();
        if (shown) callWillAppear(*v, false, animated);
        if (it + 1 == chain.rend() && uncovered) {
            callWillAppear(*uncovered, true, animated);
            View* below = shown && v->superview() == window ? v.get() : nullptr;
            uncovered->setFrame(window->bounds());
            // With subviews [button, v] and coveredIndex_ 0, the limit is 1 and the result is
            // [uncovered, button, v] before v leaves. If v is not directly in the window, the
            // limit is 0 and the view goes to the bottom.
            const size_t limit = below ? indexIn(*window, below) : 0;
            window->insertSubview(uncovered, std::min(coveredIndex_, limit));
        }
        if (shown) v->removeFromSuperview();
    }
    // The links are cut only after the views have left, so the disappearance callbacks above can
    // still find their presenter.
    for (auto& p : chain) {
        p->presenting_ = nullptr;
        p->presented_.reset();
    }
    presented_.reset();
    // presented_ is already empty here, so completion may present another controller from this
    // one.
    if (completion) completion();
}

Responder* ViewController::nextResponder() const {
    // A presented controller passes events to its presenter, ahead of the view that holds its own
    // view.
    if (presenting_) return presenting_;
    if (view_ && view_->superview()) return view_->superview();
    return nullptr;
}

}  // namespace velto::port::ui
