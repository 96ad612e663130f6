// Arbitrary bytes as the server's answer to an online-time report ("login/setTime", coded),
// through the SDK's reply decoding into the floating button's answer handling, for a report
// sent on the tick of the button's running timer. The first byte's bit 0 chooses whether the
// rest is the coded body as sent or its JSON text. Besides memory safety: a status "z" of -2
// stops the timer and lays exactly one stop screen over the game, which then takes every touch
// (the button's place too); any other answer leaves the timer running and lays nothing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/account/qn_game_over_view.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/ui/brv_message.h"
#include "fuzz/sdk_screen_fuzz.h"
#include "port/base/json.h"
#include "port/ui/core/application.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/view_controller.h"
#include "port/ui/core/window.h"

namespace ui = velto::port::ui;
namespace sdk = velto::channel_sdk;
using velto::fuzz::check;
using velto::port::Value;

namespace {

struct Fixture : velto::fuzz::ScreenRun {
    Fixture() {
        velto::fuzz::appWithSdkBundle("velto-online-time-fuzz");
        showGameWindow();
        button = sdk::BRVHelperBtn::shared();
        check(button != nullptr && sdk::BRVWindowManager::topWindow() == window.get());
    }

    std::vector<sdk::QNGameOverView*> stopScreens() const {
        std::vector<sdk::QNGameOverView*> found;
        for (const auto& v : window->subviews())
            if (auto* over = dynamic_cast<sdk::QNGameOverView*>(v.get())) found.push_back(over);
        return found;
    }

    std::shared_ptr<sdk::BRVHelperBtn> button;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    const bool coded = in->choice & 1;
    const std::optional<Value> reply = velto::fuzz::decodedReply(in->body, coded);
    if (!reply) return 0;

    // A running timer whose first tick (which reports nothing) has come; the next is 120 s away.
    f.button->startTimer();
    velto::fuzz::advance(*f.clock, std::chrono::milliseconds(1));
    const std::shared_ptr<velto::port::TimerSource> source = f.button->timer();
    check(source != nullptr && !source->isCancelled() && f.stopScreens().empty());

    sdk::QNLoginAPI::didUploadUserOlineTime(*reply, sdk::BRVHelperBtn::reportAnswerBlock(source));
    const bool spent = sdk::readInteger((*reply)["z"]) == -2;
    check(source->isCancelled() == spent);
    const std::vector<sdk::QNGameOverView*> stops = f.stopScreens();
    check(stops.size() == (spent ? 1u : 0u));
    if (spent) {
        check(f.window->subviews().back().get() == stops[0]);
        sdk::BRVHelperBtn::show();
        f.app->layoutIfNeeded();
        const ui::Rect screen = ui::Screen::mainScreen().bounds();
        // The button docks half off the edge: its visible half's middle.
        const ui::Rect onScreen = f.button->frame().intersection(screen);
        check(!onScreen.isEmpty());
        for (ui::Point p : {ui::Point{screen.midX(), screen.midY()}, ui::Point{onScreen.midX(), onScreen.midY()},
                            ui::Point{0.5, 0.5}}) {
            ui::View* hit = f.window->hitTest(p, nullptr);
            check(hit != nullptr && hit->isDescendantOf(stops[0]));
        }
        sdk::BRVHelperBtn::hide();
        stops[0]->removeFromSuperview();
    }
    f.button->cancelTimer();
    velto::fuzz::advance(*f.clock, std::chrono::milliseconds(1));
    return 0;
}
