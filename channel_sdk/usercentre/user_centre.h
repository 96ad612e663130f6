#pragma once
// The user centre's classes that the login window and the floating button reach: the SDK web
// page (`QNSuWebVC`, a scene of the storyboard "QNSuTabBarVC", in qn_su_web_vc.h), the
// password-recovery panel (`QNSuForgetView`, in qn_su_phone_views.h) and the tab bar
// (`QNSuTabBarVC`, in qn_su_tab_bar_vc.h). Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "channel_sdk/usercentre/qn_su_phone_views.h"
#include "channel_sdk/usercentre/qn_su_tab_bar_vc.h"
#include "channel_sdk/usercentre/qn_su_web_vc.h"
#include "port/ui/core/view.h"
#include "port/ui/interface/interface_file.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class ApiServices;

// Registers the user centre's interface classes with the SDK's interface files (once).
void addUserCentreInterfaceClasses();

// The web view of the SDK's interface files ("WebView"): made before its owner is handed its
// services, so with no rules of its own (the engine's trust store, no plain http); the owner
// gives it those of its services before the first load (useSdkTransportRules).
std::shared_ptr<ui::View> makeSdkWebView();
// Gives view the transport rules of api's settings (trust anchors, plain http) for the loads it
// starts from now on.
void useSdkTransportRules(port::webview::WebView& view, ApiServices& api);
// The storyboard "QNSuTabBarVC" of the SDK bundle, its classes registered; null when missing.
std::shared_ptr<ui::Storyboard> suTabBarStoryboard();

}  // namespace velto::channel_sdk
