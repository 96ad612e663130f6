/*
 * Lists and claims gift packs held in memory for one account. The list row filters the packs by
 * type, and the claim row finds a pack by id and sets its claimed flag, which later lists and
 * packs() then report. The two rows expect different carriers, a form for the list and a coded
 * body for the claim, and share one state guarded by its mutex.
 */
#include "tests/support/channel_gift_platform.h"

#include <mutex>
#include <utility>

namespace velto::test {

namespace {

using port::Dictionary;
using port::Value;

ChannelAnswer status(int a, const char* b) { return ChannelAnswer::dictionary(Value(Dictionary{{"a", a}, {"b", b}})); }

// A request field as an integer (form texts and coded numbers alike); fallback otherwise.

}  // namespace

// Shared by the platform and both rows, so it lives as long as the last of them. The user is set
// once, before the rows exist; only the packs change later.
struct ChannelGiftPlatform::State {
    mutable std::mutex mutex;
    std::string user;
    std::vector<GiftPack> packs;
};

ChannelGiftPlatform::ChannelGiftPlatform(ChannelServer& server, std::string user)
    : state_(std::make_shared<State>()) {
    state_->user = std::move(user);
    std::shared_ptr<State> s = state_;

    server.answer("Sdkdetail/card", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Form) return ChannelAnswer::bare(400, "form expected");
        std::lock_guard lock(s->mutex);
        port::Array list;
        // A request without "lx" looks for type -1 and so gets an empty array unless a test made a
        // pack of that type.
        const int64_t type = r.integer("lx", -1);
        // A wrong user is not refused here: the loop is skipped and the array stays empty, as this
        // answer has no status field to carry a refusal.
        if (r.text("username") == s->user)
            for (const GiftPack& p : s->packs)
                if (p.type == type)
                    list.push_back(Value(Dictionary{{"id", p.id},
                                                    {"name", p.name},
                                                    {"status", p.claimed ? 1 : 0},
                                                    {"code", p.code},
                                                    {"card_context", p.cardContext},
                                                    {"excerpt", p.excerpt},
                                                    {"end_time", p.endTime}}));
        // Sent as plain JSON because the answer is an array, while the claim row answers with a
        // dictionary.
        return ChannelAnswer::json(Value(std::move(list)));
    });

    server.answer("Card/receive", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Coded) return ChannelAnswer::bare(400, "coded body expected");
        std::lock_guard lock(s->mutex);
        if (r.text("username") != s->user) return status(0, "用户不存在");
        const int64_t id = r.integer("cardid", -1);
        // By reference, so the claim is stored. The first pack with the id decides, so ids should
        // be unique across types.
        for (GiftPack& p : s->packs)
            if (p.id == id) {
                // Test and change happen under one lock, so of two claims arriving together one
                // succeeds and the other is told the pack is already claimed.
                if (p.claimed) return status(0, kAlreadyClaimed);
                p.claimed = true;
                return status(1, kClaimed);
            }
        return status(0, kUnknown);
    });
}

// Replaces the packs along with their claimed flags, so earlier claims are forgotten unless the
// new packs carry them.
void ChannelGiftPlatform::setPacks(std::vector<GiftPack> packs) {
    std::lock_guard lock(state_->mutex);
    state_->packs = std::move(packs);
}

std::vector<GiftPack> ChannelGiftPlatform::packs() const {
    std::lock_guard lock(state_->mutex);
    return state_->packs;
}

}  // namespace velto::test
