/*
 * Answers the user centre's ledger and coupon requests for one player out of memory. The
 * constructor registers one handler per path, and they share a State with the object the test
 * holds, guarded by one mutex. Ledger requests filter the entries stored under their own path and
 * return one page of them. Claiming marks a coupon in the offered list and appends a copy to the
 * player's own list, which the "Sdkhome/mycoupon" handler then filters and pages. The setters
 * replace a list or the page size between requests, and the getters return copies.
 */
#include "tests/support/channel_usercentre_platform.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace velto::test {

namespace {

using port::Dictionary;
using port::Value;

// A request parameter as an integer (form texts and coded numbers alike); fallback otherwise.

const std::vector<std::string> kLedgerPaths = {"Userexpand/getptblog",   "Userexpand/payptblog",
                                               "Sdkhome/getdjqlog",      "Sdkhome/paydjqlog",
                                               "Sdkhome/getstarcoinlog", "Sdkhome/paystarcoinlog"};

}  // namespace

// Shared by the platform object and its handlers. The mutex is not recursive and page() does not
// take it, so callers of page() must already hold it.
struct ChannelUserCentrePlatform::State {
    mutable std::mutex mutex;
    std::string user;
    int pageSize = 10;
    std::map<std::string, std::vector<LedgerEntry>> ledgers;
    // Two separate lists: the coupons on offer, and the player's own. Replacing one through its
    // setter does not touch the other.
    std::vector<ClaimCoupon> coupons, mine;

    // The page of items pagecode names, with its numbers.
    template <class T, class F>
    Dictionary page(const std::vector<T>& items, int64_t pagecode, F entry) const {
        // A page size of zero or less counts as 1, which keeps the division below valid.
        const int64_t size = std::max(1, pageSize);
        // Rounds up: 21 items at 10 per page give (21 + 9) / 10 = 3 pages, and no items give 0.
        const int64_t total = (int64_t(items.size()) + size - 1) / size;
        // With those 21 items, page 3 covers indexes 20 up to min(30, 21), so one entry. A page
        // past the end gives an empty list. The check for pages below 1 matters because page 0
        // would start at index -10.
        port::Array list;
        if (pagecode >= 1)
            for (int64_t i = (pagecode - 1) * size; i < std::min<int64_t>(pagecode * size, int64_t(items.size())); ++i)
                list.push_back(entry(items[size_t(i)]));
        // The page number goes back as asked, even when it is out of range and the list is empty.
        return Dictionary{{"lists", Value(std::move(list))}, {"now_page", pagecode}, {"total_page", total}};
    }
};

const std::vector<std::string>& ChannelUserCentrePlatform::paths() {
    // Built once, on the first call: the ledger paths first, then the coupon paths.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> p = kLedgerPaths;
        for (const char* more :
             {"Sdkdetail/couponlists", "Sdkdetail/getcoupon", "Sdkdetail/getcouponall", "Sdkhome/mycoupon"})
            p.emplace_back(more);
        return p;
    }();
    return all;
}

ChannelUserCentrePlatform::ChannelUserCentrePlatform(ChannelServer& server, std::string user, int pageSize)
    : state_(std::make_shared<State>()) {
    state_->user = std::move(user);
    state_->pageSize = pageSize;
    // The handlers own the state through their copies of this pointer, so they stay usable if the
    // server outlives the platform object.
    std::shared_ptr<State> s = state_;

    for (const std::string& path : kLedgerPaths)
        server.answer(path, [s, path](const ChannelRequest& r) {
            if (r.transport != ChannelTransport::Form) return ChannelAnswer::bare(400, "form expected");
            std::lock_guard lock(s->mutex);
            if (r.text("username") != s->user) return platformRefusal(kNoUser);
            // Screen 0, also the value when the field is absent or not a number, keeps the entries
            // of every source; another number keeps those whose source equals it.
            const int64_t screen = r.integer("screen", 0);
            std::vector<LedgerEntry> picked;
            // A path whose ledger was never set gets an empty one here, so the answer is a success
            // with no entries rather than a refusal.
            for (const LedgerEntry& e : s->ledgers[path])
                if (screen == 0 || e.source == screen) picked.push_back(e);
            // Paging comes after the filter, so the page total counts the picked entries and not
            // the whole ledger.
            Dictionary c = s->page(picked, r.integer("pagecode", 1), [](const LedgerEntry& e) {
                return Value(Dictionary{{"money", e.money}, {"time", e.time}, {"remark", e.remark}});
            });
            return platformReply(Dictionary{{"a", 1}, {"b", "获取成功"}, {"c", Value(std::move(c))}});
        });

    server.answer("Sdkdetail/couponlists", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Form) return ChannelAnswer::bare(400, "form expected");
        std::lock_guard lock(s->mutex);
        if (r.text("username") != s->user) return platformRefusal(kNoUser);
        // The whole list goes out without paging. Claimed coupons stay in it, marked by "is_get"
        // "1".
        port::Array data;
        for (const ClaimCoupon& c : s->coupons)
            data.push_back(Value(Dictionary{{"cid", c.cid},
                                            {"gamename", c.gamename},
                                            {"time", c.time},
                                            {"coupon_money", c.couponMoney},
                                            {"pay_money", c.payMoney},
                                            {"is_get", c.claimed ? "1" : "0"}}));
        return platformReply(Dictionary{{"a", 1}, {"b", "获取成功"}, {"c", Value(Dictionary{{"data", Value(std::move(data))}})}});
    });

    server.answer("Sdkdetail/getcoupon", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Coded) return ChannelAnswer::bare(400, "coded body expected");
        std::lock_guard lock(s->mutex);
        if (r.text("username") != s->user) return platformRefusal(kNoUser);
        // An absent or unreadable cid becomes -1, which ends in the refusal below unless a coupon
        // carries that number.
        const int64_t cid = r.integer("cid", -1);
        for (ClaimCoupon& c : s->coupons)
            if (c.cid == cid) {
                // The first coupon with this cid decides. A second claim is refused before
                // anything changes, so the player's list gets no second copy.
                if (c.claimed) return platformRefusal(kAlreadyClaimed);
                // Marked before the copy is taken, so the player's copy also reads as claimed.
                c.claimed = true;
                s->mine.push_back(c);
                return platformReply(Dictionary{{"a", 1}, {"b", "领取成功"}});
            }
        return platformRefusal("抵扣券不存在");
    });

    server.answer("Sdkdetail/getcouponall", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Coded) return ChannelAnswer::bare(400, "coded body expected");
        std::lock_guard lock(s->mutex);
        if (r.text("username") != s->user) return platformRefusal(kNoUser);
        // Stays false when the list is empty or everything in it was claimed before, and the
        // request is then refused with kNothingLeft.
        bool any = false;
        for (ClaimCoupon& c : s->coupons)
            if (!c.claimed) {
                c.claimed = any = true;
                s->mine.push_back(c);
            }
        return any ? platformReply(Dictionary{{"a", 1}, {"b", "领取成功"}}) : platformRefusal(kNothingLeft);
    });

    server.answer("Sdkhome/mycoupon", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Form) return ChannelAnswer::bare(400, "form expected");
        std::lock_guard lock(s->mutex);
        // Unlike the other handlers, this one answers a wrong user with an empty "lists" and no
        // "a" or "b", the same key a normal answer here carries at its top level.
        if (r.text("username") != s->user) return platformReply(Dictionary{{"lists", Value(port::Array{})}});
        // Exactly "1" asks for the usable coupons; any other text, or no status at all, asks for
        // the unusable ones.
        const bool usable = r.text("status") == "1";
        std::vector<ClaimCoupon> picked;
        for (const ClaimCoupon& c : s->mine)
            if (c.usable == usable) picked.push_back(c);
        return platformReply(s->page(picked, r.integer("pagecode", 1), [](const ClaimCoupon& c) {
            return Value(Dictionary{{"cid", c.cid},
                                    {"gamename", c.gamename},
                                    {"coupon_money", c.couponMoney},
                                    {"pay_money", c.payMoney},
                                    {"end_time", c.endTime}});
        }));
    });
}

void ChannelUserCentrePlatform::setLedger(const std::string& path, std::vector<LedgerEntry> entries) {
    std::lock_guard lock(state_->mutex);
    state_->ledgers[path] = std::move(entries);
}

void ChannelUserCentrePlatform::setCoupons(std::vector<ClaimCoupon> coupons) {
    std::lock_guard lock(state_->mutex);
    state_->coupons = std::move(coupons);
}

void ChannelUserCentrePlatform::setMyCoupons(std::vector<ClaimCoupon> coupons) {
    std::lock_guard lock(state_->mutex);
    state_->mine = std::move(coupons);
}

// Takes effect from the next request, since page() reads the size anew each time.
void ChannelUserCentrePlatform::setPageSize(int pageSize) {
    std::lock_guard lock(state_->mutex);
    state_->pageSize = pageSize;
}

std::vector<ClaimCoupon> ChannelUserCentrePlatform::coupons() const {
    std::lock_guard lock(state_->mutex);
    return state_->coupons;
}

std::vector<ClaimCoupon> ChannelUserCentrePlatform::myCoupons() const {
    std::lock_guard lock(state_->mutex);
    return state_->mine;
}

}  // namespace velto::test
