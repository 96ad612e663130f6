// The facade as the channel adapter calls it, over recording screens and the channel server
// stand-in: the role report (2 without a request, 1 and 0 by status and by a closed port), the
// logout (its order, its report, login style 2 in the defaults file before any reply), the
// login and payment code texts, the return-URL table (payment results, quick login only from the
// box app), orientations from Info.plist fixtures, the launch's one ERROR line, and a log
// capture over a login, a quick login and a role report that holds no secret.
#include "channel_sdk/api/qirn_sdk.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "port/base/json.h"
#include "port/device/plist.h"
#include "port/dispatch/notification_center.h"
#include "tests/channel_sdk/api/sdk_server_fixture.h"
#include "tests/support/idle_barrier.h"
#include "tests/support/json_text.h"
#include "tests/support/log_capture.h"

namespace velto::test {
namespace {

using namespace channel_sdk;
using port::Dictionary;
using port::Value;

// The screens above the facade, recording what reached them and keeping their callbacks.
struct Recorder : LoginWindow, HelperButton, PayCentre, PaymentResultProcessing {
    // One list for the four roles, so a test can compare the order of calls across different
    // screens, as the logout does with "hide" before "cancel timer".
    std::vector<std::string> calls;
    // These callbacks stay unset until the facade opens the matching screen. A test asserts that
    // one is set, then calls it to play the user finishing or failing on that screen.
    LoginWindow::Success loginSuccess;
    LoginWindow::Failed loginFailed;
    PayCentre::Success paySuccess;
    PayCentre::Failed payFailed;

    void loadAlterLoginVC(LoginWindow::Success s, LoginWindow::Failed f) override {
        calls.push_back("login window");
        loginSuccess = std::move(s);
        loginFailed = std::move(f);
    }
    void hide() override { calls.push_back("hide"); }
    void cancelTimer() override { calls.push_back("cancel timer"); }
    void loadToPayVC(const std::string& roleid, const std::string& serviceID, const std::string& aliPayMoney,
                     const std::string& cpExtend, const std::string& productName, const std::string& productDesc,
                     PayCentre::Success s, PayCentre::Failed f) override {
        // Joined in the order the pay centre receives them, which is not the order the host passes
        // them: the extension text comes before the product name here. The separators make a
        // swapped or empty argument visible.
        calls.push_back("pay " + roleid + "|" + serviceID + "|" + aliPayMoney + "|" + cpExtend + "|" + productName +
                        "|" + productDesc);
        paySuccess = std::move(s);
        payFailed = std::move(f);
    }
    void processPaymentResult(const std::string& url) override { calls.push_back("safepay " + url); }
};

// Gives each test a fresh recorder and counts the quick-login notifications. A test gets an app
// from newApp, builds the facade over it with sdkFor, and then reads what arrived in the recorder,
// the server or the app's stored values.
class QirnSdkTest : public SdkServerTest {
protected:
    void SetUp() override {
        SdkServerTest::SetUp();
        recorder = std::make_shared<Recorder>();
        quickLogins = 0;
        // The handler captures this fixture, so the token has to be kept for TearDown. The
        // notification must carry no data: whoever receives it finds the user and password in the
        // stored values, not in the message.
        observer = port::NotificationCenter::defaultCenter().addObserver(kSendQuickLoginNotification,
                                                                         [this](const port::Notification& n) {
                                                                             ++quickLogins;
                                                                             EXPECT_TRUE(n.userInfo.isNull());
                                                                         });
    }
    void TearDown() override {
        // The default center is shared and outlives the test. An observer left behind would call
        // into a destroyed fixture on the next quick login.
        port::NotificationCenter::defaultCenter().removeObserver(observer);
        SdkServerTest::TearDown();
    }

    std::unique_ptr<QirnSDK> sdkFor(ServerApp& app) {
        // The same recorder stands for the four screens, so whatever the facade does to them lands
        // in one list.
        return std::make_unique<QirnSDK>(QirnSdkParts{recorder, recorder, recorder, recorder}, *app.api);
    }

    std::shared_ptr<Recorder> recorder;
    int quickLogins = 0;
    port::NotificationCenter::Token observer = 0;
};

TEST_F(QirnSdkTest, RoleReportAnswersTwoWithoutARequestAndOneOrZeroFromTheServer) {
    // Only the role id "refused" gets code 0, and the answer registered next, code 1, serves the
    // other ids. Field "c" carries the role id, which is how one server can give both outcomes
    // within a single table.
    server.answerWhen("User/setRole", [](const ChannelRequest& r) { return r.text("c") == "refused"; },
                      ChannelAnswer::dictionary(json(R"({"code":0})")));
    server.answer("User/setRole", ChannelAnswer::dictionary(json(R"({"code":1})")));
    ServerApp& app = newApp();
    app.vale->setUserName("u1");
    auto sdk = sdkFor(app);

    struct Case {
        const char* name;
        // Attach is the one argument that may be empty. An empty text in one of the five before it
        // ends the report with 2 and nothing is sent.
        std::vector<std::string> args;  // role id, name, level, zone id, zone name, attach
        int result;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"empty role id", {"", "Ann", "3", "s1", "S 1", "x"}, 2, false},
        {"empty role name", {"r1", "", "3", "s1", "S 1", "x"}, 2, false},
        {"empty level", {"r1", "Ann", "", "s1", "S 1", "x"}, 2, false},
        {"empty zone id", {"r1", "Ann", "3", "", "S 1", "x"}, 2, false},
        {"empty zone name", {"r1", "Ann", "3", "s1", "", "x"}, 2, false},
        {"accepted, empty attach", {"r1", "Ann", "3", "s1", "S 1", ""}, 1, true},
        {"refused", {"refused", "Ann", "3", "s1", "S 1", "o-1"}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by the rows, so earlier requests have to go before this row's are
        // counted.
        server.clearRequests();
        // A list rather than a single number, so that a callback called twice fails the comparison
        // just as one never called does.
        std::vector<int> results;
        sdk->setUserInfoData(c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5],
                             [&](int r) { results.push_back(r); });
        if (!c.sent) {
            // At once, before the main queue runs.
            EXPECT_EQ(results, std::vector<int>{c.result});
            // Draining the queue before counting also catches a request that would only be sent
            // later, and the count covers requests of any kind, not just role reports.
            ASSERT_TRUE(runUntilIdle());
            EXPECT_EQ(server.requestCount(), 0u);
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
        // The wait above stops at the first result. Running on until idle gives a second, unwanted
        // callback the chance to show up in the list.
        ASSERT_TRUE(runUntilIdle());
        EXPECT_EQ(results, std::vector<int>{c.result});
        const std::vector<ChannelRequest> sent = server.requests("User/setRole");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].text("c"), c.args[0]);
        EXPECT_EQ(sent[0].text("x"), c.args[4]);
        // An empty attach still travels as a field with an empty value. Asking for the key itself
        // tells that apart from a field left out.
        ASSERT_TRUE(sent[0].fields.contains("h"));
        EXPECT_EQ(sent[0].text("h"), c.args[5]);
    }

    // A server that is not there.
    ChannelServer gone;
    // The order matters: the server must be running for the settings to name its real port, and it
    // is stopped only afterwards. The app is then pointed at a port where nobody listens, and the
    // report must end in 0, like a refusal, not in 2.
    ASSERT_TRUE(gone.ok());
    port::Dictionary plist = qnPlistFor(gone);
    gone.stop();
    ServerApp& closed = newApp(&plist);
    auto closedSdk = sdkFor(closed);
    std::vector<int> results;
    closedSdk->setUserInfoData("r1", "Ann", "3", "s1", "S 1", "", [&](int r) { results.push_back(r); });
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }, kRealTimeBound));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(results, std::vector<int>{0});
}

TEST_F(QirnSdkTest, LoginOutHidesTheButtonReportsAndStoresStyleTwoWithoutWaiting) {
    // The reply is held until release is called, which opens a window for looking at the state
    // after the request has gone out but before its answer.
    server.answer("login/logout", ChannelAnswer::dictionary(json(R"({"z":1})")).heldBy("logout"));
    ServerApp& app = newApp();
    app.vale->setUserName("u1");
    // Starts from a style other than 2, so the 2 found later can only come from the logout.
    app.vale->setLoginStyle(1);
    auto sdk = sdkFor(app);

    sdk->loginOut();
    // Compared without running the queue first: the button is hidden and its timer cancelled
    // before loginOut returns.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"hide", "cancel timer"}));
    // The defaults file as another program reads it, while the report is still unanswered.
    ASSERT_TRUE(server.waitForHeld("logout", 1, kRealTimeBound));
    // A separate process reads the file, so a value that is set only in this process's memory
    // would not pass. The style must already be on disk while the reply is held.
    EXPECT_EQ(runPython("import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); print(d['QN_LoginStyle'])",
                        {app.app.defaults().filePath()}),
              "2\n");
    // The user name outlives the call because the report has to carry it, in field "z". It is
    // emptied only once the reply has arrived.
    EXPECT_EQ(app.vale->userName(), "u1");
    const std::vector<ChannelRequest> sent = server.requests("login/logout");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text("z"), "u1");

    server.release("logout");
    // After the reply the name is an empty text, not an absent value, and the style stays at 2.
    ASSERT_TRUE(pumpUntil([&] { return app.vale->userName() == ""; }));
    EXPECT_EQ(app.vale->loginStyle(), 2u);
}

TEST_F(QirnSdkTest, LoginAndPaymentCodesReachTheHostAsIntegers) {
    // The reading skips leading blanks, takes an optional sign and then digits up to the first
    // other character: " 12x" gives 12. Without digits the result is 0, so "abc" and "-" cannot be
    // told from a real 0. Values outside the int range stop at its ends: "99999999999" gives
    // 2147483647.
    const std::vector<std::pair<std::string, int>> codes = {
        {"-9", -9}, {"501", 501}, {"-8", -8}, {"", 0}, {"注销", 0}, {"abc", 0}, {"-", 0}, {" 12x", 12},
        {"+7", 7}, {"007", 7}, {"2147483647", INT_MAX}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (const auto& [text, code] : codes) EXPECT_EQ(codeFromText(text), code) << text;

    ServerApp& app = newApp();
    auto sdk = sdkFor(app);
    std::vector<std::string> host;
    sdk->loadLoginView(
        [&](const std::string& t, const std::string& u, const std::string& s, const std::string& rz) {
            host.push_back("login " + t + "|" + u + "|" + s + "|" + rz);
        },
        [&](int code, const std::string& m) { host.push_back("login failed " + std::to_string(code) + " " + m); });
    ASSERT_TRUE(recorder->loginFailed);
    // The login window reports the message first and the code second, as text; the host gets the
    // code first, as an integer. So ("注销", "-9") arrives as -9 and "注销", and the "x1" of the next
    // call arrives as 0.
    recorder->loginFailed("注销", "-9");
    recorder->loginFailed("密码错误", "x1");
    recorder->loginSuccess("1700000000", "sub-1", "sg", "1");

    // The host's order is role, money, service, product name, description, extension. The pay
    // centre takes service before money and the extension before the product, so the recorded line
    // reads r1|s9|6.00|order-7|Gems|60 gems.
    sdk->loadToPayVC("r1", "6.00", "s9", "Gems", "60 gems", "order-7",
                     [&](const std::string& m, const std::string& money) { host.push_back("paid " + m + " " + money); },
                     [&](const std::string& m, int code, const std::string& money) {
                         host.push_back("pay failed " + m + " " + std::to_string(code) + " " + money);
                     });
    ASSERT_TRUE(recorder->payFailed);
    // Unlike the login failure, the payment failure keeps the message in front; only the code
    // changes from text to integer.
    recorder->payFailed("取消", "-2", "6.00");
    recorder->paySuccess("成功", "6.00");

    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"login window", "pay r1|s9|6.00|order-7|Gems|60 gems"}));
    EXPECT_EQ(host, (std::vector<std::string>{"login failed -9 注销", "login failed 0 密码错误",
                                              "login 1700000000|sub-1|sg|1", "pay failed 取消 -2 6.00",
                                              "paid 成功 6.00"}));
}

TEST_F(QirnSdkTest, ReturnUrlsReachPaymentOrQuickLoginOnlyWhenTheyAreOurs) {
    // The three entry points differ in what they know of the sender: Handle has none, Source gets
    // it as an argument, and Options finds it, if at all, in a dictionary.
    enum Hook { Handle, Source, Options };
    struct Case {
        const char* name;
        Hook hook;
        std::string url;
        std::string source;  // Source: the sending app; Options: the options' source ("" none)
        std::string safepay;  // the URL that reached the payment result processing, or ""
        // Absent means nothing was stored: each row runs on a new app that has no user yet.
        std::optional<std::string> user, password;
        // One warning for a quick login under our own scheme that is turned down, because of its
        // sender or a missing user. URLs that are simply not ours, or have another host, pass in
        // silence.
        int warnings;
    };
    const std::string box = "com.example.box";
    const std::string ours = "QirnelAliPayScheme1001://";
    // The host is split at "&": the first part must contain QIR_QUICK, the second is the user and
    // the last the password. "QIR_QUICK&MiXed&ignored&Pa:ss@W0rd/p?q#f" gives MiXed and
    // Pa:ss@W0rd, since the host ends at the slash, while ":" and "@" stay in it and case is kept.
    // With two parts the second serves as both. Scheme and "safepay" match only in their exact
    // case, and a safepay URL needs no particular sender.
    const std::vector<Case> cases = {
        {"safepay", Handle, ours + "safepay/?r=1", "", ours + "safepay/?r=1", {}, {}, 0},
        {"safepay from any app", Source, ours + "safepay", "com.other", ours + "safepay", {}, {}, 0},
        {"safepay in capitals", Handle, ours + "SAFEPAY/", "", "", {}, {}, 0},
        {"another game's scheme", Handle, "QirnelAliPayScheme1002://safepay/", "", "", {}, {}, 0},
        {"scheme in another case", Source, "qirnelalipayscheme1001://QIR_QUICK&a&b", box, "", {}, {}, 0},
        {"not a URL", Source, "QIR_QUICK&a&b", box, "", {}, {}, 0},
        {"other host", Source, ours + "elsewhere&a&b", box, "", {}, {}, 0},
        {"quick login from the box", Source, ours + "QIR_QUICK&MiXed&ignored&Pa:ss@W0rd/p?q#f", box, "", "MiXed",
         "Pa:ss@W0rd", 0},
        {"quick login through options", Options, ours + "QIR_QUICK&bob&x&pw", box, "", "bob", "pw", 0},
        {"two parts: the last is the password", Source, ours + "QIR_QUICK&Bob", box, "", "Bob", "Bob", 0},
        {"marker inside the host", Source, ours + "xQIR_QUICKx&amy&pw", box, "", "amy", "pw", 0},
        {"quick login without a sender", Handle, ours + "QIR_QUICK&eve&pw", "", "", {}, {}, 1},
        {"quick login from another app", Source, ours + "QIR_QUICK&eve&pw", "com.other", "", {}, {}, 1},
        {"quick login, options without sender", Options, ours + "QIR_QUICK&eve&pw", "", "", {}, {}, 1},
        {"quick login without a user", Source, ours + "QIR_QUICK", box, "", {}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app for each row, because a user stored by one row would spoil the absent values
        // expected in the next. The recorder and the counter belong to the fixture, so they are
        // reset by hand.
        ServerApp& app = newApp();
        auto sdk = sdkFor(app);
        recorder->calls.clear();
        quickLogins = 0;
        LogCapture log;
        switch (c.hook) {
        case Handle: sdk->handleOpenURL(c.url); break;
        case Source: sdk->openURL(c.url, c.source, Value()); break;
        case Options:
            // Without a source the dictionary still holds another key, so the row tests a missing
            // sender in real options rather than options that are empty.
            sdk->openURLWithOptions(c.url, c.source.empty() ? Value(Dictionary{{"other", "x"}})
                                                            : Value(Dictionary{{kOpenURLOptionsSourceApplicationKey,
                                                                                c.source}}));
            break;
        }
        EXPECT_EQ(recorder->calls,
                  c.safepay.empty() ? std::vector<std::string>{} : std::vector<std::string>{"safepay " + c.safepay});
        EXPECT_EQ(app.vale->userName(), c.user);
        EXPECT_EQ(app.vale->passWord(), c.password);
        EXPECT_EQ(quickLogins, c.user ? 1 : 0);
        EXPECT_EQ(log.texts("WARNING").size(), size_t(c.warnings));
        // The rejected URLs with a password carry "pw", so a warning that quoted the URL would be
        // caught here.
        for (const std::string& line : log.texts("WARNING")) EXPECT_EQ(line.find("pw"), std::string::npos) << line;
    }
    // A text without "//" still splits, with an empty host, but an empty scheme gives no result at
    // all.
    EXPECT_EQ(splitOpenURL("a:b"), (OpenUrlParts{"a", ""}));
    EXPECT_EQ(splitOpenURL(":x"), std::nullopt);
    // Empty parts are kept, even at the end. As the password is the last part, dropping the
    // trailing empty one would turn "b" into the password.
    EXPECT_EQ(splitQuickLoginHost("QIR_QUICK&&b&"), (std::vector<std::string>{"QIR_QUICK", "", "b", ""}));
}

TEST_F(QirnSdkTest, OrientationsComeFromInfoPlist) {
    const std::string p = "UIInterfaceOrientationPortrait";
    const std::string u = "UIInterfaceOrientationPortraitUpsideDown";
    const std::string l = "UIInterfaceOrientationLandscapeLeft";
    const std::string r = "UIInterfaceOrientationLandscapeRight";
    struct Case {
        const char* name;
        // No value means the key is not written at all, which is a different case from an empty
        // list.
        std::optional<Value> list;
        // Either portrait entry contributes 2 and either landscape entry contributes both
        // landscape bits, 8 + 16 = 24. Portrait with left is therefore 2 + 24 = 26, and upside
        // down alone is 2. A list with no known entry, a value that is no list and a missing key
        // fall back to 24.
        int64_t mask;
    };
    const std::vector<Case> cases = {
        {"upside down only", Value(port::Array{u}), 2},
        {"portrait and left", Value(port::Array{p, l}), 26},
        {"all four", Value(port::Array{p, u, l, r}), 26},
        {"right only", Value(port::Array{r}), 24},
        {"portrait only", Value(port::Array{p}), 2},
        {"empty list", Value(port::Array{}), 24},
        {"unknown entries", Value(port::Array{"Sideways", 3}), 24},
        {"not a list", Value("UIInterfaceOrientationPortrait"), 24},
        {"no key", std::nullopt, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerApp& app = newApp();
        Dictionary info{{"CFBundleIdentifier", "org.example.game"}};
        if (c.list) info["UISupportedInterfaceOrientations"] = *c.list;
        // Written into the app's bundle before the facade is built and asked, so the answer comes
        // from this row's file.
        ASSERT_TRUE(port::PropertyList::writeFile(app.app.bundle() + "/Info.plist", Value(info), port::PlistFormat::Xml));
        EXPECT_EQ(sdkFor(app)->supportedInterfaceOrientations(), c.mask);
    }
}

TEST_F(QirnSdkTest, LaunchNamesMissingAndMalformedSettingsInOneErrorLine) {
    {
        // The counterpart with complete settings: no ERROR line at all. The block ends this
        // capture before the second one starts.
        ServerApp& app = newApp();
        LogCapture log;
        sdkFor(app)->didFinishLaunching();
        EXPECT_TRUE(log.texts("ERROR").empty());
    }
    port::Dictionary plist = qnPlistFor(server);
    // Three ways for a setting to be wrong: missing, a text of the wrong length (five characters),
    // and a number where a text belongs. They must share a single line, not get one each.
    plist.erase("QIRNEL_CODEC_KEYS");
    plist["QIRNEL_WEB_KEY"] = "sh0rt";  // nine characters are wanted
    plist["QIRNEL_TASK_KEY"] = 12;
    ServerApp& app = newApp(&plist);
    LogCapture log;
    sdkFor(app)->didFinishLaunching();
    const std::vector<std::string> errors = log.texts("ERROR");
    ASSERT_EQ(errors.size(), 1u);
    for (const char* key : {"QIRNEL_CODEC_KEYS", "QIRNEL_WEB_KEY", "QIRNEL_TASK_KEY"})
        EXPECT_NE(errors[0].find(key), std::string::npos) << errors[0];
    // The line may name a bad key but not quote its value, as even a malformed key may be most of
    // a real one. A setting that is in order must not be named either.
    EXPECT_EQ(errors[0].find("sh0rt"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[0].find("QIRNEL_API_HOST"), std::string::npos) << errors[0];
}

// Every line written while a login reply, a quick login and a role report pass through, at the
// most detailed level, is free of the secrets they carry.
TEST_F(QirnSdkTest, LogsOfALoginAQuickLoginAndARoleReportHoldNoSecret) {
    // The sensitive values contain the word SECRET, so a single search finds whichever of them
    // leaks, whatever field it came from.
    server.answer("login/dologin",
                  ChannelAnswer::dictionary(json(R"({"z":1,"b":"u1","c":"SECRET-pwd-reply","d":"SECRET-sign",
                                                     "sid":"SECRET-sid","tk":"SECRET-token","url":"https://box/x",
                                                     "e":"1700000000","nrz":"1"})")));
    server.answer("User/setRole", ChannelAnswer::dictionary(json(R"({"code":1,"sign":"SECRET-role-sign"})")));
    server.answer("login/setTime", ChannelAnswer::dictionary(json(R"({"z":-2,"b":"rest","tk":"SECRET-heart"})")));
    ServerApp& app = newApp();
    auto sdk = sdkFor(app);
    setLogLevel(LogDebug);
    LogCapture log;

    // Counts finished calls: 1 after the login, 3 once the role report and the online-time upload
    // have answered too.
    int done = 0;
    QNLoginAPI::LonginWithUsername(
        *app.api, "u1", "SECRET-pwd-request",
        [&](const LoginResult& r) {
            // What the login controller then stores.
            app.vale->setPassWord(r.urserPwd.text());
            app.vale->setSid(r.sid.text());
            ++done;
        },
        [&](const ReplyField&, const ReplyField&) { ++done; });
    ASSERT_TRUE(pumpUntil([&] { return done == 1; }));
    sdk->openURL("QirnelAliPayScheme1001://QIR_QUICK&u1&x&SECRET-quick", "com.example.box", Value());
    // Same user but a sender that is not the box app, so it is refused. That path writes a
    // warning, which must not show the password either.
    sdk->openURL("QirnelAliPayScheme1001://QIR_QUICK&u1&x&SECRET-quick-elsewhere", "com.other", Value());
    sdk->setUserInfoData("r1", "Ann", "3", "s1", "S 1", "", [&](int) { ++done; });
    QNLoginAPI::doUploadUserOlineTimeBlock(*app.api, [&](const ReplyField&) { ++done; });
    ASSERT_TRUE(pumpUntil([&] { return done == 3; }));
    // Shows that the first quick login took effect and the refused one did not replace it, so a
    // secret really did pass through the code being logged.
    EXPECT_EQ(app.vale->passWord(), "SECRET-quick");
    EXPECT_EQ(app.vale->loginToken(), std::nullopt);  // the password login stores no token

    const std::vector<ConsoleLine> lines = log.lines();
    // Without a lower bound, a capture that caught nothing would let the search below succeed on
    // an empty list.
    EXPECT_GE(lines.size(), 6u);  // requests and replies were logged
    for (const ConsoleLine& l : lines) EXPECT_EQ(l.text.find("SECRET"), std::string::npos) << l;
    // Nor does the defaults file hold any.
    EXPECT_EQ(runPython("import plistlib,sys; print('SECRET' in repr(plistlib.load(open(sys.argv[1],'rb'))))",
                        {app.app.defaults().filePath()}),
              "False\n");
}

}  // namespace
}  // namespace velto::test
