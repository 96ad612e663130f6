#pragma once
// The WebSocket client's reading side, for any stream Beast's WebSocket stream can run over: the
// client's settings, the read loop that turns the server's frames into whole messages, and how a
// read that ends becomes the close code, reason and error text the socket reports. The client
// runs it over TCP and TLS; the fuzz target runs it over an in-memory stream.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace velto::port::wsread {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

// How a connection ended: the close code and reason reported to the script, and the error text
// (empty for a close the peer began or answered cleanly).
struct Ending {
    int code = 1006;
    std::string reason;
    std::string error;
    // The read was cancelled (a close of our own takes over the reading).
    bool cancelled = false;
};

// The close code, reason and error of a read that completed with ec; peer is the stream's
// reason() (the peer's close frame, if one came).
Ending endingOf(const boost::system::error_code& ec, const websocket::close_reason& peer, size_t maxMessageSize);

// The client's settings on a stream: the message limit (fragments counted together), no
// compression, and the user agent.
template <class WS>
void configureClient(WS& ws, size_t maxMessageSize) {
    ws.read_message_max(maxMessageSize);
    ws.auto_fragment(false);
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.set(beast::http::field::user_agent, "Velto/1.0"); }));
}

// Reads whole messages until the connection ends. Sink: message(bool text, std::string bytes)
// for each message, end(Ending) once. The sink keeps ws alive (it holds its owner).
template <class WS, class Sink>
void readMessages(WS& ws, std::shared_ptr<beast::flat_buffer> buffer, size_t maxMessageSize, Sink sink) {
    ws.async_read(*buffer, [&ws, buffer, maxMessageSize, sink = std::move(sink)](
                               const boost::system::error_code& ec, size_t) mutable {
        if (ec) {
            sink.end(endingOf(ec, ws.reason(), maxMessageSize));
            return;
        }
        std::string bytes = beast::buffers_to_string(buffer->data());
        buffer->consume(buffer->size());
        if (!sink.message(ws.got_text(), std::move(bytes))) return;
        readMessages(ws, std::move(buffer), maxMessageSize, std::move(sink));
    });
}

}  // namespace velto::port::wsread
