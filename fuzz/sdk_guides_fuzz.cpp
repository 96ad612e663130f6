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

struct Fixture {
    Fixture() {
        const std::filesystem::path dir = velto::fuzz::appWithSdkBundle("velto-guides-fuzz");
        vale = std::make_unique<sdk::ShareVale>((dir / "App.app").string(), defaults, secure);
        vale->setUserName("u1");
        api = std::make_unique<sdk::ApiServices>(*vale);
        screen = std::make_shared<Guides>();
        screen->setApi(api.get());
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        window->rootViewController()->view()->addSubview(screen->view());
        advance(std::chrono::seconds(1));
    }
    void advance(velto::port::Clock::Duration d) { velto::fuzz::advance(*clock, d); }

    velto::port::VirtualClock* clock = velto::fuzz::installVirtualClock();
    ui::ScopedApplication app;
    velto::port::UserDefaults defaults{""};
    velto::port::SecureStore secure{""};
    std::unique_ptr<sdk::ShareVale> vale;
    std::unique_ptr<sdk::ApiServices> api;
    std::shared_ptr<Guides> screen;
    std::shared_ptr<ui::Window> window;
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Fixture& f = fixture();
    Guides& s = *f.screen;
    const bool first = (data[0] & 1) == 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::optional<Value> reply = sdk::readFormReply(200, "application/json", body);
    if (!reply) return 0;
    const Value& r = *reply;
    const sdk::ReplyField now(r.isDictionary() ? r["now_page"] : Value());
    // Keeps the list small over a long run.
    if (s.dataSource().size() > 2000) s.dataSource().clear();

    if (first) {
        s.page = 7;
        const size_t rows = s.dataSource().size();
        s.didLoadFirstPage(r);
        if (now.integer()) {
            check(s.page >= 0 && s.page <= sdk::kMaxListPage);
            check(s.dataSource().size() == velto::fuzz::objectEntries(r["lists"]));
            check((s.tempView()->superview() == s.view().get()) == s.dataSource().empty());
        } else {
            check(s.page == 7);
            check(s.dataSource().size() == rows);
        }
    } else {
        s.page = int32_t(s.dataSource().size() % 5);
        s.totalPage = s.page + 3;
        s.asked.reset();
        s.loadNextPage();
        check(s.asked.has_value());
        const int32_t page = s.page;
        const size_t rows = s.dataSource().size();
        s.didLoadNextPage(r, *s.asked);
        check(!s.isPageRequestPending());
        if (now.integer() && sdk::clampListPage(*now.integer()) == page + 1) {
            check(s.page == page + 1);
            check(s.dataSource().size() == rows + velto::fuzz::objectEntries(r["lists"]));
        } else {
            check(s.page == page);
            check(s.dataSource().size() == rows);
        }
    }
    f.advance(std::chrono::milliseconds(100));
    velto::fuzz::checkListRows(s);
    f.advance(std::chrono::seconds(1));
    return 0;
}
