// Text layout of the display list's text fields against a measurer of fixed advance: every code
// point is half the font size wide, so each expected line can be worked out by hand. Lines,
// measures, alignment, scrolling, pieces and decorations are checked on plain fields (no GL).
#include "runtime/render/display/model/display_text_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/display/model/display_shape.h"
#include "runtime/render/display/model/native_render.h"
#include "tests/runtime/render/display/display_test_util.h"
#include "tests/support/log_capture.h"

namespace velto::test {
namespace {

// Half the size per code point. `slack` is added to every measured width but not to the cut's
// arithmetic, the way a font's measure and its cut may disagree by a little.
class FixedAdvance : public TextMeasurer {
public:
    float measureText(std::string_view text, const std::string& family, bool, bool,
                      float size) override {
        measuredFamilies.push_back(family);
        if (size <= 1.1920929e-7f || text.empty()) return 0;
        return float(codePoints(text)) * size / 2 + slack;
    }
    uint32_t fitTextLength(std::string_view text, const std::string& family, bool, bool,
                           float size, float maxWidth) override {
        cutFamilies.push_back(family);
        if (size <= 1.1920929e-7f || text.empty()) return 0xFFFFFFFFu;
        float w = 0;
        for (size_t i = 0; i < text.size();) {
            size_t next = i + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
            if (w + size / 2 > maxWidth) return uint32_t(i);
            w += size / 2;
            i = next;
        }
        return 0xFFFFFFFFu;
    }
    static size_t codePoints(std::string_view t) {
        size_t n = 0;
        for (unsigned char c : t) n += (c & 0xC0) != 0x80;
        return n;
    }
    float slack = 0;
    std::vector<std::string> measuredFamilies, cutFamilies;
};

struct Installed {
    explicit Installed(TextMeasurer* m) { setTextMeasurer(m); }
    ~Installed() { setTextMeasurer(nullptr); }
};

void putString(std::vector<uint32_t>& w, const std::string& s) {
    size_t at = w.size();
    w.resize(at + s.size() / 4 + 1, 0);
    std::memcpy(w.data() + at, s.data(), s.size());
}

void setWord(NrTextField& t, uint32_t property, uint32_t word) { t.setTextProperty(property, &word, 1); }
void setFloat(NrTextField& t, uint32_t property, float f) { setWord(t, property, fw(f)); }
void setText(NrTextField& t, const std::string& s) {
    std::vector<uint32_t> w;
    putString(w, s);
    t.setTextProperty(kNrTextText, w.data(), uint32_t(w.size()));
}

// A run of setTextFlow: with a style when size is not 0 (-1: the field's size).
struct Run {
    Run(std::string t, float s = 0, int32_t u = 0, uint32_t c = 0xFFFFFFFFu, std::string f = "")
        : text(std::move(t)), size(s), underline(u), color(c), family(std::move(f)) {}
    std::string text;
    float size;
    int32_t underline;
    uint32_t color;
    std::string family;
};
void setFlow(NrTextField& t, const std::vector<Run>& runs) {
    std::vector<uint32_t> w{uint32_t(runs.size())};
    for (const Run& r : runs) {
        if (r.size != 0) {
            w.insert(w.end(), {1u, r.color, 0xFFFFFFFFu, fw(r.size), fw(-1), uint32_t(-1), uint32_t(-1),
                               uint32_t(r.underline)});
            putString(w, r.family);
        } else {
            w.push_back(0);
        }
        putString(w, r.text);
    }
    t.setTextProperty(kNrTextFlow, w.data(), uint32_t(w.size()));
}

// Lines as text, pieces joined by '|', lines by '/'.
std::string linesText(NrTextField& t) {
    std::string out;
    for (const NrTextLine& line : textLayoutOf(t).lines) {
        if (!out.empty()) out += '/';
        bool firstPiece = true;
        for (const NrTextPiece& p : line.pieces) {
            if (!firstPiece) out += '|';
            out += p.text;
            firstPiece = false;
        }
    }
    return out;
}

TEST(TextLayout, WordBreakPositions) {
    const struct {
        std::string text;
        std::vector<uint64_t> breaks;
    } cases[] = {
        {"hello world", {0, 5, 6, 11}},
        // No break in front of the full-width comma.
        {"abc\xEF\xBC\x8C" "def", {0, 6, 9}},
        // Nothing to break at in CJK text: only its ends.
        {"\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89", {0, 9}},
        {"end.", {0, 4}},
        {"a  b", {0, 1, 2, 3, 4}},
        {"", {0}},
    };
    for (const auto& c : cases) {
        std::vector<uint64_t> got;
        computeWordBreaks(c.text, got);
        EXPECT_EQ(got, c.breaks) << c.text;
    }
}

// Font size 20: 10 px per code point.
TEST(TextLayout, LinesOfOneField) {
    const std::string cjk5 = "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\xE4\xBA\x94";
    const struct Case {
        const char* name;
        std::string text;
        float fieldWidth = -1;
        bool wordWrap = false;
        std::string lines;
        float measuredWidth, measuredHeight;
        uint32_t lineCount;
        size_t warnings = 0;
        float size = 20;
        float slack = 0;
    } cases[] = {
        {"one line", "abc", -1, false, "abc", 30, 20, 1},
        {"ending in a break measures a line more", "abc\n", -1, false, "abc", 30, 40, 1},
        {"CR LF is one break", "a\r\nb", -1, false, "a/b", 10, 40, 2},
        {"LF CR is one break", "a\n\rb", -1, false, "a/b", 10, 40, 2},
        {"LF LF is two", "a\n\nb", -1, false, "a//b", 10, 60, 3},
        {"CR CR is two", "a\r\rb", -1, false, "a//b", 10, 60, 3},
        {"word wrap keeps the space on the first line", "hello world", 75, true, "hello /world", 60, 40, 2},
        {"without word wrap the cut decides", "hello world", 75, false, "hello w/orld", 70, 40, 2},
        {"a prefix exactly as wide as the room fits", "ab cd", 30, true, "ab /cd", 30, 40, 2},
        {"no fitting break falls back to the cut", "abcdefgh ij", 50, true, "abcde/fgh /ij", 50, 60, 3},
        {"CJK breaks where the cut puts it", cjk5, 25, true,
         "\xE4\xB8\x80\xE4\xBA\x8C/\xE4\xB8\x89\xE5\x9B\x9B/\xE4\xBA\x94", 20, 60, 3},
        {"a field narrower than one character drops the segment", "abc", 5, false, "", 0, 20, 1, 1},
        {"field width 0 lays out nothing", "abc", 0, false, "", 0, 0, 0},
        // The measure says 30.5 for a 30 px field, the cut says it all fits: kept whole.
        {"a negative cut of text that fits keeps it whole", "abc", 30, false, "abc", 30.5f, 20, 1, 0, 20, 0.5f},
        // At size 0 nothing can be measured: the cut's "all" is an error there.
        {"a negative cut at size 0 drops the segment", "abc", -2, false, "", 0, 0, 1, 1, 0},
    };
    FixedAdvance m;
    Installed installed(&m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.slack = c.slack;
        auto t = node<NrTextField>();
        setFloat(*t, kNrTextFontSize, c.size);
        setFloat(*t, kNrTextFieldWidth, c.fieldWidth);
        setWord(*t, kNrTextWordWrap, c.wordWrap ? 1 : 0);
        setText(*t, c.text);
        LogCapture log;
        layoutTextLines(*t);
        EXPECT_EQ(linesText(*t), c.lines);
        EXPECT_FLOAT_EQ(t->slotFloat(kNrTextMeasuredWidth), c.measuredWidth);
        EXPECT_FLOAT_EQ(t->slotFloat(kNrTextMeasuredHeight), c.measuredHeight);
        EXPECT_EQ(t->slots[kNrTextLineCount], c.lineCount);
        EXPECT_EQ(log.texts("WARNING").size(), c.warnings);
        if (c.warnings) {
            EXPECT_EQ(log.texts("WARNING")[0], "getLinesArr measureText warning");
        }
        EXPECT_EQ(t->layoutDirty, 0);
    }
}

TEST(TextLayout, RunsShareLinesAndKeepTheirStyles) {
    FixedAdvance m;
    Installed installed(&m);
    auto t = node<NrTextField>();
    setFloat(*t, kNrTextFontSize, 20);
    std::vector<uint32_t> family;
    putString(family, "Field Font");
    t->setTextProperty(kNrTextFontFamily, family.data(), uint32_t(family.size()));

    // Two runs on one line, each with its own size; the run without a size takes the field's.
    setFlow(*t, {{"ab", 40}, {"cd"}});
    layoutTextLines(*t);
    ASSERT_EQ(linesText(*t), "ab|cd");
    const NrTextLine& line = textLayoutOf(*t).lines[0];
    EXPECT_EQ(line.pieces[0].style.size, 40);
    EXPECT_EQ(line.pieces[1].style.size, 20);
    EXPECT_FLOAT_EQ(line.width, 40 + 20);
    EXPECT_FLOAT_EQ(line.height, 40);  // the tallest run of the line
    EXPECT_EQ(line.byteCount, 4u);

    // A run that meets the next run on a full line goes whole to the next line, and the cut
    // measures with the field's family, not the run's.
    setFloat(*t, kNrTextFieldWidth, 35);
    setFlow(*t, {{"abc"}, {"defg", -1, 0, 0xFFFFFFFFu, "Run Font"}});
    m.cutFamilies.clear();
    layoutTextLines(*t);
    EXPECT_EQ(linesText(*t), "abc/def/g");
    ASSERT_FALSE(m.cutFamilies.empty());
    for (const std::string& f : m.cutFamilies) EXPECT_EQ(f, "Field Font");

    // A size of -1 is fixed at the first layout: a later font size does not reach the run.
    setFloat(*t, kNrTextFieldWidth, -1);
    setFlow(*t, {{"ab", -1}, {"cd"}});
    layoutTextLines(*t);
    setFloat(*t, kNrTextFontSize, 40);
    layoutTextLines(*t);
    EXPECT_EQ(textLayoutOf(*t).lines[0].pieces[0].style.size, 20);
    EXPECT_EQ(textLayoutOf(*t).lines[0].pieces[1].style.size, 40);
}

TEST(TextLayout, LayoutIsLazyUntilAChange) {
    FixedAdvance m;
    Installed installed(&m);
    auto t = node<NrTextField>();
    setText(*t, "abc");
    EXPECT_FLOAT_EQ(t->getWidth(), 45);  // default size 30: the width query lays out
    const size_t measured = m.measuredFamilies.size();
    EXPECT_FLOAT_EQ(t->getWidth(), 45);
    EXPECT_FLOAT_EQ(t->getHeight(), 30);
    EXPECT_EQ(m.measuredFamilies.size(), measured);
    setText(*t, "abcd");
    EXPECT_FLOAT_EQ(t->getWidth(), 60);
}

TEST(TextLayout, HeightsScrollingAndAlignment) {
    FixedAdvance m;
    Installed installed(&m);
    const struct Case {
        const char* name;
        std::string text;
        float fieldWidth, fieldHeight;
        int32_t lineSpacing, type, multiline, scrollV;
        uint32_t align, verticalAlign;
        float textHeight;
        int32_t firstLine;
        float hFactor, vFactor;
        // The placements' (x, centre y) in order.
        std::vector<std::pair<float, float>> placements;
    } cases[] = {
        {"empty text: minus the spacing", "", -1, -1, 4, 0, 0, 0, 0, 0, -4, 0, 0, 0, {}},
        {"spacing between lines", "ab\ncd", -1, -1, 5, 0, 1, 0, 0, 0, 45, 0, 0, 0, {{0, 10}, {0, 35}}},
        {"middle of a taller field", "ab\ncd", 100, 100, 0, 0, 1, 0, 0, 2, 40, 0, 0, 0.5f, {{0, 40}, {0, 60}}},
        {"bottom of a taller field", "ab", 100, 100, 0, 0, 1, 0, 0, 1, 20, 0, 0, 1, {{0, 90}}},
        {"centre and right", "ab\nabcd", 100, -1, 0, 0, 1, 0, 2, 0, 40, 0, 0.5f, 0, {{40, 10}, {30, 30}}},
        {"right", "ab", 100, -1, 0, 0, 1, 0, 1, 0, 20, 0, 1, 0, {{80, 10}}},
        {"scrollV on a field taller than its text starts at 0", "a\nb\nc", 50, 100, 0, 0, 1, 3, 0, 0, 60, 0, 0, 0,
         {{0, 10}, {0, 30}, {0, 50}}},
        // From line 2 (index); the next line still shows while its middle is inside the field.
        {"scrollV on a shorter field", "a\nb\nc\nd", 50, 30, 0, 0, 1, 3, 0, 0, 80, 2, 0, 0, {{0, 10}, {0, 30}}},
        {"lines whose middle is below the field are not placed", "a\nb\nc", 50, 25, 0, 0, 1, 0, 0, 0, 60, 0, 0, 0,
         {{0, 10}}},
        {"single-line input: font size, first line, left", "ab\ncd", 100, 100, 0, 1, 0, 0, 2, 2, 20, 0, 0, 0.5f,
         {{0, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = node<NrTextField>();
        setFloat(*t, kNrTextFontSize, 20);
        setFloat(*t, kNrTextFieldWidth, c.fieldWidth);
        setFloat(*t, kNrTextFieldHeight, c.fieldHeight);
        setWord(*t, kNrTextLineSpacing, uint32_t(c.lineSpacing));
        setWord(*t, kNrTextType, uint32_t(c.type));
        setWord(*t, kNrTextMultiline, uint32_t(c.multiline));
        setWord(*t, kNrTextScrollV, uint32_t(c.scrollV));
        setWord(*t, kNrTextAlign, c.align);
        setWord(*t, kNrTextVerticalAlign, c.verticalAlign);
        setText(*t, c.text);
        EXPECT_FLOAT_EQ(textFieldTextHeight(*t), c.textHeight);
        EXPECT_EQ(firstVisibleLine(*t), c.firstLine);
        EXPECT_FLOAT_EQ(horizontalAlignFactor(*t), c.hFactor);
        EXPECT_FLOAT_EQ(verticalAlignFactor(*t), c.vFactor);
        placeTextPieces(*t, nullptr);
        std::vector<std::pair<float, float>> got;
        for (const NrTextPlacement& p : textLayoutOf(*t).placements) got.push_back({p.x, p.y});
        EXPECT_EQ(got, c.placements);
    }
}

// Paths as text: "M x y", "L x y".
std::string pathText(const NrGraphicsRecord& r) {
    std::string out;
    for (size_t i = 0; i + 2 < r.path.size(); i += 3) {
        if (!out.empty()) out += ' ';
        out += (r.path[i] == 1 ? "M" : r.path[i] == 2 ? "L" : "?") + std::to_string(int(r.path[i + 1])) + "," +
               std::to_string(int(r.path[i + 2]));
    }
    return out;
}

TEST(TextLayout, DecorationsAndRasterBounds) {
    FixedAdvance m;
    Installed installed(&m);
    auto t = node<NrTextField>();
    setFloat(*t, kNrTextFontSize, 20);
    setFloat(*t, kNrTextFieldWidth, 100);
    setFloat(*t, kNrTextFieldHeight, 20);
    setWord(*t, kNrTextBorder, 1);
    setWord(*t, kNrTextBorderColor, 0x00FF00);
    setWord(*t, kNrTextBackground, 1);
    setWord(*t, kNrTextBackgroundColor, 0x102030);
    // Two underlined runs of two colours, then one more of the second colour.
    setFlow(*t, {{"ab", 20, 1, 0xFF0000}, {"cd", 20, 1, 0x0000FF}, {"e", 20, 1, 0x0000FF}});
    updateTextDisplay(*t);

    NrShape* d = textLayoutOf(*t).decoration.get();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ownerId, t->id);
    ASSERT_EQ(d->records.size(), 4u);
    auto& fill = static_cast<NrSolidFillRecord&>(*d->records[0]);
    EXPECT_EQ(fill.recordKind, kNrSolidFill);
    EXPECT_EQ(fill.color, 0x102030FFu);
    auto& border = static_cast<NrStrokeRecord&>(*d->records[1]);
    EXPECT_EQ(border.thickness, 1);
    EXPECT_EQ(border.color, 0x00FF00FFu);
    EXPECT_NE(pathText(border).find("L99,0 L99,19 L0,19"), std::string::npos) << pathText(border);
    auto& red = static_cast<NrStrokeRecord&>(*d->records[2]);
    auto& blue = static_cast<NrStrokeRecord&>(*d->records[3]);
    EXPECT_EQ(red.thickness, 2);
    EXPECT_EQ(red.color, 0xFF0000FFu);
    EXPECT_EQ(blue.color, 0x0000FFFFu);
    // Underlines at the line's bottom, one per piece; one record per colour change.
    EXPECT_NE(pathText(red).find("M0,20 L20,20"), std::string::npos) << pathText(red);
    EXPECT_NE(pathText(blue).find("M20,20 L40,20 M40,20 L50,20"), std::string::npos) << pathText(blue);

    // Border on, stroke 0, field 100 x 20: the raster covers -2, -2 to 106 x 26.
    EXPECT_EQ(textRasterBounds(*t), (NrRect{-2, -2, 106, 26}));
    EXPECT_EQ(t->layout[0], -2);
    EXPECT_EQ(t->layout[2], 106);
    EXPECT_EQ(t->layout[3], 26);
    setFloat(*t, kNrTextStroke, 2);
    EXPECT_EQ(textRasterBounds(*t), (NrRect{-6, -6, 114, 34}));

    // Redrawn without decorations: the shape stays, empty.
    setWord(*t, kNrTextBorder, 0);
    setWord(*t, kNrTextBackground, 0);
    setFlow(*t, {{"ab"}});
    updateTextDisplay(*t);
    EXPECT_EQ(textLayoutOf(*t).decoration.get(), d);
    EXPECT_TRUE(d->records.empty());
    // The decoration is the field's, not the script's: an id lookup cannot destroy it.
    EXPECT_FALSE(destroyNode(d->id, nullptr));
}

TEST(TextLayout, WithoutAMeasurerWidthsAreTenAndCutsOne) {
    LogCapture log;
    EXPECT_EQ(measureTextWidthWith("abc", "Arial", false, false, 20), 10);
    EXPECT_EQ(cutTextWithWidth("abc", "Arial", false, false, 5, 20), 1);
    EXPECT_EQ(log.texts("ERROR"), (std::vector<std::string>{"sys_measureTextWidth: renderer is null",
                                                              "sys_cutTextWithWidth: renderer is null"}));
}

// The script's queries lay the text out themselves: nothing has to draw the field first.
TEST(TextLayout, TextQueriesLayOut) {
    FixedAdvance m;
    Installed installed(&m);
    NativeRender::init();
    NrDisplayObject* n = makeNodeForType(7, NativeRender::holder());
    ASSERT_NE(n, nullptr);
    auto* t = static_cast<NrTextField*>(n);
    setFloat(*t, kNrTextFontSize, 20);
    setWord(*t, kNrTextLineSpacing, 6);
    setText(*t, "abc\nde");
    EXPECT_FLOAT_EQ(NativeRender::getTextWidth(int32_t(t->id)), 30);
    EXPECT_FLOAT_EQ(NativeRender::getTextHeight(int32_t(t->id)), 46);
    EXPECT_FLOAT_EQ(NativeRender::getTextFieldWidth(int32_t(t->id)), 30);
    EXPECT_FLOAT_EQ(NativeRender::getTextFieldHeight(int32_t(t->id)), 46);
    destroyNode(t->id, nullptr);
    NativeRender::shutdown();
}

}  // namespace
}  // namespace velto::test
