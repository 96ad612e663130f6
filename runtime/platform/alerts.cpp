#include "runtime/platform/alerts.h"

#include <deque>
#include <memory>

#include "port/device/user_defaults.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/interface/localizable.h"
#include "runtime/core/logger.h"
#include "runtime/platform/player.h"

namespace velto {

namespace {

using port::ui::AlertController;

struct Alerts {
    // Made on first use; the front message is the one on screen while an alert is shown.
    std::unique_ptr<std::deque<std::string>> queue;
    std::shared_ptr<AlertController> current;
    std::function<void(const std::string&)> shownListener;
};

Alerts& alerts() {
    static Alerts a;
    return a;
}

// The first language code contained decides; the table's order matters ("zh-Hans-CN" is
// simplified Chinese before anything else could match it).
constexpr std::pair<const char*, const char*> kLanguageFolders[] = {
    {"zh-Hans", "zh_CN"}, {"en", "English"},  {"fr", "French"},  {"zh-Hant", "zh_TW"},
    {"ja", "Japanese"},   {"es", "Spanish"},  {"it", "Italian"}, {"de", "German"},
};

void presentNextAlert();

// Cancel on the alert on screen: its message goes, and the next one (if any) is shown.
void onAlertDismissed(const AlertController* dismissed) {
    Alerts& a = alerts();
    // A tap that reaches an alert already cleared away changes nothing.
    if (a.current.get() != dismissed) return;
    if (a.queue && !a.queue->empty()) a.queue->pop_front();
    a.current.reset();
    if (a.queue && !a.queue->empty()) presentNextAlert();
}

void presentNextAlert() {
    Alerts& a = alerts();
    if (!a.queue || a.queue->empty()) return;
    const std::string message = a.queue->front();
    std::shared_ptr<AlertController> alert =
        AlertController::make("", message, port::ui::AlertControllerStyle::Alert);
    const AlertController* key = alert.get();
    alert->addAction(port::ui::AlertAction(localizedString("Cancel"), port::ui::AlertActionStyle::Default,
                                           [key](const port::ui::AlertAction&) { onAlertDismissed(key); }));
    a.current = alert;
    std::shared_ptr<VeltoNativePlayer_ios> player = VeltoNativePlayer_ios::instanceIfExists();
    std::shared_ptr<port::ui::ViewController> controller = player ? player->viewController() : nullptr;
    if (controller) controller->presentViewController(alert, true);
    if (!alert->presentingViewController()) {
        // Nowhere to show it: it stays first in the queue until the player stops.
        nativeLog(LogWarning, "alert: no view controller in a window to show it on");
        return;
    }
    if (a.shownListener) a.shownListener(message);
}

}  // namespace

std::string localizationFolderName(std::string_view language) {
    for (const auto& [code, folder] : kLanguageFolders)
        if (language.find(code) != std::string_view::npos) return folder;
    return std::string(language);
}

std::string localizedString(std::string_view key) {
    using port::ui::ResourceBundle;
    const ResourceBundle* toolkit = ResourceBundle::bundleWithIdentifier(ResourceBundle::kToolkitIdentifier);
    if (!toolkit) return std::string(key);
    // Without a language setting there is no folder to look in.
    const std::optional<port::Array> languages = port::UserDefaults::standard().arrayForKey("AppleLanguages");
    if (!languages || languages->empty() || !languages->front().isString()) return std::string(key);
    const ResourceBundle* folder =
        toolkit->bundleForResource(localizationFolderName(languages->front().asString()), "lproj");
    if (!folder) return std::string(key);
    return folder->localizedString(key, "", "Localizable");
}

void showAlert(std::string_view message) {
    Alerts& a = alerts();
    if (!a.queue) a.queue = std::make_unique<std::deque<std::string>>();
    a.queue->emplace_back(message);
    if (a.queue->size() == 1) presentNextAlert();
}

void clearAlerts() {
    Alerts& a = alerts();
    if (a.current && a.current->presentingViewController()) a.current->dismissViewController(false);
    if (a.queue) a.queue->clear();
    a.current.reset();
}

std::vector<std::string> alertQueue() {
    const Alerts& a = alerts();
    return a.queue ? std::vector<std::string>(a.queue->begin(), a.queue->end()) : std::vector<std::string>();
}

port::ui::AlertController* currentAlert() { return alerts().current.get(); }

void setAlertShownListener(std::function<void(const std::string& message)> listener) {
    alerts().shownListener = std::move(listener);
}

}  // namespace velto
