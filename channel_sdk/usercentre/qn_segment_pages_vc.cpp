/*
 * Builds a screen with a row of segment buttons above a horizontally paging scroll view whose
 * pages are child view controllers. A tap goes to doBtnClick, which moves the selection and
 * animates the offset; the page is loaded when that animation ends. A swipe loads the page first
 * and then calls doBtnClick to bring the selection along. Both routes meet in loadPageAtOffset,
 * which works out the page from the scroll offset. Titles, button tags and child controllers share
 * one index, so addVcs must add the children in title order.
 */
#include "channel_sdk/usercentre/qn_segment_pages_vc.h"

#include <algorithm>

#include <cmath>
#include <string>
#include <utility>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/ui/color_extension.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/view_extension.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/device/device_profile.h"
#include "port/ui/base/font.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/application.h"
#include "port/ui/core/bar_items.h"
#include "port/ui/core/window.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

QNSegmentPagesVC::QNSegmentPagesVC(std::string navTitle, std::vector<std::string> titles, BarWidth barWidth)
    : navTitle_(std::move(navTitle)), titles_(std::move(titles)), barWidth_(std::move(barWidth)) {}

QNSegmentPagesVC::~QNSegmentPagesVC() {
    // The button actions hold only a weak reference to alive_, so a button that outlives this
    // screen fails to lock it and does nothing.
    alive_.reset();
    // The scroll view is shared and may outlive the screen too. The delegate is cleared only while
    // it is still this object, so one set later by someone else stays.
    if (scrollView_ && scrollView_->delegate() == this) scrollView_->setDelegate(nullptr);
}

bool QNSegmentPagesVC::hasBottomInset() {
    return tallTopBars();
}

ui::Rect QNSegmentPagesVC::barFrame() {
    const ui::Rect bounds = view()->bounds();
    // Without a width function the bar leaves 32 points at each side: a view 375 wide gives a bar
    // of 311 at x 32.
    const double w = barWidth_ ? barWidth_(bounds.size.width) : bounds.size.width - 64;
    // 85 (109) points from the top of the screen, under the status and navigation bars.
    return ui::Rect((bounds.size.width - w) / 2, screenTopInView(*view(), hasBottomInset() ? 109 : 85), w,
                    kBarHeight);
}

ui::Rect QNSegmentPagesVC::areaFrame() {
    const ui::Rect bounds = view()->bounds();
    // With the bar at y 85 this gives 85 + 36 + 21 = 142.
    const double top = barFrame().maxY() + kBarGap;
    // 49 (83) points from the bottom of the screen, over the tab bar: what the tab bar controller
    // already keeps under the view counts.
    double bottom = hasBottomInset() ? 83 : 49;
    // Subtracts what already lies between the view's bottom and the window's bottom. In a window
    // 812 high, a view ending at 729 has 83 below it, so 83 - 83 leaves nothing more to reserve.
    // The max keeps a larger gap from turning negative. Outside a window the full 49 or 83 stays
    // reserved.
    if (ui::Window* window = view()->window()) {
        const double viewBottom = view()->convertPoint(ui::Point{0, bounds.size.height}, nullptr).y;
        bottom = std::max(0.0, bottom - (window->bounds().size.height - viewBottom));
    }
    return ui::Rect(0, top, bounds.size.width, bounds.size.height - top - bottom);
}

const std::shared_ptr<ui::View>& QNSegmentPagesVC::topView() {
    // The first call also sets nowBtn_, so nowBtn() is null until the bar has been made.
    if (topView_) return topView_;
    topView_ = std::make_shared<ui::View>(barFrame());
    topView_->setName("topView");
    topView_->setBackgroundColor(ui::Color::white(1, 1));
    setLayerBorderWidth(*topView_, 1, colorWithHexString(kSelectedHex));
    setLayerCornerRadius(*topView_, kBarHeight / 2);
    // An empty title list divides by 1 rather than 0. Two titles in a 311-point bar get 155.5
    // points each, the second starting at x 155.5.
    const double w = topView_->bounds().size.width / double(titles_.empty() ? 1 : titles_.size());
    auto white = imageWithColor(ui::Color::white(1, 1));
    auto purple = imageWithColor(colorWithHexString(kSelectedHex));
    for (size_t i = 0; i < titles_.size(); ++i) {
        auto b = std::make_shared<ui::Button>(ui::ButtonType::Custom, ui::Rect(double(i) * w, 0, w, kBarHeight));
        // The tag is what leads from a button back to its page: doBtnClick subtracts kFirstTag
        // from it, and segmentAt adds kFirstTag to look a button up.
        b->setTag(kFirstTag + int(i));
        b->setName("segment" + std::to_string(i));
        b->setTitle(titles_[i]);
        b->setTitleFont(ui::Font::systemFont(14));
        b->setTitleColor(colorWithHexString(kTitleHex), ui::ControlState::Normal);
        b->setTitleColor(ui::Color::white(1, 1), ui::ControlState::Selected);
        b->setBackgroundImage(white, ui::ControlState::Normal);
        b->setBackgroundImage(purple, ui::ControlState::Selected);
        b->addAction(ui::ControlEvent::TouchUpInside,
                     [alive = std::weak_ptr(alive_)](ui::Control& sender, ui::ControlEvent) {
                         // The locked pointer is held through the call. The sender arrives as a
                         // plain Control, hence the cast to the type doBtnClick takes.
                         auto a = alive.lock();
                         if (auto* button = dynamic_cast<ui::Button*>(&sender); a && button) (*a)->doBtnClick(*button);
                     });
        topView_->addSubview(b);
        // The first segment starts selected to match the scroll view, which starts on page 0.
        if (i == 0) {
            b->setSelected(true);
            nowBtn_ = b;
        }
    }
    return topView_;
}

const std::shared_ptr<ui::ScrollView>& QNSegmentPagesVC::scrollView() {
    if (scrollView_) return scrollView_;
    scrollView_ = std::make_shared<ui::ScrollView>(areaFrame());
    scrollView_->setName("scrollView");
    const double w = view()->bounds().size.width;
    // One view width a title: two titles in a 375-point view make the content 750 wide. The height
    // of 0 gives it no vertical extent.
    scrollView_->setContentSize(ui::Size{double(titles_.size()) * w, 0});
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setBackgroundColor(ui::Color::clear());
    scrollView_->setPagingEnabled(true);
    scrollView_->setBounces(false);
    scrollView_->setDelegate(this);
    return scrollView_;
}

const std::shared_ptr<ui::Button>& QNSegmentPagesVC::backBtn() {
    if (backBtn_) return backBtn_;
    backBtn_ = std::make_shared<ui::Button>(ui::ButtonType::Custom, ui::Rect(0, 0, 25, 25));
    backBtn_->setName("backBtn");
    backBtn_->setImage(sdkImageNamed("QN_nav_back.png"));
    backBtn_->addAction(ui::ControlEvent::TouchUpInside, [alive = std::weak_ptr(alive_)](ui::Control&, ui::ControlEvent) {
        if (auto a = alive.lock()) (*a)->goBack();
    });
    return backBtn_;
}

ui::Button* QNSegmentPagesVC::segmentAt(int i) const {
    // A negative index is refused before the lookup, since its tag would fall below the segments'
    // range: -10 would search for tag 0.
    if (!topView_ || i < 0) return nullptr;
    return dynamic_cast<ui::Button*>(topView_->viewWithTag(kFirstTag + i));
}

void QNSegmentPagesVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    navigationItem().title = navTitle_;
    auto item = std::make_shared<ui::BarButtonItem>();
    item->customView = backBtn();
    navigationItem().leftBarButtonItem = item;
    view()->setBackgroundColor(colorWithHexString(kBackgroundHex));
    // The paging area loads page 0 as it is made, so the children come first.
    view()->addSubview(topView());
    addVcs();
    view()->addSubview(scrollView());
    // Nothing has scrolled yet, so no delegate callback would load the first page; it is loaded
    // here by a direct call.
    loadPageAtOffset();
}

void QNSegmentPagesVC::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // The view takes its final size once shown (inside the tab bar's navigation controller): the
    // bar, the area and the pages made so far follow it, the selected page kept in view.
    if (!topView_ || !scrollView_) return;
    const ui::Rect area = areaFrame();
    // Besides saving work, this keeps a layout pass that changes no frame from reaching the offset
    // reset below, which would pull a swipe in progress back to the selected page.
    if (topView_->frame() == barFrame() && scrollView_->frame() == area) return;
    topView_->setFrame(barFrame());
    const double w = topView_->bounds().size.width / double(titles_.empty() ? 1 : titles_.size());
    for (size_t i = 0; i < titles_.size(); ++i)
        if (ui::Button* b = segmentAt(int(i))) b->setFrame(ui::Rect(double(i) * w, 0, w, kBarHeight));
    scrollView_->setFrame(area);
    scrollView_->setContentSize(ui::Size{double(titles_.size()) * area.size.width, 0});
    // Only pages whose view exists are resized. Asking the others for view() would create it, and
    // start their first request, before they are shown.
    const auto& kids = childViewControllers();
    for (size_t i = 0; i < kids.size(); ++i)
        if (kids[i]->isViewLoaded())
            kids[i]->view()->setFrame(ui::Rect(double(i) * area.size.width, 0, area.size.width, area.size.height));
    // The page comes from the selected button, because the old offset is measured in the old
    // width: page 1 sits at 375 in a 375-point area but at 414 in a 414-point one.
    const int page = nowBtn() ? nowBtn()->tag() - kFirstTag : 0;
    scrollView_->setContentOffset(ui::Point{double(page) * area.size.width, scrollView_->contentOffset().y});
}

void QNSegmentPagesVC::doBtnClick(ui::Button& sender) {
    ui::Button* now = nowBtn();
    // Also ends the swipe path when the swipe settled back on the page that was already selected.
    if (&sender == now) return;
    sender.setSelected(true);
    if (now) now->setSelected(false);
    // The sender comes as a reference, so its shared handle is fetched first. nowBtn_ keeps it
    // weakly and does not own the button.
    nowBtn_ = std::static_pointer_cast<ui::Button>(weakHandle(sender).lock());
    // Tag 11 in a 375-point area scrolls to x 375, with y left as it was. The new page is not
    // loaded here but in scrollViewDidEndScrollingAnimation.
    const ui::Point offset = scrollView()->contentOffset();
    scrollView()->setContentOffset(ui::Point{scrollView()->bounds().size.width * double(sender.tag() - kFirstTag), offset.y},
                                   true);
}

void QNSegmentPagesVC::loadPageAtOffset() {
    const ui::Rect b = scrollView()->bounds();
    // Written as a negated comparison so that a NaN width is refused along with zero and negative
    // ones, before it is used as a divisor.
    if (!(b.size.width > 0)) return;
    // The bounds' origin is the scroll offset. An x of 375 over a width of 375 is page 1, and 560
    // is still page 1, as 1.49 is cut down.
    const double index = std::trunc(b.origin.x / b.size.width);
    const auto& kids = childViewControllers();
    if (!(index >= 0) || index >= double(kids.size())) return;
    const auto& child = kids[size_t(index)];
    // A page is made once. Later visits stop here, so both scroll callbacks can call this freely.
    if (child->isViewLoaded()) return;
    // Made here, so the page's first request starts now.
    const auto& page = child->view();
    page->setFrame(ui::Rect(b.origin.x, 0, b.size.width, b.size.height));
    scrollView()->addSubview(page);
}

// Reached after a tap's animated scroll. The selection was already moved by doBtnClick, so only
// the page is left to load.
void QNSegmentPagesVC::scrollViewDidEndScrollingAnimation(ui::ScrollView&) { loadPageAtOffset(); }

void QNSegmentPagesVC::scrollViewDidEndDecelerating(ui::ScrollView&) {
    // Loaded directly rather than left to the scroll doBtnClick asks for below, since after a
    // swipe the offset is already at its target.
    loadPageAtOffset();
    const ui::Rect b = scrollView()->bounds();
    if (!(b.size.width > 0)) return;
    const double index = std::trunc(b.origin.x / b.size.width);
    // Checked against the titles, not the children, because the index is used to find a segment
    // button.
    if (!(index >= 0) || index >= double(titles_.size())) return;
    if (ui::Button* segment = segmentAt(int(index))) doBtnClick(*segment);
}

void QNSegmentPagesVC::goBack() {
    // Closing the tab's navigation controller closes the whole presented user centre; nothing of
    // this screen is used once the dismissal starts, as it may release it.
    auto showButton = [api = api_ ? api_ : &ApiServices::shared()] {
        if (!api->vale().isHideSuspend()) BRVHelperBtn::show();
    };
    if (ui::NavigationController* nav = navigationController())
        nav->dismissViewController(true, showButton);
    else
        dismissViewController(true, showButton);
}

std::shared_ptr<ui::ViewController> QNSegmentPagesVC::sceneOrEmptyPage(std::string_view identifier) {
    std::shared_ptr<ui::ViewController> page;
    if (auto board = suTabBarStoryboard()) {
        // The identifier is looked up before anything is instantiated, so an unknown one leads to
        // the empty page below.
        const std::vector<std::string> ids = board->identifiers();
        for (const std::string& id : ids)
            if (id == identifier) page = board->instantiateViewControllerWithIdentifier(identifier);
    }
    if (!page) {
        // A string_view need not end in a null character, so its length is passed with it.
        nativeLog(LogWarning, "user centre: no scene \"%.*s\" in \"QNSuTabBarVC\"; an empty page stands in",
                  int(identifier.size()), identifier.data());
        page = std::make_shared<ui::ViewController>();
    }
    // The result is not null on either path, so an addVcs that adds one of these for each title
    // keeps children and segments aligned.
    return page;
}

}  // namespace velto::channel_sdk
