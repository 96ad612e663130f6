// The URL session's reading of response heads, and its URL escaping and resolution, over
// arbitrary bytes. Input: head lines separated by '\n' (each fed with its line end, as libcurl
// hands them over); the first line also serves as a URL and the second as a reference against
// it. Besides memory safety it checks what the session relies on: parsed names and values carry
// no surrounding blanks or line breaks, the status has at most three digits, an escaped URL
// holds nothing that cannot be sent and is escaped already, and a resolved URL is http(s).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "port/net/url_internal.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void checkTrimmed(const std::string& s) {
    if (s.empty()) return;
    check(!blank(s.front()) && !blank(s.back()));
}

void checkEscaped(const std::string& url) {
    for (size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        check(c > 0x20 && c < 0x7f && c != '#' && !std::strchr("<>\"\\^`{|}", c));
        if (c == '%') {
            check(i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
                  std::isxdigit(static_cast<unsigned char>(url[i + 2])));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    using velto::port::net_detail::HeadParser;

    HeadParser head;
    std::string_view lines[2];
    size_t start = 0, index = 0;
    while (start <= in.size()) {
        size_t nl = in.find('\n', start);
        const size_t end = nl == std::string_view::npos ? in.size() : nl + 1;
        const std::string_view line = in.substr(start, end - start);
        if (index < 2) lines[index] = line;
        ++index;
        if (head.feed(line) == HeadParser::Result::TooLarge) break;
        if (nl == std::string_view::npos) break;
        start = end;
    }
    check(head.status() >= 0 && head.status() <= 999);
    for (const auto& [name, value] : head.fields()) {
        checkTrimmed(name);
        checkTrimmed(value);
        check(name.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
    }

    const std::string escaped = velto::port::escapeRequestUrl(lines[0]);
    checkEscaped(escaped);
    check(velto::port::escapeRequestUrl(escaped) == escaped);

    const std::string resolved = velto::port::resolveUrl(lines[0], lines[1]);
    if (!resolved.empty()) {
        check(resolved.rfind("http://", 0) == 0 || resolved.rfind("https://", 0) == 0);
    }
    return 0;
}
