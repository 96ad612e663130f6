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

struct Fixture {
    Fixture() {
        const std::filesystem::path dir = velto::fuzz::appWithSdkBundle("velto-gifts-fuzz");
        // No server in the settings: the page's own requests send nothing and fail.
        vale = std::make_unique<sdk::ShareVale>((dir / "App.app").string(), defaults, secure);
        vale->setUserName("u1");
        api = std::make_unique<sdk::ApiServices>(*vale);
        page = sdk::QNGiftVC::fromStoryboard();
        check(page != nullptr);
        page->setApi(api.get());
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        window->rootViewController()->view()->addSubview(page->view());
        row = sdk::ViewFromXib<sdk::QNGiftCell>("QNGiftCell");
        check(row != nullptr);
        row->setApi(api.get());
        row->setDic(velto::port::parseJson(R"({"id":1,"name":"礼包","status":0})").value());
        row->doRefrsh = [this] { ++refreshed; };
        advance(std::chrono::seconds(1));
    }
    void advance(velto::port::Clock::Duration d) { velto::fuzz::advance(*clock, d); }

    velto::port::VirtualClock* clock = velto::fuzz::installVirtualClock();
    ui::ScopedApplication app;
    velto::port::UserDefaults defaults{""};
    velto::port::SecureStore secure{""};
    std::unique_ptr<sdk::ShareVale> vale;
    std::unique_ptr<sdk::ApiServices> api;
    std::shared_ptr<sdk::QNGiftVC> page;
    std::shared_ptr<sdk::QNGiftCell> row;
    std::shared_ptr<ui::Window> window;
    int refreshed = 0;
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

double listHeight(sdk::QNGiftVC& page) { return page.tableViewH.lock()->constant(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Fixture& f = fixture();
    sdk::QNGiftVC& page = *f.page;
    const bool claim = data[0] & 1;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

    if (!claim) {
        const std::optional<Value> reply = sdk::readFormReply(200, "application/json", body);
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
        const bool coded = data[0] & 2;
        const std::optional<Value> reply = velto::fuzz::decodedReply(body, coded);
        const int before = f.refreshed;
        f.row->claimAnswered(reply ? &*reply : nullptr);
        const bool yes = reply && sdk::readInteger((*reply)["a"]).value_or(0) != 0;
        check(f.refreshed == before + (yes ? 1 : 0));
    }
    // Toasts and their fades run their course on the virtual clock.
    f.advance(std::chrono::seconds(3));
    return 0;
}
