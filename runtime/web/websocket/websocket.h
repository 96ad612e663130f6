#pragma once
// WebSocket connections for scripts: the script class "WebSocket" (open, send, close), its native
// `WebSocket` with the connection state, the connection `WebSocketImpl` shared between the main
// thread and the network side, and `VeltoWebSocketIOS`, the delegate of port/net's WebSocket
// client. The client reports on the context's serial queue ("com.velto.jsthread"); the
// connection posts each event from there to the main thread, where it becomes a call of the
// script's callback object ("onOpen", "onMsg", "onError", "onClose"), in network order. A
// message counts in the client's backlog until its call of "onMsg" is over (or the event is
// dropped): a page that falls behind holds the socket's reading back, not the process's memory.
#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "port/net/websocket_client.h"
#include "runtime/core/script/bound_object.h"

namespace velto {

class ScriptValue;
class VeltoWebSocketIOS;
class WebSocket;

class WebSocketImplBase {
public:
    virtual ~WebSocketImplBase() = default;

    // The script-facing object, or null once detached. Written on the main thread under the
    // mutex, read by the network side under it.
    WebSocket* owner = nullptr;
    std::mutex mutex;
    // 1 at creation.
    std::atomic<uint32_t> references{1};

    void addReference() { references.fetch_add(1); }
    // Deletes the connection when it was the last reference.
    void giveBack() {
        if (references.fetch_sub(1) == 1) delete this;
    }
};

class WebSocketImpl : public WebSocketImplBase {
public:
    explicit WebSocketImpl(WebSocket* owner);
    // Destroys the delegate object's socket and releases it.
    ~WebSocketImpl() override;

    // Main thread.
    void open(const std::string& url, const std::string& protocols);
    void sendString(std::string text);
    void sendData(const void* bytes, size_t length);
    void close();
    void detach();

    // The socket's backlog of received messages; null before open.
    std::shared_ptr<const port::WebSocketBacklog> backlog();

    // The delegate object, on the serial queue. A message's receipt goes with its event.
    void postOpen();
    void postMessage(std::string text, port::WebSocketReceipt receipt);
    void postMessageData(std::string bytes, port::WebSocketReceipt receipt);
    void postError(std::string text);
    void postClose(int code, std::string reason);

private:
    void post(std::function<void(WebSocket&)> event);
    std::shared_ptr<WebSocketImpl> heldReference();

    std::shared_ptr<VeltoWebSocketIOS> delegate_;
};

// The delegate of the platform's socket. Its connection reference is taken when it is made and
// given back once the close has been delivered.
class VeltoWebSocketIOS final : public port::WebSocketDelegate, public std::enable_shared_from_this<VeltoWebSocketIOS> {
public:
    static std::shared_ptr<VeltoWebSocketIOS> initWithUrl(const std::string& url, WebSocketImpl* ws,
                                                          std::shared_ptr<port::SerialQueue> queue);
    void open();
    void close();
    // Forgets the socket (which closes); nothing is reported from then on.
    void destroy();
    void sendMessage(std::string text);
    void sendData(std::string bytes);
    std::shared_ptr<const port::WebSocketBacklog> backlog();

    void webSocketDidOpen() override;
    void webSocketDidReceiveText(std::string text, port::WebSocketReceipt receipt) override;
    void webSocketDidReceiveData(std::string bytes, port::WebSocketReceipt receipt) override;
    void webSocketDidFail(std::string description) override;
    void webSocketDidClose(int code, std::string reason) override;

private:
    std::shared_ptr<port::WebSocketClient> websocket();

    // Serial queue only (after initWithUrl).
    WebSocketImpl* wsImpl_ = nullptr;
    std::mutex socketMutex_;
    std::shared_ptr<port::WebSocketClient> websocket_;
};

class WebSocket : public BoundObject {
public:
    enum State : int32_t { kConnecting = 0, kOpen = 1, kClosing = 2, kClosed = 3 };

    WebSocket() = default;
    ~WebSocket() override;

    void connect(const std::string& url, const std::string& protocols, BoundObject* callbacks);
    void send(const ScriptValue& value);
    void close();

    void onOpen();
    void onMessage(const std::string& text);
    void onMessageData(const void* bytes, size_t length);
    void onError(const std::string& text);
    void onClose(int code, const std::string& reason);

    int32_t state() const { return state_; }
    // What the connection's socket holds of received messages the page has not yet taken; null
    // without a connection.
    std::shared_ptr<const port::WebSocketBacklog> receivedBacklog() const;

    // "ws:" or "ws:/" or "ws:\\" and the like become "ws://": the first ':' and the slashes or
    // backslashes right after it are replaced by "://".
    static std::string normalizeUrl(const std::string& url);

    // The client's settings for sockets opened from now on (trust anchors, message limit).
    static void setClientOptions(port::WebSocketOptions options);
    static port::WebSocketOptions clientOptions();

private:
    void callback(int internedIndex, size_t count, const ScriptValue* args);
    void releaseCallbacks();

    BoundObject* callbacks_ = nullptr;
    WebSocketImpl* impl_ = nullptr;
    int32_t state_ = kConnecting;
    // close() came while the page still saw the socket connecting: the connection failed for the
    // page, whatever the network had done by then.
    bool closedWhileConnecting_ = false;
    bool errorReported_ = false;
};

// The class "WebSocket" on target (created once per process).
void registerWebSocketClass(JSContextRef ctx, JSObjectRef target);

}  // namespace velto
