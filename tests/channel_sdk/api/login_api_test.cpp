// The ten account calls as one table against the channel server stand-in: the request each one
// sends (decoded by the server's own codec, or parsed as a form), and for an accepted reply, a
// refused one and no reply at all (a cut connection, a body that does not decode) the one
// callback it makes and what it leaves in the shared state.
#include "channel_sdk/api/login_api.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "port/base/json.h"
#include "port/device/identifiers.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/support/idle_barrier.h"
#include "tests/support/json_text.h"

namespace velto::test {
namespace {

using namespace channel_sdk;
using port::Dictionary;
using port::Value;

// Keeps a field that is missing from the reply apart from one that is present but empty.
std::string show(const ReplyField& f) { return f.present() ? f.textOr() : "(absent)"; }

// Every callback a call made, one line each, so that "exactly once" is the list's length; each
// must run on the thread that pumps the main queue.
struct Calls {
    std::vector<std::string> lines;
    // Taken when the object is built, so a Calls has to be created on the thread that pumps the
    // main queue.
    std::thread::id mainThread = std::this_thread::get_id();

    // A callback on the wrong thread fails the test but is still recorded, so the count of lines
    // stays true.
    void note(std::string line) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread) << line;
        lines.push_back(std::move(line));
    }

    // The handler keeps a pointer to this object, so the Calls must outlive the request it is
    // passed to. The same holds for the two failure handlers.
    QNLoginAPI::LoginSuccess login() {
        return [this](const LoginResult& r) { note("success " + show(r.code) + " " + show(r.userName)); };
    }
    // The line has the message first and the code second, as in "failed 服务器错误 501".
    QNLoginAPI::CodedFailure coded() {
        return [this](const ReplyField& m, const ReplyField& c) { note("failed " + show(m) + " " + show(c)); };
    }
    QNLoginAPI::MessageFailure message() {
        return [this](const ReplyField& m) { note("failed " + show(m)); };
    }
};

// What the calls write into the shared state.
std::string stateOf(ShareVale& vale) {
    // An unset value shows as "(none)" and an empty one as nothing. The logout row relies on this:
    // it expects "user=", an emptied name and not a missing one.
    return "tk=" + vale.loginToken().value_or("(none)") + " url=" + vale.iosWapBoxUrl().value_or("(none)") +
           " user=" + vale.userName().value_or("(none)");
}

// Must match what the table test puts into the state before each call. That test also compares a
// row's state with this text to decide what to wait for.
const std::string kInitialState = "tk=tok-1 url=(none) user=u1";

struct Row {
    std::string name;
    // Used both to register the answer and to check the request, so its case has to be exact.
    std::string path;
    test::ChannelTransport transport;
    std::function<void(ApiServices&, Calls&)> call;
    Dictionary request;  // without "e"/"d" ad id, added per call below
    const char* adIdKey;  // the key that carries the advertising identifier, or nullptr
    ChannelAnswer answer;
    std::vector<std::string> expected;  // the callback lines
    std::string state;                  // the shared state after it
};

// Builds the expected requests from literals that the call lambdas, the state set up by the test
// and the server settings must repeat exactly. Changing a value in one place means changing it in
// the others.
std::vector<Row> rows() {
    // The entries common to the login and register calls. The test with erased settings further
    // down shows that "d", "f" and "x" depend on the game, app and agent settings, while "c" is
    // sent without them.
    const Dictionary loginDevice{{"c", "3"}, {"d", "1001"}, {"f", "agent-9"}, {"x", "77"}};
    // Takes the base by value, so loginDevice itself is not altered. On a shared key the entry
    // from the second dictionary wins.
    auto with = [](Dictionary base, const Dictionary& more) {
        for (const auto& [k, v] : more) base[k] = v;
        return base;
    };
    const Dictionary phone = with(loginDevice, {{"z", "13800000000"}, {"h", "14.5"}, {"i", "4321"}});
    // The call takes no credentials: "z" and "tk" are the user name and token held in the shared
    // state.
    const Dictionary autoLogin = with(loginDevice, {{"z", "u1"}, {"b", ""}, {"tk", "tok-1"}});
    const Dictionary smsCode{{"sj", "13800000000"}, {"username", "u1"}, {"type", "8"}};
    // The password contains form separators, a space and a non-ASCII character, which must all
    // reach the server unchanged.
    const Dictionary password = with(loginDevice, {{"z", "u1"}, {"b", "pw&=+ 密"}});
    // "z" is the name passed to the call, u2, and not the u1 held in the state.
    const Dictionary reg = with(loginDevice, {{"z", "u2"}, {"b", "pw2"}, {"h", "14.5"}});
    // "i" is the user name from the state, since the call itself is given only the real name and
    // the identity number.
    const Dictionary realName{{"id", "110101199001011234"}, {"r", "张三"}, {"i", "u1"}, {"g", "1001"}};
    const Dictionary notice{{"z", "u1"}, {"b", "agent-9"}, {"c", "1001"}};
    // The letters mean other things here than in the login calls: the agent goes under "e" instead
    // of "f", which is why this row's advertising identifier goes under "d".
    const Dictionary logout{{"z", "u1"}, {"b", "3"}, {"c", "1001"}, {"e", "agent-9"}, {"f", "77"}, {"h", "14.5"}};
    // "z" and "xh" come from the state's user and sub-user names. The empty "ext" is still sent,
    // as "h" with empty text.
    const Dictionary role{{"z", "u1"}, {"b", "1001"}, {"c", "r1"},  {"d", "Ann"},
                          {"e", "3"},  {"f", "s1"},   {"x", "S 1"}, {"h", ""}, {"i", "77"}, {"xh", "sub1"}};
    const Dictionary online{{"n", "u1"}, {"g", "1001"}};

    using C = test::ChannelTransport;
    auto phoneCall = [](ApiServices& a, Calls& c) {
        QNLoginAPI::doPhoneYzmLoginWithNumber(a, "13800000000", "4321", c.login(), c.coded());
    };
    auto autoCall = [](ApiServices& a, Calls& c) { QNLoginAPI::doNoPwdLoginWithSuccess(a, c.login(), c.coded()); };
    auto smsCall = [](ApiServices& a, Calls& c) {
        // The reply for this call holds only "a", so the success text expected in the table is
        // supplied on the client side.
        QNLoginAPI::getSdkCodeWithNumber(
            a, "13800000000", "u1", "8", [&c](const QNBaseResponse& r) { c.note("success " + show(r.mesage)); },
            c.message());
    };
    auto passwordCall = [](ApiServices& a, Calls& c) {
        QNLoginAPI::LonginWithUsername(a, "u1", "pw&=+ 密", c.login(), c.coded());
    };
    auto registerCall = [](ApiServices& a, Calls& c) {
        QNLoginAPI::registerNewWithUsername(
            a, "u2", "pw2", [&c](const RegisterResult& r) { c.note("success " + show(r.userName)); },
            c.message());
    };
    auto realNameCall = [](ApiServices& a, Calls& c) {
        QNLoginAPI::postRealNameToServerWithRealName(
            a, "张三", "110101199001011234",
            [&c](const rzResult& r) { c.note("success " + show(r.rzStatus)); }, c.message());
    };
    auto noticeCall = [](ApiServices& a, Calls& c) {
        QNLoginAPI::GetNoticeWithSuccess(
            a, [&c](const GetNotice& r) { c.note("success " + show(r.content) + " " + show(r.status)); },
            c.coded());
    };
    // Logout takes no callbacks, so its outcome can be seen only in the shared state.
    auto logoutCall = [](ApiServices& a, Calls&) { QNLoginAPI::LonginOutSendToService(a); };
    auto roleCall = [](ApiServices& a, Calls& c) {
        const Dictionary info{{"roleId", "r1"}, {"roleName", "Ann"}, {"roleLevel", "3"},
                              {"zoneId", "s1"}, {"zoneName", "S 1"}, {"ext", ""}};
        QNLoginAPI::SetRoleInfoWithInfoDic(a, info, [&c] { c.note("success"); }, c.message());
    };
    auto onlineCall = [](ApiServices& a, Calls& c) {
        // This call has one handler, which runs when the server asks the player to stop. A normal
        // reply and a cut connection are both silent.
        QNLoginAPI::doUploadUserOlineTimeBlock(a, [&c](const ReplyField& m) { c.note("block " + show(m)); });
    };

    const ChannelAnswer cut = ChannelAnswer::cut();
    // A body that does not decode must end the same way as a cut connection, with the same message
    // and code.
    const ChannelAnswer garbage = ChannelAnswer::raw("this is not a coded body");
    const std::string s0 = kInitialState;
    // The accepted logins differ in what they store: phone login writes token and address,
    // automatic login only the token, password login only the address. Registration writes
    // neither. Some refusals replace the server's own text: the notice reply says "none" but the
    // callback gets "获取失败". A refused logout still empties the user name, while a cut one leaves
    // it.
    return {
        {"phone accepted", "Login/telregister", C::Coded, phoneCall, phone, "e",
         ChannelAnswer::dictionary(json(R"({"z":1,"b":"u1","tk":"T","url":"https://box/u"})")), {"success 1 u1"},
         "tk=T url=https://box/u user=u1"},
        {"phone refused", "Login/telregister", C::Coded, phoneCall, phone, "e",
         ChannelAnswer::dictionary(json(R"({"z":0,"x":"验证码错误","tk":"T"})")), {"failed 验证码错误 0"}, s0},
        {"phone cut", "Login/telregister", C::Coded, phoneCall, phone, "e", cut, {"failed 服务器错误 501"}, s0},
        {"phone undecodable", "Login/telregister", C::Coded, phoneCall, phone, "e", garbage,
         {"failed 服务器错误 501"}, s0},
        {"auto accepted", "Login/auto_login", C::Coded, autoCall, autoLogin, "e",
         ChannelAnswer::dictionary(json(R"({"z":"1","b":"u1","tk":"T2","url":"https://box/u"})")), {"success 1 u1"},
         "tk=T2 url=(none) user=u1"},
        {"auto refused", "Login/auto_login", C::Coded, autoCall, autoLogin, "e",
         ChannelAnswer::dictionary(json(R"({"z":"3","x":"过期"})")), {"failed 过期 3"}, s0},
        {"auto cut", "Login/auto_login", C::Coded, autoCall, autoLogin, "e", cut, {"failed 无法连接服务器 501"}, s0},
        {"sms accepted", "Sdkhome/yzm", C::Form, smsCall, smsCode, nullptr,
         ChannelAnswer::dictionary(json(R"({"a":1})")), {"success 验证码已发送"}, s0},
        {"sms refused", "Sdkhome/yzm", C::Form, smsCall, smsCode, nullptr,
         ChannelAnswer::dictionary(json(R"({"a":0,"b":"太频繁"})")), {"failed 太频繁"}, s0},
        {"sms cut", "Sdkhome/yzm", C::Form, smsCall, smsCode, nullptr, cut, {"failed 服务器错误"}, s0},
        {"password accepted", "login/dologin", C::Coded, passwordCall, password, "e",
         ChannelAnswer::dictionary(json(R"({"z":1,"b":"u1","c":"pw","tk":"T","url":"https://box/p"})")),
         {"success 1 u1"}, "tk=tok-1 url=https://box/p user=u1"},
        {"password refused", "login/dologin", C::Coded, passwordCall, password, "e",
         ChannelAnswer::dictionary(json(R"({"z":0,"x":"密码错误"})")), {"failed 密码错误 0"}, s0},
        {"password refused without keys", "login/dologin", C::Coded, passwordCall, password, "e",
         ChannelAnswer::dictionary(json(R"([1,2])")), {"failed (absent) (absent)"}, s0},
        {"password cut", "login/dologin", C::Coded, passwordCall, password, "e", cut, {"failed 服务器错误 501"}, s0},
        {"register accepted", "login/register", C::Coded, registerCall, reg, "e",
         ChannelAnswer::dictionary(json(R"({"z":1,"b":"u2","c":"pw2"})")), {"success u2"}, s0},
        {"register refused", "login/register", C::Coded, registerCall, reg, "e",
         ChannelAnswer::dictionary(json(R"({"z":0,"d":"已存在"})")), {"failed 已存在"}, s0},
        {"register cut", "login/register", C::Coded, registerCall, reg, "e", cut, {"failed 服务器错误"}, s0},
        {"real name accepted", "login/idcheck", C::Coded, realNameCall, realName, nullptr,
         ChannelAnswer::dictionary(json(R"({"z":1,"nrz":"1"})")), {"success 1"}, s0},
        {"real name refused", "login/idcheck", C::Coded, realNameCall, realName, nullptr,
         ChannelAnswer::dictionary(json(R"({"z":0,"b":"不匹配"})")), {"failed 不匹配"}, s0},
        {"real name cut", "login/idcheck", C::Coded, realNameCall, realName, nullptr, cut, {"failed 服务器错误"}, s0},
        {"notice accepted", "Sdkmsg/getmsg", C::Coded, noticeCall, notice, nullptr,
         ChannelAnswer::dictionary(json(R"({"code":1,"data":{"content":"公告","status":1,"id":5}})")),
         {"success 公告 1"}, s0},
        {"notice refused", "Sdkmsg/getmsg", C::Coded, noticeCall, notice, nullptr,
         ChannelAnswer::dictionary(json(R"({"code":0,"msg":"none"})")), {"failed 获取失败 0"}, s0},
        {"notice cut", "Sdkmsg/getmsg", C::Coded, noticeCall, notice, nullptr, cut, {"failed 服务器错误 501"}, s0},
        {"logout refused", "login/logout", C::Coded, logoutCall, logout, "d",
         ChannelAnswer::dictionary(json(R"({"z":0,"b":"no"})")), {}, "tk=tok-1 url=(none) user="},
        {"logout cut", "login/logout", C::Coded, logoutCall, logout, "d", cut, {}, s0},
        {"role accepted", "User/setRole", C::Coded, roleCall, role, nullptr,
         ChannelAnswer::dictionary(json(R"({"code":1})")), {"success"}, s0},
        {"role refused", "User/setRole", C::Coded, roleCall, role, nullptr,
         ChannelAnswer::dictionary(json(R"({"code":0,"msg":"x"})")), {"failed 信息错误"}, s0},
        {"role cut", "User/setRole", C::Coded, roleCall, role, nullptr, cut, {"failed 服务器错误"}, s0},
        {"online asked to stop", "login/setTime", C::Coded, onlineCall, online, nullptr,
         ChannelAnswer::dictionary(json(R"({"z":-2,"b":"请休息"})")), {"block 请休息"}, s0},
        {"online fine", "login/setTime", C::Coded, onlineCall, online, nullptr,
         ChannelAnswer::dictionary(json(R"({"z":1,"b":"ok"})")), {}, s0},
        {"online cut", "login/setTime", C::Coded, onlineCall, online, nullptr, cut, {}, s0},
    };
}

class LoginApiTest : public SdkServerTest {};

TEST_F(LoginApiTest, EachCallSendsItsKeysAndAnswersOnceWithItsStateWrites) {
    // Read at run time and merged into the expected request, since the table cannot hold it as a
    // literal.
    const std::string adId = port::Identifiers::standard().advertisingIdentifier();
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // One server serves all the rows, so answers and requests left from the previous row would
        // upset the count of exactly one request.
        server.clearAnswers();
        server.clearRequests();
        server.answer(row.path, row.answer);
        ServerApp& app = newApp();
        // These values produce kInitialState. The sub-user name is not part of that text but feeds
        // the role call's "xh".
        app.vale->setUserName("u1");
        app.vale->setLoginToken("tok-1");
        app.vale->setSubUserName("sub1");

        Calls calls;
        row.call(*app.api, calls);
        // The call and its callbacks, then long enough for a second callback that must not come.
        ASSERT_TRUE(server.waitForRequests(1, kRealTimeBound));
        // Rows with callbacks wait for the first line. The refused logout has none but changes the
        // state, so it waits for that instead. The remaining rows go straight on to the idle wait.
        if (!row.expected.empty()) ASSERT_TRUE(pumpUntil([&] { return !calls.lines.empty(); }));
        else if (row.state != kInitialState) ASSERT_TRUE(pumpUntil([&] { return stateOf(*app.vale) == row.state; }));
        ASSERT_TRUE(runUntilIdle());

        EXPECT_EQ(calls.lines, row.expected);
        EXPECT_EQ(stateOf(*app.vale), row.state);

        const std::vector<ChannelRequest> sent = server.requests();
        // Exactly one request, also in the rows where the connection is cut: a failed call is not
        // tried again.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].relativePath, row.path);
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].transport, row.transport) << sent[0].describe();
        Dictionary expected = row.request;
        if (row.adIdKey) expected[row.adIdKey] = adId;
        // Comparing JSON text also checks the value types, as the text "3" and the number 3 are
        // written differently, and a mismatch prints in readable form.
        EXPECT_EQ(port::writeJson(Value(sent[0].fields)), port::writeJson(Value(expected)));
    }
}

// The API host answers the password login with a redirect to plain http: the login fails on its
// no-reply path and the plain server (which would decode the password) receives nothing, whether
// or not the settings allow plain http.
TEST_F(LoginApiTest, APasswordLoginRedirectedToPlainHttpIsNotSentAgain) {
    ChannelServer plain({.tls = false});
    ASSERT_TRUE(plain.ok());
    // Any path on the plain server would accept the login. If the redirect were followed and the
    // reply read, the test would see a success line and changed state.
    plain.answer("*", ChannelAnswer::dictionary(json(R"({"z":1,"b":"u1","tk":"T"})")));
    // 307 and 308 tell a client to repeat the same method and body, so following one would resend
    // the password. Clients commonly turn 301 and 302 into a GET.
    for (const int status : {301, 302, 307, 308}) {
        for (const bool allowHttp : {false, true}) {
            SCOPED_TRACE(std::to_string(status) + (allowHttp ? " plain http allowed" : ""));
            server.clearAnswers();
            server.clearRequests();
            server.answer("login/dologin",
                          ChannelAnswer::bare(status).withHeader("Location", plain.url("login/dologin")));
            port::Dictionary plist = qnPlistFor(server);
            // Allowing plain http in the settings must not make the client follow this redirect.
            plist["QIRNEL_ALLOW_HTTP"] = allowHttp;
            ServerApp& app = newApp(&plist);
            app.vale->setUserName("u1");
            app.vale->setLoginToken("tok-1");
            Calls calls;
            QNLoginAPI::LonginWithUsername(*app.api, "u1", "pw-secret", calls.login(), calls.coded());
            ASSERT_TRUE(pumpUntil([&] { return !calls.lines.empty(); }));
            ASSERT_TRUE(runUntilIdle());
            // 501 is the code of the no-reply path; the redirect's own status does not reach the
            // callback.
            EXPECT_EQ(calls.lines, std::vector<std::string>{"failed 服务器错误 501"});
            EXPECT_EQ(stateOf(*app.vale), kInitialState);
            EXPECT_EQ(server.requests("login/dologin").size(), 1u);
            EXPECT_EQ(plain.requestCount(), 0u);
        }
    }
}

// A value the state does not have leaves its key out; the automatic login still sends "b" "".
TEST_F(LoginApiTest, AbsentStateLeavesKeysOut) {
    // The wildcard serves both calls below, and "z" 0 makes the login a refusal, so its failure
    // handler runs. No user name or token is set on this app, which is what leaves "z" and "tk"
    // out.
    server.answer("*", ChannelAnswer::dictionary(json(R"({"z":0})")));
    port::Dictionary plist = qnPlistFor(server);
    plist.erase("QIRNEL_GAMEID");
    plist.erase("QIRNEL_APPID");
    plist.erase("QIRNEL_AGENT");
    ServerApp& app = newApp(&plist);
    Calls calls;
    QNLoginAPI::doNoPwdLoginWithSuccess(*app.api, calls.login(), calls.coded());
    QNLoginAPI::doUploadUserOlineTimeBlock(*app.api, [](const ReplyField&) {});
    ASSERT_TRUE(server.waitForRequests(2, kRealTimeBound));
    // The login handlers write into calls, so the test must not end before one of them has run.
    ASSERT_TRUE(pumpUntil([&] { return !calls.lines.empty(); }));

    const std::vector<ChannelRequest> autoLogin = server.requests("Login/auto_login");
    ASSERT_EQ(autoLogin.size(), 1u);
    EXPECT_EQ(port::writeJson(Value(autoLogin[0].fields)),
              port::writeJson(Value(
                  Dictionary{{"b", ""}, {"c", "3"}, {"e", port::Identifiers::standard().advertisingIdentifier()}})));
    const std::vector<ChannelRequest> online = server.requests("login/setTime");
    ASSERT_EQ(online.size(), 1u);
    // With neither user name nor game id the request is still sent, carrying an empty dictionary.
    EXPECT_EQ(port::writeJson(Value(online[0].fields)), "{}");
}

// Without a key table (or a host) nothing is sent, and each call takes its no-reply path.
TEST_F(LoginApiTest, MissingSettingsSendNothingAndTakeTheNoReplyPath) {
    // Each setting is removed on its own, so either one missing must be enough to stop the
    // sending.
    for (const char* key : {"QIRNEL_CODEC_KEYS", "QIRNEL_API_HOST"}) {
        SCOPED_TRACE(key);
        server.clearRequests();
        port::Dictionary plist = qnPlistFor(server);
        plist.erase(key);
        ServerApp& app = newApp(&plist);
        Calls calls;
        QNLoginAPI::LonginWithUsername(*app.api, "u1", "pw", calls.login(), calls.coded());
        QNLoginAPI::registerNewWithUsername(
            *app.api, "u1", "pw", [&](const RegisterResult&) { calls.note("success"); }, calls.message());
        // Both calls have to report back although nothing goes out. The lines are then checked in
        // call order: the login's failure carries a code, the registration's only a message.
        ASSERT_TRUE(pumpUntil([&] { return calls.lines.size() == 2; }));
        ASSERT_TRUE(runUntilIdle());
        EXPECT_EQ(calls.lines, (std::vector<std::string>{"failed 服务器错误 501", "failed 服务器错误"}));
        EXPECT_EQ(server.requestCount(), 0u);
    }
}

}  // namespace
}  // namespace velto::test
