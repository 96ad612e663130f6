#pragma once
// The channel platform's game lists of the "福利" tab, as rows of the channel server stand-in's
// table: the game's servers and its activities. Both calls are form POSTs (anything else: HTTP
// 400) and answer without a status, as the platform does; a request for another game gets an
// empty list.
//   "Server/lists2" ("gid", "pagecode"): "auto" (servers open dynamically, 1 or 0), "lists"
//     [{"servername", "day", "hour", "status" (1 opened, 0 not)}], "now_page" the page asked for,
//     "total_page" the number of pages; pages of pageSize servers, a page past the end empty.
//   "Sdkdetail/gameActivity" ("username", "gid", "cpsId", "appid", "type", "pagecode"): "lists"
//     [{"post_title", "post_date", "flag", "flag_color", "pic1", "openurl"}], "now_page",
//     "total_page" as above.
// Answers set on the server after this platform's win (cuts, held answers, raw bytes).
// Thread-safe: the server's threads run the rows, the test's thread sets the state.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/channel_server.h"

namespace velto::test {

struct GameServer {
    std::string servername;
    std::string day;
    std::string hour;
    bool opened = false;
};

struct GameActivity {
    std::string post_title;
    std::string post_date;
    std::string flag;
    std::string flag_color;
    std::string pic1;
    std::string openurl;
};

class ChannelGameListsPlatform {
public:
    ChannelGameListsPlatform(ChannelServer& server, std::string gameId, int pageSize = 10);

    void setServers(std::vector<GameServer> servers, bool dynamicOpening = false);
    void setActivities(std::vector<GameActivity> activities);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velto::test
