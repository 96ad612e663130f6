#pragma once
// The channel platform's gift packs, as rows of the channel server stand-in's table: the game's
// packs by type, each with its code, and which of them the player has claimed.
//
//   "Sdkdetail/card" (form): a bare JSON array of the packs of type "lx" (an integer), each
//     {"id", "name", "status" (1 claimed, 0 not), "code", "card_context", "excerpt", "end_time"};
//     another user name gets an empty array.
//   "Card/receive" (coded; "a", "b"): claims pack "cardid" for the player: "a" 1 "领取成功", or
//     "a" 0 for an unknown or already claimed pack.
// A request by the wrong carrier gets HTTP 400. Other answers (refusals of the test's own, cuts,
// held answers, raw bytes) are the server's own, set after this platform's: the newest wins.
// Thread-safe: the server's threads run the rows, the test's thread sets and reads the state.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/channel_server.h"

namespace velto::test {

struct GiftPack {
    int64_t id = 0;
    int type = 0;
    std::string name;
    std::string code;
    std::string excerpt = "钻石x100，金币x5000";
    std::string endTime = "2026-12-31";
    std::string cardContext = "请在游戏内兑换";
    bool claimed = false;
};

class ChannelGiftPlatform {
public:
    static constexpr const char* kClaimed = "领取成功";
    static constexpr const char* kAlreadyClaimed = "已经领取过了";
    static constexpr const char* kUnknown = "礼包不存在";

    // Adds the rows to server's table for the account named user.
    ChannelGiftPlatform(ChannelServer& server, std::string user);

    void setPacks(std::vector<GiftPack> packs);
    // The packs as they stand (claimed flags after claims).
    std::vector<GiftPack> packs() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velto::test
