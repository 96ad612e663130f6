#pragma once
// Progress views: a bar that fills its track from the left by a fraction. The default style's
// bar is kBarHeight points high, centred vertically in the bounds (a taller frame does not make
// it thicker; a scale transform does). The track and the filled part take the tints. Main
// thread only.
#include <string>

#include "port/ui/core/view.h"

namespace velto::port::ui {

class ProgressView : public View {
public:
    enum class Style { Default, Bar };
    static constexpr double kBarHeight = 2;

    using View::View;
    std::string className() const override { return "ProgressView"; }

    // Clamped to 0..1; not a number counts as 0.
    float progress() const { return progress_; }
    void setProgress(float progress);
    Style style() const { return style_; }
    void setStyle(Style style) { style_ = style; }
    // The platform's blue and light grey unless set.
    const Color& progressTintColor() const { return progressTint_; }
    void setProgressTintColor(const Color& color) { progressTint_ = color; }
    const Color& trackTintColor() const { return trackTint_; }
    void setTrackTintColor(const Color& color) { trackTint_ = color; }

    // The bar's rectangle in the bounds, and its filled part.
    Rect trackRect() const;
    Rect filledRect() const;

    Size sizeThatFits(Size size) const override { return {size.width, kBarHeight}; }
    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return true; }
    uint64_t contentDigest() const override;
    std::string dumpDetails() const override;

private:
    float progress_ = 0;
    Style style_ = Style::Default;
    Color progressTint_{0, 0.478, 1, 1};
    Color trackTint_{0.71, 0.71, 0.71, 1};
};

}  // namespace velto::port::ui
