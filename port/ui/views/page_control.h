#pragma once
// The page control: a row of dots, the current page's in its own colour. A tap left or right
// of the middle steps one page that way and sends ValueChanged. Main thread only.
#include <string>

#include "port/ui/views/control.h"

namespace velto::port::ui {

class PageControl : public Control {
public:
    using Control::Control;
    std::string className() const override { return "PageControl"; }

    static constexpr double kDotSize = 7;
    static constexpr double kDotSpacing = 9;  // between two dots

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int pages);
    // Clamped to the pages.
    int currentPage() const { return current_; }
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesSingle_; }
    void setHidesForSinglePage(bool hides) { hidesSingle_ = hides; }
    const Color& pageIndicatorTintColor() const { return dot_; }
    void setPageIndicatorTintColor(const Color& c) { dot_ = c; }
    const Color& currentPageIndicatorTintColor() const { return currentDot_; }
    void setCurrentPageIndicatorTintColor(const Color& c) { currentDot_ = c; }

    // The dots' width (and the platform's 37-point height).
    static Size sizeForNumberOfPages(int pages);
    // The centre of a dot in the control's points.
    Point dotCenter(int page) const;

    Size sizeThatFits(Size size) const override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void draw(DrawContext& context) const override;
    bool paintsContent() const override { return pages_ > 1 || (pages_ == 1 && !hidesSingle_); }
    uint64_t contentDigest() const override;
    std::string dumpDetails() const override;

private:
    int pages_ = 0, current_ = 0;
    bool hidesSingle_ = false;
    Color dot_{1, 1, 1, 0.35}, currentDot_{1, 1, 1, 1};
};

}  // namespace velto::port::ui
