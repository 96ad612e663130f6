// Arbitrary bytes as the addresses the SDK web page meets from outside: the address of a load the
// web view is about to start (a page's link, a redirect's Location), the box address of the
// login reply and the page address an opener passes on from the server (the first '\n' splits
// the input: address, box address, page address). Besides memory safety: a load is refused
// exactly when its address contains "qirnel://rw"; the system opener is handed the box address
// (on a refusal) or the page address (the more button) only when it is an http or https address,
// never an app's scheme; the log line shows the address only up to its query.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/usercentre/qn_su_web_vc.h"
#include "fuzz/sdk_screen_fuzz.h"
#include "port/ui/core/application.h"
#include "port/webview/web_view.h"
#include "runtime/core/logger.h"

namespace ui = velto::port::ui;
using velto::fuzz::check;
namespace sdk = velto::channel_sdk;

namespace {

constexpr const char* kAppScheme = "qirnelbox";

struct Fixture {
    Fixture() {
        velto::fuzz::appWithSdkBundle("velto-web-page-fuzz");
        velto::setLogLevel(velto::LogInfo);
        velto::setConsoleSink([this](int, std::string_view tag, std::string_view text) {
            if (tag == "INFO") infoLines.emplace_back(text);
        });
        install();
        // The filter does not read the view it is asked for; one without an engine serves.
        view = std::make_unique<velto::port::webview::WebView>(ui::Rect(0, 0, 375, 667));
        page = std::make_shared<sdk::QNSuWebVC>();
    }
    // An app that takes the box app's scheme: a filter that let it through would be seen.
    void install() { app->registerApp(kAppScheme, "com.example.box"); }
    // The application's records grow with every opened address; start afresh now and then.
    void trim() {
        if (app->openedURLs().size() < 1000) return;
        app->reset();
        install();
    }

    ui::ScopedApplication app;
    std::unique_ptr<velto::port::webview::WebView> view;
    std::shared_ptr<sdk::QNSuWebVC> page;
    std::vector<std::string> infoLines;
};

std::string_view nextPart(std::string_view& rest) {
    const size_t cut = rest.find('\n');
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    f.trim();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string address(nextPart(rest));
    const std::string box(nextPart(rest));
    const std::string pageAddress(rest);

    sdk::ShareVale::sharedInstance().setIosWapBoxUrl(box);
    const size_t openedBefore = f.app->openedURLs().size();
    f.infoLines.clear();
    velto::port::webview::NavigationAction action;
    action.url = address;
    const bool loads = f.page->shouldStartLoad(*f.view, action);
    check(loads == (address.find(sdk::QNSuWebVC::kBoxLink) == std::string::npos));
    const bool boxOpens = !loads && sdk::isWebAddress(box);
    check(f.app->openedURLs().size() == openedBefore + (boxOpens ? 1 : 0));
    if (boxOpens) check(f.app->openedURLs().back() == box);

    // The one line the filter writes: the address (as far as the log's text goes) before any '?'.
    check(f.infoLines.size() == 1);
    const std::string prefix = "url str = ";
    const std::string& line = f.infoLines[0];
    check(line.compare(0, prefix.size(), prefix) == 0);
    const std::string shown = line.substr(prefix.size());
    check(shown.find('?') == std::string::npos);
    check(address.compare(0, shown.size(), shown) == 0);

    // The more button hands on the configured address, only a web one.
    f.page->setUrl(pageAddress);
    const size_t beforeMore = f.app->openedURLs().size();
    f.page->goToSafari();
    const bool moreOpens = sdk::isWebAddress(pageAddress);
    check(f.app->openedURLs().size() == beforeMore + (moreOpens ? 1 : 0));
    if (moreOpens) check(f.app->openedURLs().back() == pageAddress);
    check(f.app->receivedURLs(kAppScheme).empty());
    return 0;
}
