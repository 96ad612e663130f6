// ByteBuffer's ownership moves, and RC4 against RFC 6229's keystream vectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/files/byte_buffer.h"
#include "runtime/core/files/rc4.h"

namespace velto {
namespace {

std::string asText(const ByteBuffer& b) {
    return b.data() ? std::string(reinterpret_cast<const char*>(b.data()), b.size()) : std::string();
}

TEST(ByteBufferTest, OwnershipMovesAndFrontConsumption) {
    ByteBuffer a;
    EXPECT_TRUE(a.isEmpty());
    ASSERT_TRUE(a.assign("hello world", 11));
    EXPECT_EQ(asText(a), "hello world");

    ByteBuffer b(std::move(a));
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(asText(b), "hello world");

    // consumeFront keeps the block: the byte after the data is still inside it.
    const uint8_t* block = b.data();
    b.consumeFront(0);
    EXPECT_EQ(asText(b), "hello world");
    b.consumeFront(6);
    EXPECT_EQ(b.data(), block);
    EXPECT_EQ(asText(b), "world");
    b.consumeFront(5);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.size(), 0u);

    // adopt takes a malloc'ed pointer (ASan checks that it is freed exactly once).
    char* raw = static_cast<char*>(std::malloc(4));
    std::memcpy(raw, "abcd", 4);
    b.adopt(raw, 4);
    ByteBuffer c;
    c.assign("xy", 2);
    swap(b, c);
    EXPECT_EQ(asText(b), "xy");
    EXPECT_EQ(asText(c), "abcd");
    c = std::move(b);
    EXPECT_EQ(asText(c), "xy");
    EXPECT_TRUE(b.isEmpty());

    // A size of 0 is empty whatever the pointer; assign of nothing leaves nothing.
    c.assign("z", 0);
    EXPECT_EQ(c.data(), nullptr);
    c.adopt(std::malloc(1), 0);
    EXPECT_TRUE(c.isEmpty());
    EXPECT_NE(c.data(), nullptr);
    uint8_t* released = c.release();
    EXPECT_TRUE(c.isEmpty());
    std::free(released);
}

std::vector<uint8_t> hex(const char* text) {
    std::vector<uint8_t> out;
    for (const char* p = text; p[0] && p[1]; p += 2) {
        while (*p == ' ') ++p;
        out.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return out;
}

// RFC 6229, section 2: the keystream (the cipher over zeros) at several offsets for a 40-bit and
// a 128-bit key; and two short plaintext vectors with ASCII keys, as packages use.
TEST(Rc4Test, KeystreamMatchesRfc6229) {
    struct Vector {
        const char* key;
        size_t offset;
        const char* stream;
    } vectors[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
        {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(std::string(v.key) + " @" + std::to_string(v.offset));
        std::vector<uint8_t> key = hex(v.key);
        std::vector<uint8_t> zeros(v.offset + 16, 0);
        // In pieces of odd sizes: the state carries over between calls.
        Rc4 cipher(key.data(), key.size());
        for (size_t at = 0; at < zeros.size();) {
            size_t n = std::min<size_t>(7 + at % 13, zeros.size() - at);
            cipher.apply(zeros.data() + at, n);
            at += n;
        }
        EXPECT_EQ(std::vector<uint8_t>(zeros.begin() + ptrdiff_t(v.offset), zeros.end()), hex(v.stream));
    }

    struct Text {
        const char* key;
        const char* plain;
        const char* cipher;
    } texts[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
    };
    for (const auto& t : texts) {
        std::vector<uint8_t> data(t.plain, t.plain + strlen(t.plain));
        rc4Apply(t.key, data.data(), data.size());
        EXPECT_EQ(data, hex(t.cipher)) << t.key;
        rc4Apply(t.key, data.data(), data.size());
        EXPECT_EQ(std::string(data.begin(), data.end()), t.plain);
    }

    // No key, no cipher (and no division by a zero key length).
    std::vector<uint8_t> data = {1, 2, 3};
    rc4Apply("", data.data(), data.size());
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace velto
