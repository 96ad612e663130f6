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

// The screens' own requests send nothing and fail.
struct Fixture : velto::fuzz::SdkScreenApp {
    Fixture() : SdkScreenApp("velto-comments-fuzz") {
        comments = std::make_shared<Comments>();
        comments->setApi(api.get());
        replies = std::make_shared<Replies>();
        replies->setApi(api.get());
        auto head = std::make_shared<sdk::QNPingModel>();
        head->content = sdk::ReplyField("头");
        replies->setHeadModel(head);
        showOnPlainRoot({comments.get(), replies.get()});
        row = sdk::ViewFromXib<sdk::QNPingCell>("QNPingCell");
        check(row != nullptr);
        advance(std::chrono::seconds(1));
    }

    std::shared_ptr<Comments> comments;
    std::shared_ptr<Replies> replies;
    std::shared_ptr<sdk::QNPingCell> row;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = velto::fuzz::screenInput(data, size);
    if (!in) return 0;
    Fixture& f = velto::fuzz::madeOnce<Fixture>();
    const unsigned kind = in->choice & 7;
    const std::optional<Value> reply = velto::fuzz::formReply(in->body);
    if (!reply) return 0;
    const Value& r = *reply;
    const bool statusOk = sdk::ReplyField(r["a"]).integer() == 1;
    const sdk::ReplyField now(r["c"].isDictionary() ? r["c"]["now_page"] : Value());
    const bool accepted = statusOk && now.integer().has_value();
    const Value& lists = r["c"]["lists"];
    velto::fuzz::trimRows(*f.comments);
    velto::fuzz::trimRows(*f.replies);

    switch (kind) {
    case 0: velto::fuzz::checkFirstPage(*f.comments, r, accepted, lists); break;
    case 1: velto::fuzz::checkNextPage(*f.comments, r, statusOk, now, lists); break;
    case 2: velto::fuzz::checkFirstPage(*f.replies, r, accepted, lists); break;
    case 3: velto::fuzz::checkNextPage(*f.replies, r, statusOk, now, lists); break;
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
