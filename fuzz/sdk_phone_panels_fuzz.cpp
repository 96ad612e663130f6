// Arbitrary bytes as the server's replies to the phone panels' confirm calls (bind, unbind, a
// new password), decoded as the coded transport decodes them (or as JSON text), into the panels.
// The first byte chooses the panel (bits 0-1) and whether the rest is the coded body as sent
// (bit 2); a body that does not decode is the transport's failure. Besides memory safety: a
// panel closes (fields cleared, off the screen with its cover) exactly when the reply's status
// reads as 1, and only then does the bind report its masked number; otherwise it stays with the
// player's input.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/qn_su_phone_views.h"
#include "channel_sdk/usercentre/user_centre.h"
#include "fuzz/sdk_screen_fuzz.h"
#include "port/device/secure_store.h"
#include "port/device/user_defaults.h"
#include "port/dispatch/clock.h"
#include "port/ui/core/application.h"
#include "port/ui/core/window.h"

namespace ui = velto::port::ui;
using velto::fuzz::check;
namespace sdk = velto::channel_sdk;
using velto::port::Value;

namespace {

constexpr const char* kPhone = "13800135678";

// Nothing the panels do reaches a network.
struct Fixture : velto::fuzz::SdkScreenApp {
    Fixture() : SdkScreenApp("velto-phone-panels-fuzz") {
        sdk::addUserCentreInterfaceClasses();
        bang = sdk::ViewFromXib<sdk::QNSuBangView>(sdk::QNSuBangView::kClassName);
        jie = sdk::ViewFromXib<sdk::QNSuJieView>(sdk::QNSuJieView::kClassName);
        forget = sdk::ViewFromXib<sdk::QNSuForgetView>(sdk::QNSuForgetView::kClassName);
        check(bang && jie && forget);
        forget->isShowCover = true;
        for (sdk::QNSuPhonePanel* p : {static_cast<sdk::QNSuPhonePanel*>(bang.get()),
                                       static_cast<sdk::QNSuPhonePanel*>(jie.get()),
                                       static_cast<sdk::QNSuPhonePanel*>(forget.get())})
            p->setApi(api.get());
        bang->backBlock = [this](const std::string& masked) { reported = masked; };
        jie->backBlock = [this] { reported = "unbound"; };
        showWindow(nullptr);
        advance(std::chrono::seconds(1));
    }

    std::shared_ptr<sdk::QNSuBangView> bang;
    std::shared_ptr<sdk::QNSuJieView> jie;
    std::shared_ptr<sdk::QNSuForgetView> forget;
    std::optional<std::string> reported;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    const unsigned which = in->choice & 3;
    if (which == 3) return 0;
    const bool coded = in->choice & 4;
    const std::optional<Value> reply = velto::fuzz::decodedReply(in->body, coded);

    // The panel on a cover on the window, its fields filled as the player would.
    sdk::QNSuPhonePanel* panel = nullptr;
    ui::TextField* kept = nullptr;
    if (which == 0) {
        panel = f.bang.get();
        f.bang->numF()->setText(kPhone);
        f.bang->codeF()->setText("1234");
        kept = f.bang->codeF();
    } else if (which == 1) {
        panel = f.jie.get();
        f.jie->codeF()->setText("1234");
        kept = f.jie->codeF();
    } else {
        panel = f.forget.get();
        f.forget->numF()->setText(kPhone);
        f.forget->pwdF()->setText("secret1");
        f.forget->codeF()->setText("1234");
        kept = f.forget->codeF();
    }
    auto cover = std::make_shared<ui::View>(f.window->bounds());
    f.window->addSubview(cover);
    cover->addSubview(which == 0 ? std::static_pointer_cast<ui::View>(f.bang)
                      : which == 1 ? std::static_pointer_cast<ui::View>(f.jie)
                                   : std::static_pointer_cast<ui::View>(f.forget));
    if (which == 0) {
        // The bind's mask is made from the number it sent.
        f.bang->doCommit();
    }
    f.reported.reset();

    panel->commitAnswered(reply ? &*reply : nullptr);
    // Toasts run out and the reset's delayed close runs.
    f.advance(std::chrono::seconds(3));

    const bool success = reply && sdk::readInteger((*reply)["a"]) == 1;
    if (success) {
        check(panel->superview() == nullptr && cover->superview() == nullptr);
        check(kept->text().empty());
        if (which == 0) check(f.reported == std::optional<std::string>("138****5678"));
        if (which == 1) check(f.reported == std::optional<std::string>("unbound"));
    } else {
        check(panel->superview() == cover.get() && cover->superview() == f.window.get());
        check(kept->text() == "1234");
        check(!f.reported);
        cover->removeFromSuperview();
        panel->removeFromSuperview();
    }
    return 0;
}
