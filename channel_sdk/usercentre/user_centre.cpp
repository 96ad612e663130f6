#include "channel_sdk/usercentre/user_centre.h"

#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/qn_su_coupon_vc.h"

namespace velto::channel_sdk {

void addUserCentreInterfaceClasses() {
    static const bool added = [] {
        addInterfaceClasses("usercentre", [](ui::InterfaceRegistry& r) {
            r.registerController<QNSuWebVC>("QNSuWebVC");
            r.registerView<QNSuForgetView>("QNSuForgetView", "View");
        });
        return true;
    }();
    (void)added;
}

std::shared_ptr<ui::Storyboard> suTabBarStoryboard() {
    addUserCentreInterfaceClasses();
    addUserCentreListClasses();
    return sdkInterfaceBundle().storyboardWithName("QNSuTabBarVC");
}

QNSuTabBarVC::QNSuTabBarVC() { setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen); }

}  // namespace velto::channel_sdk
