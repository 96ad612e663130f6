// Arbitrary bytes as the server's answer to the coupon picker's request ("pay/getcoupons"),
// through the SDK's reply decoding into the picker from the SDK storyboard: the first byte
// chooses whether the rest is the coded body as sent or its JSON text (bit 0), and whether the
// player then picks the first usable coupon (bit 1). Besides memory safety: a reply with "code" 1
// and a list makes one row per entry of the list, in order, anything else none; every row has a
// cell whose button is on exactly for a usable coupon; a pick hands that coupon back once and
// closes the picker.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "channel_sdk/api/reply_reader.h"
#include "channel_sdk/payment/qn_coupons_vc.h"
#include "channel_sdk/payment/qn_new_pay_vc.h"
#include "fuzz/sdk_screen_fuzz.h"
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

struct Fixture : velto::fuzz::ScreenRun {
    Fixture() {
        velto::fuzz::appWithSdkBundle("velto-coupons-fuzz");
        storyboard = sdk::newPayStoryboard();
        check(storyboard != nullptr);
        root = std::make_shared<ui::ViewController>();
        showWindow(root);
    }
    // A new picker over the root screen (its own request fails: the app has no server settings).
    std::shared_ptr<sdk::QNCouponsVC> present() {
        auto vc = std::dynamic_pointer_cast<sdk::QNCouponsVC>(
            storyboard->instantiateViewControllerWithIdentifier("QNCouponsVC"));
        check(vc != nullptr);
        vc->money = "100";
        vc->couponsBlock = [this](const sdk::QNCouponsModel& m) {
            ++picks;
            picked = m;
        };
        root->presentViewController(vc, false);
        app->layoutIfNeeded();
        return vc;
    }

    std::shared_ptr<ui::Storyboard> storyboard;
    std::shared_ptr<ui::ViewController> root;
    int picks = 0;
    std::optional<sdk::QNCouponsModel> picked;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    const bool coded = in->choice & 1;
    const bool pick = in->choice & 2;
    const std::optional<Value> reply = velto::fuzz::decodedReply(in->body, coded);
    if (!reply) return 0;

    auto vc = f.present();
    vc->didLoadCoupons(*reply);
    const Value& list = (*reply)["data"];
    const bool taken = sdk::readInteger((*reply)["code"]) == 1 && list.isArray();
    check(vc->dataSource.size() == (taken ? list.asArray().size() : 0));
    for (size_t i = 0; i < vc->dataSource.size(); ++i)
        check(vc->dataSource[i] == sdk::QNCouponsModel::initWithDictionary(list.asArray()[i]));

    auto table = vc->tableView;
    check(table != nullptr);
    check(table->numberOfRows(0) == int(vc->dataSource.size()));
    f.app->layoutIfNeeded();
    std::optional<int> usable;
    for (int r = 0; r < table->numberOfRows(0) && r < 8; ++r) {
        auto cell = vc->cellForRow(*table, {0, r});
        auto* row = dynamic_cast<sdk::QNCouponsCell*>(cell.get());
        check(row != nullptr);
        auto btn = row->btn.lock();
        check(btn != nullptr);
        check(btn->isEnabled() == vc->dataSource[size_t(r)].isUsable());
        if (btn->isEnabled() && !usable) usable = r;
    }
    (void)ui::renderView(*vc->view(), 1);

    if (pick && usable) {
        auto cell = vc->cellForRow(*table, {0, *usable});
        auto* row = dynamic_cast<sdk::QNCouponsCell*>(cell.get());
        const int before = f.picks;
        row->btnClick();
        check(f.picks == before + 1);
        check(f.picked && *f.picked == vc->dataSource[size_t(*usable)]);
        check(f.root->presentedViewController() == nullptr);
    } else {
        vc->doCancel();
        check(f.root->presentedViewController() == nullptr);
    }
    velto::fuzz::advance(*f.clock, 500ms);
    return 0;
}
