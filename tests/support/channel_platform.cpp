/*
 * Models the account side of the channel's server for tests: logins, SMS codes, registration,
 * identity checks, sub-accounts, online time and two pages. The constructor registers a responder
 * for each path in the shapes table. A request goes to Impl::respond, which checks its transport,
 * applies the test's override if there is one, runs the path's handler and encodes the reply.
 * Handlers and their helpers expect Impl's mutex to be held, while put, read and respond lock it
 * themselves. refuse, drop, hold and reshape store an override, and restore removes it.
 */
#include "tests/support/channel_platform.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

namespace velto::test {
namespace {

using port::Array;
using port::Dictionary;
using port::Value;

std::string page(std::string_view title, std::string_view body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
           "</title></head><body><h1>" + std::string(title) + "</h1><p>" + std::string(body) + "</p></body></html>";
}

// Length in characters (UTF-8 lead bytes), as the player counts a name.
size_t characters(std::string_view text) {
    // UTF-8 continuation bytes look like 10xxxxxx, so masking with 0xc0 gives 0x80 for them and
    // they are not counted: "小号" has six bytes and counts as 2.
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xc0) != 0x80; }));
}

}  // namespace

struct ChannelPlatform::Impl {
    struct Account {
        // The nicknames in spec.subAccounts are emptied once subs is built from them; subs is the
        // live list.
        PlatformAccount spec;
        std::vector<PlatformSubAccount> subs;
        // Counts up with each sub-account made, so user names within an account do not repeat.
        int nextSub = 1;
        int64_t online = 0;
        int reports = 0;
        int logouts = 0;
        // Replaced at every accepted login. An empty token means there is no login to resume.
        std::string token, sid, sign;
    };
    // One path's replacement behaviour. kind decides which fields count: status and message for
    // Refuse, gate for Hold, change for Reshape, none of them for Drop.
    struct Override {
        enum class Kind { Refuse, Drop, Hold, Reshape };
        Kind kind = Kind::Refuse;
        int status = 0;
        std::string message;
        std::string gate;
        std::function<void(Dictionary&)> change;
        int remaining = 0;  // 0: until restored
    };
    // A name and number pair that idcheck accepts, with the age group it then gives the account.
    struct Identity {
        std::string name, id;
        RealName age;
    };

    ChannelServer* server = nullptr;
    // Not recursive: a handler runs with it held, so it must not call put, read or the platform's
    // public methods that lock it.
    mutable std::mutex mutex;
    std::map<std::string, Account, std::less<>> accounts;
    std::vector<Identity> identities;
    struct SmsCode {
        std::string code;
        std::string type;   // the purpose it was asked for: only "8" logs in
        bool used = false;  // a code logs in once
    };
    std::map<std::string, SmsCode, std::less<>> smsCodes;  // phone (or user name) -> newest code
    // Filled as values are created or received, with duplicates possible; secrets() removes them.
    std::vector<std::string> seenSecrets;
    // Keyed by path, so a path has at most one override at a time and a newer one replaces it.
    std::map<std::string, Override, std::less<>> overrides;
    std::optional<PlatformNotice> notice;
    // nextName is handed out once and then cleared; lastName keeps the latest name offered.
    std::optional<std::string> nextName, lastName;
    int64_t allowance = 5400;
    // Stands still until setNow changes it, so the times in replies do not depend on the real
    // clock.
    int64_t now = 1767225600;  // 2026-01-01 00:00:00 UTC
    std::string boxUrl;
    std::string headImage;
    // The fixed seed makes a run repeatable: the same calls in the same order give the same
    // tokens, codes and passwords. An added draw shifts the values that follow it.
    std::mt19937_64 random{20261215};
    int nameCounter = 100001;

    // ---- helpers (mutex held) ----

    std::string hex(size_t digits) {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out;
        while (out.size() < digits) out += kDigits[random() % 16];
        return out;
    }
    // Records the value and hands it back, so a new secret can be registered in the expression
    // that creates it.
    std::string secret(std::string value) {
        seenSecrets.push_back(value);
        return value;
    }
    // Map nodes stay in place when others are inserted, so the pointer survives a later add. Null
    // means the user is unknown.
    Account* find(std::string_view user) {
        auto it = accounts.find(user);
        return it == accounts.end() ? nullptr : &it->second;
    }
    Account* byPhone(std::string_view phone) {
        // Without this test an empty phone would match the first account that has none.
        if (phone.empty()) return nullptr;
        for (auto& [name, a] : accounts)
            if (a.spec.phone == phone) return &a;
        return nullptr;
    }
    void addSub(Account& a, const std::string& nickname) {
        PlatformSubAccount s;
        s.nickname = nickname;
        // The third sub-account of "player1" is named "player1_3", whatever its nickname.
        s.username = a.spec.userName + "_" + std::to_string(a.nextSub++);
        s.sign = secret(hex(32));
        s.loginTime = std::to_string(now);
        a.subs.push_back(std::move(s));
    }
    bool add(const PlatformAccount& spec) {
        // Refuses before changing anything. The phone has to be unique too, because telregister
        // finds the account by it.
        if (spec.userName.empty() || accounts.contains(spec.userName) || byPhone(spec.phone)) return false;
        Account a;
        a.spec = spec;
        if (!spec.password.empty()) seenSecrets.push_back(spec.password);
        for (const std::string& nick : spec.subAccounts) addSub(a, nick);
        // account() refills this list from subs; left in place, the first nicknames would appear
        // twice there.
        a.spec.subAccounts.clear();
        accounts.emplace(spec.userName, std::move(a));
        return true;
    }

    static int nrz(RealName r) { return r == RealName::None ? 0 : r == RealName::Adult ? 1 : 2; }

    // The reply of an accepted login: a fresh session id, token and sign each time.
    Dictionary loginReply(Account& a) {
        a.sid = secret(hex(24));
        // Overwriting the token ends the previous one: autoLogin compares with the newest.
        a.token = secret(hex(32));
        a.sign = secret(hex(32));
        // A minor counts as verified too. With askRealName set and a Minor, "rz" is 0, "isck" 1,
        // "nrz" 2 and "lmit" the whole allowance, not what is left of it; an unverified account
        // gets "rz" 1 and "lmit" 0.
        const bool verified = a.spec.realName != RealName::None;
        return Dictionary{
            {"z", 1},
            {"b", a.spec.userName},
            {"c", a.spec.password},
            {"d", a.sign},
            {"e", now},
            {"x", "登录成功"},
            {"sid", a.sid},
            {"tk", a.token},
            {"url", boxUrl},
            {"rz", a.spec.askRealName && !verified ? 1 : 0},
            {"ic", 0},
            {"isck", verified ? 1 : 0},
            {"frz", a.spec.realNameMandatory ? 1 : 0},
            {"nrz", nrz(a.spec.realName)},
            {"lmit", a.spec.realName == RealName::Minor ? allowance : 0},
        };
    }

    // Fills in "data" alone; the callers add the status and message. "lasttime" is a flag, not a
    // time: "1" marks the sub-account that adddllog last recorded.
    Dictionary subList(const Account& a) const {
        Array list;
        for (const PlatformSubAccount& s : a.subs) {
            list.push_back(Value(Dictionary{{"nickname", s.nickname},
                                            {"username", s.username},
                                            {"sign", s.sign},
                                            {"login_time", s.loginTime},
                                            {"lasttime", s.last ? "1" : "0"}}));
        }
        return Dictionary{{"data", Value(std::move(list))}};
    }
    std::string headOf(const Account& a) const { return a.spec.headImage.empty() ? headImage : a.spec.headImage; }

    // ---- the paths (mutex held); each returns the reply dictionary ----

    Dictionary dologin(const ChannelRequest& r) {
        // "z" carries the user name here. An unknown name and a wrong password get different
        // statuses, so a client can tell them apart.
        Account* a = find(r.text("z"));
        if (!a) return {{"z", kNoAccount}, {"x", "用户不存在"}};
        if (r.text("b") != a->spec.password) return {{"z", kWrongSecret}, {"x", "密码错误"}};
        return loginReply(*a);
    }

    Dictionary telregister(const ChannelRequest& r) {
        const std::string phone = r.text("z");
        auto code = smsCodes.find(phone);
        // A code that was never sent, is spent, was asked for another purpose or does not match
        // gets the same refusal. A wrong try leaves the stored code usable.
        if (code == smsCodes.end() || code->second.used || code->second.type != "8" || code->second.code != r.text("i"))
            return {{"z", kWrongSecret}, {"x", "验证码错误"}};
        // Spent before the account is looked up, so the same code cannot log in a second time.
        code->second.used = true;
        Account* a = byPhone(phone);
        if (!a) {
            // A phone the platform does not know registers on the spot.
            PlatformAccount spec;
            spec.userName = "m" + phone;
            // The player did not choose this password; the client learns it from "c" in the login
            // reply.
            spec.password = hex(10);
            spec.phone = phone;
            add(spec);
            a = find(spec.userName);
        }
        return loginReply(*a);
    }

    Dictionary autoLogin(const ChannelRequest& r) {
        Account* a = find(r.text("z"));
        if (!a) return {{"z", kNoAccount}, {"x", "用户不存在"}};
        // The token is empty before the first login and after a logout. Without the first test an
        // empty "tk" would then be accepted.
        if (a->token.empty() || r.text("tk") != a->token) return {{"z", kWrongSecret}, {"x", "登录已过期"}};
        return loginReply(*a);
    }

    Dictionary yzm(const ChannelRequest& r) {
        const std::string phone = r.text("sj");
        const std::string type = r.text("type");
        // Unbinding ("7") names the account instead of a phone.
        const bool unbind = type == "7";
        // A phone is exactly eleven ASCII digits. An unbinding request skips this check, as its
        // code is filed under the user name.
        if (!unbind && (phone.size() != 11 ||
                        !std::all_of(phone.begin(), phone.end(), [](char ch) { return ch >= '0' && ch <= '9'; })))
            return {{"a", 0}, {"b", "手机号格式错误"}};
        if (type.empty()) return {{"a", 0}, {"b", "类型错误"}};
        std::string code;
        // Built digit by digit as text, so leading zeros stay and the code is six characters long.
        for (int i = 0; i < 6; ++i) code += char('0' + random() % 10);
        const std::string& key = unbind ? r.text("username") : phone;
        // Replaces the code stored under this key whatever its type, so asking for another purpose
        // also ends a pending login code.
        smsCodes[key] = SmsCode{secret(code), type};
        return {{"a", 1}, {"b", "发送成功"}};
    }

    // Proposes a name without creating the account; that takes a call to "login/register". The
    // counter moves on anyway, so two calls in a row offer "player100001" and "player100002".
    Dictionary oneRegister(const ChannelRequest&) {
        std::string name;
        // The test's name goes out without a check against accounts, so registerAccount may still
        // refuse it as taken.
        if (nextName) {
            name = *nextName;
            nextName.reset();
        } else {
            do name = "player" + std::to_string(nameCounter++);
            while (accounts.contains(name));
        }
        lastName = name;
        return {{"z", 1}, {"b", name}};
    }

    // Creates the account but opens no session: the reply has no token, so a login has to follow.
    Dictionary registerAccount(const ChannelRequest& r) {
        PlatformAccount spec;
        spec.userName = r.text("z");
        spec.password = r.text("b");
        if (spec.userName.empty() || spec.password.empty()) return {{"z", 0}, {"d", "用户名和密码不能为空"}};
        if (accounts.contains(spec.userName)) return {{"z", 0}, {"d", "用户名已存在"}};
        add(spec);
        return {{"z", 1}, {"b", spec.userName}, {"c", spec.password}, {"d", "注册成功"}};
    }

    Dictionary idcheck(const ChannelRequest& r) {
        Account* a = find(r.text("i"));
        if (!a) return {{"z", 0}, {"b", "用户不存在"}};
        const std::string name = r.text("r"), id = r.text("id");
        if (name.empty() || id.empty()) return {{"z", 0}, {"b", "请填写姓名和身份证号"}};
        // Recorded before the lookup, so secrets() also lists a name and number that were refused.
        seenSecrets.push_back(name);
        seenSecrets.push_back(id);
        auto it = std::find_if(identities.begin(), identities.end(),
                               [&](const Identity& i) { return i.name == name && i.id == id; });
        if (it == identities.end()) return {{"z", 0}, {"b", std::string(kIdRefused)}};
        // Stored in the account, so later logins and setTime reports see the new age group.
        a->spec.realName = it->age;
        return {{"z", 1},
                {"b", "认证成功"},
                {"frz", a->spec.realNameMandatory ? 1 : 0},
                {"nrz", nrz(it->age)},
                {"lmit", it->age == RealName::Minor ? allowance : 0}};
    }

    Dictionary getmsg(const ChannelRequest&) {
        if (!notice) return {{"code", 0}, {"msg", "暂无公告"}};
        Dictionary data{{"id", notice->id}, {"status", notice->status}};
        // The key is sent in either case: a notice without content carries null, which differs
        // from an empty text.
        data["content"] = notice->content ? Value(*notice->content) : Value(nullptr);
        return {{"code", 1}, {"msg", "获取成功"}, {"data", Value(std::move(data))}};
    }

    Dictionary xiaohao(const ChannelRequest& r) {
        Account* a = find(r.text("z"));
        if (!a) return {{"code", 0}, {"msg", "用户不存在"}, {"data", Value(Array{})}};
        Dictionary reply = subList(*a);
        reply["headimage"] = headOf(*a);
        // An account without sub-accounts gets "code" 0 like an unknown user, but its reply still
        // carries "headimage" along with the empty list.
        reply["code"] = a->subs.empty() ? 0 : 1;
        reply["msg"] = a->subs.empty() ? "暂无小号，请添加" : "获取成功";
        return reply;
    }

    Dictionary addxiaohao(const ChannelRequest& r) {
        Account* a = find(r.text("z"));
        if (!a) return {{"code", 0}, {"msg", "用户不存在"}};
        const std::string nick = r.text("x");
        // Counts characters, not bytes: eight Chinese characters take 24 bytes and pass, a ninth
        // is refused. An empty name gets the same message.
        if (nick.empty() || characters(nick) > 8) return {{"code", 0}, {"msg", "名称不能超过8个字符"}};
        // Nicknames have to differ within one account; two accounts may use the same one.
        if (std::any_of(a->subs.begin(), a->subs.end(),
                        [&](const PlatformSubAccount& s) { return s.nickname == nick; }))
            return {{"code", 0}, {"msg", "小号名称已存在"}};
        addSub(*a, nick);
        // Answers with the full list including the new entry, so the client need not ask for it
        // again.
        Dictionary reply = subList(*a);
        reply["code"] = 1;
        reply["msg"] = "添加成功";
        return reply;
    }

    Dictionary adddllog(const ChannelRequest& r) {
        Account* a = find(r.text("username"));
        if (!a) return {{"a", 0}, {"b", "用户不存在"}};
        const std::string xh = r.text("xh");
        auto it =
            std::find_if(a->subs.begin(), a->subs.end(), [&](const PlatformSubAccount& s) { return s.username == xh; });
        if (it == a->subs.end()) return {{"a", 0}, {"b", "小号不存在"}};
        // Clearing every flag first leaves one sub-account marked. An unknown sub-account has
        // returned by now, so it does not disturb the earlier mark.
        for (PlatformSubAccount& s : a->subs) s.last = false;
        it->last = true;
        it->loginTime = std::to_string(now);
        return {{"a", 1}, {"b", "记录成功"}};
    }

    Dictionary setTime(const ChannelRequest& r) {
        Account* a = find(r.text("n"));
        if (!a) return {{"z", 0}, {"b", "用户不存在"}};
        ++a->reports;
        // Each report adds the same fixed amount, whatever time has really passed.
        a->online += kReportSeconds;
        // Compared after adding, so the report that reaches the allowance is already answered with
        // -2: at 5400, a total of 5400 stops a minor. Adults and unverified accounts are counted
        // but not stopped.
        if (a->spec.realName == RealName::Minor && a->online >= allowance)
            return {{"z", -2}, {"b", std::string(kStopMessage)}};
        return {{"z", 1}, {"b", "ok"}};
    }

    Dictionary logout(const ChannelRequest& r) {
        Account* a = find(r.text("z"));
        if (!a) return {{"z", 0}, {"b", "用户不存在"}};
        ++a->logouts;
        // From here autoLogin refuses the old token until a new login sets another.
        a->token.clear();
        return {{"z", 1}, {"b", "退出成功"}};
    }

    // How a path's requests must arrive, which keys carry its status and message, and the
    // model's handler (none for the pages).
    struct PathShape {
        std::string path;
        ChannelTransport transport;  // Other: a page, any carrier
        const char* statusKey;
        const char* messageKey;
        Dictionary (Impl::*handler)(const ChannelRequest&);
    };
    // Built once and kept for the whole run, so pointers to its entries, such as those held by the
    // responders, stay valid. The paths mix upper and lower case and are compared exactly.
    static const std::vector<PathShape>& shapes() {
        using T = ChannelTransport;
        static const std::vector<PathShape> table = {
            {"login/dologin", T::Coded, "z", "x", &Impl::dologin},
            {"Login/telregister", T::Coded, "z", "x", &Impl::telregister},
            {"Login/auto_login", T::Coded, "z", "x", &Impl::autoLogin},
            {"Sdkhome/yzm", T::Form, "a", "b", &Impl::yzm},
            {"login/oneRegister", T::Coded, "z", "b", &Impl::oneRegister},
            {"login/register", T::Coded, "z", "d", &Impl::registerAccount},
            {"login/idcheck", T::Coded, "z", "b", &Impl::idcheck},
            {"Sdkmsg/getmsg", T::Coded, "code", "msg", &Impl::getmsg},
            {"login/xiaohao", T::Coded, "code", "msg", &Impl::xiaohao},
            {"login/addxiaohao", T::Coded, "code", "msg", &Impl::addxiaohao},
            {"Index/adddllog", T::Form, "a", "b", &Impl::adddllog},
            {"login/setTime", T::Coded, "z", "b", &Impl::setTime},
            {"login/logout", T::Coded, "z", "b", &Impl::logout},
            {"Agreement/Information2", T::Other, "", "", nullptr},
            {"Agreement/xieyi", T::Other, "", "", nullptr},
        };
        return table;
    }
    static const PathShape* shapeOf(std::string_view path) {
        for (const PathShape& s : shapes())
            if (s.path == path) return &s;
        return nullptr;
    }

    void put(const std::string& path, Override o, int times) {
        // A mistyped path throws here; otherwise its override would be stored and no request would
        // ever reach it.
        if (!shapeOf(path)) throw std::invalid_argument("the channel platform does not serve \"" + path + "\"");
        // 2 covers the next two requests; 0 stays in force until restore or a newer override.
        o.remaining = times;
        std::lock_guard lock(mutex);
        overrides.insert_or_assign(path, std::move(o));
    }

    // The account's member, or fallback for an unknown account.
    template <class T>
    T read(const std::string& user, T Account::*member, T fallback = {}) {
        // Returns a copy taken under the lock, so the caller can keep it while requests go on
        // changing the account.
        std::lock_guard lock(mutex);
        Account* a = find(user);
        return a ? a->*member : fallback;
    }

    // The transport is checked before the overrides, so a request that arrives the wrong way gets
    // 400 without using up one of an override's times.
    ChannelAnswer respond(const PathShape& shape, const ChannelRequest& r) {
        if (shape.transport != ChannelTransport::Other) {
            if (r.transport != shape.transport)
                return ChannelAnswer::bare(400, std::string("expected a ") + transportName(shape.transport) +
                                                    " request, got " + transportName(r.transport));
            if (!r.decodeError.empty()) return ChannelAnswer::bare(400, "undecodable request: " + r.decodeError);
        }
        std::optional<Override> over;
        ChannelAnswer answer;
        std::optional<Dictionary> reply;
        {
            std::lock_guard lock(mutex);
            if (auto it = overrides.find(shape.path); it != overrides.end()) {
                // Copied before the countdown because the entry may be erased on the next line,
                // while its gate and change are still needed after the lock is released. With one
                // time left, this request uses the copy and the next one runs normally.
                over = it->second;
                if (it->second.remaining > 0 && --it->second.remaining == 0) overrides.erase(it);
            }
            // Drop and Refuse return before the handler runs, so such a request changes no
            // account: a refused login issues no token.
            if (over && over->kind == Override::Kind::Drop) return ChannelAnswer::cut();
            if (over && over->kind == Override::Kind::Refuse) {
                // A page has no status key, so the status is sent as the HTTP status and the
                // message as the body.
                if (shape.transport == ChannelTransport::Other) return ChannelAnswer::bare(over->status, over->message);
                return ChannelAnswer::dictionary(
                    Dictionary{{shape.statusKey, over->status}, {shape.messageKey, over->message}});
            }
            // Hold and Reshape let the handler run, so a login takes effect in the model even
            // though its reply is delayed or altered.
            if (shape.handler) reply = (this->*shape.handler)(r);
        }

        // The pages have no handler and leave reply empty, so they must be caught before the last
        // branch, which dereferences it. A further path without a handler needs its own branch
        // here.
        if (shape.path == "Agreement/Information2") {
            answer =
                ChannelAnswer::raw(page(kDetailsTitle, "根据国家规定，未成年玩家每日在线时间受限，节假日另有规定。"),
                                   "text/html; charset=utf-8");
        } else if (shape.path == "Agreement/xieyi") {
            answer =
                ChannelAnswer::raw(page(kAgreementTitle, "请在注册前仔细阅读本协议。"), "text/html; charset=utf-8");
        } else {
            // The test's change runs outside the lock, so it may read the platform.
            if (over && over->kind == Override::Kind::Reshape && over->change) over->change(*reply);
            answer = ChannelAnswer::dictionary(Value(std::move(*reply)));
        }
        // The reply is already built, so a held answer shows the state at the time of the request,
        // not when the gate opens. Pages can be held as well.
        if (over && over->kind == Override::Kind::Hold) answer = answer.heldBy(over->gate);
        return answer;
    }
};

ChannelPlatform::ChannelPlatform(ChannelServer& server) : impl_(std::make_shared<Impl>()) {
    // Set before the loop below, because restore registers its responder through this pointer. The
    // server has to outlive the platform's use of it.
    impl_->server = &server;
    impl_->boxUrl = server.origin() + "/cdcloud/wap";
    impl_->headImage = server.origin() + "/static/head.png";
    // restore serves as the first registration too; there are no overrides to clear yet.
    for (const Impl::PathShape& s : Impl::shapes()) restore(s.path);
}

ChannelPlatform::~ChannelPlatform() = default;

ChannelServer& ChannelPlatform::server() const { return *impl_->server; }

const std::vector<std::string>& ChannelPlatform::paths() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        for (const Impl::PathShape& s : Impl::shapes()) out.push_back(s.path);
        return out;
    }();
    return list;
}

bool ChannelPlatform::makeAccount(const PlatformAccount& account) {
    std::lock_guard lock(impl_->mutex);
    return impl_->add(account);
}

// Adds to the list. If a name and number are added twice, the first entry decides the age group.
void ChannelPlatform::addIdentity(std::string legalName, std::string idNumber, RealName age) {
    std::lock_guard lock(impl_->mutex);
    impl_->identities.push_back({std::move(legalName), std::move(idNumber), age});
}

// Applies from the next login or report; online time already counted is kept.
void ChannelPlatform::setAllowance(int64_t seconds) {
    std::lock_guard lock(impl_->mutex);
    impl_->allowance = seconds;
}

void ChannelPlatform::setNotice(std::optional<PlatformNotice> notice) {
    std::lock_guard lock(impl_->mutex);
    impl_->notice = std::move(notice);
}

void ChannelPlatform::proposeName(std::string name) {
    std::lock_guard lock(impl_->mutex);
    impl_->nextName = std::move(name);
}

// Affects replies from now on; login times already stored in sub-accounts stay as they are.
void ChannelPlatform::setNow(int64_t seconds) {
    std::lock_guard lock(impl_->mutex);
    impl_->now = seconds;
}

void ChannelPlatform::setBoxUrl(std::string url) {
    std::lock_guard lock(impl_->mutex);
    impl_->boxUrl = std::move(url);
}

void ChannelPlatform::setOnlineSeconds(const std::string& userName, int64_t seconds) {
    std::lock_guard lock(impl_->mutex);
    // An unknown user is ignored without notice. Setting a minor to the allowance less
    // kReportSeconds makes the next report the one that is stopped.
    if (Impl::Account* a = impl_->find(userName)) a->online = seconds;
}

// Returns the newest code even if it has been used. For an unbinding code the key is the user
// name, not a phone.
std::optional<std::string> ChannelPlatform::lastSmsCode(const std::string& phone) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->smsCodes.find(phone);
    if (it == impl_->smsCodes.end()) return std::nullopt;
    return it->second.code;
}

std::optional<std::string> ChannelPlatform::lastProposedName() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastName;
}

bool ChannelPlatform::hasAccount(const std::string& userName) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->accounts.contains(userName);
}

std::optional<PlatformAccount> ChannelPlatform::account(const std::string& userName) const {
    std::lock_guard lock(impl_->mutex);
    Impl::Account* a = impl_->find(userName);
    if (!a) return std::nullopt;
    PlatformAccount out = a->spec;
    // The nicknames come from the live list, so sub-accounts added through "login/addxiaohao" are
    // included.
    for (const PlatformSubAccount& s : a->subs) out.subAccounts.push_back(s.nickname);
    return out;
}

std::vector<PlatformSubAccount> ChannelPlatform::subAccounts(const std::string& userName) const {
    return impl_->read(userName, &Impl::Account::subs);
}

// An unknown account reads as 0, like one that has not reported yet; hasAccount tells the two
// apart.
int64_t ChannelPlatform::onlineSeconds(const std::string& userName) const {
    return impl_->read(userName, &Impl::Account::online);
}

int ChannelPlatform::reports(const std::string& userName) const {
    return impl_->read(userName, &Impl::Account::reports);
}

int ChannelPlatform::logouts(const std::string& userName) const {
    return impl_->read(userName, &Impl::Account::logouts);
}

std::vector<std::string> ChannelPlatform::secrets() const {
    std::lock_guard lock(impl_->mutex);
    // The set drops duplicates and sorts, so the result does not follow the order in which the
    // values appeared.
    std::set<std::string> unique(impl_->seenSecrets.begin(), impl_->seenSecrets.end());
    for (const auto& [name, a] : impl_->accounts)
        if (!a.spec.password.empty()) unique.insert(a.spec.password);
    // Registered identities are listed even if no request has sent them yet.
    for (const Impl::Identity& i : impl_->identities) {
        unique.insert(i.name);
        unique.insert(i.id);
    }
    // The empty text is contained in every text, so searching for it would always succeed.
    unique.erase("");
    return {unique.begin(), unique.end()};
}

// An empty path returns the server's whole log, including paths this platform does not serve.
std::vector<ChannelRequest> ChannelPlatform::requests(std::string_view path) const {
    return path.empty() ? impl_->server->requests() : impl_->server->requests(path);
}

void ChannelPlatform::refuse(const std::string& path, int status, std::string message, int times) {
    // kind keeps its default, Refuse.
    Impl::Override o;
    o.status = status;
    o.message = std::move(message);
    impl_->put(path, std::move(o), times);
}

void ChannelPlatform::drop(const std::string& path, int times) {
    Impl::Override o;
    o.kind = Impl::Override::Kind::Drop;
    impl_->put(path, std::move(o), times);
}

void ChannelPlatform::hold(const std::string& path, std::string gate, int times) {
    Impl::Override o;
    o.kind = Impl::Override::Kind::Hold;
    o.gate = std::move(gate);
    impl_->put(path, std::move(o), times);
}

// change edits the dictionary the handler made, before it is encoded, and runs on the thread that
// answers the request. Pages have no dictionary, so it is not called for them.
void ChannelPlatform::reshape(const std::string& path, std::function<void(port::Dictionary&)> change, int times) {
    Impl::Override o;
    o.kind = Impl::Override::Kind::Reshape;
    o.change = std::move(change);
    impl_->put(path, std::move(o), times);
}

// Removes the override and registers the model's responder again, which also puts it ahead of an
// answer set directly on the server earlier.
void ChannelPlatform::restore(const std::string& path) {
    const Impl::PathShape* shape = Impl::shapeOf(path);
    if (!shape) throw std::invalid_argument("the channel platform does not serve \"" + path + "\"");
    {
        // The inner scope releases the lock before the call into the server, so this mutex is not
        // held while the server's code runs.
        std::lock_guard lock(impl_->mutex);
        impl_->overrides.erase(path);
    }
    // The responder keeps the model alive: the server may answer after the platform is gone.
    std::shared_ptr<Impl> impl = impl_;
    impl_->server->answer(
        path, ChannelResponder([impl, shape](const ChannelRequest& r) { return impl->respond(*shape, r); }));
}

}  // namespace velto::test
