#pragma once
// Pull-to-refresh for scroll views, as list screens use it: a header that appears when the
// list is pulled down past its height and, released there, stays open while refreshing; and a
// footer at the end of the content that starts loading by itself once it comes fully into view
// (or is tapped). Each calls its action on the main loop's next pass when it starts refreshing;
// the owner ends the refresh. The footer can say there is no more data, and then loads no more
// until reset. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "port/ui/core/view.h"
#include "port/ui/views/label.h"

namespace velto::port::ui {

class ScrollView;

enum class RefreshState : int { Idle, Pulling, Refreshing, NoMoreData };
const char* refreshStateName(RefreshState state);

class RefreshComponent : public View {
public:
    explicit RefreshComponent(std::function<void()> action);
    ~RefreshComponent() override;

    RefreshState state() const { return state_; }
    bool isRefreshing() const { return state_ == RefreshState::Refreshing; }
    // Opens (as a release would) and calls the action.
    virtual void beginRefreshing();
    virtual void endRefreshing();
    // The text shown in a state (each kind has its own defaults).
    void setTitle(const std::string& title, RefreshState state);
    const std::string& title(RefreshState state) const;
    bool isStateLabelHidden() const { return stateLabelHidden_; }
    void setStateLabelHidden(bool hidden);
    const std::string& accessibilityIdentifier() const { return identifier_; }
    void setAccessibilityIdentifier(std::string id) { identifier_ = std::move(id); }
    Label& stateLabel() { return *label_; }
    ScrollView* scrollView() const { return scroll_; }

    void layoutSubviews() override;
    std::string dumpDetails() const override;

protected:
    friend class ScrollView;
    // From the scroll view it is attached to.
    virtual void attached(ScrollView* scroll) { scroll_ = scroll; }
    virtual void detached();
    virtual void scrolled() {}
    virtual void willEndDragging() {}
    virtual void contentSizeChanged() {}
    void setState(RefreshState state);
    void runAction();

    ScrollView* scroll_ = nullptr;
    RefreshState state_ = RefreshState::Idle;

private:
    std::function<void()> action_;
    std::map<RefreshState, std::string> titles_;
    std::shared_ptr<Label> label_;
    bool stateLabelHidden_ = false;
    std::string identifier_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class RefreshHeader : public RefreshComponent {
public:
    explicit RefreshHeader(std::function<void()> action);
    std::string className() const override { return "RefreshHeader"; }
    static constexpr double kHeight = 54;
    void beginRefreshing() override;
    void endRefreshing() override;

protected:
    friend class ScrollView;
    void attached(ScrollView* scroll) override;
    void scrolled() override;
    void willEndDragging() override;
    void detached() override;

private:
    void open();
    bool opened_ = false;
};

class AutoRefreshFooter : public RefreshComponent {
public:
    explicit AutoRefreshFooter(std::function<void()> action);
    std::string className() const override { return "RefreshFooter"; }
    static constexpr double kHeight = 44;
    void beginRefreshing() override;
    void endRefreshingWithNoMoreData();
    void resetNoMoreData();

    void touchesEnded(const TouchSet& touches, const Event& event) override;

protected:
    friend class ScrollView;
    void attached(ScrollView* scroll) override;
    void detached() override;
    void scrolled() override;
    void willEndDragging() override;
    void contentSizeChanged() override;
};

}  // namespace velto::port::ui
