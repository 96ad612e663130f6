// The channel adapter's configuration file over arbitrary bytes: the property-list reading, the
// DES deciphering under the build's key text and the keyed-archive reading of what it gives;
// and the keyed-archive reader straight on the bytes (deciphered archives are hard to reach by
// mutation). Besides memory safety: an archived dictionary keeps no null entries, and
// deciphering never gives more bytes than it was handed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/bridge/channel_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const velto::port::Data bytes(data, data + size);
    const velto::port::Dictionary config = velto::app::readChannelConfig(bytes, "pulvaxite");
    (void)config;
    if (auto dict = velto::app::unarchiveDictionary(bytes))
        for (const auto& [key, value] : *dict)
            if (value.isNull()) std::abort();  // a "$null" entry is left out, never kept
    if (auto clear = velto::app::desDecrypt(bytes, "pulvaxite")) {
        if (clear->size() > bytes.size()) std::abort();
    }
    return 0;
}
