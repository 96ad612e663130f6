/*
 * Carries a script's socket calls out to the network client and brings the client's reports back
 * as script callbacks. Outgoing calls go on the main thread from WebSocket through WebSocketImpl
 * and its delegate object to the client. Reports climb the same chain from the socket queue and
 * cross to the main thread as posted tasks. WebSocketImpl survives either end by counting
 * references: one for the WebSocket, one for the delegate object until the close, and one for each
 * event in flight. Its mutex guards the link to the WebSocket, which is cut before that object
 * gives up its reference.
 */
#include "runtime/web/websocket/websocket.h"

#include <cstring>
#include <utility>

#include "port/net/url_session.h"
#include "runtime/core/current_context.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/script/script_value.h"
#include "runtime/core/util/async_task.h"

namespace velto {

namespace {

// Guards the process-wide options: they are replaced and copied under it, so a socket being made
// never sees a half-written set.
std::mutex gOptionsMutex;
port::WebSocketOptions& options() {
    static port::WebSocketOptions o;
    return o;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// WebSocketImpl

WebSocketImpl::WebSocketImpl(WebSocket* o) { owner = o; }

// The delegate object's reference comes back only through postClose, so the count cannot reach
// zero while that object still points here.
WebSocketImpl::~WebSocketImpl() {
    if (delegate_) delegate_->destroy();
    delegate_.reset();
}

// A second call is ignored. Without a current context, its host or a queue no delegate object is
// made, and later sends and closes do nothing.
void WebSocketImpl::open(const std::string& url, const std::string&) {
    if (delegate_) return;
    ScriptHost* host = CurrentContext::host();
    if (!CurrentContext::context() || !host) return;
    std::shared_ptr<port::SerialQueue> queue = host->webSocketQueue();
    if (!queue) return;
    // Blanks, controls and non-ASCII become UTF-8 escapes; an escape already there stays.
    delegate_ = VeltoWebSocketIOS::initWithUrl(port::escapeRequestUrl(url), this, std::move(queue));
    delegate_->open();
}

void WebSocketImpl::sendString(std::string text) {
    // Once made, the delegate object stays until the destructor. After the close it has no socket
    // left, so a late send ends there without effect.
    if (delegate_) delegate_->sendMessage(std::move(text));
}

void WebSocketImpl::sendData(const void* bytes, size_t length) {
    if (delegate_) delegate_->sendData(std::string(static_cast<const char*>(bytes), length));
}

void WebSocketImpl::close() {
    if (delegate_) delegate_->close();
}

std::shared_ptr<const port::WebSocketBacklog> WebSocketImpl::backlog() {
    return delegate_ ? delegate_->backlog() : nullptr;
}

// Taking the mutex orders this against post: once it returns, no new event can be queued, and
// those already queued find a null owner and are skipped.
void WebSocketImpl::detach() {
    std::lock_guard<std::mutex> lock(mutex);
    owner = nullptr;
}

// A reference that travels with a main-thread task and is given back when the task is done with
// it, or dropped unrun (the pool goes first at the end of the context).
std::shared_ptr<WebSocketImpl> WebSocketImpl::heldReference() {
    // Takes over a reference that is already counted instead of adding one, so the caller must
    // have one to hand over: post adds it first, postClose passes on the delegate object's.
    return std::shared_ptr<WebSocketImpl>(this, [](WebSocketImpl* impl) { impl->giveBack(); });
}

// Runs on the socket queue. The owner is tested here to spare a useless task, and again in the
// task, because the page may drop the socket in between.
void WebSocketImpl::post(std::function<void(WebSocket&)> event) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!owner) return;
    addReference();
    AsyncTaskPool::postToMainThread([held = heldReference(), event = std::move(event)] {
        // Read without the mutex: the owner is written only on this thread, and a handler may
        // itself call detach, which locks the same mutex.
        if (WebSocket* o = held->owner) event(*o);
    });
}

void WebSocketImpl::postOpen() {
    post([](WebSocket& ws) { ws.onOpen(); });
}

// The receipt lives in the event: the message leaves the backlog once the page's call is over, or
// when the event is dropped (no owner, or the main-thread list dropped unrun).
void WebSocketImpl::postMessage(std::string text, port::WebSocketReceipt receipt) {
    post([text = std::move(text), receipt = std::move(receipt)](WebSocket& ws) { ws.onMessage(text); });
}

void WebSocketImpl::postMessageData(std::string bytes, port::WebSocketReceipt receipt) {
    post([bytes = std::move(bytes), receipt = std::move(receipt)](WebSocket& ws) {
        ws.onMessageData(bytes.data(), bytes.size());
    });
}

void WebSocketImpl::postError(std::string text) {
    post([text = std::move(text)](WebSocket& ws) { ws.onError(text); });
}

void WebSocketImpl::postClose(int code, std::string reason) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!owner) {
        // Unlock first: giveBack may delete this object, and the mutex with it.
        lock.unlock();
        giveBack();
        return;
    }
    // The delegate's reference goes with the task.
    AsyncTaskPool::postToMainThread([held = heldReference(), code, reason = std::move(reason)] {
        // onClose gives back the WebSocket's reference, so only the held one keeps the connection
        // alive for the detach below.
        if (WebSocket* o = held->owner) o->onClose(code, reason);
        held->detach();
    });
}

// ---------------------------------------------------------------------------------------------
// VeltoWebSocketIOS

std::shared_ptr<VeltoWebSocketIOS> VeltoWebSocketIOS::initWithUrl(const std::string& url, WebSocketImpl* ws,
                                                                  std::shared_ptr<port::SerialQueue> queue) {
    auto self = std::make_shared<VeltoWebSocketIOS>();
    // The client gets a weak pointer, so it does not keep its delegate alive. weak_from_this would
    // still be empty in a constructor, which is why the socket is made here, after make_shared.
    self->websocket_ = std::make_shared<port::WebSocketClient>(url, self->weak_from_this(), std::move(queue),
                                                               WebSocket::clientOptions());
    self->wsImpl_ = ws;
    // Matched by the postClose call in webSocketDidClose; without it the connection could be
    // deleted while wsImpl_ still points to it.
    ws->addReference();
    return self;
}

// Returns a shared copy, so a main-thread call can finish on a live client even if the close drops
// the member on the queue meanwhile.
std::shared_ptr<port::WebSocketClient> VeltoWebSocketIOS::websocket() {
    std::lock_guard<std::mutex> lock(socketMutex_);
    return websocket_;
}

void VeltoWebSocketIOS::open() {
    if (auto s = websocket()) s->open();
}

void VeltoWebSocketIOS::close() {
    if (auto s = websocket()) s->close();
}

void VeltoWebSocketIOS::destroy() {
    // Moved out under the lock but detached and released after it, so that no client code runs
    // while socketMutex_ is held.
    std::shared_ptr<port::WebSocketClient> socket;
    {
        std::lock_guard<std::mutex> lock(socketMutex_);
        socket = std::move(websocket_);
    }
    if (socket) socket->setDelegate({});
}

void VeltoWebSocketIOS::sendMessage(std::string text) {
    if (auto s = websocket()) s->sendText(std::move(text));
}

void VeltoWebSocketIOS::sendData(std::string bytes) {
    if (auto s = websocket()) s->sendData(std::move(bytes));
}

void VeltoWebSocketIOS::webSocketDidOpen() {
    if (wsImpl_) wsImpl_->postOpen();
}

std::shared_ptr<const port::WebSocketBacklog> VeltoWebSocketIOS::backlog() {
    std::lock_guard<std::mutex> lock(socketMutex_);
    return websocket_ ? websocket_->backlog() : nullptr;
}

void VeltoWebSocketIOS::webSocketDidReceiveText(std::string text, port::WebSocketReceipt receipt) {
    if (wsImpl_) wsImpl_->postMessage(std::move(text), std::move(receipt));
}

void VeltoWebSocketIOS::webSocketDidReceiveData(std::string bytes, port::WebSocketReceipt receipt) {
    if (wsImpl_) wsImpl_->postMessageData(std::move(bytes), std::move(receipt));
}

void VeltoWebSocketIOS::webSocketDidFail(std::string description) {
    // The close follows and ends the connection.
    if (wsImpl_) wsImpl_->postError(std::move(description));
}

void VeltoWebSocketIOS::webSocketDidClose(int code, std::string reason) {
    // Clearing the pointer hands the counted reference on exactly once; a report after this one
    // finds null and is ignored.
    WebSocketImpl* impl = std::exchange(wsImpl_, nullptr);
    std::shared_ptr<port::WebSocketClient> socket;
    {
        std::lock_guard<std::mutex> lock(socketMutex_);
        socket = std::move(websocket_);
    }
    if (socket) socket->setDelegate({});
    socket.reset();
    // Last: this may delete the connection.
    if (impl) impl->postClose(code, std::move(reason));
}

// ---------------------------------------------------------------------------------------------
// WebSocket

WebSocket::~WebSocket() {
    if (WebSocketImpl* impl = std::exchange(impl_, nullptr)) {
        // Detach comes before close, so that nothing the close causes can reach this dying object.
        // The delegate object's reference keeps the connection alive until the client reports the
        // close; postClose then finds no owner and gives it back at once.
        impl->detach();
        impl->close();
        impl->giveBack();
    }
    releaseCallbacks();
}

std::shared_ptr<const port::WebSocketBacklog> WebSocket::receivedBacklog() const {
    return impl_ ? impl_->backlog() : nullptr;
}

void WebSocket::releaseCallbacks() {
    if (BoundObject* c = std::exchange(callbacks_, nullptr)) c->dropRef();
}

std::string WebSocket::normalizeUrl(const std::string& url) {
    size_t i = url.find(':');
    if (i == std::string::npos) i = 0;
    size_t n = 0;
    while (i + 1 + n < url.size() && (url[i + 1 + n] == '/' || url[i + 1 + n] == '\\')) ++n;
    std::string out = url;
    out.replace(i, std::min(n + 1, out.size() - std::min(i, out.size())), "://");
    return out;
}

// Takes over the caller's reference to callbacks: none is added here, and releaseCallbacks drops
// one. While a connection exists, a further call only swaps the callbacks and leaves the URL in
// use as it is.
void WebSocket::connect(const std::string& url, const std::string& protocols, BoundObject* callbacks) {
    releaseCallbacks();
    callbacks_ = callbacks;
    if (impl_) return;
    impl_ = new WebSocketImpl(this);
    impl_->open(normalizeUrl(url), protocols);
}

// Strings go out as text and typed values as binary; other types are ignored. The explicit length
// keeps zero bytes inside a string.
void WebSocket::send(const ScriptValue& value) {
    if (!impl_) return;
    if (value.type() == ScriptValueType::String) {
        impl_->sendString(std::string(value.stringData() ? value.stringData() : "", value.length()));
    } else if (value.isTyped()) {
        impl_->sendData(value.data(), size_t(value.byteLength()));
    }
}

void WebSocket::close() {
    if (state_ == kClosing || state_ == kClosed) return;
    // The connection may have opened on the socket queue with its open event still on its way
    // here: the page closed a connecting socket all the same, and hears of a failed one.
    closedWhileConnecting_ = state_ == kConnecting;
    state_ = kClosing;
    if (impl_) impl_->close();
}

void WebSocket::callback(int internedIndex, size_t count, const ScriptValue* args) {
    if (!callbacks_) return;
    // The callback may drop the script object; the native stays until the call is done.
    addRef();
    BoundObject::callEvent(callbacks_, ScriptValueType::Any, internedIndex, count, args).release();
    dropRef();
}

void WebSocket::onOpen() {
    // After a close() during connecting the state is already kClosing, so a late open event is
    // swallowed here.
    if (state_ != kConnecting) return;
    state_ = kOpen;
    callback(InternedNames::kOnOpen, 0, nullptr);
}

void WebSocket::onMessage(const std::string& text) {
    // Messages still arrive while an open socket is closing, but not after a close() during
    // connecting, since that page never saw the socket open.
    if ((state_ != kOpen && state_ != kClosing) || closedWhileConnecting_) return;
    ScriptValue arg = ScriptValue::fromString(std::string_view(text));
    callback(InternedNames::kOnMsg, 1, &arg);
}

void WebSocket::onMessageData(const void* bytes, size_t length) {
    if ((state_ != kOpen && state_ != kClosing) || closedWhileConnecting_) return;
    ScriptValue arg = ScriptValue::fromTypedData(ScriptValueType::ArrayBuffer, bytes, length);
    callback(InternedNames::kOnMsg, 1, &arg);
}

void WebSocket::onError(const std::string& text) {
    if (state_ == kClosed) return;
    // A socket closed while connecting reports one error at most. If the page closes it from
    // inside its error callback, errorReported_ is already set and onClose adds no second error.
    if (closedWhileConnecting_ && errorReported_) return;
    errorReported_ = true;
    ScriptValue arg = ScriptValue::fromString(std::string_view(text));
    callback(InternedNames::kOnError, 1, &arg);
}

void WebSocket::onClose(int code, const std::string& reason) {
    if (state_ == kClosed) return;
    std::string closeReason = reason;
    if (closedWhileConnecting_) {
        // Must come before the state becomes kClosed, because onError is silent from then on.
        // Whatever the network reported, say 1000 with a reason, the page gets 1006, the
        // protocol's code for an abnormal closure, and an empty reason.
        if (!errorReported_) onError("the socket was closed before the connection was established");
        code = 1006;
        closeReason.clear();
    }
    state_ = kClosed;
    // The connection is let go before the script runs, so a close event is final even when no
    // callback object is set.
    if (WebSocketImpl* impl = std::exchange(impl_, nullptr)) {
        impl->detach();
        impl->giveBack();
    }
    ScriptValue args[2] = {ScriptValue::number(code), ScriptValue::fromString(std::string_view(closeReason))};
    // The reference taken inside callback ends with that call, and the script may have dropped its
    // object by then; this one keeps the members valid for releaseCallbacks.
    addRef();
    callback(InternedNames::kOnClose, 2, args);
    releaseCallbacks();
    dropRef();
}

void WebSocket::setClientOptions(port::WebSocketOptions o) {
    std::lock_guard<std::mutex> lock(gOptionsMutex);
    options() = std::move(o);
}

port::WebSocketOptions WebSocket::clientOptions() {
    std::lock_guard<std::mutex> lock(gOptionsMutex);
    return options();
}

// ---------------------------------------------------------------------------------------------
// The class "WebSocket"

namespace {

// Declared ahead because the class needs the function table, and the functions in the table need
// the class to find their native.
BoundClass& webSocketClass();

WebSocket* self(JSContextRef ctx, JSValueRef object) { return webSocketClass().thisNative<WebSocket>(ctx, object); }

JSValueRef jsOpen(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[],
                JSValueRef*) {
    if (WebSocket* ws = self(ctx, thisObject)) {
        const ScriptArgs args(ctx, argc, argv);
        const std::string url = JsUtil::toStdString(ctx, args.raw(0));
        const std::string protocols = JsUtil::toStdString(ctx, args.raw(1));
        ws->connect(url, protocols, BoundObject::fromJsValue(ctx, args.raw(2)));
    }
    return JsUtil::makeUndefined(ctx);
}

JSValueRef jsSend(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[],
                JSValueRef*) {
    if (WebSocket* ws = self(ctx, thisObject)) {
        ScriptValue value = ScriptValue::fromJsValue(ctx, argc > 0 ? argv[0] : nullptr);
        ws->send(value);
        // The value can be released at once, since send has copied its characters or bytes into a
        // string of its own.
        value.release();
    }
    return JsUtil::makeUndefined(ctx);
}

JSValueRef jsClose(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[], JSValueRef*) {
    if (WebSocket* ws = self(ctx, thisObject)) ws->close();
    return JsUtil::makeUndefined(ctx);
}

// A new script object has no connection yet, although its state already reads kConnecting; the
// script's open call makes one.
JSObjectRef construct(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return webSocketClass().wrapConstructed(ctx, new WebSocket());
}

// JavaScriptCore reads the table up to the entry with a null name, so that entry must stay last.
const JSStaticFunction kFunctions[] = {
    {"open", jsOpen, kJSPropertyAttributeNone},
    {"send", jsSend, kJSPropertyAttributeNone},
    {"close", jsClose, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

BoundClass& webSocketClass() {
    static BoundClass cls({"WebSocket", nullptr, nullptr, kFunctions, construct});
    return cls;
}

}  // namespace

void registerWebSocketClass(JSContextRef ctx, JSObjectRef target) { webSocketClass().declare(ctx, target); }

}  // namespace velto
