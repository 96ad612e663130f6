#pragma once
// The channel platform's server as the SDK's tests meet it: a real HTTPS server on 127.0.0.1
// (cpp-httplib over OpenSSL) whose certificate a test authority made at start signed, so the
// SDK verifies it with anchorsPath() as its trust anchors. It knows the server's request paths
// under "/sdkapicoupon2/", decodes what arrives (coded bodies with its own codec and the test
// key table, form bodies and queries), keeps each request decoded in its log, and answers as
// the test scripted per path: a dictionary coded or as JSON, a status, raw bytes, a delay, an
// answer held until released, a cut connection.
//
// Scripting is a table: answer(path, ...) sets a path's default answer, answerWhen(path, when,
// ...) adds a rule that wins while its predicate holds (newest first). Calls that later tests
// teach it are rows of that table, not code here. Everything is thread-safe: the server's
// threads run responders and predicates, the test's thread scripts and reads the log.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "port/base/value.h"
#include "tests/support/channel_codec.h"
#include "tests/support/http_server.h"

namespace velto::test {

// How a request was carried, from its method and content type.
enum class ChannelTransport {
    Coded,  // POST, Content-Type text/html: the coded body
    Form,   // POST, application/x-www-form-urlencoded
    Query,  // GET: the parameters in the query
    Other,  // anything else (the body is kept raw)
};
const char* transportName(ChannelTransport transport);

// One request as it arrived, decoded.
struct ChannelRequest {
    std::string method;
    std::string path;          // the request's path, percent-decoded, without the query
    std::string relativePath;  // the path after "/sdkapicoupon2/", or "" outside it
    bool known = false;        // relativePath is one of the server's paths (channelPaths())
    std::string target;        // the request target exactly as sent
    std::string query;         // raw text after "?"
    ChannelTransport transport = ChannelTransport::Other;
    HttpHeaders headers;
    std::string body;  // the raw body
    // The request's parameters: the coded body's JSON object (values as typed), or the form or
    // query pairs as texts (a repeated name keeps its last value).
    port::Dictionary fields;
    // Form and query pairs, decoded, in the order sent.
    std::vector<std::pair<std::string, std::string>> pairs;
    // Why the body or the pairs did not decode ("" when they did).
    std::string decodeError;
    int remotePort = 0;

    std::string header(const std::string& name) const;
    // The field's text ("" when absent or not a text).
    std::string text(std::string_view name) const;
    // The field as a whole number: a number as sent (a real one truncated), or a text that is one
    // whole; fallback otherwise.
    int64_t integer(std::string_view name, int64_t fallback) const;
    // One line for failure messages: method, path, transport, fields as JSON or the error.
    std::string describe() const;
};

// What the server answers. Build with the factories and adjust with the with* calls.
struct ChannelAnswer {
    enum class Body {
        Auto,   // the dictionary coded for a coded request, as JSON otherwise
        Coded,  // the dictionary coded (one Base64 line, as the server writes)
        Json,   // the dictionary as JSON text
        Light,  // the dictionary's JSON text gzip-compressed, nothing else
        Raw,    // bytes as given
    };
    Body body = Body::Auto;
    port::Value reply;  // Auto, Coded, Json, Light
    std::string bytes;  // Raw
    int status = 200;
    std::string contentType;  // "" : text/html for coded and light bodies, application/json for JSON
    std::vector<std::pair<std::string, std::string>> headers;
    // Waits this long in real time before answering (cut short by stop()).
    std::chrono::milliseconds delay{0};
    // Held until release(gate) (or stop()) when not empty.
    std::string gate;
    // Sends the head promising the whole body, then this many body bytes, then closes the
    // connection.
    std::optional<size_t> cutAfter;

    static ChannelAnswer dictionary(port::Value reply);
    static ChannelAnswer coded(port::Value reply);
    static ChannelAnswer json(port::Value reply);
    static ChannelAnswer light(port::Value reply);
    static ChannelAnswer raw(std::string bytes, std::string contentType = "text/html");
    // A status with a text/html body as given (none by default).
    static ChannelAnswer bare(int code, std::string bytes = {});
    // A connection closed after the head, before any body byte.
    static ChannelAnswer cut();

    ChannelAnswer withStatus(int code) const;
    ChannelAnswer withContentType(std::string type) const;
    ChannelAnswer withHeader(std::string name, std::string value) const;
    ChannelAnswer withDelay(std::chrono::milliseconds d) const;
    ChannelAnswer heldBy(std::string gate) const;
    ChannelAnswer cutAfterBytes(size_t n) const;
};

// What the platform models answer: a dictionary in the request's form, and a refusal
// ({"a": 0, "b": message}).
ChannelAnswer platformReply(port::Dictionary reply);
ChannelAnswer platformRefusal(const char* message);

using ChannelPredicate = std::function<bool(const ChannelRequest&)>;
using ChannelResponder = std::function<ChannelAnswer(const ChannelRequest&)>;

// The relative request paths the server serves, exactly as the SDK sends them.
const std::vector<std::string>& channelPaths();

class ChannelServer {
public:
    struct Options {
        std::string keys = std::string(kTestCodecKeys);  // the codec's 64 key characters
        bool tls = true;  // off: plain HTTP, for the tests that show http is refused or allowed
    };
    static constexpr std::string_view kBasePath = "/sdkapicoupon2/";

    // Makes the test authority and the server's certificate (IP 127.0.0.1 and DNS localhost) in a
    // folder of its own, then listens on 127.0.0.1 at a free port. ok() says whether it runs.
    ChannelServer();
    explicit ChannelServer(Options options);
    ~ChannelServer();
    ChannelServer(const ChannelServer&) = delete;
    ChannelServer& operator=(const ChannelServer&) = delete;

    bool ok() const;
    int port() const;
    const std::string& keys() const;
    // "https://127.0.0.1:<port>" (http with tls off).
    std::string origin() const;
    // origin() + "/sdkapicoupon2/": the base URL the SDK's setting names.
    std::string baseUrl() const;
    // baseUrl() + relative path.
    std::string url(std::string_view relativePath) const;
    // The PEM file of the test authority, the SDK's trust anchors ("" with tls off).
    const std::string& anchorsPath() const;

    // The table. A key is a relative path ("login/dologin"), a path outside the base with its
    // leading "/" ("/cdcloud/welcome/box"), or "*" for every path that has no rule of its own.
    // A request with no rule gets 404 "unscripted" (and is logged like any other).
    void answer(std::string path, ChannelAnswer answer);
    void answer(std::string path, ChannelResponder responder);
    void answerWhen(std::string path, ChannelPredicate when, ChannelAnswer answer);
    void answerWhen(std::string path, ChannelPredicate when, ChannelResponder responder);
    // A rule that holds the path's default answer (the platform's, say), made when the request
    // arrives, at gate while when holds.
    void holdWhen(std::string path, ChannelPredicate when, std::string gate);
    // Drops the rules of one path, or of all with "".
    void clearAnswers(const std::string& path = {});

    // Holds every answer to path (relative, or full for others) whose request arrives from now on
    // at gate, whichever rule made it, after that answer's own delay and gate.
    void holdEvery(std::string path, std::string gate);
    // Lets every answer held by gate go, now and later, and ends holdEvery's holds at it.
    void release(const std::string& gate);
    // Waits in real time until count requests are held at gate; false on time-out.
    bool waitForHeld(const std::string& gate, size_t count, std::chrono::milliseconds timeout) const;

    // The log, in order of arrival (recorded before any delay or hold).
    std::vector<ChannelRequest> requests() const;
    // The requests to one relative path (or full path for others).
    std::vector<ChannelRequest> requests(std::string_view path) const;
    size_t requestCount() const;
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    void clearRequests();

    // Stops listening, cuts held and delayed answers, waits for the server's threads.
    // Idempotent; the destructor calls it.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velto::test
