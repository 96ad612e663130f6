#include "port/net/web_origin.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "port/net/url_session.h"

namespace velto::port {

namespace {

std::string lowerCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// libcurl writes IPv4 addresses as dotted quads itself, and most IPv6 ones in their shortest
// form; an IPv6 address with an IPv4 tail it leaves as written.
std::string canonicalHost(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        const std::string inner(host.substr(1, host.size() - 2));
        in6_addr address{};
        char text[INET6_ADDRSTRLEN] = {};
        if (::inet_pton(AF_INET6, inner.c_str(), &address) == 1 && ::inet_ntop(AF_INET6, &address, text, sizeof text))
            return "[" + std::string(text) + "]";
    }
    return lowerCase(host);
}

}  // namespace

std::string WebOrigin::defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    return {};
}

std::string WebOrigin::text() const { return valid() ? scheme + "://" + host + ":" + port : std::string(); }

std::string WebOrigin::hostAndPort() const {
    if (!valid()) return {};
    return port.empty() || port == defaultPort(scheme) ? host : host + ":" + port;
}

namespace {

WebOrigin parsedOnce(std::string_view url) {
    WebOrigin origin;
    const std::string escaped = escapeRequestUrl(url);
    CURLU* h = curl_url();
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    // Any scheme: the caller decides which it serves.
    if (h && curl_url_set(h, CURLUPART_URL, escaped.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK && host[0] != '\0') {
        origin.scheme = lowerCase(scheme);
        origin.host = canonicalHost(host);
        // A URL that names no port has its scheme's, when the scheme has one.
        if (curl_url_get(h, CURLUPART_PORT, &port, 0) == CURLUE_OK) origin.port = port;
        else origin.port = WebOrigin::defaultPort(origin.scheme);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(h);
    return origin;
}

}  // namespace

WebOrigin webOrigin(std::string_view url) {
    // The parser undoes escapes in a host and reads a numeric address only as written: a host
    // "127%2E1" is "127.1" once read, and "127.0.0.1" only when read again. So the origin is read
    // again from its own text until it stays the same; a host that goes on changing (an escape
    // of an escape) names no one origin.
    WebOrigin origin = parsedOnce(url);
    for (int reads = 0; reads < 3 && origin.valid(); ++reads) {
        const WebOrigin again =
            parsedOnce(origin.scheme + "://" + origin.host + (origin.port.empty() ? "" : ":" + origin.port) + "/");
        if (again.scheme == origin.scheme && again.host == origin.host && again.port == origin.port) return origin;
        origin = again;
    }
    return {};
}

}  // namespace velto::port
