/*
 * Registers the view and controller classes of the login steps under the names used to look them
 * up.
 */
#include "channel_sdk/account/login_steps.h"

#include "channel_sdk/ui/view_from_xib.h"

namespace velto::channel_sdk {

void addLoginStepInterfaceClasses() {
    // The static's initializer runs on the first call only; later calls skip the registration.
    static const bool added = [] {
        addInterfaceClasses("account.steps", [](ui::InterfaceRegistry& r) {
            r.registerView<QNLoginRzView>("QNLoginRzView", "View");
            r.registerView<QNSubView>("QNSubView", "View");
            r.registerView<QNSubViewCell>("QNSubViewCell", "TableViewCell");
            r.registerController<QNNoticeVC>("QNNoticeVC");
        });
        return true;
    }();
    (void)added;
}

}  // namespace velto::channel_sdk
