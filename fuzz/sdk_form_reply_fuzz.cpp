// The form transport's reply reader over arbitrary replies: the first two bytes are the status
// (0 to 65535), the text up to the first newline the content type, the rest the body. Besides
// memory safety: a reply is read only from a 2xx status, and it is a dictionary or an array.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "channel_sdk/api/transport_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int status = data[0] << 8 | data[1];
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const size_t newline = rest.find('\n');
    const std::string_view type = rest.substr(0, newline);
    const std::string_view body = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    std::string why;
    const auto reply = velto::channel_sdk::readFormReply(status, type, body, &why);
    if (reply && (status < 200 || status > 299 || (!reply->isDictionary() && !reply->isArray()))) std::abort();
    if (!reply && why.empty()) std::abort();
    return 0;
}
