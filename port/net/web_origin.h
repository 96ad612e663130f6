#pragma once
// The origin of a URL (scheme, host and port) as the URL session's parser reads it, in one
// canonical spelling: scheme and host in lower case, an IPv4 address in any of its numeric forms
// as a dotted quad ("127.1", "2130706433" and "0x7f.0.0.1" are "127.0.0.1"), an IPv6 address in
// its shortest form ("[0:0:0:0:0:0:0:1]" is "[::1]"), user information dropped, the port a number
// without leading zeros and, when the URL names none, the one its scheme implies. Whatever keeps
// data per origin names it by this, so that every spelling of one origin finds the same data.
#include <string>
#include <string_view>

namespace velto::port {

struct WebOrigin {
    std::string scheme, host, port;
    bool valid() const { return !scheme.empty() && !host.empty(); }
    // The port the scheme implies ("80" for http and ws, "443" for https and wss; else empty).
    static std::string defaultPort(std::string_view scheme);
    // "scheme://host:port" (the port always written); empty when not valid.
    std::string text() const;
    // The host, then ":port" unless it is the scheme's own; empty when not valid.
    std::string hostAndPort() const;
};

// The origin of url; not valid when the parser takes no scheme and host from it, or reads the
// host differently each time it reads it (escapes of escapes).
WebOrigin webOrigin(std::string_view url);

}  // namespace velto::port
