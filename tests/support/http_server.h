#pragma once
// A real HTTP server on 127.0.0.1 for tests of the network layer and everything above it: it
// owns a listening port and its own threads, answers with scripted replies and keeps a log of
// what arrived. Tests create one per case; it runs on cpp-httplib and stops in its destructor.
// With TLS it serves https under a certificate that a test authority made at start signed.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::test {

// Header names compare without regard to case, as HTTP wants.
struct HeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using HttpHeaders = std::multimap<std::string, std::string, HeaderNameLess>;

// One part of a multipart/form-data body.
struct RecordedPart {
    std::string name;
    std::string filename;  // empty for a plain field
    std::string content;
};

// One request as it arrived.
struct RecordedRequest {
    std::string method;   // "GET", "HEAD", "POST", ...
    std::string path;     // percent-decoded, without the query
    std::string query;    // raw text after "?", empty when there is none
    std::string target;   // the request target exactly as sent
    HttpHeaders headers;
    std::string body;     // empty for a multipart/form-data body, which arrives as parts
    std::vector<RecordedPart> parts;  // ordered by name
    int remotePort = 0;   // tells connections apart (keep-alive)

    // The first value of a header, or "" when absent.
    std::string header(const std::string& name) const;
};

// What a route answers. An aggregate, so tests write {.status = 404, .body = "gone"}.
struct HttpReply {
    int status = 200;
    // Sent as given; repeated names are sent repeatedly. A "Content-Type" here replaces the
    // default text/plain.
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    // Wait before the reply starts (status line included). Cut short when the server stops.
    std::chrono::milliseconds delay{0};
    // Send the body with chunked transfer encoding instead of a Content-Length.
    bool chunked = false;
    // A slow body: pieces of this many bytes (0: all at once) with pieceDelay before each piece
    // after the first.
    size_t pieceSize = 0;
    std::chrono::milliseconds pieceDelay{0};
    // Close the connection after this many body bytes, although the headers promised the whole
    // body: a connection that breaks mid-transfer.
    std::optional<size_t> cutAfter{};
    // Send the body over and over, chunked, without end: until the client goes away or the
    // server stops (a body that never ends), after endlessHead, sent once first.
    bool endless = false;
    std::string endlessHead{};
    // Send the body with neither a length nor chunks: the server closing the connection ends it,
    // as an HTTP/1.0 server ends every body (with cutAfter, a body that ends where it was cut
    // and still looks whole).
    bool closeDelimited = false;
};

// Computes a reply from the request; runs on one of the server's threads, so it must be
// thread-safe with respect to the test.
using HttpHandler = std::function<HttpReply(const RecordedRequest&)>;

class HttpServer {
public:
    struct Options {
        // Off: every reply carries "Connection: close". On: connections are kept for reuse;
        // an idle kept connection then holds the server's stop up to about a second.
        bool keepAlive = false;
        // Serve https: the certificate names IP 127.0.0.1 and DNS localhost, and verifies
        // against anchorsPath() (a test authority of this server's own).
        bool tls = false;
    };

    // Listens on 127.0.0.1 at an ephemeral port and serves at once. ok() is false when the
    // socket could not be bound.
    HttpServer();
    explicit HttpServer(Options options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool ok() const;
    int port() const;
    // "http://127.0.0.1:<port>" + path (path should start with "/"); "https://" with TLS.
    std::string url(std::string_view path = "/") const;
    // The PEM file of the authority that signed the server's certificate ("" without TLS).
    const std::string& anchorsPath() const;

    // Routes by method and path (without query). method "" answers every method, path "*"
    // every path; an exact match wins over "" and "*", and HEAD falls back to the GET route.
    // Routing again replaces; routes may change while the server runs. Unrouted requests get
    // 404 "no route".
    void route(std::string method, std::string path, HttpReply reply);
    void route(std::string method, std::string path, HttpHandler handler);

    // The log of requests, in order of arrival (recorded before any delay of the reply).
    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    // Waits in real time until at least count requests arrived; false on time-out.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    void clearRequests();

    // Stops listening, cuts short delays and slow bodies and waits for the server's threads.
    // Idempotent; the destructor calls it.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velto::test
