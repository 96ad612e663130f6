// How the WebSocket client takes a URL apart: where it connects, what it asks for, and the URLs it
// refuses (which end in a failure and a close 1006, never a connection).
#include <gtest/gtest.h>

#include "port/net/websocket_client.h"

namespace velto::port {
namespace {

TEST(WebSocketUrlTest, PartsOfTheUrl) {
    struct Case {
        const char* url;
        bool ok;
        bool secure;
        const char* host;
        const char* port;
        const char* target;
        const char* hostHeader;
    } cases[] = {
        {"ws://example.test/chat?room=1", true, false, "example.test", "80", "/chat?room=1", "example.test"},
        {"wss://example.test", true, true, "example.test", "443", "/", "example.test"},
        {"WSS://Example.test:8443?x#frag", true, true, "Example.test", "8443", "/?x", "Example.test:8443"},
        {"ws://user:secret@127.0.0.1:9000/p#f", true, false, "127.0.0.1", "9000", "/p", "127.0.0.1:9000"},
        {"ws://[::1]:81/p", true, false, "::1", "81", "/p", "[::1]:81"},
        {"ws://[::1]/", true, false, "::1", "80", "/", "[::1]"},
        {"http://example.test/", false},
        {"ws:/example.test", false},
        {"ws://", false},
        {"ws://:80/", false},
        {"ws://h:0/", false},
        {"ws://h:65536/", false},
        {"ws://h:12a/", false},
        {"ws://[::1/", false},
        {"ws://[::1]x/", false},
    };
    for (const Case& c : cases) {
        const WebSocketUrl u = parseWebSocketUrl(c.url);
        EXPECT_EQ(u.ok, c.ok) << c.url;
        if (!c.ok || !u.ok) continue;
        EXPECT_EQ(u.secure, c.secure) << c.url;
        EXPECT_EQ(u.host, c.host) << c.url;
        EXPECT_EQ(u.port, c.port) << c.url;
        EXPECT_EQ(u.target, c.target) << c.url;
        EXPECT_EQ(u.hostHeader, c.hostHeader) << c.url;
    }
}

}  // namespace
}  // namespace velto::port
