#pragma once
// Layout constraints: one attribute of a view (an edge, a centre or a size) taken from another
// view's attribute, times a multiplier, plus a constant; or a size from the constant alone.
// Interface files make them (interface_file.h) and give each list to the view at the top of
// its tree; that view applies its list in order every time it lays out, before its own
// layoutSubviews, and the dump shows the list on its line. Screens keep a constraint to change
// its constant later: the change lays the owner out again.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velto::port::ui {

class View;

enum class LayoutAttribute { Left, Right, Top, Bottom, Width, Height, CenterX, CenterY };

// "left", "right", "top", "bottom", "width", "height", "centerX", "centerY".
std::string_view toString(LayoutAttribute attribute);
std::optional<LayoutAttribute> layoutAttributeNamed(std::string_view name);
// Width and height are sizes; the others are positions, horizontal or vertical.
bool isSizeAttribute(LayoutAttribute attribute);
bool isHorizontalAttribute(LayoutAttribute attribute);

class LayoutConstraint {
public:
    // item.attribute = toItem.toAttribute × multiplier + constant. Without toItem only a size
    // can be constrained, to the constant. Positions are read in item's superview's points (the
    // views must share an ancestor at layout); a position relates only to a position of the same
    // axis, a size only to a size.
    LayoutConstraint(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                     const std::shared_ptr<View>& toItem, LayoutAttribute toAttribute,
                     double multiplier, double constant);
    ~LayoutConstraint();
    LayoutConstraint(const LayoutConstraint&) = delete;
    LayoutConstraint& operator=(const LayoutConstraint&) = delete;

    // Null once the view is gone; a constraint whose views are gone (or have left the owner's
    // tree) does nothing.
    std::shared_ptr<View> firstItem() const { return item_.lock(); }
    LayoutAttribute firstAttribute() const { return attribute_; }
    std::shared_ptr<View> secondItem() const { return toItem_.lock(); }
    bool hasSecondItem() const { return hasToItem_; }
    LayoutAttribute secondAttribute() const { return toAttribute_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    // A change marks the owner for layout (screens change it inside an animation and lay out).
    // Values that are not finite are ignored.
    void setConstant(double constant);

    // The view that applies it (View::addConstraint), or nullptr.
    View* owner() const { return owner_; }

    // "name.attribute=other.attribute*m+c" with the views' names (their class when unnamed;
    // "superview" for the item's superview); "*m" only when m is not 1.
    std::string description() const;

private:
    friend class View;
    std::weak_ptr<View> item_;
    LayoutAttribute attribute_;
    std::weak_ptr<View> toItem_;
    bool hasToItem_;
    LayoutAttribute toAttribute_;
    double multiplier_;
    double constant_;
    View* owner_ = nullptr;
};

// Applies the owner's constraints in order (View's layout pass calls it). Within one pass, an
// edge set after the opposite edge of the same view stretches the view between them, a size
// set after only the far edge keeps that edge (and after a centre, the centre); otherwise a
// constraint moves the view and keeps its size.
void applyConstraints(View& owner);

}  // namespace velto::port::ui
