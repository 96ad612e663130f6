/*
 * Answers the sub-account requests of one player from a list kept in memory. The constructor puts
 * three handlers on the server, and they share one State with the object the test holds. A handler
 * checks the carrier, takes the mutex, compares the user name, then reads or changes the list, so
 * an addition or a rename shows in the next listing and in subAccounts(). The test can replace the
 * list between requests with setSubAccounts().
 */
#include "tests/support/channel_subaccount_platform.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "runtime/core/util/text_encoding.h"

namespace velto::test {

namespace {

using port::Dictionary;
using port::Value;

}  // namespace

struct ChannelSubAccountPlatform::State {
    mutable std::mutex mutex;
    std::string user;
    std::vector<SubAccount> subs;
    // Counts additions, not list entries: setSubAccounts() leaves it alone, so numbering goes on
    // after the list is replaced.
    int made = 0;
};

const std::vector<std::string>& ChannelSubAccountPlatform::paths() {
    static const std::vector<std::string> all = {"Sdkhome/myxiaohao", "login/addxiaohao", "Sdkhome/editxiaohao"};
    return all;
}

ChannelSubAccountPlatform::ChannelSubAccountPlatform(ChannelServer& server, std::string user)
    : state_(std::make_shared<State>()) {
    state_->user = std::move(user);
    // The handlers capture this shared pointer rather than the object, so the state stays alive
    // for as long as the server keeps them, even after the platform object is gone.
    std::shared_ptr<State> s = state_;

    server.answer("Sdkhome/myxiaohao", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Coded) return ChannelAnswer::bare(400, "coded body expected");
        std::lock_guard lock(s->mutex);
        if (r.text("username") != s->user) return platformReply({{"a", 0}, {"b", kNoUser}});
        port::Array list;
        for (const SubAccount& a : s->subs)
            list.push_back(Value(Dictionary{{"username", a.username},
                                            {"nickname", a.nickname},
                                            {"rolename", a.rolename},
                                            {"rolelevel", a.rolelevel},
                                            {"zonename", a.zonename},
                                            {"lasttime", a.last ? "1" : "0"}}));
        return platformReply({{"a", 1}, {"b", "获取成功"}, {"c", Value(std::move(list))}});
    });

    server.answer("login/addxiaohao", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Coded) return ChannelAnswer::bare(400, "coded body expected");
        std::lock_guard lock(s->mutex);
        if (r.text("z") != s->user) return platformReply({{"code", 0}, {"msg", kNoUser}});
        const std::string name = r.text("x");
        // Length is counted in UTF-16 units, not UTF-8 bytes: eight Chinese characters are 24
        // bytes but 8 units and pass, while an emoji outside the basic plane takes 2. An empty
        // name gets the same refusal as one too long.
        const size_t units = utf8ToUtf16(name).size();
        if (units < 1 || units > 8) return platformReply({{"code", 0}, {"msg", kBadName}});
        if (std::any_of(s->subs.begin(), s->subs.end(), [&](const SubAccount& a) { return a.nickname == name; }))
            return platformReply({{"code", 0}, {"msg", kTaken}});
        // The counter is raised before use: for user "u" the first addition is "u_x1", the second
        // "u_x2".
        s->subs.push_back(SubAccount{s->user + "_x" + std::to_string(++s->made), name, "", "", "", false});
        return platformReply({{"code", 1}, {"msg", "添加成功"}});
    });

    server.answer("Sdkhome/editxiaohao", [s](const ChannelRequest& r) {
        if (r.transport != ChannelTransport::Coded) return ChannelAnswer::bare(400, "coded body expected");
        std::lock_guard lock(s->mutex);
        if (r.text("username") != s->user) return platformReply({{"a", 0}, {"b", kNoUser}});
        auto it = std::find_if(s->subs.begin(), s->subs.end(),
                               [&](const SubAccount& a) { return a.username == r.text("xiaohao"); });
        if (it == s->subs.end()) return platformReply({{"a", 0}, {"b", kNoSub}});
        it->nickname = r.text("nickname");
        return platformReply({{"a", 1}, {"b", "修改成功"}});
    });
}

void ChannelSubAccountPlatform::setSubAccounts(std::vector<SubAccount> subs) {
    std::lock_guard lock(state_->mutex);
    state_->subs = std::move(subs);
}

// Returns a copy made under the lock, so the test can inspect it while handlers go on changing the
// list.
std::vector<SubAccount> ChannelSubAccountPlatform::subAccounts() const {
    std::lock_guard lock(state_->mutex);
    return state_->subs;
}

}  // namespace velto::test
