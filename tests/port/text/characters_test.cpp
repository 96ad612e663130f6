// Composed character sequences in UTF-16 indices: combining marks, surrogate pairs, emoji with
// modifiers and joiners, flags; every index inside a sequence names the whole sequence. Long
// UTF-8 strings cut into pieces between composed characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/text/characters.h"

namespace velto::port::text {
namespace {

TEST(ComposedCharactersTest, EveryIndexNamesItsWholeSequence) {
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<size_t> starts;  // sequence starts; each ends at the next (or the length)
    };
    const Case cases[] = {
        {"plain letters", u"abc", {0, 1, 2}},
        {"e with acute and grave marks", u"xe\u0301\u0300y", {0, 1, 4}},
        {"CJK", u"宋体字", {0, 1, 2}},
        {"a character outside the BMP", u"a\U0001F600b", {0, 1, 3}},
        {"skin tone modifier", u"\U0001F44D\U0001F3FDz", {0, 4}},
        {"family joined by ZWJ", u"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {0, 8}},
        {"two flags", u"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", {0, 4}},
        {"CR LF", u"a\r\nb", {0, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComposedCharacters characters(c.text);
        for (size_t s = 0; s < c.starts.size(); ++s) {
            const size_t start = c.starts[s];
            const size_t end = s + 1 < c.starts.size() ? c.starts[s + 1] : c.text.size();
            for (size_t i = start; i < end; ++i) {
                const ComposedCharacters::Range r = characters.rangeAt(i);
                EXPECT_EQ(r.start, start) << "index " << i;
                EXPECT_EQ(r.end, end) << "index " << i;
            }
        }
        const ComposedCharacters::Range past = characters.rangeAt(c.text.size());
        EXPECT_EQ(past.start, c.text.size());
        EXPECT_EQ(past.end, c.text.size());
    }
}

TEST(ComposedCharactersTest, EmptyAndLoneSurrogates) {
    ComposedCharacters empty(u"");
    EXPECT_EQ(empty.rangeAt(0).start, 0u);
    const std::u16string lone = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
    ComposedCharacters characters(lone);
    for (size_t i = 0; i < lone.size(); ++i) {
        EXPECT_EQ(characters.rangeAt(i).start, i);
        EXPECT_EQ(characters.rangeAt(i).end, i + 1);
    }
}

// Pieces end after a white space in their last quarter, else between composed characters, else
// (a sequence longer than a piece) between code points; they cover the text in order.
TEST(Utf8PiecesTest, PiecesEndBetweenComposedCharacters) {
    struct Case {
        const char* name;
        std::string text;
        size_t maxBytes;
        std::vector<size_t> ends;
    };
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes, one sequence
    const Case cases[] = {
        {"shorter than a piece", "abc", 8, {3}},
        {"plain letters", "abcdefghijklmnopq", 8, {8, 16, 17}},
        {"after a space in the last quarter", "abcdef ghijklm", 8, {7, 14}},
        {"a space earlier is not waited for", "ab cdefghijklm", 8, {8, 14}},
        {"e with two acute marks stays whole", "aaaaaae\xCC\x81\xCC\x81" "bcd", 8, {6, 14}},
        {"CJK", "宋体字宋体字", 8, {6, 12, 18}},
        {"CR LF stays together", "aaaaaaa\r\nbc", 8, {7, 11}},
        {"a joined emoji longer than a piece: code points", family + "ab", 8, {7, 14, 20}},
        {"invalid bytes", std::string(20, '\xFF'), 8, {8, 16, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf8Pieces pieces(c.text, c.maxBytes);
        std::vector<size_t> ends;
        for (size_t start = 0; start < c.text.size() && ends.size() < 100;) {
            const size_t end = pieces.endOf(start);
            ASSERT_GT(end, start);
            ASSERT_LE(end - start, c.maxBytes);
            ends.push_back(end);
            start = end;
        }
        EXPECT_EQ(ends, c.ends);
    }
}

}  // namespace
}  // namespace velto::port::text
