// Arbitrary bytes as the server's answer to the payment centre's pay-way list
// ("pay/getPayWayios", coded), through the SDK's reply decoding into the open centre. The first
// byte chooses whether the rest is the coded body as sent or its JSON text (bit 0) and the
// order's amount (bits 1-2). Besides memory safety: an answer whose "code" is not 1 changes no
// row and no selection; an accepted one leaves visible exactly the rows whose codes it lists
// (rows hidden by an earlier answer stay hidden), selects the style of its first entry, and at
// most one pay-way button shows as selected; every selecting action and a coupon step keep the
// amount line readable; no NaN or infinity is shown, the discount kept is in (0, 1], and no
// amount to pay is negative; the centre draws.

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/payment/pay_order.h"
#include "channel_sdk/payment/qn_new_pay_vc.h"
#include "fuzz/sdk_screen_fuzz.h"
#include "port/device/secure_store.h"
#include "port/device/user_defaults.h"
#include "port/dispatch/clock.h"
#include "port/ui/core/application.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/window.h"

namespace ui = velto::port::ui;
using velto::fuzz::check;
namespace sdk = velto::channel_sdk;
using velto::port::Value;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAmounts[] = {"6.00", "9.99", "10", "0.01"};

// The centre's own request fails at once, so only the fuzzed answer counts.
struct Fixture : velto::fuzz::SdkScreenApp {
    Fixture() : SdkScreenApp("velto-pay-centre-fuzz", "payer01") { showWindow(std::make_shared<ui::ViewController>()); }

    // The open centre for amount: opened anew when the amount changes.
    std::shared_ptr<sdk::QNNewPayVC> centreFor(const std::string& amount) {
        if (auto c = centre.lock(); c && sdk::pendingPayOrder().amount == amount) return c;
        if (auto c = centre.lock()) {
            c->popAction();
            advance(1s);
        }
        centre = sdk::QNNewPayVC::loadToPayVCWithroleid("r", "s", amount, "e", "p", "d", {}, {}, *api);
        advance(1s);
        auto c = centre.lock();
        check(c != nullptr);
        app->layoutIfNeeded();
        return c;
    }

    std::weak_ptr<sdk::QNNewPayVC> centre;
};

struct Row {
    std::weak_ptr<ui::LayoutConstraint> sdk::QNNewPayVC::*height;
    int64_t code, otherCode;
};
constexpr Row kRows[] = {
    {&sdk::QNNewPayVC::alipayViewH, 2, 2},     {&sdk::QNNewPayVC::ptbViewH, 1, 1},
    {&sdk::QNNewPayVC::wxViewH, 3, 3},         {&sdk::QNNewPayVC::djqViewH, 4, 4},
    {&sdk::QNNewPayVC::GFAlipayViewH, 5, 31},  {&sdk::QNNewPayVC::GFWxViewH, 6, 32},
    {&sdk::QNNewPayVC::xinViewH, 10, 10},
};

double heightOf(const sdk::QNNewPayVC& c, const Row& row) {
    auto h = (c.*(row.height)).lock();
    check(h != nullptr);
    return h->constant();
}

int selectedButtons(const sdk::QNNewPayVC& c) {
    int n = 0;
    for (auto b : {&sdk::QNNewPayVC::alipayIconBtn, &sdk::QNNewPayVC::GFAlipayIconBtn, &sdk::QNNewPayVC::wxIconBtn,
                   &sdk::QNNewPayVC::GFWxIconBtn, &sdk::QNNewPayVC::ptbIconBtn, &sdk::QNNewPayVC::djqIconBtn,
                   &sdk::QNNewPayVC::xinIconBtn})
        if (auto button = (c.*b).lock(); button && button->isSelected()) ++n;
    return n;
}

std::string realMoneyText(const sdk::QNNewPayVC& c) { return velto::fuzz::shownText(c.realMoneyL); }

// No NaN or infinity in what the centre shows of the answer's numbers, nor in the discount it
// sends.
void checkFinite(const sdk::QNNewPayVC& c) {
    check(std::isfinite(c.discount) && c.discount > 0 && c.discount <= 1);
    const sdk::PendingPayOrder& order = sdk::pendingPayOrder();
    check(order.realAmountOrAmount().rfind('-', 0) != 0 && order.couponAmountOrAmount().rfind('-', 0) != 0);
    auto finiteText = [](std::string t) {
        for (char& ch : t) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        check(t.find("nan") == std::string::npos && t.find("inf") == std::string::npos);
    };
    finiteText(c.discountText());
    for (auto label : {&sdk::QNNewPayVC::remainPtbL, &sdk::QNNewPayVC::remainDjqL, &sdk::QNNewPayVC::remainXinL,
                       &sdk::QNNewPayVC::discountL, &sdk::QNNewPayVC::realMoneyL})
        finiteText(velto::fuzz::shownText(c.*label));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    const bool coded = !(in->choice & 1);
    const std::string amount = kAmounts[(in->choice >> 1) & 3];
    const std::optional<Value> reply = velto::fuzz::decodedReply(in->body, coded);
    if (!reply) return 0;

    auto c = f.centreFor(amount);
    double before[std::size(kRows)];
    for (size_t i = 0; i < std::size(kRows); ++i) before[i] = heightOf(*c, kRows[i]);
    const unsigned styleBefore = c->payStyle;

    c->didLoadPayWays(*reply);
    f.app->layoutIfNeeded();

    if (sdk::readInteger((*reply)["code"]).value_or(0) != 1) {
        for (size_t i = 0; i < std::size(kRows); ++i) check(heightOf(*c, kRows[i]) == before[i]);
        check(c->payStyle == styleBefore);
    } else {
        std::set<int64_t> codes;
        int64_t first = 0;
        const Value& list = (*reply)["data"];
        if (list.isArray()) {
            for (const Value& entry : list.asArray()) codes.insert(sdk::readInteger(entry["z"]).value_or(0));
            if (!list.asArray().empty()) first = sdk::readInteger(list.asArray().front()["z"]).value_or(0);
        }
        for (size_t i = 0; i < std::size(kRows); ++i) {
            const bool offered = codes.count(kRows[i].code) || codes.count(kRows[i].otherCode);
            check(heightOf(*c, kRows[i]) == (offered ? before[i] : 0));
        }
        check(c->payStyle == sdk::QNNewPayVC::payStyleForServerCode(first));
    }
    check(selectedButtons(*c) <= 1);

    // Every way and a coupon step over what the answer left (discount and amounts).
    for (unsigned style : {1u, 2u, 3u, 4u, 5u, 6u, 10u}) {
        c->setPayStyle(style);
        check(selectedButtons(*c) == 1);
        check(!realMoneyText(*c).empty());
        checkFinite(*c);
    }
    c->didPickCoupon("c1", "5", "1.5");
    check(!realMoneyText(*c).empty());
    checkFinite(*c);
    (void)ui::renderView(*c->view(), 1);
    f.advance(3s);
    return 0;
}
