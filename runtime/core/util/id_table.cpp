#include "runtime/core/util/id_table.h"

namespace velto {

void IdTable::grow() { slots_.resize(slots_.empty() ? 4096 : slots_.size() * 2, 0); }

uint32_t IdTable::add(void* pointer) {
    uint64_t value = reinterpret_cast<uintptr_t>(pointer);
    if (value & 1) return 0;
    if (length_ == slots_.size()) {
        // Reuse only with more than 100 free slots: the chain then never runs empty here, and a
        // freed id stays dead for a good while.
        if (live_ + 100 < length_) {
            uint64_t i = freeHead_;
            freeHead_ = slots_[i] >> 1;
            slots_[i] = value;
            ++live_;
            return uint32_t(i + 1);
        }
        // Ids are 32-bit: past that many slots there is none left to give.
        if (length_ >= UINT32_MAX) return 0;
        grow();
    }
    slots_[length_] = value;
    ++length_;
    ++live_;
    return uint32_t(length_);
}

void IdTable::remove(uint32_t id) {
    uint64_t i = uint64_t(id) - 1;
    if (i >= length_ || (slots_[i] & 1)) return;
    slots_[i] = 1;
    if (freeTail_ != kNoSlot) {
        slots_[freeTail_] = i * 2 + 1;
    } else {
        freeHead_ = i;
    }
    freeTail_ = i;
    --live_;
}

}  // namespace velto
