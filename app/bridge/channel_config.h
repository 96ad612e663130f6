#pragma once
// The channel adapter's configuration file: a property list holding a dictionary, or a keyed
// archive of a dictionary enciphered with DES (ECB, PKCS#7 padding) under the first 8 bytes of a
// key text. Outside bytes: every reader returns nothing for input it cannot take.
#include <optional>
#include <string>
#include <string_view>

#include "port/base/value.h"

namespace velto::app {

// DES-ECB with PKCS#7 padding under the key text's first 8 bytes (zero-filled when shorter);
// nullopt when the data is not a whole number of blocks or the padding is wrong.
std::optional<port::Data> desDecrypt(const port::Data& data, std::string_view keyText);

// The root dictionary of a keyed archive (property list with "$archiver", "$objects" and
// "$top"/"root"): dictionaries, arrays, strings, numbers, booleans, data and null. nullopt when
// the bytes are no such archive, the root is no dictionary, or an object refers to itself.
std::optional<port::Dictionary> unarchiveDictionary(const port::Data& bytes);

// The configuration from the file's bytes: the property list's dictionary when it is one with
// entries, else the dictionary of the deciphered keyed archive; empty when neither.
port::Dictionary readChannelConfig(const port::Data& bytes, std::string_view keyText);

}  // namespace velto::app
