#pragma once
// Small 1-based integer ids for native objects that scripts name by number (HTTP requests, GL
// and batch objects, display-list nodes, filters, textures, targets). A freed id is handed out
// again only once more than 100 are free, so a stale id from a script rarely reaches a new
// object. Used by the network, WebGL, GLBatch and display-list code; calls nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velto {

class IdTable {
public:
    static constexpr uint64_t kNoSlot = UINT64_MAX;

    // The id (1 or more) of a new slot holding pointer. Objects are at least 2-byte aligned: a
    // pointer with bit 0 set would read as a free slot, so it gets no id (0).
    uint32_t add(void* pointer);
    // Frees the slot of a live id; 0, ids beyond the table and free slots are ignored.
    void remove(uint32_t id);

    // One bounds check and one read: the object of id, or null for 0, an id beyond the table or
    // a free slot.
    void* get(uint32_t id) const {
        uint64_t i = uint64_t(id) - 1;
        if (i >= length_) return nullptr;
        uint64_t v = slots_[i];
        return (v != 0 && (v & 1) == 0) ? reinterpret_cast<void*>(v) : nullptr;
    }
    template <class T>
    T* getAs(uint32_t id) const { return static_cast<T*>(get(id)); }

    uint64_t capacity() const { return slots_.size(); }
    uint64_t length() const { return length_; }
    uint64_t live() const { return live_; }

private:
    void grow();

    std::vector<uint64_t> slots_;  // size() is the capacity
    uint64_t length_ = 0;
    uint64_t live_ = 0;
    uint64_t freeHead_ = kNoSlot;
    uint64_t freeTail_ = kNoSlot;
};

}  // namespace velto
