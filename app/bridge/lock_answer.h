#pragma once
// The channel-lock service's answer (outside input): a JSON object with "code" (an integer or a
// numeric text) and "msg".
#include <cstdint>
#include <optional>
#include <string>

namespace velto::app {

struct ChannelLockAnswer {
    int64_t code = 0;
    std::string msg;
};

// nullopt when the body is not a JSON object with a readable "code".
std::optional<ChannelLockAnswer> parseChannelLockAnswer(const std::string& body);

}  // namespace velto::app
