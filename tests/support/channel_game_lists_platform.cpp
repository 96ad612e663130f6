/*
 * Answers two paged list calls for one game out of vectors that the test replaces whole. Both rows
 * choose between the stored vector and an empty one by the game id, then pass it to a shared
 * paging template with a lambda that turns one entry into its record. The rows only read the
 * state; the two setters change it under the same mutex the rows hold while they build an answer.
 */
#include "tests/support/channel_game_lists_platform.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

namespace velto::test {

namespace {

using port::Dictionary;
using port::Value;

// The page asked for of rows, with its number and the number of pages.
template <class Row, class ToValue>
Dictionary pageOf(const std::vector<Row>& rows, int64_t pagecode, int64_t size, ToValue toValue) {
    // The caller holds the state's mutex, since rows refers to the live vector. Only the rows of
    // the page are converted.
    const int64_t count = int64_t(rows.size());
    port::Array list;
    // Pages count from 1, so page 2 of size 10 starts at index 10. Zero or a negative page skips
    // the loop, which would otherwise index before the start.
    if (pagecode >= 1)
        for (int64_t i = (pagecode - 1) * size; i < std::min(pagecode * size, count); ++i)
            list.push_back(toValue(rows[size_t(i)]));
    // Adding size - 1 rounds up: 20 rows of 10 give 2 pages, 21 give 3, none give 0. The page
    // number is echoed even when it lies past the end.
    return Dictionary{{"lists", Value(std::move(list))}, {"now_page", pagecode}, {"total_page", (count + size - 1) / size}};
}

}  // namespace

struct ChannelGameListsPlatform::State {
    std::mutex mutex;
    std::string gameId;
    int pageSize = 10;
    std::vector<GameServer> servers;
    bool dynamicOpening = false;
    std::vector<GameActivity> activities;
};

ChannelGameListsPlatform::ChannelGameListsPlatform(ChannelServer& server, std::string gameId, int pageSize)
    : state_(std::make_shared<State>()) {
    // The state is complete before the first row is registered, so no request can meet a
    // half-filled one.
    state_->gameId = std::move(gameId);
    // Keeps the divisor in the page count from being zero.
    state_->pageSize = std::max(1, pageSize);
    std::shared_ptr<State> s = state_;

    server.answer("Server/lists2", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Form) return ChannelAnswer::bare(400, "form expected");
        std::lock_guard lock(s->mutex);
        // A named empty vector lets the choice below bind a reference to either side without
        // copying the servers.
        static const std::vector<GameServer> none;
        const auto& rows = r.text("gid") == s->gameId ? s->servers : none;
        Dictionary reply = pageOf(rows, r.integer("pagecode", 1), s->pageSize, [](const GameServer& g) {
            return Value(Dictionary{
                {"servername", g.servername}, {"day", g.day}, {"hour", g.hour}, {"status", g.opened ? 1 : 0}});
        });
        // Added after paging because only this call carries it. It does not depend on the game id,
        // so a request for another game gets the flag along with its empty list.
        reply["auto"] = s->dynamicOpening ? 1 : 0;
        return ChannelAnswer::dictionary(Value(std::move(reply)));
    });

    server.answer("Sdkdetail/gameActivity", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Form) return ChannelAnswer::bare(400, "form expected");
        std::lock_guard lock(s->mutex);
        static const std::vector<GameActivity> none;
        const auto& rows = r.text("gid") == s->gameId ? s->activities : none;
        // The activities go out as the bare page, with nothing added to what pageOf returns.
        return ChannelAnswer::dictionary(
            Value(pageOf(rows, r.integer("pagecode", 1), s->pageSize, [](const GameActivity& a) {
                return Value(Dictionary{{"post_title", a.post_title},
                                        {"post_date", a.post_date},
                                        {"flag", a.flag},
                                        {"flag_color", a.flag_color},
                                        {"pic1", a.pic1},
                                        {"openurl", a.openurl}});
            })));
    });
}

// The flag is replaced on each call, so leaving the argument out turns dynamic opening off again.
// Both fields change under one lock, and an answer never mixes old servers with a new flag.
void ChannelGameListsPlatform::setServers(std::vector<GameServer> servers, bool dynamicOpening) {
    std::lock_guard lock(state_->mutex);
    state_->servers = std::move(servers);
    state_->dynamicOpening = dynamicOpening;
}

void ChannelGameListsPlatform::setActivities(std::vector<GameActivity> activities) {
    std::lock_guard lock(state_->mutex);
    state_->activities = std::move(activities);
}

}  // namespace velto::test
