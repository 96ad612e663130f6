#include "channel_sdk/usercentre/user_centre.h"

#include "channel_sdk/payment/qn_su_ptb_vc.h"
#include "channel_sdk/ui/view_from_xib.h"

namespace velto::channel_sdk {

void addUserCentreInterfaceClasses() {
    static const bool added = [] {
        addInterfaceClasses("usercentre", [](ui::InterfaceRegistry& r) {
            r.registerController<QNSuWebVC>("QNSuWebVC");
            r.registerView<QNSuForgetView>("QNSuForgetView", "View");
        });
        // The user centre's storyboard also holds the platform-coin purchase.
        addSuPtbInterfaceClasses();
        return true;
    }();
    (void)added;
}

std::shared_ptr<ui::Storyboard> suTabBarStoryboard() {
    addUserCentreInterfaceClasses();
    return sdkInterfaceBundle().storyboardWithName("QNSuTabBarVC");
}

QNSuTabBarVC::QNSuTabBarVC() { setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen); }

}  // namespace velto::channel_sdk
