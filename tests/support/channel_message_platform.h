#pragma once
// The channel platform's messages to one player, as rows of the channel server stand-in's table.
// Both calls are form POSTs (anything else: HTTP 400); a request for another user name is
// refused ("a" 0 "用户不存在").
//   "Mynews/listnews" ("username", "channel", "pagecode"): "a" 1, "b", "c" [{"id", "status",
//     "title", "content", "addtime", "url"}], "nowpage" the page asked for, "allnum" the number
//     of pages; pages of pageSize messages, a page past the end empty.
//   "Mynews/news" ("id", "username"): marks that message read ("status" "1"); an unknown id is
//     refused ("a" 0 "消息不存在").
// Answers set on the server after this platform's win (refusals, cuts, held answers, raw bytes).
// Thread-safe: the server's threads run the rows, the test's thread sets and reads the state.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/channel_server.h"

namespace velto::test {

struct UserMessage {
    int64_t id = 0;
    std::string title;
    std::string content;
    std::string addtime;
    std::string url;
    bool read = false;
};

class ChannelMessagePlatform {
public:
    static constexpr const char* kNoUser = "用户不存在";
    static constexpr const char* kNoMessage = "消息不存在";

    ChannelMessagePlatform(ChannelServer& server, std::string user, int pageSize = 10);

    void setMessages(std::vector<UserMessage> messages);
    std::vector<UserMessage> messages() const;
    // Unread messages as the server counts them.
    int unread() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velto::test
