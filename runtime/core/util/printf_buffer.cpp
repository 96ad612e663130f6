#include "runtime/core/util/printf_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velto {

namespace {
constexpr size_t kMiB = size_t(1) << 20;
}

PrintfBuffer::PrintfBuffer() : data_(storage_) { storage_[0] = '\0'; }

PrintfBuffer::~PrintfBuffer() {
    if (data_ != storage_) std::free(data_);
}

void PrintfBuffer::clear() {
    length_ = 0;
    data_[0] = '\0';
}

// Doubling below 1 MiB and 1 MiB steps above keep repeated appends linear without letting a
// large log record double into a huge block; a single large append gets what it needs at once.
bool PrintfBuffer::grow(size_t needed, bool roundFromCapacity) {
    size_t stepped = capacity_ < kMiB ? capacity_ * 2 : capacity_ + kMiB;
    // append(): capacity + count + 1 rounded up to 32; vappendf(): length + missing + 1 likewise.
    size_t base = roundFromCapacity ? capacity_ : length_;
    if (needed > SIZE_MAX - base - 64) return false;
    size_t exact = (base + needed + 1 + 31) & ~size_t(31);
    size_t newCapacity = stepped > exact ? stepped : exact;
    char* block = static_cast<char*>(std::malloc(newCapacity));
    if (!block) return false;
    std::memcpy(block, data_, length_ + 1);
    if (data_ != storage_) std::free(data_);
    data_ = block;
    capacity_ = newCapacity;
    return true;
}

bool PrintfBuffer::append(const char* bytes, size_t count) {
    if (count == kUntilNul) count = bytes ? std::strlen(bytes) : 0;
    if (count == 0) return true;
    if (capacity_ - length_ < count + 1 && !grow(count, true)) return false;
    std::memcpy(data_ + length_, bytes, count);
    length_ += count;
    data_[length_] = '\0';
    return true;
}

int PrintfBuffer::vappendf(const char* format, va_list args) {
    while (true) {
        size_t room = capacity_ - length_;
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(data_ + length_, room, format, copy);
        va_end(copy);
        if (n < 0) {
            // An illegal byte sequence (or any other formatting failure): append nothing.
            data_[length_] = '\0';
            return 0;
        }
        if (size_t(n) < room) {
            length_ += size_t(n);
            return n;
        }
        data_[length_] = '\0';
        // Bytes still missing, with the NUL, beyond what the current storage holds.
        if (!grow(size_t(n), false)) return 0;
    }
}

int PrintfBuffer::appendf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vappendf(format, args);
    va_end(args);
    return n;
}

int PrintfBuffer::formatf(const char* format, ...) {
    clear();
    va_list args;
    va_start(args, format);
    int n = vappendf(format, args);
    va_end(args);
    return n;
}

}  // namespace velto
