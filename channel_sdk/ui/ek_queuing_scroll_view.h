#pragma once
// EKQueuingScrollView: a horizontally paging scroll view over an open-ended sequence of pages
// that holds at most three page views (the middle page and its neighbours) in a content three
// pages wide. When a neighbour fills the view, the slots shift by one page, the delegate is
// asked for the next neighbour and the offset moves back a page, so scrolling goes on as long as
// the delegate has pages. Pages that leave the slots are pooled by reuse identifier. The emoji
// keyboard owns it; it runs on port/ui's ScrollView (drags, paging and deceleration on the
// Clock) and does its work in layout passes. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "port/ui/views/scroll_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class EKQueuingScrollView;

// A page of the queue: a view that can be pooled and handed out again.
class EKReusablePage : public ui::View {
public:
    using View::View;

    // Called when the page leaves a pool, before it is handed out again.
    virtual void prepareForReuse() = 0;
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
    // Never pooled when set.
    bool nonreusable() const { return nonreusable_; }
    void setNonreusable(bool nonreusable) { nonreusable_ = nonreusable; }
    bool focused() const { return focused_; }
    void setFocused(bool focused) { focused_ = focused; }
    // Told after focused changed; nothing by default.
    virtual void didBecomeFocusPage() {}
    virtual void didResignFocusPage() {}

    std::string dumpDetails() const override;

private:
    std::string reuseIdentifier_;
    bool nonreusable_ = false;
    bool focused_ = false;
};

using PageRef = std::shared_ptr<EKReusablePage>;

// The queue's scroll-view delegate also supplies the pages.
class EKQueuingScrollViewDelegate : public ui::ScrollViewDelegate {
public:
    // The page before or after view, or none at that end of the sequence.
    virtual PageRef queuingScrollViewViewBeforeView(EKQueuingScrollView& queue, EKReusablePage& view) = 0;
    virtual PageRef queuingScrollViewViewAfterView(EKQueuingScrollView& queue, EKReusablePage& view) = 0;
    // The focus moved to queue.focusView(); nothing by default.
    virtual void queuingScrollViewChangedFocusView(EKQueuingScrollView& /*queue*/, EKReusablePage* /*previousFocusView*/) {}
};

class EKQueuingScrollView : public ui::ScrollView {
public:
    // No scroll indicators, paging on, content three frames wide, pagePadding 15.
    explicit EKQueuingScrollView(const ui::Rect& frame = ui::Rect());
    std::string className() const override { return "EKQueuingScrollView"; }

    // The scroll view's own delegate, when it is a queue delegate (set it with setDelegate; it
    // is not owned and must outlive the view or be unset).
    EKQueuingScrollViewDelegate* queuingDelegate() const;

    // Gap kept free at each side of a page inside its slot.
    double pagePadding() const { return pagePadding_; }
    void setPagePadding(double padding) { pagePadding_ = padding; }

    const PageRef& leftView() const { return leftView_; }
    const PageRef& centerView() const { return centerView_; }
    const PageRef& rightView() const { return rightView_; }
    const PageRef& focusView() const { return focusView_; }
    // -1 not laid out since displayView; 0 a single page; 1 the first page (right neighbour
    // only); 2 both neighbours; 3 the last page (left neighbour only).
    int64_t location() const { return location_; }
    ui::Point targetContentOffset() const { return targetContentOffset_; }

    // Starts the queue afresh around page: the old pages go to the pools, page becomes the
    // middle page and the focus, and the next layout pass fetches its neighbours.
    void displayView(PageRef page);
    // One pooled page for the identifier, after its prepareForReuse; none when there is none.
    PageRef reusableViewWithIdentifer(const std::string& identifier);
    // From a resting offset only (contentOffsetIsValid): one page on or back.
    void scrollToNextPageAnimated(bool animated);
    void scrollToPreviousPageAnimated(bool animated);
    void locateTargetContentOffset();
    // True when the horizontal offset is exactly 0, w or 2w.
    bool contentOffsetIsValid() const;
    // The filled slots, left to right.
    std::vector<PageRef> allViews() const;
    // The page that covers the middle of the view (the middle page when that slot is empty).
    PageRef calculateFocusView() const;
    void setFocusView(PageRef view);
    // Pools the page unless it has no identifier or is nonreusable.
    void recycleView(const PageRef& view);
    // The size a page gets: (0, 0, w - 2 padding, h).
    ui::Rect contentBounds() const;

    // The slot frames for the given bounds.
    ui::Rect centerViewFrameForBounds(const ui::Rect& bounds) const;
    ui::Rect leftViewFrameForBounds(const ui::Rect& bounds, const ui::Rect& centerFrame) const;
    ui::Rect rightViewFrameForBounds(const ui::Rect& bounds, const ui::Rect& centerFrame) const;
    // Fetches the neighbours on the first pass, or shifts the slots by a page when a neighbour
    // fills the view, then places the pages.
    void updateForBounds(const ui::Rect& bounds);
    // Insets that match the filled slots, and the offset moved by offsetTranlation (or to the
    // middle page when initialising).
    void updateInsets(const ui::Rect& bounds, double offsetTranlation, bool initialize);

    void layoutSubviews() override;
    std::string dumpDetails() const override;

private:
    void addPage(const PageRef& page);

    double pagePadding_ = 15;
    PageRef leftView_, centerView_, rightView_, focusView_;
    int64_t location_ = -1;
    // Pools by identifier; each page at most once.
    std::map<std::string, std::vector<PageRef>> reusableViewSets_;
    ui::Point targetContentOffset_;
};

}  // namespace velto::channel_sdk
