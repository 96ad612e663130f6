// Answer bodies against their bounds, through the sessions of the channel SDK and of the shell's
// bridge as they run in the app: the SDK's coded, form (POST and query) and light calls, a game
// icon, a statistics post and the channel-lock query, each against an HTTPS server on 127.0.0.1
// (its certificate under a test authority, given as the trust anchors) that answers once with a
// good body, then with that body repeated without end, then with gzip inflating to 4 GiB. The good
// body reaches the call's success; each hostile one fails the call once, through the failure path
// the call has for network errors, with the process's resident size flat.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/secure_http.h"
#include "app/bridge/statistics.h"
#include "channel_sdk/api/transports.h"
#include "channel_sdk/ui/game_icon.h"
#include "port/device/user_defaults.h"
#include "port/dispatch/run_loop.h"
#include "port/gl/png.h"
#include "runtime/core/logger.h"
#include "tests/app/bridge/bridge_test_util.h"
#include "tests/support/channel_codec.h"
#include "tests/support/file_io.h"
#include "tests/support/http_server.h"
#include "tests/support/idle_barrier.h"
#include "tests/support/log_capture.h"
#include "tests/support/resident_peak.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zeros_zip.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;
using port::Value;

// What one call came to, read after the process went idle.
struct CallOutcome {
    int successes = 0;
    int failures = 0;
    // The error code the call's failure named (0 when it names none).
    int errorCode = 0;
};

// A good body several times over in one piece: the server sends the piece again and again, so the
// client meets a reply that starts well and never ends.
std::string repeated(const std::string& body) {
    std::string out;
    while (out.size() < (64u << 10)) out += body;
    return out;
}

class SessionBoundTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        port::MainLoop::main().reset();
        setLogLevel(LogDebug);
        useAppHome(home.path(), {{"VeltoStatisticsHost", server.url("")},
                                 {"VeltoChannelLockHost", server.url("")},
                                 {"VeltoTrustAnchors", server.anchorsPath()}});
        config = {.baseUrl = server.url("/sdkapicoupon2/"),
                  .codecKeys = sdk::CodecKeys::fromText(kTestCodecKeys),
                  .trustAnchors = server.anchorsPath(),
                  .allowHttp = false};
        ASSERT_TRUE(config.codecKeys);
        icons.trustAnchors = server.anchorsPath();
        // 4 GiB of zeros in some 4 MB of gzip, made once for every row.
        bomb = gzipOfZeros(uint64_t(4) << 30);
    }
    void TearDown() override {
        setLogLevel(LogWarning);
        port::MainLoop::main().reset();
    }

    size_t linesWith(const std::string& text) const {
        size_t n = 0;
        for (const ConsoleLine& l : log.lines()) n += l.text.find(text) != std::string::npos;
        return n;
    }

    LogCapture log;
    TempDir home{"bound-home"};
    HttpServer server{HttpServer::Options{.tls = true}};
    sdk::TransportConfig config;
    sdk::WebImageSettings icons;
    std::string bomb;
};

TEST_F(SessionBoundTest, EndlessAndInflatingAnswersFailEachCallOnceWithinMemory) {
    sdk::NetWorkManager coded(config);
    sdk::BRVVizNetTool form(config);
    std::shared_ptr<sdk::BRVNetTool> light = sdk::BRVNetTool::create(config);
    const std::string keys(kTestCodecKeys);
    const std::string json = R"({"a":1,"b":"ok"})";
    const Value parameters = Value(port::Dictionary{{"u", "player"}});

    // Outcomes of the SDK's calls, through their success and failure blocks.
    CallOutcome outcome;
    sdk::ReplySuccess success = [&](const Value&) { ++outcome.successes; };
    sdk::ReplyFailure failure = [&](const port::UrlError& e) {
        ++outcome.failures;
        outcome.errorCode = e.code;
    };
    auto view = std::make_shared<port::ui::ImageView>(port::ui::Rect{0, 0, 40, 40});
    const std::string flagKey = "HVforlogin";

    TempDir pictures{"bound-picture"};
    const std::vector<uint8_t> pixels(16 * 16 * 4, 0x7f);
    std::string error;
    ASSERT_TRUE(port::png::write(pictures.file("icon.png"), pixels.data(), pixels.size(), 16, 16, &error)) << error;
    const std::string png = readFile(pictures.file("icon.png"));

    struct Call {
        const char* name;
        std::string path;         // where the server answers
        std::string body;         // a good answer
        std::string contentType;  // of the answers
        // Starts the call at the server's URL for path.
        std::function<void(const std::string& url)> start;
        // What the call came to, once the process is idle (the SDK's calls fill `outcome`).
        std::function<CallOutcome()> read;
        int64_t bound;  // the bound its session sets
        // The failure names its error (the statistics' line does not).
        bool namesError = true;
    };
    const auto fromBlocks = [&] { return outcome; };
    const Call calls[] = {
        {"coded call", "/sdkapicoupon2/login/dologin", encodeCodedBody(json, keys, LineBreaks::None), "text/html",
         [&](const std::string& url) { coded.POST(url, parameters, success, failure); }, fromBlocks,
         sdk::kReplyBodyBound},
        {"form call", "/sdkapicoupon2/Sdkhome/bookinglist", json, "application/json",
         [&](const std::string& url) { form.requestWithURLString(url, parameters, 0, success, failure); }, fromBlocks,
         sdk::kReplyBodyBound},
        {"form query", "/sdkapicoupon2/Sdkhome/mybookinglist", json, "application/json",
         [&](const std::string& url) { form.requestWithURLString(url, parameters, 1, success, failure); }, fromBlocks,
         sdk::kReplyBodyBound},
        {"light call", "/sdkapicoupon2/Index/adddllog", gzipBytes(json), "text/html",
         [&](const std::string& url) { light->POST(url, parameters, success, failure); }, fromBlocks,
         sdk::kReplyBodyBound},
        {"game icon", "/icons/game.png", png, "image/png",
         [&](const std::string& url) { sdk::setGameIconWithUrlStr(view, url, "", icons, port::Bundle::main(), 2); },
         [&] {
             // The image shown, or the placeholder kept (here none) with the error's line.
             CallOutcome o;
             o.successes = view->image() ? 1 : 0;
             o.failures = int(linesWith("game icon not loaded, " + server.url("/icons/game.png")));
             if (o.failures && linesWith("Code=" + std::to_string(port::kUrlErrorDataLengthExceedsMaximum)))
                 o.errorCode = port::kUrlErrorDataLengthExceedsMaximum;
             return o;
         },
         sdk::kWebImageBodyBound},
        {"statistics post", "/v2/user_login", R"({"code":0})", "application/json",
         [&](const std::string& url) {
             EXPECT_EQ(app::Datasdk::httpRequestAsyn(port::Dictionary{{"type", "start"}}, url, true), 0);
         },
         [&] {
             // The completion logs the answer or its failure.
             CallOutcome o;
             o.successes = int(linesWith("请求-->"));
             o.failures = int(linesWith("DataSDK-->统计请求失败"));
             return o;
         },
         app::kBridgeReplyBound, false},
        {"channel lock", "/device/query", R"({"code":200,"msg":"ok"})", "application/json",
         [&](const std::string&) { app::Datasdk::defaultInstance().HVLookforChannelLock("12345", "1300"); },
         [&] {
             // The flag set, or the failure's line with the flag as it was.
             CallOutcome o;
             o.successes = port::UserDefaults::standard().stringForKey(flagKey) == std::optional<std::string>("Yes");
             o.failures = int(linesWith("channel lock query failed"));
             if (o.failures && linesWith("bound of " + std::to_string(app::kBridgeReplyBound) + " bytes"))
                 o.errorCode = port::kUrlErrorDataLengthExceedsMaximum;
             return o;
         },
         app::kBridgeReplyBound},
    };

    enum class Answer { Good, Endless, Bomb };
    for (const Call& call : calls) {
        for (const Answer answer : {Answer::Good, Answer::Endless, Answer::Bomb}) {
            const char* kind = answer == Answer::Good ? "good" : answer == Answer::Endless ? "endless" : "gzip bomb";
            SCOPED_TRACE(std::string(call.name) + ", " + kind);
            HttpReply reply{.headers = {{"Content-Type", call.contentType}}};
            if (answer == Answer::Good) reply.body = call.body;
            if (answer == Answer::Endless) {
                reply.body = repeated(call.body);
                reply.endless = true;
            }
            if (answer == Answer::Bomb) {
                reply.headers.push_back({"Content-Encoding", "gzip"});
                reply.body = bomb;
                // Sent in pieces from one copy: the server's worker keeps no second and third
                // copy of the 4 MB in its own heap, which would count against the client here.
                reply.pieceSize = 64 << 10;
            }
            server.route("", call.path, reply);
            outcome = {};
            view->setImage(nullptr);
            port::UserDefaults::standard().setObject(Value(), flagKey);
            log.clear();

            const ResidentPeak peak;
            call.start(server.url(call.path));
            ASSERT_TRUE(runUntilIdle());
            const CallOutcome got = call.read();
            if (answer == Answer::Good) {
                EXPECT_EQ(got.successes, 1);
                EXPECT_EQ(got.failures, 0);
                continue;
            }
            EXPECT_EQ(got.successes, 0);
            EXPECT_EQ(got.failures, 1);
            // The bound's error, not any other, where the failure names one.
            EXPECT_EQ(got.errorCode, call.namesError ? port::kUrlErrorDataLengthExceedsMaximum : 0);
            // Flat: the bound's bytes and their copies (a text that doubles as it grows, the reply
            // handed on), nothing like the body's size. An instrumented build keeps freed memory
            // resident for a while, so there only the growth over the stretch counts.
            if (kQuarantineKb == 0) EXPECT_LT(peak.peakKb(), 300 * 1024) << "from " << peak.startKb() << " kB";
            EXPECT_LT(peak.growthKb(), 4 * call.bound / 1024 + 32 * 1024 + kQuarantineKb)
                << "from " << peak.startKb() << " kB";
        }
    }
}

}  // namespace
}  // namespace velto::test
