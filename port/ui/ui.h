#pragma once
// port/ui stands in for the phone platform's view toolkit, headless: the application with its
// lifecycle notifications and delegate, windows, views with hit-testing and a text dump, view
// controllers, the screen and its safe area, touches and their injection, the simulated
// keyboard, the device and the pasteboard. The runtime's facade, player and platform views
// call it; it calls port/dispatch (main loop, notifications, clock) and port/device (profile).
#include "port/ui/application.h"
#include "port/ui/device.h"
#include "port/ui/geometry.h"
#include "port/ui/keyboard.h"
#include "port/ui/pasteboard.h"
#include "port/ui/screen.h"
#include "port/ui/touch.h"
#include "port/ui/view.h"
#include "port/ui/view_controller.h"
#include "port/ui/window.h"
