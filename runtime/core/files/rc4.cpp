/*
 * Shuffles the 256 byte values under a key, then XORs the resulting keystream into a buffer in
 * place, keeping its position between calls.
 */
#include "runtime/core/files/rc4.h"

#include <utility>

namespace velto {

Rc4::Rc4(const uint8_t* key, size_t keyLength) {
    for (int n = 0; n < 256; ++n) s_[n] = uint8_t(n);
    if (key == nullptr || keyLength == 0) return;
    uint8_t j = 0;
    for (int n = 0; n < 256; ++n) {
        j = uint8_t(j + s_[n] + key[size_t(n) % keyLength]);
        std::swap(s_[n], s_[j]);
    }
    keyed_ = true;
}

void Rc4::apply(uint8_t* data, size_t size) {
    if (!keyed_) return;
    uint8_t i = i_, j = j_;
    for (size_t n = 0; n < size; ++n) {
        i = uint8_t(i + 1);
        j = uint8_t(j + s_[i]);
        std::swap(s_[i], s_[j]);
        data[n] ^= s_[uint8_t(s_[i] + s_[j])];
    }
    i_ = i;
    j_ = j;
}

// Starts a new keystream on each call, so data handled in pieces needs one Rc4 object throughout.
void rc4Apply(std::string_view key, uint8_t* data, size_t size) {
    Rc4 cipher(key);
    cipher.apply(data, size);
}

}  // namespace velto
