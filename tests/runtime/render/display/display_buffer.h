#pragma once
// Builds display command buffers word by word, as the page adapter's writer lays them out:
// header words 0 (count) and 1 (words in use), then commands; floats and doubles by their bits,
// strings NUL-terminated and padded to whole words, and the pad word before a run of doubles.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace velto::test {

// One argument word: an integer or the bits of a float.
struct W {
    uint32_t bits;
    W(int32_t v) : bits(uint32_t(v)) {}
    W(uint32_t v) : bits(v) {}
    W(float f) { std::memcpy(&bits, &f, 4); }
    W(double) = delete;  // a double argument is a mistake: say F() or D words
};
inline W F(float f) { return W(f); }

class CommandBuffer {
public:
    CommandBuffer() : words_{0, 2} {}

    CommandBuffer& cmd(int32_t id, std::initializer_list<W> args = {}) {
        words_.push_back(uint32_t(id));
        for (W w : args) words_.push_back(w.bits);
        return finish();
    }
    // A command whose arguments end in a NUL-terminated string run (174).
    CommandBuffer& strings(int32_t id, std::initializer_list<W> args, std::initializer_list<std::string_view> texts) {
        words_.push_back(uint32_t(id));
        for (W w : args) words_.push_back(w.bits);
        for (std::string_view t : texts) {
            const size_t n = t.size() / 4 + 1;
            const size_t at = words_.size();
            words_.resize(at + n, 0);
            std::memcpy(&words_[at], t.data(), t.size());
        }
        return finish();
    }
    // A command whose arguments end in doubles (173, 175): the pad word goes in when the first
    // double would start at an odd word.
    CommandBuffer& doubles(int32_t id, std::initializer_list<W> args, std::initializer_list<double> values) {
        words_.push_back(uint32_t(id));
        for (W w : args) words_.push_back(w.bits);
        if (words_.size() & 1) words_.push_back(0);
        for (double v : values) {
            uint32_t two[2];
            std::memcpy(two, &v, 8);
            words_.push_back(two[0]);
            words_.push_back(two[1]);
        }
        return finish();
    }
    // Raw words appended without counting a command.
    CommandBuffer& raw(std::initializer_list<W> ws) {
        for (W w : ws) words_.push_back(w.bits);
        words_[1] = uint32_t(words_.size());
        return *this;
    }

    uint64_t size() const { return words_.size(); }
    std::vector<uint32_t>& words() { return words_; }
    const uint32_t* data() const { return words_.data(); }

private:
    CommandBuffer& finish() {
        ++words_[0];
        words_[1] = uint32_t(words_.size());
        return *this;
    }
    std::vector<uint32_t> words_;
};

}  // namespace velto::test
