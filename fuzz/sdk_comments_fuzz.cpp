// Arbitrary bytes as the server's replies to the comment screens' calls, read as the form
// transport reads a body (JSON) into the screens: the comments' first and next pages, the
// replies' first and next pages, a like and a post. The first byte chooses the reply (bits 0-2).
// Besides memory safety: `page` never moves on a failed load, and a next page moves it by one
// exactly when it appends its rows; a failed first page leaves rows and page as they were; a
// like changes its record (count up by one, liked) exactly on "a" 1 and the row follows only
// while it shows that record; every row has a cell and the head its height. An address in a
// reply starts a picture's fetch on the URL session's thread, which runs on beside the screens.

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
#include "channel_sdk/ui/brv_message.h"
#include "channel_sdk/ui/view_from_xib.h"
#include "channel_sdk/usercentre/list_replies.h"
#include "channel_sdk/usercentre/qn_ping_vc.h"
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

using Comments = velto::fuzz::KeptPages<sdk::QNPingVC>;
using Replies = velto::fuzz::KeptPages<sdk::QNPingTwoVC>;

struct Fixture {
    Fixture() {
        const std::filesystem::path dir = velto::fuzz::appWithSdkBundle("velto-comments-fuzz");
        // No server in the settings: the screens' own requests send nothing and fail.
        vale = std::make_unique<sdk::ShareVale>((dir / "App.app").string(), defaults, secure);
        vale->setUserName("u1");
        api = std::make_unique<sdk::ApiServices>(*vale);
        comments = std::make_shared<Comments>();
        comments->setApi(api.get());
        replies = std::make_shared<Replies>();
        replies->setApi(api.get());
        auto head = std::make_shared<sdk::QNPingModel>();
        head->content = sdk::ReplyField("头");
        replies->setHeadModel(head);
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        window->rootViewController()->view()->addSubview(comments->view());
        window->rootViewController()->view()->addSubview(replies->view());
        row = sdk::ViewFromXib<sdk::QNPingCell>("QNPingCell");
        check(row != nullptr);
        advance(std::chrono::seconds(1));
    }
    void advance(velto::port::Clock::Duration d) { velto::fuzz::advance(*clock, d); }

    velto::port::VirtualClock* clock = velto::fuzz::installVirtualClock();
    ui::ScopedApplication app;
    velto::port::UserDefaults defaults{""};
    velto::port::SecureStore secure{""};
    std::unique_ptr<sdk::ShareVale> vale;
    std::unique_ptr<sdk::ApiServices> api;
    std::shared_ptr<Comments> comments;
    std::shared_ptr<Replies> replies;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<sdk::QNPingCell> row;
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

template <class List>
void firstPage(List& s, const Value& r, bool accepted) {
    s.page = 7;
    const size_t rows = s.dataSource().size();
    s.didLoadFirstPage(r);
    if (accepted) {
        check(s.page >= 0 && s.page <= sdk::kMaxListPage);
        check(s.dataSource().size() == velto::fuzz::objectEntries(r["c"]["lists"]));
    } else {
        check(s.page == 7);
        check(s.dataSource().size() == rows);
    }
}

template <class List>
void nextPage(List& s, const Value& r, bool statusOk, const sdk::ReplyField& now) {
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
        check(s.dataSource().size() == rows + velto::fuzz::objectEntries(r["c"]["lists"]));
    } else {
        check(s.page == page);
        check(s.dataSource().size() == rows);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Fixture& f = fixture();
    const unsigned kind = data[0] & 7;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::optional<Value> reply = sdk::readFormReply(200, "application/json", body);
    if (!reply) return 0;
    const Value& r = *reply;
    const bool statusOk = sdk::ReplyField(r["a"]).integer() == 1;
    const sdk::ReplyField now(r["c"].isDictionary() ? r["c"]["now_page"] : Value());
    const bool accepted = statusOk && now.integer().has_value();
    // Keeps the lists small over a long run.
    if (f.comments->dataSource().size() > 2000) f.comments->dataSource().clear();
    if (f.replies->dataSource().size() > 2000) f.replies->dataSource().clear();

    switch (kind) {
    case 0: firstPage(*f.comments, r, accepted); break;
    case 1: nextPage(*f.comments, r, statusOk, now); break;
    case 2: firstPage(*f.replies, r, accepted); break;
    case 3: nextPage(*f.replies, r, statusOk, now); break;
    case 4: {
        // A like answer for the row's record, and one for a record the row no longer shows.
        auto record = std::make_shared<sdk::QNPingModel>();
        record->good = 4;
        f.row->setModel(record);
        // As the like's answer does: the record first, then the row while it shows it.
        const int64_t before = record->good;
        const bool liked = sdk::QNPingViewsOwner::likeAnswered(*record, r);
        check(liked == statusOk);
        f.row->didLike(record);
        check(record->good == before + (statusOk ? 1 : 0));
        check(record->isgood == (statusOk ? 1 : 0));
        check(f.row->numberL.lock()->text() == std::to_string(record->good));
        check(f.row->goodBtn.lock()->isEnabled() == !statusOk);
        auto other = std::make_shared<sdk::QNPingModel>();
        f.row->setModel(other);
        f.row->didLike(record);
        check(f.row->numberL.lock()->text() == "0");
        break;
    }
    case 5: {
        // Each record of the reply's list as a row and as a head.
        if (r["c"].isDictionary())
            for (std::any& row : sdk::pingRows(r, "Sdkcomments/get")) {
                auto record = std::any_cast<sdk::QNPingModelRef>(row);
                f.row->setModel(record);
                check(record->headH() >= 147.5);
                check(f.row->goldView.lock()->isHidden() == (record->level < 1));
            }
        break;
    }
    default:
        // A post's answer: its "b" toasted whatever it says.
        sdk::BRVMessage::showMessage(sdk::ReplyField(r["b"]).text(), f.comments->view().get());
        break;
    }
    f.advance(std::chrono::milliseconds(100));
    velto::fuzz::checkListRows(*f.comments);
    velto::fuzz::checkListRows(*f.replies);
    // Toasts and their fades run their course on the virtual clock.
    f.advance(std::chrono::seconds(3));
    return 0;
}
