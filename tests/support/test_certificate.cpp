/*
 * Builds P-256 keys and X.509 certificates with OpenSSL and writes them as PEM files. One entry
 * point makes a single certificate that is its own issuer; the other makes an authority, then a
 * server certificate signed with the authority's key. In both, names and extensions go in before
 * the signature, which covers them. OpenSSL objects are freed at the end of each entry point
 * whether or not the steps before succeeded.
 */
#include "tests/support/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <utility>

namespace velto::test {

bool makeSelfSignedCertificate(const std::string& dir, const std::string& subjectAltName) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from an hour ago, so a clock slightly behind still accepts it, until 30 days
        // (2,592,000 seconds) from now.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("velto test"), -1, -1, 0);
        // Issuer equal to subject, together with signing by its own key below, is what makes it
        // self-signed.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // The certificate is passed as both issuer and subject, since it plays both parts.
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, subjectAltName},
                                  std::pair{NID_basic_constraints, std::string("critical,CA:TRUE")}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
            ok = ok && ext && X509_add_ext(cert, ext, -1) == 1;
            // Runs after a failed step too; OpenSSL's free functions accept null.
            X509_EXTENSION_free(ext);
        }
        ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
        FILE* c = fopen((dir + "/cert.pem").c_str(), "wb");
        FILE* k = fopen((dir + "/key.pem").c_str(), "wb");
        // The null cipher writes the key unencrypted, so the server can load it without a
        // passphrase.
        ok = c && k && PEM_write_X509(c, cert) == 1 &&
             PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (c) fclose(c);
        if (k) fclose(k);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace velto::test

namespace velto::test {

namespace {

// The issuer matters for the authority key identifier, which is taken from the issuer's
// certificate; for the authority itself both arguments are the same.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    const bool ok = ext && X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// Returns an unsigned certificate without an issuer name, owned by the caller, or null if it
// cannot be allocated.
X509* newCertificate(EVP_PKEY* key, long serial, const char* commonName) {
    X509* cert = X509_new();
    if (!cert) return nullptr;
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return cert;
}

// Writes the certificate if there is one, otherwise the key.
bool writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = cert ? PEM_write_X509(f, cert) == 1
                         : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // Buffered bytes may fail to reach the disk until the close, so its result counts as well.
    return fclose(f) == 0 && ok;
}

}  // namespace

bool makeTestAuthorityAndServerCertificate(const std::string& dir, const std::string& subjectAltName) {
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* key = EVP_EC_gen("P-256");
    // The two serials differ because issuer and serial together identify a certificate, and both
    // have the same issuer.
    X509* ca = caKey ? newCertificate(caKey, 1, "velto test authority") : nullptr;
    X509* cert = key ? newCertificate(key, 2, "velto test server") : nullptr;
    bool ok = ca && cert;
    if (ok) {
        X509_set_issuer_name(ca, X509_get_subject_name(ca));
        // The subject key identifier must be in place before the server certificate is built:
        // "keyid:always" below copies it and fails without one.
        ok = addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             addExtension(ca, ca, NID_subject_key_identifier, "hash") &&
             X509_sign(ca, caKey, EVP_sha256()) > 0;
    }
    if (ok) {
        // The issuer name must match the authority's subject, and the signature is made with
        // caKey, not the server's own key; a verifier needs both to link the chain.
        X509_set_issuer_name(cert, X509_get_subject_name(ca));
        ok = addExtension(cert, ca, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert, ca, NID_key_usage, "critical,digitalSignature") &&
             addExtension(cert, ca, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert, ca, NID_subject_alt_name, subjectAltName.c_str()) &&
             addExtension(cert, ca, NID_authority_key_identifier, "keyid:always") &&
             X509_sign(cert, caKey, EVP_sha256()) > 0;
    }
    // The authority's key is not written out, so nothing more can be signed with it once it is
    // freed below.
    ok = ok && writePem(dir + "/ca.pem", ca, nullptr) && writePem(dir + "/cert.pem", cert, nullptr) &&
         writePem(dir + "/key.pem", nullptr, key);
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(caKey);
    return ok;
}

}  // namespace velto::test
