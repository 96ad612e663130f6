#include "tests/support/channel_server.h"

#include <strings.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support/httplib_stand_in.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"

namespace velto::test {

const char* transportName(ChannelTransport transport) {
    switch (transport) {
        case ChannelTransport::Coded: return "coded";
        case ChannelTransport::Form: return "form";
        case ChannelTransport::Query: return "query";
        case ChannelTransport::Other: return "other";
    }
    return "?";
}

// Matching against these names is exact, letter case included: "Login/auto_login" is listed,
// "login/auto_login" is not. The list only sets ChannelRequest::known; a path outside it is still
// logged and answered by the same rules.
const std::vector<std::string>& channelPaths() {
    static const std::vector<std::string> paths = {
        "Index/adddllog",          "login/oneRegister",        "Login/telregister",
        "Login/auto_login",        "Sdkhome/forgetpassword",   "Sdkhome/yzm",
        "login/dologin",           "login/register",           "login/idcheck",
        "Sdkmsg/getmsg",           "User/setRole",             "login/xiaohao",
        "Sdkhome/myxiaohao",       "login/addxiaohao",         "login/logout",
        "login/setTime",           "sdkhome/index",            "Mynews/news",
        "Wxh5ptb/wxpay",           "Alipay/alipay",            "Sdkhome/editxiaohao",
        "Sdkhome/bdtel",           "Sdkhome/jiebang",          "Userexpand/getptblog",
        "Userexpand/payptblog",    "Sdkhome/getdjqlog",        "Sdkhome/paydjqlog",
        "Sdkhome/getstarcoinlog",  "Sdkhome/paystarcoinlog",   "Sdkhome/bookinglist",
        "Sdkhome/mybookinglist",   "Sdkdetail/couponlists",    "Sdkhome/mycoupon",
        "Sdkdetail/getcoupon",     "Sdkdetail/getcouponall",   "Sdkdetail/fuli",
        "Sdkdetail/gameActivity",  "Sdkdetail/card",           "Card/receive",
        "Server/lists2",           "Sdkdetail/gonglue",        "Sdkcomments/get",
        "Sdkcomments/listscomments", "Sdkcomments/commit",     "Sdkcomments/good",
        "Mynews/listnews",         "pay/getcoupons",           "pay/getPayWayios",
        "Ttbpay/getDJQ",           "Ttbpaynew/djqpay",         "Ttbpaynew/starcoinpay",
        "Ttbpaynew/ttbnew",        "Ttbpay/getTTB",            "Service/getkefu",
        "pay/payRecords",          "H5pay/pay",                "wxh5/h5pay",
        "Wxh5other/h5pay",         "Alipayapp/apppayios",      "Alipayappother/apppayios",
        "Pay/getUserSuccess",      "Agreement/xieyi",
    };
    return paths;
}

// An absent header and an empty one both read as "", so callers that must tell them apart have to
// look in headers.
std::string ChannelRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::string ChannelRequest::text(std::string_view name) const {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second.asString();
}

// Reads a field as a whole number whether it came as a JSON number or as text, since form and
// query fields are always strings. An absent field, or a value that is neither number nor string,
// gives fallback.
int64_t ChannelRequest::integer(std::string_view name, int64_t fallback) const {
    auto it = fields.find(name);
    if (it == fields.end()) return fallback;
    const port::Value& v = it->second;
    if (v.isInt()) return v.asInt();
    if (v.isReal()) {
        // Truncated; a value no int64_t holds (or not a number) is no whole number.
        const double d = v.asReal();
        // A cast to int64_t outside its range is undefined, so the bounds sit just inside 2^63
        // (about 9.223e18). NaN fails both comparisons and gives fallback; 2.9 gives 2 and -2.9
        // gives -2.
        return d >= -9.2e18 && d <= 9.2e18 ? int64_t(d) : fallback;
    }
    if (!v.isString()) return fallback;
    try {
        size_t used = 0;
        const long long n = std::stoll(v.asString(), &used);
        // stoll stops at the first character it cannot use, so the whole string must have been
        // consumed: "12" gives 12, while "12ab" uses 2 of 4 characters and gives fallback. Empty
        // text and numbers too large for long long throw and end in the catch below.
        return used == v.asString().size() ? n : fallback;
    } catch (...) {
        return fallback;
    }
}

std::string ChannelRequest::describe() const {
    std::string line = method + " " + path + " (" + transportName(transport) + ") ";
    // A request that did not decode shows its error instead of its fields, which may be empty or
    // only partly filled then.
    line += decodeError.empty() ? jsonText(port::Value(fields)) : "undecoded: " + decodeError;
    return line;
}

// ---- answers ----

ChannelAnswer ChannelAnswer::dictionary(port::Value reply) {
    ChannelAnswer a;
    a.reply = std::move(reply);
    return a;
}
ChannelAnswer ChannelAnswer::coded(port::Value reply) {
    ChannelAnswer a = dictionary(std::move(reply));
    a.body = Body::Coded;
    return a;
}
ChannelAnswer ChannelAnswer::json(port::Value reply) {
    ChannelAnswer a = dictionary(std::move(reply));
    a.body = Body::Json;
    return a;
}
ChannelAnswer ChannelAnswer::light(port::Value reply) {
    ChannelAnswer a = dictionary(std::move(reply));
    a.body = Body::Light;
    return a;
}
// The bytes go out as given, with no JSON or coding step. The content type is kept in the answer,
// where handle() lets it win over the one bodyOf() proposes.
ChannelAnswer ChannelAnswer::raw(std::string bytes, std::string contentType) {
    ChannelAnswer a;
    a.body = Body::Raw;
    a.bytes = std::move(bytes);
    a.contentType = std::move(contentType);
    return a;
}
ChannelAnswer ChannelAnswer::bare(int code, std::string bytes) {
    ChannelAnswer a = raw(std::move(bytes), "text/html");
    a.status = code;
    return a;
}
// An empty body cut at 0 bytes: handle() sends 0 bytes but promises max(0, 0 + 1) = 1, so the
// client gets a head and then a connection that closes one byte short.
ChannelAnswer ChannelAnswer::cut() { return raw({}).cutAfterBytes(0); }

// This and the modifiers below return a changed copy and leave the original alone, so one answer
// can be the base of several and calls can be chained.
ChannelAnswer ChannelAnswer::withStatus(int code) const {
    ChannelAnswer a = *this;
    a.status = code;
    return a;
}
ChannelAnswer ChannelAnswer::withContentType(std::string type) const {
    ChannelAnswer a = *this;
    a.contentType = std::move(type);
    return a;
}
// Headers are appended, not replaced: calling this twice with one name sends both.
ChannelAnswer ChannelAnswer::withHeader(std::string name, std::string value) const {
    ChannelAnswer a = *this;
    a.headers.emplace_back(std::move(name), std::move(value));
    return a;
}
ChannelAnswer ChannelAnswer::withDelay(std::chrono::milliseconds d) const {
    ChannelAnswer a = *this;
    a.delay = d;
    return a;
}
ChannelAnswer ChannelAnswer::heldBy(std::string g) const {
    ChannelAnswer a = *this;
    a.gate = std::move(g);
    return a;
}
ChannelAnswer ChannelAnswer::cutAfterBytes(size_t n) const {
    ChannelAnswer a = *this;
    a.cutAfter = n;
    return a;
}

ChannelAnswer platformReply(port::Dictionary reply) {
    return ChannelAnswer::dictionary(port::Value(std::move(reply)));
}
// A refusal under the keys "a" and "b" only. Paths that carry their status under other keys, such
// as "z" and "x", need a reply built with platformReply().
ChannelAnswer platformRefusal(const char* message) {
    return platformReply(port::Dictionary{{"a", 0}, {"b", message}});
}

// ---- decoding what arrives ----

namespace {

// Reduces a Content-Type to what decode() compares: "Text/HTML; charset=utf-8" becomes
// "text/html". Without a ";" find gives npos and the whole text is kept. The unsigned char
// parameter matters because tolower is undefined for negative values.
std::string mediaType(const std::string& contentType) {
    std::string type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    while (!type.empty() && type.front() == ' ') type.erase(0, 1);
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return type;
}

// Returns -1 for anything but a hex digit, which formDecode() uses to recognise a broken escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded decoding: "+" is a space, %XX a byte. A broken escape is
// kept as it stands and reported.
std::string formDecode(std::string_view text, std::string* error) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            // Both digits must lie inside the text, so "%4" at the end is a broken escape. "%4a"
            // gives 4 * 16 + 10 = 74, the letter J, and the loop then skips the two digits.
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            // Only the first error is kept, because one error string is shared by all names and
            // values of a request.
            if (c == '%' && error->empty()) *error = "form: a broken percent escape in \"" + std::string(text) + "\"";
            out += c;
        }
    }
    return out;
}

// Strict UTF-8 check on decoded bytes: the lead byte gives the length n, each following byte must
// be 10xxxxxx, and the code point is rebuilt to check its range. For E5 B0 8F, n is 3 and the lead
// leaves 5; adding 0x30 gives 0x170, adding 0x0F gives 0x5C0F, which is accepted. Empty text is
// valid.
bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = uint8_t(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t cp = n == 1 ? c : c & (0x7f >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto d = uint8_t(s[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3f);
        }
        // Refuses code points written longer than needed (C0 80 rebuilds to 0, below 0x80), values
        // above 0x10FFFF, and the surrogate range, none of which is valid UTF-8.
        if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff)) {
            return false;
        }
        i += n;
    }
    return true;
}

// Splits "name=value" pairs at "&" and decodes each side after the split, so an escaped "&" or "="
// stays part of its text. Empty pieces are skipped, a piece without "=" gets an empty value, and
// only the first "=" separates: "a=b=c" is "a" with "b=c". Pairs are stored even when an error was
// recorded.
void decodePairs(std::string_view text, ChannelRequest& request) {
    if (text.empty()) return;
    size_t start = 0;
    while (true) {
        const size_t end = std::min(text.find('&', start), text.size());
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            const size_t eq = piece.find('=');
            std::string name = formDecode(piece.substr(0, eq), &request.decodeError);
            std::string value = eq == std::string_view::npos ? std::string() : formDecode(piece.substr(eq + 1), &request.decodeError);
            if (request.decodeError.empty() && (!validUtf8(name) || !validUtf8(value))) {
                request.decodeError = "form: \"" + std::string(piece) + "\" is not UTF-8 once decoded";
            }
            // For a repeated name fields keeps the last value, while pairs keeps every occurrence
            // in order of arrival. The strings are copied here because the next line moves them
            // away.
            request.fields.insert_or_assign(name, port::Value(value));
            request.pairs.emplace_back(std::move(name), std::move(value));
        }
        if (end == text.size()) break;
        start = end + 1;
    }
}

// Longest time the constructor waits for the listener to run; past it construction ends anyway and
// ok() tells whether the server is up.
constexpr std::chrono::seconds kStartBound{5};

}  // namespace

// ---- the server ----

struct ChannelServer::Impl {
    struct Rule {
        ChannelPredicate when;  // empty: the path's default
        ChannelResponder respond;
    };

    // Set before the listening thread starts and not changed afterwards, so the workers read it
    // without the mutex.
    Options options;
    // Holds the certificate files of a TLS server, among them the one anchors points to, so it has
    // to live as long as the server.
    std::unique_ptr<TempDir> folder;
    std::string anchors;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    // Stays -1 until a socket is bound, which is how ok() sees a constructor that returned early.
    int port = -1;

    // Guards the members below. It is not recursive, so it must never be held while a predicate or
    // responder runs.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;  // a request arrived or was held, a gate opened, stop
    std::vector<ChannelRequest> log;
    std::map<std::string, std::vector<Rule>, std::less<>> table;  // newest rule last
    // Gates are only ever added here: a released gate stays open for the server's life, and a test
    // that wants to hold again needs a new gate name.
    std::set<std::string, std::less<>> openGates;
    // How many answers wait at a gate right now, not how many ever did; hold() lowers it again on
    // leaving.
    std::map<std::string, size_t, std::less<>> heldCount;
    // holdEvery: gate by path, until the gate is released.
    std::vector<std::pair<std::string, std::string>> everyHold;
    bool stopping = false;

    // Turns an httplib request into the form that is logged and matched. The method and media type
    // decide the carrier: GET reads the query, POST reads a form or a coded body. Other
    // combinations keep their raw body and get no fields. A decoding failure does not stop the
    // request; it goes on with decodeError set, so a responder can react to it.
    ChannelRequest decode(const httplib::Request& req) const {
        ChannelRequest r;
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        if (size_t q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
        for (const auto& [name, value] : req.headers) {
            // The log should show what the client sent, so headers httplib itself puts on a
            // request are left out.
            if (!isAddedByHttplib(name)) r.headers.emplace(name, value);
        }
        r.body = req.body;
        r.remotePort = req.remote_port;
        if (r.path.starts_with(kBasePath)) {
            r.relativePath = r.path.substr(kBasePath.size());
            const auto& paths = channelPaths();
            r.known = std::find(paths.begin(), paths.end(), r.relativePath) != paths.end();
        }

        const std::string type = mediaType(r.header("Content-Type"));
        if (r.method == "GET") {
            r.transport = ChannelTransport::Query;
            decodePairs(r.query, r);
        } else if (r.method == "POST" && type == "application/x-www-form-urlencoded") {
            r.transport = ChannelTransport::Form;
            decodePairs(r.body, r);
        } else if (r.method == "POST" && type == "text/html") {
            r.transport = ChannelTransport::Coded;
            std::string error;
            // Request bodies are decoded with line breaks every 64 characters, whereas bodyOf()
            // writes coded replies without any; both directions use the same keys.
            auto json = decodeCodedBody(r.body, options.keys, LineBreaks::Every64, &error);
            std::optional<port::Value> value;
            if (json) value = parseJsonText(*json, &error);
            if (value && !value->isDictionary()) error = "json: the top level is not an object";
            if (value && value->isDictionary()) {
                r.fields = value->asDictionary();
            } else {
                r.decodeError = error;
            }
        }
        return r;
    }

    // The responder for a request: the newest rule of its path whose predicate holds, else the
    // path's default, else the same under "*".
    std::optional<ChannelResponder> choose(const ChannelRequest& request) const {
        // Under kBasePath rules are looked up by the relative path alone; a request elsewhere is
        // looked up by its full path.
        const std::string key = request.path.starts_with(kBasePath) ? request.relativePath : request.path;
        for (const std::string& k : {key, std::string("*")}) {
            std::vector<Rule> rules;
            {
                std::lock_guard lock(mutex);
                auto it = table.find(k);
                if (it == table.end()) continue;
                // Copied so that predicates run after the lock is released; a predicate may then
                // query or change the server, and a rule added meanwhile counts from the next
                // request.
                rules = it->second;
            }
            std::optional<ChannelResponder> fallback;
            // Walks from newest to oldest. A default is only remembered, so a conditional rule
            // that holds wins even if the default was installed after it. With any default on the
            // path itself, "*" is not consulted.
            for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
                if (!rule->when) {
                    if (!fallback) fallback = rule->respond;
                } else if (rule->when(request)) {
                    return rule->respond;
                }
            }
            if (fallback) return fallback;
        }
        return std::nullopt;
    }

    // Sleeps in real time; false when the server began to stop meanwhile.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, d, [&] { return stopping; });
    }

    // Waits for the gate; false when the server stops first.
    bool hold(const std::string& gate) {
        std::unique_lock lock(mutex);
        ++heldCount[gate];
        changed.notify_all();
        changed.wait(lock, [&] { return stopping || openGates.contains(gate); });
        --heldCount[gate];
        return !stopping;
    }

    std::string bodyOf(const ChannelAnswer& a, const ChannelRequest& request, std::string* contentType) const {
        ChannelAnswer::Body kind = a.body;
        if (kind == ChannelAnswer::Body::Auto) {
            // Without an explicit body kind the reply follows the request's carrier: coded for
            // coded, plain JSON for everything else.
            kind = request.transport == ChannelTransport::Coded ? ChannelAnswer::Body::Coded : ChannelAnswer::Body::Json;
        }
        switch (kind) {
            case ChannelAnswer::Body::Coded:
                *contentType = "text/html";
                return encodeCodedBody(jsonText(a.reply), options.keys, LineBreaks::None);
            case ChannelAnswer::Body::Light:
                *contentType = "text/html";
                return gzipBytes(jsonText(a.reply));
            case ChannelAnswer::Body::Json:
                *contentType = "application/json";
                return jsonText(a.reply);
            default:
                *contentType = "text/html";
                return a.bytes;
        }
    }

    // Used when the server stops during a wait. It promises one byte and has the provider fail at
    // once, so the client sees a broken reply and not a complete empty one.
    static void cutNow(httplib::Response& res) {
        res.status = 200;
        res.set_content_provider(1, "text/html", [](size_t, size_t, httplib::DataSink&) { return false; });
    }

    // The request is logged before its responder runs, so waitForRequests() can return while the
    // answer is still being made. The responder runs before the delay and the gates: its side
    // effects happen at once and only the reply waits.
    void handle(const httplib::Request& req, httplib::Response& res) {
        ChannelRequest request = decode(req);
        // The holds of every answer to this path, as they stand when the request arrives.
        std::vector<std::string> gates;
        {
            std::lock_guard lock(mutex);
            log.push_back(request);
            for (const auto& [path, gate] : everyHold) {
                if ((!request.relativePath.empty() && request.relativePath == path) || request.path == path)
                    gates.push_back(gate);
            }
        }
        changed.notify_all();

        std::optional<ChannelResponder> responder = choose(request);
        ChannelAnswer answer = responder ? (*responder)(request) : ChannelAnswer::bare(404, "unscripted");

        // The order is fixed: the delay, then the answer's own gate, then the holdEvery gates in
        // the order they were added. Each must pass before a byte is sent.
        if (answer.delay.count() > 0 && !pause(answer.delay)) return cutNow(res);
        if (!answer.gate.empty() && !hold(answer.gate)) return cutNow(res);
        for (const std::string& gate : gates) {
            if (!hold(gate)) return cutNow(res);
        }

        std::string contentType;
        // Shared because the content provider below runs after this method has returned and still
        // needs the bytes.
        auto body = std::make_shared<const std::string>(bodyOf(answer, request, &contentType));
        if (!answer.contentType.empty()) contentType = answer.contentType;
        res.status = answer.status;
        for (auto& [name, value] : answer.headers) res.headers.emplace(name, value);
        if (!answer.cutAfter) {
            res.set_content(*body, contentType);
            return;
        }
        // The head promises more than is sent: the whole body, and at least one byte past the cut.
        const size_t sent = std::min(*answer.cutAfter, body->size());
        // With a 10-byte body, a cut at 4 sends 4 and promises 10. A cut at 50 sends all 10 and
        // promises max(10, 11) = 11, so even then the reply ends short.
        const size_t promised = std::max(body->size(), sent + 1);
        res.set_content_provider(promised, contentType, [body, sent](size_t offset, size_t, httplib::DataSink& sink) {
            // After the kept bytes are written httplib asks again for the rest; returning false
            // then ends the connection.
            if (offset >= sent) return false;
            return sink.write(body->data() + offset, sent - offset);
        });
    }
};

ChannelServer::ChannelServer() : ChannelServer(Options{}) {}

ChannelServer::ChannelServer(Options options) : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    impl->options = std::move(options);
    if (impl->options.tls) {
        impl->folder = std::make_unique<TempDir>("channel-server");
        if (!makeTestAuthorityAndServerCertificate(impl->folder->path(), "IP:127.0.0.1,DNS:localhost")) return;
        impl->anchors = impl->folder->file("ca.pem");
        auto tls = std::make_unique<httplib::SSLServer>(impl->folder->file("cert.pem").c_str(),
                                                        impl->folder->file("key.pem").c_str());
        if (!tls->is_valid()) return;
        impl->server = std::move(tls);
    } else {
        impl->server = std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *impl->server;
    // Every connection ends with its reply. The keep-alive wait also bounds how long a new
    // connection may take to send its request: a web view on a loaded machine can take longer
    // than a second between its connect and its request, and a connection dropped then fails
    // its page's load. A connection that never sends one holds stop() for that long at most.
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(5);
    server.set_write_timeout(5);
    server.set_payload_max_length(size_t(16) << 20);
    // An answer waiting in pause() or hold() keeps its worker thread, so eight held answers occupy
    // the whole pool and later requests wait for one to be released.
    server.new_task_queue = [] { return new httplib::ThreadPool(8); };
    auto handler = uncompressedHandler(
        [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); });
    // One catch-all handler per method sends every path through handle(), so an unscripted request
    // is logged as well and gets its 404 there.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);

    // Binding comes before the thread starts, so the port chosen by the system is known when the
    // constructor returns.
    impl->port = server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) {
        impl->port = -1;
        return;
    }
    impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    // stop() only acts on a running server; wait until it runs so that it can be stopped. The
    // socket already accepts connections into its backlog.
    auto bound = std::chrono::steady_clock::now() + kStartBound;
    while (!server.is_running() && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

ChannelServer::~ChannelServer() { stop(); }

bool ChannelServer::ok() const { return impl_->server && impl_->port > 0 && impl_->server->is_running(); }
int ChannelServer::port() const { return impl_->port; }
const std::string& ChannelServer::keys() const { return impl_->options.keys; }

std::string ChannelServer::origin() const {
    return std::string(impl_->options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}
std::string ChannelServer::baseUrl() const { return origin() + std::string(kBasePath); }
std::string ChannelServer::url(std::string_view relativePath) const { return baseUrl() + std::string(relativePath); }
const std::string& ChannelServer::anchorsPath() const { return impl_->anchors; }

void ChannelServer::answer(std::string path, ChannelAnswer a) {
    answer(std::move(path), ChannelResponder([a = std::move(a)](const ChannelRequest&) { return a; }));
}

void ChannelServer::answer(std::string path, ChannelResponder responder) {
    std::lock_guard lock(impl_->mutex);
    auto& rules = impl_->table[std::move(path)];
    // Removes the old default so that a path has one at most; conditional rules stay and still win
    // over the new one.
    std::erase_if(rules, [](const Impl::Rule& r) { return !r.when; });
    rules.push_back({{}, std::move(responder)});
}

void ChannelServer::answerWhen(std::string path, ChannelPredicate when, ChannelAnswer a) {
    answerWhen(std::move(path), std::move(when),
               ChannelResponder([a = std::move(a)](const ChannelRequest&) { return a; }));
}

// Rules pile up and the newest that holds wins. An empty predicate would make the rule a default,
// since that is how choose() tells the two apart.
void ChannelServer::answerWhen(std::string path, ChannelPredicate when, ChannelResponder responder) {
    std::lock_guard lock(impl_->mutex);
    impl_->table[std::move(path)].push_back({std::move(when), std::move(responder)});
}

// Holds the path's normal answer for matching requests. The default is looked up when the request
// arrives, so a later answer() still takes effect. Only the path's own default is used, not "*";
// without one a 404 is held. The gate given here replaces a gate the default's answer carries.
void ChannelServer::holdWhen(std::string path, ChannelPredicate when, std::string gate) {
    Impl* impl = impl_.get();
    ChannelResponder held = [impl, path, gate](const ChannelRequest& r) {
        ChannelResponder fallback;
        {
            // Only the lookup is locked; the responder is copied out and called after the block,
            // since it may use the server itself.
            std::lock_guard lock(impl->mutex);
            if (auto it = impl->table.find(path); it != impl->table.end())
                for (auto rule = it->second.rbegin(); rule != it->second.rend() && !fallback; ++rule)
                    if (!rule->when) fallback = rule->respond;
        }
        return (fallback ? fallback(r) : ChannelAnswer::bare(404, "unscripted")).heldBy(gate);
    };
    answerWhen(std::move(path), std::move(when), std::move(held));
}

// An empty path clears the rules of all paths, "*" included. Gates, holdEvery entries and the log
// are left as they are.
void ChannelServer::clearAnswers(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    if (path.empty()) {
        impl_->table.clear();
    } else {
        impl_->table.erase(path);
    }
}

void ChannelServer::release(const std::string& gate) {
    {
        std::lock_guard lock(impl_->mutex);
        // Recording the gate as open also covers a request that took it from everyHold but has not
        // reached hold() yet.
        impl_->openGates.insert(gate);
        std::erase_if(impl_->everyHold, [&](const auto& hold) { return hold.second == gate; });
    }
    impl_->changed.notify_all();
}

void ChannelServer::holdEvery(std::string path, std::string gate) {
    std::lock_guard lock(impl_->mutex);
    impl_->everyHold.emplace_back(std::move(path), std::move(gate));
}

bool ChannelServer::waitForHeld(const std::string& gate, size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] {
        auto it = impl_->heldCount.find(gate);
        return it != impl_->heldCount.end() && it->second >= count;
    });
}

std::vector<ChannelRequest> ChannelServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::vector<ChannelRequest> ChannelServer::requests(std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<ChannelRequest> out;
    for (const ChannelRequest& r : impl_->log) {
        // Matches the relative or the full path. The check for empty keeps a request outside
        // kBasePath, whose relative path is empty, from matching "".
        if ((!r.relativePath.empty() && r.relativePath == path) || r.path == path) out.push_back(r);
    }
    return out;
}

size_t ChannelServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log.size();
}

// Counts the log as it stands, so after clearRequests() the count starts again from zero.
bool ChannelServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->log.size() >= count; });
}

void ChannelServer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

// Safe to repeat: after the first join the thread is no longer joinable, and the destructor's call
// does nothing more.
void ChannelServer::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        // Set under the mutex so that a waiter between checking its condition and going to sleep
        // cannot miss the wake-up. It must come before the join, because listening ends only when
        // the workers have finished, held ones included.
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    if (impl_->thread.joinable()) {
        impl_->server->stop();
        impl_->thread.join();
    }
}

}  // namespace velto::test
