#pragma once
// The web pay page: loads the pay page the server returned for an H5 or official WeChat order in
// the engine's web view, with a red activity indicator while it loads. The player pays there
// (the page may send them to a payment app); when the application becomes active again while the
// page exists, and when the player presses back, the page runs its opener's return step
// (webViewCallBack) once each time.
//
// An official WeChat page (isGFWXH5) is requested by GET with the header "Referer" = the channel
// host + "://" and a 60-second time-out, its address escaped only where a character cannot
// stand in a URL (an existing "%XX" stays as it is); any other page is a plain request without
// a Referer. The web view follows the SDK's transport settings (trust anchors, plain http).
// Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "channel_sdk/ui/qn_base_vc.h"
#include "port/dispatch/notification_center.h"
#include "port/ui/core/screen.h"
#include "port/ui/views/activity_indicator.h"
#include "port/webview/web_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;
class ApiServices;

class QNWebPayVC : public QNBaseVC, public port::webview::WebViewDelegate {
public:
    static constexpr auto kGFWXH5Timeout = std::chrono::seconds(60);

    using CallBack = std::function<void(QNWebPayVC& page)>;

    QNWebPayVC();
    ~QNWebPayVC() override;

    // Address of the pay page.
    std::string url;
    // The page is an official WeChat H5 pay page.
    bool isGFWXH5 = false;
    // The return step of whoever opened the page. It may pop the page (and so release it).
    CallBack webViewCallBack;

    // The services whose settings (host, trust anchors, plain http) the page follows; null (the
    // default): the process's.
    void setApi(ApiServices* api) { api_ = api; }

    // Made on first use: the web view fills the view, white, the page its delegate; the
    // indicator is red at (screen width / 2 - 50, screen height / 2 - 80, 100, 100).
    port::webview::WebView& webView();
    ui::ActivityIndicatorView& avi();

    void viewDidLoad() override;
    // The web view keeps the view's bounds.
    void viewDidLayoutSubviews() override;
    void loadUrl();
    // Runs webViewCallBack with the page (when set).
    void cancelBtnClick();
    void popAction() override;

    bool shouldAutorotate() const override { return false; }
    ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const {
        return ui::InterfaceOrientation::Portrait;
    }

    // The request loadUrl makes (exposed for its callers' checks).
    port::webview::Request pageRequest() const;

    bool shouldStartLoad(port::webview::WebView& view, const port::webview::NavigationAction& action) override;
    void didStartLoad(port::webview::WebView& view) override;
    void didFinishLoad(port::webview::WebView& view) override;
    void didFailLoad(port::webview::WebView& view, const port::webview::WebViewError& error) override;

private:
    ApiServices& api() const;

    ApiServices* api_ = nullptr;
    std::shared_ptr<port::webview::WebView> webView_;
    std::shared_ptr<ui::ActivityIndicatorView> avi_;
    port::NotificationCenter::Token becameActive_ = 0;
};

// The official WeChat address as requested: every byte that cannot stand in a URL (controls,
// blanks, non-ASCII, '"', '<', '>', '\\', '^', '`', '{', '|', '}') as "%XX". A '%' before two
// hex digits stays, so an address already escaped is not escaped twice; any other '%' becomes
// "%25".
std::string escapeForURL(std::string_view url);

}  // namespace velto::channel_sdk
