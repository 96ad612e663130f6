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

// The screens' own requests send nothing and fail.
struct Fixture : velto::fuzz::SdkScreenApp {
    Fixture() : SdkScreenApp("velto-usercentre-lists-fuzz") {
        sdk::addUserCentreListClasses();
        bill = std::make_shared<Bill>();
        mine = std::make_shared<Mine>();
        coupons = std::make_shared<sdk::QNSuCouponVC>();
        bill->setApi(api.get());
        mine->setApi(api.get());
        coupons->setApi(api.get());
        showOnPlainRoot({bill.get(), mine.get(), coupons.get()});
        advance(std::chrono::seconds(1));
    }

    std::shared_ptr<Bill> bill;
    std::shared_ptr<Mine> mine;
    std::shared_ptr<sdk::QNSuCouponVC> coupons;
};

// A first or next page of a paged list answered by reply, whose page and rows are in holder (the
// reply itself or its "c"), then the list's table.
template <class Screen>
void answerPage(Fixture& f, Screen& s, bool next, const Value& reply, const Value& holder, bool statusOk) {
    velto::fuzz::trimRows(s);
    const sdk::ReplyField now(holder.isDictionary() ? holder["now_page"] : Value());
    if (next)
        velto::fuzz::checkNextPage(s, reply, statusOk, now, holder["lists"]);
    else
        velto::fuzz::checkFirstPage(s, reply, statusOk && now.integer(), holder["lists"]);
    f.advance(std::chrono::milliseconds(100));
    velto::fuzz::checkListRows(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    const unsigned kind = in->choice & 7;
    const bool coded = in->choice & 8;
    const bool claim = kind == 3 || kind == 4;
    const std::optional<Value> reply =
        claim ? velto::fuzz::decodedReply(in->body, coded) : velto::fuzz::formReply(in->body);
    if (!reply) return 0;
    const Value& r = *reply;
    const bool statusOk = sdk::ReplyField(r["a"]).integer() == 1;

    switch (kind) {
    case 0: answerPage(f, *f.bill, false, r, r["c"], statusOk); break;
    case 1: answerPage(f, *f.bill, true, r, r["c"], statusOk); break;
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
    case 5: answerPage(f, *f.mine, false, r, r, true); break;
    default: answerPage(f, *f.mine, true, r, r, true); break;
    }
    // Toasts and their fades run their course on the virtual clock.
    f.advance(std::chrono::seconds(3));
    return 0;
}
