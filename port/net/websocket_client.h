#pragma once
// The platform's WebSocket client: one socket per ws:// or wss:// URL, run on one process-wide
// I/O thread (Boost.Beast over Boost.Asio, TLS by OpenSSL). It opens, sends text and binary
// messages (queued in order until the handshake is done), closes, and reports what happens to
// its delegate on the delegate's serial queue, one call at a time and in network order. wss
// verifies the server's certificate chain and host name (SNI set). The runtime's WebSocket
// objects use it; it calls Beast, OpenSSL and port/dispatch.
#include <cstddef>
#include <memory>
#include <string>

#include "port/dispatch/serial_queue.h"

namespace velto::port {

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
    virtual void webSocketDidReceiveText(std::string text) = 0;
    virtual void webSocketDidReceiveData(std::string bytes) = 0;
    virtual void webSocketDidFail(std::string description) = 0;
    // code 1005 when the peer's close frame carried none.
    virtual void webSocketDidClose(int code, std::string reason) = 0;
};

struct WebSocketOptions {
    // Trust anchors (PEM file) used instead of the system's; empty: the system's.
    std::string caFile;
    // A message (all its fragments together) larger than this ends the connection with 1009.
    size_t maxMessageSize = 16u * 1024 * 1024;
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
