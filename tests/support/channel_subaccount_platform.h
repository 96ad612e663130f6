#pragma once
// The channel platform's sub-accounts of one player in one game, as rows of the channel server
// stand-in's table, in the shapes the user centre's sub-account screen reads (all coded):
//   "Sdkhome/myxiaohao" ("a", "b"): "c" [{"username", "nickname", "rolename", "rolelevel",
//     "zonename", "lasttime" "1"/"0"}] in the order they were made.
//   "login/addxiaohao" ("code", "msg"): "x" of 1 to 8 characters not yet taken becomes a new
//     sub-account; else "code" 0 with kBadName or kTaken.
//   "Sdkhome/editxiaohao" ("a", "b"): the sub-account "xiaohao" takes "nickname"; an unknown
//     one is refused with kNoSub.
// A request for another user name is refused ("用户不存在"); one by another carrier gets HTTP 400.
// Answers set on the server after these rows win (the newest answer of a path wins).
// Thread-safe: the server's threads run the rows, the test's thread sets and reads the state.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/channel_server.h"

namespace velto::test {

struct SubAccount {
    std::string username;
    std::string nickname;
    std::string rolename;
    std::string rolelevel;
    std::string zonename;
    bool last = false;
};

class ChannelSubAccountPlatform {
public:
    static constexpr const char* kNoUser = "用户不存在";
    static constexpr const char* kBadName = "名称不能超过8个字符";
    static constexpr const char* kTaken = "名称已存在";
    static constexpr const char* kNoSub = "小号不存在";

    ChannelSubAccountPlatform(ChannelServer& server, std::string user);

    void setSubAccounts(std::vector<SubAccount> subs);
    std::vector<SubAccount> subAccounts() const;

    static const std::vector<std::string>& paths();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velto::test
