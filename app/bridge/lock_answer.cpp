/*
 * Reads the lock service's reply into a code and a message, using parseGameMessage for the JSON.
 * The code may arrive as a number or as text.
 */
#include "app/bridge/lock_answer.h"

#include <cmath>
#include <cstdlib>

#include "app/bridge/game_message.h"

namespace velto::app {

std::optional<ChannelLockAnswer> parseChannelLockAnswer(const std::string& body) {
    const port::Value answer = parseGameMessage(body);
    const port::Value* code = answer.find("code");
    if (!code) return std::nullopt;
    ChannelLockAnswer out;
    if (code->isNumber()) {
        const double d = code->asReal();
        // Keeps the cast below within int64_t; a fraction is cut, so 200.9 gives 200.
        if (!std::isfinite(d) || std::fabs(d) > 9e18) return std::nullopt;
        out.code = int64_t(d);
    } else if (code->isString()) {
        const std::string& s = code->asString();
        char* end = nullptr;
        const long long v = std::strtoll(s.c_str(), &end, 10);
        // No digits were read, as with "abc", whereas "200 OK" yields 200.
        if (end == s.c_str()) return std::nullopt;
        out.code = v;
    } else {
        return std::nullopt;
    }
    if (const port::Value* msg = answer.find("msg")) out.msg = msg->asString();
    return out;
}

}  // namespace velto::app
