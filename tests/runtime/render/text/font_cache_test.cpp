// Fonts of canvas text: the family table, faces from a family or a file (and the fallback for a
// file that is no font), the cache's keys, widths equal to HarfBuzz's advances for the pinned
// DejaVu file, long texts measured in bounded memory, line fitting at composed characters (also
// in a megabyte of text), and font files registered once.
#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <memory>
#include <string>

#include "port/text/text.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/render/text/font_cache.h"
#include "runtime/render/text/text_draw_record.h"
#include "tests/runtime/render/text/text_test_fonts.h"
#include "tests/support/harfbuzz_reference.h"
#include "tests/support/render_fixture.h"
#include "tests/support/resident_peak.h"
#include "tests/support/temp_dir.h"
#include "tests/support/work_cost.h"

namespace velto::test {
namespace {

const std::string kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";


// Font files are read only from the page's own files: the tests' files lie in its work folder,
// copies of the system's DejaVu files among them.
class FontCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileUtils::setWorkDirectory(work_.path());
        std::filesystem::copy_file(kDejaVu, dejaVu_);
        std::filesystem::copy_file(kDejaVuMono, mono_);
    }
    void TearDown() override {
        clearFontCaches();
        FontRegistry::clear();
        FileUtils::reset();
    }
    TempDir work_;
    const std::string dejaVu_ = work_.file("DejaVuSans.ttf");
    const std::string mono_ = work_.file("DejaVuSansMono.ttf");
};

TEST(MapFontFamilyTest, TheTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"宋体", "Songti SC"},
        {"黑体", "PingFang SC"},
        {"simsun", "Songti SC"},
        {"SimSun", "Songti SC"},
        {"SIMSUN", "Songti SC"},
        {"ms mingliu", "Songti TC"},
        {"MS MingLiU", "Songti TC"},
        {"\\5b8b\\4f53", "Songti SC"},
        {"\\5B8B\\4F53", "Songti SC"},
        {"微软雅黑", "PingFang SC"},
        {"微軟正黑體", "PingFang TC"},
        {"微軟新細明體", "Songti TC"},
        {"microsoft jhenghei", "PingFang TC"},
        {"Microsoft JhengHei", "PingFang TC"},
        // Unchanged: anything else, near misses included.
        {"Arial", "Arial"},
        {"", ""},
        {"simsun ", "simsun "},
        {"sim", "sim"},
        {"Songti SC", "Songti SC"},
        {"宋体 ", "宋体 "},
        {"\\5b8b", "\\5b8b"},
    };
    for (const auto& [given, becomes] : cases) EXPECT_EQ(mapFontFamily(given), becomes) << given;
}

TEST_F(FontCacheTest, SetFamilyOrPathKeepsFilesAndFamiliesApart) {
    TempDir dir;
    int asked = 0;
    FontPathResolver resolver = [&](std::string_view value) {
        ++asked;
        if (value == "font.ttf") return kDejaVuMono;
        if (value == "gone.ttf") return dir.file("gone.ttf");
        return std::string();
    };
    FontFace face;
    face.setFamilyOrPath("font.ttf", resolver);
    EXPECT_EQ(face.fontRef(), kDejaVuMono);
    EXPECT_EQ(face.requested(), "font.ttf");
    face.setFamilyOrPath("font.ttf", resolver);  // the same value again: nothing asked
    EXPECT_EQ(asked, 1);
    face.setFamilyOrPath("gone.ttf", resolver);  // a path with no file: the value is a family
    EXPECT_EQ(face.fontRef(), "gone.ttf");
    face.setFamilyOrPath("Arial", resolver);
    EXPECT_EQ(face.fontRef(), "Arial");
    face.setFamilyOrPath("Arial", nullptr);
    EXPECT_EQ(asked, 3);
}

TEST_F(FontCacheTest, MeasuredWidthsAreHarfBuzzAdvancesOfThePinnedFile) {
    const char* texts[] = {"Hello", "measureText", "iiii WWWW", "Ta Va", "x", "12:30", "naïve"};
    for (float size : {9.0f, 12.0f, 24.0f, 71.5f}) {
        HarfBuzzReference reference(kDejaVu, size);
        for (const FontFace& face : {faceOf(kDejaVu), faceOf("DejaVu Sans"), faceOf("")}) {
            for (const char* text : texts) {
                SCOPED_TRACE(face.fontRef() + ": " + text + " at " + std::to_string(size));
                EXPECT_NEAR(measureText(face, text, false, false, size), reference.width(text), 0.01);
            }
        }
    }
    EXPECT_EQ(measureText(faceOf(kDejaVu), "", false, false, 20), 0);
}

TEST_F(FontCacheTest, AMonospaceFileUsedByPathMeasuresEveryLetterAlike) {
    const FontFace mono = faceOf(mono_);
    EXPECT_FLOAT_EQ(measureText(mono, "iiii", false, false, 20), measureText(mono, "WWWW", false, false, 20));
    const FontFace sans = faceOf(dejaVu_);
    EXPECT_LT(measureText(sans, "iiii", false, false, 20), measureText(sans, "WWWW", false, false, 20) / 2);
    EXPECT_EQ(FontRegistry::size(), 2u);  // both files, each once
}

TEST_F(FontCacheTest, AFileThatIsNoFontFallsBackToTheDefaultFamilyWithAWarning) {
    const std::string junk = work_.write("junk.ttf", "these bytes are not a font");
    LogCapture log;
    const FontFace face = faceOf(junk);
    EXPECT_EQ(face.fontRef(), junk);
    EXPECT_FLOAT_EQ(measureText(face, "Fallback", false, false, 20), measureText(faceOf(""), "Fallback", false, false, 20));
    FontData* font = FontCache::get(TextStyle(junk, false, false, 20, 0));
    EXPECT_EQ(font->registeredFont, nullptr);
    EXPECT_GT(font->lineHeight, 20);
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_NE(log.warnings()[0].find("cannot be read"), std::string::npos) << log.warnings()[0];
    EXPECT_EQ(FontRegistry::size(), 0u);
}

// A font file that is not one of the page's files is not read: its text is drawn in the default
// family, as for a file that is no font, and the refusal is one line.
TEST_F(FontCacheTest, AFontFileOutsideThePagesFilesIsNotRead) {
    LogCapture log;
    FontData* font = FontCache::get(TextStyle(kDejaVuMono, false, false, 20, 0));
    EXPECT_EQ(font->registeredFont, nullptr);
    EXPECT_EQ(FontRegistry::size(), 0u);
    const FontFace outside = faceOf(kDejaVuMono);
    EXPECT_LT(measureText(outside, "iiii", false, false, 20), measureText(outside, "WWWW", false, false, 20) / 2)
        << "not the monospace file";
    size_t refusals = 0;
    for (const std::string& line : log.lines) refusals += line == "ERROR:font: " + kDejaVuMono + " is not one of the game's files; refused";
    EXPECT_EQ(refusals, 1u);
}

TEST_F(FontCacheTest, OneFontPerStyle) {
    const size_t before = FontCache::size();
    FontData* plain = FontCache::get(TextStyle("DejaVu Sans", false, false, 20, 0));
    EXPECT_EQ(FontCache::get(TextStyle("DejaVu Sans", false, false, 20, 0)), plain);
    // Differing only in stroke width, bold, italic or family (after mapping): separate fonts.
    EXPECT_NE(FontCache::get(TextStyle("DejaVu Sans", false, false, 20, 2)), plain);
    EXPECT_NE(FontCache::get(TextStyle("DejaVu Sans", true, false, 20, 0)), plain);
    EXPECT_NE(FontCache::get(TextStyle("DejaVu Sans", false, true, 20, 0)), plain);
    EXPECT_EQ(FontCache::get(TextStyle("simsun", false, false, 20, 0)),
              FontCache::get(TextStyle("Songti SC", false, false, 20, 0)));
    EXPECT_EQ(FontCache::size(), before + 5);
    // Odd sizes find their entry again instead of adding one per call.
    for (float odd : {NAN, INFINITY, -1.0f, 1e30f}) {
        FontData* first = FontCache::get(TextStyle("", false, false, odd, odd));
        EXPECT_EQ(FontCache::get(TextStyle("", false, false, odd, odd)), first);
    }
    EXPECT_EQ(FontCache::size(), before + 9);
    clearFontCaches();
    EXPECT_EQ(FontCache::size(), 0u);
}

// A text zoom asks for a new scaled size every frame: the cache keeps the kMaxFonts styles used
// most recently, and a text record keeps its font until it is drawn even when the cache let it
// go.
TEST_F(FontCacheTest, TheLeastRecentlyUsedFontGoesFirst) {
    clearFontCaches();
    auto style = [](size_t i) { return TextStyle("DejaVu Sans", false, false, 10 + float(i) / 8, 0); };
    const std::weak_ptr<FontData> oldest = FontCache::acquire(style(0));
    const std::shared_ptr<FontData> used = FontCache::acquire(style(1));
    for (size_t i = 2; i < FontCache::kMaxFonts; ++i) FontCache::get(style(i));
    EXPECT_EQ(FontCache::size(), FontCache::kMaxFonts);
    EXPECT_EQ(FontCache::acquire(style(1)), used);  // now the most recent
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    FontFace face = faceOf("DejaVu Sans");
    std::unique_ptr<TextDrawRecord> record(FontCache::makeTextRecord(face, "zoom", 0x000000FF, false, false, 0, 0,
                                                                     identity, 0, 0, 10, 0, false));
    ASSERT_TRUE(record->font);
    EXPECT_FALSE(oldest.expired()) << "style 0 is the record's too";
    EXPECT_EQ(record->font, oldest.lock());  // the record's font is the cached style 0
    // kMaxFonts new styles: every one that was not used again goes, the record's font stays with it.
    for (size_t i = 0; i < FontCache::kMaxFonts; ++i) FontCache::get(style(1000 + i));
    EXPECT_EQ(FontCache::size(), FontCache::kMaxFonts);
    EXPECT_FALSE(oldest.expired());
    EXPECT_FLOAT_EQ(record->font->size, 10);
    EXPECT_GT(record->font->lineHeight, 10);
    record.reset();
    EXPECT_TRUE(oldest.expired()) << "out of the cache and drawn: gone";
    // Style 1, used since, left the cache too: it is made anew.
    EXPECT_EQ(used.use_count(), 1);
    EXPECT_NE(FontCache::acquire(style(1)), used);
}

TEST_F(FontCacheTest, ChineseFamiliesGetNotoCjkFaces) {
    const std::pair<const char*, const char*> cases[] = {
        {"宋体", "Noto Serif CJK SC"}, {"黑体", "Noto Sans CJK SC"}, {"微軟正黑體", "Noto Sans CJK TC"},
        {"ms mingliu", "Noto Serif CJK TC"}};
    for (const auto& [family, face] : cases) EXPECT_EQ(FontCache::get(TextStyle(family, false, false, 16, 0))->familyName, face);
    // A bold family without a bold face is still a usable font (emboldened).
    FontData* bold = FontCache::get(TextStyle("Liberation Sans", true, false, 16, 0));
    EXPECT_EQ(bold->familyName, "Liberation Sans");
    EXPECT_GT(measureText(faceOf("Liberation Sans"), "Bold", true, false, 16),
              measureText(faceOf("Liberation Sans"), "Bold", false, false, 16));
}

TEST_F(FontCacheTest, TextHeightIsAscentPlusDescentAndIgnoresStyleOfStroke) {
    const FontFace face = faceOf(kDejaVu);
    std::unique_ptr<port::text::Font> font = port::text::Font::byFamily("DejaVu Sans", false, false, 30);
    EXPECT_NEAR(face.textHeight(false, false, 30), font->ascent() + font->descent(), 1e-3);
    EXPECT_NEAR(face.textHeight(false, false, 30), 30 * (1901 + 483) / 2048.0, 0.01);  // hhea of the file
}

TEST_F(FontCacheTest, FitTextLengthCutsBetweenComposedCharacters) {
    const FontFace face = faceOf(kDejaVu);
    auto width = [&](const std::string& text) { return measureText(face, text, false, false, 20); };
    const std::string marks = "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81";  // é as e + combining acute
    const std::string cjk = "宋体字宋体字";
    const std::string smileys = "\U0001F600\U0001F600\U0001F600";
    const std::string family = "ab\U0001F468\u200D\U0001F469\u200D\U0001F467cd";
    struct Case {
        const char* name;
        std::string text;
        float maxWidth;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"fits", "Hello", width("Hello"), 0xFFFFFFFFu},
        {"fits with room", "Hello", 1000, 0xFFFFFFFFu},
        {"empty", "", 0, 0xFFFFFFFFu},
        {"one character that does not fit", "W", 1, 0},
        {"a first character that does not fit", "Wabc", 1, 0},
        {"nothing fits at all", "Wabc", -5, 0},
        {"NaN width", "Wabc", NAN, 0},
        {"plain letters", "WWWWWWWWWW", width("WWWW") + 0.5f, 4},
        {"just under four letters", "WWWWWWWWWW", width("WWWW") - 0.01f, 3},
        {"combining marks stay with their letter", marks, width(marks.substr(0, 6)) + 0.5f, 6},
        {"CJK", cjk, width("宋体") + 5, 6},
        {"emoji", smileys, width("\U0001F600") * 1.5f, 4},
        {"a joined emoji is not split", family, width("ab") + width(family.substr(2, 18)) / 2, 2},
        {"a joined emoji that fits", family, width(family.substr(0, 20)) + 0.5f, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitTextLength(face, c.text, false, false, 20, c.maxWidth), c.bytes) << c.name;
    }
}

TEST_F(FontCacheTest, FitTextLengthOfLongTextIsTheLongestPrefixThatFits) {
    const FontFace face = faceOf("DejaVu Sans");
    const std::string text = "The quick brown fox jumps over the lazy dog, again and again.";
    for (float maxWidth : {15.0f, 47.3f, 100.0f, 250.5f, 400.0f}) {
        const uint32_t n = fitTextLength(face, text, false, false, 16, maxWidth);
        ASSERT_LT(n, text.size());
        EXPECT_LE(measureText(face, text.substr(0, n), false, false, 16), maxWidth);
        // One more letter would not fit (or leaves less than a pixel).
        EXPECT_GT(measureText(face, text.substr(0, n + 1), false, false, 16), maxWidth - 1.0f) << maxWidth;
    }
}

// Megabytes of text are measured piece by piece: in bounded memory, at no more than ten times the
// cost of a tenth of the text, and to the sum of their parts, also where fallback faces take a
// line past two million pixels (whose layout as a whole gave a negative width after half a
// minute and 1.5 GB).
TEST_F(FontCacheTest, MeasuringLongTextsAddsTheirPartsInBoundedMemory) {
    const FontFace face = faceOf("DejaVu Sans");
    auto width = [&](std::string_view text) { return double(measureText(face, text, false, false, 16)); };
    const std::string words = wordsText(2 << 20);
    const size_t half = words.find(' ', words.size() / 2) + 1;
    std::string mixed;
    for (int i = 0; i < 300000; ++i) mixed += "Hello 世界, ";
    struct Case {
        const char* name;
        const std::string& text;
        double expected;
        std::string tenth;
    };
    const Case cases[] = {
        {"words that never repeat", words, width(words.substr(0, half)) + width(words.substr(half)),
         words.substr(0, words.find(' ', words.size() / 10) + 1)},
        {"Latin and CJK", mixed, 300000 * width("Hello 世界, "), mixed.substr(0, mixed.size() / 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double tenthSeconds = cpuSecondsOf([&] { EXPECT_GT(width(c.tenth), 1e5); });
        const test::ResidentPeak peak;
        double measured = 0;
        const double seconds = cpuSecondsOf([&] { measured = width(c.text); });
        EXPECT_GT(measured, 1e6);
        EXPECT_NEAR(measured, c.expected, 1e-6 * c.expected);
        EXPECT_LT(peak.growthKb(), 64L * 1024 + test::kQuarantineKb) << "kB taken from " << peak.startKb();
        EXPECT_TRUE(costWithin(seconds, tenthSeconds));
    }
}

// The search costs no more than ten times what it costs in a tenth of the text (which still
// holds more than the widest of the widths takes).
TEST_F(FontCacheTest, FitTextLengthOfAVeryLongTextSearchesOnlyWhatCanFit) {
    const FontFace face = faceOf("DejaVu Sans");
    const std::string text = wordsText(1 << 20);
    auto fitAll = [&](const std::string& within) {
        for (float maxWidth : {15.0f, 333.3f, 5000.0f}) {
            const uint32_t n = fitTextLength(face, within, false, false, 16, maxWidth);
            ASSERT_LT(n, within.size());
            EXPECT_LE(measureText(face, within.substr(0, n), false, false, 16), maxWidth);
            EXPECT_GT(measureText(face, within.substr(0, n + 1), false, false, 16), maxWidth - 1.0f) << maxWidth;
        }
    };
    const double tenthSeconds = cpuSecondsOf([&] { fitAll(text.substr(0, text.size() / 10)); });
    const double seconds = cpuSecondsOf([&] { fitAll(text); });
    EXPECT_TRUE(costWithin(seconds, tenthSeconds));
    EXPECT_EQ(fitTextLength(face, text, false, false, 16, 1e12f), 0xFFFFFFFFu);
    EXPECT_EQ(fitTextLength(face, text, false, false, 16, NAN), 0u);
}

TEST_F(FontCacheTest, LoadFontFileAnswersThePostScriptNameAndRegistersOnce) {
    EXPECT_EQ(loadFontFile(dejaVu_), "DejaVuSans");
    EXPECT_EQ(loadFontFile(dejaVu_), "DejaVuSans");
    EXPECT_EQ(FontRegistry::size(), 1u);
    ASSERT_TRUE(FontRegistry::find(dejaVu_));
    EXPECT_EQ(FontRegistry::find(dejaVu_)->refCount(), 1);  // the registry's own
    // A font made from the file holds it too; clearing the cache drops that.
    measureText(faceOf(dejaVu_), "x", false, false, 10);
    EXPECT_EQ(FontRegistry::find(dejaVu_)->refCount(), 2);
    clearFontCaches();
    // No text was drawn: the registry keeps its files.
    EXPECT_EQ(FontRegistry::find(dejaVu_)->refCount(), 1);

    EXPECT_EQ(loadFontFile(work_.write("junk.ttf", "no font")), "");
    EXPECT_EQ(loadFontFile(work_.file("missing.ttf")), "");
    EXPECT_EQ(loadFontFile(""), "");
    EXPECT_EQ(FontRegistry::size(), 1u);
}

}  // namespace
}  // namespace velto::test
