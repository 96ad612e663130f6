#pragma once
// The SDK's interface files: port/ui's interface-file reader over the SDK bundle (getBundlePath:
// "VEVAR.bundle", else the main bundle), with the kit's view classes registered beside
// port/ui's own and images found by sdkImageNamed. ViewFromXib loads the file named after a
// class and gives its last top-level view. Main thread only.
#include <functional>
#include <memory>
#include <string_view>

#include "port/ui/interface/interface_file.h"

namespace velto::channel_sdk {

namespace ui = port::ui;

// port/ui's standard classes and the kit's: "EKButton" (property "touchInsets"),
// "EKSlideLineButton" ("linePosition", "lineColor"), "BRVImageTitleBtn" (its image above its
// title once loaded); then every group added with addInterfaceClasses, in the order added.
ui::InterfaceRegistry kitInterfaceRegistry();

// The screens above the kit register their classes (views, cells, controllers, properties) as a
// named group, once, before they first load a file that names them. Adding a group again under
// the same name replaces it. Main thread only.
void addInterfaceClasses(std::string_view group, std::function<void(ui::InterfaceRegistry&)> add);
// The reader over the SDK bundle at the time of the call.
ui::InterfaceBundle sdkInterfaceBundle();

// "<className>.nib" of the SDK bundle, no owner: its last top-level view, or nullptr when the
// file is missing or refused (the reader logs which file and item).
std::shared_ptr<ui::View> ViewFromXib(std::string_view className);
template <class T>
std::shared_ptr<T> ViewFromXib(std::string_view className) {
    return std::dynamic_pointer_cast<T>(ViewFromXib(className));
}

}  // namespace velto::channel_sdk
