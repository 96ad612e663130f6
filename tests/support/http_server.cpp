/*
 * Runs a cpp-httplib server on a thread of its own and sends every routed method and path to one
 * handler, Impl::handle. That handler logs the request, looks up a scripted reply, waits out its
 * delay and lets send choose how the body goes out. The test's thread and the server's workers
 * share the log, the routes and the stopping flag under one mutex, and one condition variable
 * announces both new requests and the stop. The constructor binds before it starts the thread, and
 * stop raises the flag before it joins, so that waiting workers let go early.
 */
#include "tests/support/http_server.h"

#include <strings.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "tests/support/httplib_stand_in.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"

namespace velto::test {

// Names that differ only in case are equivalent keys, so a lookup of "content-type" finds
// "Content-Type".
bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string RecordedRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

namespace {

// The longest the constructor waits for the server to run; after that it returns anyway and ok()
// tells the outcome.
constexpr std::chrono::seconds kStartBound{5};

}  // namespace

// The mutex guards log, routes and stopping. The certificates, anchors, server and port are set by
// the constructor before the listening thread starts, and are read without the lock.
struct HttpServer::Impl {
    using Route = std::variant<HttpReply, HttpHandler>;

    std::unique_ptr<TempDir> certificates;  // TLS only
    // Empty without TLS; url() picks its scheme by it.
    std::string anchors;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = -1;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;  // a request arrived, or the server is stopping
    std::vector<RecordedRequest> log;
    std::map<std::pair<std::string, std::string>, Route> routes;
    bool stopping = false;

    bool isStopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Sleeps in real time; false when the server began to stop meanwhile.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        // A new request also wakes this wait, but the predicate looks at stopping alone, so the
        // sleep goes on. If the server is already stopping, it returns false at once.
        return !changed.wait_for(lock, d, [&] { return stopping; });
    }

    // The caller must hold the mutex. The path outweighs the method: HEAD /a tries HEAD, GET and
    // "" for /a, and then the same three for "*". The route is returned as a copy, so it stays
    // usable after the lock is released, even if the test replaces it.
    std::optional<Route> findRoute(const std::string& method, const std::string& path) const {
        std::vector<std::string> methods = {method};
        if (method == "HEAD") methods.push_back("GET");
        methods.push_back("");
        for (const std::string& p : {path, std::string("*")}) {
            for (const std::string& m : methods) {
                auto it = routes.find({m, p});
                if (it != routes.end()) return it->second;
            }
        }
        return std::nullopt;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest record;
        record.method = req.method;
        record.path = req.path;
        record.target = req.target;
        size_t q = req.target.find('?');
        // Splits at the first "?": "/a?x=1?y" gives the query "x=1?y".
        if (q != std::string::npos) record.query = req.target.substr(q + 1);
        for (const auto& [name, value] : req.headers) {
            if (!isAddedByHttplib(name)) record.headers.emplace(name, value);
        }
        record.body = req.body;
        for (const auto& [name, file] : req.files) record.parts.push_back({file.name, file.filename, file.content});
        record.remotePort = req.remote_port;

        std::optional<Route> route;
        {
            // The lock covers only the logging and the lookup. Handlers and delays run outside it,
            // so a slow reply doesn't block other requests, and a handler may itself call route()
            // or requests() without deadlock.
            std::lock_guard lock(mutex);
            log.push_back(record);
            route = findRoute(record.method, record.path);
        }
        // Sent before the reply is worked out, so waitForRequests can return while this request's
        // reply is still delayed.
        changed.notify_all();

        HttpReply reply;
        if (!route) {
            reply = HttpReply{.status = 404, .body = "no route"};
        } else if (auto* handler = std::get_if<HttpHandler>(&*route)) {
            reply = (*handler)(record);
        } else {
            reply = std::get<HttpReply>(*route);
        }

        if (reply.delay.count() > 0 && !pause(reply.delay)) {
            res.status = 503;
            res.set_header("Connection", "close");
            return;
        }
        send(std::move(reply), res);
    }

    // Picks the way the body is sent. endless is tested first and so overrides chunked, cutAfter
    // and closeDelimited; chunked in turn overrides closeDelimited.
    void send(HttpReply reply, httplib::Response& res) {
        res.status = reply.status;
        std::string contentType = "text/plain";
        for (auto& [name, value] : reply.headers) {
            // The content type is held back because the body setters take it as an argument; if it
            // is given more than once, the last one counts.
            if (strcasecmp(name.c_str(), "Content-Type") == 0) {
                contentType = value;
            } else {
                res.headers.emplace(name, value);
            }
        }
        if (reply.endless) {
            // The provider outlives this call, so it shares ownership of the text. head is shared
            // and mutable so that emptying it on the first call lasts for later ones, which send
            // the body alone. An empty body ends the connection right after the head.
            auto body = std::make_shared<const std::string>(std::move(reply.body));
            auto head = std::make_shared<std::string>(std::move(reply.endlessHead));
            res.set_chunked_content_provider(contentType, [this, body, head](size_t, httplib::DataSink& sink) {
                if (!head->empty()) {
                    const std::string first = std::exchange(*head, std::string());
                    if (isStopping() || !sink.write(first.data(), first.size())) return false;
                }
                // false once the client has gone or the server stops: the connection ends.
                return !isStopping() && !body->empty() && sink.write(body->data(), body->size());
            });
            return;
        }
        // cutAfter is tested for being set, not for its value, so a cut after 0 bytes still takes
        // the provider path.
        if (!reply.chunked && reply.pieceSize == 0 && !reply.cutAfter && !reply.closeDelimited) {
            res.set_content(reply.body, contentType);
            return;
        }

        // The providers run after this handler returned, on the same worker; the server's
        // threads end before the Impl does, so `this` stays valid for them.
        auto body = std::make_shared<const HttpReply>(std::move(reply));
        // For a 10-byte body, cutAfter 4 gives a limit of 4, while 20 or no value gives 10.
        const size_t limit = std::min(body->body.size(), body->cutAfter.value_or(body->body.size()));
        // Each call sends one piece, starting at the offset reached so far. A 10-byte body with
        // pieceSize 4 goes out as 4, 4 and 2 bytes.
        auto provide = [this, body, limit](size_t offset, httplib::DataSink& sink) {
            if (offset >= limit) {
                // Cut: drop the connection (which is where a close-delimited body ends anyway).
                if (limit < body->body.size() && !body->closeDelimited) return false;
                sink.done();
                return true;
            }
            // The first piece goes out at once; a stop during a later wait ends the transfer.
            if (offset > 0 && body->pieceDelay.count() > 0 && !pause(body->pieceDelay)) return false;
            size_t n = limit - offset;
            if (body->pieceSize > 0) n = std::min(n, body->pieceSize);
            return sink.write(body->body.data() + offset, n);
        };
        if (body->chunked) {
            res.set_chunked_content_provider(contentType, provide);
        } else if (body->closeDelimited) {
            res.set_header("Connection", "close");
            res.set_content_provider(contentType, provide);
        } else {
            // Promises the full size although provide stops at limit: with 10 bytes and cutAfter
            // 4, the client is told 10, receives 4 and then loses the connection.
            res.set_content_provider(
                body->body.size(), contentType,
                [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
        }
    }
};

HttpServer::HttpServer() : HttpServer(Options{}) {}

// Each early return leaves either no server or a port of -1, and ok() reports both as false.
HttpServer::HttpServer(Options options) : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    if (options.tls) {
        impl->certificates = std::make_unique<TempDir>("http-server");
        if (!makeTestAuthorityAndServerCertificate(impl->certificates->path(), "IP:127.0.0.1,DNS:localhost")) return;
        auto tls = std::make_unique<httplib::SSLServer>(impl->certificates->file("cert.pem").c_str(),
                                                        impl->certificates->file("key.pem").c_str());
        if (!tls->is_valid()) return;
        impl->anchors = impl->certificates->file("ca.pem");
        impl->server = std::move(tls);
    } else {
        impl->server = std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *impl->server;
    // Without keep-alive every connection ends with its reply, so nothing idles at stop. A
    // connection that never sends a request is dropped after the one-second keep-alive wait.
    server.set_keep_alive_max_count(options.keepAlive ? 100 : 1);
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(2);
    server.set_write_timeout(2);
    // A delayed or endless reply occupies its worker throughout, so at most 8 connections are
    // served at a time. The server takes ownership of the pool.
    server.new_task_queue = [] { return new httplib::ThreadPool(8); };

    auto handler = uncompressedHandler(
        [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); });
    // All paths reach the same handler, so routes can change while the server runs. HEAD needs no
    // line of its own, as httplib dispatches it to the Get handlers.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);

    // Binding happens here and not on the thread, so the port is known when the constructor
    // returns.
    impl->port = server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) {
        impl->port = -1;
        return;
    }
    // The raw pointer stays valid because the destructor joins this thread through stop() before
    // impl_ is destroyed.
    impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    // stop() only acts on a running server; wait until it runs so that it can be stopped. The
    // socket already accepts connections into its backlog.
    auto bound = std::chrono::steady_clock::now() + kStartBound;
    while (!server.is_running() && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::ok() const { return impl_->server && impl_->port > 0 && impl_->server->is_running(); }

int HttpServer::port() const { return impl_->port; }

std::string HttpServer::url(std::string_view path) const {
    return std::string(impl_->anchors.empty() ? "http" : "https") + "://127.0.0.1:" + std::to_string(impl_->port) +
           std::string(path);
}

const std::string& HttpServer::anchorsPath() const { return impl_->anchors; }

void HttpServer::route(std::string method, std::string path, HttpReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.insert_or_assign({std::move(method), std::move(path)}, Impl::Route(std::move(reply)));
}

void HttpServer::route(std::string method, std::string path, HttpHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.insert_or_assign({std::move(method), std::move(path)}, Impl::Route(std::move(handler)));
}

std::vector<RecordedRequest> HttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

size_t HttpServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log.size();
}

bool HttpServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // Returns at once if enough requests are already logged. The count starts again from zero
    // after clearRequests().
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->log.size() >= count; });
}

void HttpServer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

void HttpServer::stop() {
    {
        // Setting the flag under the lock means that a worker about to sleep in pause() can't miss
        // the notification.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    // The flag comes first because joining waits for the workers, and a reply with a long delay
    // would otherwise hold it up. A second call, or one after a failed start, finds nothing to
    // join.
    if (impl_->thread.joinable()) {
        impl_->server->stop();
        impl_->thread.join();
    }
}

}  // namespace velto::test
