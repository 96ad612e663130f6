#pragma once
// The channel platform's games to book, as rows of the channel server stand-in's table. Both calls
// are form POSTs ("username", "type" "ios", "cpsId", "pagecode"; anything else: HTTP 400) whose
// JSON replies carry no status:
//   "Sdkhome/bookinglist": the games on offer;
//   "Sdkhome/mybookinglist": the games this player booked;
// each {"lists": [{"id", "pic1", "welfare", "booking", "box_discount", "downloadnum", "gamesize",
// "gamename", "fuli"}], "now_page": the page asked for, "total_page": the number of pages}, pages
// of pageSize games, a page past the end empty. A request for another user name gets
// {"msg": "用户不存在"} and nothing else.
// Answers set on the server after this platform's win (cuts, held answers, raw bytes).
// Thread-safe: the server's threads run the rows, the test's thread sets the state.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/channel_server.h"

namespace velto::test {

struct BookingGame {
    int64_t id = 0;
    std::string gamename;
    std::string pic1;
    std::string welfare;
    std::string gamesize;
    int64_t downloadnum = 0;
    std::string box_discount;  // "" : the key is left out
    std::vector<std::string> fuli;
    bool booked = false;  // listed by "Sdkhome/mybookinglist"
};

class ChannelBookingPlatform {
public:
    static constexpr const char* kOffered = "Sdkhome/bookinglist";
    static constexpr const char* kBooked = "Sdkhome/mybookinglist";

    ChannelBookingPlatform(ChannelServer& server, std::string user, int pageSize = 10);

    void setGames(std::vector<BookingGame> games);
    // From now on the answer to page n >= 2 is held at the gate prefix + n until released (so a
    // test can let the list come to rest first); "" answers at once again.
    void holdNextPages(std::string prefix);
    // Games 1 ... n named "游戏<i>", every third booked.
    static std::vector<BookingGame> numbered(int n);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velto::test
