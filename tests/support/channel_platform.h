#pragma once
// The channel platform behind the stand-in server: accounts, SMS codes, one-tap names,
// sub-accounts, the login notice, real-name checks and the minor's online-time rule, answering
// the account paths in the shapes the SDK reads. Tests make accounts, drive the SDK, and read
// back what the platform saw (the SMS code it "sent" to a phone, sub-accounts, online seconds).
//
// It installs one responder per path as that path's default answer on the ChannelServer, so a
// test keeps full control of the wire: server.answerWhen(...) rules win over the model, and
// server.answer(path, ...) replaces it for that path until restore(path). For the usual
// failures there are per-path overrides here (refuse with a status and message in the path's
// own keys, drop the connection, hold the model's answer at a gate), optionally for the next n
// requests only. A request that comes by the wrong carrier (coded body, form) or does not decode
// gets 400, so a mistaken transport fails loudly instead of being served.
//
// What each path answers (status key, message key; coded paths get coded replies, form paths
// JSON):
//   "login/dologin", "Login/telregister", "Login/auto_login" (coded; "z", "x"): "z" 1 with "b"
//     user, "c" password, "d" sign, "e" login time, "sid", "tk", "url", "rz" (1: the form
//     follows), "ic" 0, "isck", "frz", "nrz", "lmit"; fresh sign, sid and token at every login.
//     A phone code logs in once, only when asked for type "8"; an unknown phone registers as
//     "m" + phone. "z" kWrongSecret for a wrong password, code or token, kNoAccount otherwise.
//   "Sdkhome/yzm" (form; "a", "b"): a six-digit code per phone (per user name for type "7").
//   "login/oneRegister" (coded; "z", "b"): "z" 1 and a free name in "b".
//   "login/register" (coded; "z", "d"): "b" user, "c" password; a taken name is refused.
//   "login/idcheck" (coded; "z", "b"): the identity table decides; "frz", "nrz", "lmit".
//   "Sdkmsg/getmsg" (coded; "code", "msg"): "data" {"id", "status", "content"} or "code" 0.
//   "login/xiaohao" (coded; "code", "msg"): "data" [{"nickname", "username", "sign",
//     "login_time", "lasttime" "1"/"0"}], "headimage"; an empty list has "code" 0 and a "msg".
//   "login/addxiaohao" (coded; "code", "msg"): 1 to 8 characters, not taken; "data" the list.
//   "Index/adddllog" (form; "a", "b"): the sub-account ("xh") of "username" becomes the last one.
//   "login/setTime" (coded; "z", "b"): counts kReportSeconds; a minor at or past the allowance
//     gets "z" -2 and kStopMessage, on every report from then on.
//   "login/logout" (coded; "z", "b"): forgets the account's token.
//   "Agreement/Information2", "Agreement/xieyi" (any method): HTML pages titled kDetailsTitle,
//     kAgreementTitle.
//
// The server's threads run the responders; every call here is thread-safe.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/base/value.h"
#include "tests/support/channel_server.h"

namespace velto::test {

// An account's real-name state: not verified, verified adult, verified minor. "nrz" carries
// 0, 1 and 2 for them and "isck" 1 once verified.
enum class RealName { None, Adult, Minor };

struct PlatformAccount {
    std::string userName{};
    std::string password{};
    std::string phone{};  // "" : none
    RealName realName = RealName::None;
    bool realNameMandatory = false;  // "frz": the form cannot be closed
    bool askRealName = false;        // "rz" 1 while the account is not verified
    // Nicknames of the account's sub-accounts for the game, in order; each gets its own user
    // name and sign.
    std::vector<std::string> subAccounts{"小号1"};
    std::string headImage{};  // "" : the platform's default head image URL
};

struct PlatformSubAccount {
    std::string nickname;
    std::string username;
    std::string sign;
    std::string loginTime;  // decimal seconds of the platform's clock
    bool last = false;      // the one recorded last ("lasttime" 1)
};

// The login notice "Sdkmsg/getmsg" answers with.
struct PlatformNotice {
    int64_t id = 1;
    int64_t status = 1;                  // 1: shown at every login
    std::optional<std::string> content;  // nothing: "content" is a JSON null
};

class ChannelPlatform {
public:
    // The texts of the real-name checks and the online-time stop.
    static constexpr std::string_view kStopMessage = "您今天的游戏时间已经到达上限";
    static constexpr std::string_view kIdRefused = "身份信息不匹配";
    static constexpr std::string_view kDetailsTitle = "防沉迷系统详情";
    static constexpr std::string_view kAgreementTitle = "用户协议";
    // Login refusals: "z" 0 for a wrong password or SMS code, -1 for an unknown account.
    static constexpr int kWrongSecret = 0;
    static constexpr int kNoAccount = -1;
    static constexpr int64_t kReportSeconds = 120;  // what one "login/setTime" report counts

    // Installs the model's responders on server (which must outlive this).
    explicit ChannelPlatform(ChannelServer& server);
    ~ChannelPlatform();
    ChannelPlatform(const ChannelPlatform&) = delete;
    ChannelPlatform& operator=(const ChannelPlatform&) = delete;

    ChannelServer& server() const;

    // ---- set-up ----
    // False when the user name (or the phone) is taken.
    bool makeAccount(const PlatformAccount& account);
    // The identity table of "login/idcheck": legal name + identity number -> adult or minor.
    void addIdentity(std::string legalName, std::string idNumber, RealName age);
    // A minor's daily online allowance in seconds (5400 at start). Adults have none.
    void setAllowance(int64_t seconds);
    // The notice, or none ("code" 0).
    void setNotice(std::optional<PlatformNotice> notice);
    // The next name "login/oneRegister" proposes (otherwise "player" + six digits, free).
    void proposeName(std::string name);
    // The platform's clock in seconds ("e" login time, sub-accounts' "login_time").
    void setNow(int64_t seconds);
    // The web address login replies carry as "url" (the box's wap page at start).
    void setBoxUrl(std::string url);
    // Sets an account's online seconds of the day (as if it had played that long).
    void setOnlineSeconds(const std::string& userName, int64_t seconds);

    // ---- reading ----
    // The newest SMS code sent to phone ("Sdkhome/yzm", any type), unused or not.
    std::optional<std::string> lastSmsCode(const std::string& phone) const;
    // The last name "login/oneRegister" proposed.
    std::optional<std::string> lastProposedName() const;
    bool hasAccount(const std::string& userName) const;
    // The account as it stands (real name after checks; subAccounts: the nicknames now).
    std::optional<PlatformAccount> account(const std::string& userName) const;
    std::vector<PlatformSubAccount> subAccounts(const std::string& userName) const;
    int64_t onlineSeconds(const std::string& userName) const;
    // Reports the account made ("login/setTime") and logouts ("login/logout").
    int reports(const std::string& userName) const;
    int logouts(const std::string& userName) const;
    // Every secret the platform handed out or was sent (passwords, signs, session ids, tokens,
    // SMS codes, legal names, identity numbers), for tests that look for them where they must
    // not be. SMS codes are six digits: look for them where digits are not common.
    std::vector<std::string> secrets() const;
    // The server's request log for a relative path (all with "").
    std::vector<ChannelRequest> requests(std::string_view path = {}) const;

    // ---- scripted failures, per path, over the model ----
    // `times` > 0: for that many requests, then the model again; 0: until restore(path). A path
    // the platform does not serve (paths()) throws std::invalid_argument, so a typo fails loudly.
    // Refuses in the path's own keys (status key and message key), touching no state; a page
    // answers with status as its HTTP status and message as its body.
    void refuse(const std::string& path, int status, std::string message, int times = 0);
    // Closes the connection before any body byte; no state changes.
    void drop(const std::string& path, int times = 0);
    // The model answers (its state changes at once) but the answer waits for server.release(gate).
    void hold(const std::string& path, std::string gate, int times = 0);
    // Rewrites the model's reply after it has acted (e.g. "a" 2 for a recorded login); change
    // runs on a server thread, outside the platform's lock.
    void reshape(const std::string& path, std::function<void(port::Dictionary& reply)> change, int times = 0);
    // Drops the path's overrides and puts the model back as its default answer (after a test's
    // server.answer or clearAnswers).
    void restore(const std::string& path);
    // The paths the platform serves.
    static const std::vector<std::string>& paths();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace velto::test
