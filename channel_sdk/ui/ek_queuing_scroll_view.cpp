/*
 * Keeps an endless row of pages going with three slots, all of its work hanging on the layout
 * pass. displayView puts one page in the middle and sets location_ to -1; the next layoutSubviews
 * has updateForBounds ask the delegate for both neighbours. Later passes compare the offset with
 * the page width, shift the slots when a neighbour fills the view, and let updateInsets move the
 * offset back by the same distance. The focus is then worked out from the new slots. Pages that
 * drop out go to pools, from which the delegate can take them again through
 * reusableViewWithIdentifer.
 */
#include "channel_sdk/ui/ek_queuing_scroll_view.h"

#include <algorithm>

#include "channel_sdk/ui/dump_text.h"

namespace velto::channel_sdk {

std::string EKReusablePage::dumpDetails() const {
    std::string out;
    if (!reuseIdentifier_.empty()) out += " reuse=\"" + reuseIdentifier_ + "\"";
    if (nonreusable_) out += " nonreusable";
    if (focused_) out += " focused";
    return out;
}

EKQueuingScrollView::EKQueuingScrollView(const ui::Rect& frame) : ScrollView(frame) {
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setPagingEnabled(true);
    setContentSize({frame.width() * 3, frame.height()});
}

EKQueuingScrollViewDelegate* EKQueuingScrollView::queuingDelegate() const {
    // Null for no delegate and also for a plain scroll-view delegate; the queue then finds no
    // neighbours and reports no focus changes.
    return dynamic_cast<EKQueuingScrollViewDelegate*>(delegate());
}

void EKQueuingScrollView::addPage(const PageRef& page) {
    if (page) addSubview(page);
}

void EKQueuingScrollView::displayView(PageRef page) {
    recycleView(leftView_);
    if (leftView_) leftView_->removeFromSuperview();
    leftView_.reset();
    recycleView(rightView_);
    if (rightView_) rightView_->removeFromSuperview();
    rightView_.reset();
    // Makes the next updateForBounds fetch both neighbours instead of testing for a shift.
    location_ = -1;
    recycleView(centerView_);
    if (centerView_) centerView_->removeFromSuperview();
    addPage(page);
    centerView_ = page;
    setFocusView(page);
    setContentOffset({bounds().width(), 0});
    setNeedsLayout();
}

PageRef EKQueuingScrollView::reusableViewWithIdentifer(const std::string& identifier) {
    auto it = reusableViewSets_.find(identifier);
    if (it == reusableViewSets_.end() || it->second.empty()) return nullptr;
    // The page pooled last goes out first, and it leaves the pool before prepareForReuse runs, so
    // it cannot be handed out twice.
    PageRef page = std::move(it->second.back());
    it->second.pop_back();
    page->prepareForReuse();
    return page;
}

// Only files the page in its pool; taking it out of the view hierarchy is left to the caller.
void EKQueuingScrollView::recycleView(const PageRef& view) {
    if (!view || view->reuseIdentifier().empty() || view->nonreusable()) return;
    std::vector<PageRef>& pool = reusableViewSets_[view->reuseIdentifier()];
    if (std::find(pool.begin(), pool.end(), view) == pool.end()) pool.push_back(view);
}

bool EKQueuingScrollView::contentOffsetIsValid() const {
    const double x = contentOffset().x, w = bounds().width();
    // Exact comparison: at a width of 320 an offset of 320.5 in mid-drag fails, and the two scroll
    // methods then do nothing.
    return x == 0 || x == w || x == 2 * w;
}

void EKQueuingScrollView::scrollToNextPageAnimated(bool animated) {
    if (!contentOffsetIsValid()) return;
    const ui::Point at = contentOffset();
    targetContentOffset_ = {at.x + bounds().width(), at.y};
    setContentOffset(targetContentOffset_, animated);
}

void EKQueuingScrollView::scrollToPreviousPageAnimated(bool animated) {
    if (!contentOffsetIsValid()) return;
    const ui::Point at = contentOffset();
    targetContentOffset_ = {at.x - bounds().width(), at.y};
    setContentOffset(targetContentOffset_, animated);
}

void EKQueuingScrollView::locateTargetContentOffset() { setContentOffset(targetContentOffset_); }

std::vector<PageRef> EKQueuingScrollView::allViews() const {
    std::vector<PageRef> out;
    for (const PageRef* slot : {&leftView_, &centerView_, &rightView_})
        if (*slot) out.push_back(*slot);
    return out;
}

PageRef EKQueuingScrollView::calculateFocusView() const {
    const double x = bounds().minX(), w = bounds().width();
    const PageRef* chosen = &centerView_;
    // At a width of 320 the left page is chosen below 160, the right one above 480, and the middle
    // one from 160 to 480 inclusive.
    if (x < 0.5 * w) chosen = &leftView_;
    else if (x > 1.5 * w) chosen = &rightView_;
    return *chosen ? *chosen : centerView_;
}

void EKQueuingScrollView::setFocusView(PageRef view) {
    // Every layout pass ends here, so without this test the pages and the delegate would be told
    // of a focus change each time.
    if (view == focusView_) return;
    PageRef previous = focusView_;
    if (previous) {
        previous->setFocused(false);
        previous->didResignFocusPage();
    }
    if (view) {
        view->setFocused(true);
        view->didBecomeFocusPage();
    }
    // Stored after the page hooks and before the delegate call: the hooks still see the old page
    // in focusView(), the delegate sees the new one.
    focusView_ = std::move(view);
    if (EKQueuingScrollViewDelegate* d = queuingDelegate()) d->queuingScrollViewChangedFocusView(*this, previous.get());
}

ui::Rect EKQueuingScrollView::contentBounds() const {
    return {0, 0, bounds().width() - 2 * pagePadding_, bounds().height()};
}

ui::Rect EKQueuingScrollView::centerViewFrameForBounds(const ui::Rect& bounds) const {
    // With a width of 320 and padding 15 the middle page starts at 335 and is 290 wide; its
    // neighbours, a full 320 away, start at 15 and 655.
    return {bounds.width() + pagePadding_, 0, bounds.width() - 2 * pagePadding_, bounds.height()};
}

ui::Rect EKQueuingScrollView::leftViewFrameForBounds(const ui::Rect& bounds, const ui::Rect& centerFrame) const {
    return centerFrame.offsetBy(-bounds.width(), 0);
}

ui::Rect EKQueuingScrollView::rightViewFrameForBounds(const ui::Rect& bounds, const ui::Rect& centerFrame) const {
    return centerFrame.offsetBy(bounds.width(), 0);
}

void EKQueuingScrollView::layoutSubviews() {
    ScrollView::layoutSubviews();
    const ui::Rect b = bounds();
    // Stored without asking for another layout pass: this is the layout pass.
    storeContentSize({3 * b.width(), b.height()});
    updateForBounds(b);
    // Must follow updateForBounds, because a shift changes both the slots and the offset that the
    // choice depends on.
    setFocusView(calculateFocusView());
}

void EKQueuingScrollView::updateForBounds(const ui::Rect& bounds) {
    if (!centerView_) return;
    // Held here: a page may leave every slot (and the view) before this pass ends.
    const PageRef left = leftView_, center = centerView_, right = rightView_;
    const double x = bounds.minX(), w = bounds.width();
    EKQueuingScrollViewDelegate* d = queuingDelegate();

    bool changed = false, initialize = false;
    double translation = 0;
    if (location_ == -1) {
        PageRef before = d ? d->queuingScrollViewViewBeforeView(*this, *center) : nullptr;
        PageRef after = d ? d->queuingScrollViewViewAfterView(*this, *center) : nullptr;
        addPage(before);
        addPage(after);
        leftView_ = std::move(before);
        rightView_ = std::move(after);
        changed = initialize = true;
    } else if (w > 0 && right && x >= 2 * w) {
        // The right page fills the view. Shifting needs it: without a page the queue would
        // lose its middle (a long rubber-banded drag reaches here), and at zero width both
        // comparisons always hold, so nothing shifts before the view has a width.
        recycleView(left);
        // The delegate may supply one page object for both sides; removing it here would take out
        // the page that is about to become the middle one.
        if (left != right && left) left->removeFromSuperview();
        centerView_ = right;
        leftView_ = center;
        // Asked for only now, when the old left page is already pooled and detached, so the
        // delegate can hand that same page back for the right side.
        rightView_ = d ? d->queuingScrollViewViewAfterView(*this, *centerView_) : nullptr;
        addPage(rightView_);
        // At a width of 320 and an offset of 650 the new offset is 330, while the page's frame
        // moves from 655 to 335: it stays 5 points from the view's edge, and the shift cannot be
        // seen.
        translation = -w;
        changed = true;
    } else if (w > 0 && left && x <= 0) {
        // Mirror of the shift above: an offset of -10 becomes 310 at a width of 320.
        recycleView(right);
        if (left != right && right) right->removeFromSuperview();
        centerView_ = left;
        rightView_ = center;
        leftView_ = d ? d->queuingScrollViewViewBeforeView(*this, *centerView_) : nullptr;
        addPage(leftView_);
        translation = w;
        changed = true;
    }

    // Frames are set on each pass, shift or not, so the pages follow a new width or padding.
    const ui::Rect centerFrame = centerViewFrameForBounds(bounds);
    if (leftView_) leftView_->setFrame(leftViewFrameForBounds(bounds, centerFrame));
    if (centerView_) centerView_->setFrame(centerFrame);
    if (rightView_) rightView_->setFrame(rightViewFrameForBounds(bounds, centerFrame));

    // Skipped when the slots stayed the same, which leaves a drag in progress with its own offset.
    if (changed) updateInsets(bounds, translation, initialize);
}

void EKQueuingScrollView::updateInsets(const ui::Rect& bounds, double offsetTranlation, bool initialize) {
    const double w = bounds.width(), x = bounds.minX();
    // A side without a page cannot be scrolled into (an inset of -w); one with a page lets the
    // drag run on past the three pages, and the next shift brings the offset back.
    const double leftInset = leftView_ ? 10 * w : -w;
    // For a lone page 320 wide both insets are -320, which leaves 320 as the only resting offset
    // in the 960-point content.
    const double rightInset = rightView_ ? 10 * w : -w;
    const ui::EdgeInsets insets{0, leftInset, 0, rightInset};
    if (insets != contentInset()) setContentInset(insets);
    // Leaving -1 ends the first-pass state. A side found empty is not asked for again until a
    // shift or displayView.
    if (leftView_ && rightView_) location_ = 2;
    else if (rightView_) location_ = 1;
    else if (leftView_) location_ = 3;
    else location_ = 0;
    // Uses the x read from the caller's bounds before the insets were set, so an offset moved by
    // the inset change does not enter the sum.
    setContentOffset(initialize ? ui::Point{w, 0} : ui::Point{x + offsetTranlation, 0});
}

std::string EKQueuingScrollView::dumpDetails() const {
    return ScrollView::dumpDetails() + " location=" + std::to_string(location_) + " padding=" + dumpNumber(pagePadding_);
}

}  // namespace velto::channel_sdk
