#pragma once
// Localised button titles and the queue of simple alerts. Titles are borrowed from port/ui's own
// "Localizable" tables, in the language folder that the first of the user defaults'
// "AppleLanguages" names. Alerts (velto_native.alert) show one at a time: a port/ui alert
// controller with the message and a "Cancel" button, presented from the player's view
// controller; Cancel shows the next message, a stop of the player clears them all. The queue is
// process-wide and outlives player restarts. Main thread only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

namespace port::ui {
class AlertController;
}

// The toolkit's title for key in the user's language; the key itself when the toolkit's bundle,
// the language setting or the language folder is missing, or the folder lacks the key.
std::string localizedString(std::string_view key);
// The language folder's name for a language code: "zh_CN", "English", "French", "zh_TW",
// "Japanese", "Spanish", "Italian", "German", or the code itself.
std::string localizationFolderName(std::string_view language);

// Queues the message; it is shown at once when no alert is up.
void showAlert(std::string_view message);
// Takes the alert on screen away (without animation) and drops every waiting message.
void clearAlerts();

// The messages queued, the one on screen first (tests).
std::vector<std::string> alertQueue();
// The alert on screen, or nullptr.
port::ui::AlertController* currentAlert();
// Called with each message as its alert is shown (the runner prints them); empty: nobody.
void setAlertShownListener(std::function<void(const std::string& message)> listener);

}  // namespace velto
