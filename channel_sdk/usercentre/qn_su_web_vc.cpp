#include "channel_sdk/usercentre/qn_su_web_vc.h"

#include <chrono>
#include <utility>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/ui/sdk_image.h"
#include "channel_sdk/ui/view_layers.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace webview = port::webview;

namespace {

std::shared_ptr<ui::Button> barButton(const char* image, std::weak_ptr<bool> alive, std::function<void()> action) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom, ui::Rect(0, 0, 25, 25));
    button->setImage(sdkImageNamed(image));
    button->addAction(ui::ControlEvent::TouchUpInside,
                      [alive = std::move(alive), action = std::move(action)](ui::Control&, ui::ControlEvent) {
                          if (auto a = alive.lock(); a && *a) action();
                      });
    return button;
}

std::shared_ptr<ui::BarButtonItem> barItem(std::shared_ptr<ui::View> view) {
    auto item = std::make_shared<ui::BarButtonItem>();
    item->customView = std::move(view);
    return item;
}

// The system opener takes only web addresses from here: the box address comes from the login
// reply and a page's address may come from the server, and neither may start another app by its
// scheme.
void openOutside(const std::optional<std::string>& address, const char* what) {
    if (!address || address->empty()) {
        nativeLog(LogWarning, "SDK web page: no %s to open", what);
        return;
    }
    if (!isWebAddress(*address)) {
        nativeLog(LogWarning, "SDK web page: the %s is not an http or https address; not opened", what);
        return;
    }
    ui::Application::shared().openURL(*address);
}

}  // namespace

std::string addressWithoutQuery(std::string_view url) { return std::string(url.substr(0, url.find('?'))); }

// --- the page ----------------------------------------------------------------------------------

QNSuWebVC::~QNSuWebVC() {
    *alive_ = false;
    if (auto web = webView_.lock(); web && web->delegate() == this) web->setDelegate(nullptr);
}

void QNSuWebVC::connections(ui::Connections& table) { table.outlet<webview::WebView>("webView", webView_); }

void QNSuWebVC::awakeFromNib() {
    if (auto web = webView_.lock()) web->setDelegate(this);
}

const std::shared_ptr<ui::Button>& QNSuWebVC::backBtn() {
    if (!backBtn_) backBtn_ = barButton(kBackImage, alive_, [this] { goBack(); });
    return backBtn_;
}

const std::shared_ptr<ui::Button>& QNSuWebVC::moreBtn() {
    if (!moreBtn_) moreBtn_ = barButton(kMoreImage, alive_, [this] { goToSafari(); });
    return moreBtn_;
}

void QNSuWebVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    _initUI();
}

void QNSuWebVC::_initUI() {
    navigationItem().leftBarButtonItem = barItem(backBtn());
    navigationItem().title = name_;
    if (auto web = webView_.lock()) {
        // The page talks to the server under its services' rules, not the process's.
        useSdkTransportRules(*web, api());
        web->loadRequest(webview::Request{url_});
    }
    if (isShowMore_) navigationItem().rightBarButtonItem = barItem(moreBtn());
    if (auto* nav = navigationController()) nav->updateBar();
}

ApiServices& QNSuWebVC::api() const { return api_ ? *api_ : ApiServices::shared(); }

void QNSuWebVC::goBack() {
    if (auto web = webView_.lock(); web && web->canGoBack()) {
        web->goBack();
        return;
    }
    ui::NavigationController* nav = navigationController();
    if (isShowSuperVc_ && nav) {
        nav->popViewController(true);
        return;
    }
    // A tab's first page: closing it closes the whole user centre. The dismissal may release this
    // page, so nothing of it is used once it starts.
    auto showButton = [api = &api()] {
        if (!api->vale().isHideSuspend()) BRVHelperBtn::show();
    };
    if (nav) {
        nav->dismissViewController(true, showButton);
    } else {
        dismissViewController(true, showButton);
    }
}

void QNSuWebVC::goToSafari() { openOutside(url_, "page address"); }

bool QNSuWebVC::shouldStartLoad(webview::WebView&, const webview::NavigationAction& action) {
    nativeLog(LogInfo, "url str = %s", addressWithoutQuery(action.url).c_str());
    if (action.url.find(kBoxLink) == std::string::npos) return true;
    openOutside(api().vale().iosWapBoxUrl(), "box address");
    return false;
}

void QNSuWebVC::didStartLoad(webview::WebView&) { nativeLog(LogInfo, "开始加载"); }

void QNSuWebVC::didFinishLoad(webview::WebView&) {}

void QNSuWebVC::didFailLoad(webview::WebView&, const webview::WebViewError& error) {
    // Only the log hears of it; the page stays as the web view left it.
    nativeLog(LogWarning, "加载失败 (%s %d)", error.domain.c_str(), error.code);
}

// --- the progress line ---------------------------------------------------------------------------

std::shared_ptr<QNWebProgressLayer> QNWebProgressLayer::layerWithFrame(const ui::Rect& frame) {
    auto layer = std::make_shared<QNWebProgressLayer>();
    layer->setFrame(frame);
    return layer;
}

QNWebProgressLayer::QNWebProgressLayer() { initialize(); }

QNWebProgressLayer::~QNWebProgressLayer() { closeTimer(); }

void QNWebProgressLayer::initialize() {
    setAnchorPoint({0, 0.5});
    lineWidth = 2;
    strokeColor = ui::Color{1.0, 127 / 255.0, 0, 1};
    // The timer is invalidated before the layer goes (closeTimer in the destructor), so its block
    // never outlives the layer it calls and does not keep it alive.
    timer_ = scheduledBlockTimerWithTimeInterval(kTickSeconds, true, [this](port::Timer& t) { pathChanged(t); });
    pause(*timer_);
    ui::BezierPath line;
    line.moveTo({0, 2});
    line.lineTo({ui::Screen::mainScreen().bounds().width(), 2});
    path = line;
    strokeEnd = 0;
    plusWidth_ = kFirstStep;
}

void QNWebProgressLayer::startLoad() {
    if (timer_) resumeWithTimeInterval(*timer_, kTickSeconds);
}

void QNWebProgressLayer::pathChanged(port::Timer& timer) {
    if (strokeEnd >= kWaitAt) {
        pause(timer);
        return;
    }
    // Layers here have no implicit animations: the new end shows at once.
    strokeEnd = strokeEnd + plusWidth_;
    if (strokeEnd > kSlowAfter) plusWidth_ = kSlowStep;
}

void QNWebProgressLayer::finishedLoad() {
    closeTimer();
    strokeEnd = 1;
    std::weak_ptr<QNWebProgressLayer> weak = weak_from_this();
    std::shared_ptr<QNWebProgressLayer> self = weak.lock();
    if (!self) return;  // not shared: it cannot be in a layer tree either
    port::MainLoop::main().postAfter(
        std::chrono::duration_cast<port::MainLoop::Duration>(std::chrono::duration<double>(kRemoveAfterSeconds)),
        [self] {
            self->setHidden(true);
            self->removeFromSuperlayer();
        });
}

void QNWebProgressLayer::closeTimer() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

}  // namespace velto::channel_sdk
