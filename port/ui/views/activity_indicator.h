#pragma once
// The activity indicator: twelve spokes around the centre whose brightness turns once a second
// while it animates, in its style's colour unless one is set. Stopped with hidesWhenStopped
// (the default) it is hidden, as the platform's is; starting shows it. The turn is read from the
// process Clock when it is drawn, so frames on the virtual clock show a known phase. Main
// thread only.
#include <optional>

#include "port/ui/core/view.h"

namespace velto::port::ui {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    // Sized for the style (37 points for the large one, 20 for the others), hidden until started.
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    // The given frame; the spokes scale with the smaller side.
    ActivityIndicatorView(ActivityIndicatorStyle style, const Rect& frame);
    std::string className() const override { return "ActivityIndicatorView"; }

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle style) { style_ = style; }
    // The spokes' colour: the style's (white or grey) unless set.
    Color color() const;
    void setColor(std::optional<Color> color) { color_ = color; }

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    // Which of the twelve spokes is brightest now (0 at twelve o'clock, clockwise); while
    // stopped the picture holds still at 0.
    int phase() const;

    Size sizeThatFits(Size size) const override;
    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return true; }
    uint64_t contentDigest() const override;
    std::string dumpDetails() const override;

private:
    ActivityIndicatorStyle style_;
    std::optional<Color> color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    double startedAt_ = 0;  // Clock seconds
};

}  // namespace velto::port::ui
