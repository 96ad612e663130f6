#pragma once
// The user centre's "攻略" tab: the guides and the players' comments.
// Placeholder: an empty page of this name until the screen itself is built.
#include "port/ui/view_controller.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNSuStrategyVC : public ui::ViewController {};

}  // namespace velto::channel_sdk
