#pragma once
// The toolkit's own resources: one bundle, compiled in, holding a language folder
// ("English.lproj", "zh_CN.lproj", ...) for each language its few button titles are translated
// into, each with the string table "Localizable". The runtime borrows its alert and keyboard-bar
// titles from it, as apps on the phone borrow the toolkit's translations. Immutable; any thread.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velto::port::ui {

class ResourceBundle {
public:
    // The identifier of the toolkit's bundle.
    static constexpr const char* kToolkitIdentifier = "org.velto.port.ui";

    // The bundle of that identifier (the toolkit's is the only one), or nullptr.
    static const ResourceBundle* bundleWithIdentifier(std::string_view identifier);

    const std::string& bundleIdentifier() const { return identifier_; }
    // The resource name.type opened as a bundle (a language folder, type "lproj"), or nullptr
    // when the bundle has none.
    const ResourceBundle* bundleForResource(std::string_view name, std::string_view type) const;
    // The names of the language folders, without ".lproj".
    std::vector<std::string> localizations() const;
    // The string for key in the table; for a key (or table) it lacks: value when that is not
    // empty, else the key itself.
    std::string localizedString(std::string_view key, std::string_view value,
                                std::string_view table) const;

private:
    friend struct ToolkitResources;
    ResourceBundle() = default;

    std::string identifier_;  // a folder's is its file name ("English.lproj")
    // Table name -> key -> string.
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> tables_;
    std::vector<ResourceBundle> folders_;
};

}  // namespace velto::port::ui
