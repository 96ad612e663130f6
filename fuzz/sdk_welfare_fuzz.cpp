// Arbitrary bytes as the server's reply to the welfare page's "Sdkdetail/fuli", read as the form
// transport reads a body (JSON) into the page. Besides memory safety: only a yes with its content
// object fills the page (the header row and at most 200 levels, the table n × 44 high, the fold
// button by n), anything else leaves the rows as they were; the welfare text never passes its
// 16 KiB bound; every row has a cell.

#include <algorithm>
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
#include "channel_sdk/usercentre/qn_su_welfare_vc.h"
#include "channel_sdk/usercentre/user_centre.h"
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

// The page's own request sends nothing and fails.
struct Fixture : velto::fuzz::SdkScreenApp {
    Fixture() : SdkScreenApp("velto-welfare-fuzz") {
        auto board = sdk::suTabBarStoryboard();
        check(board != nullptr);
        page = overApi(
            std::dynamic_pointer_cast<sdk::QNWelfareVC>(board->instantiateViewControllerWithIdentifier("QNWelfareVC")));
        showWindow(std::make_shared<ui::ViewController>());
        page->view()->setFrame(ui::Rect(0, 142, 375, 476));
        window->rootViewController()->view()->addSubview(page->view());
        advance(std::chrono::seconds(3));
    }

    std::shared_ptr<sdk::QNWelfareVC> page;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    sdk::QNWelfareVC& page = *f.page;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::optional<Value> reply = velto::fuzz::formReply(body);
    if (!reply) return 0;
    const Value& r = *reply;
    const bool filled = sdk::ReplyField(r["a"]).integer() == 1 && r["c"].isDictionary();
    const size_t before = page.dataSource().size();
    page.didLoad(r);
    if (filled) {
        const size_t n = 1 + std::min(velto::fuzz::objectEntries(r["c"]["vipList"]), sdk::QNWelfareVC::kMaxLevels);
        check(page.dataSource().size() == n);
        check(page.tableViewH.lock()->constant() == double(n) * 44);
        check(page.vipBtn.lock()->isHidden() == (n < 4));
    } else {
        check(page.dataSource().size() == before);
    }
    check(page.fuliL.lock()->text().size() <= sdk::QNWelfareVC::kMaxTextBytes);
    f.window->layoutIfNeeded();
    auto& table = *page.tableView.lock();
    check(table.numberOfRows(0) == int(page.dataSource().size()));
    for (int row = 0; row < table.numberOfRows(0) && row < 8; ++row) check(page.cellForRow(table, {0, row}) != nullptr);
    // Toasts and their fades run their course on the virtual clock.
    f.advance(std::chrono::seconds(3));
    return 0;
}
