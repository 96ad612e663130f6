// The kit's colour makers: both text forms against tables of accepted and refused texts, the
// integer forms with their alpha byte and short digits.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "channel_sdk/ui/color_extension.h"

namespace velto::test {
namespace {

using channel_sdk::ui::Color;

Color rgb(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

void expectColor(const Color& got, const Color& want, const std::string& what) {
    EXPECT_NEAR(got.red, want.red, 1e-6) << what;
    EXPECT_NEAR(got.green, want.green, 1e-6) << what;
    EXPECT_NEAR(got.blue, want.blue, 1e-6) << what;
    EXPECT_NEAR(got.alpha, want.alpha, 1e-6) << what;
}

TEST(ColorWithHexString, AcceptsSixDigitsAloneOrAfterMarkersAndRefusesTheRest) {
    struct Case {
        std::string text;
        Color want;
    };
    const Color clear = Color::clear();
    const Case cases[] = {
        {"  #ff8800\n", rgb(255, 136, 0)},
        {"\t#FF8800 ", rgb(255, 136, 0)},
        {"0X00FF00", rgb(0, 255, 0)},
        {"0x00ff00", rgb(0, 255, 0)},  // upper-cased before the marker is looked for
        {"00ff00", rgb(0, 255, 0)},
        {"0X#123456", rgb(0x12, 0x34, 0x56)},  // both markers, in that order
        {"#0X123456", clear},                  // "#" first: "0X" is then part of eight digits
        {"#FFF", clear},
        {"FFF", clear},
        {"#FF8800CC", clear},
        {"FF8800CC", clear},
        {"", clear},
        {"     ", clear},
        {"12345", clear},
        {"#1234567", clear},
        // A pair reads its leading hexadecimal digits; none reads as 0.
        {"#F.8800", rgb(0xF, 0x88, 0)},
        {"#GG8800", rgb(0, 0x88, 0)},
        {"#8G0000", rgb(8, 0, 0)},
        // Six characters but not six bytes: never read as digits.
        {"#ÿÿÿÿÿÿ", clear},
        {"ÿÿÿÿÿÿ", clear},
    };
    for (const Case& c : cases) expectColor(channel_sdk::colorWithHexString(c.text), c.want, "'" + c.text + "'");
}

TEST(EkColorWithRGBString, SkipsOneLeadingCharacterOnlyWhenLongerThanSix) {
    struct Case {
        std::optional<std::string> text;
        std::optional<Color> want;
    };
    const Case cases[] = {
        {"#FF8800", rgb(255, 136, 0)},
        {"FF8800", rgb(255, 136, 0)},
        {"ff8800", rgb(255, 136, 0)},
        {" FF8800", rgb(255, 136, 0)},  // the blank is the skipped character
        {"#12345", rgb(0, 0, 0)},       // six characters: "#" is read and stops the number
        {"12345", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"#FF88ZZ", rgb(0, 0xFF, 0x88)},  // digits up to the first other character
        {"0xFF8800", rgb(0, 0, 0)},       // eight characters: "0" skipped, "xFF8800" has no digit
        {"#0xFF8800", rgb(255, 136, 0)},  // "0x" after the skipped marker is allowed
        {"# FF8800", rgb(255, 136, 0)},   // leading blanks allowed
        {"#1FF8800", rgb(255, 136, 0)},   // bits above 23 do not show
        {"#é12345", std::nullopt},        // not ASCII
    };
    for (const Case& c : cases) {
        const std::string what = c.text ? "'" + *c.text + "'" : "nil";
        std::optional<std::string_view> text;
        if (c.text) text = *c.text;
        const std::optional<Color> got = channel_sdk::ek_colorWithRGBString(text);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << what;
        if (got) expectColor(*got, *c.want, what);
    }
    expectColor(*channel_sdk::ek_colorWithRGBString(std::string_view("#FF8800"), 0.25), rgb(255, 136, 0, 0.25),
                "alpha");
}

TEST(HexValueColors, AlphaByteAndShortDigits) {
    expectColor(channel_sdk::fromHexValue(0xFF0000), rgb(255, 0, 0), "opaque red");
    expectColor(channel_sdk::fromHexValue(0x80FF0000), rgb(255, 0, 0, 128 / 255.0), "alpha byte 0x80");
    expectColor(channel_sdk::fromHexValue(0x01020304), rgb(2, 3, 4, 1 / 255.0), "alpha byte 1");
    expectColor(channel_sdk::fromHexValue(0x123456, 0.5), rgb(0x12, 0x34, 0x56, 0.5), "given alpha");
    // The components are single-precision values.
    EXPECT_EQ(channel_sdk::fromHexValue(0x000033).blue, double(float(0x33) / 255.0f));
    expectColor(channel_sdk::fromShortHexValue(0xF80), {1, 8 / 15.0, 0, 1}, "0xF80");
    expectColor(channel_sdk::fromShortHexValue(0x1FFF, 0.5), {1, 1, 1, 0.5}, "bits above 11 ignored");
    expectColor(channel_sdk::ek_colorWithRGBHex(0xFF102030, 0.5), rgb(0x10, 0x20, 0x30, 0.5), "RGB hex");
}

}  // namespace
}  // namespace velto::test
