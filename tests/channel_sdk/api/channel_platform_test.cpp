// The channel platform stand-in driven by the SDK's own account calls and transports: password
// and SMS-code logins, registration, the notice shapes, sub-accounts, real-name checks and the
// minor's online-time rule, and the scripted failures layered over the model.
#include "tests/support/channel_platform.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "channel_sdk/api/login_api.h"
#include "channel_sdk/api/transports.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/support/idle_barrier.h"

namespace velto::test {
namespace {

using namespace channel_sdk;
using port::Dictionary;
using port::Value;

std::string show(const ReplyField& f) { return f.present() ? f.textOr() : "-"; }

// The SDK side of one app: each call waits for its one callback and says what it got as a line.
class Client {
public:
    explicit Client(ServerApp& app) : app_(app) {}

    ShareVale& vale() { return *app_.vale; }

    std::string passwordLogin(const std::string& user, const std::string& password) {
        return await([&](auto note) {
            QNLoginAPI::LonginWithUsername(*app_.api, user, password, loginSuccess(note), loginFailure(note));
        });
    }
    std::string phoneLogin(const std::string& phone, const std::string& code) {
        return await([&](auto note) {
            QNLoginAPI::doPhoneYzmLoginWithNumber(*app_.api, phone, code, loginSuccess(note), loginFailure(note));
        });
    }
    std::string autoLogin() {
        return await(
            [&](auto note) { QNLoginAPI::doNoPwdLoginWithSuccess(*app_.api, loginSuccess(note), loginFailure(note)); });
    }
    std::string smsCode(const std::string& phone, const std::string& type = "8") {
        return await([&](auto note) {
            QNLoginAPI::getSdkCodeWithNumber(
                *app_.api, phone, "", type, [note](const QNBaseResponse& r) { note("sent " + show(r.mesage)); },
                [note](const ReplyField& m) { note("failed " + show(m)); });
        });
    }
    std::string registerAccount(const std::string& user, const std::string& password) {
        return await([&](auto note) {
            QNLoginAPI::registerNewWithUsername(
                *app_.api, user, password,
                [note](const RegisterResult& r) { note("registered " + show(r.userName) + " " + show(r.userPwd)); },
                [note](const ReplyField& m) { note("failed " + show(m)); });
        });
    }
    std::string realName(const std::string& name, const std::string& id) {
        return await([&](auto note) {
            QNLoginAPI::postRealNameToServerWithRealName(
                *app_.api, name, id,
                [note](const rzResult& r) {
                    note("verified nrz=" + show(r.rzStatus) + " frz=" + std::to_string(r.isMustRZ) +
                         " lmit=" + show(r.lmitTime));
                },
                [note](const ReplyField& m) { note("failed " + show(m)); });
        });
    }
    std::string notice() {
        return await([&](auto note) {
            QNLoginAPI::GetNoticeWithSuccess(
                *app_.api,
                [note](const GetNotice& n) {
                    note("notice id=" + show(n.noticeId) + " status=" + show(n.status) + " content=" + show(n.content));
                },
                [note](const ReplyField& m, const ReplyField& c) { note("failed " + show(m) + " " + show(c)); });
        });
    }
    // The online-time report: the block's message, or "-" when no block came in the time a
    // reply takes once counted() says the platform has the report. The lines outlive the call:
    // a reply later than that must not write into a finished call.
    std::string report(const std::function<bool()>& counted) {
        auto lines = std::make_shared<std::vector<std::string>>();
        QNLoginAPI::doUploadUserOlineTimeBlock(*app_.api, [lines](const ReplyField& m) { lines->push_back(show(m)); });
        EXPECT_TRUE(pumpUntil(counted));
        pumpUntil([&] { return !lines->empty(); }, 600ms);
        return lines->empty() ? "-" : lines->front();
    }
    // The logout report, which has no callbacks: done once the state's user name is emptied.
    void logout() {
        QNLoginAPI::LonginOutSendToService(*app_.api);
        EXPECT_TRUE(pumpUntil([&] { return vale().userName().value_or("") == ""; }));
    }
    // A coded request through the SDK's transport: the decoded reply, or "failed".
    Value coded(std::string_view path, const Dictionary& request) {
        return awaitValue(
            [&](auto done, auto failed) { app_.api->coded().PostCouponURL(path, Value(request), done, failed); });
    }
    // A form request through the SDK's transport: the JSON reply, or "failed".
    Value form(std::string_view path, const Dictionary& request) {
        return awaitValue(
            [&](auto done, auto failed) { app_.api->form().PostWithURLString(path, Value(request), done, failed); });
    }

    // The sub-account requests as the picker builds them.
    Value subList() {
        return coded(
            "login/xiaohao",
            {{"z", vale().userName().value_or("")}, {"c", "1001"}, {"e", "agent-9"}, {"f", "77"}, {"t", "ios"}});
    }
    Value addSub(const std::string& name) {
        return coded("login/addxiaohao", {{"z", vale().userName().value_or("")},
                                          {"c", "1001"},
                                          {"e", "agent-9"},
                                          {"f", "77"},
                                          {"x", name},
                                          {"t", "ios"}});
    }
    Value recordLogin(const std::string& sub) {
        return form("Index/adddllog", {{"username", vale().userName().value_or("")},
                                       {"cpsId", "agent-9"},
                                       {"gid", "1001"},
                                       {"xh", sub},
                                       {"login_device", "3"},
                                       {"imeil", "id"}});
    }

    LoginResult last;

private:
    using Note = std::function<void(std::string)>;

    QNLoginAPI::LoginSuccess loginSuccess(Note note) {
        return [this, note](const LoginResult& r) {
            last = r;
            vale().setUserName(r.userName.text());  // as the login window keeps it
            note("ok " + show(r.userName));
        };
    }
    static QNLoginAPI::CodedFailure loginFailure(Note note) {
        return [note](const ReplyField& m, const ReplyField& c) { note("failed " + show(m) + " " + show(c)); };
    }

    template <class Start>
    std::string await(Start start) {
        auto lines = std::make_shared<std::vector<std::string>>();
        start(Note([lines](std::string line) { lines->push_back(std::move(line)); }));
        EXPECT_TRUE(pumpUntil([&] { return !lines->empty(); }));
        EXPECT_TRUE(runUntilIdle());  // a second callback would be a fault
        EXPECT_LE(lines->size(), 1u);
        return lines->empty() ? "(no callback)" : lines->front();
    }
    template <class Start>
    Value awaitValue(Start start) {
        auto result = std::make_shared<std::optional<Value>>();
        start([result](const Value& reply) { *result = reply; },
              [result](const port::UrlError&) { *result = Value("failed"); });
        EXPECT_TRUE(pumpUntil([&] { return result->has_value(); }));
        return result->value_or(Value("(no callback)"));
    }

    ServerApp& app_;
};

class ChannelPlatformTest : public SdkServerTest {
protected:
    void SetUp() override {
        SdkServerTest::SetUp();
        ASSERT_TRUE(platform.makeAccount({.userName = "player01", .password = "secret-01", .phone = "13800000001"}));
    }
    Client client() { return Client(newApp()); }

    ChannelPlatform platform{server};
};

std::vector<std::string> nicknames(const Value& list) {
    std::vector<std::string> out;
    if (list.isArray())
        for (const Value& e : list.asArray()) out.push_back(e["nickname"].asString() + "/" + e["lasttime"].asString());
    return out;
}

// Password logins against the model and against each kind of scripted failure; a failure for
// `times` requests gives way to the model afterwards.
TEST_F(ChannelPlatformTest, PasswordLoginAcceptedRefusedAndScripted) {
    struct Row {
        const char* name;
        std::function<void(ChannelPlatform&)> script;
        std::string user, password;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"accepted", {}, "player01", "secret-01", "ok player01"},
        {"wrong password", {}, "player01", "secret-02", "failed 密码错误 0"},
        {"unknown account", {}, "nobody99", "x", "failed 用户不存在 -1"},
        {"refused by script", [](ChannelPlatform& p) { p.refuse("login/dologin", 7, "账号已冻结"); }, "player01",
         "secret-01", "failed 账号已冻结 7"},
        {"dropped", [](ChannelPlatform& p) { p.drop("login/dologin"); }, "player01", "secret-01",
         "failed 服务器错误 501"},
        {"answerWhen wins over the model",
         [](ChannelPlatform& p) {
             p.server().answerWhen(
                 "login/dologin", [](const ChannelRequest& r) { return r.text("z") == "player01"; },
                 ChannelAnswer::dictionary(Dictionary{{"z", 9}, {"x", "维护中"}}));
         },
         "player01", "secret-01", "failed 维护中 9"},
        {"server.answer replaces the model until restore",
         [](ChannelPlatform& p) { p.server().answer("login/dologin", ChannelAnswer::cut()); }, "player01", "secret-01",
         "failed 服务器错误 501"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.script) row.script(platform);
        Client c = client();
        EXPECT_EQ(c.passwordLogin(row.user, row.password), row.expected);
        server.clearAnswers("login/dologin");
        platform.restore("login/dologin");
    }

    // Refused twice, then the model again.
    platform.refuse("login/dologin", 3, "稍后再试", 2);
    Client c = client();
    EXPECT_EQ(c.passwordLogin("player01", "secret-01"), "failed 稍后再试 3");
    EXPECT_EQ(c.passwordLogin("player01", "secret-01"), "failed 稍后再试 3");
    EXPECT_EQ(c.passwordLogin("player01", "secret-01"), "ok player01");

    // What an accepted login carries: the password back, a fresh sign and session id each
    // time, the box address, and no real-name step for this account.
    const LoginResult first = c.last;
    EXPECT_EQ(show(first.urserPwd), "secret-01");
    EXPECT_EQ(show(first.rz), "0");
    EXPECT_EQ(show(first.isck), "0");
    EXPECT_EQ(show(first.rzStatus), "0");
    EXPECT_EQ(c.vale().iosWapBoxUrl(), server.origin() + "/cdcloud/wap");
    ASSERT_EQ(c.passwordLogin("player01", "secret-01"), "ok player01");
    EXPECT_NE(show(c.last.sign), show(first.sign));
    EXPECT_NE(show(c.last.sid), show(first.sid));
    const std::vector<std::string> secrets = platform.secrets();
    for (const ReplyField* f : {&first.sign, &first.sid, &first.urserPwd})
        EXPECT_NE(std::find(secrets.begin(), secrets.end(), show(*f)), secrets.end()) << show(*f);
}

// A held answer: the model has acted, the SDK hears nothing until the gate opens.
TEST_F(ChannelPlatformTest, HeldAnswerWaitsForTheGate) {
    platform.hold("login/dologin", "login");
    std::vector<std::string> lines;
    QNLoginAPI::LonginWithUsername(
        *newApp().api, "player01", "secret-01", [&](const LoginResult&) { lines.push_back("ok"); },
        [&](const ReplyField&, const ReplyField&) { lines.push_back("failed"); });
    ASSERT_TRUE(server.waitForHeld("login", 1, kRealTimeBound));
    ASSERT_TRUE(runUntilIdle({.heldTasks = 1}));
    EXPECT_TRUE(lines.empty());
    server.release("login");
    ASSERT_TRUE(pumpUntil([&] { return !lines.empty(); }));
    EXPECT_EQ(lines, std::vector<std::string>{"ok"});
}

// The SMS code the platform "sends" is what the test reads, and it logs in once; a phone the
// platform does not know registers on its first login; the token then logs in automatically
// until logout.
TEST_F(ChannelPlatformTest, SmsCodeRoundTripAndTokens) {
    Client c = client();
    EXPECT_EQ(c.smsCode("1380000000"), "failed 手机号格式错误");
    EXPECT_FALSE(platform.lastSmsCode("1380000000"));
    EXPECT_EQ(c.phoneLogin("13800000001", "000000"), "failed 验证码错误 0");  // none sent yet

    ASSERT_EQ(c.smsCode("13800000001"), "sent 验证码已发送");
    const std::vector<ChannelRequest> sent = platform.requests("Sdkhome/yzm");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().transport, ChannelTransport::Form);
    EXPECT_EQ(sent.back().text("type"), "8");
    const std::optional<std::string> code = platform.lastSmsCode("13800000001");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), 6u);
    const std::string wrong = (*code)[0] == '9' ? "0" + code->substr(1) : char((*code)[0] + 1) + code->substr(1);
    EXPECT_EQ(c.phoneLogin("13800000001", wrong), "failed 验证码错误 0");
    EXPECT_EQ(c.phoneLogin("13800000001", *code), "ok player01");
    EXPECT_EQ(c.phoneLogin("13800000001", *code), "failed 验证码错误 0");  // used
    const std::vector<std::string> secrets = platform.secrets();
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), *code), secrets.end());

    // A code asked for another purpose (binding a phone) does not log in.
    ASSERT_EQ(c.smsCode("13800000001", "4"), "sent 验证码已发送");
    EXPECT_EQ(c.phoneLogin("13800000001", *platform.lastSmsCode("13800000001")), "failed 验证码错误 0");

    // The token of the phone login logs in automatically; after a logout it no longer does.
    EXPECT_TRUE(c.vale().loginToken());
    EXPECT_EQ(c.autoLogin(), "ok player01");
    c.logout();
    EXPECT_EQ(platform.logouts("player01"), 1);
    c.vale().setUserName("player01");
    EXPECT_EQ(c.autoLogin(), "failed 登录已过期 0");

    // A new phone registers on its first login.
    ASSERT_EQ(c.smsCode("13900000002"), "sent 验证码已发送");
    EXPECT_EQ(c.phoneLogin("13900000002", *platform.lastSmsCode("13900000002")), "ok m13900000002");
    EXPECT_TRUE(platform.hasAccount("m13900000002"));
}

// One-tap: a proposed free name, registered, then logged in with; a taken name is refused.
TEST_F(ChannelPlatformTest, RegistrationThenLogin) {
    Client c = client();
    const Value proposal = c.coded("login/oneRegister", {{"z", "77"}});
    ASSERT_EQ(proposal["z"].asInt(), 1);
    const std::string name = proposal["b"].asString();
    EXPECT_EQ(platform.lastProposedName(), name);
    EXPECT_GE(name.size(), 6u);
    EXPECT_FALSE(platform.hasAccount(name));

    EXPECT_EQ(c.passwordLogin(name, "pass-123"), "failed 用户不存在 -1");
    EXPECT_EQ(c.registerAccount(name, "pass-123"), "registered " + name + " pass-123");
    EXPECT_EQ(c.registerAccount(name, "other-1"), "failed 用户名已存在");
    EXPECT_EQ(c.passwordLogin(name, "pass-123"), "ok " + name);

    platform.proposeName("chosen01");
    EXPECT_EQ(c.coded("login/oneRegister", {{"z", "77"}})["b"].asString(), "chosen01");
    EXPECT_NE(c.coded("login/oneRegister", {{"z", "77"}})["b"].asString(), "chosen01");
    platform.refuse("login/oneRegister", 0, "");
    EXPECT_THROW(platform.refuse("login/oneregister", 0, ""), std::invalid_argument);
    EXPECT_EQ(c.coded("login/oneRegister", {{"z", "77"}})["z"].asInt(), 0);
}

// The notice as the SDK reads it: none, shown at every login, once per id, null content.
TEST_F(ChannelPlatformTest, NoticeShapes) {
    struct Row {
        std::optional<PlatformNotice> notice;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {std::nullopt, "failed 获取失败 0"},
        {PlatformNotice{5, 1, "停服维护公告"}, "notice id=5 status=1 content=停服维护公告"},
        {PlatformNotice{6, 2, "活动"}, "notice id=6 status=2 content=活动"},
        {PlatformNotice{7, 2, std::nullopt}, "notice id=7 status=2 content=-"},
    };
    Client c = client();
    for (const Row& row : rows) {
        platform.setNotice(row.notice);
        EXPECT_EQ(c.notice(), row.expected);
    }
    // The null content is a JSON null in the reply, not a missing key.
    const std::vector<ChannelRequest> asked = platform.requests("Sdkmsg/getmsg");
    ASSERT_EQ(asked.size(), rows.size());
    EXPECT_EQ(asked.back().transport, ChannelTransport::Coded);
    EXPECT_TRUE(c.coded("Sdkmsg/getmsg", {})["data"].asDictionary().contains("content"));

    platform.drop("Sdkmsg/getmsg", 1);
    EXPECT_EQ(c.notice(), "failed 服务器错误 501");
    EXPECT_EQ(c.notice(), "notice id=7 status=2 content=-");
}

// Sub-accounts: the list with its head image, creation (names of 1 to 8 characters), the
// recorded login marking "lasttime", and the carriers the platform insists on.
TEST_F(ChannelPlatformTest, SubAccountsListAddAndRecord) {
    ASSERT_TRUE(platform.makeAccount({.userName = "player02", .password = "pw-0002", .subAccounts = {"战士", "法师"}}));
    ASSERT_TRUE(platform.makeAccount({.userName = "player03", .password = "pw-0003", .subAccounts = {}}));
    EXPECT_FALSE(platform.makeAccount({.userName = "player02", .password = "again"}));
    Client c = client();
    ASSERT_EQ(c.passwordLogin("player02", "pw-0002"), "ok player02");

    const Value list = c.subList();
    EXPECT_EQ(nicknames(list["data"]), (std::vector<std::string>{"战士/0", "法师/0"}));
    EXPECT_EQ(list["headimage"].asString(), server.origin() + "/static/head.png");
    const std::vector<PlatformSubAccount> subs = platform.subAccounts("player02");
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(list["data"].asArray()[1]["username"].asString(), subs[1].username);
    EXPECT_EQ(list["data"].asArray()[1]["sign"].asString(), subs[1].sign);
    EXPECT_EQ(list["data"].asArray()[1]["login_time"].asString(), subs[1].loginTime);

    struct AddRow {
        std::string name;
        int code;
        size_t count;  // entries in the reply's list (0: none sent back)
    };
    for (const AddRow& row :
         std::vector<AddRow>{{"八个字的小号名字", 1, 3}, {"九个字的小号名字啊", 0, 0}, {"", 0, 0}, {"战士", 0, 0}}) {
        SCOPED_TRACE(row.name);
        const Value reply = c.addSub(row.name);
        EXPECT_EQ(reply["code"].asInt(), row.code);
        EXPECT_EQ(reply["data"].isArray() ? reply["data"].asArray().size() : 0u, row.count);
        if (row.code != 1) {
            EXPECT_FALSE(reply["msg"].asString().empty());
        }
    }
    EXPECT_EQ(platform.subAccounts("player02").size(), 3u);

    // Recording a login marks that sub-account as the last one.
    EXPECT_EQ(c.recordLogin(subs[1].username)["a"].asInt(), 1);
    EXPECT_EQ(nicknames(c.subList()["data"]), (std::vector<std::string>{"战士/0", "法师/1", "八个字的小号名字/0"}));
    EXPECT_EQ(c.recordLogin("somebody_9")["a"].asInt(), 0);
    platform.reshape(
        "Index/adddllog", [](Dictionary& reply) { reply["a"] = 2; }, 1);
    EXPECT_EQ(c.recordLogin(subs[0].username)["a"].asInt(), 2);
    EXPECT_TRUE(platform.subAccounts("player02")[0].last);

    // The wrong carrier is refused (400) and changes nothing.
    EXPECT_EQ(c.coded("Index/adddllog", {{"username", "player02"}, {"xh", subs[1].username}}), Value("failed"));
    EXPECT_EQ(c.form("login/xiaohao", {{"z", "player02"}}), Value("failed"));
    EXPECT_TRUE(platform.subAccounts("player02")[0].last);

    // An account without sub-accounts: an empty list and a message.
    ASSERT_EQ(c.passwordLogin("player03", "pw-0003"), "ok player03");
    const Value empty = c.subList();
    EXPECT_TRUE(empty["data"].isArray() && empty["data"].asArray().empty());
    EXPECT_FALSE(empty["msg"].asString().empty());
}

// Real-name checks against the identity table; the account's state follows, and so do its next
// login replies.
TEST_F(ChannelPlatformTest, RealNameChecks) {
    platform.setAllowance(3600);
    platform.addIdentity("张三", "110101199001011234", RealName::Adult);
    platform.addIdentity("李四", "110101201501011234", RealName::Minor);
    struct Row {
        PlatformAccount account;
        std::string name, id;
        std::string expected;
        RealName after;
        std::string login;  // rz/isck/frz/nrz/lmit of the login after the check
    };
    const std::vector<Row> rows = {
        {{.userName = "adult001", .password = "pw-a", .realNameMandatory = true, .askRealName = true},
         "张三",
         "110101199001011234",
         "verified nrz=1 frz=1 lmit=0",
         RealName::Adult,
         "0/1/1/1/0"},
        {{.userName = "minor001", .password = "pw-m", .askRealName = true},
         "李四",
         "110101201501011234",
         "verified nrz=2 frz=0 lmit=3600",
         RealName::Minor,
         "0/1/0/2/3600"},
        {{.userName = "wrong001", .password = "pw-w", .realNameMandatory = true, .askRealName = true},
         "张三",
         "110101201501011234",
         "failed 身份信息不匹配",
         RealName::None,
         "1/0/1/0/0"},
        {{.userName = "empty001", .password = "pw-e", .askRealName = true},
         "",
         "110101199001011234",
         "failed 请填写姓名和身份证号",
         RealName::None,
         "1/0/0/0/0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.account.userName);
        ASSERT_TRUE(platform.makeAccount(row.account));
        Client c = client();
        ASSERT_EQ(c.passwordLogin(row.account.userName, row.account.password), "ok " + row.account.userName);
        EXPECT_EQ(show(c.last.rz), "1");
        EXPECT_EQ(c.last.isMustRZ, row.account.realNameMandatory);
        EXPECT_EQ(c.realName(row.name, row.id), row.expected);
        EXPECT_EQ(platform.account(row.account.userName)->realName, row.after);
        ASSERT_EQ(c.passwordLogin(row.account.userName, row.account.password), "ok " + row.account.userName);
        const LoginResult& r = c.last;
        EXPECT_EQ(show(r.rz) + "/" + show(r.isck) + "/" + (r.isMustRZ ? "1" : "0") + "/" + show(r.rzStatus) + "/" +
                      show(r.lmitTime),
                  row.login);
    }
    platform.refuse("login/idcheck", 0, "认证系统繁忙");
    Client c = client();
    c.vale().setUserName("adult001");
    EXPECT_EQ(c.realName("张三", "110101199001011234"), "failed 认证系统繁忙");
}

// The online-time rule: a minor's reports count 120 s each and are told to stop ("z" -2 with
// the message) once the allowance is spent, and on every report after; adults play on.
TEST_F(ChannelPlatformTest, OnlineTimeAllowance) {
    platform.setAllowance(360);
    ASSERT_TRUE(platform.makeAccount({.userName = "minor002", .password = "pw", .realName = RealName::Minor}));
    ASSERT_TRUE(platform.makeAccount({.userName = "adult002", .password = "pw", .realName = RealName::Adult}));
    const std::string stop(ChannelPlatform::kStopMessage);
    struct Row {
        std::string user;
        int64_t startAt;
        std::vector<std::string> expected;  // one per report
    };
    const std::vector<Row> rows = {
        {"minor002", 0, {"-", "-", stop, stop}},
        {"adult002", 0, {"-", "-", "-", "-", "-"}},
        {"minor002", 120, {"-", stop}},
        {"minor002", 300, {stop}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.user + " from " + std::to_string(row.startAt));
        platform.setOnlineSeconds(row.user, row.startAt);
        const int before = platform.reports(row.user);
        Client c = client();
        c.vale().setUserName(row.user);
        std::vector<std::string> got;
        for (size_t i = 0; i < row.expected.size(); ++i)
            got.push_back(c.report([&] { return platform.reports(row.user) - before > int(i); }));
        EXPECT_EQ(got, row.expected);
        EXPECT_EQ(platform.reports(row.user) - before, int(row.expected.size()));
        EXPECT_EQ(platform.onlineSeconds(row.user), row.startAt + 120 * int64_t(row.expected.size()));
    }
    const std::vector<ChannelRequest> reports = platform.requests("login/setTime");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].transport, ChannelTransport::Coded);
    EXPECT_EQ(reports[0].text("g"), "1001");
}

// The two agreement pages come as HTML pages under the base URL.
TEST_F(ChannelPlatformTest, AgreementPages) {
    httplib::SSLClient web("127.0.0.1", server.port());
    web.set_ca_cert_path(server.anchorsPath().c_str());
    for (const auto& [path, title] : {std::pair{"Agreement/Information2", ChannelPlatform::kDetailsTitle},
                                      std::pair{"Agreement/xieyi", ChannelPlatform::kAgreementTitle}}) {
        SCOPED_TRACE(path);
        auto res = web.Get(std::string(ChannelServer::kBasePath) + path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(res->body.find("<title>" + std::string(title) + "</title>"), std::string::npos) << res->body;
    }
}

}  // namespace
}  // namespace velto::test
