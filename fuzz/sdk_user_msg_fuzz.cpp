// Arbitrary bytes as the server's replies to the message centre's calls, read as the form
// transport reads a body (JSON) into the screen: the first page, a next page and the mark-read
// answer. The first byte chooses the reply (bits 0-1). Besides memory safety: `page` never moves
// on a failed load, and a next page moves it by one exactly when it appends its rows; a failed
// first page leaves rows and page as they were; a message turns read, and the refresh block
// runs, only on a yes; every row has a cell.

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
#include "channel_sdk/api/transport_forms.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "channel_sdk/usercentre/qn_user_msg_vc.h"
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

using Messages = velto::fuzz::KeptPages<sdk::QNUserMsgVC>;

// The screen's own requests send nothing and fail.
struct Fixture : velto::fuzz::SdkScreenApp {
    Fixture() : SdkScreenApp("velto-user-msg-fuzz") {
        screen = std::make_shared<Messages>();
        screen->setApi(api.get());
        screen->setRefreshBlock([this] { ++refreshed; });
        showOnPlainRoot({screen.get()});
        advance(std::chrono::seconds(1));
    }

    std::shared_ptr<Messages> screen;
    int refreshed = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    Messages& s = *f.screen;
    const unsigned kind = in->choice & 3;
    const std::optional<Value> reply = velto::fuzz::formReply(in->body);
    if (!reply) return 0;
    const Value& r = *reply;
    const bool statusOk = sdk::ReplyField(r["a"]).integer() == 1;
    const sdk::ReplyField now(r.isDictionary() ? r["nowpage"] : Value());
    velto::fuzz::trimRows(s);

    switch (kind) {
    case 0: velto::fuzz::checkFirstPage(s, r, statusOk && now.integer(), r["c"]); break;
    case 1: velto::fuzz::checkNextPage(s, r, statusOk, now, r["c"]); break;
    default: {
        if (s.dataSource().empty())
            s.didLoadFirstPage(velto::port::parseJson(R"({"a":1,"nowpage":1,"allnum":1,"c":[{"id":1,"status":"0"}]})").value());
        auto model = s.modelAt(0);
        check(model != nullptr);
        model->status = sdk::ReplyField("0");
        const int before = f.refreshed;
        s.didReadNews(model, {0, 0}, r);
        check(model->isRead() == statusOk);
        check(f.refreshed == before + (statusOk ? 1 : 0));
        break;
    }
    }
    f.advance(std::chrono::milliseconds(100));
    velto::fuzz::checkListRows(s);
    // Toasts and their fades run their course on the virtual clock.
    f.advance(std::chrono::seconds(3));
    return 0;
}
