// The URL session against a real HTTP server on 127.0.0.1: the order and thread of delegate
// calls, methods and bodies, headers, redirects, errors, idle time-outs on the process clock,
// suspend, cancel, downloads, uploads, compressed bodies, hosts and origins the process answers
// itself, and invalidation.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "port/dispatch/clock.h"
#include "port/net/content_decoder.h"
#include "port/net/url_session.h"
#include "tests/port/net/net_test_util.h"
#include "tests/support/frame_driver.h"
#include "tests/support/http_server.h"
#include "tests/support/idle_barrier.h"
#include "tests/support/words_text.h"
#include "tests/support/zeros_zip.h"

namespace velto::port {
namespace {

using namespace std::chrono_literals;
using test::HttpReply;
using test::HttpServer;
using test::RecordingDelegate;
using net_detail::ContentDecoder;

// Whatever the engine had found by a turn begun after this call (a time-out due by the clock's
// time, bytes read before a pause or a cancel) has reached the delegate when it returns.
void engineCaughtUp(UrlSession& session) {
    ASSERT_TRUE(velto::test::urlEngineTurn());
    ASSERT_TRUE(session.delegateQueue().sync([] {}));
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }

    void TearDown() override {
        // Everything the session still owes the delegate is delivered before the test ends.
        session->invalidateAndCancel();
        EXPECT_TRUE(delegate->waitFor([&] { return delegate->invalidated(); }, test::kRealTimeBound));
        EXPECT_TRUE(delegate->allOnQueue());
    }

    std::shared_ptr<UrlSessionTask> run(UrlRequest request) {
        const size_t before = delegate->completions().size();
        auto task = session->dataTask(std::move(request));
        task->resume();
        EXPECT_TRUE(delegate->waitComplete(before + 1));
        return task;
    }

    // A new session, and delegate, with the configuration as the test has changed it.
    void remakeSession() {
        session->invalidateAndCancel();
        delegate->waitFor([&] { return delegate->invalidated(); });
        delegate = std::make_shared<RecordingDelegate>();
        session = UrlSession::create(config, delegate);
    }

    int lastCode() const {
        auto c = delegate->completions();
        if (c.empty()) return 1;  // no completion at all
        return c.back() ? c.back()->code : 0;
    }

    HttpServer server;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    UrlSessionConfiguration config;
    std::shared_ptr<UrlSession> session = UrlSession::create(config, delegate);
};

TEST_F(SessionTest, DataTaskDeliversResponseDataAndOneCompletionInOrderOnTheQueue) {
    server.route("GET", "/a", HttpReply{.headers = {{"X-Dup", "one"},
                                                    {"Set-Cookie", "a=1"},
                                                    {"X-Dup", "two"},
                                                    {"Set-Cookie", "b=2"}},
                                       .body = "hello world",
                                       .pieceSize = 3,
                                       .pieceDelay = 1ms});
    auto task = run(UrlRequest(server.url("/a")));
    EXPECT_EQ(delegate->events(),
              (std::vector<std::string>{"response 200", "data", "complete 0"}));
    EXPECT_EQ(delegate->body(), "hello world");
    auto r = delegate->response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->expectedContentLength, 11);
    EXPECT_EQ(r->values("x-dup"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(r->values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    bool joined = false;
    for (const auto& [n, v] : r->allHeaderFields()) joined |= n == "X-Dup" && v == "one, two";
    EXPECT_TRUE(joined);
    EXPECT_EQ(task->state(), UrlSessionTask::State::Completed);
    EXPECT_EQ(task->countOfBytesReceived(), 11);
    EXPECT_FALSE(task->error());
}

TEST_F(SessionTest, EveryMethodIsSentAsItselfWithItsBody) {
    server.route("", "*", [](const test::RecordedRequest& r) {
        return HttpReply{.body = r.method == "HEAD" ? "" : "echo:" + r.body};
    });
    struct Case {
        const char* method;
        const char* body;
        const char* sent;  // the body the server must see
    } cases[] = {{"GET", "", ""},        {"GET", "dropped", ""}, {"HEAD", "", ""},
                 {"POST", "a=1&b=2", "a=1&b=2"}, {"PUT", "put body", "put body"},
                 {"DELETE", "", ""},     {"PATCH", "p", "p"},    {"OPTIONS", "", ""},
                 {"POST", "", ""},       {"PUT", "", ""}};
    size_t n = 0;
    for (const auto& c : cases) {
        UrlRequest req(server.url("/m"));
        req.method = c.method;
        req.body = c.body;
        session->dataTask(req)->resume();
        ASSERT_TRUE(delegate->waitComplete(++n)) << c.method;
        EXPECT_EQ(lastCode(), 0) << c.method;
        auto log = server.requests();
        ASSERT_EQ(log.size(), n);
        EXPECT_EQ(log.back().method, c.method);
        EXPECT_EQ(log.back().body, c.sent) << c.method;
        // A POST or PUT says how long its body is even when it has none (servers refuse it
        // otherwise).
        if (std::string_view(c.method) == "POST" || std::string_view(c.method) == "PUT")
            EXPECT_EQ(log.back().header("Content-Length"), std::to_string(strlen(c.body))) << c.method;
    }
    EXPECT_EQ(delegate->body().find("echo:put body") != std::string::npos, true);
}

TEST_F(SessionTest, RequestHeadersAreSentAndLineBreaksCannotSmuggleFields) {
    config.httpAdditionalHeaders = {{"X-Session", "s"}, {"X-Both", "session"}};
    remakeSession();
    server.route("GET", "/h", HttpReply{});
    UrlRequest req(server.url("/h"));
    req.setValue("X-Both", "request");
    req.addValue("X-Multi", "1");
    req.addValue("X-Evil", "v\r\nX-Injected: 1");
    run(req);
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    const auto& h = log[0].headers;
    EXPECT_EQ(log[0].header("X-Session"), "s");
    EXPECT_EQ(log[0].header("X-Both"), "request");
    EXPECT_EQ(log[0].header("User-Agent"), "Velto/1.0");
    EXPECT_EQ(h.count("X-Evil"), 0u);
    EXPECT_EQ(h.count("X-Injected"), 0u);
    EXPECT_EQ(h.count("Expect"), 0u);
}

TEST_F(SessionTest, AnEncodedUrlIsFetchedAsGivenAndBlanksAreEscaped) {
    server.route("", "*", HttpReply{});
    run(UrlRequest(server.url("/a%20b c?q=%41 x#frag")));
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/a%20b%20c?q=%41%20x");
}

TEST_F(SessionTest, RedirectsAreResolvedFollowedAndCapped) {
    server.route("GET", "/a/x", HttpReply{.status = 302, .headers = {{"Location", "../b/c?k=1"}}});
    server.route("GET", "/b/c", HttpReply{.body = "landed"});
    run(UrlRequest(server.url("/a/x")));
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"redirect 302 GET", "response 200",
                                                            "data", "complete 0"}));
    EXPECT_EQ(delegate->body(), "landed");
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/b/c?k=1");
    EXPECT_EQ(delegate->response()->url, server.url("/b/c?k=1"));

    // Ten hops are followed; the eleventh is an error, and no twelfth request is made.
    server.clearRequests();
    server.route("GET", "/loop", [&](const test::RecordedRequest& r) {
        const int hop = std::stoi(r.query);
        if (hop == 10) return HttpReply{.body = "ten"};
        return HttpReply{.status = 301, .headers = {{"Location", "/loop?" + std::to_string(hop + 1)}}};
    });
    run(UrlRequest(server.url("/loop?0")));
    EXPECT_EQ(lastCode(), 0);
    EXPECT_EQ(server.requestCount(), 11u);

    server.clearRequests();
    server.route("GET", "/loop", [&](const test::RecordedRequest& r) {
        const int hop = std::stoi(r.query);
        return HttpReply{.status = 302, .headers = {{"Location", "/loop?" + std::to_string(hop + 1)}}};
    });
    session->dataTask(UrlRequest(server.url("/loop?0")))->resume();
    ASSERT_TRUE(delegate->waitComplete(3));
    EXPECT_EQ(lastCode(), kUrlErrorHTTPTooManyRedirects);
    EXPECT_EQ(server.requestCount(), 11u);
}

TEST_F(SessionTest, RedirectMethodRulesAndARefusedRedirect) {
    server.route("POST", "/303", HttpReply{.status = 303, .headers = {{"Location", "/end"}}});
    server.route("POST", "/307", HttpReply{.status = 307, .headers = {{"Location", "/end"}}});
    server.route("", "/end", [](const test::RecordedRequest& r) { return HttpReply{.body = r.method}; });
    UrlRequest post(server.url("/303"));
    post.method = "POST";
    post.body = "payload";
    post.setValue("Content-Type", "text/plain");
    run(post);
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_EQ(log[1].body, "");
    EXPECT_EQ(log[1].header("Content-Type"), "");

    post.url = server.url("/307");
    session->dataTask(post)->resume();
    ASSERT_TRUE(delegate->waitComplete(2));
    log = server.requests();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].method, "POST");
    EXPECT_EQ(log[3].body, "payload");

    // A delegate that refuses gets the 3xx itself, with its Location and body.
    delegate->followRedirects = false;
    server.route("GET", "/moved", HttpReply{.status = 302, .headers = {{"Location", "/end"}}, .body = "see /end"});
    auto before = delegate->events().size();
    session->dataTask(UrlRequest(server.url("/moved")))->resume();
    ASSERT_TRUE(delegate->waitComplete(3));
    auto ev = delegate->events();
    EXPECT_EQ(std::vector<std::string>(ev.begin() + before, ev.end()),
              (std::vector<std::string>{"redirect 302 GET", "response 302", "data", "complete 0"}));
    EXPECT_EQ(delegate->response()->value("Location"), "/end");
    EXPECT_EQ(server.requestCount(), 5u);
}

TEST_F(SessionTest, TransportFailuresMapToErrorCodes) {
    int closedPort;
    {
        HttpServer gone;
        closedPort = gone.port();
    }
    server.route("GET", "/cut", HttpReply{.body = std::string(100000, 'x'), .cutAfter = 1000});
    struct Case {
        std::string url;
        int code;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", kUrlErrorCannotConnectToHost},
        {"ftp://127.0.0.1/x", kUrlErrorUnsupportedURL},
        {"no url at all", kUrlErrorBadURL},
        {"http://", kUrlErrorBadURL},
        {server.url("/cut"), kUrlErrorNetworkConnectionLost},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        session->dataTask(UrlRequest(c.url))->resume();
        ASSERT_TRUE(delegate->waitComplete(++n)) << c.url;
        EXPECT_EQ(lastCode(), c.code) << c.url;
    }
}

// The idle time-out runs on the process clock: a virtual clock moved by the test.
class IdleTimeoutTest : public SessionTest {
protected:
    // Retained: the network thread may still read the clock as the test ends.
    VirtualClock& clock = velto::test::retainedVirtualClock();
    ScopedClock scoped{clock};
};

TEST_F(IdleTimeoutTest, SilenceEndsTheTransferButASlowSteadyBodyDoesNot) {
    server.route("GET", "/silent", HttpReply{.body = "late", .delay = 10s});
    UrlRequest req(server.url("/silent"));
    req.timeoutInterval = 1.0;
    auto task = session->dataTask(req);
    task->resume();
    ASSERT_TRUE(server.waitForRequests(1, test::kRealTimeBound));
    clock.advance(900ms);
    engineCaughtUp(*session);
    EXPECT_TRUE(delegate->completions().empty());
    clock.advance(200ms);
    ASSERT_TRUE(delegate->waitComplete());
    EXPECT_EQ(lastCode(), kUrlErrorTimedOut);
    EXPECT_TRUE(task->error()->isTimedOut());

    // Bytes keep coming: 4 s of virtual time pass in all, never 1 s without a byte.
    const std::string body(16, 'b');
    server.route("GET", "/slow", HttpReply{.body = body, .pieceSize = 1, .pieceDelay = 25ms});
    req.url = server.url("/slow");
    session->dataTask(req)->resume();
    size_t seen = 0;
    auto advanced = 0ms;
    while (delegate->completions().size() < 2) {
        ASSERT_TRUE(delegate->waitFor([&] {
            return delegate->dataBytes() > seen || delegate->completions().size() >= 2;
        }, test::kRealTimeBound));
        if (delegate->dataBytes() > seen) {
            seen = delegate->dataBytes();
            clock.advance(250ms);
            advanced += 250ms;
        }
    }
    EXPECT_EQ(lastCode(), 0);
    EXPECT_EQ(delegate->body(), body);
    EXPECT_GE(advanced, 1000ms);
}

TEST_F(IdleTimeoutTest, SuspendHoldsTheTransferAndItsTimeOut) {
    const std::string body(200, 's');
    server.route("GET", "/s", HttpReply{.body = body, .pieceSize = 10, .pieceDelay = 3ms});
    UrlRequest req(server.url("/s"));
    req.timeoutInterval = 1.0;
    auto task = session->dataTask(req);
    task->resume();
    ASSERT_TRUE(delegate->waitFor([&] { return delegate->dataBytes() > 0; }));
    task->suspend();
    EXPECT_EQ(task->state(), UrlSessionTask::State::Suspended);
    engineCaughtUp(*session);  // the bytes read before the pause are in
    const size_t held = delegate->dataBytes();
    clock.advance(5s);  // far beyond the time-out, but nothing runs while suspended
    engineCaughtUp(*session);
    EXPECT_EQ(delegate->dataBytes(), held);
    EXPECT_LT(held, body.size());
    EXPECT_TRUE(delegate->completions().empty());
    task->resume();
    ASSERT_TRUE(delegate->waitComplete());
    EXPECT_EQ(lastCode(), 0);
    EXPECT_EQ(delegate->body(), body);
}

TEST_F(SessionTest, CancelEndsOnceWithCancelledAndNothingFollows) {
    server.route("GET", "/c", HttpReply{.body = std::string(1000, 'c'), .pieceSize = 10, .pieceDelay = 2ms});
    auto task = session->dataTask(UrlRequest(server.url("/c")));
    task->resume();
    ASSERT_TRUE(delegate->waitFor([&] { return delegate->dataBytes() > 0; }));
    task->cancel();
    task->cancel();
    ASSERT_TRUE(delegate->waitComplete());
    const auto events = delegate->events();
    engineCaughtUp(*session);
    EXPECT_EQ(delegate->events(), events);
    EXPECT_EQ(events.back(), "complete -999");
    EXPECT_EQ(delegate->completions().size(), 1u);
    EXPECT_TRUE(task->error()->isCancelled());

    // Never started: still one cancelled completion, and no request.
    server.clearRequests();
    auto idle = session->dataTask(UrlRequest(server.url("/c")));
    idle->cancel();
    ASSERT_TRUE(delegate->waitComplete(2));
    EXPECT_EQ(lastCode(), kUrlErrorCancelled);
    idle->resume();  // a cancelled task does not start again
    // A task that started would be alive until answered, and the server logs a request first.
    ASSERT_TRUE(delegate->waitFor([] { return UrlSession::liveTaskCount() == 0; }));
    EXPECT_EQ(server.requestCount(), 0u);
}

// The process-wide count of live tasks, which the tests' idle barrier reads: from resume (or a
// cancel) until the completion handler has returned, so a handler's posts are out before it drops.
TEST_F(SessionTest, ATaskCountsAsLiveUntilItsCompletionHandlerReturned) {
    server.route("GET", "/live", HttpReply{.body = "x"});
    // Earlier cases' tasks, cancelled as their sessions went, have ended first.
    ASSERT_TRUE(delegate->waitFor([] { return UrlSession::liveTaskCount() == 0; }));
    const size_t base = 0;
    std::atomic<bool> inHandler{false}, release{false};
    auto task = session->dataTask(UrlRequest(server.url("/live")),
                                  [&](std::string, std::optional<UrlResponse>, std::optional<UrlError>) {
                                      inHandler = true;
                                      while (!release) std::this_thread::yield();
                                  });
    EXPECT_EQ(UrlSession::liveTaskCount(), base);  // made, not started
    task->resume();
    EXPECT_EQ(UrlSession::liveTaskCount(), base + 1);
    ASSERT_TRUE(delegate->waitFor([&] { return inHandler.load(); }));
    EXPECT_EQ(task->state(), UrlSessionTask::State::Completed);
    EXPECT_EQ(UrlSession::liveTaskCount(), base + 1);  // the handler still runs
    release = true;
    ASSERT_TRUE(delegate->waitFor([&] { return UrlSession::liveTaskCount() == base; }));

    // Cancelled before it started: alive until its cancelled end is delivered.
    std::atomic<bool> ended{false};
    auto never = session->dataTask(UrlRequest(server.url("/live")),
                                   [&](std::string, std::optional<UrlResponse>, std::optional<UrlError> e) {
                                       EXPECT_TRUE(e && e->isCancelled());
                                       ended = true;
                                   });
    never->cancel();
    ASSERT_TRUE(delegate->waitFor([&] { return ended.load(); }));
    ASSERT_TRUE(delegate->waitFor([&] { return UrlSession::liveTaskCount() == base; }));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(SessionTest, CancelByResponseDispositionDeliversNoBody) {
    delegate->disposition = UrlSessionDelegate::ResponseDisposition::Cancel;
    server.route("GET", "/d", HttpReply{.body = std::string(5000, 'd')});
    run(UrlRequest(server.url("/d")));
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"response 200", "complete -999"}));
}

TEST_F(SessionTest, ASlowDelegateGetsTheWholeLargeBodyIntact) {
    std::string big(8 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 7);
    server.route("GET", "/big", HttpReply{.body = big});
    std::atomic<bool> first{true};
    delegate->onData = [&](size_t) {
        // Hold the queue once, long enough for the engine to run into its read-ahead limit.
        if (first.exchange(false)) std::this_thread::sleep_for(50ms);
    };
    UrlRequest req(server.url("/big"));
    req.setValue("Accept-Encoding", "identity");  // spare the server compressing 8 MiB
    run(req);
    EXPECT_EQ(lastCode(), 0);
    EXPECT_TRUE(delegate->body() == big);
}

TEST_F(SessionTest, DownloadTaskHandsAFileThatIsRemovedAfterwards) {
    test::TempDir dir;
    config.downloadDirectory = dir.path();
    remakeSession();
    const std::string body(100000, 'z');
    server.route("GET", "/file", HttpReply{.body = body});
    auto task = session->downloadTask(UrlRequest(server.url("/file")));
    task->resume();
    ASSERT_TRUE(delegate->waitComplete());
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"write", "finish", "complete 0"}));
    EXPECT_TRUE(delegate->downloaded() == body);
    EXPECT_EQ(delegate->lastTotalWritten(), 100000);
    EXPECT_EQ(task->response()->statusCode, 200);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // The completion-handler form, and a failed download leaves no file behind.
    std::promise<std::pair<std::string, std::optional<UrlError>>> done;
    server.route("GET", "/cut", HttpReply{.body = body, .cutAfter = 500});
    session->downloadTask(UrlRequest(server.url("/file")),
                          [&](const std::string& location, std::optional<UrlResponse>,
                              std::optional<UrlError> error) {
                              done.set_value({test::readFile(location), error});
                          })->resume();
    auto got = done.get_future().get();
    EXPECT_TRUE(got.first == body);
    EXPECT_FALSE(got.second);
    session->downloadTask(UrlRequest(server.url("/cut")))->resume();
    ASSERT_TRUE(delegate->waitComplete(2));
    EXPECT_EQ(lastCode(), kUrlErrorNetworkConnectionLost);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A body's bound counts the bytes as they come out of the decoder: a body that passes it, announced
// or not, compressed or not, endless or not, fails the task with "data length exceeds maximum"
// and the delegate never hears a byte past the bound; a download's file goes with it. A request's
// own bound outranks the session's, and a body at the bound or a HEAD's announced length is fine.
TEST_F(SessionTest, ABodyPastItsBoundFailsTheTaskAndNothingPastTheBoundIsDelivered) {
    constexpr int64_t kBound = 1 << 20;
    test::TempDir dir;
    config.maximumBodyBytes = kBound;
    config.downloadDirectory = dir.path();
    remakeSession();

    const std::string exact(size_t(kBound), 'e');
    server.route("GET", "/exact", HttpReply{.body = exact});
    server.route("GET", "/announced", HttpReply{.body = exact + "x"});
    server.route("GET", "/chunked", HttpReply{.body = std::string(3 << 20, 'c'), .chunked = true});
    // 4 GiB of zeros in some 4 MB of gzip.
    server.route("GET", "/gzip", HttpReply{.headers = {{"Content-Encoding", "gzip"}},
                                           .body = test::gzipOfZeros(uint64_t(4) << 30)});
    server.route("GET", "/endless", HttpReply{.body = std::string(64 << 10, 'n'), .endless = true});

    struct Case {
        const char* path;
        const char* method;
        int64_t requestBound;  // 0: the session's
        int code;
        size_t delivered;  // body bytes the delegate hears (failed tasks: at most this many)
    } cases[] = {
        {"/exact", "GET", 0, 0, size_t(kBound)},
        {"/announced", "GET", 0, kUrlErrorDataLengthExceedsMaximum, 0},
        {"/announced", "HEAD", 0, 0, 0},
        {"/chunked", "GET", 0, kUrlErrorDataLengthExceedsMaximum, size_t(kBound)},
        {"/gzip", "GET", 0, kUrlErrorDataLengthExceedsMaximum, size_t(kBound)},
        {"/endless", "GET", 0, kUrlErrorDataLengthExceedsMaximum, size_t(kBound)},
        {"/chunked", "GET", 2 << 20, kUrlErrorDataLengthExceedsMaximum, 2 << 20},
        {"/chunked", "GET", 3 << 20, 0, 3 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " bound " + std::to_string(c.requestBound));
        auto before = delegate->dataBytes();
        UrlRequest request(server.url(c.path));
        request.method = c.method;
        request.maximumBodyBytes = c.requestBound;
        auto task = run(request);
        EXPECT_EQ(lastCode(), c.code);
        const size_t heard = delegate->dataBytes() - before;
        if (c.code == 0) {
            EXPECT_EQ(heard, c.delivered);
        } else {
            EXPECT_LE(heard, c.delivered);
            EXPECT_NE(task->error()->description.find(std::to_string(c.requestBound ? c.requestBound : kBound)),
                      std::string::npos)
                << task->error()->description;
        }
    }

    // A download past its bound ends the same way and leaves no file; the bound counts the
    // decoded bytes written to it.
    for (const char* path : {"/gzip", "/endless", "/announced"}) {
        SCOPED_TRACE(path);
        const size_t before = delegate->completions().size();
        session->downloadTask(UrlRequest(server.url(path)))->resume();
        ASSERT_TRUE(delegate->waitComplete(before + 1));
        EXPECT_EQ(lastCode(), kUrlErrorDataLengthExceedsMaximum);
        EXPECT_LE(delegate->lastTotalWritten(), kBound);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }

    // A host the process answers itself meets the same bound.
    setLocalHostHandler("127.0.0.1", [&](const UrlRequest&) { return LocalAnswer{.body = exact + "x"}; });
    struct Unset {
        ~Unset() { setLocalHostHandler("127.0.0.1", {}); }
    } unset;
    const size_t heardBefore = delegate->dataBytes();
    run(UrlRequest(server.url("/local")));
    EXPECT_EQ(lastCode(), kUrlErrorDataLengthExceedsMaximum);
    EXPECT_EQ(delegate->dataBytes(), heardBefore);
}

// A compressed body is whole only when its stream reached its end, however the transfer ended:
// the session asks for the codings it undoes, undoes them (gzip members one after another, zlib
// or raw deflate, brotli, zstd frames one after another, a chain of codings), and a stream that
// stops short fails the task as a cut transfer does: closed where no length was given, a length
// that ends inside the stream, a gzip member without its trailer, chunks that end cleanly too
// soon. A download of such a body keeps no file. Damaged data, a coding nobody can undo, and a
// window larger than HTTP's codings allow (a zstd frame's past 8 MiB, brotli's large-window
// variant) fail as undecodable. "none" is no coding, as libcurl took it.
TEST_F(SessionTest, ACompressedBodyIsWholeOnlyWhenItsStreamReachesItsEnd) {
    test::TempDir dir;
    config.downloadDirectory = dir.path();
    remakeSession();

    const std::string text = test::wordsText(45000);
    const std::string gzip = test::compressed(text);
    std::string badCrc = gzip;
    badCrc[badCrc.size() - 5] ^= 0x55;
    const std::string cut = gzip.substr(0, gzip.size() / 3);
    const std::string br = test::brotliCompressed(text);
    const std::string zstd = test::zstdCompressed(text);
    std::string badZstd = zstd;
    badZstd[badZstd.size() - 2] ^= 0x55;  // the frame's checksum
    // Bodies sent a byte at a time (a millisecond apart, so that most come in reads of their own).
    const std::string small = test::wordsText(600);
    const auto byBytes = [](std::string coding, std::string body) {
        return HttpReply{.headers = {{"Content-Encoding", coding}}, .body = std::move(body), .pieceSize = 1,
                         .pieceDelay = std::chrono::milliseconds(1)};
    };
    struct Case {
        const char* name;
        HttpReply reply;
        int code;
        std::string body;  // what a whole body decodes to
    } cases[] = {
        {"whole", {.headers = {{"Content-Encoding", "gzip"}}, .body = gzip}, 0, text},
        {"whole-close", {.headers = {{"Content-Encoding", "gzip"}}, .body = gzip, .closeDelimited = true}, 0, text},
        {"whole-chunked", {.headers = {{"Content-Encoding", "x-gzip"}}, .body = gzip, .chunked = true}, 0, text},
        {"two-members", {.headers = {{"Content-Encoding", "gzip"}}, .body = gzip + test::compressed("and more")},
         0, text + "and more"},
        {"deflate-zlib", {.headers = {{"Content-Encoding", "deflate"}}, .body = test::compressed(text, 15)}, 0, text},
        {"deflate-raw", {.headers = {{"Content-Encoding", "Deflate"}}, .body = test::compressed(text, -15)}, 0, text},
        {"chain", {.headers = {{"Content-Encoding", "deflate, identity"}, {"Content-Encoding", "gzip"}},
                   .body = test::compressed(test::compressed(text, 15))}, 0, text},
        {"cut-close", {.headers = {{"Content-Encoding", "gzip"}}, .body = gzip, .cutAfter = cut.size(),
                       .closeDelimited = true}, kUrlErrorNetworkConnectionLost, ""},
        {"cut-length", {.headers = {{"Content-Encoding", "gzip"}}, .body = cut}, kUrlErrorNetworkConnectionLost, ""},
        {"no-trailer", {.headers = {{"Content-Encoding", "gzip"}}, .body = gzip.substr(0, gzip.size() - 8)},
         kUrlErrorNetworkConnectionLost, ""},
        {"cut-chunked", {.headers = {{"Content-Encoding", "gzip"}}, .body = cut, .chunked = true},
         kUrlErrorNetworkConnectionLost, ""},
        {"cut-chain", {.headers = {{"Content-Encoding", "deflate, gzip"}},
                       .body = test::compressed(test::compressed(text, 15).substr(0, 5000))},
         kUrlErrorNetworkConnectionLost, ""},
        {"bad-crc", {.headers = {{"Content-Encoding", "gzip"}}, .body = badCrc}, kUrlErrorCannotDecodeContentData, ""},
        {"unknown", {.headers = {{"Content-Encoding", "x-squeeze"}}, .body = "\x0b\x02\x80hello\x03"},
         kUrlErrorCannotDecodeContentData, ""},
        {"none", {.headers = {{"Content-Encoding", "none"}}, .body = text}, 0, text},
        {"br", {.headers = {{"Content-Encoding", "br"}}, .body = br}, 0, text},
        {"br-chunked", {.headers = {{"Content-Encoding", "BR"}}, .body = br, .chunked = true}, 0, text},
        {"br-bytes", byBytes("br", test::brotliCompressed(small)), 0, small},
        {"br-cut-length", {.headers = {{"Content-Encoding", "br"}}, .body = br.substr(0, br.size() / 2)},
         kUrlErrorNetworkConnectionLost, ""},
        {"br-cut-close", {.headers = {{"Content-Encoding", "br"}}, .body = br, .cutAfter = br.size() - 1,
                          .closeDelimited = true}, kUrlErrorNetworkConnectionLost, ""},
        {"br-16MiB-window", {.headers = {{"Content-Encoding", "br"}}, .body = test::brotliCompressed(text, 24)}, 0, text},
        {"br-large-window", {.headers = {{"Content-Encoding", "br"}}, .body = test::brotliCompressed(text, 25, true)},
         kUrlErrorCannotDecodeContentData, ""},
        {"zstd", {.headers = {{"Content-Encoding", "zstd"}}, .body = zstd}, 0, text},
        {"zstd-chunked", {.headers = {{"Content-Encoding", "zstd"}}, .body = zstd, .chunked = true}, 0, text},
        {"zstd-two-frames", {.headers = {{"Content-Encoding", "zstd"}}, .body = zstd + test::zstdCompressed("and more")},
         0, text + "and more"},
        {"zstd-bytes", byBytes("zstd", test::zstdCompressed(small)), 0, small},
        {"zstd-cut-length", {.headers = {{"Content-Encoding", "zstd"}}, .body = zstd.substr(0, zstd.size() / 2)},
         kUrlErrorNetworkConnectionLost, ""},
        {"zstd-cut-chunked", {.headers = {{"Content-Encoding", "zstd"}}, .body = zstd.substr(0, zstd.size() - 4),
                              .chunked = true}, kUrlErrorNetworkConnectionLost, ""},
        {"zstd-8MiB-window", {.headers = {{"Content-Encoding", "zstd"}}, .body = test::zstdCompressed(text, 23)}, 0, text},
        {"zstd-16MiB-window", {.headers = {{"Content-Encoding", "zstd"}}, .body = test::zstdCompressed(text, 24)},
         kUrlErrorCannotDecodeContentData, ""},
        {"zstd-bad-checksum", {.headers = {{"Content-Encoding", "zstd"}}, .body = badZstd},
         kUrlErrorCannotDecodeContentData, ""},
        {"zstd-then-junk", {.headers = {{"Content-Encoding", "zstd"}}, .body = zstd + "junk"},
         kUrlErrorCannotDecodeContentData, ""},
        // The magic number of a pre-release version of the format (found by the fuzz target).
        {"zstd-pre-release", {.headers = {{"Content-Encoding", "zstd"}},
                              .body = std::string("\x26\xb5\x2f\xfd\x04\x70\x95\x09\x00\x46\xc5", 11)},
         kUrlErrorCannotDecodeContentData, ""},
        {"chain-br-zstd-gzip", {.headers = {{"Content-Encoding", "br, zstd"}, {"Content-Encoding", "gzip"}},
                                .body = test::compressed(test::zstdCompressed(test::brotliCompressed(text)))},
         0, text},
        {"cut-chain-br", {.headers = {{"Content-Encoding", "br, gzip"}},
                          .body = test::compressed(br.substr(0, br.size() - 10))},
         kUrlErrorNetworkConnectionLost, ""},
        // Coded twice, a few kilobytes that would be a gigabyte at once: it fails, never held
        // whole in memory or written to disk.
        {"bomb", {.headers = {{"Content-Encoding", "gzip, gzip"}}, .body = test::compressed(test::gzipOfZeros(1ull << 30))},
         kUrlErrorCannotDecodeContentData, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/") + c.name;
        server.route("GET", path, c.reply);
        const test::FetchResult got = test::fetch(*session, UrlRequest(server.url(path)));
        EXPECT_EQ(got.error ? got.error->code : 0, c.code) << (got.error ? got.error->description : "");
        if (c.code == 0) {
            EXPECT_TRUE(got.body == c.body) << got.body.size() << " bytes";
            // The delivered bytes are among what the stages produced.
            if (!c.reply.headers.empty() && c.reply.headers.front().second != "none")
                EXPECT_GE(got.decoded, int64_t(c.body.size()));
        }

        const size_t before = delegate->completions().size();
        session->downloadTask(UrlRequest(server.url(path)))->resume();
        ASSERT_TRUE(delegate->waitComplete(before + 1));
        EXPECT_EQ(lastCode(), c.code);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
    // Every coding it undoes is asked for; a HEAD of a compressed body has nothing to undo.
    EXPECT_EQ(server.requests().front().header("Accept-Encoding"), "deflate, gzip, br, zstd");
    UrlRequest head(server.url("/cut-length"));
    head.method = "HEAD";
    const test::FetchResult headers = test::fetch(*session, head);
    EXPECT_FALSE(headers.error);
}

// A body coded over and over costs no more than it may deliver: what every stage of its decoding
// produced (the task's countOfBytesDecoded, counted as the stages work) stays within a few pieces
// of what the body is worth, or within its bound. Three and four gzip codings whose middle one
// inflates to 4 GiB of zeros after a six-byte inner stream fail at the first byte past that
// stream's end; an inner stream followed by a further member is fine, followed by anything else
// undecodable; a deflate stream of empty blocks, which delivers nothing however long it is, stops
// at what outer stages may hand on, or sooner at the body's bound. A small load started beside
// the thrice-coded body is answered whole.
TEST_F(SessionTest, ABodyCodedOverAndOverCostsNoMoreThanItsBound) {
    constexpr int64_t kFewPieces = 1 << 20;
    const std::string text = test::wordsText(20000);
    const std::string thrice = test::compressed(test::gzipOfZeros(uint64_t(4) << 30, test::compressed("abcdef")));
    // Empty stored blocks of five bytes each, past what outer stages may hand on, and a last one.
    const uint64_t passedOn = ContentDecoder::kMaxPassedOn;
    std::string empty;
    empty.reserve(size_t(passedOn + (4 << 20)));
    empty.append("\0\0\0\xff\xff", 5);
    while (empty.size() < passedOn + (4 << 20)) empty += empty;
    empty.append("\x01\0\0\xff\xff", 5);
    const std::string emptyBlocks = test::compressed(empty);
    empty = std::string();

    struct Case {
        const char* name;
        const char* coding;
        std::string body;
        int64_t bound;  // the request's; 0: none
        int code;
        std::string delivered;  // when whole
        int64_t maxDecoded;
    } cases[] = {
        {"thrice", "gzip, gzip, gzip", thrice, 0, kUrlErrorCannotDecodeContentData, "", kFewPieces},
        {"four-times", "gzip, gzip, gzip, gzip", test::compressed(thrice), 0, kUrlErrorCannotDecodeContentData, "",
         kFewPieces},
        {"thrice-bounded", "gzip, gzip, gzip", thrice, 4 << 20, kUrlErrorCannotDecodeContentData, "", kFewPieces},
        {"inner-members", "gzip, gzip", test::compressed(test::compressed(text) + test::compressed("and more")), 0, 0,
         text + "and more", 3 * int64_t(text.size())},
        {"after-inner-gzip", "gzip, gzip", test::compressed(test::compressed(text) + "trailing"), 0,
         kUrlErrorCannotDecodeContentData, "", 3 * int64_t(text.size())},
        {"after-inner-deflate", "deflate, gzip", test::compressed(test::compressed(text, -15) + std::string(9000, '\0')),
         0, kUrlErrorCannotDecodeContentData, "", 3 * int64_t(text.size())},
        {"after-inner-br", "br, gzip", test::compressed(test::brotliCompressed(text) + "x"), 0,
         kUrlErrorCannotDecodeContentData, "", 3 * int64_t(text.size())},
        {"after-inner-zstd", "zstd, gzip", test::compressed(test::zstdCompressed(text) + "junk"), 0,
         kUrlErrorCannotDecodeContentData, "", 3 * int64_t(text.size())},
        {"empty-blocks", "deflate, gzip", emptyBlocks, 0, kUrlErrorCannotDecodeContentData, "",
         int64_t(passedOn) + kFewPieces},
        // The piece that passes the bound was made before it was counted, and goes no further.
        {"empty-blocks-bounded", "deflate, gzip", emptyBlocks, 1 << 20, kUrlErrorDataLengthExceedsMaximum, "",
         (1 << 20) + int64_t(ContentDecoder::kPiece)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/") + c.name;
        server.route("GET", path, HttpReply{.headers = {{"Content-Encoding", c.coding}}, .body = c.body});
        UrlRequest request(server.url(path));
        request.maximumBodyBytes = c.bound;
        const test::FetchResult got = test::fetch(*session, request);
        EXPECT_EQ(got.error ? got.error->code : 0, c.code) << (got.error ? got.error->description : "");
        // A failed body may have delivered what came before its fault (the six bytes).
        if (c.code == 0) EXPECT_TRUE(got.body == c.delivered) << got.body.size() << " bytes";
        EXPECT_LE(got.decoded, c.maxDecoded);
        EXPECT_GE(got.decoded, int64_t(got.body.size()));
    }

    // The thrice-coded body and a small load beside it, started together: the small one is
    // answered whole, the coded one fails having decoded a few pieces.
    server.route("GET", "/small", HttpReply{.body = "small answer"});
    std::promise<std::optional<UrlError>> bombDone;
    std::promise<std::string> smallDone;
    auto bomb = session->dataTask(UrlRequest(server.url("/thrice")),
                                  [&](std::string, std::optional<UrlResponse>, std::optional<UrlError> e) {
                                      bombDone.set_value(e);
                                  });
    auto small = session->dataTask(UrlRequest(server.url("/small")),
                                   [&](std::string body, std::optional<UrlResponse>, std::optional<UrlError> e) {
                                       smallDone.set_value(e ? "failed: " + e->description : body);
                                   });
    bomb->resume();
    small->resume();
    EXPECT_EQ(smallDone.get_future().get(), "small answer");
    const std::optional<UrlError> bombError = bombDone.get_future().get();
    ASSERT_TRUE(bombError);
    EXPECT_EQ(bombError->code, kUrlErrorCannotDecodeContentData);
    EXPECT_LE(bomb->countOfBytesDecoded(), kFewPieces);
}

// What arrives counts against the body's bound as well as what it decodes to: a body of blocks
// that decode to nothing (empty zstd frames, empty deflate blocks, empty gzip members, brotli
// metadata), sent for ever, ends at its bound having delivered nothing, where it would otherwise
// go on while bytes keep arriving. A body within its bound loads whatever its ratio: 100 MiB of
// zeros in a few kilobytes of zstd, under a bound of 200 MiB, arrive whole; under 64 MiB they end
// at the bound; a body without a bound keeps the limit on what one piece of it may make at once.
TEST_F(SessionTest, ABodyEndsAtItsBoundHoweverLittleItDecodesTo) {
    constexpr int64_t kBound = 1 << 20;
    for (const test::EmptyBlocks& e : test::emptyBlockBodies()) {
        SCOPED_TRACE(e.coding);
        const std::string path = std::string("/empty-") + e.coding;
        server.route("GET", path, HttpReply{.headers = {{"Content-Encoding", e.coding}}, .body = e.block, .endless = true,
                                            .endlessHead = e.head});
        UrlRequest request(server.url(path));
        request.maximumBodyBytes = kBound;
        const test::FetchResult got = test::fetch(*session, request);
        ASSERT_TRUE(got.error);
        EXPECT_EQ(got.error->code, kUrlErrorDataLengthExceedsMaximum) << got.error->description;
        EXPECT_EQ(got.body, "");
        EXPECT_EQ(got.decoded, 0);
    }

    const std::string zeros = test::zstdCompressed(std::string(size_t(100) << 20, '\0'));
    ASSERT_LT(zeros.size(), size_t(64) << 10);
    server.route("GET", "/zeros", HttpReply{.headers = {{"Content-Encoding", "zstd"}}, .body = zeros});
    struct {
        int64_t bound;
        int code;
    } bounds[] = {{int64_t(200) << 20, 0}, {int64_t(64) << 20, kUrlErrorDataLengthExceedsMaximum},
                  {0, kUrlErrorCannotDecodeContentData}};
    for (const auto& b : bounds) {
        SCOPED_TRACE(b.bound);
        UrlRequest request(server.url("/zeros"));
        request.maximumBodyBytes = b.bound;
        const test::FetchResult got = test::fetch(*session, request);
        EXPECT_EQ(got.error ? got.error->code : 0, b.code) << (got.error ? got.error->description : "");
        if (b.code == 0) {
            EXPECT_EQ(got.body.size(), size_t(100) << 20);
            EXPECT_EQ(got.body.find_first_not_of('\0'), std::string::npos);
        }
    }
}

// A host the process answers itself: its tasks hear the handler's answer as they would a
// server's, on the queue (the response with the body's length, the body in pieces, one end),
// whatever the port and the case of the name; a HEAD gets no body and a download its file. A task
// cancelled before the answer ends once, cancelled. Once the handler is gone the host is the
// network's again.
TEST_F(SessionTest, ALocalHostIsAnsweredInTheProcessAsAServerWould) {
    test::TempDir dir;
    const std::string big(200000, 'b');  // more than one piece
    const std::string file = dir.path() + "/body.bin";
    test::writeFile(file, big);
    std::atomic<int> asked{0};
    setLocalHostHandler("127.0.0.1", [&](const UrlRequest& request) {
        ++asked;
        LocalAnswer answer;
        if (request.url.find("/missing") != std::string::npos) {
            answer.statusCode = 404;
            answer.body = "Not Found";
        } else {
            // A wrong length given by the handler is replaced by the body's own.
            answer.headerFields = {{"Content-Type", "application/octet-stream"}, {"Content-Length", "1"}};
            answer.bodyFile = file;
        }
        return answer;
    });
    struct Unset {
        ~Unset() { setLocalHostHandler("127.0.0.1", {}); }
    } unset;

    auto task = run(UrlRequest("http://127.0.0.1:1/file"));
    auto events = delegate->events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "response 200");
    EXPECT_EQ(events.back(), "complete 0");
    EXPECT_TRUE(delegate->body() == big);
    EXPECT_EQ(delegate->response()->expectedContentLength, 200000);
    EXPECT_EQ(delegate->response()->values("Content-Length"), std::vector<std::string>{"200000"});
    EXPECT_EQ(task->countOfBytesReceived(), 200000);

    UrlRequest head(server.url("/file"));
    head.method = "HEAD";
    run(head);
    events = delegate->events();
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
              (std::vector<std::string>{"response 200", "complete 0"}));
    const test::FetchResult missing = test::fetch(*session, UrlRequest(server.url("/missing?x=1")));
    ASSERT_TRUE(missing.response);
    EXPECT_EQ(missing.response->statusCode, 404);
    EXPECT_EQ(missing.body, "Not Found");
    EXPECT_FALSE(missing.error);

    std::promise<std::string> downloaded;
    session->downloadTask(UrlRequest(server.url("/file")),
                          [&](const std::string& location, std::optional<UrlResponse>, std::optional<UrlError> error) {
                              downloaded.set_value(error ? "error" : test::readFile(location));
                          })->resume();
    EXPECT_TRUE(downloaded.get_future().get() == big);

    // Cancelled while the queue is held, before the answer could run: one end, cancelled.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    session->delegateQueue().async([released] { released.wait(); });
    const size_t before = delegate->completions().size();
    const int askedBefore = asked.load();
    auto cancelled = session->dataTask(UrlRequest(server.url("/file")));
    cancelled->resume();
    cancelled->cancel();
    release.set_value();
    ASSERT_TRUE(delegate->waitComplete(before + 1));
    engineCaughtUp(*session);
    EXPECT_EQ(delegate->completions().size(), before + 1);
    EXPECT_EQ(lastCode(), kUrlErrorCancelled);
    EXPECT_EQ(asked.load(), askedBefore);
    EXPECT_EQ(server.requestCount(), 0u);

    // The name compares without case; without its handler the host goes to its server.
    setLocalHostHandler("LOCALHOST", [](const UrlRequest&) { return LocalAnswer{.statusCode = 204}; });
    EXPECT_EQ(test::fetch(*session, UrlRequest("http://localhost:9/x")).response->statusCode, 204);
    setLocalHostHandler("localhost", {});
    setLocalHostHandler("127.0.0.1", {});

    server.route("GET", "/file", HttpReply{.body = "from the server"});
    // An origin's handler answers that scheme, host and port alone (the scheme's own port when
    // none is named); the host's other ports are other origins, which go to their servers.
    EXPECT_FALSE(setLocalOriginHandler("not a url", [](const UrlRequest&) { return LocalAnswer{}; }));
    const std::string origin = "HTTP://127.0.0.1:" + std::to_string(server.port());
    ASSERT_TRUE(setLocalOriginHandler(origin, [](const UrlRequest&) { return LocalAnswer{.statusCode = 203}; }));
    ASSERT_TRUE(setLocalOriginHandler("http://localhost", [](const UrlRequest&) { return LocalAnswer{.statusCode = 205}; }));
    EXPECT_EQ(test::fetch(*session, UrlRequest(server.url("/file"))).response->statusCode, 203);
    EXPECT_EQ(test::fetch(*session, UrlRequest("http://LocalHost:80/x")).response->statusCode, 205);
    EXPECT_EQ(test::fetch(*session, UrlRequest("http://localhost/x")).response->statusCode, 205);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(test::fetch(*session, UrlRequest("http://localhost:" + std::to_string(server.port()) + "/file")).body,
              "from the server");
    setLocalOriginHandler(origin, {});
    setLocalOriginHandler("http://localhost", {});
    EXPECT_EQ(test::fetch(*session, UrlRequest(server.url("/file"))).body, "from the server");
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(SessionTest, UploadFromFileReportsProgressAndMissingFilesFail) {
    test::TempDir dir;
    std::string body(1 << 20, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
    dir.write("up.bin", body);
    server.route("PUT", "/up", [](const test::RecordedRequest& r) {
        return HttpReply{.body = std::to_string(r.body.size())};
    });
    UrlRequest req(server.url("/up"));
    req.method = "PUT";
    req.setValue("Content-Type", "application/octet-stream");
    auto task = session->uploadTaskFromFile(req, dir.file("up.bin"));
    task->resume();
    ASSERT_TRUE(delegate->waitComplete());
    EXPECT_EQ(lastCode(), 0);
    EXPECT_EQ(delegate->body(), std::to_string(body.size()));
    EXPECT_TRUE(server.requests().at(0).body == body);
    EXPECT_EQ(delegate->lastTotalSent(), static_cast<int64_t>(body.size()));
    EXPECT_EQ(task->countOfBytesExpectedToSend(), static_cast<int64_t>(body.size()));
    EXPECT_EQ(delegate->events().front(), "sent");

    session->uploadTaskFromFile(req, dir.file("missing.bin"))->resume();
    ASSERT_TRUE(delegate->waitComplete(2));
    EXPECT_EQ(lastCode(), kUrlErrorFileDoesNotExist);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(SessionTest, InvalidateAndCancelEndsEveryTaskThenLetsTheDelegateGo) {
    server.route("GET", "/slow", HttpReply{.body = "x", .delay = 10s});
    auto a = session->dataTask(UrlRequest(server.url("/slow")));
    auto b = session->dataTask(UrlRequest(server.url("/slow")));
    a->resume();
    b->resume();
    ASSERT_TRUE(server.waitForRequests(2, test::kRealTimeBound));
    std::weak_ptr<RecordingDelegate> weak = delegate;
    session->invalidateAndCancel();
    ASSERT_TRUE(delegate->waitFor([&] { return delegate->invalidated(); }));
    EXPECT_EQ(delegate->events(),
              (std::vector<std::string>{"complete -999", "complete -999", "invalid"}));
    EXPECT_TRUE(session->isInvalidated());

    // Later tasks are refused with a cancellation.
    std::promise<std::optional<UrlError>> refused;
    session->dataTask(UrlRequest(server.url("/slow")),
                      [&](std::string, std::optional<UrlResponse>, std::optional<UrlError> e) {
                          refused.set_value(e);
                      })->resume();
    auto e = refused.get_future().get();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, kUrlErrorCancelled);

    auto keep = delegate;  // TearDown still reads it
    delegate.reset();
    keep.reset();
    EXPECT_TRUE(weak.expired());
    delegate = std::make_shared<RecordingDelegate>();
    session = UrlSession::create(config, delegate);
}

TEST(SharedSession, CompletionHandlerRunsOnTheSharedSessionsQueue) {
    HttpServer server;
    server.route("GET", "/s", HttpReply{.status = 404, .body = "not here"});
    std::promise<void> done;
    int status = 0;
    std::string got;
    bool onQueue = false;
    auto& shared = UrlSession::shared();
    shared.dataTask(UrlRequest(server.url("/s")),
                    [&](std::string body, std::optional<UrlResponse> r, std::optional<UrlError> e) {
                        onQueue = shared.delegateQueue().isCurrent();
                        status = r ? r->statusCode : -1;
                        got = e ? "error" : body;
                        done.set_value();
                    })->resume();
    done.get_future().wait();
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(status, 404);  // an HTTP error status is no transfer error
    EXPECT_EQ(got, "not here");
}

}  // namespace
}  // namespace velto::port
