#include "channel_sdk/usercentre/qn_su_user_vc.h"

#include "channel_sdk/ui/view_from_xib.h"

namespace velto::channel_sdk {

void addSuUserInterfaceClasses() {
    static const bool added = [] {
        addInterfaceClasses("usercentre-home", [](ui::InterfaceRegistry& r) {
            r.registerController<QNSuUserVC>("QNSuUserVC");
        });
        return true;
    }();
    (void)added;
}

}  // namespace velto::channel_sdk
