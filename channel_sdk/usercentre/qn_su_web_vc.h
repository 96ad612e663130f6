#pragma once
// The SDK's full-screen web page (`QNSuWebVC`): the scene "QNSuWebVC" of the storyboard
// "QNSuTabBarVC", a controller around the engine's web view that shows one address under a
// title, with a back button that walks the page's history and then leaves (pops a pushed page,
// or closes the user centre from a tab's first page and brings the floating button back), and an
// optional more button that hands the address to the system. The user centre's tabs and screens
// and the login window open it, each handing it their services; it reads their state (box
// address, the button switch) and calls the floating button. Every load the web view is about to start passes its link filter:
// an address carrying "qirnel://rw" is never loaded, the player is sent to the box app's address
// instead.
//
// `QNWebProgressLayer` is a thin line that creeps forward on a main-loop timer while a page
// loads and completes when told; a page adds it to its own layers. Main thread only.
#include <memory>
#include <string>
#include <string_view>

#include "port/dispatch/timer.h"
#include "port/ui/core/layer.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/views/control.h"
#include "port/webview/web_view.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

class QNSuWebVC : public ui::ViewController, public ui::InterfaceObject, public port::webview::WebViewDelegate {
public:
    // The link that stands for the tasks in the box app: never loaded, wherever it appears.
    static constexpr std::string_view kBoxLink = "qirnel://rw";
    static constexpr const char* kBackImage = "QN_nav_back.png";
    static constexpr const char* kMoreImage = "qn_tab_webMore.png";

    ~QNSuWebVC() override;

    // Set before the view loads.
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    // Pushed onto a navigation stack: back at the first page pops it (else it closes the centre).
    bool isShowSuperVc() const { return isShowSuperVc_; }
    void setIsShowSuperVc(bool v) { isShowSuperVc_ = v; }
    bool isShowMore() const { return isShowMore_; }
    void setIsShowMore(bool v) { isShowMore_ = v; }
    // The services whose state the page reads and whose transport rules (trust anchors, plain
    // http) its web view loads under; null: the process's. Set before the view loads.
    void setApi(ApiServices* api) { api_ = api; }
    ApiServices& api() const;

    // The scene's web view (null before the view loads, or when the scene had none).
    port::webview::WebView* webView() const { return webView_.lock().get(); }
    // The bar buttons, made on first use.
    const std::shared_ptr<ui::Button>& backBtn();
    const std::shared_ptr<ui::Button>& moreBtn();

    void viewDidLoad() override;
    void _initUI();
    // Back one page in the web view's history, else pop or close (see above).
    void goBack();
    // Hands `url` (as configured, not the page shown) to the system, outside the app.
    void goToSafari();

    // The link filter: every load, the first one and each redirect hop included.
    bool shouldStartLoad(port::webview::WebView& view, const port::webview::NavigationAction& action) override;
    void didStartLoad(port::webview::WebView& view) override;
    void didFinishLoad(port::webview::WebView& view) override;
    void didFailLoad(port::webview::WebView& view, const port::webview::WebViewError& error) override;

    void connections(ui::Connections& table) override;
    void awakeFromNib() override;

private:
    std::string name_, url_;
    bool isShowSuperVc_ = false;
    bool isShowMore_ = false;
    ApiServices* api_ = nullptr;
    std::weak_ptr<port::webview::WebView> webView_;
    std::shared_ptr<ui::Button> backBtn_, moreBtn_;
    // Lets the bar buttons' actions outlive the controller safely.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// An address as the log may show it: everything before its query (the SDK's pages carry the
// user name, the sign and the session in it).
std::string addressWithoutQuery(std::string_view url);

class QNWebProgressLayer : public ui::ShapeLayer, public std::enable_shared_from_this<QNWebProgressLayer> {
public:
    static constexpr double kTickSeconds = 0.03;
    static constexpr double kFirstStep = 0.01;
    static constexpr double kSlowStep = 0.001;
    static constexpr double kSlowAfter = 0.8;
    static constexpr double kWaitAt = 0.97;
    static constexpr double kRemoveAfterSeconds = 0.25;

    // A new layer with that frame.
    static std::shared_ptr<QNWebProgressLayer> layerWithFrame(const ui::Rect& frame);
    // Runs initialize: orange line of width 2 across the main screen, nothing shown, timer paused.
    QNWebProgressLayer();
    ~QNWebProgressLayer() override;

    std::string className() const override { return "QNWebProgressLayer"; }

    // Resumes the timer: a tick 0.03 s from now and every 0.03 s after. Does nothing once
    // finishedLoad closed the timer.
    void startLoad();
    // The full line at once, then 0.25 s later the layer hides and leaves its superlayer.
    void finishedLoad();
    void closeTimer();

    // One tick: at 0.97 or more the timer pauses; otherwise the line grows by plusWidth, which
    // becomes 0.001 once past 0.8.
    void pathChanged(port::Timer& timer);

    const std::shared_ptr<port::Timer>& timer() const { return timer_; }
    double plusWidth() const { return plusWidth_; }

private:
    void initialize();

    std::shared_ptr<port::Timer> timer_;
    double plusWidth_ = kFirstStep;
};

}  // namespace velto::channel_sdk
