#pragma once
// The user centre's "福利" tab: the welfare, activities, gifts and server-list pages.
// Placeholder: an empty page of this name until the screen itself is built.
#include "port/ui/view_controller.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNSuWelfareVC : public ui::ViewController {};

}  // namespace velto::channel_sdk
