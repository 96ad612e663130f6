// Arbitrary bytes as the server's answers to the login window's own calls, through the SDK's
// reply decoding into a login window opened over a game: the login ("login/dologin", coded)
// into the state it writes and the step it starts after its one-second pause (the real-name
// form on the card, or the notice call), and the notice ("Sdkmsg/getmsg", coded) shown or
// skipped. The first byte chooses the reply (bit 0), whether the rest is the coded body as sent
// or its JSON text (bit 1), and whether the notice's id was stored before (bit 2, as "7").
// Besides memory safety: the login's user name and password land in the state as they came,
// the form shows exactly for "rz" 1, a notice shows exactly when it has content and is not a
// seen one of a status other than 1, the stored id changes only with a shown notice, and every
// window is released once it closes. The app has no server settings, so the calls the window
// goes on with fail at once without reaching the network.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel_sdk/account/brv_helper_btn.h"
#include "channel_sdk/account/login_steps.h"
#include "channel_sdk/account/qn_login_vc.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/models.h"
#include "channel_sdk/api/share_vale.h"
#include "fuzz/sdk_screen_fuzz.h"
#include "port/base/json.h"
#include "port/device/secure_store.h"
#include "port/device/user_defaults.h"
#include "port/dispatch/clock.h"
#include "port/ui/core/application.h"
#include "port/ui/core/window.h"

namespace ui = velto::port::ui;
using velto::fuzz::check;
namespace sdk = velto::channel_sdk;
using velto::port::Value;
using namespace std::chrono_literals;

namespace {

// No user name yet; the game's window shows a plain screen.
struct Fixture : velto::fuzz::SdkScreenApp {
    Fixture() : SdkScreenApp("velto-login-window-fuzz", "") { showWindow(std::make_shared<ui::ViewController>()); }
};

bool noticeShown(sdk::QNLoginVC& vc) {
    for (const auto& child : vc.childViewControllers())
        if (dynamic_cast<sdk::QNNoticeVC*>(child.get())) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    const bool notice = in->choice & 1;
    const bool coded = in->choice & 2;
    const bool seenBefore = in->choice & 4;
    const std::optional<Value> reply = velto::fuzz::decodedReply(in->body, coded);
    if (!reply) return 0;

    f.vale->setLoginStyle(2);
    f.vale->setNoticeId(seenBefore ? std::optional<std::string>("7") : std::nullopt);
    int reports = 0;
    const std::weak_ptr<sdk::QNLoginVC> weak = sdk::QNLoginVC::loadAlterLoginVCResultSuccess(
        [&](const std::string&, const std::string&, const std::string&, const std::string&) { ++reports; },
        [&](const std::string&, const std::string&) { ++reports; }, *f.api);
    auto vc = weak.lock();
    check(vc != nullptr);
    f.advance(600ms);
    auto card = vc->loginView.lock();
    check(card != nullptr);

    if (!notice) {
        const sdk::LoginResult result = sdk::LoginResult::responseWithDic(*reply);
        vc->didLogin(result);
        check(f.vale->loginStyle() == 1);
        check(f.vale->userName() == result.userName.text());
        check(f.vale->passWord() == result.urserPwd.text());
        f.advance(1s);
        const bool form = result.rz.integerOr(0) == 1;
        check((vc->rzView()->superview() == card.get()) == form);
    } else {
        const sdk::GetNotice result = sdk::GetNotice::responseWithDic(*reply);
        const std::optional<std::string> before = f.vale->noticeId();
        vc->didGetNotice(result);
        const bool seen = result.status.integerOr(0) != 1 && before && before == result.noticeId.text();
        const bool shown = result.content.present() && !seen;
        check(noticeShown(*vc) == shown);
        check(f.vale->noticeId() == (shown ? result.noticeId.text() : before));
        check(card->isHidden() == shown);
    }
    f.advance(100ms);
    check(reports == 0);  // no sub-account was picked, no login call was made

    vc->goBackToPreviousWindow();
    vc.reset();
    card.reset();
    f.advance(1s);
    check(weak.expired());
    sdk::BRVHelperBtn::destroyShared();
    return 0;
}
