/*
 * Adds pull-to-refresh above a scroll view's content and load-more below it. Both parts share one
 * base: a state change retitles the label, and entering Refreshing through beginRefreshing posts
 * the action to the main loop. Scrolling, the end of a drag, a tap on the footer or a direct call
 * can start it; the action's finish is not tracked, so the user of the control has to end the
 * refresh. Room is made in the scroll view's content inset, by the header while it is open and by
 * the footer while it is attached, and each gives back what it added.
 */
#include "port/ui/views/refresh_control.h"

#include <algorithm>

#include "port/dispatch/run_loop.h"
#include "port/ui/core/touch.h"
#include "port/ui/views/scroll_view.h"

namespace velto::port::ui {

const char* refreshStateName(RefreshState s) {
    switch (s) {
        case RefreshState::Idle: return "idle";
        case RefreshState::Pulling: return "pulling";
        case RefreshState::Refreshing: return "refreshing";
        case RefreshState::NoMoreData: return "noMoreData";
    }
    return "?";
}

// --- RefreshComponent ---------------------------------------------------------------------------

RefreshComponent::RefreshComponent(std::function<void()> action)
    : action_(std::move(action)), label_(std::make_shared<Label>()) {
    label_->setFont(Font::systemFont(14));
    label_->setTextColor(Color{0.35, 0.35, 0.35, 1});
    addSubview(label_);
}

// Posted actions look at this flag before they touch the component.
RefreshComponent::~RefreshComponent() { *alive_ = false; }

void RefreshComponent::setTitle(const std::string& title, RefreshState state) {
    titles_[state] = title;
    // Sets the same state again so that a new title for it shows at once.
    setState(state_);
}

const std::string& RefreshComponent::title(RefreshState state) const {
    // Static, so that a reference to it stays valid after the return.
    static const std::string none;
    auto it = titles_.find(state);
    return it == titles_.end() ? none : it->second;
}

void RefreshComponent::setStateLabelHidden(bool hidden) {
    stateLabelHidden_ = hidden;
    label_->setHidden(hidden);
}

void RefreshComponent::setState(RefreshState state) {
    state_ = state;
    label_->setText(title(state));
    setNeedsLayout();
}

void RefreshComponent::beginRefreshing() {
    // A second call while refreshing is dropped, so the action is not posted twice.
    if (state_ == RefreshState::Refreshing) return;
    setState(RefreshState::Refreshing);
    runAction();
}

void RefreshComponent::endRefreshing() {
    // NoMoreData is left as it is; resetNoMoreData ends that.
    if (state_ == RefreshState::Refreshing || state_ == RefreshState::Pulling) setState(RefreshState::Idle);
}

void RefreshComponent::runAction() {
    if (!action_) return;
    // On the next pass: the action may reload the list the scroll callback came from.
    std::weak_ptr<bool> alive = alive_;
    port::MainLoop::main().post([this, alive] {
        // Checked when the block runs, not when it is posted: a refresh ended before then does not
        // call the action.
        if (auto a = alive.lock(); a && *a && state_ == RefreshState::Refreshing && action_) action_();
    });
}

void RefreshComponent::detached() {
    if (superview() == scroll_) removeFromSuperview();
    scroll_ = nullptr;
}

void RefreshComponent::layoutSubviews() {
    // The state text centred.
    const Size s = label_->sizeThatFits({bounds().width(), 0});
    label_->setFrame(Rect(bounds().midX() - s.width / 2, bounds().midY() - s.height / 2, s.width, s.height));
}

std::string RefreshComponent::dumpDetails() const {
    std::string out = std::string(" ") + refreshStateName(state_);
    if (!identifier_.empty()) out += " id=\"" + identifier_ + "\"";
    return out;
}

// --- RefreshHeader --------------------------------------------------------------------------------

RefreshHeader::RefreshHeader(std::function<void()> action) : RefreshComponent(std::move(action)) {
    setTitle("下拉刷新", RefreshState::Idle);
    setTitle("释放刷新", RefreshState::Pulling);
    setTitle("正在刷新…", RefreshState::Refreshing);
}

void RefreshHeader::attached(ScrollView* scroll) {
    RefreshComponent::attached(scroll);
    // Lies just above the content's origin, out of sight until the list is pulled down.
    setFrame(Rect(0, -kHeight, scroll->bounds().width(), kHeight));
    // The owning pointer comes from the scroll view, so its refreshHeader must already be this
    // header.
    scroll->addSubview(std::static_pointer_cast<View>(scroll->refreshHeader()));
}

void RefreshHeader::detached() {
    // Detached while open, the header still owes the inset its height. This runs before the base
    // class, which clears scroll_.
    if (opened_ && scroll_) {
        EdgeInsets in = scroll_->contentInset();
        in.top -= kHeight;
        scroll_->setContentInset(in);
    }
    opened_ = false;
    RefreshComponent::detached();
}

void RefreshHeader::scrolled() {
    if (!scroll_) return;
    // Done on every call, dragged or not, so the header follows a change of the scroll view's
    // width.
    setFrame(Rect(0, -kHeight, scroll_->bounds().width(), kHeight));
    if (state_ == RefreshState::Refreshing || !scroll_->isDragging()) return;
    // How far the list is pulled below its resting top.
    const double pulled = -scroll_->contentOffset().y - scroll_->contentInset().top;
    // With a top inset of 64 and an offset of -124 the list is pulled 60 points. Pushing it back
    // below kHeight before letting go returns the header to Idle, and the release then starts
    // nothing.
    setState(pulled >= kHeight ? RefreshState::Pulling : RefreshState::Idle);
}

void RefreshHeader::willEndDragging() {
    if (state_ == RefreshState::Pulling) beginRefreshing();
}

void RefreshHeader::open() {
    // opened_ pairs each addition to the inset with one subtraction, in endRefreshing or detached.
    if (opened_ || !scroll_) return;
    opened_ = true;
    EdgeInsets in = scroll_->contentInset();
    in.top += kHeight;
    scroll_->setContentInset(in);
}

void RefreshHeader::beginRefreshing() {
    if (state_ == RefreshState::Refreshing) return;
    const bool dragging = scroll_ && scroll_->isDragging();
    // Grows the inset before minContentOffset is read below, so the scroll aims at the limit with
    // the header open.
    open();
    RefreshComponent::beginRefreshing();
    // Started by code, the list scrolls to show the header; a release settles there by itself.
    if (scroll_ && !dragging) scroll_->setContentOffset({scroll_->contentOffset().x, scroll_->minContentOffset().y}, true);
}

void RefreshHeader::endRefreshing() {
    // Read before the base class turns the state to Idle.
    const bool was = state_ == RefreshState::Refreshing;
    RefreshComponent::endRefreshing();
    if (!was || !opened_ || !scroll_) return;
    opened_ = false;
    EdgeInsets in = scroll_->contentInset();
    in.top -= kHeight;
    scroll_->setContentInset(in);
    // Only a list resting above its new top is scrolled back; one further down, or under a finger,
    // stays where it is.
    if (scroll_->contentOffset().y < scroll_->minContentOffset().y && !scroll_->isDragging())
        scroll_->setContentOffset({scroll_->contentOffset().x, scroll_->minContentOffset().y}, true);
}

// --- AutoRefreshFooter ----------------------------------------------------------------------------

AutoRefreshFooter::AutoRefreshFooter(std::function<void()> action) : RefreshComponent(std::move(action)) {
    setTitle("点击或上拉加载更多", RefreshState::Idle);
    setTitle("正在加载…", RefreshState::Refreshing);
    setTitle("没有更多数据了", RefreshState::NoMoreData);
}

void AutoRefreshFooter::attached(ScrollView* scroll) {
    RefreshComponent::attached(scroll);
    EdgeInsets in = scroll->contentInset();
    // Reserved as long as the footer is attached, whatever its state.
    in.bottom += kHeight;
    scroll->setContentInset(in);
    // Needs scroll_, hence the base class call first.
    contentSizeChanged();
    scroll->addSubview(std::static_pointer_cast<View>(scroll->refreshFooter()));
}

void AutoRefreshFooter::detached() {
    if (scroll_) {
        EdgeInsets in = scroll_->contentInset();
        // Taken back before the base class clears scroll_.
        in.bottom -= kHeight;
        scroll_->setContentInset(in);
    }
    RefreshComponent::detached();
}

void AutoRefreshFooter::contentSizeChanged() {
    if (scroll_) setFrame(Rect(0, scroll_->contentSize().height, scroll_->bounds().width(), kHeight));
}

void AutoRefreshFooter::scrolled() {
    // Only an idle footer loads, so further scroll callbacks during a load, or after the last
    // page, start nothing.
    if (!scroll_ || state_ != RefreshState::Idle || isHidden()) return;
    const double contentH = scroll_->contentSize().height;
    const double viewH = scroll_->bounds().height() - scroll_->contentInset().top - scroll_->contentInset().bottom;
    // Only lists longer than their view load by scrolling; shorter ones by a pull (below).
    if (contentH <= 0 || contentH < viewH) return;
    // Scrolling by code does not load; a drag or the glide after it does.
    if (!scroll_->isDragging() && !scroll_->isDecelerating()) return;
    // True once the whole footer is in view: with 1000 points of content in bounds 600 high, from
    // an offset of 400 + kHeight on.
    if (scroll_->contentOffset().y + scroll_->bounds().height() >= contentH + kHeight) beginRefreshing();
}

void AutoRefreshFooter::willEndDragging() {
    if (!scroll_ || state_ != RefreshState::Idle || isHidden()) return;
    const double contentH = scroll_->contentSize().height;
    const double viewH = scroll_->bounds().height() - scroll_->contentInset().top - scroll_->contentInset().bottom;
    // The counterpart of the check in scrolled, for content shorter than the view: bounds of 600
    // with insets of 64 and 44 leave 492, so a list of 400 loads when released after any pull
    // upwards.
    if (contentH > 0 && contentH < viewH && scroll_->contentOffset().y > scroll_->minContentOffset().y) beginRefreshing();
}

void AutoRefreshFooter::beginRefreshing() {
    // Stops taps and direct calls alike until resetNoMoreData.
    if (state_ == RefreshState::NoMoreData) return;
    RefreshComponent::beginRefreshing();
}

void AutoRefreshFooter::endRefreshingWithNoMoreData() { setState(RefreshState::NoMoreData); }

void AutoRefreshFooter::resetNoMoreData() {
    if (state_ == RefreshState::NoMoreData) setState(RefreshState::Idle);
}

void AutoRefreshFooter::touchesEnded(const TouchSet& touches, const Event& event) {
    // The finger must lift inside the footer; in other states the touch goes on to the base class.
    if (state_ == RefreshState::Idle && !touches.empty() && bounds().contains(touches.front()->locationInView(this))) {
        beginRefreshing();
        return;
    }
    RefreshComponent::touchesEnded(touches, event);
}

}  // namespace velto::port::ui
