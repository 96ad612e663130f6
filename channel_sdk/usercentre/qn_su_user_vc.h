#pragma once
// The user centre's home page (tab "我的"), the scene "QNSuUserVC" of the storyboard
// "QNSuTabBarVC".
// Placeholder: an empty page that keeps the logout its tab bar hands it, until the page is built.
#include <functional>

#include "port/ui/interface_file.h"
#include "port/ui/view_controller.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

class QNSuUserVC : public ui::ViewController, public ui::InterfaceObject {
public:
    std::function<void()> logoutBlock;
};

// Registers the home page's interface classes with the SDK's interface files (once).
void addSuUserInterfaceClasses();

}  // namespace velto::channel_sdk
