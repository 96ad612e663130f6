// The return URLs another app hands the SDK, over arbitrary bytes: split into scheme and host by
// hand, the host cut into the quick-login pieces, and code texts read as integers. Besides memory
// safety: the scheme is the text before the first ":", the host stops before any "/", "?" or "#",
// the pieces join back into the host, and nothing is changed on the way (case included).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "channel_sdk/api/qirn_sdk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velto::channel_sdk;
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    if (std::optional<OpenUrlParts> parts = splitOpenURL(url)) {
        if (parts->scheme.empty() || parts->scheme.find(':') != std::string::npos) std::abort();
        if (!url.starts_with(parts->scheme + ":")) std::abort();
        if (parts->host.find_first_of("/?#") != std::string::npos) std::abort();
        if (!parts->host.empty() && url.find(parts->scheme + "://" + parts->host) != 0) std::abort();
        const std::vector<std::string> pieces = splitQuickLoginHost(parts->host);
        if (pieces.empty()) std::abort();
        std::string joined;
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (pieces[i].find('&') != std::string::npos) std::abort();
            if (i) joined += '&';
            joined += pieces[i];
        }
        if (joined != parts->host) std::abort();
    } else if (url.find(':') != std::string_view::npos && url.front() != ':') {
        std::abort();
    }
    const int code = codeFromText(url);
    (void)code;
    return 0;
}
