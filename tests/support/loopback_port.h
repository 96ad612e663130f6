#pragma once
// Ports on 127.0.0.1 for servers the tests start.
namespace velto::test {

// A port of 127.0.0.1 that nothing listened on a moment ago (0 when none could be had). Another
// process may take it before the server binds it: launchers retry with a new one.
int freeLoopbackPort();
// True when a TCP connection to 127.0.0.1:port is accepted.
bool canConnectLoopback(int port);

}  // namespace velto::test
