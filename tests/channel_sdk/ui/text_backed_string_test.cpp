// The text behind inserted emoji (each inserted emoji its own object, so equal emoji side by
// side give their text twice) and the kit's text-size measures from port/text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "channel_sdk/ui/text_backed_string.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

namespace sdk = channel_sdk;

class TextBackedTest : public UiTest {};

TEST_F(TextBackedTest, PlainTextBehindEmojiRuns) {
    const std::u16string smile = u"\U0001F600";
    ui::AttributedString text(u"a" + smile + smile + u"b");
    // Each inserted emoji carries its own object, even when the texts are equal.
    sdk::ek_setTextBackedString(text, sdk::EKTextBackedString::stringWithString(u"[smile]"), {1, 2});
    sdk::ek_setTextBackedString(text, sdk::EKTextBackedString::stringWithString(u"[smile]"), {3, 2});
    struct Case {
        const char* what;
        ui::TextRange range;
        std::optional<std::u16string> want;
    };
    const Case cases[] = {
        {"all", sdk::ek_rangeOfAll(text), u"a[smile][smile]b"},
        {"empty", {2, 0}, u""},
        {"plain part", {5, 1}, u"b"},
        {"one emoji", {3, 2}, u"[smile]"},
        {"not found location", {sdk::kNotFound, 1}, std::nullopt},
        {"not found length", {0, sdk::kNotFound}, std::nullopt},
        {"past the end", {4, 10}, u"[smile]b"},
    };
    for (const Case& c : cases) EXPECT_EQ(sdk::ek_plainTextForRange(text, c.range), c.want) << c.what;
    // One object over both emoji: one run, its text once.
    ui::AttributedString shared(u"a" + smile + smile + u"b");
    sdk::ek_setTextBackedString(shared, sdk::EKTextBackedString::stringWithString(u"X"), {1, 4});
    EXPECT_EQ(sdk::ek_plainTextForRange(shared, sdk::ek_rangeOfAll(shared)), u"aXb");
    // A backing object without text gives the characters; a null value removes the attribute.
    ui::AttributedString empty(u"a" + smile);
    sdk::ek_setTextBackedString(empty, sdk::EKTextBackedString::stringWithString(std::nullopt), {1, 2});
    EXPECT_EQ(sdk::ek_plainTextForRange(empty, sdk::ek_rangeOfAll(empty)), u"a" + smile);
    sdk::ek_setTextBackedString(text, nullptr, {0, text.length()});
    EXPECT_EQ(sdk::ek_plainTextForRange(text, sdk::ek_rangeOfAll(text)), u"a" + smile + smile + u"b");
    // A copy is a new object with the same text.
    auto original = sdk::EKTextBackedString::stringWithString(u"t");
    auto copy = original->copy();
    EXPECT_NE(copy.get(), original.get());
    EXPECT_EQ(copy->string(), original->string());
}

TEST_F(TextBackedTest, TextSizesFromPortText) {
    const ui::FontRef f = ui::Font::systemFont(14);
    const ui::Size one = sdk::ek_sizeWithFont("hello world", f);
    EXPECT_DOUBLE_EQ(one.width, f->width("hello world"));
    EXPECT_DOUBLE_EQ(one.height, f->lineHeight());
    const std::string para = "the quick brown fox jumps over the lazy dog";
    const size_t lines = f->breakLines(para, 90).size();
    ASSERT_GT(lines, 2u);
    const ui::Size wrapped = sdk::ek_sizeWithFont(para, f, {90, 1000});
    EXPECT_DOUBLE_EQ(wrapped.height, double(lines) * f->lineHeight());
    EXPECT_LE(wrapped.width, 90);
}

}  // namespace
}  // namespace velto::test
