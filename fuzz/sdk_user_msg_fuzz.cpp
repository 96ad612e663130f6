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

struct Fixture {
    Fixture() {
        const std::filesystem::path dir = velto::fuzz::appWithSdkBundle("velto-user-msg-fuzz");
        // No server in the settings: the screen's own requests send nothing and fail.
        vale = std::make_unique<sdk::ShareVale>((dir / "App.app").string(), defaults, secure);
        vale->setUserName("u1");
        api = std::make_unique<sdk::ApiServices>(*vale);
        screen = std::make_shared<Messages>();
        screen->setApi(api.get());
        screen->setRefreshBlock([this] { ++refreshed; });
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
    std::shared_ptr<Messages> screen;
    std::shared_ptr<ui::Window> window;
    int refreshed = 0;
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Fixture& f = fixture();
    Messages& s = *f.screen;
    const unsigned kind = data[0] & 3;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::optional<Value> reply = sdk::readFormReply(200, "application/json", body);
    if (!reply) return 0;
    const Value& r = *reply;
    const bool statusOk = sdk::ReplyField(r["a"]).integer() == 1;
    const sdk::ReplyField now(r.isDictionary() ? r["nowpage"] : Value());
    // Keeps the list small over a long run.
    if (s.dataSource().size() > 2000) s.dataSource().clear();

    switch (kind) {
    case 0: {
        s.page = 7;
        const size_t rows = s.dataSource().size();
        s.didLoadFirstPage(r);
        if (statusOk && now.integer()) {
            check(s.page >= 0 && s.page <= sdk::kMaxListPage);
            check(s.dataSource().size() == velto::fuzz::objectEntries(r["c"]));
        } else {
            check(s.page == 7);
            check(s.dataSource().size() == rows);
        }
        break;
    }
    case 1: {
        s.page = int32_t(s.dataSource().size() % 5);
        s.totalPage = s.page + 3;
        s.asked.reset();
        s.loadNextPage();
        check(s.asked.has_value());
        const int32_t page = s.page;
        const size_t rows = s.dataSource().size();
        s.didLoadNextPage(r, *s.asked);
        check(!s.isPageRequestPending());
        if (statusOk && now.integer() && sdk::clampListPage(*now.integer()) == page + 1) {
            check(s.page == page + 1);
            check(s.dataSource().size() == rows + velto::fuzz::objectEntries(r["c"]));
        } else {
            check(s.page == page);
            check(s.dataSource().size() == rows);
        }
        break;
    }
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
