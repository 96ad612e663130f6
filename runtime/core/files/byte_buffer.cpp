/*
 * Assigning, adopting and moving into a buffer free its old block first, while moves and release()
 * null the source pointer, so no block is freed twice.
 */
#include "runtime/core/files/byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace velto {

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        free();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() { free(); }

bool ByteBuffer::assign(const void* bytes, uint64_t size) {
    // The old block goes before the copy is made, so bytes must not point into this buffer; a
    // failed allocation leaves it empty, not with its former data.
    free();
    if (size == 0 || bytes == nullptr) return true;
    if (size > SIZE_MAX) return false;
    auto* copy = static_cast<uint8_t*>(std::malloc(size_t(size)));
    if (copy == nullptr) return false;
    std::memcpy(copy, bytes, size_t(size));
    data_ = copy;
    size_ = size;
    return true;
}

void ByteBuffer::adopt(void* pointer, uint64_t size) {
    free();
    data_ = static_cast<uint8_t*>(pointer);
    size_ = pointer ? size : 0;
}

void ByteBuffer::consumeFront(uint64_t n) {
    if (n == 0) return;
    if (n >= size_) {
        free();
        return;
    }
    // The two ranges can overlap, which memmove allows and memcpy does not: dropping 3 of 10 bytes
    // moves 7 bytes down by 3, and size_ becomes 7.
    std::memmove(data_, data_ + n, size_t(size_ - n));
    size_ -= n;
}

void ByteBuffer::free() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

void ByteBuffer::swap(ByteBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
}

uint8_t* ByteBuffer::release() {
    size_ = 0;
    return std::exchange(data_, nullptr);
}

void swap(ByteBuffer& a, ByteBuffer& b) noexcept { a.swap(b); }

}  // namespace velto
