// The SDK's emoji escape form over arbitrary bytes (comment texts from the server): read back with
// emojiImage, and written with emojiText. Besides memory safety: whatever reads back is valid
// UTF-8 and survives being written and read again, and any text written reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "channel_sdk/api/emoji.h"
#include "runtime/core/util/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velto::channel_sdk::emoji;
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (std::optional<std::string> text = emojiImage(input)) {
        if (velto::toValidUtf8(*text) != *text) std::abort();
        if (emojiImage(emojiText(*text)) != text) std::abort();
    }
    const std::string escaped = emojiText(input);
    for (unsigned char c : escaped)
        if (c >= 0x80) std::abort();
    if (emojiImage(escaped) != velto::toValidUtf8(input)) std::abort();
    return 0;
}
