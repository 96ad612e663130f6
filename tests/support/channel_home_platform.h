#pragma once
// The channel platform's user-centre home for one player, as a row of the channel server
// stand-in's table: "sdkhome/index" (coded; "username", "appid", "gid", "cpsId") answers "a" 1
// and "c" {"uinfo": {"avatar", "vippic", "paypic", "nicename", "user_login", "money", "djq",
// "starcoin", "ismobile", "mobile", "id_card", "weidu"}, "coupon": {"money", "count"}} with the
// account as it stands. A request for another user name is refused ("a" 0 "用户不存在"); one
// that does not come coded gets HTTP 400. Answers set on the server after this platform's win
// (refusals, cuts, held answers, raw bytes).
// Thread-safe: the server's threads run the row, the test's thread sets the state.
#include <memory>
#include <string>

#include "tests/support/channel_server.h"

namespace velto::test {

struct HomeAccount {
    std::string avatar;
    std::string vippic;  // "" : no membership
    std::string paypic;
    std::string nicename;
    std::string userLogin;
    std::string money = "0";
    std::string djq = "0";
    std::string starcoin = "0";
    bool phoneBound = false;
    std::string mobile;  // as the server shows it
    bool realName = false;
    std::string unread = "0";
    std::string couponMoney = "0";
    std::string couponCount = "0";
};

class ChannelHomePlatform {
public:
    static constexpr const char* kPath = "sdkhome/index";
    static constexpr const char* kNoUser = "用户不存在";

    ChannelHomePlatform(ChannelServer& server, std::string user);

    void setAccount(HomeAccount account);
    HomeAccount account() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velto::test
