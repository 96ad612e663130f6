// The channel-lock service's answer over arbitrary bytes: a JSON object whose "code" is an
// integer or a numeric text. Besides memory safety: an answer read once reads the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/bridge/lock_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto first = velto::app::parseChannelLockAnswer(body);
    const auto second = velto::app::parseChannelLockAnswer(body);
    if (first.has_value() != second.has_value()) std::abort();
    if (first && (first->code != second->code || first->msg != second->msg)) std::abort();
    return 0;
}
