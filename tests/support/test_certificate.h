#pragma once
// Self-signed certificates for the TLS servers the tests start (nginx, Node's https).
#include <string>

namespace velto::test {

// Writes cert.pem and key.pem into dir for a self-signed certificate whose subject alternative
// name is subjectAltName ("IP:127.0.0.1", "DNS:other.example"). False on failure.
bool makeSelfSignedCertificate(const std::string& dir, const std::string& subjectAltName);

// A test certificate authority and a server certificate it signed, as a real server's chain is
// made: writes ca.pem (the authority, to be trusted as the anchor), cert.pem and key.pem (the
// server's, not an authority) into dir. The server certificate names subjectAltName. Each call
// makes new keys, so another call's ca.pem does not verify this server. False on failure.
bool makeTestAuthorityAndServerCertificate(const std::string& dir, const std::string& subjectAltName);

}  // namespace velto::test
