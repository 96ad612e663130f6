#pragma once
// port/ui stands in for the phone platform's view toolkit, headless: the application with its
// lifecycle notifications and delegate, windows, views with hit-testing and a text dump, view
// controllers (navigation and tab bar containers), scroll and table views with pull-to-refresh,
// the page control and the drop-down menu, interface files and storyboards with their layout
// constraints, layers (shadows, masks, shape, gradient and replicator layers) with basic
// animations, view animations whose presentation is read from the Clock, images as pixels
// and a scale, the screen and its safe area, touches and their
// injection, the simulated keyboard and its keys, the button and the text editors, alerts,
// the progress overlay, the countdown button, the photo album, stand-in apps by URL scheme,
// fonts, drawing views with Cairo, the device, the pasteboard and the toolkit's own string
// tables. The runtime's facade, player and platform views call it; it calls port/dispatch (main
// loop, notifications, clock), port/device (profile) and port/text (fonts, lines, composed
// characters).
#include "port/ui/views/activity_indicator.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/core/animation.h"
#include "port/ui/core/application.h"
#include "port/ui/base/attributed_string.h"
#include "port/ui/core/capture.h"
#include "port/ui/views/control.h"
#include "port/ui/views/countdown_button.h"
#include "port/ui/base/device.h"
#include "port/ui/core/drawing.h"
#include "port/ui/controllers/drop_down_menu.h"
#include "port/ui/base/font.h"
#include "port/ui/base/geometry.h"
#include "port/ui/interface/interface_file.h"
#include "port/ui/core/keyboard.h"
#include "port/ui/core/layer.h"
#include "port/ui/core/layout_constraint.h"
#include "port/ui/interface/localizable.h"
#include "port/ui/controllers/navigation_controller.h"
#include "port/ui/views/page_control.h"
#include "port/ui/core/photo_album.h"
#include "port/ui/views/progress_hud.h"
#include "port/ui/base/pasteboard.h"
#include "port/ui/views/refresh_control.h"
#include "port/ui/core/screen.h"
#include "port/ui/views/scroll_view.h"
#include "port/ui/controllers/tab_bar_controller.h"
#include "port/ui/views/table_view.h"
#include "port/ui/views/text_field.h"
#include "port/ui/base/text_input.h"
#include "port/ui/views/text_view.h"
#include "port/ui/core/touch.h"
#include "port/ui/core/view.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/core/window.h"
