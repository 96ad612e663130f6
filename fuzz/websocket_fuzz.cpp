// The WebSocket client's frame reader over arbitrary bytes from the server's side of an open
// connection, in memory: the client's handshake is answered properly, then the input follows as
// the server's frames, then the end of the stream. The reader runs with the client's settings and
// a 4096-byte message limit, waiting after every other message as it does for a receiver that has
// fallen behind. Besides memory safety it checks what the socket relies on: no
// message above the limit, text messages valid UTF-8, exactly one ending, and an ending code the
// socket can report (the peer's own code, 1005, or one of the failure codes).
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/websocket/detail/hybi13.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "port/net/websocket_reader.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace wsread = velto::port::wsread;

constexpr size_t kLimit = 4096;

void check(bool ok) {
    if (!ok) std::abort();
}

// Structure only (lead bytes and their continuation bytes); the reader also refuses overlong
// forms and surrogates.
bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 9;
        if (n == 9 || n >= s.size() - i) return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

struct Outcome {
    int endings = 0;
    int code = 0;
    int messages = 0;
};

struct Sink {
    std::shared_ptr<Outcome> outcome;
    asio::io_context* io;
    bool message(bool text, std::string bytes) {
        check(bytes.size() <= kLimit);
        if (text) check(validUtf8(bytes));
        ++outcome->messages;
        return true;
    }
    // After every other message the reader waits, as for a receiver that has fallen behind, and
    // reads on from a later turn of the loop.
    bool mayRead(std::function<void()> readOn) {
        if (outcome->messages % 2) return true;
        asio::post(*io, std::move(readOn));
        return false;
    }
    bool failing() { return true; }
    void end(wsread::Ending ending) {
        ++outcome->endings;
        outcome->code = ending.code;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    asio::io_context io;
    websocket::stream<beast::test::stream> ws(io);
    beast::test::stream server(io);
    ws.next_layer().connect(server);
    wsread::configureClient(ws, kLimit);

    auto outcome = std::make_shared<Outcome>();
    websocket::response_type response;
    bool opened = false;
    ws.async_handshake(response, "peer", "/", [&](const boost::system::error_code& ec) {
        if (ec) return;
        opened = true;
        wsread::readMessages(ws, std::make_shared<beast::flat_buffer>(), kLimit, Sink{outcome, &io});
    });
    io.poll();

    // The client's request is in the server's input: answer its key.
    const std::string request(server.str());
    const size_t at = request.find("Sec-WebSocket-Key: ");
    check(at != std::string::npos);
    const size_t end = request.find("\r\n", at);
    const std::string key = request.substr(at + 19, end - at - 19);
    websocket::detail::sec_ws_accept_type accept;
    websocket::detail::make_sec_ws_accept(accept, key);
    std::string bytes = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: " + std::string(accept.data(), accept.size()) + "\r\n\r\n";
    bytes.append(reinterpret_cast<const char*>(data), size);
    boost::system::error_code ignored;
    asio::write(server, asio::buffer(bytes), ignored);
    server.close();
    io.run();

    check(opened);
    check(outcome->endings == 1);
    const int code = outcome->code;
    // A peer's own code is one a close frame may carry (1000-1003, 1007-1013, 3000-4999); 1005
    // stands for none, 1006 for a lost connection, 1002, 1007 and 1009 for a broken protocol.
    check((code >= 1000 && code <= 1003) || (code >= 1005 && code <= 1013) || (code >= 3000 && code <= 4999));
    return 0;
}
