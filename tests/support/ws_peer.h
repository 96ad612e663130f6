#pragma once
// The WebSocket peer for tests: tests/runtime/web/websocket/ws_peer.js (npm `ws`) under Node, on
// 127.0.0.1 over ws and over wss with the certificate in the folder given. It serves until the
// object goes. What a connection does is chosen by its path (see the script: /echo, /close/...).
#include <string>

#include <sys/types.h>

namespace velto::test {

class WsPeer {
public:
    // certDir: holds cert.pem and key.pem (makeSelfSignedCertificate).
    explicit WsPeer(const std::string& certDir);
    ~WsPeer();
    WsPeer(const WsPeer&) = delete;
    WsPeer& operator=(const WsPeer&) = delete;

    bool ok() const { return ws > 0 && wss > 0; }

    int ws = 0;   // the plain port
    int wss = 0;  // the TLS port

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

}  // namespace velto::test
