// Arbitrary bytes as the server's replies to the server-opening page's and the activity page's
// list calls, read as the form transport reads a body (JSON) into the page: the first byte
// chooses the call (bits 0-1: servers' first page, servers' next page, activities' first page,
// activities' next page). Besides memory safety: `page` never moves on a failed load, and a next
// page moves it by one exactly when it appends its rows; a first page is taken exactly when it
// carries a numeric "now_page", and then the rows are the list's object entries, the servers'
// explanation shows exactly when "auto" reads true and the activities' empty notice exactly when
// there are no rows; every row has a cell, and an activity cover given no address shows nothing.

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
#include "channel_sdk/api/url_encode.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "channel_sdk/usercentre/qn_activity_vc.h"
#include "channel_sdk/usercentre/qn_server_vc.h"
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

using Servers = velto::fuzz::KeptPages<sdk::QNServerVC>;
using Activities = velto::fuzz::KeptPages<sdk::QNActivityVC>;

struct Fixture {
    Fixture() {
        const std::filesystem::path dir = velto::fuzz::appWithSdkBundle("velto-welfare-lists-fuzz");
        // No server in the settings: the pages' own requests send nothing and fail.
        vale = std::make_unique<sdk::ShareVale>((dir / "App.app").string(), defaults, secure);
        vale->setUserName("u1");
        api = std::make_unique<sdk::ApiServices>(*vale);
        sdk::suTabBarStoryboard();  // registers the scene's class
        servers = std::make_shared<Servers>();
        servers->setApi(api.get());
        activities = std::make_shared<Activities>();
        activities->setApi(api.get());
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        window->rootViewController()->view()->addSubview(servers->view());
        window->rootViewController()->view()->addSubview(activities->view());
        advance(std::chrono::seconds(1));
    }
    void advance(velto::port::Clock::Duration d) { velto::fuzz::advance(*clock, d); }

    velto::port::VirtualClock* clock = velto::fuzz::installVirtualClock();
    ui::ScopedApplication app;
    velto::port::UserDefaults defaults{""};
    velto::port::SecureStore secure{""};
    std::unique_ptr<sdk::ShareVale> vale;
    std::unique_ptr<sdk::ApiServices> api;
    std::shared_ptr<Servers> servers;
    std::shared_ptr<Activities> activities;
    std::shared_ptr<ui::Window> window;
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

// A first page into list: taken exactly with a numeric "now_page", then rows and page from it.
template <class List>
bool firstPage(List& list, const Value& r) {
    const sdk::ReplyField now(r["now_page"]);
    list.page = 7;
    const size_t rows = list.dataSource().size();
    list.didLoadFirstPage(r);
    if (now.integer()) {
        check(list.page == sdk::clampListPage(*now.integer()));
        check(list.dataSource().size() == velto::fuzz::objectEntries(r["lists"]));
        check(list.showRefreshFooter());
        return true;
    }
    check(list.page == 7);
    check(list.dataSource().size() == rows);
    return false;
}

// A next page into list: taken exactly when its "now_page" is the page asked for.
template <class List>
void nextPage(List& list, const Value& r) {
    const sdk::ReplyField now(r["now_page"]);
    list.page = int32_t(list.dataSource().size() % 5);
    list.totalPage = list.page + 3;
    list.asked.reset();
    list.loadNextPage();
    check(list.asked.has_value());
    const int32_t page = list.page;
    const size_t rows = list.dataSource().size();
    list.didLoadNextPage(r, *list.asked);
    check(!list.isPageRequestPending());
    if (now.integer() && sdk::clampListPage(*now.integer()) == page + 1) {
        check(list.page == page + 1);
        check(list.dataSource().size() == rows + velto::fuzz::objectEntries(r["lists"]));
    } else {
        check(list.page == page);
        check(list.dataSource().size() == rows);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Fixture& f = fixture();
    Servers& servers = *f.servers;
    Activities& activities = *f.activities;
    const unsigned kind = data[0] & 3;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::optional<Value> reply = sdk::readFormReply(200, "application/json", body);
    if (!reply) return 0;
    const Value& r = *reply;
    // Keeps the lists small over a long run.
    if (servers.dataSource().size() > 2000) servers.dataSource().clear();
    if (activities.dataSource().size() > 2000) activities.dataSource().clear();

    switch (kind) {
    case 0: {
        const auto header = servers.tableView()->tableHeaderView();
        if (firstPage(servers, r))
            check((servers.tableView()->tableHeaderView() != nullptr) == sdk::ReplyField(r["auto"]).flag());
        else
            check(servers.tableView()->tableHeaderView() == header);
        break;
    }
    case 1:
        nextPage(servers, r);
        break;
    case 2: {
        const bool noticeShown = activities.tempView()->superview() != nullptr;
        if (firstPage(activities, r))
            check((activities.tempView()->superview() == activities.view().get()) == activities.dataSource().empty());
        else
            check((activities.tempView()->superview() != nullptr) == noticeShown);
        break;
    }
    default:
        nextPage(activities, r);
        break;
    }
    f.advance(std::chrono::milliseconds(100));
    velto::fuzz::checkListRows(servers);
    velto::fuzz::checkListRows(activities);
    auto& table = *activities.tableView();
    for (int row = 0; row < table.numberOfRows(0) && row < 8; ++row) {
        auto cell = std::dynamic_pointer_cast<sdk::QNActivityCell>(activities.cellForRow(table, {0, row}));
        check(cell != nullptr);
        const std::string cover = sdk::ReplyField(cell->dic()["pic1"]).textOr();
        if (!sdk::url_encode::isURL(cover)) check(cell->picView.lock()->image() == nullptr);
    }
    f.advance(std::chrono::seconds(1));
    return 0;
}
