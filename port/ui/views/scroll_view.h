#pragma once
// Scroll views: a viewport on content larger than the view. The content offset is the bounds'
// origin; insets widen the range the offset may take. Dragging comes from touches (the view
// observes those that begin on it or its subviews and claims them once they move), and a
// release either decelerates to a stop or, with paging, settles on a page; both run on the
// Clock (port/dispatch) one display refresh at a time. Offsets set with animation move the same
// way and end with one call. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/ui/core/view.h"

namespace velto::port::ui {

class ScrollView;
class RefreshHeader;
class AutoRefreshFooter;

// Every method has a do-nothing default, as the platform's are optional. Not owned by the view:
// it must outlive it or be unset.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    // velocity in points a second; target may be changed (clamped to the range afterwards).
    virtual void scrollViewWillEndDragging(ScrollView&, Point /*velocity*/, Point& /*target*/) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = Rect());
    ~ScrollView() override;
    std::string className() const override { return "ScrollView"; }

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    // Without animation: moves at once (stopping any motion; a drag carries on from there) and
    // tells the delegate it scrolled. With animation: moves over kAnimationSeconds on the Clock, then calls
    // scrollViewDidEndScrollingAnimation once (not when a drag or another offset stops it).
    void setContentOffset(Point offset, bool animated = false);
    const EdgeInsets& contentInset() const { return inset_; }
    void setContentInset(const EdgeInsets& inset);
    // The smallest and largest offsets a resting view takes.
    Point minContentOffset() const;
    Point maxContentOffset() const;

    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    // Releases settle on multiples of the bounds' size.
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool paging) { paging_ = paging; }
    // Dragging past the ends follows the finger at half the distance and springs back.
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    // Drags along an axis whose content fits are taken only when the axis always bounces.
    bool alwaysBounceVertical() const { return alwaysBounceV_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceV_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceH_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceH_ = b; }
    bool showsVerticalScrollIndicator() const { return showsV_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsV_ = shows; }
    bool showsHorizontalScrollIndicator() const { return showsH_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsH_ = shows; }

    // Pull-to-refresh (refresh_control.h): a new one replaces the old; nullptr removes it.
    const std::shared_ptr<RefreshHeader>& refreshHeader() const { return header_; }
    void setRefreshHeader(std::shared_ptr<RefreshHeader> header);
    const std::shared_ptr<AutoRefreshFooter>& refreshFooter() const { return footer_; }
    void setRefreshFooter(std::shared_ptr<AutoRefreshFooter> footer);

    bool isTracking() const { return tracking_ != nullptr; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return motion_ == Motion::Decelerating; }
    bool isScrollAnimating() const { return motion_ == Motion::Animating; }

    // Points a finger moves before the view takes the touch as a drag.
    static constexpr double kDragSlop = 10;
    static constexpr double kAnimationSeconds = 0.3;

    bool observesTouches() const override { return true; }
    bool observeTouch(Touch& touch, const Event& event) override;
    std::string dumpDetails() const override;

protected:
    // For subclasses that size their content during layout (no new layout request).
    void storeContentSize(Size size);
    // A touch that went up without becoming a drag (and did not catch a moving view), at a
    // point of the content; the table view selects its row.
    virtual void didTap(Point /*p*/, const Touch& /*touch*/) {}

private:
    enum class Motion { None, Decelerating, Animating };
    bool canScrollX() const;
    bool canScrollY() const;
    void setOffsetInternal(Point p);
    Point clampOffset(Point p) const;
    Point rubberBand(Point p) const;
    Point velocity() const;
    void startMotion(Motion motion, Point target, double seconds);
    void stopMotion();
    void tick();

    Size contentSize_;
    EdgeInsets inset_;
    std::shared_ptr<RefreshHeader> header_;
    std::shared_ptr<AutoRefreshFooter> footer_;
    ScrollViewDelegate* delegate_ = nullptr;
    bool scrollEnabled_ = true, paging_ = false, bounces_ = true;
    bool alwaysBounceV_ = false, alwaysBounceH_ = false, showsV_ = true, showsH_ = true;

    // The touch being followed, where it began and the offset then.
    const Touch* tracking_ = nullptr;
    bool dragging_ = false;
    bool caught_ = false;  // the touch stopped a moving view
    Point touchStart_, offsetStart_;
    struct Sample {
        double time;
        Point p;
    };
    std::vector<Sample> samples_;

    Motion motion_ = Motion::None;
    uint64_t timer_ = 0;
    Point from_, to_;
    double startTime_ = 0, seconds_ = 0;
};

}  // namespace velto::port::ui
