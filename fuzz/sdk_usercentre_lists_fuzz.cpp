// Arbitrary bytes as the server's replies to the user centre's list calls, through the decoding
// of the transport each call uses into the screens that read them: a ledger's first and next
// pages (form JSON), the claim list (form JSON), a claim of one coupon and of all (coded, or
// their JSON text), my coupons' first and next pages (form JSON). The first byte chooses the
// reply (bits 0-2) and, for the claims, whether the rest is the coded body as sent (bit 3).
// Besides memory safety: `page` never moves on a failed load, and a next page moves it by one
// exactly when it appends its rows; a failed first page leaves rows and page as they were; a
// claim of one never changes the rows' count; every row has a cell.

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
#include "channel_sdk/usercentre/qn_su_bill_vc.h"
#include "channel_sdk/usercentre/qn_su_coupon_vc.h"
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

using Bill = velto::fuzz::KeptPages<sdk::QNSuBillVC>;
using Mine = velto::fuzz::KeptPages<sdk::QNSuMyCouponVC>;

struct Fixture {
    Fixture() {
        const std::filesystem::path dir = velto::fuzz::appWithSdkBundle("velto-usercentre-lists-fuzz");
        sdk::addUserCentreListClasses();
        // No server in the settings: the screens' own requests send nothing and fail.
        vale = std::make_unique<sdk::ShareVale>((dir / "App.app").string(), defaults, secure);
        vale->setUserName("u1");
        api = std::make_unique<sdk::ApiServices>(*vale);
        bill = std::make_shared<Bill>();
        mine = std::make_shared<Mine>();
        coupons = std::make_shared<sdk::QNSuCouponVC>();
        bill->setApi(api.get());
        mine->setApi(api.get());
        coupons->setApi(api.get());
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        for (ui::ViewController* vc : {static_cast<ui::ViewController*>(bill.get()),
                                       static_cast<ui::ViewController*>(mine.get()),
                                       static_cast<ui::ViewController*>(coupons.get())})
            window->rootViewController()->view()->addSubview(vc->view());
        advance(std::chrono::seconds(1));
    }
    void advance(velto::port::Clock::Duration d) { velto::fuzz::advance(*clock, d); }

    velto::port::VirtualClock* clock = velto::fuzz::installVirtualClock();
    ui::ScopedApplication app;
    velto::port::UserDefaults defaults{""};
    velto::port::SecureStore secure{""};
    std::unique_ptr<sdk::ShareVale> vale;
    std::unique_ptr<sdk::ApiServices> api;
    std::shared_ptr<Bill> bill;
    std::shared_ptr<Mine> mine;
    std::shared_ptr<sdk::QNSuCouponVC> coupons;
    std::shared_ptr<ui::Window> window;
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

// Keeps the lists small over a long run.
void trim(sdk::QNRefreshViewController& list) {
    if (list.dataSource().size() > 2000) list.dataSource().clear();
}

// A next page answered by reply through the screen's reader: page moves by one exactly when rows
// were appended, and only for a reply that says it is that page.
template <class Screen>
void nextPage(Fixture& f, Screen& s, const Value& reply, const Value& holder, bool statusOk) {
    trim(s);
    s.page = int32_t(s.dataSource().size() % 5);
    s.totalPage = s.page + 3;
    s.asked.reset();
    s.loadNextPage();
    check(s.asked.has_value());
    const int32_t page = s.page;
    const size_t rows = s.dataSource().size();
    s.didLoadNextPage(reply, *s.asked);
    check(!s.isPageRequestPending());
    const sdk::ReplyField now(holder.isDictionary() ? holder["now_page"] : Value());
    const bool taken = statusOk && now.integer() && sdk::clampListPage(*now.integer()) == page + 1;
    if (taken) {
        check(s.page == page + 1);
        check(s.dataSource().size() == rows + velto::fuzz::objectEntries(holder["lists"]));
    } else {
        check(s.page == page);
        check(s.dataSource().size() == rows);
    }
    f.advance(std::chrono::milliseconds(100));
    velto::fuzz::checkListRows(s);
}

// A first page: taken (rows replaced, page within bounds) or nothing changes.
template <class Screen, class Read>
void firstPage(Fixture& f, Screen& s, const Value& holder, bool statusOk, Read read) {
    trim(s);
    s.page = 7;
    const size_t rows = s.dataSource().size();
    read();
    const sdk::ReplyField now(holder.isDictionary() ? holder["now_page"] : Value());
    const bool taken = statusOk && now.integer().has_value();
    if (taken) {
        check(s.page >= 0 && s.page <= sdk::kMaxListPage);
        check(s.dataSource().size() == velto::fuzz::objectEntries(holder["lists"]));
    } else {
        check(s.page == 7);
        check(s.dataSource().size() == rows);
    }
    f.advance(std::chrono::milliseconds(100));
    velto::fuzz::checkListRows(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Fixture& f = fixture();
    const unsigned kind = data[0] & 7;
    const bool coded = data[0] & 8;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool claim = kind == 3 || kind == 4;
    const std::optional<Value> reply =
        claim ? velto::fuzz::decodedReply(body, coded) : sdk::readFormReply(200, "application/json", body);
    if (!reply) return 0;
    const Value& r = *reply;
    const bool statusOk = sdk::ReplyField(r["a"]).integer() == 1;

    switch (kind) {
    case 0: firstPage(f, *f.bill, r["c"], statusOk, [&] { f.bill->didLoadFirstPage(r); }); break;
    case 1: nextPage(f, *f.bill, r, r["c"], statusOk); break;
    case 2: {
        const size_t rows = f.coupons->dataSource().size();
        f.coupons->didLoadList(r);
        const size_t expected = statusOk ? velto::fuzz::objectEntries(r["c"]["data"]) : rows;
        check(f.coupons->dataSource().size() == expected);
        f.advance(std::chrono::milliseconds(100));
        velto::fuzz::checkListRows(*f.coupons);
        for (int i = 0; i < f.coupons->tableView()->numberOfRows(0) && i < 8; ++i)
            (void)f.coupons->heightForRow(*f.coupons->tableView(), {0, i});
        break;
    }
    case 3: {
        if (f.coupons->dataSource().empty()) f.coupons->didLoadList(velto::port::parseJson(
            R"({"a":1,"c":{"data":[{"cid":1},{"cid":"2"},{"cid":[]}]}})").value());
        const size_t rows = f.coupons->dataSource().size();
        auto record = f.coupons->coupons().front();
        f.coupons->didGetCoupon(record, r);
        check(f.coupons->dataSource().size() == rows);
        if (statusOk) check(record->is_get.flag());
        record->is_get = sdk::ReplyField();
        velto::fuzz::checkListRows(*f.coupons);
        break;
    }
    case 4: {
        const size_t rows = f.coupons->dataSource().size();
        f.coupons->didGetAllCoupons(r);
        check(f.coupons->dataSource().size() == (statusOk ? 0 : rows));
        velto::fuzz::checkListRows(*f.coupons);
        break;
    }
    case 5: firstPage(f, *f.mine, r, true, [&] { f.mine->didLoadFirstPage(r); }); break;
    default: nextPage(f, *f.mine, r, r, true); break;
    }
    // Toasts and their fades run their course on the virtual clock.
    f.advance(std::chrono::seconds(3));
    return 0;
}
