// Arbitrary bytes as the server's replies to the gift page's calls, through the decoding of the
// transport each call uses into the page and its rows: the list (form JSON: a bare array of
// packs) and a claim (coded, or its JSON text). The first byte chooses the reply (bit 0) and, for
// the claim, whether the rest is the coded body as sent (bit 1). Besides memory safety: a list
// that is not an array (or does not read) leaves the rows and the list's height as they were; an
// array gives one row per object entry and a height of 120 a row (at most the laid-out rows);
// a claim reloads exactly when its "a" reads as a number other than 0; every row has a cell.

#include <algorithm>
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
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/qn_gift_vc.h"
#include "fuzz/sdk_list_fuzz.h"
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

namespace {

// The page's own requests send nothing and fail.
struct Fixture : velto::fuzz::SdkScreenApp {
    Fixture() : SdkScreenApp("velto-gifts-fuzz") {
        page = overApi(sdk::QNGiftVC::fromStoryboard());
        showOnPlainRoot({page.get()});
        row = overApi(sdk::ViewFromXib<sdk::QNGiftCell>("QNGiftCell"));
        row->setDic(velto::port::parseJson(R"({"id":1,"name":"礼包","status":0})").value());
        row->doRefrsh = [this] { ++refreshed; };
        advance(std::chrono::seconds(1));
    }

    std::shared_ptr<sdk::QNGiftVC> page;
    std::shared_ptr<sdk::QNGiftCell> row;
    int refreshed = 0;
};

double listHeight(sdk::QNGiftVC& page) { return page.tableViewH.lock()->constant(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    sdk::QNGiftVC& page = *f.page;
    const bool claim = in->choice & 1;

    if (!claim) {
        const std::optional<Value> reply = velto::fuzz::formReply(in->body);
        const size_t rows = page.dataSource.size();
        const double height = listHeight(page);
        if (reply)
            page.didLoadList(*reply);
        else
            page.listFailed();
        if (reply && reply->isArray()) {
            const size_t n = velto::fuzz::objectEntries(*reply);
            check(page.dataSource.size() == n);
            check(listHeight(page) == double(std::min<size_t>(n, sdk::QNGiftVC::kMaxLaidOutRows)) * 120);
        } else {
            check(page.dataSource.size() == rows);
            check(listHeight(page) == height);
        }
        auto& table = *page.tableView.lock();
        f.window->layoutIfNeeded();
        check(table.numberOfRows(0) == int(page.dataSource.size()));
        for (int r = 0; r < table.numberOfRows(0) && r < 8; ++r) {
            auto cell = std::dynamic_pointer_cast<sdk::QNGiftCell>(page.cellForRow(table, {0, r}));
            check(cell != nullptr && cell->doRefrsh != nullptr);
            check(cell->isClaimed() == sdk::readFlag(page.dataSource[size_t(r)]["status"]).value_or(false));
        }
    } else {
        const bool coded = in->choice & 2;
        const std::optional<Value> reply = velto::fuzz::decodedReply(in->body, coded);
        const int before = f.refreshed;
        f.row->claimAnswered(reply ? &*reply : nullptr);
        const bool yes = reply && sdk::readInteger((*reply)["a"]).value_or(0) != 0;
        check(f.refreshed == before + (yes ? 1 : 0));
    }
    // Toasts and their fades run their course on the virtual clock.
    f.advance(std::chrono::seconds(3));
    return 0;
}
