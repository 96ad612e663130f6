#pragma once
// Layers: what a view is drawn through, and the layers the screens add to it. Every view owns one
// backing Layer (its corner radius, border, shadow, clipping, mask and sublayers; its geometry,
// opacity and background are the view's own); shape, gradient and replicator layers are
// standalone layers with their own geometry that live in a layer's sublayers. A basic animation
// moves one value of a layer over time read from port/dispatch's Clock: nothing steps it, the
// painter asks for the value at the time it paints (drawing.h calls paintSublayers and the
// effects below). Changes take effect at once: there are no implicit animations. Main thread
// only.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/dispatch/clock.h"
#include "port/ui/base/geometry.h"

typedef struct _cairo cairo_t;

namespace velto::port::ui {

class View;

// A path of lines, curves and arcs in a layer's points (the platform's bezier path, y down).
class BezierPath {
public:
    enum class Corner : unsigned { topLeft = 1, topRight = 2, bottomLeft = 4, bottomRight = 8, all = 15 };

    static BezierPath rect(const Rect& r);
    static BezierPath oval(const Rect& r);
    static BezierPath roundedRect(const Rect& r, double radius);
    // Rounds only the given corners (a mask of Corner values) with radii (width, height), each
    // limited to half the rectangle's side.
    static BezierPath roundedRect(const Rect& r, unsigned corners, Size radii);
    // An arc around center from startAngle to endAngle (radians, 0 along +x; clockwise on the
    // screen is increasing angle).
    static BezierPath arc(Point center, double radius, double startAngle, double endAngle, bool clockwise);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point control1, Point control2);
    void quadCurveTo(Point end, Point control);
    // Joins the current point to the arc's start with a line when there is one.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void close();
    void append(const BezierPath& other);
    bool isEmpty() const { return elements_.empty(); }
    // The box of all points and control points.
    Rect bounds() const;

    // Replays the path into cr's current path.
    void addTo(cairo_t* cr) const;
    bool operator==(const BezierPath&) const = default;
    uint64_t digest() const;

private:
    enum class Op : uint8_t { move, line, curve, close, arc, arcNegative };
    struct Element {
        Op op;
        double v[6];
        bool operator==(const Element&) const = default;
    };
    std::vector<Element> elements_;
};

// The platform's media timing functions (cubic Béziers through (0,0) and (1,1)).
enum class TimingFunction { linear, easeIn, easeOut, easeInEaseOut, defaultTiming };
// Progress through the curve at linear progress t in 0..1.
double applyTiming(TimingFunction f, double t);

// Moves one scalar of a layer from fromValue to toValue. Key paths: "opacity", "strokeStart",
// "strokeEnd", "transform.scale" (and ".x", ".y"), "transform.rotation" (and ".z"),
// "transform.translation.x" and ".y", "cornerRadius", "shadowOpacity". The transform ones
// replace that part of the layer's transform and keep the rest.
struct BasicAnimation {
    std::string keyPath;
    double fromValue = 0;
    double toValue = 0;
    // Seconds of one pass; 0 means the platform's 0.25.
    double duration = 0;
    // Passes; 0 means one; std::numeric_limits<float>::max() or infinity runs for good.
    double repeatCount = 0;
    bool removedOnCompletion = true;
    TimingFunction timingFunction = TimingFunction::linear;

    static bool knownKeyPath(const std::string& keyPath);
    double effectiveDuration() const { return duration > 0 ? duration : 0.25; }
    double totalDuration() const;
};

class Layer {
public:
    enum class LineCap { butt, round, square };

    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    virtual std::string className() const { return "Layer"; }
    std::string name;

    // --- appearance (kept here for views and standalone layers alike) ------------------------
    double borderWidth = 0;
    Color borderColor = Color::black();
    double cornerRadius = 0;
    bool opaque = false;
    // Clips content, sublayers and subviews to the rounded bounds; a clipping layer casts no
    // shadow, as on the platform.
    bool masksToBounds = false;
    // The shadow follows the alpha of what the layer paints (background, content, sublayers,
    // subviews), or shadowPath when one is set; shadowRadius is the blur's standard deviation
    // in points.
    Color shadowColor = Color::black();
    double shadowOpacity = 0;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    std::optional<BezierPath> shadowPath;
    // Paints the layer (and a view its subviews) only where the mask paints, by the mask's alpha;
    // the mask's frame is in this layer's bounds.
    std::shared_ptr<Layer> mask;

    bool castsShadow() const { return !masksToBounds && shadowOpacity > 0 && shadowColor.alpha > 0; }
    // How far the shadow reaches past the painted area (offset plus three standard deviations).
    double shadowReach() const;

    // --- geometry: a view's backing layer answers with the view's ----------------------------
    Rect bounds() const;
    void setBounds(const Rect& r);
    Point position() const;
    void setPosition(Point p);
    // Unit point of the bounds that sits at the position; the centre unless set.
    Point anchorPoint() const;
    void setAnchorPoint(Point p);
    Rect frame() const;
    void setFrame(const Rect& r);
    AffineTransform transform() const;
    void setTransform(const AffineTransform& t);
    double opacity() const;
    void setOpacity(double opacity);
    bool isHidden() const;
    void setHidden(bool hidden);
    std::optional<Color> backgroundColor() const;
    void setBackgroundColor(std::optional<Color> c);
    // The view this layer backs, or nullptr.
    View* view() const { return view_; }

    // --- tree ----------------------------------------------------------------------------------
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }
    // Refuses null, itself, an ancestor and a view's backing layer; moves the layer from its old
    // superlayer.
    bool addSublayer(std::shared_ptr<Layer> layer);
    bool insertSublayer(std::shared_ptr<Layer> layer, size_t index);
    // The superlayer drops its reference: a layer nobody else holds is destroyed here.
    void removeFromSuperlayer();

    // --- animations ----------------------------------------------------------------------------
    // Adds a copy starting now; an empty key gets one of its own; a key in use replaces that
    // animation. Refuses unknown key paths.
    bool addAnimation(const BasicAnimation& animation, const std::string& key = {});
    // The animation under key, or nullptr once removed (finished ones go when removedOnCompletion).
    const BasicAnimation* animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimation(const std::string& key);
    // On a view's layer this ends the view's animations too (animation.h).
    void removeAllAnimations();
    bool hasAnimations() const;

    // The value of keyPath that the layer shows at the current Clock time, delayed by delay
    // seconds (a replicator's instances run late): model unless an animation covers it.
    double presentationValue(const std::string& keyPath, double model, double delay = 0) const;
    AffineTransform presentationTransform(double delay = 0) const;
    // model with the parts that transform animations move replaced by their values.
    AffineTransform animatedTransform(const AffineTransform& model, double delay = 0) const;
    double presentationOpacity(double delay = 0) const;

    // --- drawing -------------------------------------------------------------------------------
    // What a layer kind paints over its background, in its bounds' points (delay as above).
    virtual void drawContent(cairo_t* /*cr*/, double /*delay*/) const {}
    // Equal digests paint equal pixels (geometry, values at the current time, sublayers).
    virtual uint64_t digest() const;
    // Extra text for the dump after the common fields, starting with a space.
    virtual std::string dumpDetails() const { return {}; }

protected:
    // Where an added animation's time is counted from.
    struct Running {
        BasicAnimation animation;
        Clock::TimePoint begin;
    };
    // Applies animations at the current time less delay; prunes finished ones when asked.
    bool animatedValue(const std::string& keyPath, double delay, double& out) const;
    void pruneFinished() const;

private:
    friend class View;
    View* view_ = nullptr;
    Layer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Rect bounds_;
    Point position_;
    Point anchor_{0.5, 0.5};
    AffineTransform transform_;
    double opacity_ = 1;
    bool hidden_ = false;
    std::optional<Color> background_;
    mutable std::map<std::string, Running> animations_;
    uint64_t nextKey_ = 0;
};

class ShapeLayer : public Layer {
public:
    std::string className() const override { return "ShapeLayer"; }
    std::optional<BezierPath> path;
    // The platform's defaults: filled black, not stroked.
    std::optional<Color> fillColor = Color::black();
    std::optional<Color> strokeColor;
    double lineWidth = 1;
    LineCap lineCap = LineCap::butt;
    // The stroked part of the path, as fractions of its length (0..1; the fill is whole).
    double strokeStart = 0;
    double strokeEnd = 1;

    void drawContent(cairo_t* cr, double delay) const override;
    uint64_t digest() const override;
    std::string dumpDetails() const override;
};

class GradientLayer : public Layer {
public:
    std::string className() const override { return "GradientLayer"; }
    std::vector<Color> colors;
    // Stops 0..1 for the colours; empty spreads them evenly.
    std::vector<double> locations;
    // In unit coordinates of the bounds: top to bottom unless set.
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};

    void drawContent(cairo_t* cr, double delay) const override;
    uint64_t digest() const override;
    std::string dumpDetails() const override;
};

// Paints its sublayers instanceCount times: instance k is moved by instanceTransform applied k
// times (about the replicator's centre), runs its animations k × instanceDelay seconds late,
// and has its alpha changed by k × instanceAlphaOffset.
class ReplicatorLayer : public Layer {
public:
    std::string className() const override { return "ReplicatorLayer"; }
    int instanceCount = 1;
    AffineTransform instanceTransform;
    double instanceDelay = 0;
    double instanceAlphaOffset = 0;

    uint64_t digest() const override;
    std::string dumpDetails() const override;
};

// --- painting (drawing.cpp and the layers themselves) ----------------------------------------
// cr's user space is the superlayer's bounds; paints layer with its subtree.
void paintLayer(cairo_t* cr, const Layer& layer, double delay = 0);
// Paints layer's sublayers (replicated where it is a replicator); cr's user space is layer's
// bounds.
void paintSublayers(cairo_t* cr, const Layer& layer, double delay = 0);
// Paints body (which draws the layer's own painting in its bounds' space) with the layer's
// shadow below and through its mask. area bounds what body paints, in the same space.
void paintWithEffects(cairo_t* cr, const Layer& layer, const Rect& area, double delay,
                      const std::function<void()>& body);
// Strokes the layer's border inside bounds b, its corners rounded by radius.
void strokeBorder(cairo_t* cr, const Layer& layer, const Rect& b, double radius);
// Appends the rounded rectangle of r with radius (limited to half a side) to cr's path.
void appendRoundedRect(cairo_t* cr, const Rect& r, double radius);
// Where the layer's sublayers paint, in its bounds' points (their frames, shadows included).
Rect sublayersExtent(const Layer& layer);
// The layer's own flags for the dump (" radius=5 shadow=..."; a view's clipping is not
// repeated there), and one line per sublayer and mask, indented by depth.
std::string layerDumpDetails(const Layer& layer);
std::string dumpSublayers(const Layer& layer, int depth);

}  // namespace velto::port::ui
