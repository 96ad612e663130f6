#pragma once
// A growable NUL-terminated text buffer with 512 bytes of its own storage, so that the log
// lines, error records and statement texts built in it touch the heap only when they are long.
// Used by the logger's callers, the script engine's exception text and the storage services;
// calls vsnprintf and malloc.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velto {

class PrintfBuffer {
public:
    static constexpr size_t kInlineSize = 512;
    // count for append(): the bytes up to the first NUL.
    static constexpr size_t kUntilNul = SIZE_MAX;

    PrintfBuffer();
    ~PrintfBuffer();
    PrintfBuffer(const PrintfBuffer&) = delete;
    PrintfBuffer& operator=(const PrintfBuffer&) = delete;

    // Appends the bytes and a closing NUL. False (nothing appended) only when the heap refuses.
    bool append(const char* bytes, size_t count = kUntilNul);
    bool append(std::string_view text) { return append(text.data(), text.size()); }

    // Characters appended; 0 when the text cannot be formatted (an illegal byte sequence for a
    // wide argument) or the heap refuses: the buffer then keeps what it had.
    int vappendf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    int appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Empties the buffer (keeping its storage), then appendf.
    int formatf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void clear();
    const char* data() const { return data_; }
    const char* c_str() const { return data_; }
    std::string_view view() const { return {data_, length_}; }
    size_t length() const { return length_; }
    size_t capacity() const { return capacity_; }
    bool usesOwnStorage() const { return data_ == storage_; }

private:
    // Moves the text to a heap block big enough for `needed` more bytes plus the NUL.
    bool grow(size_t needed, bool roundFromCapacity);

    char* data_;
    size_t capacity_ = kInlineSize;
    size_t length_ = 0;
    char storage_[kInlineSize];
};

}  // namespace velto
