/*
 * Gives the user centre its storyboard and its web views. Every interface class the storyboard's
 * scenes may name is registered before the storyboard is handed out, so callers only need
 * suTabBarStoryboard and can instantiate scenes from it straight away.
 */
#include "channel_sdk/usercentre/user_centre.h"

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/payment/qn_su_ptb_vc.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "port/webview/web_view.h"
#include "channel_sdk/usercentre/qn_gift_vc.h"
#include "channel_sdk/usercentre/qn_activity_vc.h"
#include "channel_sdk/usercentre/qn_server_vc.h"
#include "channel_sdk/usercentre/qn_su_coupon_vc.h"
#include "channel_sdk/usercentre/qn_su_strategy_vc.h"
#include "channel_sdk/usercentre/qn_su_sub_name_vc.h"
#include "channel_sdk/usercentre/qn_su_user_vc.h"
#include "channel_sdk/usercentre/qn_su_welfare_vc.h"

namespace velto::channel_sdk {

std::shared_ptr<ui::View> makeSdkWebView() { return std::make_shared<port::webview::WebView>(ui::Rect()); }

// Copies the SDK's current trust anchors and plain-HTTP setting onto one view; a later change of
// the settings does not reach it without another call.
void useSdkTransportRules(port::webview::WebView& view, ApiServices& api) {
    const SdkSettings settings = api.vale().sdkSettings();
    view.setTransportRules(settings.trustAnchors, settings.allowHttp);
}

void addUserCentreInterfaceClasses() {
    static const bool added = [] {
        addInterfaceClasses("usercentre", [](ui::InterfaceRegistry& r) {
            r.registerController<QNSuWebVC>("QNSuWebVC");
            // A "WebView" that is already registered is kept; otherwise interface files get one
            // from makeSdkWebView, created with an empty frame.
            if (!r.hasView("WebView")) r.registerView("WebView", "View", makeSdkWebView);
        });
        addPhonePanelInterfaceClasses();
        // The user centre's storyboard also holds the platform-coin purchase.
        addSuPtbInterfaceClasses();
        return true;
    }();
    (void)added;
}

std::shared_ptr<ui::Storyboard> suTabBarStoryboard() {
    addUserCentreInterfaceClasses();
    addUserCentreListClasses();
    addSubNameInterfaceClasses();
    addSuUserInterfaceClasses();
    addGiftInterfaceClasses();
    addWelfareInterfaceClasses();
    addStrategyInterfaceClasses();
    addServerInterfaceClasses();
    addActivityInterfaceClasses();
    // Fetched last, since its scenes are built from the classes registered above.
    return sdkInterfaceBundle().storyboardWithName("QNSuTabBarVC");
}

}  // namespace velto::channel_sdk
