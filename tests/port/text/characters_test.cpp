// Composed character sequences in UTF-16 indices: combining marks, surrogate pairs, emoji with
// modifiers and joiners, flags; every index inside a sequence names the whole sequence.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace velto::port::text
