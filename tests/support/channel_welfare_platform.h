#pragma once
// The channel platform's welfare page and game guides for one player, as rows of the channel
// server stand-in's table. Both calls are form POSTs (anything else: HTTP 400).
//   "Sdkdetail/fuli" ("username", "gid", "cpsId", "appid"): "a" 1, "b", "c" {"fanli",
//     "vipList" [{"item1", "item2"}], "box_content"}; another user name is refused ("a" 0
//     "用户不存在").
//   "Sdkdetail/gonglue" ("username", "gid", "cpsId", "type", "appid", "pagecode"): no status;
//     "lists" [{"post_title", "post_date", "pic1", "openurl"}], "now_page" the page asked for,
//     "total_page"; pages of pageSize guides, a page past the end empty; another user's list is
//     empty.
// Answers set on the server after this platform's win (refusals, cuts, held answers, raw bytes).
// Thread-safe: the server's threads run the rows, the test's thread sets the state.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/channel_server.h"

namespace velto::test {

struct WelfareLevel {
    std::string item1;  // the level
    std::string item2;  // the recharge it needs
};

struct GameGuide {
    std::string title;
    std::string date;
    std::string pic;
    std::string url;
};

class ChannelWelfarePlatform {
public:
    static constexpr const char* kNoUser = "用户不存在";

    ChannelWelfarePlatform(ChannelServer& server, std::string user, int pageSize = 10);

    void setWelfare(std::string fanli, std::vector<WelfareLevel> levels, std::string boxContent);
    void setGuides(std::vector<GameGuide> guides);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velto::test
