/*
 * Runs a scripted HTTP server on the loopback interface and checks it from both ends: what a
 * client gets back, and what the server logged as received. The tests create their own servers,
 * add routes before sending requests, and read the port from the server, so no routes or logs
 * carry over between them. Most requests go through httplib; where the exact bytes or the closing
 * of the connection matter, a plain socket is used, because a client library would hide them.
 */
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace velto::test {
namespace {

using namespace std::chrono;

// Both timeouts are in seconds. They turn a server that never answers into a failed result instead
// of a hung test.
httplib::Client clientFor(const HttpServer& server) {
    httplib::Client client("127.0.0.1", server.port());
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    return client;
}

// Sends raw bytes and reads until the server closes the connection.
std::string exchangeRaw(int port, const std::string& request) {
    // Socket, connect and send failures, a partial send included, all return an empty string, so a
    // caller's search for expected text fails.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, request.data(), request.size(), 0) == ssize_t(request.size())) {
        // If the server keeps the connection open, recv gives up after 5 s without data and the
        // loop ends with whatever has arrived so far.
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[4096];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, size_t(n));
    }
    close(fd);
    return out;
}

TEST(HttpServerTest, AnswersScriptedRepliesAndLogsWhatArrived) {
    HttpServer server;
    ASSERT_TRUE(server.ok());
    EXPECT_GT(server.port(), 0);
    EXPECT_EQ(server.url("/a?b=1"), "http://127.0.0.1:" + std::to_string(server.port()) + "/a?b=1");
    server.route("GET", "/hello",
                 HttpReply{.status = 200,
                           .headers = {{"Content-Type", "application/json"},
                                       {"Set-Cookie", "a=1"},
                                       {"Set-Cookie", "b=2"}},
                           .body = R"({"ok":true})"});

    httplib::Client client = clientFor(server);
    auto got = client.Get("/hello?x=1&y=%20z", httplib::Headers{{"X-Client", "yes"}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, R"({"ok":true})");
    EXPECT_EQ(got->get_header_value("Content-Type"), "application/json");
    // Repeated headers must stay separate, not be merged or overwritten by the later one.
    EXPECT_EQ(got->get_header_value_count("Set-Cookie"), 2u);

    // No route matches this request, yet it must still appear in the log checked below.
    auto posted = client.Post("/submit", "payload", "text/x-test");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 404);
    EXPECT_EQ(posted->body, "no route");

    std::vector<RecordedRequest> log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/hello");
    // The query is logged without its question mark and still percent-encoded: %20 is not turned
    // into a space.
    EXPECT_EQ(log[0].query, "x=1&y=%20z");
    EXPECT_EQ(log[0].target, "/hello?x=1&y=%20z");
    // Sent as X-Client and looked up in lower case, so the lookup must ignore case. A header the
    // client did not send reads as an empty string.
    EXPECT_EQ(log[0].header("x-client"), "yes");
    EXPECT_EQ(log[0].header("REMOTE_ADDR"), "");
    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(log[1].path, "/submit");
    EXPECT_EQ(log[1].query, "");
    EXPECT_EQ(log[1].header("Content-Type"), "text/x-test");
    EXPECT_EQ(log[1].body, "payload");

    server.clearRequests();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HttpServerTest, ExactRoutesWinOverAnyMethodAndAnyPath) {
    HttpServer server;
    // An empty method matches any method, and "*" matches any path.
    server.route("", "*", HttpReply{.body = "any/any"});
    server.route("POST", "*", HttpReply{.body = "post/any"});
    server.route("", "/a", HttpReply{.body = "any/a"});
    server.route("GET", "/a", HttpReply{.body = "old"});
    server.route("GET", "/a", HttpReply{.body = "get/a"});  // replaces

    httplib::Client client = clientFor(server);
    struct Case {
        const char* method;
        const char* path;
        const char* body;
    };
    // POST /a fits three routes: any/any, post/any and any/a. The expected any/a shows that an
    // exact path outranks an exact method.
    const Case cases[] = {
        {"GET", "/a", "get/a"},   {"POST", "/a", "any/a"}, {"POST", "/b", "post/any"},
        {"PUT", "/b", "any/any"}, {"DELETE", "/a", "any/a"},
    };
    for (const Case& c : cases) {
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        auto got = client.send(req);
        ASSERT_TRUE(got) << c.method << ' ' << c.path;
        EXPECT_EQ(got->body, c.body) << c.method << ' ' << c.path;
    }
    // HEAD takes the GET route's headers and no body.
    auto head = client.Head("/a");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // The length of "get/a", announced although no body follows.
    EXPECT_EQ(head->get_header_value("Content-Length"), "5");
    EXPECT_EQ(head->body, "");
}

TEST(HttpServerTest, HandlerComputesTheReplyFromTheRequest) {
    HttpServer server;
    server.route("POST", "/echo", [](const RecordedRequest& r) {
        return HttpReply{.status = r.body.empty() ? 400 : 201,
                         .headers = {{"X-Query", r.query}},
                         .body = r.method + ":" + r.body};
    });
    httplib::Client client = clientFor(server);
    auto got = client.Post("/echo?k=v", "data", "text/plain");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 201);
    EXPECT_EQ(got->body, "POST:data");
    EXPECT_EQ(got->get_header_value("X-Query"), "k=v");
    auto empty = client.Post("/echo", "", "text/plain");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 400);
}

TEST(HttpServerTest, SlowChunkedBodyArrivesInItsPieces) {
    HttpServer server;
    // Ten bytes in pieces of three give abc, def, ghi and a last piece of one byte, j.
    server.route("GET", "/slow",
                 HttpReply{.body = "abcdefghij", .chunked = true, .pieceSize = 3, .pieceDelay = 5ms});
    httplib::Client client = clientFor(server);

    std::vector<std::string> pieces;
    auto start = steady_clock::now();
    // Returning true tells httplib to go on with the transfer.
    auto got = client.Get("/slow", [&](const char* data, size_t n) {
        pieces.emplace_back(data, n);
        return true;
    });
    auto elapsed = steady_clock::now() - start;

    ASSERT_TRUE(got);
    EXPECT_EQ(got->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "def", "ghi", "j"}));
    // Four pieces have three gaps of 5 ms between them. Only a lower bound is checked, since a
    // busy machine can stretch the time.
    EXPECT_GE(elapsed, 15ms);
}

TEST(HttpServerTest, CutBodyBreaksTheConnectionMidTransfer) {
    HttpServer server;
    server.route("GET", "/cut", HttpReply{.body = "0123456789", .cutAfter = 4});
    server.route("GET", "/cut-chunked", HttpReply{.body = "0123456789", .chunked = true, .cutAfter = 4});

    for (const char* path : {"/cut", "/cut-chunked"}) {
        std::string raw = exchangeRaw(server.port(), std::string("GET ") + path + " HTTP/1.1\r\nHost: t\r\n\r\n");
        // The headers went out; the body stops short and the connection closes.
        EXPECT_NE(raw.find("HTTP/1.1 200"), std::string::npos) << path;
        EXPECT_NE(raw.find("0123"), std::string::npos) << path;
        // Finding 0123 but not 01234 pins the cut to exactly four bytes.
        EXPECT_EQ(raw.find("01234"), std::string::npos) << path;
        httplib::Client client = clientFor(server);
        // httplib reports an incomplete body as a failed request, even though a 200 status line
        // arrived.
        EXPECT_FALSE(client.Get(path)) << path;
    }
}

TEST(HttpServerTest, ClosesEachConnectionUnlessKeepAliveIsAsked) {
    {
        HttpServer server;
        server.route("GET", "/raw", HttpReply{.body = "plain"});
        // HTTP/1.1 connections persist by default and this request does not ask for closing, so
        // the close must come from the server.
        std::string raw = exchangeRaw(server.port(), "GET /raw HTTP/1.1\r\nHost: t\r\n\r\n");
        EXPECT_NE(raw.find("Connection: close"), std::string::npos) << raw;
        EXPECT_NE(raw.find("\r\n\r\nplain"), std::string::npos) << raw;
    }
    HttpServer server(HttpServer::Options{.keepAlive = true});
    server.route("GET", "/k", HttpReply{.body = "kept"});
    httplib::Client client = clientFor(server);
    client.set_keep_alive(true);
    ASSERT_TRUE(client.Get("/k"));
    ASSERT_TRUE(client.Get("/k"));
    client.stop();  // an idle kept connection would hold the server's stop
    std::vector<RecordedRequest> log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    // The same client port on both requests means they shared one TCP connection.
    EXPECT_EQ(log[0].remotePort, log[1].remotePort);
}

TEST(HttpServerTest, StopCutsShortADelayedReply) {
    // Held by pointer so that the test can destroy the server at a chosen moment and time it.
    auto server = std::make_unique<HttpServer>();
    server->route("GET", "/late", HttpReply{.body = "late", .delay = 30s});
    // Copied out so that the client thread never touches the server object while it is being
    // destroyed.
    const int port = server->port();
    auto answer = std::async(std::launch::async, [port] {
        httplib::Client client("127.0.0.1", port);
        // Longer than the 15 s bound below, so the client giving up cannot be what lets the stop
        // finish in time.
        client.set_read_timeout(20);
        auto got = client.Get("/late");
        return got ? got->status : -1;
    });
    // Without this wait the server could be gone before the request reached it, and no delayed
    // reply would be pending.
    ASSERT_TRUE(server->waitForRequests(1, 5s));
    // The log holds the request before the reply is due.
    EXPECT_EQ(server->requests()[0].path, "/late");

    // Stopping does not wait for the held reply's 30 s (the bound catches only that).
    auto start = steady_clock::now();
    server.reset();
    EXPECT_LT(steady_clock::now() - start, 15s);
    // Waits for the client thread to finish. A broken connection gives -1, which passes like any
    // other result but 200.
    EXPECT_NE(answer.get(), 200);
}

}  // namespace
}  // namespace velto::test
