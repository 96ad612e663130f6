// Fonts and lines on the real font set: widths equal HarfBuzz's advances for the pinned DejaVu
// file; a font file's own face wins over an installed family of the same name; our family
// aliases; CJK and emoji fallback inside a Latin family; bitmaps in R, G, B, A order,
// premultiplied; strokes and synthesised italics; long texts measured in pieces, line bounds past
// Pango's 32-bit units, and a line's direction.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "port/text/text.h"
#include "tests/support/harfbuzz_reference.h"
#include "tests/support/temp_dir.h"
#include "tests/support/words_text.h"

namespace velto::port::text {
namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const std::string kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// The inked box of an RGBA bitmap (alpha > 0); empty (right < left) when nothing is inked.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < left; }
};
Box inkedBox(const std::vector<uint8_t>& px, int w, int h, int rowFrom = 0, int rowTo = -1) {
    Box b;
    if (rowTo < 0) rowTo = h;
    for (int y = rowFrom; y < rowTo; ++y)
        for (int x = 0; x < w; ++x)
            if (px[size_t(y * w + x) * 4 + 3]) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

TEST(FontTest, WidthsAreHarfBuzzAdvancesOfThePinnedFile) {
    const char* texts[] = {"Hello, world", "iiii", "WWWW", "AVATAR Type", "ffi fl", "0123456789", " ", "é", "naïve café"};
    for (double size : {10.0, 16.0, 33.5}) {
        test::HarfBuzzReference reference(kDejaVu, size);
        ASSERT_TRUE(reference.ok());
        std::shared_ptr<FontFile> file = FontFile::open(kDejaVu);
        ASSERT_TRUE(file);
        std::unique_ptr<Font> fromFile = Font::fromFile(file, false, false, size);
        std::unique_ptr<Font> byFamily = Font::byFamily("DejaVu Sans", false, false, size);
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(size));
            const double expected = reference.width(text);
            EXPECT_NEAR(fromFile->width(text), expected, 0.01);
            EXPECT_NEAR(byFamily->width(text), expected, 0.01);
            // The laid-out line (the drawing path) agrees.
            EXPECT_NEAR(fromFile->layoutLine(text)->bounds().width, expected, 0.01);
        }
    }
}

TEST(FontTest, AFileUsesItsOwnFaceOverAnInstalledFamilyOfTheSameName) {
    // The bold file's family is "DejaVu Sans", which the system also has as a regular face.
    std::shared_ptr<FontFile> bold = FontFile::open(kDejaVuBold);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->familyName(), "DejaVu Sans");
    EXPECT_EQ(bold->postScriptName(), "DejaVuSans-Bold");
    test::HarfBuzzReference boldReference(kDejaVuBold, 20), regularReference(kDejaVu, 20);
    std::unique_ptr<Font> font = Font::fromFile(bold, false, false, 20);
    EXPECT_NEAR(font->width("Wide words"), boldReference.width("Wide words"), 0.01);
    EXPECT_GT(font->width("Wide words"), regularReference.width("Wide words") + 1);
}

TEST(FontTest, UnreadableFilesOpenNothing) {
    test::TempDir dir;
    for (const std::string& path : {dir.write("junk.ttf", "not a font at all"), dir.write("empty.ttf", ""),
                                    dir.file("missing.ttf"), dir.path()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(FontFile::open(path));
    }
}

TEST(FontTest, FamiliesResolveThroughOurFontSet) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "DejaVu Sans"},
        {"DejaVu Sans", "DejaVu Sans"},
        {"Songti SC", "Noto Serif CJK SC"},
        {"Songti TC", "Noto Serif CJK TC"},
        {"PingFang SC", "Noto Sans CJK SC"},
        {"PingFang TC", "Noto Sans CJK TC"},
        {"Arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
    };
    for (const auto& [asked, chosen] : cases) {
        SCOPED_TRACE(asked);
        EXPECT_EQ(Font::byFamily(asked, false, false, 12)->familyName(), chosen);
    }
}

TEST(FontTest, OddSizesGiveUsableFonts) {
    for (double size : {0.0, -5.0, double(NAN), double(INFINITY), 1e12}) {
        std::unique_ptr<Font> font = Font::byFamily("", false, false, size);
        EXPECT_TRUE(std::isfinite(font->width("abc")));
        EXPECT_TRUE(std::isfinite(font->ascent()));
        EXPECT_GE(font->ascent(), 0);
    }
}

// Past a piece's length, a text is measured piece by piece: the widths add up to what HarfBuzz
// gives the whole text, lines that take fallback faces included (whose layout alone would pass
// Pango's 32-bit units), and the shaping never holds the whole text.
TEST(FontTest, LongTextsAreMeasuredInPiecesThatAddUp) {
    const std::string words = velto::test::wordsText(3 * kMeasurePieceBytes + 1000);
    std::unique_ptr<Font> font = Font::fromFile(FontFile::open(kDejaVu), false, false, 16);
    EXPECT_NEAR(font->width(words), test::HarfBuzzReference(kDejaVu, 16).width(words), 1e-6 * font->width(words));

    std::unique_ptr<Font> sans = Font::byFamily("DejaVu Sans", false, false, 16);
    struct Case {
        const char* name;
        std::string unit;
        size_t count;
    };
    const Case cases[] = {
        {"Latin", "Hello world, ", 20000},
        {"Latin and CJK: fallback faces, some 4 million pixels", "Hello 世界, ", 50000},
        {"one letter", "a", 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (size_t i = 0; i < c.count; ++i) text += c.unit;
        ASSERT_GT(text.size(), kMeasurePieceBytes);
        const double expected = double(c.count) * sans->width(c.unit);
        EXPECT_NEAR(sans->width(text), expected, 1e-6 * expected);
        double sum = 0;
        size_t at = 0;
        for (const Font::Piece& piece : sans->measurePieces(text, kMeasurePieceBytes)) {
            EXPECT_EQ(piece.start, at);
            EXPECT_LE(piece.end - piece.start, kMeasurePieceBytes);
            sum += piece.width;
            at = piece.end;
        }
        EXPECT_EQ(at, text.size());
        EXPECT_DOUBLE_EQ(sum, sans->width(text));
    }
}

TEST(TextLineTest, BoundsOfALinePastTwoMillionPixelsStayTheSumOfItsAdvances) {
    std::unique_ptr<Font> font = Font::byFamily("DejaVu Sans", false, false, 200);
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "WWWW";
    const LineBounds b = font->layoutLine(text)->bounds();
    EXPECT_GT(b.width, 2.2e6);
    EXPECT_NEAR(b.width, 16000 * font->width("W"), 1.0);
}

TEST(TextTest, ALineRunsRightToLeftByItsFirstStrongCharacter) {
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"123 ...", false},
        {"abc שלום", false},
        {"שלום abc", true},
        {"123, שלום abc", true},
        {".!? مرحبا", true},
        {"\xFF\xFE\xC3 שלום", true},
        {std::string(kRightToLeftMark) + "abc", true},
        {std::string(kLeftToRightMark) + "שלום", false},
    };
    for (const auto& [text, rtl] : cases) EXPECT_EQ(startsRightToLeft(text), rtl) << text;
}

TEST(TextLineTest, CjkAndEmojiInsideALatinFamilyFallBack) {
    std::unique_ptr<Font> font = Font::byFamily("DejaVu Sans", false, false, 20);
    // DejaVu has no CJK: the Noto CJK face draws them at full width, one em each.
    EXPECT_NEAR(font->width("宋体"), 40, 0.5);
    EXPECT_GT(font->width("a\U0001F600b"), font->width("ab") + 10);
    std::unique_ptr<TextLine> line = font->layoutLine("宋体");
    ASSERT_TRUE(line->hasGlyphs());
    const LineBounds b = line->bounds();
    // CJK faces are taller than DejaVu: the line's bounds include them.
    EXPECT_GT(b.height, font->ascent() + font->descent());
    const int w = int(std::ceil(b.width)), h = int(std::ceil(b.height));
    std::vector<uint8_t> px(size_t(w * h) * 4);
    ASSERT_TRUE(line->draw(px.data(), w, h, 0, b.y + b.height, 0x000000, false, 0));
    EXPECT_FALSE(inkedBox(px, w, h).empty());
}

TEST(TextLineTest, BoundsPutTheBaselineBetweenAscentAndDescent) {
    std::unique_ptr<Font> font = Font::fromFile(FontFile::open(kDejaVu), false, false, 40);
    const LineBounds b = font->layoutLine("Hg")->bounds();
    EXPECT_NEAR(b.x, 0, 1e-9);
    EXPECT_NEAR(b.y, -font->descent(), 0.01);
    EXPECT_NEAR(b.height, font->ascent() + font->descent(), 0.01);
    EXPECT_NEAR(b.width, test::HarfBuzzReference(kDejaVu, 40).width("Hg"), 0.01);
    EXPECT_FALSE(font->layoutLine("")->hasGlyphs());
}

TEST(TextLineTest, PixelsAreRgbaPremultipliedAndStrokesInkOutsideTheFill) {
    std::unique_ptr<Font> font = Font::fromFile(FontFile::open(kDejaVu), false, false, 100);
    std::unique_ptr<TextLine> line = font->layoutLine("H");
    const int w = 120, h = 120;
    const double baseline = 100;
    std::vector<uint8_t> fill(size_t(w * h) * 4), stroke(fill.size());
    ASSERT_TRUE(line->draw(fill.data(), w, h, 10, baseline, 0xFF8000, false, 0));
    ASSERT_TRUE(line->draw(stroke.data(), w, h, 10, baseline, 0xFF8000, true, 4));
    int opaque = 0;
    for (size_t i = 0; i < fill.size(); i += 4) {
        const uint8_t r = fill[i], g = fill[i + 1], b = fill[i + 2], a = fill[i + 3];
        ASSERT_EQ(b, 0);
        ASSERT_LE(r, a);  // premultiplied
        ASSERT_LE(g, r);
        if (a == 255) {
            ++opaque;
            EXPECT_EQ(r, 255);
            EXPECT_NEAR(g, 128, 1);
        }
    }
    EXPECT_GT(opaque, 50);
    const Box f = inkedBox(fill, w, h), s = inkedBox(stroke, w, h);
    ASSERT_FALSE(f.empty());
    // The filled H stands on the baseline from x = 10 plus its side bearing.
    EXPECT_EQ(f.bottom, int(baseline) - 1);
    EXPECT_GT(f.left, 10);
    // A stroke of 4 reaches about 2 pixels beyond the outline on every side.
    EXPECT_NEAR(s.left, f.left - 2, 1);
    EXPECT_NEAR(s.right, f.right + 2, 1);
    EXPECT_NEAR(s.top, f.top - 2, 1);
    EXPECT_NEAR(s.bottom, f.bottom + 2, 1);
    // A stroke outlines: the middle of the left stem (about 13 pixels wide) stays empty where
    // the fill is solid.
    const int cx = f.left + 6, cy = (f.top + f.bottom) / 2 - 20;
    EXPECT_EQ(fill[size_t(cy * w + cx) * 4 + 3], 255);
    EXPECT_EQ(stroke[size_t(cy * w + cx) * 4 + 3], 0);
}

TEST(TextLineTest, ItalicOfAFaceWithoutOneIsSlantedByTenDegrees) {
    // The mono file's own set has no oblique face: the slant is synthesised.
    std::shared_ptr<FontFile> mono = FontFile::open(kDejaVuMono);
    const int w = 80, h = 80;
    auto stemCentre = [&](bool italic, int row) {
        std::vector<uint8_t> px(size_t(w * h) * 4);
        Font::fromFile(mono, false, italic, 60)->layoutLine("|")->draw(px.data(), w, h, 20, 70, 0, false, 0);
        const Box b = inkedBox(px, w, h, row, row + 1);
        return (b.left + b.right) / 2.0;
    };
    // 40 rows apart the slanted stem moves about 40·tan 10° = 7 pixels to the right.
    EXPECT_NEAR(stemCentre(false, 25) - stemCentre(false, 65), 0, 1);
    EXPECT_NEAR(stemCentre(true, 25) - stemCentre(true, 65), 40 * 0.17632698, 1.5);
}

TEST(TextLineTest, BitmapsCairoCannotTakeAreRefused) {
    std::unique_ptr<TextLine> line = Font::byFamily("", false, false, 10)->layoutLine("x");
    uint8_t pixel[4] = {};
    EXPECT_FALSE(line->draw(pixel, 0, 1, 0, 0, 0, false, 0));
    EXPECT_FALSE(line->draw(nullptr, 1, 1, 0, 0, 0, false, 0));
    EXPECT_FALSE(line->draw(pixel, 40000, 1, 0, 0, 0, false, 0));
}

// Lines of a paragraph as editors lay them out: forced breaks, wraps at spaces, a word wider
// than the width broken inside, the empty last line after a final break, widths within limits.
TEST(FontTest, BreakLinesWrapsAtWordsAndKeepsForcedBreaks) {
    auto file = FontFile::open(kDejaVuMono);
    ASSERT_TRUE(file);
    auto font = Font::fromFile(file, false, false, 10);
    const double ch = font->width("a");  // monospaced: every character this wide
    EXPECT_NEAR(font->lineHeight(), font->ascent() + font->descent(), 1e-9);
    struct Case {
        std::string text;
        double width;  // in characters
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", 10, {""}},
        {"one two three", 0, {"one two three"}},          // no wrapping
        {"one two three", 8.5, {"one two ", "three"}},    // the space stays with its line
        {"a\nb\n", 10, {"a", "b", ""}},
        {"abcdefghij", 4.5, {"abcd", "efgh", "ij"}},     // one long word
        {"x\n\ny", 10, {"x", "", "y"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const auto& r : font->breakLines(c.text, c.width * ch)) {
            got.push_back(c.text.substr(r.start, r.end - r.start));
            if (c.width > 0) {
                EXPECT_LE(r.width, c.width * ch + 1e-6) << c.text;
            }
        }
        EXPECT_EQ(got, c.lines) << "\"" << c.text << "\" at " << c.width;
    }
    // Invalid bytes count as U+FFFD (3 bytes) in the ranges.
    auto bad = font->breakLines("a\xFF" "b", 0);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].end - bad[0].start, 5u);
}

// Pango keeps what it matched for every size it was asked for, some 24 KB a size, for ever. A
// text zoom asks for a new size every frame: releasing the sets' caches now and then bounds
// that, and the fonts and lines made before stay usable (fonts from a file too).
TEST(FontTest, ReleasedCachesBoundEverNewSizesAndKeepFontsInUse) {
    auto file = FontFile::open(kDejaVuMono);
    ASSERT_TRUE(file);
    const std::unique_ptr<Font> kept = Font::byFamily("DejaVu Sans", false, false, 20);
    const std::unique_ptr<Font> keptFromFile = Font::fromFile(file, false, false, 20);
    const double keptWidth = kept->width("Kept"), keptFileWidth = keptFromFile->width("Kept");
    double size = 10;
    auto newSizes = [&](int count, bool release) {
        for (int i = 0; i < count; ++i) {
            size += 1.0 / 64;
            EXPECT_GT(Font::byFamily("DejaVu Sans", false, false, size)->width("Zoom"), 0);
            EXPECT_GT(Font::fromFile(file, false, false, size)->width("Zoom"), 0);
            if (release && i % 64 == 63) {
                releaseFontCaches();
                file->releaseFontCaches();
            }
        }
    };
    // Bytes the allocator has handed out (reads 0 where a sanitizer replaces the allocator).
    auto inUse = [] { return double(mallinfo2().uordblks); };
    newSizes(128, true);
    const double before = inUse();
    newSizes(192, true);
    const double released = inUse() - before;
    newSizes(192, false);
    const double keptBy = inUse() - before - released;
    EXPECT_LT(released, 1.5e6) << "192 sizes with the caches released";
    if (before > 0) EXPECT_GT(keptBy, 5e6) << "the control: 192 sizes kept by Pango";
    releaseFontCaches();
    file->releaseFontCaches();
    EXPECT_EQ(kept->width("Kept"), keptWidth);
    EXPECT_EQ(keptFromFile->width("Kept"), keptFileWidth);
    const std::unique_ptr<TextLine> line = kept->layoutLine("Kept");
    std::vector<uint8_t> pixels(64 * 32 * 4);
    ASSERT_TRUE(line->draw(pixels.data(), 64, 32, 0, 24, 0x000000, false, 0));
    EXPECT_FALSE(inkedBox(pixels, 64, 32).empty());
}

}  // namespace
}  // namespace velto::port::text
