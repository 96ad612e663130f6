// Arbitrary bytes as the server's replies to the guides list's "Sdkdetail/gonglue", read as the
// form transport reads a body (JSON) into the list: the first page and a next page (the first
// byte chooses, bit 0). Besides memory safety: `page` never moves on a failed load, and a next
// page moves it by one exactly when it appends its rows; a first page without a numeric
// "now_page" leaves rows and page as they were, one with it shows the notice exactly when it has
// no guides; every row has a cell.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transport_forms.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "channel_sdk/usercentre/qn_su_strategy_vc.h"
#include "fuzz/sdk_list_fuzz.h"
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

using Guides = velto::fuzz::KeptPages<sdk::QNStrategyVC>;

struct Fixture : velto::fuzz::SdkScreenApp {
    Fixture() : SdkScreenApp("velto-guides-fuzz") {
        screen = std::make_shared<Guides>();
        screen->setApi(api.get());
        showOnPlainRoot({screen.get()});
        advance(std::chrono::seconds(1));
    }

    std::shared_ptr<Guides> screen;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    Guides& s = *f.screen;
    const bool first = (in->choice & 1) == 0;
    const std::optional<Value> reply = velto::fuzz::formReply(in->body);
    if (!reply) return 0;
    const Value& r = *reply;
    const sdk::ReplyField now(r.isDictionary() ? r["now_page"] : Value());
    velto::fuzz::trimRows(s);

    if (first) {
        velto::fuzz::checkFirstPage(s, r, now.integer().has_value(), r["lists"]);
        if (now.integer()) check((s.tempView()->superview() == s.view().get()) == s.dataSource().empty());
    } else {
        velto::fuzz::checkNextPage(s, r, true, now, r["lists"]);
    }
    f.advance(std::chrono::milliseconds(100));
    velto::fuzz::checkListRows(s);
    f.advance(std::chrono::seconds(1));
    return 0;
}
