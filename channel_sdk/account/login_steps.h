#pragma once
// The login window's steps after the login call: the real-name form, the notice and the
// sub-account picker. Their classes join the SDK's interface files as one group, registered
// once by whatever first loads a file or storyboard that names them. Main thread only.
#include "channel_sdk/account/qn_login_rz_view.h"
#include "channel_sdk/account/qn_notice_vc.h"
#include "channel_sdk/account/qn_sub_view.h"

namespace velto::channel_sdk {

// Registers "QNLoginRzView", "QNSubView", "QNSubViewCell" (views) and "QNNoticeVC" (a
// controller) with the SDK's interface files; later calls do nothing.
void addLoginStepInterfaceClasses();

}  // namespace velto::channel_sdk
