#pragma once
// The game's activities, a page of the "福利" tab.
// Placeholder: an empty page of this name until the screen itself is built.
#include "port/ui/view_controller.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNActivityVC : public ui::ViewController {};

}  // namespace velto::channel_sdk
