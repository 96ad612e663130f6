#pragma once
// The platform's WebSocket client: one socket per ws:// or wss:// URL, run on one process-wide
// I/O thread (Boost.Beast over Boost.Asio, TLS by OpenSSL). It opens, sends text and binary
// messages (queued in order until the handshake is done), closes, and reports what happens to
// its delegate on the delegate's serial queue, one call at a time and in network order. wss
// verifies the server's certificate chain and host name (SNI set). What it has received and the
// receiver has not yet let go of is bounded: past the bound it stops reading the socket, and TCP
// holds back the server. The runtime's WebSocket objects use it; it calls Beast, OpenSSL and
// port/dispatch.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "port/dispatch/serial_queue.h"

namespace velto::port {

// What one socket holds of the messages it received: from the read of a message until its
// receiver lets go of it (drops the message's receipt, wherever that is: on the delegate's queue,
// or after the message went on to another thread). Once it holds the socket's bound (the
// options' receiveBacklog) the socket reads no further; it reads on when the receiver has let go
// of enough. Reading stops between messages, so what it holds stays under the bound plus one
// message. Any thread may read it.
class WebSocketBacklog {
public:
    explicit WebSocketBacklog(size_t bound) : bound_(bound) {}

    // What a message costs besides its bytes: what carries it from the socket to its receiver.
    // A flood of empty messages is bounded too.
    static constexpr size_t kMessageCharge = 512;

    size_t bound() const { return bound_; }
    // Bytes held now (each message's bytes and its charge), and the most ever held.
    size_t bytes() const;
    size_t peakBytes() const;
    // Whether the socket waits for its receiver before it reads on.
    bool readingHeld() const;

private:
    friend class WebSocketClient;
    friend class WebSocketReceipt;

    void take(size_t bytes);
    void release(size_t bytes);
    // The socket's reader asks before each read: true to read on; false when the backlog is at
    // its bound, and readOn is then called (on the releasing thread) once it falls below it.
    bool mayRead(std::function<void()> readOn);
    // The socket has ended: nothing more waits to read on.
    void cancel();

    const size_t bound_;
    mutable std::mutex mutex_;
    size_t bytes_ = 0;
    size_t peak_ = 0;
    std::function<void()> readOn_;
};

// A received message's place in its socket's backlog: the message counts there until the last
// copy of its receipt is gone. It travels with the message to wherever the message is finally
// taken.
class WebSocketReceipt {
private:
    friend class WebSocketClient;
    WebSocketReceipt(std::shared_ptr<WebSocketBacklog> backlog, size_t bytes);
    struct Share;
    std::shared_ptr<Share> share_;
};

// What the socket reports, on the delegate queue. After didFail comes didClose (1006 for a lost
// connection, or the code that ended a connection the peer broke the protocol on); didClose is
// always the last call. A connection the client fails (text that is not UTF-8, a protocol error,
// a message over the limit) gets its close frame with that code and is ended a quarter of a
// second later at most, whatever the server does next; so is every connection once the close
// frames are exchanged and the server has not ended it.
class WebSocketDelegate {
public:
    virtual ~WebSocketDelegate() = default;
    virtual void webSocketDidOpen() = 0;
    // The message counts in the socket's backlog until the receipt (and every copy of it) is
    // gone: a delegate that hands the message on keeps the receipt with it.
    virtual void webSocketDidReceiveText(std::string text, WebSocketReceipt receipt) = 0;
    virtual void webSocketDidReceiveData(std::string bytes, WebSocketReceipt receipt) = 0;
    virtual void webSocketDidFail(std::string description) = 0;
    // code 1005 when the peer's close frame carried none.
    virtual void webSocketDidClose(int code, std::string reason) = 0;
};

struct WebSocketOptions {
    // Trust anchors (PEM file) used instead of the system's; empty: the system's.
    std::string caFile;
    // A message (all its fragments together) larger than this ends the connection with 1009.
    size_t maxMessageSize = 16u * 1024 * 1024;
    // What the socket holds of received messages that its receiver has not let go of before it
    // stops reading (WebSocketBacklog).
    size_t receiveBacklog = 4u * 1024 * 1024;
    // Seconds for the TCP connection, the TLS and the WebSocket handshakes, each.
    double handshakeTimeout = 30;
};

class WebSocketClient {
public:
    // The delegate is held weakly: once it is gone nothing more is reported. The queue is held
    // until the socket is done with it.
    WebSocketClient(std::string url, std::weak_ptr<WebSocketDelegate> delegate,
                    std::shared_ptr<SerialQueue> delegateQueue, WebSocketOptions options = {});
    // Closes the connection (as close()) and forgets the delegate.
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Any thread. open once; later calls do nothing.
    void open();
    // While connecting: the attempt ends (didFail, didClose 1006). Open: what was sent goes out,
    // then the close frame (1000); didClose follows the peer's answer (awaited for the handshake
    // timeout). Later calls do nothing.
    void close();
    // Queued until the handshake is done, sent in order; dropped once close() was called or
    // the connection ended.
    void sendText(std::string text);
    void sendData(std::string bytes);

    // Stops reporting (the delegate is never called again).
    void setDelegate(std::weak_ptr<WebSocketDelegate> delegate);

    // What the socket holds of received messages; it outlives the socket for whoever keeps it.
    std::shared_ptr<const WebSocketBacklog> backlog() const;

    class Session;

private:
    std::shared_ptr<Session> session_;
};

// A ws(s) URL taken apart; ok false for anything else.
struct WebSocketUrl {
    bool ok = false;
    bool secure = false;
    std::string host;  // without the brackets of an IPv6 literal
    std::string port;  // "80" / "443" when the URL has none
    std::string target;  // path and query, "/" at least; the fragment is dropped
    std::string hostHeader;  // host[:port] as the URL wrote it
};
WebSocketUrl parseWebSocketUrl(const std::string& url);

}  // namespace velto::port
