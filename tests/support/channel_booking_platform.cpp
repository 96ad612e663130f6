/*
 * Two rows are registered on the channel server, both served by one handler that filters the
 * games, cuts out the page asked for and wraps it as JSON. The handlers and the platform object
 * share one State behind a mutex, so a change made by the test shows in the next request answered.
 */
#include "tests/support/channel_booking_platform.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace velto::test {

namespace {

using port::Dictionary;
using port::Value;

// The booking flag goes out as the string "1" or "0", while id and downloadnum stay numbers.
Value gameEntry(const BookingGame& g) {
    Dictionary d{{"id", g.id},
                 {"pic1", g.pic1},
                 {"welfare", g.welfare},
                 {"booking", g.booked ? "1" : "0"},
                 {"downloadnum", g.downloadnum},
                 {"gamesize", g.gamesize},
                 {"gamename", g.gamename}};
    if (!g.box_discount.empty()) d["box_discount"] = g.box_discount;
    port::Array tags;
    for (const std::string& t : g.fuli) tags.push_back(Value(t));
    d["fuli"] = Value(std::move(tags));
    return Value(std::move(d));
}

}  // namespace

// Held by shared_ptr and captured by value in the handlers, so it stays alive as long as either
// the platform or a registered row needs it.
struct ChannelBookingPlatform::State {
    mutable std::mutex mutex;
    std::string user;
    int pageSize = 10;
    std::vector<BookingGame> games;
    std::string holdPrefix;
};

ChannelBookingPlatform::ChannelBookingPlatform(ChannelServer& server, std::string user, int pageSize)
    : state_(std::make_shared<State>()) {
    state_->user = std::move(user);
    // At least 1, because the page count below divides by it.
    state_->pageSize = std::max(1, pageSize);
    std::shared_ptr<State> s = state_;
    for (const bool mine : {false, true}) {
        server.answer(mine ? kBooked : kOffered, [s, mine](const ChannelRequest& r) {
            if (r.transport != ChannelTransport::Form || r.text("type") != "ios")
                return ChannelAnswer::bare(400, "form expected");
            // Held until the answer is built: listed points into games, which setGames could
            // otherwise replace meanwhile.
            std::lock_guard lock(s->mutex);
            if (r.text("username") != s->user)
                return ChannelAnswer::json(Value(Dictionary{{"msg", "用户不存在"}}));
            std::vector<const BookingGame*> listed;
            for (const BookingGame& g : s->games)
                if (!mine || g.booked) listed.push_back(&g);
            // With 25 games and pages of 10, page 3 lists indexes 20 to 24 and total_page is (25 +
            // 9) / 10 = 3. Page 4 starts at 30 and page 0 is not looped over, so both give an
            // empty list.
            const int64_t pagecode = r.integer("pagecode", 1);
            const int64_t size = s->pageSize, count = int64_t(listed.size());
            port::Array list;
            if (pagecode >= 1)
                for (int64_t i = (pagecode - 1) * size; i < std::min(pagecode * size, count); ++i)
                    list.push_back(gameEntry(*listed[size_t(i)]));
            ChannelAnswer answer = ChannelAnswer::json(Value(Dictionary{
                {"lists", Value(std::move(list))}, {"now_page", pagecode}, {"total_page", (count + size - 1) / size}}));
            // The body is already complete here, so a held answer shows the games as they were
            // when the request was handled. Page 1 is not held.
            if (!s->holdPrefix.empty() && pagecode >= 2) answer = answer.heldBy(s->holdPrefix + std::to_string(pagecode));
            return answer;
        });
    }
}

void ChannelBookingPlatform::setGames(std::vector<BookingGame> games) {
    std::lock_guard lock(state_->mutex);
    state_->games = std::move(games);
}

void ChannelBookingPlatform::holdNextPages(std::string prefix) {
    std::lock_guard lock(state_->mutex);
    state_->holdPrefix = std::move(prefix);
}

// With n = 7, games 3 and 6 are booked.
std::vector<BookingGame> ChannelBookingPlatform::numbered(int n) {
    std::vector<BookingGame> out;
    for (int i = 1; i <= n; ++i)
        out.push_back({i, "游戏" + std::to_string(i), "", "福利" + std::to_string(i), std::to_string(i) + "M", 100 * i, "",
                       {}, i % 3 == 0});
    return out;
}

}  // namespace velto::test
