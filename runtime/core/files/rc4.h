#pragma once
// RC4 for game packages enciphered as a whole: the package list deciphers a package's bytes in
// place with the key from the option "encKey" before the zip reader sees them. Plain RC4: the
// key schedule over the key's bytes repeated, then the keystream from its first byte on.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velto {

class Rc4 {
public:
    // An empty key leaves the state unscheduled and apply() a no-op, rather than dividing by a
    // key length of zero.
    Rc4(const uint8_t* key, size_t keyLength);
    explicit Rc4(std::string_view key)
        : Rc4(reinterpret_cast<const uint8_t*>(key.data()), key.size()) {}

    // XORs the next bytes of the keystream into data (enciphering and deciphering are one).
    void apply(uint8_t* data, size_t size);

private:
    uint8_t s_[256];
    uint8_t i_ = 0;
    uint8_t j_ = 0;
    bool keyed_ = false;
};

// Deciphers (or enciphers) size bytes in place under key.
void rc4Apply(std::string_view key, uint8_t* data, size_t size);

}  // namespace velto
