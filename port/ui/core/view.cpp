/*
 * Keeps a tree of views and runs what travels along it: touches, keyboard focus, coordinate
 * conversion, window changes, layout and hit-testing. A view owns its subviews through shared
 * pointers, while superview_ is a plain back pointer that must be cleared when the two part.
 * Position is stored as center, bounds and transform; the frame is derived from them. A new size
 * or an added view raises needsLayout_ and asks for a pass, which walks from parents to children.
 * A change of parent calls the will-hooks while the old links still hold and the did-hooks once
 * the new ones are in place.
 */
#include "port/ui/core/view.h"

#include <algorithm>
#include <atomic>

#include "port/ui/core/animation.h"
#include "port/ui/core/application.h"
#include "port/ui/core/layout_constraint.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/core/window.h"

namespace velto::port::ui {

namespace {

// Pre-incremented by the constructor, so the first view gets 1 and the counter does not hand out
// 0.
std::atomic<uint64_t> nextSerial{0};

// Layout that keeps marking views again is cut off after this many passes rather than spin.
constexpr int kMaxLayoutPasses = 16;

// std::clamp needs its low bound not above its high one, so a negative hi is raised to 0 first.
double clampTo(double v, double hi) { return std::clamp(v, 0.0, std::max(hi, 0.0)); }

bool anyNeedsLayout(const View& v) {
    if (v.needsLayout()) return true;
    for (const auto& s : v.subviews())
        if (anyNeedsLayout(*s)) return true;
    return false;
}

}  // namespace

// --- Responder --------------------------------------------------------------------------------

Responder::~Responder() {
    // ifExists() lets a responder be destroyed when there is no application to tell.
    if (Application* app = Application::ifExists()) app->responderDestroyed(this);
}

// The default for all four touch methods is to pass the call up the responder chain; it stops at
// the first override that does not forward it, or where there is no next responder.
void Responder::touchesBegan(const TouchSet& t, const Event& e) {
    if (Responder* n = nextResponder()) n->touchesBegan(t, e);
}
void Responder::touchesMoved(const TouchSet& t, const Event& e) {
    if (Responder* n = nextResponder()) n->touchesMoved(t, e);
}
void Responder::touchesEnded(const TouchSet& t, const Event& e) {
    if (Responder* n = nextResponder()) n->touchesEnded(t, e);
}
void Responder::touchesCancelled(const TouchSet& t, const Event& e) {
    if (Responder* n = nextResponder()) n->touchesCancelled(t, e);
}

// Focus changes hands in a fixed order: the checks on this responder, then the old one's consent,
// then the switch. A refusal at any step returns false, and the old responder is asked only after
// this one has qualified.
bool Responder::becomeFirstResponder() {
    Application& app = Application::shared();
    if (app.firstResponder() == this) return true;
    if (!canBecomeFirstResponder()) return false;
    // A view has to be on screen to take the keyboard focus.
    if (auto* v = dynamic_cast<const View*>(this); v && !v->window()) return false;
    if (Responder* current = app.firstResponder()) {
        // Set only while the old responder resigns, so that code running then can find out who
        // comes next. It is cleared before the result is looked at, so a refusal leaves nothing
        // behind.
        app.setIncomingFirstResponder(this);
        const bool resigned = current->resignFirstResponder();
        app.setIncomingFirstResponder(nullptr);
        if (!resigned) return false;
    }
    // Recorded before the hook, so isFirstResponder() is already true inside
    // didBecomeFirstResponder().
    app.setFirstResponder(this);
    didBecomeFirstResponder();
    return true;
}

bool Responder::resignFirstResponder() {
    Application& app = Application::shared();
    // Not having the focus counts as success, since there is nothing to give up; no hook runs.
    if (app.firstResponder() != this) return true;
    if (!canResignFirstResponder()) return false;
    app.setFirstResponder(nullptr);
    didResignFirstResponder();
    return true;
}

bool Responder::isFirstResponder() const { return Application::shared().firstResponder() == this; }

// --- View: construction -----------------------------------------------------------------------

View::View() : View(Rect()) {}

View::View(const Rect& frame)
    : serial_(++nextSerial), contentScale_(Screen::mainScreen().scale()) {
    Rect s = frame.isNull() ? Rect() : frame.standardized();
    // Frame (10, 20, 100, 50) gives center (60, 45) and bounds (0, 0, 100, 50).
    center_ = {s.midX(), s.midY()};
    bounds_ = Rect(0, 0, s.size.width, s.size.height);
    layer_.view_ = this;
    layer_.opaque = true;  // a view says it is opaque unless told otherwise, as the platform's do
}

View::~View() {
    viewWillDestroy(*this);
    // Constraints and subviews are shared and may outlive this view, so their plain pointers back
    // to it are cleared before it goes.
    for (auto& c : constraints_) c->owner_ = nullptr;
    for (auto& s : subviews_) s->superview_ = nullptr;
    subviews_.clear();
    if (Application* app = Application::ifExists()) app->viewDestroyed(this);
}

// --- geometry ---------------------------------------------------------------------------------

Rect View::frame() const {
    double w = bounds_.size.width, h = bounds_.size.height;
    // The rectangle is built around (0, 0) so that the transform turns and scales about the view's
    // middle, then moved to the center. Under a rotation the result is the transformed rectangle,
    // not the view's own size.
    Rect local(-w / 2, -h / 2, w, h);
    Rect r = transform_.isIdentity() ? local : transform_.apply(local);
    return r.offsetBy(center_.x, center_.y);
}

void View::setFrame(const Rect& frame) {
    if (frame.isNull()) return;
    Rect s = frame.standardized();
    Point c{s.midX(), s.midY()};
    // With a transform the frame only places the view; its size stays that of the bounds.
    Size size = transform_.isIdentity() ? s.size : bounds_.size;
    bool resized = size != bounds_.size;
    // The animation code is told before the fields change, while the old values can still be read;
    // the other animated setters keep the same order.
    viewWillChange(*this, AnimatedProperty::center);
    viewWillChange(*this, AnimatedProperty::bounds);
    center_ = c;
    // Only the size is replaced, so a scrolled bounds origin survives a new frame.
    bounds_.size = size;
    if (resized) {
        setNeedsLayout();
        if (superview_) superview_->setNeedsLayout();
    }
    // A plain move sets no layout flag but still asks for a pass, because layoutPass() recomputes
    // the safe area, which depends on where the view lies in its window.
    if (window()) Application::shared().scheduleLayout();
}

void View::setBounds(const Rect& bounds) {
    if (bounds.isNull()) return;
    Rect s = bounds.standardized();
    bool resized = s.size != bounds_.size;
    viewWillChange(*this, AnimatedProperty::bounds);
    // The center stays put, so a new size grows the view evenly on both sides: with center (60,
    // 45), going from 100 to 200 wide moves the frame's left edge from 10 to -40.
    bounds_ = s;
    if (resized) {
        setNeedsLayout();
        if (superview_) superview_->setNeedsLayout();
    }
    if (window()) Application::shared().scheduleLayout();
}

void View::setCenter(Point center) {
    viewWillChange(*this, AnimatedProperty::center);
    center_ = center;
    if (window()) Application::shared().scheduleLayout();
}

void View::setTransform(const AffineTransform& t) {
    viewWillChange(*this, AnimatedProperty::transform);
    transform_ = t;
    if (window()) Application::shared().scheduleLayout();
}

Point View::toParent(Point p) const {
    // Measured from the middle of the bounds, so the bounds origin acts as a scroll offset. With
    // bounds (0, 30, 100, 50) and center (60, 45), the point (0, 30) becomes (-50, -25) here and
    // (10, 20) in the parent.
    Point local{p.x - (bounds_.origin.x + bounds_.size.width / 2),
                p.y - (bounds_.origin.y + bounds_.size.height / 2)};
    Point q = transform_.isIdentity() ? local : transform_.apply(local);
    return {q.x + center_.x, q.y + center_.y};
}

Point View::fromParent(Point p) const {
    // Undoes toParent() in reverse order: center off, inverse transform, then the middle of the
    // bounds back on. A change to one method needs the matching change in the other.
    Point local{p.x - center_.x, p.y - center_.y};
    Point q = transform_.isIdentity() ? local : transform_.inverted().apply(local);
    return {q.x + bounds_.origin.x + bounds_.size.width / 2,
            q.y + bounds_.origin.y + bounds_.size.height / 2};
}

namespace {

const View* rootOf(const View* v) {
    while (v->superview()) v = v->superview();
    return v;
}

}  // namespace

Point View::convertPoint(Point p, const View* to) const { return convertBetween(p, this, to); }

Point View::convertPointFrom(Point p, const View* from) const {
    if (from) return convertBetween(p, from, this);
    // p is in this view's window (root) coordinates: walk down from the root.
    std::vector<const View*> path;
    // The loop stops before the root, since p is already in the root's bounds coordinates; for a
    // view without a superview the path is empty and p comes back unchanged.
    for (const View* v = this; v->superview_; v = v->superview_) path.push_back(v);
    for (auto it = path.rbegin(); it != path.rend(); ++it) p = (*it)->fromParent(p);
    return p;
}

// Through the common root; distinct windows meet on the screen (a window's frame is in screen
// points). `to` null means the root space of `from`: its window's coordinates.
Point View::convertBetween(Point p, const View* from, const View* to) {
    // Climbs to the root, whose own toParent() is not applied, so p ends in the root's
    // coordinates.
    for (const View* v = from; v->superview_; v = v->superview_) p = v->toParent(p);
    if (!to) return p;
    const View* fromRoot = rootOf(from);
    const View* toRoot = rootOf(to);
    // From a window at screen (0, 0) to one at (0, 100), both unscrolled and untransformed, (10,
    // 120) goes through the screen and becomes (10, 20). Unless both roots are windows, p is
    // carried over as it is.
    if (fromRoot != toRoot && fromRoot->asWindow() && toRoot->asWindow())
        p = toRoot->fromParent(fromRoot->toParent(p));
    return to->convertPointFrom(p, nullptr);
}

Rect View::convertRect(const Rect& r, const View* to) const {
    if (r.isNull()) return r;
    // All four corners are converted because a rotation can make any of them the extreme one. The
    // result is the upright box around them: 100 by 50 turned a quarter becomes 50 by 100.
    Point a = convertPoint({r.minX(), r.minY()}, to), b = convertPoint({r.maxX(), r.minY()}, to);
    Point c = convertPoint({r.minX(), r.maxY()}, to), d = convertPoint({r.maxX(), r.maxY()}, to);
    double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
    double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect View::convertRectFrom(const Rect& r, const View* from) const {
    if (r.isNull()) return r;
    Point a = convertPointFrom({r.minX(), r.minY()}, from);
    Point b = convertPointFrom({r.maxX(), r.minY()}, from);
    Point c = convertPointFrom({r.minX(), r.maxY()}, from);
    Point d = convertPointFrom({r.maxX(), r.maxY()}, from);
    double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
    double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// --- tree -------------------------------------------------------------------------------------

Window* View::window() const {
    // Found by climbing to the root on each call, so the answer follows the superview links at
    // once and is null for a tree that does not hang from a window.
    const View* v = this;
    while (v->superview_) v = v->superview_;
    return const_cast<View*>(v)->asWindow();
}

// Returns subviews_.size() when the view is not a direct child; callers test for that value before
// using the index.
size_t View::indexOf(const View* view) const {
    for (size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == view) return i;
    return subviews_.size();
}

// A view counts as its own descendant.
bool View::isDescendantOf(const View* ancestor) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == ancestor) return true;
    return false;
}

void View::notifyWillMove(View& root, Window* to) {
    // Must run before the view is detached, since the old window is read from the links.
    Window* from = root.window();
    // A view that goes from one window to another stays on screen.
    if (!from || !to) callWillAppear(root, to != nullptr, false);
    // An explicit stack instead of recursion; a view is told before its subviews.
    std::vector<View*> stack{&root};
    while (!stack.empty()) {
        View* v = stack.back();
        stack.pop_back();
        v->willMoveToWindow(to);
        for (const auto& s : v->subviews_) stack.push_back(s.get());
    }
}

// The old window has to be passed in, because by now window() gives the new one.
void View::notifyDidMove(View& root, Window* from, Window* to) {
    Application& app = Application::shared();
    if (!to) {
        // The keyboard focus cannot stay in a view that left the screen.
        if (auto* fr = dynamic_cast<View*>(app.firstResponder()); fr && fr->isDescendantOf(&root))
            app.dropFirstResponder();
    }
    std::vector<View*> stack{&root};
    while (!stack.empty()) {
        View* v = stack.back();
        stack.pop_back();
        v->didMoveToWindow();
        for (const auto& s : v->subviews_) stack.push_back(s.get());
    }
    if (!from || !to) callDidAppear(root, to != nullptr, false);
}

bool View::insertAt(std::shared_ptr<View> view, size_t index) {
    // Refuses null, the view itself, a window, and an ancestor of this view, which would close the
    // tree into a loop of owners.
    if (!view || view.get() == this || view->asWindow() || isDescendantOf(view.get())) return false;
    // A reorder within the same parent: no hooks run and no layout is asked for. The index refers
    // to the list after the view has been taken out.
    if (view->superview_ == this) {
        size_t from = indexOf(view.get());
        std::shared_ptr<View> keep = std::move(subviews_[from]);
        subviews_.erase(subviews_.begin() + ptrdiff_t(from));
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + ptrdiff_t(index), std::move(keep));
        return true;
    }
    // Both windows are read before anything moves; equal ones, including both null, skip the
    // window hooks.
    Window* oldWindow = view->window();
    Window* newWindow = window();
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow) notifyWillMove(*view, newWindow);
    if (View* old = view->superview_) {
        old->willRemoveSubview(view.get());
        // Looked up after the willRemoveSubview hook, which could have changed the list.
        size_t i = old->indexOf(view.get());
        if (i < old->subviews_.size()) old->subviews_.erase(old->subviews_.begin() + ptrdiff_t(i));
        view->superview_ = nullptr;
    }
    // Clamped only now, because the hooks above could have changed the number of subviews.
    index = std::min(index, subviews_.size());
    View* added = view.get();
    subviews_.insert(subviews_.begin() + ptrdiff_t(index), std::move(view));
    added->superview_ = this;
    if (oldWindow != newWindow) notifyDidMove(*added, oldWindow, newWindow);
    added->didMoveToSuperview();
    didAddSubview(added);
    // The flag may have been set while the view had no window and no pass was asked for; setting
    // it again now schedules one if this tree is in a window.
    added->setNeedsLayout();
    setNeedsLayout();
    return true;
}

// For a view that is already a child the size is one too many after its removal; insertAt() clamps
// it, which puts the view in front.
bool View::addSubview(std::shared_ptr<View> view) { return insertAt(std::move(view), subviews_.size()); }

bool View::insertSubview(std::shared_ptr<View> view, size_t index) {
    return insertAt(std::move(view), index);
}

bool View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    size_t i = indexOf(sibling);
    // An unknown sibling puts the view in front of all others; insertSubviewBelow() puts it behind
    // them instead.
    if (i == subviews_.size()) return addSubview(std::move(view));
    // Moving a view that sits below the sibling shifts the sibling down by one.
    if (view && view->superview_ == this && indexOf(view.get()) < i) return insertAt(std::move(view), i);
    // In [A, B, C, D], a new view above C goes to index 3. Moving A above C takes the branch
    // before this with index 2, since removing A leaves [B, C, D], and gives [B, C, A, D].
    return insertAt(std::move(view), i + 1);
}

bool View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    size_t i = indexOf(sibling);
    if (i == subviews_.size()) return insertAt(std::move(view), 0);
    // Moving A below C in [A, B, C, D] uses index 1 of [B, C, D] and gives [B, A, C, D].
    if (view && view->superview_ == this && indexOf(view.get()) < i) return insertAt(std::move(view), i - 1);
    return insertAt(std::move(view), i);
}

// The list runs from back to front, so the last subview is the frontmost; hitTest() relies on the
// same order.
void View::bringSubviewToFront(const View* view) {
    size_t i = indexOf(view);
    if (i >= subviews_.size()) return;
    std::shared_ptr<View> keep = std::move(subviews_[i]);
    subviews_.erase(subviews_.begin() + ptrdiff_t(i));
    subviews_.push_back(std::move(keep));
}

void View::sendSubviewToBack(const View* view) {
    size_t i = indexOf(view);
    if (i >= subviews_.size()) return;
    std::shared_ptr<View> keep = std::move(subviews_[i]);
    subviews_.erase(subviews_.begin() + ptrdiff_t(i));
    subviews_.insert(subviews_.begin(), std::move(keep));
}

void View::removeFromSuperview() {
    View* sup = superview_;
    if (!sup) return;
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWillMove(*this, nullptr);
    sup->willRemoveSubview(this);
    size_t i = sup->indexOf(this);
    // Held here until the end: the superview's reference may be the last one.
    std::shared_ptr<View> self;
    if (i < sup->subviews_.size()) {
        self = std::move(sup->subviews_[i]);
        sup->subviews_.erase(sup->subviews_.begin() + ptrdiff_t(i));
    }
    // Cleared before the did-hooks, so window() and superview() already show the view as detached
    // inside them.
    superview_ = nullptr;
    if (oldWindow) notifyDidMove(*this, oldWindow, nullptr);
    didMoveToSuperview();
}

// Depth-first, the view itself before its subviews and those from back to front; the first match
// wins.
View* View::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (const auto& s : subviews_)
        if (View* v = s->viewWithTag(tag)) return v;
    return nullptr;
}

// --- flags ------------------------------------------------------------------------------------

void View::setAlpha(double alpha) {
    // True only for NaN, which std::clamp would let through.
    if (alpha != alpha) return;
    viewWillChange(*this, AnimatedProperty::alpha);
    alpha_ = std::clamp(alpha, 0.0, 1.0);
}

void View::setBackgroundColor(std::optional<Color> color) {
    viewWillChange(*this, AnimatedProperty::backgroundColor);
    background_ = color;
}

void View::setContentScaleFactor(double scale) {
    // NaN fails both comparisons, so it is ignored like zero, negative and huge values.
    if (scale > 0 && scale < 1e6) contentScale_ = scale;
}

// --- layout -----------------------------------------------------------------------------------

void View::addConstraint(std::shared_ptr<LayoutConstraint> constraint) {
    if (!constraint) return;
    // A constraint has one owner. Adding it again to the same view takes it out first, so it moves
    // to the end of the list and is not held twice.
    if (View* old = constraint->owner_) old->removeConstraint(constraint.get());
    constraint->owner_ = this;
    constraints_.push_back(std::move(constraint));
    setNeedsLayout();
}

void View::removeConstraint(const LayoutConstraint* constraint) {
    auto it = std::find_if(constraints_.begin(), constraints_.end(),
                           [&](const auto& c) { return c.get() == constraint; });
    if (it == constraints_.end()) return;
    (*it)->owner_ = nullptr;
    // May release the last reference, so owner_ has to be cleared before this.
    constraints_.erase(it);
    setNeedsLayout();
}

void View::setNeedsLayout() {
    needsLayout_ = true;
    // Without a window only the flag is set; the view is laid out once it joins one.
    if (window()) Application::shared().scheduleLayout();
}

void View::layoutIfNeeded() {
    for (int i = 0; i < kMaxLayoutPasses; ++i) {
        bool again = false;
        layoutPass(again);
        // again reports a view that was still flagged when its own pass ended. The tree search
        // also finds one flagged after its turn, such as an earlier sibling changed by a later
        // one.
        if (!again && !anyNeedsLayout(*this)) break;
    }
}

void View::layoutPass(bool& again) {
    EdgeInsets now = computeSafeArea();
    if (!safeAreaKnown_ || now != safeArea_) {
        // The first pass always stores the insets, but the hooks run only if they differ from the
        // initial value.
        bool changed = now != safeArea_;
        safeAreaKnown_ = true;
        safeArea_ = now;
        if (changed) {
            needsLayout_ = true;
            safeAreaInsetsDidChange();
            if (controller_) controller_->viewSafeAreaInsetsDidChange();
        }
    }
    if (needsLayout_) {
        // Cleared before the hooks run, so a setNeedsLayout() made during layout stays visible at
        // the end and asks for another pass.
        needsLayout_ = false;
        ViewController* c = controller_;
        if (c) c->viewWillLayoutSubviews();
        // Constraints come first, so a layoutSubviews() override sees their frames and can still
        // adjust them.
        if (!constraints_.empty()) applyConstraints(*this);
        layoutSubviews();
        // Layout may detach or replace the controller; only the one that got the will-call gets
        // the did-call.
        if (c && controller_ == c) c->viewDidLayoutSubviews();
    }
    // A copy: layout may add and remove views; those removed meanwhile are skipped.
    std::vector<std::shared_ptr<View>> children = subviews_;
    for (const auto& c : children)
        if (c->superview_ == this) c->layoutPass(again);
    if (needsLayout_) again = true;
}

// By default a view fits at its present size, so sizeToFit() changes the size only where this is
// overridden.
Size View::sizeThatFits(Size) const { return bounds_.size; }

void View::sizeToFit() {
    Size s = sizeThatFits(bounds_.size);
    Rect f = frame();
    setFrame(Rect(f.origin, s));
}

EdgeInsets View::safeAreaInsets() const { return computeSafeArea(); }

EdgeInsets View::computeSafeArea() const {
    Window* w = window();
    if (!w) return {};
    EdgeInsets wi = w->windowSafeAreaInsets();
    if (w == this) return wi;
    Rect r = convertRect(bounds_, nullptr);
    Rect wb = w->bounds();
    // Each inset is how far the view reaches into the window's unsafe strip, held between 0 and
    // the view's own side. With a window top at 0 and an inset of 44, a view starting at 20 gets
    // 24, and one starting at 60 gets 0.
    return {clampTo(wb.minY() + wi.top - r.minY(), r.height()),
            clampTo(wb.minX() + wi.left - r.minX(), r.width()),
            clampTo(r.maxY() - (wb.maxY() - wi.bottom), r.height()),
            clampTo(r.maxX() - (wb.maxX() - wi.right), r.width())};
}

// --- hit-testing ------------------------------------------------------------------------------

View* View::hitTest(Point p, const Event* event) {
    // Any of these rules out the whole subtree, so a subview sticking out of its parent cannot be
    // hit there unless pointInside() is overridden.
    if (hidden_ || !interaction_ || alpha_ < 0.01 || refusesTouchesWhileAnimating(*this) || !pointInside(p, event))
        return nullptr;
    // A copy: a subclass's hitTest may change the tree.
    std::vector<std::shared_ptr<View>> children = subviews_;
    // Front to back, so the topmost of overlapping subviews wins; if none takes the point, the
    // view itself does.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        View* c = it->get();
        if (View* hit = c->hitTest(c->fromParent(p), event)) return hit;
    }
    return this;
}

bool View::pointInside(Point p, const Event*) const { return bounds_.contains(p); }

Responder* View::nextResponder() const {
    // The controller comes before the superview, so it can handle what its view passes on.
    if (controller_) return controller_;
    if (superview_) return superview_;
    if (asWindow()) return Application::ifExists();
    return nullptr;
}

// --- dump -------------------------------------------------------------------------------------

namespace {

void dumpInto(const View& v, int depth, std::string& out) {
    out.append(size_t(depth) * 2, ' ');
    out += v.className();
    if (!v.name().empty()) out += " \"" + v.name() + "\"";
    if (v.tag() != 0) out += " tag=" + std::to_string(v.tag());
    out += " frame=" + toString(v.frame());
    if (v.bounds().origin != Point{}) out += " bounds=" + toString(v.bounds());
    if (!v.transform().isIdentity()) out += " transformed";
    if (v.isHidden()) out += " hidden";
    if (v.alpha() != 1) {
        std::string a = toString(Point{v.alpha(), 0});  // "(a 0)" -> a
        out += " alpha=" + a.substr(1, a.find(' ') - 1);
    }
    if (v.backgroundColor()) out += " bg=" + toString(*v.backgroundColor());
    // Printed only where the setting differs from the default for that kind of view.
    if (v.isUserInteractionEnabled() != v.takesTouchesByDefault())
        out += v.isUserInteractionEnabled() ? " interaction" : " noInteraction";
    if (v.isMultipleTouchEnabled()) out += " multiTouch";
    EdgeInsets safe = v.safeAreaInsets();
    if (!safe.isZero()) out += " safe=" + toString(safe);
    if (v.viewController()) out += " vc";
    if (const Window* w = v.asWindow(); w && w->isKeyWindow()) out += " key";
    out += layerDumpDetails(v.layer());
    if (isAnimating(v)) out += " animating";
    out += v.dumpDetails();
    if (!v.constraints().empty()) {
        out += " constraints=[";
        for (size_t i = 0; i < v.constraints().size(); ++i)
            out += (i ? ", " : "") + v.constraints()[i]->description();
        out += ']';
    }
    out += '\n';
    // Sublayers are listed before the subviews, at the same indent.
    out += dumpSublayers(v.layer(), depth + 1);
    for (const auto& s : v.subviews()) dumpInto(*s, depth + 1, out);
}

}  // namespace

std::string dumpViewTree(const View& root) {
    std::string out;
    dumpInto(root, 0, out);
    return out;
}

}  // namespace velto::port::ui
