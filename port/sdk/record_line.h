#pragma once
// The stand-ins' record lines: the fields a call was handed, joined with '|' (empty fields keep
// their place).
#include <initializer_list>
#include <string>
#include <string_view>

namespace velto::port::sdk {

inline std::string joinFields(std::initializer_list<std::string_view> parts) {
    std::string out;
    bool first = true;
    for (std::string_view p : parts) {
        if (!first) out += '|';
        first = false;
        out += p;
    }
    return out;
}

}  // namespace velto::port::sdk
