// The publisher statistics against a loopback server: the posts and their common fields, the
// app-start rule on the game id's length, the channel-lock query (its signed URL, the answers
// that set and keep the user-defaults flag), plain http refused unless allowed, and the pay
// extras text.
#include "app/bridge/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "port/device/identifiers.h"
#include "port/device/plist.h"
#include "port/device/user_defaults.h"
#include "port/dispatch/run_loop.h"
#include "port/net/url_session.h"
#include "runtime/core/logger.h"
#include "tests/app/bridge/bridge_test_util.h"
#include "tests/support/file_io.h"
#include "tests/support/frame_driver.h"
#include "tests/support/log_capture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/test_certificate.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

using app::Datasdk;
using app::HVDataInfo;
using namespace std::chrono_literals;

// Polls in real time (the sessions' queues answer on their own threads).
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds bound = kRealTimeBound) {
    // The predicate is tested before the clock, so one that already holds returns true whatever
    // the bound, and one that turns true during the last 5 ms sleep still counts.
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The statistics and the lock answer on their sessions' own queues and post nothing to the main
// queue: once no URL task is alive, every request they made has been answered (the server logs it
// first) and its answer handled, so what the server has not seen was never sent.
bool networkIdle() { return waitFor([] { return port::UrlSession::liveTaskCount() == 0; }); }

// Reads the defaults' file on disk instead of asking UserDefaults, so a match proves that the flag
// was written out, not just held in memory. A missing key or a value that is not text gives
// nullopt. The write follows the answer on another thread, so callers expecting a change poll this
// through waitFor.
std::optional<std::string> storedFlag() {
    const port::PlistRead r = port::PropertyList::readFile(port::UserDefaults::standard().filePath());
    const port::Value& v = r.value["HVforlogin"];
    return v.isString() ? std::optional(v.asString()) : std::nullopt;
}

// The tests share the process-wide HVDataInfo, so SetUp replaces it with a fresh one; without
// that, a role or user set by one test would show up in the posts of the next. The debug level
// stays on during a test because the assertions count log lines. The server is declared last and
// so is destroyed first, while the home directory and the log capture still exist.
class StatisticsTest : public testing::Test {
protected:
    void SetUp() override {
        setLogLevel(LogDebug);
        HVDataInfo::defaultInstance() = HVDataInfo();
    }
    void TearDown() override { setLogLevel(LogWarning); }
    // Points both hosts at the plain loopback server, which is why plain http has to be allowed
    // here. emplace keeps an entry that is already there, so a test can pass its own value for any
    // of the three keys. Call it before the first Datasdk call that should see these settings.
    void use(port::Dictionary info) {
        info.emplace("VeltoStatisticsHost", server.url(""));
        info.emplace("VeltoChannelLockHost", server.url(""));
        info.emplace("VeltoAllowPlainHttp", true);
        useAppHome(home.path(), info);
    }
    // Counts lines, not occurrences: a line holding the text twice adds one.
    size_t linesWith(const std::string& text) const {
        size_t n = 0;
        for (const ConsoleLine& l : log.lines()) n += l.text.find(text) != std::string::npos;
        return n;
    }

    LogCapture log;
    TempDir home;
    HttpServer server;
};

TEST_F(StatisticsTest, AppStartPostAndTheSignedLockQuery) {
    routeStatistics(server, R"({"code":200,"msg":"ok"})");
    use({{"HVGameId", "12345678901"}, {"CFBundleVersion", "7"}, {"fenmoracheck", true}});
    // The first argument does not reach the post: product_code below comes from HVGameId in the
    // app's info.
    Datasdk::defaultInstance().InitPost("ignored", "1300");
    ASSERT_TRUE(server.waitForRequests(2, kRealTimeBound));

    const std::vector<port::Value> posts = postsTo(server, "/v2/sdk_init");
    ASSERT_EQ(posts.size(), 1u);
    const port::Value& p = posts[0];
    EXPECT_EQ(p["type"].asString(), "success");
    EXPECT_EQ(p["product_code"].asString(), "12345678901");
    EXPECT_EQ(p["channel_code"].asString(), "fenmora");
    EXPECT_EQ(p["real_channel_code"].asString(), "1300");
    const std::string vendor = port::Identifiers::standard().identifierForVendor();
    EXPECT_EQ(p["device_id"].asString(), vendor);
    EXPECT_EQ(p["product_v"].asString(), "7");
    EXPECT_EQ(p["sdk_v"].asString(), "1.0.0");
    EXPECT_EQ(p["debug"].asString(), "fail");
    EXPECT_TRUE(p["session_id"].asString().starts_with(vendor + p["time"].asString()));

    // The post and the query may arrive in either order, so the query is picked by its path. If
    // none came, the method check stops the test before the query text is parsed.
    RecordedRequest query;
    for (const RecordedRequest& r : server.requests())
        if (r.path == "/device/query") query = r;
    ASSERT_EQ(query.method, "GET");
    // The query reads the clock for itself, just before the post reads it: on a busy machine a
    // second can have turned in between.
    const size_t at = query.query.find("&time=");
    ASSERT_NE(at, std::string::npos) << query.query;
    // Six is the length of "&time=". With "&time=1700000000&sign=..." the value starts at at + 6
    // and ends before the next '&', which gives the ten digits.
    const std::string time = query.query.substr(at + 6, query.query.find('&', at + 6) - at - 6);
    const long long postTime = std::stoll(p["time"].asString());
    EXPECT_LE(std::stoll(time), postTime);
    // The query's time may be up to five seconds older than the post's, but never newer, since the
    // query reads the clock first.
    EXPECT_GE(std::stoll(time), postTime - 5);
    // The signed text leaves out channel_id, although the query itself carries it between game_id
    // and device_id.
    const std::string signedText = "game_id=12345678901&device_id=" + vendor + "&time=" + time;
    // The digest comes from the system's md5sum, independent of the app's own hashing. printf %s
    // adds no newline, which would change the digest, and the first 32 characters are the hex
    // digits ahead of md5sum's file name column.
    const std::string md5 = runTool("printf %s " + shellQuote(signedText) + " | md5sum").substr(0, 32);
    EXPECT_EQ(query.query, "game_id=12345678901&channel_id=1300&device_id=" + vendor + "&time=" + time + "&sign=" + md5);
    // The server records a request before the client has handled its answer, so having two
    // requests does not mean that the flag is stored yet.
    ASSERT_TRUE(waitFor([&] { return storedFlag() == std::optional<std::string>("Yes"); }));
    // The request's log line names the service, not the signed query.
    EXPECT_EQ(linesWith(md5), 0u);
    // The game id must be absent from every captured line, whichever request wrote it.
    for (const ConsoleLine& l : log.lines()) EXPECT_EQ(l.text.find("12345678901"), std::string::npos) << l.text;
}

// The other side of the length rule: the 11-character id of the test above posts its start, this
// 12-character one does not.
TEST_F(StatisticsTest, GameIdOfTwelveCharactersPostsNoStartButStillAsksTheLock) {
    routeStatistics(server, R"({"code":200})");
    use({{"HVGameId", "123456789012"}});
    Datasdk::defaultInstance().InitPost("", "1200");
    ASSERT_TRUE(server.waitForRequests(1, kRealTimeBound));
    // Waiting for one request could return while a second is still on its way; only once no task
    // is alive is the count of one final.
    ASSERT_TRUE(networkIdle());
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/device/query");
    EXPECT_EQ(linesWith("DataSDK-->plist中HVGameId格式错误"), 1u);
    EXPECT_TRUE(waitFor([&] { return storedFlag() == std::optional<std::string>("Yes"); }));
}

// The steps build on each other, since the flag is not reset between them. Code 299 stores
// "false"; the 500 page, code 201 and the unreadable body leave it; the text "200" turns it to
// "Yes"; a body without a code leaves that; the text "299" turns it back. The 500 page carries
// code 200, so reading its body despite the status would show as "Yes".
TEST_F(StatisticsTest, LockAnswersSetTheFlagAndFailuresKeepIt) {
    use({{"HVGameId", "1001"}, {"fenmoracheck", true}});
    struct Step {
        HttpReply reply;
        const char* expected;
    } steps[] = {
        {{.body = R"({"code":299,"msg":"locked"})"}, "false"},
        {{.status = 500, .body = R"({"code":200})"}, "false"},  // an error page
        {{.body = R"({"code":201})"}, "false"},
        {{.body = "not json"}, "false"},
        {{.body = R"({"code":"200"})"}, "Yes"},  // the next start; a numeric text counts
        {{.body = R"({"msg":"no code"})"}, "Yes"},
        {{.body = R"({"code":"299"})"}, "false"},
    };
    for (const Step& s : steps) {
        // Counted before the call so that the wait below needs one new line. In the steps that
        // keep the flag, it already has the expected value, and polling the flag alone would pass
        // before the answer was handled.
        const size_t answered = linesWith("渠道隔离--islogin-->");
        server.route("GET", "/device/query", s.reply);
        Datasdk::defaultInstance().HVLookforChannelLock("1001", "1200");
        ASSERT_TRUE(waitFor([&] { return linesWith("渠道隔离--islogin-->") > answered; })) << s.reply.body;
        EXPECT_TRUE(waitFor([&] { return storedFlag() == std::optional<std::string>(s.expected); })) << s.reply.body;
    }
    // Only the first step's message is "locked", so one line is expected over the whole run.
    EXPECT_EQ(linesWith("DataSDK-->msg is:locked"), 1u);
}

TEST_F(StatisticsTest, PlainHttpIsRefusedUnlessAllowed) {
    routeStatistics(server, R"({"code":299})");
    // Calls useAppHome directly because use() would add the entry that allows plain http.
    useAppHome(home.path(), {{"VeltoStatisticsHost", server.url("")}, {"VeltoChannelLockHost", server.url("")},
                             {"HVGameId", "1001"}});
    Datasdk::defaultInstance().InitPost("", "1200");
    Datasdk::defaultInstance().LoginStartPost();
    const std::vector<std::string> errors = log.texts("ERROR");
    // InitPost accounts for two refusals, the start post and the lock query, and LoginStartPost
    // for the third. They are read without waiting, so the refusal has to be logged before each
    // call returns. Only the two posts add the statistics failure line.
    ASSERT_EQ(errors.size(), 3u);
    for (const std::string& e : errors) EXPECT_NE(e.find("plain http is not allowed"), std::string::npos) << e;
    EXPECT_EQ(linesWith("DataSDK-->发送数据统计失败"), 2u);
    ASSERT_TRUE(networkIdle());
    EXPECT_EQ(server.requestCount(), 0u);
    // The routed answer is code 299, which would have stored "false" had the query got through.
    EXPECT_EQ(storedFlag(), std::nullopt);
}

TEST_F(StatisticsTest, HttpsHostsAreReachedWithTheBuildsAnchorsAndAnUnknownIssuerIsRefused) {
    TempDir root, certs, otherCerts;
    ASSERT_TRUE(makeSelfSignedCertificate(certs.path(), "IP:127.0.0.1"));
    ASSERT_TRUE(makeSelfSignedCertificate(otherCerts.path(), "IP:127.0.0.1"));
    std::filesystem::create_directories(root.path() + "/device");
    // nginx looks up a static file by path alone, so this one answers the lock query whatever its
    // signed parameters are.
    writeFile(root.path() + "/device/query", R"({"code":299,"msg":"locked"})");
    std::filesystem::create_directories(root.path() + "/v2");
    writeFile(root.path() + "/v2/sdk_init", "");  // a static file: the post is answered 405
    NginxServer nginx({.root = root.path(), .tls = true, .certFile = certs.path() + "/cert.pem",
                       .keyFile = certs.path() + "/key.pem"});
    ASSERT_TRUE(nginx.ok()) << nginx.error();

    // Anchors of another issuer: the handshake fails, nothing reaches the server.
    TempDir otherHome;
    // A home of its own keeps this half's defaults file apart from the one the second half writes.
    useAppHome(otherHome.path(), {{"VeltoStatisticsHost", nginx.url("")}, {"VeltoChannelLockHost", nginx.url("")},
                                  {"VeltoTrustAnchors", otherCerts.path() + "/cert.pem"}, {"HVGameId", "1001"}});
    Datasdk::defaultInstance().InitPost("", "1200");
    ASSERT_TRUE(waitFor([&] { return linesWith("channel lock query failed") == 1; }));
    ASSERT_TRUE(waitFor([&] { return linesWith("DataSDK-->统计请求失败") == 1; }));
    EXPECT_EQ(nginx.log().size(), 0u);
    EXPECT_EQ(storedFlag(), std::nullopt);

    // The build's anchors: both requests arrive, the lock answer is stored.
    useAppHome(home.path(), {{"VeltoStatisticsHost", nginx.url("")}, {"VeltoChannelLockHost", nginx.url("")},
                             {"VeltoTrustAnchors", certs.path() + "/cert.pem"}, {"HVGameId", "1001"}});
    Datasdk::defaultInstance().InitPost("", "1200");
    ASSERT_TRUE(waitFor([&] { return storedFlag() == std::optional<std::string>("false"); }));
    // The stored flag proves only that the lock query was answered; the post may still be under
    // way, so both access log lines are awaited.
    ASSERT_TRUE(nginx.waitForLog(2));
    std::vector<std::string> lines = nginx.log();
    // Arrival order is not fixed. Sorting puts "GET" before "POST", so the indexes below hold
    // either way.
    std::sort(lines.begin(), lines.end());
    EXPECT_TRUE(lines[0].starts_with("GET /device/query?game_id=1001&channel_id=1200&")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("POST /v2/sdk_init ")) << lines[1];
}

// An https host that redirects to plain http: the post and the lock query fail as transport
// failures with one ERROR line each naming the refused location, nothing reaches the plain server
// (whose lock answer would have locked the login), and the stored flag stays as it was, whether
// or not the build allows plain http for the hosts it names.
TEST_F(StatisticsTest, RedirectsThatLeaveHttpsAreRefused) {
    HttpServer secure{{.tls = true}};
    ASSERT_TRUE(secure.ok());
    routeStatistics(server, R"({"code":299,"msg":"locked"})");
    for (const int status : {301, 302, 307, 308}) {
        for (const bool allowPlainHttp : {false, true}) {
            SCOPED_TRACE(std::to_string(status) + (allowPlainHttp ? " plain http allowed" : ""));
            // Each request is sent on to the same target on the plain server, where the lock route
            // would answer 299 if the redirect were followed.
            secure.route("", "*", [&, status](const RecordedRequest& r) {
                return HttpReply{.status = status, .headers = {{"Location", server.url(r.target)}}};
            });
            TempDir appHome;
            useAppHome(appHome.path(), {{"VeltoStatisticsHost", secure.url("")},
                                        {"VeltoChannelLockHost", secure.url("")},
                                        {"VeltoTrustAnchors", secure.anchorsPath()},
                                        {"VeltoAllowPlainHttp", allowPlainHttp},
                                        {"HVGameId", "1001"}});
            // Seeded with "Yes" because a followed redirect would store "false"; an unset or
            // already false flag could not show the difference. The log and the recorded requests
            // are cleared next so that the counts cover this round alone.
            port::UserDefaults::standard().setString("Yes", Datasdk::kForLoginKey);
            log.clear();
            secure.clearRequests();
            Datasdk::defaultInstance().InitPost("", "1200");
            ASSERT_TRUE(networkIdle());
            EXPECT_EQ(secure.requestCount(), 2u);
            EXPECT_EQ(server.requestCount(), 0u);
            std::vector<std::string> errors = log.texts("ERROR");
            // The two failures can be logged in either order; sorted, "/device/query" comes before
            // "/v2/sdk_init". The comparison is exact, so the lines must not carry the query
            // string.
            std::sort(errors.begin(), errors.end());
            EXPECT_EQ(errors, (std::vector<std::string>{"redirect refused, it leaves https: " + server.url("/device/query"),
                                                        "redirect refused, it leaves https: " + server.url("/v2/sdk_init")}));
            EXPECT_EQ(linesWith("channel lock query failed"), 1u);
            EXPECT_EQ(linesWith("DataSDK-->统计请求失败"), 1u);
            EXPECT_EQ(storedFlag(), std::optional<std::string>("Yes"));
        }
    }
}

// Follows the shared state through the calls: SetdataPost leaves the role and server that PayPost
// sends, and LoginFinishPost leaves the user that LogoutPost sends without arguments. The role
// posts are made before the login, so their user fields hold the fallback text.
TEST_F(StatisticsTest, RolePayAndLoginPostsCarryTheStateOrItsFallbacks) {
    routeStatistics(server, R"({"code":200})");
    use({{"HVGameId", "1001"}});
    Datasdk& sdk = Datasdk::defaultInstance();
    sdk.SetdataPost("levelup", "42", "Ann", "s1", "S 1", "9", "2");
    sdk.SetdataPost("other", "42", "Ann", "s1", "S 1", "10", "2");
    sdk.PayPost(std::nullopt, "g1", "Gems", 1, 6.9f);
    sdk.LoginFinishPost("u5", "Nick");
    sdk.LogoutPost();
    // Five requests: two role posts, one payment, one login and one logout.
    ASSERT_TRUE(server.waitForRequests(5, kRealTimeBound));
    const std::vector<port::Value> roles = postsTo(server, "/v2/role");
    ASSERT_EQ(roles.size(), 2u);
    // Posts travel on connections of their own: told apart by their level.
    const bool inOrder = roles[0]["level"].asString() == "9";
    const port::Value& levelup = roles[inOrder ? 0 : 1];
    const port::Value& other = roles[inOrder ? 1 : 0];
    EXPECT_EQ(levelup["type"].asString(), "levelup");
    // "levelup" is passed on as the type, while "other" leaves the field out, with the rest of the
    // post still sent.
    EXPECT_TRUE(other["type"].isNull());
    EXPECT_EQ(other["level"].asString(), "10");
    for (const char* key : {"user_id", "user_name", "platform_id", "platform_username"})
        EXPECT_EQ(levelup[key].asString(), "无") << key;
    const std::vector<port::Value> pays = postsTo(server, "/v2/pay");
    ASSERT_EQ(pays.size(), 1u);
    // An order id of nullopt is posted as "0".
    EXPECT_EQ(pays[0]["order_id"].asString(), "0");
    // The float amount is written with six decimals, so 6.9f reads "6.900000".
    EXPECT_EQ(pays[0]["amount"].asString(), "6.900000");
    EXPECT_EQ(pays[0]["price"].asString(), "1");
    EXPECT_EQ(pays[0]["count"].asString(), "1");
    EXPECT_EQ(pays[0]["role_id"].asString(), "42");
    EXPECT_EQ(pays[0]["server_name"].asString(), "S 1");
    const std::vector<port::Value> logins = postsTo(server, "/v2/user_login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["user_id"].asString(), "u5");
    EXPECT_EQ(logins[0]["platform_username"].asString(), "Nick");
    // at(0) throws when no logout post was recorded, which fails the test instead of reading past
    // an empty vector.
    EXPECT_EQ(postsTo(server, "/v2/user_logout").at(0)["user_id"].asString(), "u5");
}

// Six fields are joined by "Data-S-DK": server id, role id, server name, role name, order id and
// the game's extras. The first five are percent-encoded. With nothing set, each of these is
// "(null)", encoded as %28null%29, while absent extras leave nothing after the last separator.
TEST_F(StatisticsTest, ExtrasTextIsTheRoleAndOrderEncodedBeforeTheGamesExtras) {
    HVDataInfo& s = HVDataInfo::defaultInstance();
    EXPECT_EQ(Datasdk::extrasParamsForHV(std::nullopt, std::nullopt),
              "%28null%29Data-S-DK%28null%29Data-S-DK%28null%29Data-S-DK%28null%29Data-S-DK%28null%29Data-S-DK");
    s.serverId = "s1";
    s.gameRoleID = "42";
    s.serverName = "S 1";
    s.gameRoleName = "Ann";
    // The space in "S 1" becomes '+', as in form encoding, and the '=' of "x=1" stays because the
    // extras are appended unencoded.
    EXPECT_EQ(Datasdk::extrasParamsForHV("x=1", "A-7"), "s1Data-S-DK42Data-S-DKS+1Data-S-DKAnnData-S-DKA-7Data-S-DKx=1");
    // The non-ASCII character becomes its three UTF-8 bytes, %E5%AE%89. Of the punctuation, '*',
    // '?' and '~' pass unchanged and the rest is escaped. Empty extras still leave the closing
    // separator.
    s.gameRoleName = "安!'();:@&=+$,/%#[]*?~";
    EXPECT_EQ(Datasdk::extrasParamsForHV("", "o"),
              "s1Data-S-DK42Data-S-DKS+1Data-S-DK%E5%AE%89%21%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%25%23%5B%5D*?~"
              "Data-S-DKoData-S-DK");
}

}  // namespace
}  // namespace velto::test
