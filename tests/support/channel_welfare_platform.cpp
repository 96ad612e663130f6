/*
 * Answers two form-only paths from one shared state. The setters replace the test's data under the
 * state's mutex, and each row builds its reply from whatever that state holds when the request
 * arrives. The rows keep the state by shared pointer, so they can still answer after the platform
 * object is gone.
 */
#include "tests/support/channel_welfare_platform.h"

#include <algorithm>
#include <mutex>

namespace velto::test {

namespace {

using port::Dictionary;
using port::Value;

// The whole text must be a number: "3" gives 3, while "3x" stops after one character and gives 1,
// as do text without digits and a number too large for long long. Zero and negative numbers come
// back unchanged, so the caller has to handle them.
int64_t pageField(const ChannelRequest& r) {
    try {
        const std::string t = r.text("pagecode");
        size_t used = 0;
        const long long n = std::stoll(t, &used);
        return used == t.size() ? n : 1;
    } catch (...) {
        return 1;
    }
}

}  // namespace

struct ChannelWelfarePlatform::State {
    mutable std::mutex mutex;
    std::string user;
    int pageSize = 10;
    std::string fanli, boxContent;
    std::vector<WelfareLevel> levels;
    std::vector<GameGuide> guides;
};

ChannelWelfarePlatform::ChannelWelfarePlatform(ChannelServer& server, std::string user, int pageSize)
    : state_(std::make_shared<State>()) {
    state_->user = std::move(user);
    // At least 1, because the guide row divides by it.
    state_->pageSize = std::max(1, pageSize);
    std::shared_ptr<State> s = state_;

    server.answer("Sdkdetail/fuli", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Form) return ChannelAnswer::bare(400, "form expected");
        std::lock_guard lock(s->mutex);
        if (r.text("username") != s->user) return platformReply(Dictionary{{"a", 0}, {"b", kNoUser}});
        port::Array levels;
        for (const WelfareLevel& l : s->levels) levels.push_back(Value(Dictionary{{"item1", l.item1}, {"item2", l.item2}}));
        return platformReply(Dictionary{
            {"a", 1},
            {"b", "获取成功"},
            {"c", Value(Dictionary{{"fanli", s->fanli}, {"vipList", Value(std::move(levels))}, {"box_content", s->boxContent}})}});
    });

    server.answer("Sdkdetail/gonglue", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Form) return ChannelAnswer::bare(400, "form expected");
        std::lock_guard lock(s->mutex);
        const int64_t pagecode = pageField(r);
        const int64_t size = s->pageSize;
        const bool known = r.text("username") == s->user;
        // Another user counts as having no guides, which leaves both the list and total_page empty
        // or zero without a refusal.
        const int64_t count = known ? int64_t(s->guides.size()) : 0;
        port::Array list;
        // Pages below 1 would start at a negative index. With 23 guides in pages of 10, page 3
        // covers indices 20 to 22, and page 4 starts at 30, past the count, so it adds nothing.
        if (pagecode >= 1)
            for (int64_t i = (pagecode - 1) * size; i < std::min(pagecode * size, count); ++i) {
                const GameGuide& g = s->guides[size_t(i)];
                list.push_back(Value(Dictionary{
                    {"post_title", g.title}, {"post_date", g.date}, {"pic1", g.pic}, {"openurl", g.url}}));
            }
        // The page count rounds up: 23 guides in pages of 10 give (23 + 9) / 10 = 3.
        return platformReply(Dictionary{
            {"lists", Value(std::move(list))}, {"now_page", pagecode}, {"total_page", (count + size - 1) / size}});
    });
}

// One lock covers all three fields, so a request never sees the new levels with the old texts.
void ChannelWelfarePlatform::setWelfare(std::string fanli, std::vector<WelfareLevel> levels, std::string boxContent) {
    std::lock_guard lock(state_->mutex);
    state_->fanli = std::move(fanli);
    state_->levels = std::move(levels);
    state_->boxContent = std::move(boxContent);
}

void ChannelWelfarePlatform::setGuides(std::vector<GameGuide> guides) {
    std::lock_guard lock(state_->mutex);
    state_->guides = std::move(guides);
}

}  // namespace velto::test
