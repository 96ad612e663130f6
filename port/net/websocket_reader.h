#pragma once
// The WebSocket client's reading side, for any stream Beast's WebSocket stream can run over: the
// client's settings, the read loop that turns the server's frames into whole messages, and how a
// read that ends becomes the close code, reason and error text the socket reports. The client
// runs it over TCP and TLS; the fuzz target runs it over an in-memory stream.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF). Beast checks text as it arrives, but lets a message through whose last fragment is
// empty and whose text ends in a cut sequence: every text message is checked whole here.
inline bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t cp;
        if (c >= 0xc2 && c <= 0xdf) length = 2, cp = c & 0x1f;
        else if ((c & 0xf0) == 0xe0) length = 3, cp = c & 0x0f;
        else if (c >= 0xf0 && c <= 0xf4) length = 4, cp = c & 0x07;
        else return false;
        if (s.size() - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3f);
        }
        if (length == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) return false;
        if (length == 4 && (cp < 0x10000 || cp > 0x10ffff)) return false;
        i += length;
    }
    return true;
}

// Reads whole messages until the connection ends. Sink: message(bool text, std::string bytes)
// for each message; mayRead(readOn) before each further read: false holds the reading back, and
// the sink then calls readOn on the stream's executor when it wants the next message; failing()
// when the reader itself ends the connection (it then sends the close frame: the owner must not
// send one of its own); end(Ending) once. The sink keeps ws alive (it holds its owner).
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
        if (ws.got_text() && !isValidUtf8(bytes)) {
            if (!sink.failing()) return;
            Ending ending{1007, "", "the server sent text that is not valid UTF-8"};
            ws.async_close(websocket::close_code::bad_payload,
                           [sink, ending](const boost::system::error_code&) mutable { sink.end(ending); });
            return;
        }
        if (!sink.message(ws.got_text(), std::move(bytes))) return;
        std::function<void()> readOn = [&ws, buffer, maxMessageSize, sink]() mutable {
            readMessages(ws, std::move(buffer), maxMessageSize, std::move(sink));
        };
        if (sink.mayRead(readOn)) readOn();
    });
}

}  // namespace velto::port::wsread
