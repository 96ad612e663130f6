/*
 * Keeps one user's messages in memory and serves them through a paged list and a call that opens a
 * single message. Listing leaves the read flags alone; opening a message sets its flag, which the
 * next list and unread() then show. The rows and the accessors work on the same vector under one
 * mutex.
 */
#include "tests/support/channel_message_platform.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace velto::test {

namespace {

using port::Dictionary;
using port::Value;

}  // namespace

struct ChannelMessagePlatform::State {
    mutable std::mutex mutex;
    std::string user;
    int pageSize = 10;
    std::vector<UserMessage> messages;
};

ChannelMessagePlatform::ChannelMessagePlatform(ChannelServer& server, std::string user, int pageSize)
    : state_(std::make_shared<State>()) {
    state_->user = std::move(user);
    // A size below 1 would break the division in the page count.
    state_->pageSize = std::max(1, pageSize);
    std::shared_ptr<State> s = state_;

    server.answer("Mynews/listnews", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Form) return ChannelAnswer::bare(400, "form expected");
        std::lock_guard lock(s->mutex);
        if (r.text("username") != s->user) return platformRefusal(kNoUser);
        const int64_t pagecode = r.integer("pagecode", 1);
        const int64_t size = s->pageSize;
        const int64_t count = int64_t(s->messages.size());
        port::Array list;
        // Messages go out in the order the test gave them, unsorted. With 11 messages of 10 a
        // page, page 2 covers index 10 alone and page 3 is empty; pages below 1 are empty too.
        if (pagecode >= 1)
            for (int64_t i = (pagecode - 1) * size; i < std::min(pagecode * size, count); ++i) {
                const UserMessage& m = s->messages[size_t(i)];
                // The read flag is sent as the text "1" or "0", not as a number.
                list.push_back(Value(Dictionary{{"id", m.id},
                                                {"status", m.read ? "1" : "0"},
                                                {"title", m.title},
                                                {"content", m.content},
                                                {"addtime", m.addtime},
                                                {"url", m.url}}));
            }
        // Here the list is "c" itself and the paging fields sit beside it. "allnum" holds the
        // number of pages, not of messages: 11 messages of 10 give (11 + 9) / 10 = 2.
        return platformReply(Dictionary{{"a", 1},
                                {"b", "获取成功"},
                                {"c", Value(std::move(list))},
                                {"nowpage", pagecode},
                                {"allnum", (count + size - 1) / size}});
    });

    server.answer("Mynews/news", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Form) return ChannelAnswer::bare(400, "form expected");
        std::lock_guard lock(s->mutex);
        if (r.text("username") != s->user) return platformRefusal(kNoUser);
        // A missing id becomes -1, which ends in the refusal below unless a message has that id.
        const int64_t id = r.integer("id", -1);
        for (UserMessage& m : s->messages)
            if (m.id == id) {
                // Opening a message again succeeds just the same, as the flag simply stays set.
                // The reply carries no message text; that comes with the list.
                m.read = true;
                return platformReply(Dictionary{{"a", 1}, {"b", "成功"}});
            }
        return platformRefusal(kNoMessage);
    });
}

// The new messages bring their own read flags, so what was opened before no longer counts.
void ChannelMessagePlatform::setMessages(std::vector<UserMessage> messages) {
    std::lock_guard lock(state_->mutex);
    state_->messages = std::move(messages);
}

std::vector<UserMessage> ChannelMessagePlatform::messages() const {
    std::lock_guard lock(state_->mutex);
    return state_->messages;
}

// Counts over all stored messages, whatever the page size, so a test can compare it with what the
// client shows.
int ChannelMessagePlatform::unread() const {
    std::lock_guard lock(state_->mutex);
    return int(std::count_if(state_->messages.begin(), state_->messages.end(), [](const UserMessage& m) { return !m.read; }));
}

}  // namespace velto::test
