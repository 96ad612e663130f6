/*
 * Serves a list of comments and replies from memory through four rows put into the channel
 * server's table. The constructor fills a shared state first and then registers the rows, each of
 * which keeps its own reference to that state. A request passes the carrier check, takes the lock,
 * passes the user check and then reads or changes the one comment vector. Both list rows gather
 * pointers into that vector, sort them and hand them to the same paging step, so what a commit or
 * a like changes shows in the next list.
 */
#include "tests/support/channel_comments_platform.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace velto::test {

namespace {

using port::Dictionary;
using port::Value;

}  // namespace

// Held through a shared pointer by the platform and by each row, so a row can still run after the
// platform object is gone.
struct ChannelCommentsPlatform::State {
    mutable std::mutex mutex;
    std::string user;
    int pageSize = 10;
    std::vector<GameComment> comments;
    // Raised before use, so the first committed comment gets 1001. setComments leaves it alone, so
    // ids a test supplies should stay clear of 1001 and up.
    int64_t nextId = 1000;

    // One page of rows as the list calls answer it.
    ChannelAnswer page(const std::vector<const GameComment*>& rows, int64_t pagecode) const {
        // Call with the mutex held: rows points into comments, and user and pageSize are read here
        // too.
        const int64_t size = pageSize;
        const int64_t count = int64_t(rows.size());
        port::Array list;
        // A page below 1 would give a negative index, so it gets an empty list. With 23 rows and
        // size 10, page 3 takes indexes 20 to 22, and page 4 would start at 30, past the end, so
        // it stays empty.
        if (pagecode >= 1)
            for (int64_t i = (pagecode - 1) * size; i < std::min(pagecode * size, count); ++i)
                list.push_back(record(*rows[size_t(i)], user));
        // The page count rounds up: 23 rows of 10 give (23 + 9) / 10 = 3, and no rows give 0.
        return platformReply(Dictionary{{"a", 1},
                                {"b", "获取成功"},
                                {"c", Value(Dictionary{{"lists", Value(std::move(list))},
                                                       {"now_page", pagecode},
                                                       {"total_page", (count + size - 1) / size}})}});
    }
};

port::Value ChannelCommentsPlatform::record(const GameComment& c, const std::string& user) {
    // "isgood" comes from likedBy and "good" from its own counter, so a test can set a like count
    // without naming the users behind it.
    return Value(Dictionary{{"id", c.id},
                            {"full_name", c.full_name},
                            {"content", c.content},
                            {"createtime", c.createtime},
                            {"avatar", c.avatar},
                            {"good", c.good},
                            {"isgood", c.likedBy.count(user) ? 1 : 0},
                            {"level", c.level},
                            {"goldcoin", c.goldcoin},
                            {"vippic", c.vippic},
                            {"paypic", c.paypic.empty() ? Value(port::Array{}) : Value(Dictionary{{"pic", c.paypic}})}});
}

ChannelCommentsPlatform::ChannelCommentsPlatform(ChannelServer& server, std::string user, int pageSize)
    : state_(std::make_shared<State>()) {
    state_->user = std::move(user);
    // At least 1, because the page count divides by it.
    state_->pageSize = std::max(1, pageSize);
    std::shared_ptr<State> s = state_;

    server.answer("Sdkcomments/get", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Form) return ChannelAnswer::bare(400, "form expected");
        // Held until the answer is built, which keeps the row pointers valid against a commit that
        // grows the vector.
        std::lock_guard lock(s->mutex);
        if (r.text("username") != s->user) return platformRefusal(kNoUser);
        std::vector<const GameComment*> rows;
        for (const GameComment& c : s->comments)
            if (c.pid == 0) rows.push_back(&c);
        // A request without "px" is sorted by likes; a value other than 1 sorts by id alone.
        const bool hot = r.integer("px", 1) == 1;
        // Ids stand in for age, the higher being newer. Likes 5, 5, 9 on ids 2, 7, 1 give 1, 7, 2
        // when hot and 7, 2, 1 otherwise.
        std::stable_sort(rows.begin(), rows.end(), [hot](const GameComment* a, const GameComment* b) {
            if (hot && a->good != b->good) return a->good > b->good;
            return a->id > b->id;
        });
        return s->page(rows, r.integer("pagecode", 1));
    });

    server.answer("Sdkcomments/listscomments", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Form) return ChannelAnswer::bare(400, "form expected");
        std::lock_guard lock(s->mutex);
        if (r.text("username") != s->user) return platformRefusal(kNoUser);
        const int64_t parent = r.integer("comments_id", -1);
        std::vector<const GameComment*> rows;
        // Top-level comments carry pid 0, so without the test on parent a request for id 0 would
        // list them as replies.
        for (const GameComment& c : s->comments)
            if (c.pid == parent && parent != 0) rows.push_back(&c);
        std::stable_sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->id < b->id; });
        return s->page(rows, r.integer("pagecode", 1));
    });

    server.answer("Sdkcomments/commit", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Form) return ChannelAnswer::bare(400, "form expected");
        std::lock_guard lock(s->mutex);
        if (r.text("username") != s->user) return platformRefusal(kNoUser);
        const std::string content = r.text("content");
        if (content.empty()) return platformRefusal(kEmpty);
        GameComment c;
        c.id = ++s->nextId;
        c.pid = r.integer("pid", 0);
        c.full_name = s->user;
        c.content = content;
        c.createtime = "刚刚";
        s->comments.push_back(std::move(c));
        return platformReply(Dictionary{{"a", 1}, {"b", kPosted}});
    });

    server.answer("Sdkcomments/good", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Form) return ChannelAnswer::bare(400, "form expected");
        std::lock_guard lock(s->mutex);
        if (r.text("username") != s->user) return platformRefusal(kNoUser);
        const int64_t id = r.integer("comments_id", -1);
        // Searches replies as well as comments, and by reference so that the like stays in the
        // stored entry.
        for (GameComment& c : s->comments)
            if (c.id == id) {
                // The insert both tests and records the like; when the user is already in the set
                // the count stays as it was.
                if (!c.likedBy.insert(s->user).second) return platformRefusal(kLikedBefore);
                ++c.good;
                return platformReply(Dictionary{{"a", 1}, {"b", kLiked}});
            }
        return platformRefusal(kNoComment);
    });
}

void ChannelCommentsPlatform::setComments(std::vector<GameComment> comments) {
    std::lock_guard lock(state_->mutex);
    state_->comments = std::move(comments);
}

// Returns a copy that includes committed texts and likes, so the caller can inspect it without the
// lock.
std::vector<GameComment> ChannelCommentsPlatform::comments() const {
    std::lock_guard lock(state_->mutex);
    return state_->comments;
}

}  // namespace velto::test
