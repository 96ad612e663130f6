/*
 * Applies layout constraints in one pass over the owner's list, with no solver: each constraint
 * reads the frames as earlier ones left them, so list order decides the result. For each
 * constraint, applyConstraints works out a target value, splits the item's frame into two Axis
 * records, lets set change one of them and writes the frame back. A Pinned record for each item
 * lasts for that pass and tells set which attributes earlier constraints fixed. The name table
 * serves both directions of the text conversion.
 */
#include "port/ui/core/layout_constraint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "port/ui/core/view.h"

namespace velto::port::ui {

namespace {

constexpr std::pair<LayoutAttribute, std::string_view> kNames[] = {
    {LayoutAttribute::Left, "left"},       {LayoutAttribute::Right, "right"},
    {LayoutAttribute::Top, "top"},         {LayoutAttribute::Bottom, "bottom"},
    {LayoutAttribute::Width, "width"},     {LayoutAttribute::Height, "height"},
    {LayoutAttribute::CenterX, "centerX"}, {LayoutAttribute::CenterY, "centerY"},
};

std::string nameOf(const View& v) { return v.name().empty() ? v.className() : v.name(); }

double read(const Rect& r, LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::Left: return r.minX();
        case LayoutAttribute::Right: return r.maxX();
        case LayoutAttribute::Top: return r.minY();
        case LayoutAttribute::Bottom: return r.maxY();
        case LayoutAttribute::Width: return r.width();
        case LayoutAttribute::Height: return r.height();
        case LayoutAttribute::CenterX: return r.midX();
        case LayoutAttribute::CenterY: return r.midY();
    }
    return 0;
}

// Which attributes a pass has set on one view so far.
struct Pinned {
    unsigned bits = 0;
    // One bit for each enumerator value: Width has the value 4, so it is bit 16.
    bool has(LayoutAttribute a) const { return bits & (1u << int(a)); }
    void add(LayoutAttribute a) { bits |= 1u << int(a); }
};

// One axis of a frame: origin and length, and the attributes of that axis.
struct Axis {
    double origin, length;
    LayoutAttribute nearEdge, farEdge, centre, size;
};

// Expects pinned to hold only the attributes set by earlier constraints; the caller adds a
// afterwards.
void set(Axis& ax, LayoutAttribute a, double v, const Pinned& pinned) {
    if (a == ax.size) {
        double len = std::max(0.0, v);
        // Origin 10 and length 50 end at 60. With the far edge pinned, a new length of 30 moves
        // the origin to 30 and the end stays at 60; with the centre pinned, the origin moves to 20
        // and the centre stays at 35.
        if (pinned.has(ax.farEdge) && !pinned.has(ax.nearEdge)) ax.origin += ax.length - len;
        else if (pinned.has(ax.centre) && !pinned.has(ax.nearEdge)) ax.origin += (ax.length - len) / 2;
        ax.length = len;
    } else if (a == ax.nearEdge) {
        // The length must be worked out before the origin is overwritten, because the far edge is
        // known only as their sum. A value beyond that edge gives length 0.
        if (pinned.has(ax.farEdge)) ax.length = std::max(0.0, ax.origin + ax.length - v);
        ax.origin = v;
    } else if (a == ax.farEdge) {
        if (pinned.has(ax.nearEdge)) ax.length = std::max(0.0, v - ax.origin);
        else ax.origin = v - ax.length;
    } else {
        // A centre moves the whole span even when an edge was pinned earlier.
        ax.origin = v - ax.length / 2;
    }
}

}  // namespace

std::string_view toString(LayoutAttribute attribute) {
    for (const auto& [a, n] : kNames)
        if (a == attribute) return n;
    return "?";
}

std::optional<LayoutAttribute> layoutAttributeNamed(std::string_view name) {
    // The match is exact, including case: "centerx" finds nothing.
    for (const auto& [a, n] : kNames)
        if (n == name) return a;
    return std::nullopt;
}

bool isSizeAttribute(LayoutAttribute a) { return a == LayoutAttribute::Width || a == LayoutAttribute::Height; }

bool isHorizontalAttribute(LayoutAttribute a) {
    return a == LayoutAttribute::Left || a == LayoutAttribute::Right || a == LayoutAttribute::Width ||
           a == LayoutAttribute::CenterX;
}

// hasToItem_ is stored apart because an expired weak pointer looks the same as one that was never
// set. A multiplier that is not finite becomes 1, and such a constant becomes 0.
LayoutConstraint::LayoutConstraint(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                                   const std::shared_ptr<View>& toItem, LayoutAttribute toAttribute,
                                   double multiplier, double constant)
    : item_(item), attribute_(attribute), toItem_(toItem), hasToItem_(toItem != nullptr),
      toAttribute_(toAttribute), multiplier_(std::isfinite(multiplier) ? multiplier : 1),
      constant_(std::isfinite(constant) ? constant : 0) {}

LayoutConstraint::~LayoutConstraint() = default;

void LayoutConstraint::setConstant(double constant) {
    if (!std::isfinite(constant) || constant == constant_) return;
    constant_ = constant;
    // Without an owner the new constant is just stored, and a later pass reads it.
    if (owner_) owner_->setNeedsLayout();
}

std::string LayoutConstraint::description() const {
    auto item = item_.lock();
    std::string out = (item ? nameOf(*item) : std::string("(gone)")) + "." + std::string(toString(attribute_)) + "=";
    if (hasToItem_) {
        auto to = toItem_.lock();
        if (!to) out += "(gone)";
        else if (item && item->superview() == to.get()) out += "superview";
        else out += nameOf(*to);
        out += "." + std::string(toString(toAttribute_));
        if (multiplier_ != 1) out += "*" + numberText(multiplier_);
        // A zero constant is dropped here but printed when it stands alone, where it is the whole
        // right side.
        if (constant_ != 0) out += (constant_ < 0 ? "" : "+") + numberText(constant_);
    } else {
        out += numberText(constant_);
    }
    return out;
}

void applyConstraints(View& owner) {
    std::map<const View*, Pinned> pinned;
    // A copy: a view's setFrame may run code that changes the list.
    auto list = owner.constraints();
    for (const auto& c : list) {
        auto item = c->firstItem();
        // Skipped before pinned is touched, so a constraint without effect cannot influence later
        // ones.
        if (!item || !item->isDescendantOf(&owner)) continue;
        View* sup = item->superview();
        LayoutAttribute a = c->firstAttribute();
        double value = c->constant();
        if (c->hasSecondItem()) {
            auto to = c->secondItem();
            // A second view that has gone skips the constraint; going on would apply the bare
            // constant as the value.
            if (!to || !to->isDescendantOf(&owner)) continue;
            double related;
            if (isSizeAttribute(a)) {
                related = read(to->bounds(), c->secondAttribute());
            } else {
                // Positions need the item's superview; the related view must be in the same tree.
                if (!sup || !sup->isDescendantOf(&owner)) continue;
                // Frames are in the superview's coordinates, so the related rectangle is converted
                // to them before an edge or centre is read.
                related = read(to->convertRect(to->bounds(), sup), c->secondAttribute());
            }
            // A related width of 200 with multiplier 0.5 and constant -16 gives 84.
            value += related * c->multiplier();
        }
        // Finite factors can still overflow when multiplied, and an infinite value would spoil the
        // frame.
        if (!std::isfinite(value)) continue;
        Rect f = item->frame();
        Pinned& p = pinned[item.get()];
        Axis h{f.minX(), f.width(), LayoutAttribute::Left, LayoutAttribute::Right,
               LayoutAttribute::CenterX, LayoutAttribute::Width};
        Axis v{f.minY(), f.height(), LayoutAttribute::Top, LayoutAttribute::Bottom,
               LayoutAttribute::CenterY, LayoutAttribute::Height};
        set(isHorizontalAttribute(a) ? h : v, a, value, p);
        // Recorded even when the frame stays the same, since later constraints on this view must
        // still respect the attribute.
        p.add(a);
        Rect next(h.origin, v.origin, h.length, v.length);
        if (next != f) item->setFrame(next);
    }
}

}  // namespace velto::port::ui
