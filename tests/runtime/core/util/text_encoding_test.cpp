#include "runtime/core/util/text_encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto {
namespace {

using test::runTool;
using test::TempDir;
using test::shellQuote;

std::string hex16(const std::u16string& s) {
    std::string out;
    char buf[8];
    for (char16_t c : s) {
        snprintf(buf, sizeof buf, "%04X ", unsigned(c));
        out += buf;
    }
    return out;
}

TEST(TextEncodingTest, Utf8ToUtf16FollowsTheLenientRules) {
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"Az", u"Az"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE4\xB8\xAD", u"\u4E2D"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},                    // becomes a surrogate pair
        {"a\xED\xA0\x80z", u"az"},                              // an encoded surrogate is dropped
        {"a\xF4\x90\x80\x80z", u"az"},                          // above U+10FFFF is dropped
        {"\x80\xA9\xFE\xFF", std::u16string{0x00, 0x29, 0x7E, 0x7F}},  // other bytes AND 0x7F
        {"\xC3(", u"\u00E8"},                                   // following bytes are not checked
        {"ok\xE4\xB8", u"ok"},                                  // cut short by the end: dropped
        {"\xF8\x88\x80\x80\x80", u""},                          // 5-byte form of U+200000: dropped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex16(utf8ToUtf16(c.in.data(), c.in.size())), hex16(c.out)) << c.in;
        EXPECT_EQ(hex16(utf8ToUtf16(c.in.c_str())), hex16(c.out)) << c.in;
    }
    // With a length a NUL is a character; without one it ends the text, also inside a sequence.
    EXPECT_EQ(utf8ToUtf16("a\0b", 3), std::u16string(u"a\0b", 3));
    EXPECT_EQ(utf8ToUtf16("a\xE4\0\xAD"), u"a");
    EXPECT_EQ(utf8ToUtf16(nullptr), u"");
    EXPECT_EQ(utf8ToUtf16(nullptr, 5), u"");
}

// The strict decoder: valid characters of every length pass, and each invalid sequence becomes
// one U+FFFD for its longest valid prefix (or its one byte), as browsers decode.
TEST(TextEncodingTest, StrictDecodingReplacesInvalidSequences) {
    const std::string R = "\xEF\xBF\xBD";
    const struct {
        std::string in;
        std::string out;
        std::vector<uint32_t> codePoints;
    } cases[] = {
        {"", "", {}},
        {"a\x7F", "a\x7F", {0x61, 0x7F}},                                        // 1 byte
        {"\xC2\x80\xDF\xBF", "\xC2\x80\xDF\xBF", {0x80, 0x7FF}},                  // 2 bytes
        {"\xE0\xA0\x80\xEF\xBF\xBF", "\xE0\xA0\x80\xEF\xBF\xBF", {0x800, 0xFFFF}},  // 3 bytes
        {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}},  // around surrogates
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}},  // 4 bytes
        {R, R, {0xFFFD}},                                                        // a real U+FFFD
        // Overlong forms.
        {"\xC0\xAF", R + R, {0xFFFD, 0xFFFD}},
        {"\xC1\xBF", R + R, {0xFFFD, 0xFFFD}},
        {"\xE0\x80\xAF", R + R + R, {0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xF0\x8F\xBF\xBF", R + R + R + R, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        // Surrogates.
        {"\xED\xA0\x80", R + R + R, {0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xED\xBF\xBFx", R + R + R + "x", {0xFFFD, 0xFFFD, 0xFFFD, 0x78}},
        // Past U+10FFFF and bytes that never start a character.
        {"\xF4\x90\x80\x80", R + R + R + R, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xF5\x80", R + R, {0xFFFD, 0xFFFD}},
        {"\xFF\xFE", R + R, {0xFFFD, 0xFFFD}},
        {"\x80z", R + "z", {0xFFFD, 0x7A}},
        // Cut short: one U+FFFD for the valid prefix, and what follows is read on its own.
        {"\xE2\x82", R, {0xFFFD}},
        {"\xF0\x9F\x98", R, {0xFFFD}},
        {"\xF0\x9F\x98" "a", R + "a", {0xFFFD, 0x61}},
        {"\xE2\x82\xC3\xA9", R + "\xC3\xA9", {0xFFFD, 0xE9}},
        {std::string("\xC3\0", 2), R + std::string("\0", 1), {0xFFFD, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(toValidUtf8(c.in), c.out);
        std::vector<uint32_t> decoded;
        for (size_t i = 0; i < c.in.size();) {
            const size_t before = i;
            decoded.push_back(decodeUtf8(c.in, i));
            ASSERT_GT(i, before);
            ASSERT_LE(i, c.in.size());
        }
        EXPECT_EQ(decoded, c.codePoints);
    }
}

TEST(TextEncodingTest, Utf16ToUtf8PairsSurrogatesAndDropsLoneHalves) {
    struct Case {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"A\u00E9\u4E2D", "A\xC3\xA9\xE4\xB8\xAD"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string{0xD83D, u'A'}, "A"},          // a lone high half followed by a letter
        {std::u16string{u'A', 0xDE00, u'B'}, "AB"},   // a lone low half
        {std::u16string{0xD800, 0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {std::u16string{u'x', 0xD83D}, "x"},          // a high half at the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16ToUtf8String(c.in), c.out) << hex16(c.in);
        EXPECT_EQ(utf16ToUtf8(c.in.c_str()), c.out) << hex16(c.in);
    }
    EXPECT_EQ(utf16ToUtf8(u"ab\0cd", 5), std::string("ab\0cd", 5));
    EXPECT_EQ(utf16ToUtf8(u"ab\0cd"), "ab");
    EXPECT_EQ(utf16ToUtf8(nullptr), "");
    EXPECT_EQ(cfStringToUtf8(u""), "");
    EXPECT_EQ(cfStringToUtf8(u"\u00FCber"), "\xC3\xBC" "ber");
}

TEST(TextEncodingTest, RandomScalarValuesRoundTrip) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        std::u16string expect;
        std::string utf8;
        for (int i = 0; i < 50; ++i) {
            uint32_t cp;
            do cp = rng() % 0x110000; while (cp >= 0xD800 && cp <= 0xDFFF);
            if (cp == 0) cp = 1;
            char buf[6];
            utf8.append(buf, size_t(utf8EncodeChar(cp, buf)));
            if (cp >= 0x10000) {
                expect += char16_t(0xD800 + ((cp - 0x10000) >> 10));
                expect += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                expect += char16_t(cp);
            }
        }
        ASSERT_EQ(utf8ToUtf16(utf8), expect);
        ASSERT_EQ(utf16ToUtf8String(expect), utf8);
        ASSERT_EQ(utf8CharCount(utf8.c_str()), 50u);
    }
}

TEST(TextEncodingTest, EncodeAndDecodeCharAtEveryLengthBoundary) {
    struct Case {
        uint32_t cp;
        int len;
    } cases[] = {{0x00, 1},      {0x7F, 1},      {0x80, 2},       {0x7FF, 2},       {0x800, 3},
                 {0xFFFF, 3},    {0x10000, 4},   {0x1FFFFF, 4},   {0x200000, 5},    {0x3FFFFFF, 5},
                 {0x4000000, 6}, {0x7FFFFFFF, 6}};
    for (const auto& c : cases) {
        char buf[7] = {};
        EXPECT_EQ(utf8EncodeChar(c.cp, nullptr), c.len) << std::hex << c.cp;
        ASSERT_EQ(utf8EncodeChar(c.cp, buf), c.len) << std::hex << c.cp;
        EXPECT_EQ(utf8SequenceLength(static_cast<unsigned char>(buf[0])), c.len) << std::hex << c.cp;
        if (c.cp) {
            EXPECT_EQ(utf8DecodeChar(buf), c.cp) << std::hex << c.cp;
        }
    }
    EXPECT_EQ(utf8DecodeChar("\xA9"), 0x29u);  // a stray continuation byte
    EXPECT_EQ(utf8DecodeChar("\xFE"), 0x7Eu);
    EXPECT_EQ(utf8DecodeChar("\xE4\xB8"), 0x4E2Du >> 6);  // stops early at the NUL
}

TEST(TextEncodingTest, CharCountWithAndWithoutLength) {
    const char* s = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // 1 + 2 + 3 + 4 bytes
    EXPECT_EQ(utf8CharCount(s), 4u);
    struct Case {
        size_t length;
        size_t count;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {5, 2}, {6, 3}, {9, 3}, {10, 4}};
    for (const auto& c : cases) EXPECT_EQ(utf8CharCount(s, c.length), c.count) << c.length;
    EXPECT_EQ(utf8CharCount("ab\xE4\xB8"), 2u);  // the NUL cuts the last sequence short
    EXPECT_EQ(utf8CharCount(nullptr), 0u);
    EXPECT_EQ(utf8CharCount(nullptr, 4), 0u);
}

// Each charset's bytes come from the iconv program; both our conversion and iconv's way back must
// give the original text. Fixed vectors keep the comparison from being only iconv against itself.
TEST(TextEncodingTest, ConvertCharsetAgreesWithIconv) {
    TempDir dir("charset");
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB8\xB8\xE6\x88\x8F ok \xE2\x82\xAC";  // 中文游戏 ok €
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0";
    const std::string traditional = "\xE4\xB8\xAD\xE6\x96\x87\xE9\x81\x8A\xE6\x88\xB2";  // 中文遊戲
    const std::string supplementary = "a\xF0\x9F\x98\x80" "b\xF0\xA0\x80\x80";         // U+1F600, U+20000
    struct Case {
        const char* charset;  // the name iconv gets, and convertCharset
        std::string text;
    } cases[] = {
        {"GBK", chinese},         {"GB18030", chinese + supplementary},
        {"Shift_JIS", japanese},  {"Big5", traditional},
        {"UTF-16LE", chinese + supplementary}, {"UTF-16BE", japanese},
    };
    for (const auto& c : cases) {
        std::string src = dir.write("utf8.txt", c.text);
        int rc = -1;
        std::string encoded = runTool("iconv -f UTF-8 -t " + std::string(c.charset) + " " + shellQuote(src), &rc);
        ASSERT_EQ(rc, 0) << c.charset;
        auto ours = convertCharset(encoded.data(), encoded.size(), c.charset);
        ASSERT_TRUE(ours) << c.charset;
        EXPECT_EQ(*ours, c.text) << c.charset;
        std::string enc = dir.write("enc.bin", encoded);
        EXPECT_EQ(runTool("iconv -f " + std::string(c.charset) + " -t UTF-8 " + shellQuote(enc)), *ours) << c.charset;
    }

    // "UTF-16" reads a byte-order mark either way round, and the machine's order (little-endian
    // here) without one, as iconv does.
    const std::string bomLE = std::string("\xFF\xFE", 2) + std::string("\x2D\x4E\x87\x65", 4);
    const std::string bomBE = std::string("\xFE\xFF", 2) + std::string("\x4E\x2D\x65\x87", 4);
    const std::string noBom = std::string("\x2D\x4E\x87\x65", 4);
    for (const std::string& bytes : {bomLE, bomBE, noBom}) {
        std::string path = dir.write("u16.bin", bytes);
        int rc = -1;
        std::string ref = runTool("iconv -f UTF-16 -t UTF-8 " + shellQuote(path), &rc);
        ASSERT_EQ(rc, 0);
        auto ours = convertCharset(bytes.data(), bytes.size(), "UTF-16");
        ASSERT_TRUE(ours);
        EXPECT_EQ(*ours, ref);
        EXPECT_EQ(*ours, "\xE4\xB8\xAD\xE6\x96\x87");
    }

    struct Fixed {
        const char* charset;
        std::string bytes;
        std::string utf8;
    } fixed[] = {
        {"gbk", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"GB18030", "\x90\x30\x81\x30", "\xF0\x90\x80\x80"},  // four-byte form of U+10000
        {"shift_jis", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"big5", "\xA4\xA4\xA4\xE5", "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const auto& f : fixed) {
        auto ours = convertCharset(f.bytes.data(), f.bytes.size(), f.charset);
        ASSERT_TRUE(ours) << f.charset;
        EXPECT_EQ(*ours, f.utf8) << f.charset;
    }
}

TEST(TextEncodingTest, ConvertCharsetRefusesWhatItCannotDecode) {
    struct Case {
        const char* charset;
        std::string bytes;
    } cases[] = {
        {"x-no-such-charset", "abc"},
        {"", "abc"},
        {"UTF-8//IGNORE", "a\xFF" "b"},   // iconv options in a name from outside are not taken
        {"UTF-8//TRANSLIT", "abc"},
        {"GBK", "ab\xD6"},               // a last character cut short
        {"UTF-16LE", "a\0b"},            // an odd byte count
        {"UTF-8", "a\xFF" "b"},
        {"ASCII", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(convertCharset(c.bytes.data(), c.bytes.size(), c.charset)) << c.charset;
    }
    auto empty = convertCharset("", 0, "GBK");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
    // Stateful charsets are shifted back at the end.
    std::string jis = "\x1B$B\x46\x7C\x4B\x5C\x1B(B";  // 日本 in ISO-2022-JP
    auto back = convertCharset(jis.data(), jis.size(), "ISO-2022-JP");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, "\xE6\x97\xA5\xE6\x9C\xAC");
}

TEST(TextEncodingTest, CutAtComposedCharacter) {
    struct Case {
        std::u16string s;
        size_t n;
        std::u16string out;
    } cases[] = {
        {u"abc", 5, u"abc"},
        {u"abc", 3, u"abc"},
        {u"abc", 1, u"a"},
        {u"e\u0301x", 1, u""},                     // unit 1 is the accent of the first character
        {u"e\u0301x", 2, u"e\u0301"},
        {u"a\U0001F600b", 2, u"a"},                  // never half a surrogate pair
        {u"\U0001F1E8\U0001F1F3z", 2, u""},          // a flag is one character of four units
        {u"\U0001F1E8\U0001F1F3z", 4, u"\U0001F1E8\U0001F1F3"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex16(cutAtComposedCharacter(c.s, c.n)), hex16(c.out)) << c.n;
}

}  // namespace
}  // namespace velto
