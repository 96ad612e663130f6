#pragma once
// Responders and views: the headless view tree that stands in for the platform's view toolkit.
// A view has a frame in its superview, bounds, a centre and a transform, owns its subviews,
// hit-tests points, converts them between views, lays itself out and receives touches through
// the responder chain. The runtime's root and game views derive from View; windows
// (window.h) are the roots; the application (application.h) delivers touches and runs layout.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/ui/base/geometry.h"
#include "port/ui/core/layer.h"

namespace velto::port::ui {

class DrawContext;
class Event;
class LayoutConstraint;
class Touch;
class View;
class ViewController;
class Window;

// The touches of one callback, in the order in which they changed (the order the runtime builds
// its touch batch in). The pointers stay valid for the call; a Touch object keeps its address
// from its beginning to its end, so the address names the finger.
using TouchSet = std::vector<Touch*>;

class Responder {
public:
    Responder() = default;
    virtual ~Responder();

    // Views: their controller when they are its view, else their superview. Controllers: the
    // superview of their view. Windows: the application (which ends the chain).
    virtual Responder* nextResponder() const { return nullptr; }

    // The defaults pass the touches on to the next responder, so that a plain view lets its
    // ancestors see touches that land on it.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // One first responder per application (the text editors use it; the keyboard follows it).
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;

protected:
    friend class Application;
    // Called after the change took effect.
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
};

// Views are shared objects: make them with std::make_shared. A superview holds its subviews;
// a subview knows its superview without holding it. Main thread only.
class View : public Responder {
public:
    View();
    explicit View(const Rect& frame);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Shown in dumps: the class ("View", "Window", or what a subclass returns) and the name.
    virtual std::string className() const { return "View"; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // --- geometry -----------------------------------------------------------------------
    // frame = the bounds turned by the transform around the centre, in superview points.
    Rect frame() const;
    // Sets the centre and the bounds size; changes of size mark the view (and its superview)
    // as needing layout. Virtual because views react to their frame (the game view does).
    virtual void setFrame(const Rect& frame);
    const Rect& bounds() const { return bounds_; }
    virtual void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    virtual void setCenter(Point center);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t);

    // Converts a point or rectangle of this view's bounds into another view's (nullptr: the
    // window's), and back. Views in different windows go through screen coordinates.
    Point convertPoint(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRect(const Rect& r, const View* to) const;
    Rect convertRectFrom(const Rect& r, const View* from) const;

    // --- tree -----------------------------------------------------------------------------
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // The window the view is in (itself for a window), or nullptr.
    Window* window() const;
    // Adds on top (moving the view from its old superview). Refuses null, itself, an ancestor
    // and a window; returns whether the view was added.
    bool addSubview(std::shared_ptr<View> view);
    // index is clamped to 0..count.
    bool insertSubview(std::shared_ptr<View> view, size_t index);
    bool insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    bool insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    // The superview drops its reference: a view that nobody else holds is destroyed here, so
    // callers must not touch it afterwards.
    void removeFromSuperview();
    bool isDescendantOf(const View* ancestor) const;  // true for itself
    // Depth-first, itself first.
    View* viewWithTag(int tag);
    // The controller whose view this is, or nullptr.
    ViewController* viewController() const { return controller_; }

    // --- appearance and input flags -------------------------------------------------------
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden) { hidden_ = hidden; }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);  // 0..1
    const std::optional<Color>& backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<Color> color);
    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool enabled) { interaction_ = enabled; }
    // Whether a view of this class takes touches when nobody said (labels and image views do not).
    bool takesTouchesByDefault() const { return interactionByDefault_; }
    // Off by default: a second finger on the same view is not delivered to it.
    bool isMultipleTouchEnabled() const { return multiTouch_; }
    void setMultipleTouchEnabled(bool enabled) { multiTouch_ = enabled; }
    // A hint for the drawing system that the platform's windows and views carry (on unless set
    // off); drawing does not depend on it here. Standalone layers start without it.
    bool isOpaque() const { return layer_.opaque; }
    void setOpaque(bool opaque) { layer_.opaque = opaque; }
    bool clipsToBounds() const { return layer_.masksToBounds; }
    void setClipsToBounds(bool clips) { layer_.masksToBounds = clips; }
    // The main screen's scale unless set.
    double contentScaleFactor() const { return contentScale_; }
    virtual void setContentScaleFactor(double scale);
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }

    // --- layout ---------------------------------------------------------------------------
    // Marks the view; the application lays out marked views in a main-loop pass of its own
    // (or at once through layoutIfNeeded).
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view's subtree now: refreshes safe-area insets (calling
    // safeAreaInsetsDidChange where they changed) and runs layoutSubviews where marked.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    // Constraints this view applies, in this order, at each of its layouts before
    // layoutSubviews (layout_constraint.h). A constraint has one owner: adding it here takes it
    // from its old one. Shown on this view's line of the dump.
    void addConstraint(std::shared_ptr<LayoutConstraint> constraint);
    void removeConstraint(const LayoutConstraint* constraint);
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
    virtual void setNeedsDisplay() {}

    // --- drawing (drawing.h) --------------------------------------------------------------
    // What the view paints over its background and border, in its bounds' points; views that
    // paint content say so through paintsContent().
    virtual void draw(DrawContext& /*context*/) const {}
    virtual bool paintsContent() const { return false; }
    // A digest of everything draw() depends on beyond the view's geometry and layer: equal
    // digests paint equal pixels, which lets the compositor reuse the last frame's painting.
    virtual uint64_t contentDigest() const { return 0; }

    // The part of the view covered by the window's unsafe edges (status bar, cut-out, home
    // indicator), in the view's points; zero outside a window. Always current; the layout
    // pass compares it with what it saw last to call safeAreaInsetsDidChange.
    EdgeInsets safeAreaInsets() const;
    virtual void safeAreaInsetsDidChange() {}

    // --- hit-testing ----------------------------------------------------------------------
    // The deepest visible, interactive view under p (in this view's points), front to back;
    // nullptr when p is outside, or the view is hidden, non-interactive or nearly transparent.
    virtual View* hitTest(Point p, const Event* event);
    virtual bool pointInside(Point p, const Event* event) const;

    // --- touch observers --------------------------------------------------------------------
    // A view that observes touches hears every change of each touch that began on it or on a
    // view below it, before the touch's own view does (innermost observer first), as the
    // platform's gesture recognizers do. Claiming a touch (returning true) cancels it for its
    // view (touchesCancelled) and for the other observers: from then on only the claimer hears
    // it. Scroll views claim drags; navigation controllers the back pan.
    virtual bool observesTouches() const { return false; }
    virtual bool observeTouch(Touch& /*touch*/, const Event& /*event*/) { return false; }

    // What the dump adds after a view's flags (its content: an image, a progress value, scroll
    // offsets, titles, states), starting with a space; empty for plain views.
    virtual std::string dumpDetails() const { return {}; }

    // --- hooks ----------------------------------------------------------------------------
    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* /*newWindow*/) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}

    Responder* nextResponder() const override;

    // A window answers itself.
    virtual Window* asWindow() { return nullptr; }
    virtual const Window* asWindow() const { return nullptr; }

    // Process-unique, never reused: lets posted work find a view again without holding it.
    uint64_t serial() const { return serial_; }

protected:
    // For classes whose views take no touches unless told to (labels, image views).
    void takeNoTouchesByDefault() { interaction_ = interactionByDefault_ = false; }

private:
    friend class ViewController;
    friend class Window;
    friend class Application;

    bool insertAt(std::shared_ptr<View> view, size_t index);
    size_t indexOf(const View* view) const;
    // Moves a subtree between windows: appearance callbacks and window hooks.
    static void notifyWillMove(View& root, Window* to);
    static void notifyDidMove(View& root, Window* from, Window* to);
    // Maps points between this view's bounds and its superview's (or, for a window, the
    // screen's).
    Point toParent(Point p) const;
    Point fromParent(Point p) const;
    static Point convertBetween(Point p, const View* from, const View* to);
    void layoutPass(bool& again);
    EdgeInsets computeSafeArea() const;

    std::string name_;
    uint64_t serial_;
    Point center_;
    Rect bounds_;
    AffineTransform transform_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    ViewController* controller_ = nullptr;
    int tag_ = 0;
    bool hidden_ = false;
    double alpha_ = 1;
    std::optional<Color> background_;
    bool interaction_ = true;
    bool interactionByDefault_ = true;  // what the dump takes as nothing to say
    bool multiTouch_ = false;
    double contentScale_;
    Layer layer_;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    bool needsLayout_ = true;
    bool safeAreaKnown_ = false;
    EdgeInsets safeArea_;
};

// Text outline of a view tree, one line per view, two spaces of indent per level:
//   Window "name" frame=(0 0; 375 667) key
//     View tag=3 frame=(0 44; 375 589) hidden alpha=0.5 bg=(1 0 0 1) safe=(0 0 34 0) ...
// Flags appear only when they differ from the defaults; a view controller's view says so.
std::string dumpViewTree(const View& root);

}  // namespace velto::port::ui
