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

// The pages' own requests send nothing and fail.
struct Fixture : velto::fuzz::SdkScreenApp {
    Fixture() : SdkScreenApp("velto-welfare-lists-fuzz") {
        sdk::suTabBarStoryboard();  // registers the scene's class
        servers = std::make_shared<Servers>();
        servers->setApi(api.get());
        activities = std::make_shared<Activities>();
        activities->setApi(api.get());
        showOnPlainRoot({servers.get(), activities.get()});
        advance(std::chrono::seconds(1));
    }

    std::shared_ptr<Servers> servers;
    std::shared_ptr<Activities> activities;
};

// A first page into list: taken exactly with a numeric "now_page", then rows and page from it.
template <class List>
bool firstPage(List& list, const Value& r) {
    const sdk::ReplyField now(r["now_page"]);
    velto::fuzz::checkFirstPage(list, r, now.integer().has_value(), r["lists"]);
    if (!now.integer()) return false;
    check(list.page == sdk::clampListPage(*now.integer()));
    check(list.showRefreshFooter());
    return true;
}

// A next page into list: taken exactly when its "now_page" is the page asked for.
template <class List>
void nextPage(List& list, const Value& r) {
    velto::fuzz::checkNextPage(list, r, true, sdk::ReplyField(r["now_page"]), r["lists"]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    Servers& servers = *f.servers;
    Activities& activities = *f.activities;
    const unsigned kind = in->choice & 3;
    const std::optional<Value> reply = velto::fuzz::formReply(in->body);
    if (!reply) return 0;
    const Value& r = *reply;
    velto::fuzz::trimRows(servers);
    velto::fuzz::trimRows(activities);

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
