// Arbitrary bytes as the server's replies to the login window's last steps, through the SDK's
// reply decoding into the screens that read them: the notice ("Sdkmsg/getmsg", coded) into the
// notice screen's text, the sub-account list ("login/xiaohao", coded) and a creation
// ("login/addxiaohao", coded) into the picker, the login record ("Index/adddllog", form JSON)
// into the picker's record handler with its logout alert. The first byte chooses the reply
// (bits 0-1) and whether the rest is the coded body as sent or its JSON text (bit 2). Besides
// memory safety: the picker's rows are exactly the list's dictionaries' count when a list was
// taken, every row has a cell, and a refused record leaves one alert, whose button logs out.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel_sdk/account/login_steps.h"
#include "channel_sdk/api/models.h"
#include "channel_sdk/api/transport_forms.h"
#include "fuzz/sdk_screen_fuzz.h"
#include "port/base/json.h"
#include "port/dispatch/clock.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/core/application.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/window.h"
#include "port/ui/views/text_view.h"

namespace ui = velto::port::ui;
using velto::fuzz::check;
namespace sdk = velto::channel_sdk;
using velto::port::Value;

namespace {

struct Fixture : velto::fuzz::ScreenRun {
    Fixture() {
        velto::fuzz::appWithSdkBundle("velto-login-steps-fuzz");
        root = std::make_shared<ui::ViewController>();
        showWindow(root);
        card = std::make_shared<ui::View>(ui::Rect(37.5, 150, 300, 310));
        root->view()->addSubview(card);
        picker = sdk::QNSubView::fromBundle();
        check(picker != nullptr);
        picker->myVC = root;
        picker->loginBlock = [this](const sdk::QNSubViewModel&) { ++picks; };
        notice = std::make_shared<sdk::QNNoticeVC>();
        noticeText = std::make_shared<ui::TextView>();
        noticeText->setFrame(ui::Rect(0, 0, 295, 300));
        notice->textView = noticeText;
    }

    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::View> card;
    std::shared_ptr<sdk::QNSubView> picker;
    std::shared_ptr<sdk::QNNoticeVC> notice;
    std::shared_ptr<ui::TextView> noticeText;
    int picks = 0;
};

// Dictionaries and others alike make a row; a list that is not a list makes none.
size_t entries(const Value& list) { return list.isArray() ? list.asArray().size() : 0; }

void checkRows(Fixture& f) {
    auto table = f.picker->tableView.lock();
    check(table != nullptr);
    table->reloadData();
    check(table->numberOfRows(0) == int(f.picker->dataSource.size()));
    f.app->layoutIfNeeded();
    for (int r = 0; r < table->numberOfRows(0) && r < 8; ++r)
        check(f.picker->cellForRow(*table, {0, r}) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    const unsigned kind = in->choice & 3;
    const bool coded = in->choice & 4;

    std::optional<Value> reply;
    if (kind == 3) {
        // The record comes through the form transport: a 2xx JSON reply.
        reply = velto::fuzz::formReply(in->body);
    } else {
        reply = velto::fuzz::decodedReply(in->body, coded);
    }
    if (!reply) return 0;
    // The head image's address goes to the kit's icon loader, which would reach the network; the
    // loader has tests of its own.
    if (reply->isDictionary()) reply->dictionary().erase("headimage");

    if (f.picker->superview() == nullptr) f.card->addSubview(f.picker);
    switch (kind) {
    case 0: {
        const sdk::GetNotice notice = sdk::GetNotice::responseWithDic(*reply);
        f.noticeText->setText(notice.content.textOr());
        (void)ui::renderView(*f.noticeText, 1);
        f.notice->doCloseBtnClick();
        break;
    }
    case 1: {
        const size_t before = f.picker->dataSource.size();
        f.picker->didLoadList(*reply);
        const Value& list = (*reply)["data"];
        const size_t expected = entries(list) > 0 ? entries(list) : before;
        check(f.picker->dataSource.size() == expected);
        checkRows(f);
        break;
    }
    case 2: {
        const size_t before = f.picker->dataSource.size();
        f.picker->didAddSub(*reply);
        const bool taken = sdk::ReplyField((*reply)["code"]).integer() == 1;
        check(f.picker->dataSource.size() == (taken ? entries((*reply)["data"]) : before));
        checkRows(f);
        break;
    }
    case 3: {
        const int picksBefore = f.picks;
        sdk::QNSubViewModel model;
        model.username = "u1_1";
        f.picker->didRecordLogin(model, *reply);
        auto* alert = dynamic_cast<ui::AlertController*>(f.root->presentedViewController());
        const auto status = sdk::ReplyField((*reply)["a"]).integer();
        const bool recorded = status && *status >= 1;
        check(f.picks == picksBefore + (recorded ? 1 : 0));
        check((alert != nullptr) == !recorded);
        if (alert) {
            check(alert->actions().size() == 1);
            alert->performAction(0);
            f.advance(std::chrono::seconds(1));
            check(f.root->presentedViewController() == nullptr);
            check(f.picker->superview() == nullptr && f.picker->dataSource.empty());
        }
        break;
    }
    }
    // Toasts, fades and the overlay run their course on the virtual clock.
    f.advance(std::chrono::seconds(3));
    return 0;
}
