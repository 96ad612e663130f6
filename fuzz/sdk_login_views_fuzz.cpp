// Arbitrary bytes as the server's answer to the one-tap page's name proposal
// ("login/oneRegister"), decoded as the coded transport decodes it (or taken as JSON text: the
// first byte's bit 0 chooses), into a page built from the SDK bundle: the name field, the
// page's checks and its hand-over to the login window, and the page drawn. Besides memory
// safety: the field is filled exactly when "z" reads as 1 and "b" as a text, an untaken reply
// leaves it as it was, and the login hook runs exactly when the name has six UTF-16 units, with
// the field's text.
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel_sdk/account/qn_login_views.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "fuzz/sdk_screen_fuzz.h"
#include "port/base/json.h"
#include "port/device/secure_store.h"
#include "port/device/user_defaults.h"
#include "port/dispatch/clock.h"
#include "port/ui/core/application.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/window.h"

namespace ui = velto::port::ui;
using velto::fuzz::check;
namespace sdk = velto::channel_sdk;
using velto::port::Value;

namespace {

struct Fixture : velto::fuzz::ScreenRun {
    Fixture() {
        dir = velto::fuzz::appWithSdkBundle("velto-login-views-fuzz");
        // No "QN.plist": the page's own request is refused before anything is sent.
        defaults = std::make_unique<velto::port::UserDefaults>((dir / "home/defaults.plist").string());
        secure = std::make_unique<velto::port::SecureStore>((dir / "home/secure.plist").string());
        vale = std::make_unique<sdk::ShareVale>((dir / "App.app").string(), *defaults, *secure);
        api = std::make_unique<sdk::ApiServices>(*vale);
        showWindow(nullptr);
        page = sdk::loadLoginView<sdk::QNRandomLoginView>(*api);
        check(page != nullptr && page->nameF() && page->pwdF() && page->protocolBtn());
        page->setFrame(ui::Rect(37.5, 150, 300, 270));
        window->addSubview(page);
        page->loginBlock = [this](const std::string& name, const std::string&) {
            ++handed;
            handedName = name;
        };
        advance(std::chrono::seconds(1));
    }

    std::filesystem::path dir;
    std::unique_ptr<velto::port::UserDefaults> defaults;
    std::unique_ptr<velto::port::SecureStore> secure;
    std::unique_ptr<sdk::ShareVale> vale;
    std::unique_ptr<sdk::ApiServices> api;
    std::shared_ptr<sdk::QNRandomLoginView> page;
    int handed = 0;
    std::string handedName;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    const bool coded = in->choice & 1;
    const std::optional<Value> reply = velto::fuzz::decodedReply(in->body, coded);
    if (!reply) return 0;

    ui::TextField& name = *f.page->nameF();
    name.setText("earlier");
    const bool took = f.page->takeProposedName(*reply);
    const Value& z = sdk::valueAt(*reply, {"z"});
    const Value& b = sdk::valueAt(*reply, {"b"});
    check(took == (sdk::readInteger(z) == 1 && sdk::readText(b).has_value()));
    if (!took) check(name.text() == "earlier");

    f.page->pwdF()->setText("123456");
    f.page->protocolBtn()->setSelected(true);
    const int before = f.handed;
    f.page->doLoginBtnClick();
    const bool long_enough = name.text16().size() >= 6;
    check(f.handed == before + (long_enough ? 1 : 0));
    if (long_enough) check(f.handedName == name.text());
    (void)ui::renderView(*f.page, 1);
    // Toasts run their course on the virtual clock.
    f.advance(std::chrono::seconds(3));
    return 0;
}
