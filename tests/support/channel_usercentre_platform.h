#pragma once
// The channel platform's user-centre lists, as rows of the channel server stand-in's table: one
// player's ledgers (platform coins, vouchers and star coins, income and expense, each entry with
// the source the "screen" filter picks), the coupons of the game that the player can claim, and
// the player's own coupons (usable and unusable). Lists are served in pages of pageSize entries
// by "pagecode"; a page past the end is empty and still names itself. Claims move coupons from
// the claim list into the player's usable coupons.
//
// Answers in the shapes the SDK reads (form paths JSON, coded paths coded):
//   ledger paths (form; "a", "b"): "c" {"lists": [{"money", "time", "remark"}], "now_page",
//     "total_page"}; "screen" 0 lists every entry, n only those of source n.
//   "Sdkdetail/couponlists" (form; "a", "b"): "c" {"data": [{"cid", "gamename", "time",
//     "coupon_money", "pay_money", "is_get"}]}, claimed ones with "is_get" "1".
//   "Sdkdetail/getcoupon", "Sdkdetail/getcouponall" (coded; "a", "b"): refused ("a" 0) for an
//     unknown or claimed coupon, or when nothing is left to claim.
//   "Sdkhome/mycoupon" (form, no status key): "lists" [{"cid", "gamename", "coupon_money",
//     "pay_money", "end_time"}], "now_page", "total_page" at the top level; "status" "1" usable.
// A request for another user name, or by the wrong carrier, is refused: "a" 0 "用户不存在" or
// HTTP 400. Failures beyond these (refusals of the test's own, cuts, held answers, raw bytes)
// are the server's own answers set after this platform's: the newest answer of a path wins.
// Thread-safe: the server's threads run the rows, the test's thread sets and reads the state.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/channel_server.h"

namespace velto::test {

struct LedgerEntry {
    std::string money;
    std::string time;
    std::string remark;
    int source = 1;  // the "screen" value that lists it (0 lists all)
};

struct ClaimCoupon {
    int64_t cid = 0;
    std::string couponMoney;
    std::string payMoney;
    std::string time = "2026-12-01至2026-12-31";
    std::string endTime = "2026-12-31";
    std::string gamename = "测试游戏";
    bool claimed = false;
    bool usable = true;  // once the player holds it
};

class ChannelUserCentrePlatform {
public:
    static constexpr const char* kNoUser = "用户不存在";
    static constexpr const char* kAlreadyClaimed = "已经领取过了";
    static constexpr const char* kNothingLeft = "没有可领取的抵扣券";

    // Adds the rows to server's table for the account named user.
    ChannelUserCentrePlatform(ChannelServer& server, std::string user, int pageSize = 10);

    // The entries of one ledger path ("Userexpand/getptblog" ...), newest first.
    void setLedger(const std::string& path, std::vector<LedgerEntry> entries);
    // The game's coupons on the claim list.
    void setCoupons(std::vector<ClaimCoupon> coupons);
    // Coupons the player already holds (besides those claimed).
    void setMyCoupons(std::vector<ClaimCoupon> coupons);
    void setPageSize(int pageSize);

    // The coupons as they stand (claimed flags after claims).
    std::vector<ClaimCoupon> coupons() const;
    std::vector<ClaimCoupon> myCoupons() const;

    // The relative paths these rows serve.
    static const std::vector<std::string>& paths();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velto::test
