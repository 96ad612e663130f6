#pragma once
// The user centre's paged tabs ("福利", "攻略"): a pill-shaped segment bar over a horizontally
// paging area that holds one child controller a segment. A page's view, and with it its first
// request, is made only when the page is first shown (by a segment tap or a swipe) and stays
// afterwards; the bar follows a swipe. The back button closes the whole user centre and brings
// the floating button back unless it is switched off. QNSuWelfareVC and QNSuStrategyVC are this
// one screen with their titles, bar width and children. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "port/ui/core/view_controller.h"
#include "port/ui/views/control.h"
#include "port/ui/views/scroll_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

class QNSegmentPagesVC : public ui::ViewController, public ui::ScrollViewDelegate {
public:
    static constexpr int kFirstTag = 10;  // segment i carries the tag 10 + i
    static constexpr double kBarHeight = 36;
    static constexpr double kBarGap = 21;  // between the bar and the paging area
    static constexpr const char* kSelectedHex = "#6137E7";
    static constexpr const char* kTitleHex = "#333333";
    static constexpr const char* kBackgroundHex = "#F9F9F9";

    // The bar's width for the view's width.
    using BarWidth = std::function<double(double viewWidth)>;
    // navTitle: the navigation bar's title; titles: one segment a page, in page order.
    QNSegmentPagesVC(std::string navTitle, std::vector<std::string> titles, BarWidth barWidth);
    ~QNSegmentPagesVC() override;

    // The calls' services the pages are made with (set before the view loads); null: the
    // process's.
    void setApi(ApiServices* api) { api_ = api; }
    ApiServices* api() const { return api_; }

    const std::string& navTitle() const { return navTitle_; }
    const std::vector<std::string>& titles() const { return titles_; }

    // Made on first use.
    const std::shared_ptr<ui::View>& topView();
    const std::shared_ptr<ui::ScrollView>& scrollView();
    const std::shared_ptr<ui::Button>& backBtn();
    // The segment selected now.
    ui::Button* nowBtn() const { return nowBtn_.lock().get(); }
    // The segment of page i (null outside).
    ui::Button* segmentAt(int i) const;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // A segment's action: the other page, scrolled to with animation; the selected one does nothing.
    void doBtnClick(ui::Button& sender);
    // Closes the user centre (the navigation controller that holds this dismisses itself).
    void goBack();

    void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

    // The bar's top and the room left under the paging area: 109 and 83 on a system of version
    // 11 or later whose key window has a bottom safe-area inset, else 85 and 49.
    static bool hasBottomInset();

protected:
    // Adds the children, one a title, in page order (addChildViewController).
    virtual void addVcs() = 0;
    // A new controller of the scene of the user centre's storyboard; a plain empty page, with a
    // WARN line, when the storyboard has no such scene.
    static std::shared_ptr<ui::ViewController> sceneOrEmptyPage(std::string_view identifier);

private:
    // The page under the content offset: its view made and placed the first time.
    void loadPageAtOffset();
    ui::Rect barFrame();
    ui::Rect areaFrame();

    ApiServices* api_ = nullptr;
    std::string navTitle_;
    std::vector<std::string> titles_;
    BarWidth barWidth_;
    std::shared_ptr<ui::View> topView_;
    std::weak_ptr<ui::Button> nowBtn_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::Button> backBtn_;
    // The buttons' actions reach the screen through this, weakly.
    std::shared_ptr<QNSegmentPagesVC*> alive_ = std::make_shared<QNSegmentPagesVC*>(this);
};

}  // namespace velto::channel_sdk
