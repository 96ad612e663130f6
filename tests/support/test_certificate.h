#pragma once
// Self-signed certificates for the TLS servers the tests start (nginx, Node's https).
#include <string>

namespace velto::test {

// Writes cert.pem and key.pem into dir for a self-signed certificate whose subject alternative
// name is subjectAltName ("IP:127.0.0.1", "DNS:other.example"). False on failure.
bool makeSelfSignedCertificate(const std::string& dir, const std::string& subjectAltName);

}  // namespace velto::test
