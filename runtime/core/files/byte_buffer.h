#pragma once
// ByteBuffer: the malloc'ed block with a 64-bit size that file, network, image and script code
// hand each other. It owns its block and frees it with free(), so a block from malloc, from a
// reader that adds a NUL after the data, or from C code can be adopted without a copy.
#include <cstddef>
#include <cstdint>

namespace velto {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    // Frees the current block; a size of 0 (or null bytes) leaves the buffer empty, otherwise
    // the buffer holds a malloc'ed copy. Returns false only when that copy cannot be allocated.
    bool assign(const void* bytes, uint64_t size);
    // Frees the current block and takes over a malloc'ed pointer.
    void adopt(void* pointer, uint64_t size);
    // Drops the first n bytes: the rest moves to the front within the same block (so a NUL that
    // followed the data is still inside it); n >= size frees everything.
    void consumeFront(uint64_t n);
    void free();
    void swap(ByteBuffer& other) noexcept;
    // Hands the block to the caller (who frees it with free()) and leaves the buffer empty.
    uint8_t* release();

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    uint64_t size() const { return size_; }
    bool isEmpty() const { return data_ == nullptr || size_ == 0; }

private:
    uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
};

void swap(ByteBuffer& a, ByteBuffer& b) noexcept;

}  // namespace velto
