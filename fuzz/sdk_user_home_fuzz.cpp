// Arbitrary bytes as the server's reply to the user centre home's "sdkhome/index", through the
// coded transport's decoding (or as JSON text) into the screen's reader. The first byte chooses
// whether the rest is the coded body as sent (bit 0). Besides memory safety: a reply that does
// not decode changes nothing; the screen takes the reply's data exactly when its status is 1 and
// its "c" is an object, and otherwise keeps what it showed; once filled, the nickname is never
// empty, the membership badge is hidden exactly when "vippic" reads empty (and the title badge
// sits at 5, else 60), the unread badge shows exactly when "weidu" reads 1 or more, and lowering
// it never shows a negative count.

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
#include "channel_sdk/usercentre/qn_su_user_vc.h"
#include "channel_sdk/usercentre/qn_user_msg_vc.h"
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

// The screen's own load sends nothing and fails.
struct Fixture : velto::fuzz::RootScreenApp<sdk::QNSuUserVC> {
    Fixture() : RootScreenApp("velto-user-home-fuzz", sdk::QNSuUserVC::fromStoryboard, std::chrono::seconds(3)) {}
};

// Image addresses made into names that are no address, so that no run reaches the network; an
// empty one stays empty (the membership badge's rule).
void disarmImages(Value& reply) {
    if (!reply.isDictionary()) return;
    auto c = reply.dictionary().find("c");
    if (c == reply.dictionary().end() || !c->second.isDictionary()) return;
    auto u = c->second.dictionary().find("uinfo");
    if (u == c->second.dictionary().end() || !u->second.isDictionary()) return;
    for (const char* key : {"avatar", "vippic", "paypic"}) {
        auto v = u->second.dictionary().find(key);
        if (v != u->second.dictionary().end() && v->second.isString() && !v->second.asString().empty())
            v->second = Value("fuzz:" + v->second.asString());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    auto& s = *f.screen;
    std::optional<Value> reply = velto::fuzz::decodedReply(in->body, in->choice & 1);
    const Value before = s.dic;
    const std::string nickBefore = velto::fuzz::shownText(s.nickL);
    if (!reply) {
        // The transport's failure: a toast, nothing else.
        s.didFailLoadData();
        check(s.dic == before && velto::fuzz::shownText(s.nickL) == nickBefore);
        f.advance(std::chrono::seconds(3));
        return 0;
    }
    disarmImages(*reply);
    const Value& r = *reply;
    s.didLoadData(r);
    const bool taken = sdk::readInteger(r["a"]) == 1 && r["c"].isDictionary();
    if (!taken) {
        check(s.dic == before && velto::fuzz::shownText(s.nickL) == nickBefore);
    } else {
        check(s.dic == r["c"]);
        const Value& u = r["c"]["uinfo"];
        check(!velto::fuzz::shownText(s.nickL).empty());
        const std::string vip = (u["vippic"].isString() || u["vippic"].isInt() || u["vippic"].isReal())
                                    ? sdk::readText(u["vippic"]).value_or("")
                                    : "";
        auto vipPic = s.vipPic.lock();
        auto left = s.payPicLeft.lock();
        check(vipPic && left);
        check(vipPic->isHidden() == vip.empty());
        check(left->constant() == (vip.empty() ? 5 : 60));
        auto badge = s.msgNumL.lock();
        check(badge != nullptr);
        check(badge->isHidden() == (sdk::readInteger(u["weidu"]).value_or(0) < 1));
        check(s.isBang() == sdk::readFlag(u["ismobile"]).value_or(false));
        check(s.isRz() == sdk::readFlag(u["id_card"]).value_or(false));
        // Reading a message lowers a shown count by one and never below 0.
        if (!badge->isHidden()) {
            sdk::lowerUnreadBadge(*badge);
            const auto n = sdk::readInteger(Value(badge->text()));
            check(n && *n >= 0);
        }
    }
    // Toasts and their fades run their course on the virtual clock.
    f.advance(std::chrono::seconds(3));
    return 0;
}
