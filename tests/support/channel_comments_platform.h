#pragma once
// The channel platform's comments on one game, as rows of the channel server stand-in's table.
// Every call is a form POST (anything else: HTTP 400); a request for another user name is
// refused ("a" 0 "用户不存在").
//   "Sdkcomments/get" ("appid", "gid", "username", "cpsId", "px", "pagecode"): the comments
//     (those without a parent) newest first for "px" 0, most liked first (then newest) for 1:
//     "a" 1, "b", "c" {"lists": [record], "now_page": the page asked for, "total_page"}.
//   "Sdkcomments/listscomments" (... "comments_id", "pagecode"): that comment's replies, oldest
//     first, in the same form.
//   "Sdkcomments/commit" ("gid", "username", "appid", "content", ["pid"], "cpsId"): stores the
//     text as it arrived ("a" 1 "b" kPosted); an empty text is refused (kEmpty).
//   "Sdkcomments/good" ("username", "appid", "comments_id"): one like per user and comment ("a" 1
//     "b" kLiked; again: "a" 0 kLikedBefore; an unknown id: "a" 0 kNoComment).
// A record: {"id", "full_name", "content", "createtime", "avatar", "good", "isgood" (this user),
// "level", "goldcoin", "vippic", "paypic" ({"pic"} or [] when none)}. Pages of pageSize records.
// Answers set on the server after this platform's win (refusals, cuts, held answers, raw bytes).
// Thread-safe: the server's threads run the rows, the test's thread sets and reads the state.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/channel_server.h"

namespace velto::test {

struct GameComment {
    int64_t id = 0;
    int64_t pid = 0;  // the comment a reply answers; 0 for a comment
    std::string full_name;
    std::string content;
    std::string createtime;
    std::string avatar;
    int64_t good = 0;
    int64_t level = 0;
    int64_t goldcoin = 0;
    std::string vippic;
    std::string paypic;            // the title badge's address; "" sends "paypic" []
    std::set<std::string> likedBy;  // user names
};

class ChannelCommentsPlatform {
public:
    static constexpr const char* kNoUser = "用户不存在";
    static constexpr const char* kPosted = "评论成功，审核后显示";
    static constexpr const char* kEmpty = "评论内容不能为空";
    static constexpr const char* kLiked = "点赞成功";
    static constexpr const char* kLikedBefore = "已经点过赞了";
    static constexpr const char* kNoComment = "评论不存在";

    ChannelCommentsPlatform(ChannelServer& server, std::string user, int pageSize = 10);

    void setComments(std::vector<GameComment> comments);
    std::vector<GameComment> comments() const;
    // The record as the server writes it for the current user.
    static port::Value record(const GameComment& c, const std::string& user);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velto::test
