#pragma once
// The bookings: games the player can book, and the booked ones.
// Placeholder: an empty page of this name until the screen itself is built.
#include "port/ui/view_controller.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNSuOrderVC : public ui::ViewController {};

}  // namespace velto::channel_sdk
