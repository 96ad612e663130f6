/*
 * Turns the name of a view class into a loaded view. Registration groups collect in one
 * process-wide list, and each load builds a new registry from the standard classes, the kit's own
 * and then those groups. The registry goes into a temporary bundle reader that serves a single
 * load. So a group has to be added before the load that needs it, and one added later counts from
 * the next load on.
 */
#include "channel_sdk/ui/view_from_xib.h"

#include <string>
#include <utility>
#include <vector>

#include "channel_sdk/api/url_encode.h"
#include "channel_sdk/ui/button_extension.h"
#include "channel_sdk/ui/ek_button.h"
#include "channel_sdk/ui/sdk_image.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

namespace {
// Built on the first call, so a caller that runs during static initialization still finds the list
// constructed.
std::vector<std::pair<std::string, std::function<void(ui::InterfaceRegistry&)>>>& addedGroups() {
    static std::vector<std::pair<std::string, std::function<void(ui::InterfaceRegistry&)>>> groups;
    return groups;
}
}  // namespace

void addInterfaceClasses(std::string_view group, std::function<void(ui::InterfaceRegistry&)> add) {
    auto& groups = addedGroups();
    // A known group is replaced in its old position: with A and B added, adding A again still runs
    // A before B.
    for (auto& [name, fn] : groups) {
        if (name == group) {
            fn = std::move(add);
            return;
        }
    }
    groups.emplace_back(std::string(group), std::move(add));
}

ui::InterfaceRegistry kitInterfaceRegistry() {
    ui::InterfaceRegistry r = ui::InterfaceRegistry::standard();
    r.registerView<EKButton>("EKButton", "Button");
    r.registerView<EKSlideLineButton>("EKSlideLineButton", "Button");
    r.registerView<BRVImageTitleBtn>("BRVImageTitleBtn", "Button");
    r.registerProperty<EKButton>("EKButton", "touchInsets",
                                 [](EKButton& b, const port::Value& v, const ui::InterfaceContext&) -> std::string {
                                     // Gives an empty string once the value is applied, or a
                                     // reason when it does not convert, and then the button stays
                                     // untouched.
                                     auto insets = ui::interfaceInsets(v);
                                     if (!insets) return "not insets";
                                     b.setTouchInsets(*insets);
                                     return {};
                                 });
    r.registerProperty<EKSlideLineButton>(
        "EKSlideLineButton", "linePosition",
        [](EKSlideLineButton& b, const port::Value& v, const ui::InterfaceContext&) -> std::string {
            auto n = ui::interfaceNumber(v);
            // A negative number has no uint64_t value, so it is refused before the cast.
            if (!n || *n < 0) return "not a line position";
            b.setLinePosition(uint64_t(*n));
            return {};
        });
    r.registerProperty<EKSlideLineButton>(
        "EKSlideLineButton", "lineColor",
        [](EKSlideLineButton& b, const port::Value& v, const ui::InterfaceContext&) -> std::string {
            auto c = ui::interfaceColor(v);
            if (!c) return "not a colour";
            b.setLineColor(*c);
            return {};
        });
    // Run last, so each group receives a registry that already holds the standard and kit classes.
    for (const auto& [name, add] : addedGroups()) add(r);
    return r;
}

ui::InterfaceBundle sdkInterfaceBundle() {
    ui::InterfaceBundle::Options options;
    options.context.imageNamed = [](std::string_view name) { return sdkImageNamed(name); };
    options.errorLog = [](const std::string& message) { nativeLog(LogError, "%s", message.c_str()); };
    return ui::InterfaceBundle(url_encode::getBundlePath(), kitInterfaceRegistry(), std::move(options));
}

std::shared_ptr<ui::View> ViewFromXib(std::string_view className) {
    // The reader is gone after this statement; the shared pointers in the vector keep the loaded
    // views alive.
    const std::vector<std::shared_ptr<ui::View>> objects = sdkInterfaceBundle().loadNibNamed(className, nullptr);
    return objects.empty() ? nullptr : objects.back();
}

}  // namespace velto::channel_sdk
