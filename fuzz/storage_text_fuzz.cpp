// Stored text read back: arbitrary bytes as a storage file may hold them (an item another
// program wrote, a damaged file) decoded to script units, and arbitrary units stored and read
// again. Besides memory safety it checks what storage relies on: units survive the byte form
// exactly, well-formed text keeps its UTF-8 bytes, the user-defaults key escape is undone
// exactly, and decoding foreign bytes settles after one pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/core/script/exact_text.h"
#include "runtime/core/util/text_encoding.h"
#include "runtime/web/storage/local_storage.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool wellFormed(std::u16string_view units) {
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i;
        else if (u >= 0xD800 && u <= 0xDFFF)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velto;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Foreign bytes: one decode gives units that then round-trip.
    const std::u16string decoded = exactTextToUnits(bytes);
    const std::string again = unitsToExactText(decoded);
    check(exactTextToUnits(again) == decoded);
    if (isWellFormedUtf8(bytes)) check(again == bytes);

    // The same bytes as UTF-16 units (little-endian pairs).
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2) units[i / 2] = char16_t(data[i] | (data[i + 1] << 8));
    const std::string stored = unitsToExactText(units);
    check(exactTextToUnits(stored) == units);
    check(isWellFormedUtf8(stored) == wellFormed(units));
    if (wellFormed(units)) check(stored == utf16ToUtf8String(units));

    // The suite's key escape is undone exactly, for any key and for the keys of any units.
    check(LocalStorage::keyOfStored(LocalStorage::storedKey(bytes)) == bytes);
    check(LocalStorage::keyOfStored(LocalStorage::storedKey(stored)) == stored);
    return 0;
}
