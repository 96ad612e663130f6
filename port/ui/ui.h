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
#include "port/ui/activity_indicator.h"
#include "port/ui/alert_controller.h"
#include "port/ui/animation.h"
#include "port/ui/application.h"
#include "port/ui/attributed_string.h"
#include "port/ui/capture.h"
#include "port/ui/control.h"
#include "port/ui/countdown_button.h"
#include "port/ui/device.h"
#include "port/ui/drawing.h"
#include "port/ui/drop_down_menu.h"
#include "port/ui/font.h"
#include "port/ui/geometry.h"
#include "port/ui/interface_file.h"
#include "port/ui/keyboard.h"
#include "port/ui/layer.h"
#include "port/ui/layout_constraint.h"
#include "port/ui/localizable.h"
#include "port/ui/navigation_controller.h"
#include "port/ui/page_control.h"
#include "port/ui/photo_album.h"
#include "port/ui/progress_hud.h"
#include "port/ui/pasteboard.h"
#include "port/ui/refresh_control.h"
#include "port/ui/screen.h"
#include "port/ui/scroll_view.h"
#include "port/ui/tab_bar_controller.h"
#include "port/ui/table_view.h"
#include "port/ui/text_field.h"
#include "port/ui/text_input.h"
#include "port/ui/text_view.h"
#include "port/ui/touch.h"
#include "port/ui/view.h"
#include "port/ui/view_controller.h"
#include "port/ui/window.h"
