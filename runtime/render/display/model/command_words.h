#pragma once
// A float carried in a 32-bit word (a renderer command's argument, a text field's slot, a
// bitmap's or a mesh's data): the word holds the float's bits.
#include <bit>
#include <cstdint>

namespace velto {

inline float wordFloat(uint32_t word) { return std::bit_cast<float>(word); }
inline uint32_t floatWord(float f) { return std::bit_cast<uint32_t>(f); }

}  // namespace velto
