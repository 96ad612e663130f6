// The network manager end to end: real transfers to servers on 127.0.0.1 (the in-process
// loopback server for scripted replies, delays and odd headers; nginx for ETag, Last-Modified,
// 304, 206 and HEAD), with listener calls delivered on the main thread by the frame's drain.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "port/device/files.h"
#include "port/net/url_session.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/core/util/async_task.h"
#include "runtime/web/http/network.h"
#include "tests/runtime/web/http/web_test_support.h"
#include "tests/support/disk_steps.h"
#include "tests/support/http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/work_cost.h"

namespace velto {
namespace {

using namespace std::chrono_literals;
using test::HttpReply;
using test::HttpServer;
using web_test::ListenerLog;
using web_test::makeRequest;
using test::readFile;
using web_test::RecordingListener;

std::string randomBody(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

rapidjson::Document parseJson(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str());
    return d;
}

// The JSON part of a "header <status> <json>" or "error <record>" event.
std::string jsonOf(const std::string& event, int skipWords) {
    size_t pos = 0;
    for (int i = 0; i < skipWords; ++i) pos = event.find(' ', pos) + 1;
    return event.substr(pos);
}

class NetworkTest : public web_test::WebFixture {
protected:
    void SetUp() override {
        WebFixture::SetUp();
        ASSERT_TRUE(server.ok());
        net = makeNetwork();
    }
    void TearDown() override {
        net.reset();
        server.stop();
        WebFixture::TearDown();
    }

    std::shared_ptr<ListenerLog> submit(std::unique_ptr<RequestInfo> r, bool async = true,
                                        uint32_t* id = nullptr, Network* on = nullptr) {
        auto log = std::make_shared<ListenerLog>();
        Network& n = on ? *on : *net;
        if (async) {
            uint32_t got = n.submitAsync(std::move(r), std::make_unique<RecordingListener>(log));
            if (id) *id = got;
        } else {
            n.submitSync(std::move(r), std::make_unique<RecordingListener>(log));
        }
        return log;
    }
    bool waitDone(const std::shared_ptr<ListenerLog>& log, std::chrono::milliseconds bound = test::kRealTimeBound) {
        return pump([&] { return log->deleted; }, bound);
    }

    HttpServer server;
    std::unique_ptr<Network> net;
};

TEST_F(NetworkTest, Async200StreamsToTheCacheFileWithHeadersProgressAndSuccessInOrder) {
    const std::string body = randomBody(64 * 1024, 1);
    server.route("GET", "/big.bin",
                 HttpReply{.headers = {{"Content-Type", "application/octet-stream"},
                                       {"X-Dup", "a"}, {"x-dup", "b"}, {"X-Odd", "  spaced  "}},
                           .body = body, .pieceSize = 8192, .pieceDelay = 2ms});
    uint32_t id = 0;
    auto log = submit(makeRequest(server.url("/big.bin"), RequestInfo::kGetCached), true, &id);
    EXPECT_NE(id, Network::kNoRequestId);
    EXPECT_TRUE(log->events.empty());  // nothing before the drain
    ASSERT_TRUE(waitDone(log));

    EXPECT_EQ(log->offMain, 0);
    ASSERT_GE(log->events.size(), 3u);
    EXPECT_EQ(log->events[0].rfind("header 200 ", 0), 0u);
    auto headers = parseJson(jsonOf(log->events[0], 2));
    ASSERT_TRUE(headers.IsObject());
    EXPECT_STREQ(headers["X-Dup"].GetString(), "a, b");  // the platform's dictionary form
    EXPECT_STREQ(headers["X-Odd"].GetString(), "spaced");
    EXPECT_STREQ(headers["Content-Length"].GetString(), "65536");
    auto progress = log->of("progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "progress 65536/65536");
    for (size_t i = 1; i < log->events.size() - 2; ++i) {
        EXPECT_EQ(log->events[i].rfind("progress ", 0), 0u) << log->events[i];
    }
    const std::string final = log->final();
    ASSERT_EQ(final.rfind("success " + server.url("/big.bin") + " ", 0), 0u) << final;
    const std::string path = jsonOf(final, 2);
    EXPECT_EQ(path.rfind(work, 0), 0u);
    EXPECT_TRUE(readFile(path) == body) << "body differs";
    EXPECT_EQ(test::temporariesBeside(path), std::vector<std::string>{});
    HttpResponseHeader side;
    side.parse(readFile(path + "#header"));
    EXPECT_EQ(side.get("X-Dup"), "a, b");
    EXPECT_EQ(side.get("Velto-Response-Time"), std::to_string(wallSecondsNow()));
    EXPECT_EQ(side.get("Velto-Save-Time"), std::to_string(wallSecondsNow()));
    EXPECT_EQ(net->liveTaskCount(), 0u);
}

TEST_F(NetworkTest, SynchronousRequestsHearTheirHeaderAndCompletionBeforeReturning) {
    server.route("GET", "/s.txt", HttpReply{.headers = {{"X-Tag", "s"}}, .body = "sync body", .delay = 20ms});
    // The header (its status, for a script's XMLHttpRequest) before the completion, both on the
    // caller's thread before submit returns; nothing is posted for later.
    auto log = submit(makeRequest(server.url("/s.txt"), RequestInfo::kGetCached), false);
    ASSERT_EQ(log->events.size(), 3u);
    EXPECT_EQ(log->events[0].rfind("header 200 ", 0), 0u);
    EXPECT_STREQ(parseJson(jsonOf(log->events[0], 2))["X-Tag"].GetString(), "s");
    EXPECT_EQ(log->events[1].rfind("success ", 0), 0u);
    EXPECT_EQ(readFile(jsonOf(log->events[1], 2)), "sync body");
    EXPECT_EQ(log->events[2], "deleted");

    auto data = submit(makeRequest(server.url("/s.txt"), RequestInfo::kGet), false);
    ASSERT_EQ(data->events.size(), 3u);
    EXPECT_EQ(data->events[0].rfind("header 200 ", 0), 0u);
    EXPECT_EQ(data->events[1], "data " + server.url("/s.txt") + " sync body");
    idle(*net);
    EXPECT_EQ(data->events.size(), 3u);
}

// A response with tens of thousands of distinct header names costs in proportion to their count:
// the session's dictionary form, the task's list, the side file's merge and the JSON the listener
// hears each take a name once. Measured against the same load with a hundredth of the names, in
// the same run (small enough that a cost growing with the square of the count weighs nothing in
// it, so that such a cost shows as some hundred times the linear one); the answers come from a
// host the process answers itself, so that only the client's work is counted (a server's copies
// of the head would weigh as much).
TEST_F(NetworkTest, ManyHeaderNamesCostInProportionToTheirCount) {
    constexpr int kNames = 100000;
    port::setLocalHostHandler("names.test", [](const port::UrlRequest& request) {
        const int names = request.url.find("/many") != std::string::npos ? kNames : kNames / 100;
        port::LocalAnswer answer{.headerFields = {{"Cache-Control", "max-age=600"}}, .body = "ok"};
        for (int i = 0; i < names; ++i) answer.headerFields.emplace_back("h" + std::to_string(i), "v");
        return answer;
    });
    struct Unset {
        ~Unset() { port::setLocalHostHandler("names.test", {}); }
    } unset;
    std::string json;
    const auto load = [&](const std::string& url) {
        auto log = submit(makeRequest(url, RequestInfo::kGetCached));
        ASSERT_TRUE(waitDone(log));
        EXPECT_EQ(log->final().rfind("success ", 0), 0u) << log->final();
        json = log->events.front();
    };
    const double few = test::cpuSecondsOf([&] { load("http://names.test/few"); });
    const double many = test::cpuSecondsOf([&] { load("http://names.test/many"); });
    EXPECT_TRUE(test::costWithin(many, few, 3 * 100));

    // Every name reached the listener and the side file.
    auto headers = parseJson(jsonOf(json, 2));
    ASSERT_TRUE(headers.IsObject());
    EXPECT_GE(headers.MemberCount(), rapidjson::SizeType(kNames));
    CacheLookupResult where;
    ASSERT_TRUE(net->cache().lookup("http://names.test/many", &where));
    HttpResponseHeader side;
    side.parse(readFile(where.path + "#header"));
    EXPECT_GE(side.size(), size_t(kNames));
    EXPECT_EQ(side.get("h" + std::to_string(kNames - 1)), "v");
}

TEST_F(NetworkTest, ACacheHitMakesNoRequestAtAll) {
    server.route("GET", "/g/c.js",
                 HttpReply{.headers = {{"Cache-Control", "max-age=600"}, {"X-Tag", "one"}},
                           .body = "var c;"});
    net->cache().setBaseUrl(server.url("/g/index.html"));
    auto first = submit(makeRequest("c.js", RequestInfo::kGetCached));  // relative: resolved
    ASSERT_TRUE(waitDone(first));
    ASSERT_EQ(server.requestCount(), 1u);
    const std::string path = jsonOf(first->final(), 2);

    // Same run: the memo marked it; a new run: the side file says fresh.
    auto fresh = makeNetwork();
    fresh->cache().setBaseUrl(server.url("/g/index.html"));
    for (Network* n : {net.get(), fresh.get()}) {
        uint32_t id = 0;
        auto async = submit(makeRequest(server.url("/g/c.js"), RequestInfo::kGetCached), true, &id, n);
        EXPECT_EQ(id, Network::kNoRequestId);
        EXPECT_TRUE(async->events.empty());
        ASSERT_TRUE(waitDone(async));
        ASSERT_EQ(async->events.size(), 3u);
        auto stored = parseJson(jsonOf(async->events[0], 2));
        EXPECT_EQ(async->events[0].rfind("header 200 ", 0), 0u);
        EXPECT_STREQ(stored["X-Tag"].GetString(), "one");
        EXPECT_EQ(async->events[1], "success " + server.url("/g/c.js") + " " + path);

        auto sync = submit(makeRequest(server.url("/g/c.js"), RequestInfo::kGetCached), false, nullptr, n);
        ASSERT_EQ(sync->events.size(), 3u);
        EXPECT_EQ(sync->events[0], async->events[0]);  // the stored header, status 200
        EXPECT_EQ(sync->events[1], "success " + server.url("/g/c.js") + " " + path);
    }
    idle(*net);
    idle(*fresh);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(NetworkTest, EachRequestTypeSendsItsMethodAndBody) {
    server.route("", "/m", [](const test::RecordedRequest& r) {
        return HttpReply{.body = r.method + ":" + r.body};
    });
    struct Case {
        int32_t type;
        const char* method;
        const char* body;
        const char* answer;
    } cases[] = {
        {RequestInfo::kGet, "", "", "GET:"},
        {RequestInfo::kPost, "", "a=1", "POST:a=1"},
        {RequestInfo::kPut, "", "put me", "PUT:put me"},
        {RequestInfo::kOther, "DELETE", "", "DELETE:"},
        {RequestInfo::kOther, "PATCH", "patch", "PATCH:patch"},
        {RequestInfo::kHead, "", "", ""},
    };
    for (const auto& c : cases) {
        auto r = makeRequest(server.url("/m"), c.type);
        r->method = c.method;
        r->body.assign(c.body, strlen(c.body));
        auto log = submit(std::move(r));
        ASSERT_TRUE(waitDone(log));
        EXPECT_EQ(log->final(), "data " + server.url("/m") + " " + c.answer) << c.type << c.method;
        EXPECT_EQ(log->of("header").size(), 1u);
    }
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), std::size(cases));
    EXPECT_EQ(reqs.back().method, "HEAD");
}

// A one-request server on a raw socket: the loopback server parses form bodies away, and the
// upload test needs the bytes as they came.
class RawServer {
public:
    RawServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(fd_, 1);
        thread_ = std::thread([this] {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string in;
            char buf[4096];
            size_t need = std::string::npos;
            while (need == std::string::npos || in.size() < need) {
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                in.append(buf, size_t(n));
                size_t end = in.find("\r\n\r\n");
                if (need == std::string::npos && end != std::string::npos) {
                    size_t cl = in.find("Content-Length: ");
                    need = end + 4 + (cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 16)));
                }
            }
            {
                std::lock_guard lock(mutex_);
                request_ = in;
            }
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            (void)!write(c, reply.data(), reply.size());
            close(c);
        });
    }
    ~RawServer() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string request() {
        std::lock_guard lock(mutex_);
        return request_;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string request_;
};

TEST_F(NetworkTest, UploadSendsTheFileAsAFormField) {
    RawServer raw;
    const std::string file = root + "/up.bin";
    test::writeFile(file, "FILE-BYTES");
    auto r = makeRequest(raw.url("/up"), RequestInfo::kUpload);
    r->savePath = file;
    r->fieldName = "upfile";
    std::string form = R"({"k":"v"})";
    r->body.assign(form.c_str(), form.size() + 1);  // the fs binding adds a NUL
    auto log = submit(std::move(r));
    ASSERT_TRUE(waitDone(log));
    EXPECT_EQ(log->final(), "data " + raw.url("/up") + " ok");
    const std::string sent = raw.request();
    EXPECT_EQ(sent.rfind("POST /up HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_NE(sent.find("Content-Type: multipart/form-data; boundary="), std::string::npos) << sent;
    EXPECT_NE(sent.find("name=\"k\"\r\n\r\nv\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("name=\"upfile\"; filename=\"up.bin\""), std::string::npos) << sent;
    EXPECT_NE(sent.find("\r\n\r\nFILE-BYTES\r\n--"), std::string::npos) << sent;

    auto missing = makeRequest(server.url("/up"), RequestInfo::kUpload);
    missing->savePath = root + "/nope.bin";
    auto err = submit(std::move(missing));
    ASSERT_TRUE(waitDone(err));
    EXPECT_EQ(err->final().rfind("error ", 0), 0u);
    EXPECT_EQ(server.requestCount(), 0u);
}

// A download to a file the caller named is on the device, then named, then its name on the
// device, before the caller hears it is saved.
TEST_F(NetworkTest, ADownloadToANamedFileIsSyncedBeforeItsSuccess) {
    server.route("GET", "/save.bin", HttpReply{.body = "saved bytes"});
    const std::string file = root + "/dl/save.bin";
    std::filesystem::create_directories(root + "/dl");
    test::DiskStepRecorder steps;
    auto r = makeRequest(server.url("/save.bin"), RequestInfo::kDownload);
    r->savePath = file;
    auto log = submit(std::move(r));
    ASSERT_TRUE(waitDone(log));
    EXPECT_EQ(log->final(), "success " + server.url("/save.bin") + " " + file);
    EXPECT_EQ(readFile(file), "saved bytes");
    const long renamed = steps.find(port::DiskStep::Rename, file);
    ASSERT_GE(renamed, 0);
    const std::string temp = steps.steps()[size_t(renamed)].path;
    EXPECT_GE(steps.find(port::DiskStep::SyncFile, temp), 0);
    EXPECT_LT(steps.find(port::DiskStep::SyncFile, temp), renamed);
    EXPECT_GT(steps.find(port::DiskStep::SyncFolder, root + "/dl", size_t(renamed)), renamed);
}

TEST_F(NetworkTest, AnEncodedUrlIsFetchedAsGiven) {
    server.route("GET", "*", HttpReply{.body = "ok"});
    auto log = submit(makeRequest(server.url("/a%20b/c d?q=%41"), RequestInfo::kGet));
    ASSERT_TRUE(waitDone(log));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/a%20b/c%20d?q=%41");
}

TEST_F(NetworkTest, RedirectsAreFollowedWithTheSameListener) {
    server.route("GET", "/r/old", HttpReply{.status = 302, .headers = {{"Location", "dir/final"}},
                                            .body = "moved"});
    server.route("GET", "/r/perm", HttpReply{.status = 301, .headers = {{"Location", "/r/dir/final"}}});
    server.route("GET", "/r/temp", HttpReply{.status = 307, .headers = {{"Location", "/r/old"}}});
    server.route("GET", "/r/moved", HttpReply{.status = 308, .headers = {{"Location", "dir/final"}}, .body = "moved"});
    server.route("GET", "/r/dir/final", HttpReply{.body = "done"});
    // /r/perm had a copy before it moved, whose server wants to be asked.
    CacheLookupResult perm;
    net->cache().lookup(server.url("/r/perm"), &perm);
    const std::string permSide = "Cache-Control: no-cache\r\nETag: \"old\"\r\n";
    test::writeFile(perm.path, "before the move");
    test::writeFile(perm.path + "#header", permSide);
    for (const char* start : {"/r/old", "/r/perm", "/r/temp", "/r/moved"}) {
        for (bool async : {true, false}) {
            SCOPED_TRACE(std::string(start) + (async ? " async" : " sync"));
            auto log = submit(makeRequest(server.url(start), RequestInfo::kGetCached), async);
            ASSERT_TRUE(waitDone(log, 3s)) << ::testing::PrintToString(log->events);
            // One header, the final response's, whether the caller waits or not.
            EXPECT_EQ(log->of("header").size(), 1u);
            EXPECT_EQ(log->events[0].rfind("header 200 ", 0), 0u);
            const std::string final = log->final();
            ASSERT_EQ(final.rfind("success " + server.url("/r/dir/final") + " ", 0), 0u) << final;
            EXPECT_EQ(readFile(jsonOf(final, 2)), "done");
        }
    }
    // A redirect's headers describe no body: nothing is stored for the URLs that answered one,
    // and the copy /r/perm had stays as it was, asked for again by a later run (before, the 301
    // merged over it made that older body a fresh answer).
    CacheLookupResult old;
    net->cache().lookup(server.url("/r/old"), &old);
    EXPECT_FALSE(test::fileExists(old.path + "#header"));
    EXPECT_EQ(readFile(perm.path + "#header"), permSide);
    auto next = makeNetwork();
    next->cache().setBaseUrl(server.url("/r/index.html"));
    CacheLookupResult again;
    next->cache().lookup(server.url("/r/perm"), &again);
    EXPECT_EQ(again.code, ResourceCache::kNoCopy);
}

TEST_F(NetworkTest, ARedirectLoopEndsInAnErrorAfterTenRedirects) {
    server.route("GET", "/loop", HttpReply{.status = 302, .headers = {{"Location", "/loop"}}});
    for (bool async : {true, false}) {
        server.clearRequests();
        auto log = submit(makeRequest(server.url("/loop"), RequestInfo::kGet), async);
        ASSERT_TRUE(waitDone(log));
        ASSERT_EQ(log->final().rfind("error ", 0), 0u) << log->final();
        // No answer of the server's: status 0 and the cause, as for a failed transfer.
        auto rec = parseJson(jsonOf(log->final(), 1));
        ASSERT_TRUE(rec.IsObject()) << log->final();
        EXPECT_EQ(rec["code"].GetInt(), 0);
        EXPECT_STREQ(rec["error"].GetString(), "more than 10 redirects");
        EXPECT_EQ(server.requestCount(), 11u);
    }
}

TEST_F(NetworkTest, AbortGivesOneAbortAndPauseNone) {
    server.route("GET", "/hang", HttpReply{.body = "late", .delay = 5s});
    uint32_t a = 0, b = 0;
    auto logA = submit(makeRequest(server.url("/hang"), RequestInfo::kGet), true, &a);
    auto logB = submit(makeRequest(server.url("/hang"), RequestInfo::kGet), true, &b);
    ASSERT_TRUE(server.waitForRequests(2, test::kRealTimeBound));
    net->abortRequest(0);
    net->abortRequest(123456);
    net->abortRequest(a);
    net->abortRequest(a);  // twice: still one abort
    ASSERT_TRUE(waitDone(logA));
    EXPECT_EQ(logA->events, (std::vector<std::string>{"abort", "deleted"}));
    net->abortRequest(a);  // finished: nothing

    net->pauseAll();
    idle(*net);
    EXPECT_TRUE(logB->events.empty());
    // An abort of a paused request ends it at once.
    net->abortRequest(b);
    ASSERT_TRUE(waitDone(logB));
    EXPECT_EQ(logB->events, (std::vector<std::string>{"abort", "deleted"}));
    EXPECT_EQ(net->liveTaskCount(), 0u);
}

TEST_F(NetworkTest, TheTimeOutIsAnIdleTimeOut) {
    server.route("GET", "/hang", HttpReply{.body = "late", .delay = 10s});
    auto log = submit(makeRequest(server.url("/hang"), RequestInfo::kGetCached, 1500));
    ASSERT_TRUE(server.waitForRequests(1, test::kRealTimeBound));
    driver.advance(1400ms);
    idle(*net, 1);  // the answer waits 10 s at the server
    EXPECT_FALSE(log->finished());
    driver.advance(200ms);
    ASSERT_TRUE(waitDone(log));
    const std::string final = log->final();
    ASSERT_EQ(final.rfind("timeout ", 0), 0u) << final;
    auto rec = parseJson(jsonOf(final, 1));
    EXPECT_EQ(rec["url"].GetString(), server.url("/hang"));
    EXPECT_EQ(rec["code"].GetInt(), 0);
    EXPECT_EQ(fpsLines.back(), "2:Network Timeout: " + server.url("/hang"));

    // A body that keeps trickling outlives the time-out many times over.
    server.route("GET", "/trickle", HttpReply{.body = std::string(8 * 512, 't'), .pieceSize = 512,
                                              .pieceDelay = 30ms});
    auto trickle = submit(makeRequest(server.url("/trickle"), RequestInfo::kGetCached, 1000));
    size_t seen = 0;
    while (!trickle->finished()) {
        ASSERT_TRUE(pump([&] { return trickle->of("progress").size() > seen || trickle->finished(); }));
        seen = trickle->of("progress").size();
        driver.advance(600ms);
    }
    EXPECT_EQ(trickle->final().rfind("success ", 0), 0u) << trickle->final();
    EXPECT_GT(seen, 2u);
}

TEST_F(NetworkTest, TheDefaultTimeOutComesFromTheOptions) {
    RuntimeOptions::set("defaultTimeout", "800");
    auto n = makeNetwork();
    EXPECT_EQ(n->defaultTimeout(), 800u);
    server.route("GET", "/hang", HttpReply{.delay = 10s});
    auto log = submit(makeRequest(server.url("/hang"), RequestInfo::kGet), true, nullptr, n.get());
    ASSERT_TRUE(server.waitForRequests(1, test::kRealTimeBound));
    driver.advance(900ms);
    ASSERT_TRUE(waitDone(log));
    EXPECT_EQ(log->final().rfind("timeout ", 0), 0u);
}

TEST_F(NetworkTest, NothingArrivesAfterCancelAll) {
    server.route("GET", "/hang", HttpReply{.body = "late", .delay = 5s});
    server.route("GET", "/quick", HttpReply{.body = "q"});
    auto slow = submit(makeRequest(server.url("/hang"), RequestInfo::kGetCached));
    auto quick = submit(makeRequest(server.url("/quick"), RequestInfo::kGetCached));
    // Let the quick request's header and completion be posted, but not drained.
    ASSERT_TRUE(driver.pumpUntil([] { return AsyncTaskPool::pendingMainThreadCount() >= 2; }, test::kRealTimeBound));
    net->cancelAll();
    EXPECT_EQ(net->liveTaskCount(), 0u);
    idle(*net);
    EXPECT_EQ(slow->events, std::vector<std::string>{"deleted"});
    EXPECT_EQ(quick->events, std::vector<std::string>{"deleted"});

    const size_t before = server.requestCount();
    uint32_t id = 0;
    auto later = submit(makeRequest(server.url("/quick"), RequestInfo::kGet), true, &id);
    EXPECT_EQ(id, Network::kNoRequestId);
    EXPECT_EQ(later->events, std::vector<std::string>{"deleted"});
    auto sync = submit(makeRequest(server.url("/quick"), RequestInfo::kGet), false);
    ASSERT_EQ(sync->events.size(), 2u);
    EXPECT_EQ(sync->events[0].rfind("error ", 0), 0u);
    idle(*net);
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(NetworkTest, HttpErrorsSucceedAndTransportErrorsFail) {
    server.route("GET", "/gone", HttpReply{.status = 404, .body = "not here"});
    auto log = submit(makeRequest(server.url("/gone"), RequestInfo::kGetCached));
    ASSERT_TRUE(waitDone(log));
    EXPECT_EQ(log->events[0].rfind("header 404 ", 0), 0u);
    EXPECT_EQ(readFile(jsonOf(log->final(), 2)), "not here");
    EXPECT_EQ(fpsLines.back(), "2:Network Error: " + server.url("/gone") + " Response Code: 404");

    // Nothing listens there; the URL tries to add a field to the record.
    HttpServer closed;
    const std::string url = closed.url("/x\",\"code\":7,\"y\":\"");
    closed.stop();
    auto refused = submit(makeRequest(url, RequestInfo::kGet));
    ASSERT_TRUE(waitDone(refused));
    const std::string final = refused->final();
    ASSERT_EQ(final.rfind("error ", 0), 0u) << final;
    auto rec = parseJson(jsonOf(final, 1));
    ASSERT_TRUE(rec.IsObject()) << final;
    // url, path, code and the failure's cause: nothing the URL tried to add.
    EXPECT_EQ(rec.MemberCount(), 4u) << final;
    EXPECT_EQ(rec["url"].GetString(), url);
    EXPECT_EQ(rec["code"].GetInt(), 0);
    ASSERT_TRUE(rec.HasMember("error") && rec["error"].IsString()) << final;
    EXPECT_NE(std::string(rec["error"].GetString()).find("connect"), std::string::npos) << final;
    EXPECT_EQ(fpsLines.back(), "2:Network Error: " + url + " Response Code: 0 (" + rec["error"].GetString() + ")");
}

// Failure lines go to the FPS board's log while it is shown; otherwise nobody would see them, so
// they reach the logger.
TEST_F(NetworkTest, FailureLinesReachTheLoggerWhenNoBoardTakesThem) {
    server.route("GET", "/gone", HttpReply{.status = 404});
    const std::string line = "Network Error: " + server.url("/gone") + " Response Code: 404";
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "board shown" : "no board");
        boardShown = shown;
        fpsLines.clear();
        test::LogCapture logs;
        auto log = submit(makeRequest(server.url("/gone"), RequestInfo::kGet));
        ASSERT_TRUE(waitDone(log));
        EXPECT_EQ(fpsLines, std::vector<std::string>{"2:" + line});
        bool logged = false;
        for (const auto& l : logs.lines()) logged |= l.text.find(line) != std::string::npos;
        EXPECT_EQ(logged, !shown);
    }
}

TEST_F(NetworkTest, ABodyWhoseCacheFileCannotBeMadeAnswersFromMemoryAsTheServerSaid) {
    server.route("GET", "/t.js", HttpReply{.headers = {{"Content-Type", "text/plain; charset=GBK"},
                                                       {"Cache-Control", "max-age=600"}},
                                           .body = "new"});
    server.route("GET", "/gone.js", HttpReply{.status = 404, .body = "not here"});
    server.route("GET", "/a/b/c.js", HttpReply{.headers = {{"Cache-Control", "max-age=600"}}, .body = "deep"});
    net->cache().setBaseUrl(server.url("/index.html"));
    CacheLookupResult where;
    net->cache().lookup(server.url("/t.js"), &where);
    // A file where the cache file's folder goes (as a copy kept under an older naming might
    // be): no temporary can be made (root writes into any folder, so a folder without write
    // permission would not show it).
    const std::string folder = std::filesystem::path(where.path).parent_path().string();
    std::filesystem::remove_all(folder);
    test::writeFile(folder, "old");
    struct Case {
        std::string path;
        bool async;
        std::string status, body;
    } cases[] = {
        {"/t.js", true, "200", "new"},
        {"/gone.js", false, "404", "not here"},
        {"/a/b/c.js", true, "200", "deep"},
    };
    std::vector<std::string> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto log = submit(makeRequest(server.url(c.path), RequestInfo::kGetCached), c.async);
        ASSERT_TRUE(waitDone(log));
        EXPECT_EQ(log->events.front().rfind("header " + c.status + " ", 0), 0u) << log->events.front();
        const std::string final = log->final();
        ASSERT_EQ(final.rfind("success " + server.url(c.path) + " ", 0), 0u) << final;
        const std::string path = jsonOf(final, 2);
        EXPECT_EQ(readFile(path), c.body);
        kept.push_back(path);
        // The rest of the run answers from that file, as from a downloaded copy, when it is a
        // fresh one; an error's body is never given again.
        CacheLookupResult found;
        ASSERT_TRUE(net->cache().getCachePath(server.url(c.path), &found));
        EXPECT_EQ(found.code, c.status == "200" ? ResourceCache::kFreshCopy : ResourceCache::kNoCopy);
        EXPECT_EQ(found.path, path);
    }
    EXPECT_EQ(readFile(folder), "old");
    EXPECT_EQ(net->cache().getCharset(server.url("/t.js")), "GBK");
    EXPECT_EQ(server.requestCount(), std::size(cases));
    auto again = submit(makeRequest(server.url("/t.js"), RequestInfo::kGetCached), false);
    ASSERT_TRUE(waitDone(again));
    EXPECT_EQ(readFile(jsonOf(again->final(), 2)), "new");
    EXPECT_EQ(server.requestCount(), std::size(cases));
    auto retried = submit(makeRequest(server.url("/gone.js"), RequestInfo::kGetCached), false);
    ASSERT_TRUE(waitDone(retried));
    EXPECT_EQ(server.requestCount(), std::size(cases) + 1);
    // Those files are the run's own: they go with it.
    net.reset();
    for (const std::string& path : kept) {
        EXPECT_FALSE(test::fileExists(path)) << path;
        EXPECT_FALSE(test::fileExists(path + "#header")) << path;
    }
}

// A copy replaced by a new version, confirmed by a 304, then overwritten by an error: at every
// durable step of the transfers (where a kill or a power cut may come), the headers on disk are
// the body's own or absent, never another version's, so that a 304 to stored validators can only
// confirm the body they came with. The new body is synced before it takes the name and before its
// headers; a 304 and an error cost no sync.
TEST_F(NetworkTest, ACopysBodyAndHeadersChangeTogether) {
    std::mutex mutex;
    int version = 1;
    bool broken = false;
    server.route("GET", "/v.js", [&](const test::RecordedRequest& r) {
        std::lock_guard lock(mutex);
        if (broken) return HttpReply{.status = 500, .body = "broken"};
        const std::string etag = "\"v" + std::to_string(version) + "\"";
        if (r.header("If-None-Match") == etag) return HttpReply{.status = 304, .headers = {{"ETag", etag}}};
        return HttpReply{.headers = {{"ETag", etag}, {"Cache-Control", "no-cache"}},
                         .body = "body-v" + std::to_string(version)};
    });
    const std::string url = server.url("/v.js");
    CacheLookupResult where;
    net->cache().lookup(url, &where);
    const std::string file = where.path;

    std::mutex stepsMutex;
    std::vector<std::string> steps, mismatches;
    port::setDiskStepObserverForTesting([&](port::DiskStep step, const std::string& path, const std::string& to) {
        const HttpResponseHeader side = ResourceCache::readSideFile(file);
        const std::string body = test::fileExists(file) ? readFile(file) : "";
        std::lock_guard lock(stepsMutex);
        const std::string etag = side.get("ETag");
        const std::string described = etag.size() >= 2 ? "body-" + etag.substr(1, etag.size() - 2) : "?";
        if (!side.empty() && body != described) mismatches.push_back(etag + " beside " + body);
        const char* kinds[] = {"sync", "sync-folder", "syncfs", "rename", "exchange"};
        auto name = [&](const std::string& p) {
            if (p == file) return std::string("body");
            if (p == file + "#header") return std::string("side");
            if (p.rfind(file + "#temp", 0) == 0) return std::string("body-temp");
            if (p == file + "#header#temp") return std::string("side-temp");
            return p == port::folderOfPath(file) ? std::string("folder") : p;
        };
        steps.push_back(std::string(kinds[int(step)]) + " " + name(path) + (to.empty() ? "" : " " + name(to)));
    });
    struct Load {
        const char* what;
        int version;
        bool broken;
        std::string body;
        std::vector<std::string> steps;
    } loads[] = {
        {"first copy", 1, false, "body-v1", {"sync body-temp", "rename body-temp body", "rename side-temp side"}},
        {"confirmed", 1, false, "body-v1", {"rename side-temp side"}},
        {"new version", 2, false, "body-v2", {"sync body-temp", "rename body-temp body", "rename side-temp side"}},
        {"error", 2, true, "broken", {"rename body-temp body"}},
    };
    for (const Load& l : loads) {
        SCOPED_TRACE(l.what);
        {
            std::lock_guard lock(mutex);
            version = l.version;
            broken = l.broken;
        }
        {
            std::lock_guard lock(stepsMutex);
            steps.clear();
        }
        auto log = submit(makeRequest(url, RequestInfo::kGetCached));
        ASSERT_TRUE(waitDone(log));
        EXPECT_EQ(log->final(), "success " + url + " " + file);
        EXPECT_EQ(readFile(file), l.body);
        std::lock_guard lock(stepsMutex);
        EXPECT_EQ(steps, l.steps);
    }
    port::setDiskStepObserverForTesting(nullptr);
    EXPECT_EQ(mismatches, std::vector<std::string>{});
    EXPECT_FALSE(test::fileExists(file + "#header"));
}

// Answers that leave no copy (errors, "no-store" bodies, failed, aborted and redirected
// transfers) leave nothing in the cache folder once the run is over, not even the folders made
// for them: what stays is what the folder's bound can remove, copies and the folders above them.
TEST_F(NetworkTest, AnswersThatAreNoCopyLeaveNoFolders) {
    server.route("GET", "*", [](const test::RecordedRequest& r) {
        const std::string top = r.path.substr(0, r.path.find('/', 1));
        if (top == "/missing") return HttpReply{.status = 404, .body = "not here"};
        if (top == "/busy") return HttpReply{.status = 503, .body = "busy"};
        if (top == "/nostore") return HttpReply{.headers = {{"Cache-Control", "no-store"}}, .body = "once"};
        if (top == "/cut") return HttpReply{.body = std::string(4096, 'c'), .cutAfter = 100};
        if (top == "/moved") return HttpReply{.status = 302, .headers = {{"Location", "/kept/copy.js"}}};
        if (top == "/held") return HttpReply{.body = "late", .delay = std::chrono::seconds(30)};
        return HttpReply{.headers = {{"Cache-Control", "max-age=600"}}, .body = "kept"};
    });
    struct Case {
        std::string path;
        bool async;
        std::string final;  // the start of the listener's last call
    } cases[] = {
        {"/missing/a/b/c.js", true, "success"}, {"/missing/d/e.js?q=1", false, "success"},
        {"/busy/f/g.js", true, "success"},      {"/nostore/h/i.js", true, "success"},
        {"/cut/j/k.js", true, "error"},         {"/moved/l/m.js", false, "success"},
        {"/held/n/o.js", true, "abort"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        uint32_t id = 0;
        const size_t before = server.requestCount();
        auto log = submit(makeRequest(server.url(c.path), RequestInfo::kGetCached), c.async, &id);
        if (c.final == "abort") {
            // Aborted once the server holds it: its temporary, and the folders for it, exist.
            ASSERT_TRUE(server.waitForRequests(before + 1, test::kRealTimeBound));
            net->abortRequest(id);
        }
        ASSERT_TRUE(waitDone(log));
        EXPECT_EQ(log->final().rfind(c.final, 0), 0u) << log->final();
    }
    idle(*net);
    // While the run lasts the loaders may still read the error bodies; failed, aborted and
    // redirected transfers have left nothing already.
    namespace fs = std::filesystem;
    CacheLookupResult kept;
    net->cache().lookup(server.url("/kept/copy.js"), &kept);
    const std::string host = fs::path(kept.path).parent_path().parent_path().string() + "/";
    ASSERT_TRUE(fs::is_directory(host + "missing")) << host;
    for (const char* gone : {"cut", "moved", "held"}) EXPECT_FALSE(fs::exists(host + gone)) << gone;
    net.reset();
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(work + "http"))
        left.push_back(e.path().string() + (e.is_directory() ? "/" : ""));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{host, host + "kept/", kept.path, kept.path + "#header"}));
}

// A transfer paused and resumed continues its body with a range: the bound holds for the whole
// body, not for each transfer, so a server that answers the resume with a body that fits the
// bound on its own cannot take the file past it.
TEST_F(NetworkTest, TheBodyBoundHoldsAcrossAPauseAndResume) {
    // A bound of the host's option, a few megabytes: what the test shows is the same at any size,
    // and a continuation the size of the default bound took a loaded machine longer to read than
    // the server waits for a reader.
    constexpr int64_t kBound = int64_t(4) << 20;
    net.reset();
    RuntimeOptions::set(option_keys::kBodyInMemoryLimitMB, std::to_string(kBound >> 20));
    net = makeNetwork();
    server.route("GET", "/resumed.bin", [](const test::RecordedRequest& r) {
        long long from = 0;
        std::sscanf(r.header("Range").c_str(), "bytes=%lld-", &from);
        if (from == 0) {
            // Slow enough that the pause below comes seconds before the body's end.
            return HttpReply{.body = std::string(3 << 20, 'r'), .pieceSize = 256 << 10, .pieceDelay = 200ms};
        }
        // A continuation as long as the bound itself (the server sends the body from the range's
        // start): each transfer fits, the body does not.
        return HttpReply{.status = 206, .body = std::string(size_t(from + kBound), 's')};
    });
    auto log = submit(makeRequest(server.url("/resumed.bin"), RequestInfo::kGetCached));
    // Paused once more than the part the resume may not make up for has arrived.
    ASSERT_TRUE(pump([&] {
        auto progress = log->of("progress");
        long long loaded = 0;
        return !progress.empty() && std::sscanf(progress.back().c_str(), "progress %lld/", &loaded) == 1 &&
               loaded >= (512 << 10);
    }));
    net->pauseAll();
    idle(*net);
    ASSERT_FALSE(log->finished());
    net->resumeAll();
    ASSERT_TRUE(waitDone(log, 20s));
    EXPECT_EQ(log->final().rfind("error ", 0), 0u) << log->final();
    EXPECT_NE(log->final().find("bound of " + std::to_string(kBound) + " bytes"), std::string::npos) << log->final();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].header("Range").empty());
    CacheLookupResult where;
    net->cache().lookup(server.url("/resumed.bin"), &where);
    EXPECT_FALSE(test::fileExists(where.path));
    EXPECT_EQ(test::temporariesBeside(where.path), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// Against nginx: real validators, 304, ranges and HEAD.

class NginxNetworkTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        site = root + "/site";
        test::writeFile(site + "/page.html", "<html>cached page</html>");
        big = randomBody(300 * 1024, 3);
        test::writeFile(site + "/big.bin", big);
        nginx = std::make_unique<test::NginxServer>(test::NginxServer::Options{.root = site});
        ASSERT_TRUE(nginx->ok()) << nginx->error();
    }
    void TearDown() override {
        nginx.reset();
        NetworkTest::TearDown();
    }
    std::string site, big;
    std::unique_ptr<test::NginxServer> nginx;
};

TEST_F(NginxNetworkTest, A304KeepsTheBodyAndMergesTheSideFile) {
    net->cache().setBaseUrl(nginx->url("/nc/index.html"));
    auto first = submit(makeRequest("page.html", RequestInfo::kGetCached));
    ASSERT_TRUE(waitDone(first));
    const std::string path = jsonOf(first->final(), 2);
    ASSERT_EQ(readFile(path), "<html>cached page</html>");
    HttpResponseHeader stored;
    stored.parse(readFile(path + "#header"));
    const std::string etag = stored.get("ETag");
    ASSERT_FALSE(etag.empty());
    ASSERT_EQ(stored.get("Cache-Control"), "no-cache");

    driver.advance(std::chrono::hours(1));
    auto run2 = makeNetwork();  // a new run: no memo
    run2->cache().setBaseUrl(nginx->url("/nc/index.html"));
    auto second = submit(makeRequest("page.html", RequestInfo::kGetCached), true, nullptr, run2.get());
    ASSERT_TRUE(waitDone(second));
    EXPECT_EQ(second->events[0].rfind("header 200 ", 0), 0u);  // 304 reported as 200
    EXPECT_EQ(second->final(), "success " + nginx->url("/nc/page.html") + " " + path);
    EXPECT_EQ(readFile(path), "<html>cached page</html>");
    HttpResponseHeader merged;
    merged.parse(readFile(path + "#header"));
    EXPECT_EQ(merged.get("Velto-Save-Time"), std::to_string(wallSecondsNow()));
    EXPECT_EQ(merged.get("ETag"), etag);
    EXPECT_EQ(merged.get("Content-Type"), "text/html");  // kept from the 200
    EXPECT_EQ(web_test::mtimeOf(path), wallSecondsNow());

    // nginx writes its access line after the response has gone out.
    ASSERT_TRUE(nginx->waitForLog(2));
    auto log = nginx->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "GET /nc/page.html 200 range= inm= ims=");
    EXPECT_EQ(log[1].rfind("GET /nc/page.html 304 range= inm=" + etag + " ims=", 0), 0u) << log[1];
}

// A request that keeps no copy and sends a validator of its own hears the 304 as it came, and the
// cache's copy of that URL and its headers stay as they were.
TEST_F(NginxNetworkTest, A304ToARequestThatKeepsNoCopyIsHeardAsItCame) {
    net->cache().setBaseUrl(nginx->url("/nc/index.html"));
    auto first = submit(makeRequest("page.html", RequestInfo::kGetCached));
    ASSERT_TRUE(waitDone(first));
    const std::string path = jsonOf(first->final(), 2);
    const std::string side = readFile(path + "#header");
    HttpResponseHeader stored;
    stored.parse(side);
    const std::string etag = stored.get("ETag");
    ASSERT_FALSE(etag.empty());

    driver.advance(std::chrono::hours(1));
    auto plain = makeRequest("page.html", RequestInfo::kGet);
    plain->headers.push_back("If-None-Match: " + etag);
    auto second = submit(std::move(plain));
    ASSERT_TRUE(waitDone(second));
    ASSERT_FALSE(second->events.empty());
    EXPECT_EQ(second->events[0].rfind("header 304 ", 0), 0u) << second->events[0];
    EXPECT_EQ(second->final(), "data " + nginx->url("/nc/page.html") + " ");  // no body
    EXPECT_EQ(readFile(path), "<html>cached page</html>");
    EXPECT_EQ(readFile(path + "#header"), side);
}

TEST_F(NginxNetworkTest, PauseAndResumeAppendWithARange) {
    auto r = makeRequest(nginx->url("/slow/big.bin"), RequestInfo::kDownload);
    r->savePath = root + "/dl/big.bin";
    auto log = submit(std::move(r));
    ASSERT_TRUE(pump([&] { return !log->of("progress").empty(); }));
    net->pauseAll();
    idle(*net);
    EXPECT_FALSE(log->finished());
    net->resumeAll();
    ASSERT_TRUE(waitDone(log, 20s));
    EXPECT_EQ(log->final(), "success " + nginx->url("/slow/big.bin") + " " + root + "/dl/big.bin");
    EXPECT_TRUE(readFile(root + "/dl/big.bin") == big) << "download differs";
    auto progress = log->of("progress");
    EXPECT_EQ(progress.back(), "progress 307200/307200");

    ASSERT_TRUE(nginx->waitForLog(2));
    auto access = nginx->log();
    ASSERT_EQ(access.size(), 2u);
    EXPECT_EQ(access[0].rfind("GET /slow/big.bin 200 range= ", 0), 0u) << access[0];
    EXPECT_EQ(access[1].rfind("GET /slow/big.bin 206 range=bytes=", 0), 0u) << access[1];
}

TEST_F(NginxNetworkTest, AResumeAnsweredWith200StartsTheFileAgain) {
    auto r = makeRequest(nginx->url("/norange/big.bin"), RequestInfo::kDownload);
    r->savePath = root + "/dl/big.bin";
    auto log = submit(std::move(r));
    ASSERT_TRUE(pump([&] { return !log->of("progress").empty(); }));
    net->pauseAll();
    idle(*net);
    EXPECT_FALSE(log->finished());
    net->resumeAll();
    ASSERT_TRUE(waitDone(log, 20s));
    EXPECT_EQ(log->final(), "success " + nginx->url("/norange/big.bin") + " " + root + "/dl/big.bin");
    EXPECT_TRUE(readFile(root + "/dl/big.bin") == big) << "download differs";
    EXPECT_EQ(log->of("header").size(), 1u);
    ASSERT_TRUE(nginx->waitForLog(2));
    auto access = nginx->log();
    ASSERT_EQ(access.size(), 2u);
    EXPECT_EQ(access[1].rfind("GET /norange/big.bin 200 range=bytes=", 0), 0u) << access[1];
}

TEST_F(NginxNetworkTest, HeadAndValidatorsOfARealServer) {
    auto head = submit(makeRequest(nginx->url("/page.html"), RequestInfo::kHead));
    ASSERT_TRUE(waitDone(head));
    ASSERT_EQ(head->events.size(), 3u);
    auto headers = parseJson(jsonOf(head->events[0], 2));
    EXPECT_STREQ(headers["Content-Length"].GetString(), "24");
    EXPECT_TRUE(headers.HasMember("ETag"));
    EXPECT_TRUE(headers.HasMember("Last-Modified"));
    EXPECT_EQ(head->events[1], "data " + nginx->url("/page.html") + " ");
    ASSERT_TRUE(nginx->waitForLog(1));
    EXPECT_EQ(nginx->log().back(), "HEAD /page.html 200 range= inm= ims=");
}

}  // namespace
}  // namespace velto
