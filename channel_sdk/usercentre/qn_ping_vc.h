#pragma once
// The players' comments on the game, the second page of the "攻略" tab.
// Placeholder: an empty page of this name until the screen itself is built.
#include "port/ui/view_controller.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNPingVC : public ui::ViewController {};

}  // namespace velto::channel_sdk
