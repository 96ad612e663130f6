// Arbitrary bytes as the server's replies to the two booking lists ("Sdkhome/bookinglist" and
// "Sdkhome/mybookinglist"), read as the form transport reads a body (JSON) into the screen: the
// first page and a next page. The first byte chooses the screen (bit 0) and the call (bit 1); with
// both bits set the rest is the box address a touched row hands to the system opener. Besides
// memory safety: `page` never moves on a failed load, and a next page moves it by one exactly
// when it appends its rows; a failed first page leaves rows and page as they were; every row has
// a cell whose hidden tags and badge hold no text and which shows at most three tags; only an
// http or https address is opened.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transport_forms.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "channel_sdk/usercentre/qn_su_order_vc.h"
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

using Offered = velto::fuzz::KeptPages<sdk::QNSuOrderVC>;
using Booked = velto::fuzz::KeptPages<sdk::QNSuMyOrderVC>;

// The screens' own requests send nothing and fail.
struct Fixture : velto::fuzz::SdkScreenApp {
    Fixture() : SdkScreenApp("velto-bookings-fuzz") {
        offered = std::make_shared<Offered>();
        booked = std::make_shared<Booked>();
        offered->setApi(api.get());
        booked->setApi(api.get());
        showOnPlainRoot({offered.get(), booked.get()});
        advance(std::chrono::seconds(1));
    }

    std::shared_ptr<Offered> offered;
    std::shared_ptr<Booked> booked;
};

// A row's hidden views hold no text, and it shows at most three tags, in the model's order.
void checkRow(sdk::QNSuOrderCell& cell) {
    const auto& m = cell.model();
    for (int i = 0; i < sdk::QNSuOrderCell::kWelfareTags; ++i) {
        ui::Label* tag = cell.welfareTag(i);
        check(tag != nullptr);
        const bool shown = m && size_t(i) < m->fuli.size();
        check(tag->isHidden() == !shown);
        check(shown ? tag->text() == " " + m->fuli[size_t(i)] + " " : tag->text().empty());
    }
    auto badge = cell.tagL.lock();
    check(badge != nullptr);
    const std::string discount = m ? m->box_discount.textOr() : "";
    check(badge->isHidden() == discount.empty());
    check(discount.empty() ? badge->text().empty() : badge->text() == "  " + discount + "  ");
}

template <class S>
void run(Fixture& f, S& s, bool next, const Value& r) {
    const sdk::ReplyField now(r.isDictionary() ? r["now_page"] : Value());
    velto::fuzz::trimRows(s);
    if (!next) {
        velto::fuzz::checkFirstPage(s, r, now.integer().has_value(), r["lists"]);
    } else {
        const velto::fuzz::AskedPage asked = velto::fuzz::checkNextPage(s, r, true, now, r["lists"]);
        check(s.totalPage == asked.total);  // the first page's count stays
    }
    f.advance(std::chrono::milliseconds(100));
    velto::fuzz::checkListRows(s);
    auto& table = *s.tableView();
    // The same few cells show every row in turn, as rows reused while scrolling do.
    for (int row = 0; row < table.numberOfRows(0) && row < 24; ++row) {
        auto cell = std::dynamic_pointer_cast<sdk::QNSuOrderCell>(s.cellForRow(table, {0, row}));
        check(cell != nullptr);
        checkRow(*cell);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    const bool mine = in->choice & 1;
    const bool next = in->choice & 2;

    if (mine && next) {
        // The box address from the login reply, then a touched row.
        if (f.offered->dataSource().empty())
            f.offered->didLoadFirstPage(velto::port::parseJson(R"({"now_page":1,"lists":[{"id":1}]})").value());
        f.vale->setIosWapBoxUrl(std::string(in->body));
        // The opener's record only grows: start it afresh now and then over a long run.
        if (ui::Application::shared().openedURLs().size() > 1000) {
            ui::Application::shared().reset();
            f.window->makeKeyAndVisible();
        }
        const size_t opened = ui::Application::shared().openedURLs().size();
        f.offered->didSelectRow(*f.offered->tableView(), {0, 0});
        const bool web = sdk::isWebAddress(in->body);
        // The opener takes only what it can open; a web address it always can.
        check(ui::Application::shared().openedURLs().size() <= opened + (web ? 1 : 0));
        if (web) check(ui::Application::shared().openedURLs().size() == opened + 1);
        f.advance(std::chrono::milliseconds(100));
        return 0;
    }

    const std::optional<Value> reply = velto::fuzz::formReply(in->body);
    if (!reply) return 0;
    if (mine)
        run(f, *f.booked, next, *reply);
    else
        run(f, *f.offered, next, *reply);
    f.advance(std::chrono::seconds(1));
    return 0;
}
