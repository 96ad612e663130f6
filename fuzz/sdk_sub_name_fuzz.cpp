// Arbitrary bytes as the server's replies to the sub-account screen's calls (all coded): the
// list, an add and a rename, each through the coded transport's decoding (or as JSON text) into
// the screen's reader. The first byte chooses the call (bits 0-1) and whether the rest is the
// coded body as sent (bit 2). Besides memory safety: a list replaces the rows exactly when its
// status is 1 (with one row per object entry, every row folded), else leaves them; an add or a
// rename never changes the rows; every row has a cell, 66 points high folded and 96 unfolded.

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
#include "channel_sdk/usercentre/qn_su_sub_name_vc.h"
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

// The screen's own requests (the reloads) send nothing and fail.
struct Fixture : velto::fuzz::RootScreenApp<sdk::QNSuSubNameVC> {
    Fixture() : RootScreenApp("velto-sub-name-fuzz", sdk::QNSuSubNameVC::fromStoryboard, std::chrono::seconds(1)) {}
};

void checkRows(Fixture& f) {
    auto& s = *f.screen;
    auto table = s.tableView.lock();
    check(table != nullptr);
    table->reloadData();
    check(table->numberOfRows(0) == int(s.dataSource.size()));
    for (int r = 0; r < table->numberOfRows(0) && r < 8; ++r) {
        auto cell = std::dynamic_pointer_cast<sdk::QNSuSuNameCell>(s.cellForRow(*table, {0, r}));
        check(cell != nullptr);
        const double folded = s.heightForRow(*table, {0, r});
        check(folded == (s.dataSource[size_t(r)]->isShow ? 96 : 66));
        // The fold button flips the row's height.
        if (auto b = cell->btn.lock()) {
            cell->doBtnClick(*b);
            check(s.heightForRow(*table, {0, r}) == (folded == 66 ? 96 : 66));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    auto& s = *f.screen;
    const unsigned call = in->choice & 3;
    const bool coded = in->choice & 4;
    // A body that does not decode is a transport failure: the toast, nothing else.
    const std::optional<Value> reply = velto::fuzz::decodedReply(in->body, coded);
    const size_t rows = s.dataSource.size();
    if (!reply) return 0;
    const Value& r = *reply;
    switch (call) {
    case 0: {
        // Keep the rows small over a long run.
        if (rows > 2000) s.dataSource.clear();
        const size_t before = s.dataSource.size();
        s.didLoadList(r);
        const bool ok = sdk::ReplyField(r["a"]).integer() == 1;
        check(s.dataSource.size() == (ok ? velto::fuzz::objectEntries(r["c"]) : before));
        if (ok)
            for (const auto& m : s.dataSource) check(!m->isShow);
        break;
    }
    case 1:
        s.didAddSubName(r);
        check(s.dataSource.size() == rows);
        break;
    default:
        s.didEditSubName(r);
        check(s.dataSource.size() == rows);
        break;
    }
    checkRows(f);
    // Toasts, the overlay and their fades run their course on the virtual clock.
    f.advance(std::chrono::seconds(3));
    return 0;
}
