/*
 * Turns a text field's runs into measured lines and then positioned pieces, and builds the shape
 * holding its background, border and underlines. updateTextDisplay drives this: placeTextPieces
 * has layoutTextLines rebuild the lines if the field is marked dirty, applies scroll and alignment
 * and collects underlines; updateTextDecorations draws those, and textRasterBounds gives the
 * drawing box. Results live in the NrTextLayout hung on the field, while measured size and line
 * count go back into the field's slots. Placements point into the lines' pieces, so they hold good
 * until the next layout. The height, scroll and alignment helpers start the layout themselves
 * where they need it.
 */
#include "runtime/render/display/model/display_text_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "runtime/core/logger.h"
#include "runtime/render/display/model/command_words.h"
#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/display/model/display_shape.h"

namespace velto {

namespace {

TextMeasurer* gMeasurer = nullptr;
RendererTextMeasurerSource gRendererMeasurerSource = nullptr;

// Below this a font size measures nothing, so "everything fits" from the cut is an error.
constexpr float kSizeEpsilon = 1.1920929e-7f;

enum : uint32_t { kAlignRight = 1, kAlignCenter = 2 };
enum : uint32_t { kVAlignBottom = 1, kVAlignMiddle = 2 };

// ASCII only: the bytes of other UTF-8 characters count as non-word. Chinese text without spaces
// therefore has no word boundary inside it, and layoutTextLines ends up cutting it at a character.
bool isWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isSpaceByte(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Closing punctuation a line must not start with: every byte of its UTF-8 form is excluded, so
// a break is never put in front of (or inside) one of these characters.
const std::array<bool, 256>& excludedBytes() {
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        // Marks are entered byte by byte, so a character that shares a byte with one is held back
        // too: 。 is E3 80 82, so no word boundary is accepted in front of a kana, whose first byte
        // is also E3.
        const char* marks[] = {"。", "，", "！", "、", "》", "…", "）", ")", "}", "”", "】",
                               ".", ",", "!", "?", "]", ":"};
        for (const char* m : marks)
            for (const char* p = m; *p; ++p) t[static_cast<unsigned char>(*p)] = true;
        return t;
    }();
    return table;
}

bool isInputSingleLine(NrTextField& f) {
    return f.slotInt(kNrTextType) == 1 && f.slotInt(kNrTextMultiline) == 0;
}

void setSlotFloat(NrTextField& f, uint32_t slot, float v) { f.slots[slot] = floatWord(v); }

}  // namespace

void setTextMeasurer(TextMeasurer* measurer) { gMeasurer = measurer; }
void setRendererTextMeasurerSource(RendererTextMeasurerSource source) {
    gRendererMeasurerSource = source;
}
// The source is asked on each call and its answer is not kept, so a renderer that comes or goes is
// noticed by the next measurement.
TextMeasurer* rendererTextMeasurer() {
    return gRendererMeasurerSource ? gRendererMeasurerSource() : nullptr;
}
TextMeasurer* textMeasurer() { return gMeasurer ? gMeasurer : rendererTextMeasurer(); }

NrTextLayout::NrTextLayout() = default;
// The layout holds a count on the raster and gives it back here; other holders may still be using
// the pixels.
NrTextLayout::~NrTextLayout() {
    if (raster) raster->release();
}

NrTextLayout& textLayoutOf(NrTextField& field) {
    // textData is only ever made here, so a present one is ours.
    if (!field.textData) field.textData = new NrTextLayout();
    return *static_cast<NrTextLayout*>(field.textData);
}

// A position p (searching from s) may break a line when it lies on a word boundary (p > s), or
// in front of white space, and is not in front of an excluded byte. Each step advances s to the
// position found (by one when it is s itself), so the scan is linear in the text.
void computeWordBreaks(std::string_view text, std::vector<uint64_t>& out) {
    const auto& excluded = excludedBytes();
    const uint64_t n = text.size();
    auto byte = [&](uint64_t i) { return static_cast<unsigned char>(text[i]); };
    auto boundary = [&](uint64_t p) {
        const bool before = p > 0 && isWordByte(byte(p - 1));
        const bool after = p < n && isWordByte(byte(p));
        return before != after;
    };
    // Positions are appended, so the caller clears out first. "ab cd" gives 0, 2, 3, 5: before the
    // space, after it, and the end.
    out.push_back(0);
    uint64_t s = 0;
    for (;;) {
        uint64_t found = UINT64_MAX;
        for (uint64_t p = s; p <= n; ++p) {
            // Passed over even where a word boundary lies in front of the byte: "ab, cd" gives 0,
            // 3, 4, 6, which keeps the comma with its word.
            if (p < n && excluded[byte(p)]) continue;
            if ((p > s && boundary(p)) || (p < n && isSpaceByte(byte(p)))) {
                found = p;
                break;
            }
        }
        if (found == UINT64_MAX) break;
        // White space at s itself would be found again without end; the step of one byte moves
        // past it and puts a break right behind it.
        const uint64_t d = found == s ? 1 : found - s;
        s += d;
        out.push_back(s);
        if (s >= n) break;
    }
    // Text whose last bytes offer no break, such as "a.", still needs its length as the final
    // entry: 0, 2.
    if (n > out.back()) out.push_back(n);
}

float measureTextWidthWith(std::string_view text, const std::string& family, bool bold,
                           bool italic, float size) {
    TextMeasurer* m = textMeasurer();
    if (!m) {
        nativeLog(LogError, "sys_measureTextWidth: renderer is null");
        return 10.0f;
    }
    return m->measureText(text, family, bold, italic, size);
}

int32_t cutTextWithWidth(std::string_view text, const std::string& family, bool bold,
                         bool italic, float width, float size) {
    TextMeasurer* m = textMeasurer();
    if (!m) {
        nativeLog(LogError, "sys_cutTextWithWidth: renderer is null");
        return 1;
    }
    const uint32_t k = m->fitTextLength(text, family, bold, italic, size, width);
    // Has to come before the clamp, which would turn 0xFFFFFFFF into INT32_MAX, and
    // layoutTextLines would take that for an ordinary cut.
    if (k == 0xFFFFFFFFu) return -1;
    // The clamp keeps a huge count from turning negative and being read as -1.
    return k > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(k);
}

float measureWithStyle(std::string_view text, const NrTextStyle& style) {
    return measureTextWidthWith(text, resolveCustomFont(style.fontName), style.bold == 1,
                                style.italic == 1, style.size);
}

// Takes the runs in order, splits each at line breaks into segments and fills lines greedily: a
// segment goes in whole if it fits, else up to the last word break that fits, else up to a
// character cut. A line stays open across runs, so several styles can share it.
void layoutTextLines(NrTextField& field) {
    if (field.layoutDirty == 0) return;
    field.layoutDirty = 0;
    NrTextLayout& L = textLayoutOf(field);
    // Placements hold pointers into the pieces of the lines, so they must not outlast them.
    L.placements.clear();
    L.lines.clear();

    NrTextStyle& def = field.defaultStyle;
    def.textColor = field.slots[kNrTextColor];
    def.strokeColor = field.slots[kNrTextStrokeColor];
    def.size = field.slotFloat(kNrTextFontSize);
    def.stroke = field.slotFloat(kNrTextStroke);
    def.bold = field.slotInt(kNrTextBold);
    def.italic = field.slotInt(kNrTextItalic);
    if (!field.fontName.empty()) def.fontName = field.fontName;

    float measuredW = 0, measuredH = 0;
    const float fieldW = field.slotFloat(kNrTextFieldWidth);
    const bool wordWrap = field.slotInt(kNrTextWordWrap) >= 1;
    auto finish = [&] {
        setSlotFloat(field, kNrTextMeasuredWidth, measuredW);
        setSlotFloat(field, kNrTextMeasuredHeight, measuredH);
        field.slots[kNrTextLineCount] = uint32_t(std::min<size_t>(L.lines.size(), INT32_MAX));
    };
    if (fieldW == 0) {
        finish();
        return;
    }

    // Lines the text has called for so far. A record is made when text arrives for it, so after a
    // trailing line break this stays one ahead of lines.size().
    uint64_t linesNeeded = 1;
    float W = 0, H = 0;
    uint64_t N = 0;
    std::vector<uint64_t> breaks;
    for (NrTextRun& run : field.textFlow) {
        const std::string& s = run.text;
        if (s.empty()) {
            measuredW = std::max(measuredW, W);
            measuredH += H;
            continue;
        }
        breaks.clear();
        if (wordWrap) computeWordBreaks(s, breaks);
        NrTextStyle& style = run.style ? *run.style : def;
        // -1 means the field's font size. The resolved size is written into the run's own style,
        // and the pieces copy it from there.
        if (style.size == -1) style.size = def.size;

        auto append = [&](uint64_t from, uint64_t count, float width) {
            L.lines.back().pieces.push_back({s.substr(from, count), style, width});
            W += width;
            N += count;
        };
        uint64_t pos = 0;
        while (pos < s.size()) {
            uint64_t end = s.find_first_of("\r\n", pos);
            if (end == std::string::npos) end = s.size();
            // The totals restart here rather than when the old line closes, because the step after
            // the run loop still reads them.
            if (linesNeeded > L.lines.size()) {
                L.lines.emplace_back();
                W = H = 0;
                N = 0;
            }
            // Raised before anything is placed, so an empty line between two line breaks gets a
            // height as well.
            H = std::max(H, style.size);
            const std::string_view segment = std::string_view(s).substr(pos, end - pos);
            const float w = measureWithStyle(segment, style);
            const float room = fieldW - W;
            uint64_t consumed = 0;
            if (fieldW == -1 || W + w <= fieldW) {
                append(pos, segment.size(), w);
                consumed = segment.size();
            } else {
                bool done = false;
                if (wordWrap && !breaks.empty()) {
                    // Positions strictly inside the segment; the widest prefix that fits.
                    auto lo = std::upper_bound(breaks.begin(), breaks.end(), pos);
                    // The bounds leave out a break at pos, which would give an empty prefix, and
                    // one at end, which is the whole segment already found too wide.
                    auto hi = std::lower_bound(lo, breaks.end(), end);
                    // Halving relies on a longer prefix not measuring narrower. With "ab cd", 10
                    // per character and a width of 35, the candidates are 2 and 3; 20 fits, then
                    // 30 fits, so the line takes "ab " and "cd" starts the next.
                    int64_t a = 0, b = int64_t(hi - lo) - 1, best = -1;
                    while (a <= b) {
                        const int64_t mid = a + (b - a) / 2;
                        const uint64_t p = lo[mid];
                        if (measureWithStyle(segment.substr(0, p - pos), style) <= room) {
                            best = mid;
                            a = mid + 1;
                        } else {
                            b = mid - 1;
                        }
                    }
                    if (best >= 0) {
                        const uint64_t count = lo[best] - pos;
                        append(pos, count, measureWithStyle(segment.substr(0, count), style));
                        consumed = count;
                        done = true;
                    }
                }
                if (!done) {
                    const int32_t k = cutTextWithWidth(segment, field.fontName, style.bold == 1,
                                                       style.italic == 1, room, style.size);
                    if (k >= 1) {
                        const uint64_t count = std::min<uint64_t>(uint64_t(k), segment.size());
                        append(pos, count, measureWithStyle(segment.substr(0, count), style));
                        consumed = count;
                    } else if (k == 0 && W > 0) {
                        // The test for W > 0 keeps this from repeating: on the fresh line W is 0,
                        // so a second answer of 0 goes to the warning branch instead of opening
                        // lines without end.
                        consumed = 0;  // the whole segment starts the next line
                    } else if (k < 0 && !segment.empty() && style.size > kSizeEpsilon) {
                        // The font services answer "all of it" when the segment fits after
                        // all (the cut measures a little differently): keep it whole.
                        append(pos, segment.size(), w);
                        consumed = segment.size();
                    } else {
                        nativeLog(LogWarning, "%s measureText warning", "getLinesArr");
                        consumed = segment.size();  // dropped
                    }
                }
            }
            pos += consumed;
            // Text left before the line break means the width ran out, so the line is closed and
            // the rest goes to a new one. Reaching the end of the run leaves it open for the next
            // run.
            const bool remainder = pos < end;
            if (remainder || end < s.size()) {
                NrTextLine& line = L.lines.back();
                line.width = W;
                line.height = H;
                line.byteCount = N;
                measuredW = std::max(measuredW, W);
                measuredH += H;
                ++linesNeeded;
            }
            if (!remainder) {
                if (end >= s.size()) break;
                // Two different break characters in a row, CR LF or LF CR, are one line break; two
                // equal ones are two, with an empty line between.
                const char first = s[end];
                pos = end + 1;
                if (pos < s.size() && (s[pos] == '\r' || s[pos] == '\n') && s[pos] != first) ++pos;
            }
        }
    }
    if (!field.textFlow.empty() && !field.textFlow.back().text.empty() && !L.lines.empty()) {
        // The current line records again: a text ending in a line break is measured one line
        // taller than its line records.
        NrTextLine& line = L.lines.back();
        // At size 20, "a" followed by a line break ends with one record of height 20 and a
        // measured height of 40.
        line.width = W;
        line.height = H;
        line.byteCount = N;
        measuredW = std::max(measuredW, W);
        measuredH += H;
    }
    finish();
}

float textFieldTextHeight(NrTextField& field) {
    if (isInputSingleLine(field)) return field.slotFloat(kNrTextFontSize);
    layoutTextLines(field);
    const int64_t lines = int64_t(textLayoutOf(field).lines.size());
    // Three lines of 20 with a spacing of 5 give 60 + 2 * 5 = 70. The product is taken in 64 bits
    // so that it cannot overflow.
    const int64_t gaps = (lines - 1) * int64_t(field.slotInt(kNrTextLineSpacing));
    return field.slotFloat(kNrTextMeasuredHeight) + float(gaps);
}

// The scroll slot counts from 1 and the result from 0: scroll 3 gives index 2, or the last line if
// there are fewer. A multiline field scrolls only while its text is taller than the field, and a
// height of -1 turns scrolling off.
int32_t firstVisibleLine(NrTextField& field) {
    const float fieldH = field.slotFloat(kNrTextFieldHeight);
    if (fieldH == -1) return 0;
    layoutTextLines(field);
    const int64_t count = int64_t(textLayoutOf(field).lines.size());
    const int64_t s = std::max<int64_t>(int64_t(field.slotInt(kNrTextScrollV)) - 1, 0);
    int64_t first;
    if (field.slotInt(kNrTextMultiline) != 0)
        first = textFieldTextHeight(field) > fieldH ? std::min(s, count - 1) : 0;
    else
        first = count >= 1 ? std::min(s, count - 1) : s;
    return int32_t(std::clamp<int64_t>(first, 0, INT32_MAX));
}

float verticalAlignFactor(NrTextField& field) {
    const float fieldH = field.slotFloat(kNrTextFieldHeight);
    if (fieldH == -1 || textFieldTextHeight(field) >= fieldH) return 0;
    switch (field.slots[kNrTextVerticalAlign]) {
        case kVAlignMiddle: return 0.5f;
        case kVAlignBottom: return 1;
        default: return 0;
    }
}

// The share of a line's free width that goes to its left. A single-line input that has broken into
// two or more lines is set left whatever its alignment slot holds.
float horizontalAlignFactor(NrTextField& field) {
    if (isInputSingleLine(field)) {
        layoutTextLines(field);
        if (textLayoutOf(field).lines.size() >= 2) return 0;
    }
    switch (field.slots[kNrTextAlign]) {
        case kAlignCenter: return 0.5f;
        case kAlignRight: return 1;
        default: return 0;
    }
}

void placeTextPieces(NrTextField& field, std::vector<NrUnderline>* underlines) {
    layoutTextLines(field);
    NrTextLayout& L = textLayoutOf(field);
    // Needed although the layout clears them too: layoutTextLines returns early on a clean field,
    // and a repeated call would append each piece again.
    L.placements.clear();
    const float fieldW = field.slotFloat(kNrTextFieldWidth);
    const float FW = fieldW == -1 ? field.slotFloat(kNrTextMeasuredWidth) : fieldW;
    const float TH = textFieldTextHeight(field);
    const size_t first = size_t(firstVisibleLine(field));
    const float FH = field.slotFloat(kNrTextFieldHeight);
    float y = 0;
    // A field 100 high with 60 of text and middle alignment starts at (100 - 60) * 0.5 = 20.
    if (FH != -1 && FH > TH) y = (FH - TH) * verticalAlignFactor(field);
    const float hf = horizontalAlignFactor(field);
    const bool singleInput = isInputSingleLine(field);
    const float spacing = float(field.slotInt(kNrTextLineSpacing));
    for (size_t i = first; i < L.lines.size(); ++i) {
        const NrTextLine& line = L.lines[i];
        const float h = line.height;
        // A line is dropped once its middle lies below the field: with lines of 20 in a field of
        // 50, the third at y 40 stays (40 + 10 = 50) and the fourth goes. The first visible line
        // is placed in any case.
        if (i != first && (singleInput || (FH != -1 && y + h / 2 > FH))) break;
        float x = std::round(hf * (FW - line.width));
        for (const NrTextPiece& piece : line.pieces) {
            const float size = piece.style.size > 0 ? piece.style.size : field.slotFloat(kNrTextFontSize);
            // Sets smaller pieces on the bottom of the line: size 12 in a line of 20 is centred at
            // y + 10 + 4 = y + 14, so its box runs from y + 8 to y + 20.
            L.placements.push_back({x, y + h / 2 + (h - size) / 2, &piece});
            if (piece.style.underline == 1 && underlines) {
                const uint32_t color = piece.style.textColor ? piece.style.textColor
                                                             : field.defaultStyle.textColor;
                underlines->push_back({saturatingInt32(x), saturatingInt32(y + h),
                                       saturatingInt32(piece.width), color});
            }
            x += piece.width;
        }
        y = y + h + spacing;
    }
}

void updateTextDecorations(NrTextField& field, const std::vector<NrUnderline>& underlines) {
    NrTextLayout& L = textLayoutOf(field);
    const bool background = field.slotInt(kNrTextBackground) == 1;
    const bool border = field.slotInt(kNrTextBorder) == 1;
    if (L.decoration) {
        NrShape& d = *L.decoration;
        d.setGraphicsClear();
        d.minX = d.minY = 4096;
        d.maxX = d.maxY = -4096;
        d.contentBounds = {};
        d.penX = d.penY = 0;
        d.penInBounds = 1;
        d.strokeExpandBefore = d.strokeExpandAfter = 0;
    }
    // Comes after the reset, so a field that has lost its decorations keeps an emptied shape, not
    // the old drawing.
    if (underlines.empty() && !background && !border) return;
    if (!L.decoration) {
        L.decoration = std::make_unique<NrShape>();
        // Never a child and never destroyed by id: the field owns it.
        L.decoration->isInnerShape = true;
    }
    NrShape& d = *L.decoration;
    d.ownerId = field.id;
    const float w = field.getWidth(), h = field.getHeight();
    if (background) {
        // The colour passed is a placeholder; the converted one is written into the record that
        // this call makes current, which is also what makes the cast valid.
        d.setBeginFill(0, 1);
        static_cast<NrSolidFillRecord*>(d.currentFill)->color =
            textColorToRgba(field.slots[kNrTextBackgroundColor]);
        d.setDrawRect(0, 0, w, h);
        // Ended before the border, whose rectangle would otherwise be filled too.
        d.setEndFill();
    }
    if (border) {
        d.setLineStyle(1, 0, 1);
        static_cast<NrStrokeRecord*>(d.currentStroke)->color =
            textColorToRgba(field.slots[kNrTextBorderColor]);
        d.setDrawRect(0, 0, w - 1, h - 1);
    }
    // A flag, since 0 can be an underline's colour: compared with last alone, a first underline of
    // colour 0 would keep the border's stroke.
    bool haveColor = false;
    uint32_t last = 0;
    for (const NrUnderline& u : underlines) {
        if (!haveColor || u.color != last) {
            d.setLineStyle(2, 0, 1);
            static_cast<NrStrokeRecord*>(d.currentStroke)->color = u.color;
            last = u.color;
            haveColor = true;
        }
        d.setMoveTo(float(u.x), float(u.y));
        d.setLineTo(float(u.x) + float(u.width), float(u.y));
    }
}

// Leaves a margin of 2 * stroke + 2 around the content. For 100 wide with stroke 2 and no border,
// the width is 100 + 8 + 4 = 112 from x = -6, so it ends at 106, 6 past the content.
NrRect textRasterBounds(NrTextField& field) {
    NrRect r;
    field.measureContentBounds(r, false);
    const float stroke = field.slotFloat(kNrTextStroke);
    if (field.slotInt(kNrTextBorder) == 1) {
        r.width += 2;
        r.height += 2;
    }
    if (stroke * 2 > 0) {
        r.width += 4 * stroke;
        r.height += 4 * stroke;
    }
    r.x = r.y = -(2 * stroke + 2);
    r.width = std::ceil(r.width) + 4;
    r.height = std::ceil(r.height) + 4;
    return r;
}

void updateTextDisplay(NrTextField& field) {
    const bool input = field.slotInt(kNrTextType) == 1;
    if (input && field.isTyping) {
        // While the user types, the pieces are taken away but background and border stay; the
        // drawing box keeps its last values.
        textLayoutOf(field).placements.clear();
        updateTextDecorations(field, {});
        return;
    }
    if (!input && field.slotFloat(kNrTextFieldWidth) == 0) return;
    std::vector<NrUnderline> underlines;
    placeTextPieces(field, &underlines);
    updateTextDecorations(field, underlines);
    const NrRect r = textRasterBounds(field);
    field.layout[0] = r.x;
    field.layout[1] = r.y;
    field.layout[2] = std::ceil(r.width);
    field.layout[3] = std::ceil(r.height);
}

}  // namespace velto
