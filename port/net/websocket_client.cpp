#include "port/net/websocket_client.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "port/net/websocket_reader.h"

namespace velto::port {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace wsread {

Ending endingOf(const error_code& ec, const websocket::close_reason& peer, size_t maxMessageSize) {
    Ending e;
    if (ec == websocket::error::closed) {
        const int code = int(peer.code);
        if (code > 4999) {
            // Beast lets codes above 4999 through; no such code is defined.
            e.code = 1002;
            e.error = "the server closed with the undefined code " + std::to_string(code);
            return e;
        }
        e.code = code != websocket::close_code::none ? code : 1005;
        e.reason = std::string(peer.reason.data(), peer.reason.size());
        return e;
    }
    if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow) {
        e.code = 1009;
        e.error = "the server sent a message larger than the limit of " + std::to_string(maxMessageSize) + " bytes";
        return e;
    }
    if (ec == websocket::error::bad_frame_payload) {
        e.code = 1007;
        e.error = "the server sent text that is not valid UTF-8";
        return e;
    }
    if (ec.category() == websocket::make_error_code(websocket::error::closed).category() ||
        ec == websocket::condition::protocol_violation) {
        e.code = 1002;
        e.error = "the server broke the WebSocket protocol: " + ec.message();
        return e;
    }
    e.code = 1006;
    e.cancelled = ec == asio::error::operation_aborted;
    if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == beast::error::timeout ||
        ec == ssl::error::stream_truncated)
        e.error = "the connection was lost (" + ec.message() + ")";
    else
        e.error = "the connection failed: " + ec.message();
    return e;
}

}  // namespace wsread

size_t WebSocketBacklog::bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

size_t WebSocketBacklog::peakBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
}

bool WebSocketBacklog::readingHeld() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bool(readOn_);
}

void WebSocketBacklog::take(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_ += bytes;
    peak_ = std::max(peak_, bytes_);
}

void WebSocketBacklog::release(size_t bytes) {
    std::function<void()> readOn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ -= bytes;
        if (readOn_ && bytes_ < bound_) readOn = std::move(readOn_), readOn_ = nullptr;
    }
    if (readOn) readOn();
}

bool WebSocketBacklog::mayRead(std::function<void()> readOn) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes_ < bound_) return true;
    readOn_ = std::move(readOn);
    return false;
}

void WebSocketBacklog::cancel() {
    std::function<void()> readOn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readOn = std::move(readOn_);
        readOn_ = nullptr;
    }
    // Dropped outside the lock: it holds the socket.
}

struct WebSocketReceipt::Share {
    Share(std::shared_ptr<WebSocketBacklog> b, size_t n) : backlog(std::move(b)), bytes(n) { backlog->take(bytes); }
    ~Share() { backlog->release(bytes); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    const std::shared_ptr<WebSocketBacklog> backlog;
    const size_t bytes;
};

WebSocketReceipt::WebSocketReceipt(std::shared_ptr<WebSocketBacklog> backlog, size_t bytes)
    : share_(std::make_shared<Share>(std::move(backlog), bytes)) {}

WebSocketUrl parseWebSocketUrl(const std::string& url) {
    WebSocketUrl u;
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return u;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "wss") u.secure = true;
    else if (scheme != "ws") return u;
    const size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(start, end - start);
    // Credentials before an '@' are not sent.
    if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (authority.empty()) return u;
    std::string host;
    std::string port;
    if (authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return u;
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return u;
            port = authority.substr(close + 2);
        }
    } else {
        const size_t c = authority.rfind(':');
        host = authority.substr(0, c);
        if (c != std::string::npos) port = authority.substr(c + 1);
    }
    if (host.empty()) return u;
    for (char c : port)
        if (c < '0' || c > '9') return u;
    if (!port.empty() && (port.size() > 5 || std::stoul(port) == 0 || std::stoul(port) > 65535)) return u;
    u.host = host;
    u.port = port.empty() ? (u.secure ? "443" : "80") : port;
    u.hostHeader = authority;
    std::string rest = url.substr(end);
    if (const size_t hash = rest.find('#'); hash != std::string::npos) rest.erase(hash);
    u.target = rest.empty() || rest[0] != '/' ? "/" + rest : rest;
    u.ok = true;
    return u;
}

namespace {

// The one I/O thread of every socket. Made on first use and kept for the life of the process:
// sockets still closing at exit need it, and no socket outlives the process.
struct IoThread {
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
    std::thread thread{[this] {
        pthread_setname_np(pthread_self(), "velto.websocket");
        context.run();
    }};
};

asio::io_context& ioContext() {
    static IoThread* io = new IoThread();
    return io->context;
}

// How long the client waits for the server to end the TCP connection once the close frames are
// exchanged, or once its own close frame is out on a connection it failed; then it ends the
// connection itself. A server that goes silent instead must not hold the close from the page.
constexpr std::chrono::milliseconds kTeardownBound{250};

// The stream under the WebSocket layer, with a teardown that ends within kTeardownBound. Beast
// tears the connection down after a close it began, one the peer began, and one it failed (bad
// text, a protocol error): in each it waits for the peer's end of the stream, with no timer of
// its own in the last two.
template <class Base>
class BoundedTeardown : public Base {
public:
    using Base::Base;
};

// Found by argument-dependent lookup from Beast's close and read operations.
template <class Base, class Handler>
void async_teardown(beast::role_type role, BoundedTeardown<Base>& stream, Handler&& handler) {
    auto& socket = beast::get_lowest_layer(stream).socket();
    auto timer = std::make_shared<asio::steady_timer>(socket.get_executor(), kTeardownBound);
    // Both run on the I/O thread. The socket lives as long as the teardown is under way.
    auto state = std::make_shared<std::pair<bool, bool>>(false, false);  // done, expired
    timer->async_wait([state, &socket](const error_code& ec) {
        if (ec || state->first) return;
        state->second = true;
        error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    });
    using websocket::async_teardown;
    Base& base = stream;
    async_teardown(role, base,
                   [timer, state, handler = std::forward<Handler>(handler)](error_code ec) mutable {
                       state->first = true;
                       timer->cancel();
                       // The close frames went out as they should; ending the connection ourselves
                       // is a clean end of it.
                       handler(state->second ? error_code{} : ec);
                   });
}

}  // namespace

// Everything below runs on the I/O thread, except the public entry points (which post there)
// and the delegate calls (on the delegate queue).
class WebSocketClient::Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::string url, std::weak_ptr<WebSocketDelegate> delegate, std::shared_ptr<SerialQueue> queue,
            WebSocketOptions options)
        : url_(std::move(url)),
          options_(std::move(options)),
          backlog_(std::make_shared<WebSocketBacklog>(options_.receiveBacklog)),
          queue_(std::move(queue)),
          delegate_(std::move(delegate)) {}
    virtual ~Session() = default;

    std::shared_ptr<const WebSocketBacklog> backlog() const { return backlog_; }

    void post(std::function<void(Session&)> fn) {
        asio::post(ioContext(), [self = shared_from_this(), fn = std::move(fn)] { fn(*self); });
    }

    void setDelegate(std::weak_ptr<WebSocketDelegate> delegate) {
        std::lock_guard<std::mutex> lock(mutex_);
        delegate_ = std::move(delegate);
    }

    void open() {
        if (phase_ != Phase::Idle) return;
        target_ = parseWebSocketUrl(url_);
        if (!target_.ok) {
            phase_ = Phase::Connecting;
            end({1006, "", "not a valid WebSocket URL: " + url_});
            return;
        }
        phase_ = Phase::Connecting;
        connect();
    }

    void close() {
        switch (phase_) {
        case Phase::Idle: phase_ = Phase::Ended; return;
        case Phase::Connecting:
            end({1006, "", "the socket was closed before the connection was established"});
            return;
        case Phase::Open:
            if (closeRequested_) return;
            closeRequested_ = true;
            writeNext();
            return;
        case Phase::Ended: return;
        }
    }

    void send(bool text, std::string bytes) {
        if (phase_ == Phase::Ended || closeRequested_) return;
        outbox_.emplace_back(text, std::move(bytes));
        if (phase_ == Phase::Open) writeNext();
    }

protected:
    enum class Phase { Idle, Connecting, Open, Ended };

    virtual void connect() = 0;
    virtual void writeNext() = 0;
    // Drops the transport at once (a failed or abandoned connection).
    virtual void abort() = 0;

    // Delegate calls, in the order made, on the delegate queue.
    void report(std::function<void(WebSocketDelegate&)> call) {
        if (!queue_) return;
        queue_->async([self = shared_from_this(), call = std::move(call)] {
            std::shared_ptr<WebSocketDelegate> delegate;
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                delegate = self->delegate_.lock();
            }
            if (delegate) call(*delegate);
        });
    }

    void opened() {
        if (phase_ != Phase::Connecting) return;
        phase_ = Phase::Open;
        report([](WebSocketDelegate& d) { d.webSocketDidOpen(); });
        writeNext();
    }

    bool received(bool text, std::string bytes) {
        if (phase_ != Phase::Open) return false;
        // The message counts from here until its receiver lets go of it; a delegate that is gone
        // lets go at once.
        const WebSocketReceipt receipt(backlog_, bytes.size() + WebSocketBacklog::kMessageCharge);
        auto shared = std::make_shared<std::string>(std::move(bytes));
        if (text)
            report([shared, receipt](WebSocketDelegate& d) { d.webSocketDidReceiveText(std::move(*shared), receipt); });
        else
            report([shared, receipt](WebSocketDelegate& d) { d.webSocketDidReceiveData(std::move(*shared), receipt); });
        return true;
    }

    // Before each read: false while the backlog is at its bound; readOn then runs on this thread
    // once the receiver has let go of enough, unless the connection has ended or its close has
    // taken over the reading by then.
    bool mayRead(std::function<void()> readOn) {
        return backlog_->mayRead([self = shared_from_this(), readOn = std::move(readOn)] {
            asio::post(ioContext(), [self, readOn] {
                if (self->phase_ == Phase::Open && !self->closeSent_) readOn();
            });
        });
    }

    // The last report: an error (if any), then the close.
    void end(wsread::Ending ending) {
        if (phase_ == Phase::Ended) return;
        phase_ = Phase::Ended;
        outbox_.clear();
        backlog_->cancel();
        abort();
        if (!ending.error.empty()) {
            auto text = std::make_shared<std::string>("WebSocket " + url_ + ": " + ending.error);
            report([text](WebSocketDelegate& d) { d.webSocketDidFail(*text); });
        }
        auto reason = std::make_shared<std::string>(std::move(ending.reason));
        const int code = ending.code;
        report([code, reason](WebSocketDelegate& d) { d.webSocketDidClose(code, *reason); });
    }

    // A failure before the connection opened.
    void failConnecting(const error_code& ec, const std::string& what) {
        if (phase_ != Phase::Connecting) return;
        end({1006, "", what + ": " + ec.message()});
    }

    std::string url_;
    WebSocketOptions options_;
    WebSocketUrl target_;
    Phase phase_ = Phase::Idle;
    bool closeRequested_ = false;
    bool closeSent_ = false;
    bool writing_ = false;
    std::deque<std::pair<bool, std::string>> outbox_;
    std::shared_ptr<WebSocketBacklog> backlog_;

private:
    std::shared_ptr<SerialQueue> queue_;
    std::mutex mutex_;
    std::weak_ptr<WebSocketDelegate> delegate_;
};

namespace {

template <bool Secure>
class StreamSession final : public WebSocketClient::Session {
    using Next = BoundedTeardown<std::conditional_t<Secure, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>>;

public:
    StreamSession(std::string url, std::weak_ptr<WebSocketDelegate> delegate, std::shared_ptr<SerialQueue> queue,
                  WebSocketOptions options)
        : Session(std::move(url), std::move(delegate), std::move(queue), std::move(options)),
          tls_(ssl::context::tls_client),
          resolver_(ioContext()),
          ws_(makeStream()) {}

private:
    std::unique_ptr<websocket::stream<Next>> makeStream() {
        if constexpr (Secure) {
            tls_.set_verify_mode(ssl::verify_peer);
            error_code ec;
            if (!options_.caFile.empty()) tls_.load_verify_file(options_.caFile, ec);
            else tls_.set_default_verify_paths(ec);
            return std::make_unique<websocket::stream<Next>>(ioContext(), tls_);
        } else {
            return std::make_unique<websocket::stream<Next>>(ioContext());
        }
    }

    std::shared_ptr<StreamSession> self() { return std::static_pointer_cast<StreamSession>(shared_from_this()); }

    auto timeout() const {
        return std::chrono::milliseconds(int64_t(options_.handshakeTimeout > 0 ? options_.handshakeTimeout * 1000 : 30000));
    }

    void connect() override {
        resolver_.async_resolve(target_.host, target_.port,
                                [s = self()](const error_code& ec, tcp::resolver::results_type results) {
                                    if (ec) return s->failConnecting(ec, "cannot find the host " + s->target_.host);
                                    s->connectTo(results);
                                });
    }

    void connectTo(const tcp::resolver::results_type& results) {
        if (phase_ != Phase::Connecting) return;
        beast::get_lowest_layer(*ws_).expires_after(timeout());
        beast::get_lowest_layer(*ws_).async_connect(
            results, [s = self()](const error_code& ec, const tcp::endpoint&) {
                if (ec) return s->failConnecting(ec, "cannot connect to " + s->target_.hostHeader);
                if constexpr (Secure) s->secure();
                else s->upgrade();
            });
    }

    void secure() {
        if (phase_ != Phase::Connecting) return;
        if constexpr (Secure) {
            SSL* ssl = ws_->next_layer().native_handle();
            error_code ec;
            const asio::ip::address literal = asio::ip::make_address(target_.host, ec);
            X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            if (ec) {
                // A name: sent as SNI and checked against the certificate's names.
                SSL_set_tlsext_host_name(ssl, target_.host.c_str());
                X509_VERIFY_PARAM_set1_host(param, target_.host.c_str(), 0);
            } else {
                X509_VERIFY_PARAM_set1_ip_asc(param, target_.host.c_str());
            }
            beast::get_lowest_layer(*ws_).expires_after(timeout());
            ws_->next_layer().async_handshake(ssl::stream_base::client, [s = self()](const error_code& ec) {
                if (ec) return s->failConnecting(ec, "the TLS handshake with " + s->target_.hostHeader + " failed");
                s->upgrade();
            });
        }
    }

    void upgrade() {
        if (phase_ != Phase::Connecting) return;
        beast::get_lowest_layer(*ws_).expires_never();
        websocket::stream_base::timeout t{};
        t.handshake_timeout = timeout();
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        ws_->set_option(t);
        wsread::configureClient(*ws_, options_.maxMessageSize);
        ws_->async_handshake(response_, target_.hostHeader, target_.target, [s = self()](const error_code& ec) {
            if (ec == websocket::error::upgrade_declined) {
                if (s->phase_ != Phase::Connecting) return;
                return s->end({1006, "", "the server refused the WebSocket handshake (HTTP " +
                                             std::to_string(s->response_.result_int()) + ")"});
            }
            if (ec) return s->failConnecting(ec, "the WebSocket handshake with " + s->target_.hostHeader + " failed");
            if (s->phase_ != Phase::Connecting) return;
            s->opened();
            s->read();
        });
    }

    struct Sink {
        std::shared_ptr<StreamSession> s;
        bool message(bool text, std::string bytes) { return s->received(text, std::move(bytes)); }
        bool mayRead(std::function<void()> readOn) { return s->mayRead(std::move(readOn)); }
        // The reader sends the close frame; nothing more goes out.
        bool failing() {
            if (s->phase_ != Phase::Open || s->closeSent_) return false;
            s->closeRequested_ = s->closeSent_ = true;
            s->outbox_.clear();
            // A connection we fail does not wait for the server's close frame: the close that
            // follows ends within the teardown's bound, not the handshake's.
            websocket::stream_base::timeout t{};
            s->ws_->get_option(t);
            t.handshake_timeout = kTeardownBound;
            s->ws_->set_option(t);
            return true;
        }
        void end(wsread::Ending ending) {
            // Once our close frame is out, the close reads the peer's answer and reports.
            if (ending.cancelled && s->closeSent_) return;
            s->end(std::move(ending));
        }
    };

    void read() {
        wsread::readMessages(*ws_, std::make_shared<beast::flat_buffer>(), options_.maxMessageSize, Sink{self()});
    }

    void writeNext() override {
        if (phase_ != Phase::Open || writing_) return;
        if (outbox_.empty()) {
            if (closeRequested_ && !closeSent_) {
                closeSent_ = true;
                ws_->async_close(websocket::close_code::normal, [s = self()](const error_code& ec) {
                    s->end(wsread::endingOf(ec ? ec : websocket::error::closed, s->ws_->reason(),
                                            s->options_.maxMessageSize));
                });
            }
            return;
        }
        writing_ = true;
        auto message = std::make_shared<std::pair<bool, std::string>>(std::move(outbox_.front()));
        outbox_.pop_front();
        ws_->text(message->first);
        ws_->async_write(asio::buffer(message->second), [s = self(), message](const error_code& ec, size_t) {
            s->writing_ = false;
            // A failed write ends the read as well, which reports it.
            if (!ec) s->writeNext();
        });
    }

    void abort() override {
        error_code ignored;
        resolver_.cancel();
        beast::get_lowest_layer(*ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(*ws_).close();
    }

    ssl::context tls_;
    tcp::resolver resolver_;
    std::unique_ptr<websocket::stream<Next>> ws_;
    websocket::response_type response_;
};

}  // namespace

WebSocketClient::WebSocketClient(std::string url, std::weak_ptr<WebSocketDelegate> delegate,
                                 std::shared_ptr<SerialQueue> delegateQueue, WebSocketOptions options) {
    const bool secure = parseWebSocketUrl(url).secure;
    if (secure)
        session_ = std::make_shared<StreamSession<true>>(std::move(url), std::move(delegate), std::move(delegateQueue),
                                                         std::move(options));
    else
        session_ = std::make_shared<StreamSession<false>>(std::move(url), std::move(delegate),
                                                          std::move(delegateQueue), std::move(options));
}

WebSocketClient::~WebSocketClient() {
    session_->setDelegate({});
    session_->post([](Session& s) { s.close(); });
}

void WebSocketClient::open() {
    session_->post([](Session& s) { s.open(); });
}

void WebSocketClient::close() {
    session_->post([](Session& s) { s.close(); });
}

void WebSocketClient::sendText(std::string text) {
    auto shared = std::make_shared<std::string>(std::move(text));
    session_->post([shared](Session& s) { s.send(true, std::move(*shared)); });
}

void WebSocketClient::sendData(std::string bytes) {
    auto shared = std::make_shared<std::string>(std::move(bytes));
    session_->post([shared](Session& s) { s.send(false, std::move(*shared)); });
}

void WebSocketClient::setDelegate(std::weak_ptr<WebSocketDelegate> delegate) { session_->setDelegate(std::move(delegate)); }

std::shared_ptr<const WebSocketBacklog> WebSocketClient::backlog() const { return session_->backlog(); }

}  // namespace velto::port
