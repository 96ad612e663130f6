// The three transports against a real server on 127.0.0.1: what arrives (URL, method, headers,
// the coded body as Python decodes it, form bodies and queries as Python parses them), which
// replies count as success, the 10 s time-out on the virtual clock, https through nginx with the
// test certificate as anchors (and refused for an unknown issuer), plain http refused, calls
// that must send nothing, and log lines that name paths and sizes only.
#include "channel_sdk/api/transports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "channel_sdk/api/endpoints.h"
#include "port/base/json.h"
#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"
#include "tests/channel_sdk/api/coded_body.h"
#include "tests/support/frame_driver.h"
#include "tests/support/http_server.h"
#include "tests/support/idle_barrier.h"
#include "tests/support/log_capture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using namespace channel_sdk;
using port::Dictionary;
using port::Value;

// What a call reported; callbacks run on the main queue, which the test pumps.
struct Outcome {
    // Counts instead of flags, so a callback that runs twice shows up as 2 and fails a test that
    // expects exactly 1. The reply and the error keep only the latest value.
    int successes = 0;
    int failures = 0;
    Value reply;
    port::UrlError error;

    // The callback holds a plain pointer to this Outcome, so the object has to stay where it is
    // and outlive each call that may still report to it. A copy would not receive the results.
    ReplySuccess success() {
        return [this](const Value& v) {
            ++successes;
            reply = v;
        };
    }
    ReplyFailure failure() {
        return [this](const port::UrlError& e) {
            ++failures;
            error = e;
        };
    }
    int calls() const { return successes + failures; }
};

// Real time allowed for what a test waits for (a request at the server, an answer at the
// callbacks): only a hang reaches it, on a loaded two-core machine under the sanitizers too.
constexpr std::chrono::milliseconds kHangBound = 60s;

// Runs the main loop on the calling thread until the predicate holds, and returns false when the
// bound passes first. Callbacks run inside this call, on the test's own thread, which is why
// Outcome needs no lock.
bool pump(const std::function<bool()>& pred, std::chrono::milliseconds bound = kHangBound) {
    return port::MainLoop::main().runUntil(pred, bound);
}

// Holds the answers of a route on the server's threads until the test opens it. The owner opens
// it when it goes, so a test that fails early never leaves the server's stop waiting.
class TransportAnswerGate {
public:
    // Copying is ruled out because the destructor opens the gate: a copy that went out of scope
    // would release the answers the other one still means to hold.
    TransportAnswerGate() = default;
    TransportAnswerGate(const TransportAnswerGate&) = delete;
    TransportAnswerGate& operator=(const TransportAnswerGate&) = delete;
    ~TransportAnswerGate() { open(); }

    // For a route's handler: counts the answer as held and returns once the gate is open.
    std::function<void()> holder() {
        // Captures the shared state by value and not the gate itself. The server belongs to the
        // fixture and outlives a gate declared in a test body, so a handler still registered or
        // still returning keeps a live mutex and condition variable.
        return [state = state_] {
            std::unique_lock lock(state->mutex);
            ++state->held;
            // Test and handler threads wait on the same condition variable for different
            // conditions, so everyone is woken and each checks its own predicate again.
            state->changed.notify_all();
            // The predicate is checked before sleeping, so an answer that comes after open()
            // passes straight through. Nothing sets the flag back to false: a gate opens once.
            state->changed.wait(lock, [&] { return state->open; });
        };
    }
    // Waits in real time until count answers are held; false on time-out.
    bool waitForHeld(size_t count, std::chrono::milliseconds bound = kHangBound) {
        std::unique_lock lock(state_->mutex);
        // The held count only grows and is not lowered when an answer is released, so this means
        // "at least this many have reached the gate so far", not "this many are waiting now".
        return state_->changed.wait_for(lock, bound, [&] { return state_->held >= count; });
    }
    void open() {
        // The flag changes under the mutex, so a handler that has just found the gate closed
        // cannot miss the wake-up. Opening twice does no harm, which the destructor relies on
        // after an explicit open().
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }

private:
    // Kept apart from the gate and shared with the handlers, because either side may be the last
    // to use it.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        size_t held = 0;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};


// Expected replies go through the parser too, so the tests compare values and not the spelling of
// the JSON text.
Value json(const std::string& text) { return port::parseJson(text).value(); }

// The light form is the JSON packed with gzip alone. BRVNetTool takes it and NetWorkManager does
// not; for the coded form that pythonReply builds it is the other way round.
std::string lightReply(const std::string& json) { return pythonPack(json, "gzip"); }

class TransportTest : public testing::Test {
protected:
    // The main loop is shared by the whole process, so it is reset on both sides of a test to keep
    // queued work from reaching the next one. The debug level lets the log checks see the detailed
    // lines as well as warnings and errors.
    void SetUp() override {
        port::MainLoop::main().reset();
        setLogLevel(LogDebug);
    }
    void TearDown() override {
        setLogLevel(LogWarning);
        port::MainLoop::main().reset();
    }

    // Plain http is allowed here because the fixture's server speaks nothing else; tests of the
    // refusal change a copy. The base URL ends in a slash, so paths are appended without a leading
    // one: "User/setRole" becomes "/sdkapicoupon2/User/setRole" on the server.
    TransportConfig config() const {
        return {.baseUrl = server.url("/sdkapicoupon2/"), .codecKeys = testCodecKeys(), .trustAnchors = "",
                .allowHttp = true};
    }
    std::string url(std::string_view path) const { return config().baseUrl + std::string(path); }

    // One "tag:text" line per entry, in one string. It serves as the failure message of many
    // checks and as the text that is searched for leaked secrets.
    std::string joinedLog() const {
        std::string all;
        for (const ConsoleLine& l : log.lines()) all += l.tag + ":" + l.text + "\n";
        return all;
    }

    // Declared before the server, so it is destroyed after it and still captures whatever is
    // logged while the server stops.
    LogCapture log;
    HttpServer server;
};

TEST_F(TransportTest, CodedPostsArriveExactlyAndTheirRepliesDecode) {
    // Both replies are labelled text/html although they carry packed bytes: the transports have to
    // decode the body whatever its declared type.
    server.route("POST", "/sdkapicoupon2/login/dologin",
                 HttpReply{.headers = {{"Content-Type", "text/html"}}, .body = pythonReply(R"({"z":1,"x":"登录成功"})")});
    server.route("POST", "/sdkapicoupon2/User/setRole",
                 HttpReply{.headers = {{"Content-Type", "text/html"}}, .body = lightReply(R"({"a":1})")});
    NetWorkManager manager(config());
    auto tool = BRVNetTool::create(config());
    // The slash in "c" is there for the escaping check below: it must travel as "\/" inside the
    // JSON text.
    const Value params = Dictionary{{"a", "user"}, {"b", std::string(60, 'p')}, {"c", "/"}};
    Outcome coded, light;
    // PostCouponURL takes a path and adds the base URL itself, while POST wants the full URL. The
    // first call is finished before the second starts, so the server's records come in a known
    // order and can be checked by index.
    manager.PostCouponURL(apiPath(ApiPath::LoginDologin), params, coded.success(), coded.failure());
    ASSERT_TRUE(pump([&] { return coded.calls() == 1; }));
    tool->POST(url("User/setRole"), params, light.success(), light.failure());
    ASSERT_TRUE(pump([&] { return light.calls() == 1; }));

    EXPECT_EQ(coded.successes, 1);
    EXPECT_EQ(coded.reply, json(R"({"z":1,"x":"登录成功"})"));
    EXPECT_EQ(light.successes, 1);
    EXPECT_EQ(light.reply, json(R"({"a":1})"));

    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    std::vector<std::string> bodies;
    for (const RecordedRequest& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.header("Content-Type"), "text/html");
        // The packing belongs to the body format and is not announced as an HTTP content encoding,
        // so the server must see the bytes as they were sent, with a matching Content-Length.
        EXPECT_EQ(r.header("Content-Encoding"), "");
        EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
        bodies.push_back(r.body);
    }
    EXPECT_EQ(requests[0].target, "/sdkapicoupon2/login/dologin");
    EXPECT_EQ(requests[1].target, "/sdkapicoupon2/User/setRole");
    const std::string expected = "{\"a\":\"user\",\"b\":\"" + std::string(60, 'p') + "\",\"c\":\"\\/\"}";
    for (const DecodedRequest& d : pythonDecode(bodies)) {
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.json, expected);
    }
}

TEST_F(TransportTest, WhichCodedRepliesCountAsSuccess) {
    const std::string coded = pythonReply(R"({"z":0,"x":"失败"})");
    const std::string light = lightReply(R"({"z":0})");
    struct Case {
        const char* name;
        HttpReply reply;
        bool managerSucceeds;  // NetWorkManager: a decodable coded body, whatever the status
        bool toolSucceeds;     // BRVNetTool: the whole body in the light form, whatever the status
    };
    // Each reply goes to both transports. In the last case the cut falls 5 bytes into the second
    // copy, so one complete coded body has arrived before the connection breaks; "cut short" stops
    // halfway through the only copy and leaves nothing to decode.
    const std::vector<Case> cases = {
        {"coded 200", {.body = coded}, true, false},
        {"coded 500", {.status = 500, .body = coded}, true, false},
        {"light 500", {.status = 500, .body = light}, false, true},
        {"light in pieces", {.body = light, .pieceSize = 7, .pieceDelay = 2ms}, false, true},
        {"empty 200", {}, false, false},
        {"not coded", {.body = "<html>busy</html>"}, false, false},
        {"cut short", {.body = coded, .cutAfter = coded.size() / 2}, false, false},
        // A body that decodes and an error with it (the connection broke after the gzip stream
        // ended): the body wins.
        {"a whole body, then a cut", {.body = coded + coded, .cutAfter = coded.size() + 5}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", "*", c.reply);
        NetWorkManager manager(config());
        auto tool = BRVNetTool::create(config());
        Outcome m, t;
        manager.POST(url("Sdkmsg/getmsg"), Dictionary{{"a", 1}}, m.success(), m.failure());
        tool->POST(url("Sdkmsg/getmsg"), Dictionary{{"a", 1}}, t.success(), t.failure());
        ASSERT_TRUE(pump([&] { return m.calls() == 1 && t.calls() == 1; }));
        // The pump returns as soon as each transport has reported once. Running on until idle
        // gives a second, unwanted callback the chance to arrive before the counts are checked.
        ASSERT_TRUE(runUntilIdle());
        EXPECT_EQ(m.successes, c.managerSucceeds ? 1 : 0);
        EXPECT_EQ(t.successes, c.toolSucceeds ? 1 : 0);
        EXPECT_EQ(m.calls(), 1);
        EXPECT_EQ(t.calls(), 1);
        if (c.managerSucceeds) {
            EXPECT_EQ(m.reply, json(R"({"z":0,"x":"失败"})"));
        } else {
            // A transport error when there was one, else the body's failure to decode.
            EXPECT_EQ(m.error.code == port::kUrlErrorCannotDecodeContentData, !c.reply.cutAfter) << m.error.code;
        }
        // Checked outside the branch above because of "a whole body, then a cut": there the
        // manager succeeds, yet the tool must still fail, and with the transport's error.
        if (c.reply.cutAfter) {
            EXPECT_NE(t.error.code, port::kUrlErrorCannotDecodeContentData);  // the transport's error
        }
        if (c.toolSucceeds) {
            EXPECT_EQ(t.reply, json(R"({"z":0})"));
        }
    }
}

TEST_F(TransportTest, CodedCallsTimeOutAfterTenSecondsOfTheClock) {
    port::VirtualClock& clock = retainedVirtualClock();
    // Installed before the transports are made and the requests start, so their time-outs are
    // measured on the virtual clock from the beginning.
    port::ScopedClock scoped(clock);
    // The delay is longer than the 10.1 s the clock moves in this test, so no answer can get in
    // ahead of the time-out.
    server.route("POST", "*", HttpReply{.body = pythonReply("{}"), .delay = 20s});
    NetWorkManager manager(config());
    auto tool = BRVNetTool::create(config());
    Outcome m, t;
    manager.POST(url("login/setTime"), Dictionary{}, m.success(), m.failure());
    tool->POST(url("login/setTime"), Dictionary{}, t.success(), t.failure());
    ASSERT_TRUE(server.waitForRequests(2, kHangBound));
    // The engine notes a sent body (a sign of life that restarts the 10 s) in the turn that sent
    // it, which may end after the server has read the request: once a whole turn has run, both
    // transfers were last alive at the clock's start, and the clock may move.
    ASSERT_TRUE(urlEngineTurn(kHangBound));
    // Stops 100 ms short of the limit. The next step of 200 ms brings the total to 10.1 s, so the
    // time-out has to fall between the two checks.
    clock.advance(9900ms);
    // The engine has looked at the clock since; the two answers wait 20 s at the server.
    ASSERT_TRUE(urlEngineTurn(kHangBound));
    // The two delayed answers would otherwise keep the loop from counting as idle, so they are
    // declared as held. Everything else must have run before "no callbacks yet" means anything.
    ASSERT_TRUE(runUntilIdle({.heldTasks = 2, .realBound = kHangBound}));
    EXPECT_EQ(m.calls() + t.calls(), 0);
    clock.advance(200ms);
    ASSERT_TRUE(urlEngineTurn(kHangBound));
    // No held tasks are declared this time: once both calls have timed out, the loop has to come
    // to rest with nothing left over.
    ASSERT_TRUE(runUntilIdle({.realBound = kHangBound}));
    EXPECT_EQ(m.calls(), 1);
    EXPECT_EQ(t.calls(), 1);
    EXPECT_EQ(m.failures, 1);
    EXPECT_EQ(t.failures, 1);
    EXPECT_TRUE(m.error.isTimedOut());
    EXPECT_TRUE(t.error.isTimedOut());
}

TEST_F(TransportTest, FormBodiesAndQueriesArriveWholeAndOnlyJsonFromA2xxSucceeds) {
    const Dictionary params = {{"username", "张三&李四"}, {"content", "1+1=2 好 😀👍🏽"}, {"pagecode", 1}};
    // Listed in key order, although the dictionary above starts with "username", and the number 1
    // is expected as the text "1". The values contain "&", "+" and "=", which would split or
    // change the pairs if they were not escaped.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"content", "1+1=2 好 😀👍🏽"}, {"pagecode", "1"}, {"username", "张三&李四"}};
    // The empty method lets this one route answer the POST and both GETs.
    server.route("", "/sdkapicoupon2/Sdkcomments/get",
                 HttpReply{.headers = {{"Content-Type", "application/json; charset=utf-8"}},
                           .body = R"({"code":1,"data":[]})"});
    BRVVizNetTool tool(config());
    Outcome post, get, getWithQuery;
    // PostWithURLString takes a path below the base URL; requestWithURLString takes a full URL and
    // a number for the method, where 1 sends a GET.
    tool.PostWithURLString("Sdkcomments/get", params, post.success(), post.failure());
    tool.requestWithURLString(url("Sdkcomments/get"), params, 1, get.success(), get.failure());
    tool.requestWithURLString(url("Sdkcomments/get?type=ios"), params, 1, getWithQuery.success(),
                              getWithQuery.failure());
    ASSERT_TRUE(pump([&] { return post.calls() + get.calls() + getWithQuery.calls() == 3; }));
    for (const Outcome* o : {&post, &get, &getWithQuery}) {
        EXPECT_EQ(o->successes, 1);
        EXPECT_EQ(o->reply, json(R"({"code":1,"data":[]})"));
    }
    std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The three calls overlap, so their order of arrival is not fixed. Sorting by target fixes the
    // order of the GETs: "get?content=..." comes before "get?type=ios&...", so gets[0] is the one
    // whose URL had no query of its own.
    std::sort(requests.begin(), requests.end(),
              [](const RecordedRequest& a, const RecordedRequest& b) { return a.target < b.target; });
    // POST: the form in the body, nothing in the URL.
    const RecordedRequest* p = nullptr;
    std::vector<const RecordedRequest*> gets;
    for (const RecordedRequest& r : requests) {
        if (r.method == "POST")
            p = &r;
        else
            gets.push_back(&r);
    }
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(p->target, "/sdkapicoupon2/Sdkcomments/get");
    EXPECT_EQ(p->header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(pythonForm(p->body), pairs);
    // GET: the same pairs in the query, after one the URL had.
    EXPECT_EQ(pythonForm(gets[0]->query), pairs);
    EXPECT_EQ(gets[0]->body, "");
    EXPECT_TRUE(gets[1]->query.starts_with("type=ios&")) << gets[1]->query;
    // "type=ios&" is 9 characters long; what follows must be exactly the pairs of the other GET.
    EXPECT_EQ(pythonForm(gets[1]->query.substr(9)), pairs);
}

TEST_F(TransportTest, FormFailuresAreLoggedAndMethodTwoIsSilent) {
    struct Case {
        const char* name;
        HttpReply reply;
        int code;
    };
    // The first two bodies are good JSON, so it is the status or the content type that makes them
    // fail. The 500 is reported as a bad server response, the other three as content that cannot
    // be decoded.
    const std::vector<Case> cases = {
        {"500 with JSON", {.status = 500, .headers = {{"Content-Type", "application/json"}}, .body = R"({"code":1})"},
         port::kUrlErrorBadServerResponse},
        {"plain text", {.headers = {{"Content-Type", "text/plain"}}, .body = R"({"code":1})"},
         port::kUrlErrorCannotDecodeContentData},
        {"a bare string", {.headers = {{"Content-Type", "text/html"}}, .body = R"("ok")"},
         port::kUrlErrorCannotDecodeContentData},
        {"empty", {.headers = {{"Content-Type", "application/json"}}}, port::kUrlErrorCannotDecodeContentData},
    };
    BRVVizNetTool tool(config());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("", "*", c.reply);
        // The lines are counted for each case, so those of the case before must be gone.
        log.clear();
        Outcome post, get, wrapped;
        tool.requestWithURLString(url("Sdkdetail/fuli"), Dictionary{{"gid", 7}}, 0, post.success(), post.failure());
        tool.requestWithURLString(url("Sdkdetail/fuli"), Dictionary{{"gid", 7}}, 1, get.success(), get.failure());
        tool.PostWithURLString("Sdkdetail/fuli", Dictionary{{"gid", 8}}, wrapped.success(), wrapped.failure());
        ASSERT_TRUE(pump([&] { return post.calls() + get.calls() + wrapped.calls() == 3; }));
        for (const Outcome* o : {&post, &get, &wrapped}) {
            EXPECT_EQ(o->failures, 1);
            EXPECT_EQ(o->error.code, c.code);
        }
        const std::string line = "Error Domain=URLErrorDomain Code=" + std::to_string(c.code);
        const std::vector<std::string> warnings = log.texts("WARNING");
        // Whole lines are compared, so a line with the "error = " prefix does not count as the
        // bare one. The three calls together log three prefixed lines and a single bare one.
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "error = " + line), 3) << joinedLog();
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), line), 1) << joinedLog();
    }

    // The loop above has left its requests on record; they are cleared so that the count at the
    // end speaks for these two calls alone.
    server.clearRequests();
    Outcome silent;
    tool.requestWithURLString(url("Sdkdetail/fuli"), Dictionary{{"gid", 7}}, 2, silent.success(), silent.failure());
    tool.requestWithURLString(url("Sdkdetail/fuli"), Dictionary{{"gid", 7}}, -1, silent.success(), silent.failure());
    // Neither callback is expected, so there is no condition to pump for: the test lets all work
    // finish and then checks that nothing happened.
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(silent.calls(), 0);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TransportTest, CallsThatMustSendNothingFail) {
    // The key table is taken away altogether, not replaced by an empty one.
    TransportConfig noKeys = config();
    noKeys.codecKeys.reset();
    TransportConfig noHttp = config();
    noHttp.allowHttp = false;
    struct Case {
        const char* name;
        TransportConfig config;
        std::string url;
        Value params;
        int code;
        const char* logged;  // the tag of the line that says why
    };
    const std::vector<Case> cases = {
        {"no key table", noKeys, url("login/dologin"), Dictionary{}, port::kUrlErrorUnknown, "WARNING"},
        {"parameters that are not a dictionary", config(), url("login/dologin"), Value("text"),
         port::kUrlErrorUnknown, "ERROR"},
        {"plain http", noHttp, url("login/dologin"), Dictionary{}, kUrlErrorSecureConnectionRequired, "ERROR"},
        {"another scheme", config(), "ftp://127.0.0.1/sdkapicoupon2/login/dologin", Dictionary{},
         port::kUrlErrorUnsupportedURL, "ERROR"},
    };
    // Any method and path gets a reply that NetWorkManager can decode, so a request that slipped
    // out would turn its expected failure into a success as well as being counted.
    server.route("", "*", HttpReply{.body = pythonReply("{}")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        NetWorkManager manager(c.config);
        auto tool = BRVNetTool::create(c.config);
        Outcome m, t;
        manager.POST(c.url, c.params, m.success(), m.failure());
        tool->POST(c.url, c.params, t.success(), t.failure());
        // Even when nothing is sent, the failure is delivered through the main loop, so it has to
        // be pumped for like a real answer.
        ASSERT_TRUE(pump([&] { return m.calls() == 1 && t.calls() == 1; }));
        EXPECT_EQ(m.failures, 1);
        EXPECT_EQ(t.failures, 1);
        EXPECT_EQ(m.error.code, c.code);
        EXPECT_EQ(t.error.code, c.code);
        EXPECT_FALSE(log.texts(c.logged).empty()) << joinedLog();
    }
    // The form transport refuses plain http the same way.
    BRVVizNetTool viz(noHttp);
    Outcome v;
    viz.PostWithURLString("Sdkdetail/fuli", Dictionary{}, v.success(), v.failure());
    ASSERT_TRUE(pump([&] { return v.calls() == 1; }));
    EXPECT_EQ(v.error.code, kUrlErrorSecureConnectionRequired);
    ASSERT_TRUE(runUntilIdle());
    // The requests are not cleared between cases, so this one check covers every call of the test,
    // the form transport's included.
    EXPECT_EQ(server.requestCount(), 0u);
    const std::vector<std::string> errors = log.texts("ERROR");
    ASSERT_FALSE(errors.empty());
    // The last case of the loop has left its own ERROR lines, so only the newest one is compared.
    // It names the path without scheme, host or port.
    EXPECT_EQ(errors.back(), "request refused, plain http is not allowed: /sdkapicoupon2/Sdkdetail/fuli");
}

TEST_F(TransportTest, HttpsWithTheConfiguredAnchorsAndAnUnknownIssuerRefused) {
    TempDir root, certs, otherCerts;
    ASSERT_TRUE(makeSelfSignedCertificate(certs.path(), "IP:127.0.0.1"));
    ASSERT_TRUE(makeSelfSignedCertificate(otherCerts.path(), "IP:127.0.0.1"));
    // nginx ends the TLS connection and passes requests on to the plain server. A request recorded
    // there has therefore got through the handshake, and a count of 0 shows that the refusal came
    // before any request was passed on.
    NginxServer nginx({.root = root.path(), .tls = true, .certFile = certs / "cert.pem", .keyFile = certs / "key.pem",
                       .serverConfig = "location /sdkapicoupon2/ { proxy_pass http://127.0.0.1:" +
                                       std::to_string(server.port()) + "; }"});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    // Each path answers in the form its transport accepts: coded for NetWorkManager, JSON for the
    // form tool, light for BRVNetTool. A failure below is then down to the connection and not the
    // body.
    server.route("", "/sdkapicoupon2/login/dologin", HttpReply{.body = pythonReply(R"({"z":1})")});
    server.route("", "/sdkapicoupon2/Server/lists2",
                 HttpReply{.headers = {{"Content-Type", "application/json"}}, .body = R"({"code":1})"});
    server.route("", "/sdkapicoupon2/login/setTime", HttpReply{.body = lightReply(R"({"a":1})")});

    struct Case {
        const char* name;
        std::string anchors;
        bool reaches;
    };
    for (const Case& c : {Case{"the test certificate", certs / "cert.pem", true},
                          Case{"another issuer", otherCerts / "cert.pem", false},
                          Case{"the system's anchors", "", false}}) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        // Plain http is switched off, which shows that https does not depend on that setting.
        const TransportConfig tls{.baseUrl = nginx.url("/sdkapicoupon2/"), .codecKeys = testCodecKeys(),
                                  .trustAnchors = c.anchors, .allowHttp = false};
        NetWorkManager manager(tls);
        BRVVizNetTool viz(tls);
        auto tool = BRVNetTool::create(tls);
        Outcome m, v, t;
        manager.PostCouponURL("login/dologin", Dictionary{{"a", "u"}}, m.success(), m.failure());
        viz.PostWithURLString("Server/lists2", Dictionary{{"gid", 1}}, v.success(), v.failure());
        tool->POST(tls.baseUrl + "login/setTime", Dictionary{}, t.success(), t.failure());
        ASSERT_TRUE(pump([&] { return m.calls() + v.calls() + t.calls() == 3; }));
        EXPECT_EQ(m.successes + v.successes + t.successes, c.reaches ? 3 : 0);
        EXPECT_EQ(server.requestCount(), c.reaches ? 3u : 0u);
        if (!c.reaches) {
            // A refused certificate may surface as either code, so both are accepted.
            for (const Outcome* o : {&m, &v, &t})
                EXPECT_TRUE(o->error.code == port::kUrlErrorServerCertificateUntrusted ||
                            o->error.code == port::kUrlErrorSecureConnectionFailed)
                    << o->error.code;
        }
    }
}

// An https server whose every answer redirects to the plain one: each transport's call ends in
// its failure callback with the transport error, one ERROR line names each refused location
// (without its query), and nothing reaches the plain server, whether or not plain http is allowed
// for the URLs the settings name.
TEST_F(TransportTest, RedirectsThatLeaveHttpsFailThroughTheFailureCallback) {
    HttpServer secure{{.tls = true}};
    ASSERT_TRUE(secure.ok());
    // The plain server has a good answer ready for both methods, since a client that follows a 301
    // or 302 may turn a POST into a GET. A redirect that was followed would show up as a success
    // and as a recorded request.
    server.route("POST", "*", HttpReply{.body = pythonReply(R"({"z":1})")});
    server.route("GET", "*", HttpReply{.headers = {{"Content-Type", "application/json"}}, .body = R"({"code":1})"});
    for (const int status : {301, 302, 307, 308}) {
        for (const bool allowHttp : {false, true}) {
            SCOPED_TRACE(std::to_string(status) + (allowHttp ? " plain http allowed" : ""));
            // The status is captured by value because the handler stays registered after the loop
            // variable is gone. The Location repeats the whole target, query included, so the
            // GET's "sign" value is in it and the log has to leave it out.
            secure.route("", "*", [&, status](const RecordedRequest& r) {
                return HttpReply{.status = status, .headers = {{"Location", server.url(r.target)}}};
            });
            secure.clearRequests();
            log.clear();
            // The secure server's own anchors are trusted, so the first connection succeeds and
            // the redirect is the only thing left to fail.
            const TransportConfig tls{.baseUrl = secure.url("/sdkapicoupon2/"), .codecKeys = testCodecKeys(),
                                      .trustAnchors = secure.anchorsPath(), .allowHttp = allowHttp};
            NetWorkManager manager(tls);
            BRVVizNetTool viz(tls);
            auto tool = BRVNetTool::create(tls);
            Outcome m, form, query, t;
            manager.PostCouponURL("login/dologin", Dictionary{{"b", "PASSWORD-SECRET-1"}}, m.success(), m.failure());
            viz.PostWithURLString("Server/lists2", Dictionary{{"gid", 1}}, form.success(), form.failure());
            viz.requestWithURLString(tls.baseUrl + "Sdkdetail/fuli", Dictionary{{"sign", "SIGN-SECRET-2"}}, 1,
                                     query.success(), query.failure());
            tool->POST(tls.baseUrl + "login/setTime", Dictionary{}, t.success(), t.failure());
            ASSERT_TRUE(pump([&] { return m.calls() + form.calls() + query.calls() + t.calls() == 4; }));
            ASSERT_TRUE(runUntilIdle());
            for (const Outcome* o : {&m, &form, &query, &t}) {
                EXPECT_EQ(o->successes, 0);
                EXPECT_EQ(o->failures, 1);
                EXPECT_EQ(o->error.code, port::kUrlErrorSecureConnectionRequired);
            }
            EXPECT_EQ(secure.requestCount(), 4u);
            EXPECT_EQ(server.requestCount(), 0u);
            // The four calls overlap, so their lines come in any order and both lists are sorted.
            // Comparing whole lists also rules out any further ERROR line.
            std::vector<std::string> errors = log.texts("ERROR");
            std::sort(errors.begin(), errors.end());
            std::vector<std::string> expected;
            for (const char* path : {"Sdkdetail/fuli", "Server/lists2", "login/dologin", "login/setTime"})
                expected.push_back("redirect refused, it leaves https: " + server.url("/sdkapicoupon2/") + path);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(errors, expected);
            EXPECT_EQ(joinedLog().find("SECRET"), std::string::npos) << joinedLog();
        }
    }
}

TEST_F(TransportTest, OverlappingRequestsOfTheConnectionToolReportToTheLatestCallbacks) {
    // The first request answers last: the server holds its answer until the second one's has
    // reached the callbacks.
    TransportAnswerGate slowGate;
    // The handler runs on a server thread, so blocking it holds back this answer while the test
    // goes on pumping the main loop.
    server.route("POST", "/sdkapicoupon2/slow", [hold = slowGate.holder()](const RecordedRequest&) {
        hold();
        return HttpReply{.body = lightReply(R"({"n":1})")};
    });
    server.route("POST", "/sdkapicoupon2/fast", HttpReply{.body = lightReply(R"({"n":2})")});
    const TransportConfig c = config();
    auto shared = BRVNetTool::sharedInstance(c);
    // While a shared instance exists it is returned as it is, and the configuration passed in has
    // no effect.
    EXPECT_EQ(BRVNetTool::sharedInstance(TransportConfig{}), shared);
    Outcome first, second;
    shared->POST(url("slow"), Dictionary{}, first.success(), first.failure());
    shared->POST(url("fast"), Dictionary{}, second.success(), second.failure());
    BRVNetTool::distroyInstance();  // requests in flight keep their instance
    ASSERT_TRUE(slowGate.waitForHeld(1));
    // Only the slow answer may still be outstanding. By now the fast one, n = 2, has reached the
    // second call's callbacks.
    ASSERT_TRUE(runUntilIdle({.heldTasks = 1, .realBound = kHangBound}));
    EXPECT_EQ(second.successes, 1);
    EXPECT_EQ(second.reply, json(R"({"n":2})"));
    slowGate.open();
    ASSERT_TRUE(runUntilIdle({.realBound = kHangBound}));
    // The first request's answer, n = 1, goes to the callbacks of the second call because they
    // were set last: the first Outcome stays at 0 calls and the second rises to 2 successes.
    EXPECT_EQ(first.calls(), 0);
    EXPECT_EQ(second.failures, 0);
    EXPECT_EQ(second.successes, 2);
    EXPECT_EQ(second.reply, json(R"({"n":1})"));
    // After distroyInstance the next call makes a new instance. It is dropped again at the end so
    // that later tests do not inherit it with this test's configuration.
    EXPECT_NE(BRVNetTool::sharedInstance(c), shared);
    BRVNetTool::distroyInstance();
}

TEST_F(TransportTest, LogLinesNameThePathAndTheSizeOnly) {
    // Secrets are planted in both replies, in the POST parameters, in the GET's URL and in its
    // parameters. One call succeeds and the other fails with 404, so the log lines of both
    // outcomes are searched.
    server.route("POST", "*", HttpReply{.body = pythonReply(R"({"z":1,"token":"TOKEN-SECRET-9"})")});
    server.route("GET", "*", HttpReply{.status = 404, .body = R"({"sid":"SID-SECRET-7"})"});
    NetWorkManager manager(config());
    BRVVizNetTool viz(config());
    Outcome m, v;
    manager.PostCouponURL("login/dologin", Dictionary{{"b", "PASSWORD-SECRET-1"}}, m.success(), m.failure());
    viz.requestWithURLString(url("Agreement/rw?sign=SIGN-SECRET-2"), Dictionary{{"username", "USER-SECRET-3"}}, 1,
                             v.success(), v.failure());
    ASSERT_TRUE(pump([&] { return m.calls() + v.calls() == 2; }));
    const std::string all = joinedLog();
    EXPECT_EQ(all.find("SECRET"), std::string::npos) << all;
    // The two requests overlap, so the POST may be recorded first or second. Its size is taken
    // from the body that reached the server, which must equal the number in the log line.
    const std::string size = std::to_string(server.requests().at(0).method == "POST" ? server.requests()[0].body.size()
                                                                                    : server.requests()[1].body.size());
    EXPECT_NE(all.find("POST /sdkapicoupon2/login/dologin, " + size + " bytes"), std::string::npos) << all;
    EXPECT_NE(all.find("GET /sdkapicoupon2/Agreement/rw, 0 bytes"), std::string::npos) << all;
    EXPECT_NE(all.find("reply /sdkapicoupon2/Agreement/rw: status 404"), std::string::npos) << all;
}

TEST_F(TransportTest, AGoneTransportCallsNothingBack) {
    server.route("POST", "*", HttpReply{.body = pythonReply("{}"), .delay = 200ms});
    // Declared outside the inner block, so a callback that came after the transport's end would
    // still find a live object and be counted.
    Outcome m;
    {
        NetWorkManager manager(config());
        manager.POST(url("login/logout"), Dictionary{}, m.success(), m.failure());
        // Leaving the block only after the server has the request makes sure the transport is
        // destroyed with a call in flight; the answer follows 200 ms later.
        ASSERT_TRUE(server.waitForRequests(1, kHangBound));
    }
    // Lets the late answer arrive and be dealt with, so that zero calls means it was dropped and
    // not merely still on its way.
    ASSERT_TRUE(runUntilIdle({.realBound = kHangBound}));
    EXPECT_EQ(m.calls(), 0);
}

}  // namespace
}  // namespace velto::test
