/*
 * Answers the home call for one player from an account record that the test swaps in whole. The
 * row checks the carrier, then the user name, and builds two nested dictionaries, one for the
 * player and one for the coupons, inside the reply. No request changes the account, so it stays as
 * last set.
 */
#include "tests/support/channel_home_platform.h"

#include <mutex>
#include <utility>

namespace velto::test {

using port::Dictionary;
using port::Value;

// The row owns a reference of its own, so it can answer even after the platform object is
// destroyed.
struct ChannelHomePlatform::State {
    mutable std::mutex mutex;
    std::string user;
    HomeAccount account;
};

ChannelHomePlatform::ChannelHomePlatform(ChannelServer& server, std::string user) : state_(std::make_shared<State>()) {
    state_->user = std::move(user);
    std::shared_ptr<State> s = state_;
    server.answer(kPath, [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Coded) return ChannelAnswer::bare(400, "coded body expected");
        std::lock_guard lock(s->mutex);
        if (r.text("username") != s->user)
            return ChannelAnswer::dictionary(Value(Dictionary{{"a", 0}, {"b", kNoUser}}));
        // A reference into the shared state, good only while the lock above is held, which lasts
        // until the answer is built.
        const HomeAccount& a = s->account;
        // Amounts and the unread count go out as the texts the test set, while the two yes/no
        // fields become the numbers 1 and 0. "id_card" carries only whether the real name is set.
        Dictionary uinfo{{"avatar", a.avatar},       {"vippic", a.vippic},     {"paypic", a.paypic},
                         {"nicename", a.nicename},   {"user_login", a.userLogin}, {"money", a.money},
                         {"djq", a.djq},             {"starcoin", a.starcoin}, {"ismobile", a.phoneBound ? 1 : 0},
                         {"mobile", a.mobile},       {"id_card", a.realName ? 1 : 0}, {"weidu", a.unread}};
        // This "money" is the coupon total, separate from the balance under the same key in
        // "uinfo".
        Dictionary coupon{{"money", a.couponMoney}, {"count", a.couponCount}};
        return ChannelAnswer::dictionary(
            Value(Dictionary{{"a", 1}, {"b", "ok"}, {"c", Value(Dictionary{{"uinfo", Value(std::move(uinfo))},
                                                                           {"coupon", Value(std::move(coupon))}})}}));
    });
}

// Every field is replaced. To change one, take account(), edit the copy and set it back.
void ChannelHomePlatform::setAccount(HomeAccount account) {
    std::lock_guard lock(state_->mutex);
    state_->account = std::move(account);
}

HomeAccount ChannelHomePlatform::account() const {
    std::lock_guard lock(state_->mutex);
    return state_->account;
}

}  // namespace velto::test
