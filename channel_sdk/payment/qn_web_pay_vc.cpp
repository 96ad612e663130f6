#include "channel_sdk/payment/qn_web_pay_vc.h"

#include <utility>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/sdk_settings.h"
#include "channel_sdk/api/share_vale.h"
#include "port/ui/core/application.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace webview = port::webview;

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The characters that may stand in a URL as they are: unreserved, reserved (delimiters) and '%'
// (checked apart).
bool standsInURL(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':
        case ':': case '/': case '?': case '#': case '[': case ']': case '@':
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string escapeForURL(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (size_t i = 0; i < url.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        const bool keptEscape = c == '%' && i + 2 < url.size() && isHexDigit(url[i + 1]) && isHexDigit(url[i + 2]);
        if (standsInURL(c) || keptEscape) {
            out += char(c);
            continue;
        }
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

QNWebPayVC::QNWebPayVC() = default;

QNWebPayVC::~QNWebPayVC() {
    if (becameActive_) port::NotificationCenter::defaultCenter().removeObserver(becameActive_);
    if (webView_ && webView_->delegate() == this) webView_->setDelegate(nullptr);
}

ApiServices& QNWebPayVC::api() const { return api_ ? *api_ : ApiServices::shared(); }

webview::WebView& QNWebPayVC::webView() {
    if (!webView_) {
        const SdkSettings settings = api().vale().sdkSettings();
        webview::WebViewSettings web;
        web.trustAnchorsFile = settings.trustAnchors;
        web.allowPlainHttp = settings.allowHttp;
        // The view's bounds only once it has loaded: loading it here would set the page up, which
        // makes the web view itself.
        const ui::View* page = viewIfLoaded();
        webView_ = std::make_shared<webview::WebView>(page ? page->bounds() : ui::Rect(), std::move(web));
        webView_->setBackgroundColor(ui::Color::white(1, 1));
        webView_->setDelegate(this);
    }
    return *webView_;
}

ui::ActivityIndicatorView& QNWebPayVC::avi() {
    if (!avi_) {
        const ui::Rect screen = ui::Screen::mainScreen().bounds();
        avi_ = std::make_shared<ui::ActivityIndicatorView>(
            ui::ActivityIndicatorStyle::WhiteLarge,
            ui::Rect(screen.width() * 0.5 - 50, screen.height() * 0.5 - 80, 100, 100));
        avi_->setColor(ui::Color{1, 0, 0, 1});
    }
    return *avi_;
}

void QNWebPayVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    // The player comes back from a payment app the page sent them to. The observation ends with
    // the page (its destructor), also when the return step releases the page during the call.
    becameActive_ = port::NotificationCenter::defaultCenter().addObserver(
        ui::kApplicationDidBecomeActiveNotification, [this](const port::Notification&) { cancelBtnClick(); });
    view()->setBackgroundColor(ui::Color::white(1, 1));
    webView();
    view()->addSubview(webView_);
    loadUrl();
}

void QNWebPayVC::viewDidLayoutSubviews() {
    QNBaseVC::viewDidLayoutSubviews();
    if (webView_ && isViewLoaded()) webView_->setFrame(viewIfLoaded()->bounds());
}

webview::Request QNWebPayVC::pageRequest() const {
    webview::Request request;
    if (!isGFWXH5) {
        request.url = url;
        return request;
    }
    request.url = escapeForURL(url);
    request.method = "GET";
    request.timeout = kGFWXH5Timeout;
    request.headers.emplace_back("Referer", api().vale().sdkSettings().referer());
    return request;
}

void QNWebPayVC::loadUrl() {
    ui::ActivityIndicatorView& indicator = avi();
    if (auto v = view(); indicator.superview() != v.get()) v->addSubview(avi_);
    indicator.startAnimating();
    webView().loadRequest(pageRequest());
}

void QNWebPayVC::cancelBtnClick() {
    // The step may pop and so release the page: it runs from a copy and nothing of the page is
    // touched after it.
    if (!webViewCallBack) return;
    const CallBack step = webViewCallBack;
    step(*this);
}

void QNWebPayVC::popAction() { cancelBtnClick(); }

bool QNWebPayVC::shouldStartLoad(webview::WebView&, const webview::NavigationAction&) { return true; }

void QNWebPayVC::didStartLoad(webview::WebView&) { nativeLog(LogInfo, "开始加载"); }

void QNWebPayVC::didFinishLoad(webview::WebView&) {
    if (avi_) avi_->stopAnimating();
}

void QNWebPayVC::didFailLoad(webview::WebView&, const webview::WebViewError& error) {
    nativeLog(LogInfo, "加载失败 %s %d", error.domain.c_str(), error.code);
}

}  // namespace velto::channel_sdk
