/*
 * Stores a text field's properties and rich-text runs from command words, and flags the layout as
 * stale when they change. Numeric properties sit in slots as raw 32-bit words, floats by their bit
 * pattern, while strings and runs have their own members. Readers of command data stay within the
 * word count they are given and report how many words they used, 0 meaning that nothing was taken.
 */
#include "runtime/render/display/model/display_text.h"

#include <cstring>

#include "runtime/render/display/model/command_words.h"
#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/display/model/display_text_layout.h"

namespace velto {

uint32_t textColorToRgba(uint32_t value) {
    // Tested first because -1 is also above 0xFFFFFF and would come out as opaque white. Opaque
    // black is 0x000000FF, so 0 stays free to mean unset.
    if (value == 0xFFFFFFFFu) return 0;
    if (value > 0xFFFFFF) return (value << 8) | 0xFF0000FFu;
    return (value << 8) | 0xFF;
}

// The NUL takes part in the count: "abc" uses 1 word, "abcd" uses 2. Success is therefore at least
// 1, and on 0 out is left as it was.
uint32_t readWordString(const uint32_t* words, uint64_t avail, std::string& out) {
    if (!words || avail == 0) return 0;
    const char* bytes = reinterpret_cast<const char*>(words);
    const void* nul = std::memchr(bytes, 0, size_t(avail) * 4);
    if (!nul) return 0;
    size_t length = size_t(static_cast<const char*>(nul) - bytes);
    out.assign(bytes, length);
    return uint32_t(length / 4 + 1);
}

NrTextField::NrTextField() : NrDisplayObject(kNrTextField) {
    slots[kNrTextFontSize] = floatWord(30);
    slots[kNrTextColor] = 0xFFFFFFFFu;
    // -1 stands for an automatic size, which getWidth and getHeight take from the laid-out text.
    slots[kNrTextFieldWidth] = floatWord(-1);
    slots[kNrTextFieldHeight] = floatWord(-1);
    slots[kNrTextBackgroundColor] = 0xFFFFFF;
    defaultStyle.textColor = 0xFFFFFFFFu;
    defaultStyle.fontName = "Arial";
    textFlow.emplace_back();
}

NrTextField::~NrTextField() {
    if (textData) textData->release();
    textData = nullptr;
}

float NrTextField::slotFloat(uint32_t slot) const { return wordFloat(slots[slot]); }

void NrTextField::setWidth(float value) {
    explicitWidth = value;
    markDirty(this, true);
    // Setting the same width again must not force a new layout; the node itself is marked either
    // way.
    if (slotFloat(kNrTextFieldWidth) != value) {
        layoutDirty = 1;
        renderDirty = 1;
        slots[kNrTextFieldWidth] = floatWord(value);
        if (inputViewSize) inputViewSize[0] = value;
    }
}

void NrTextField::setHeight(float value) {
    explicitHeight = value;
    markDirty(this, true);
    if (slotFloat(kNrTextFieldHeight) != value) {
        layoutDirty = 1;
        renderDirty = 1;
        slots[kNrTextFieldHeight] = floatWord(value);
        if (inputViewSize) inputViewSize[1] = value;
    }
}

// An automatic size is the laid-out text's: laying out here keeps every measure current.
float NrTextField::getWidth() {
    float w = slotFloat(kNrTextFieldWidth);
    if (w != -1) return w;
    layoutTextLines(*this);
    return slotFloat(kNrTextMeasuredWidth);
}
float NrTextField::getHeight() {
    float h = slotFloat(kNrTextFieldHeight);
    return h != -1 ? h : textFieldTextHeight(*this);
}

void NrTextField::measureContentBounds(NrRect& r, bool) { r = {0, 0, getWidth(), getHeight()}; }

uint32_t NrTextField::setTextProperty(uint32_t property, const uint32_t* data, uint32_t n) {
    layoutDirty = 1;
    renderDirty = 1;
    switch (property) {
        case kNrTextFontFamily:
        case kNrTextText: {
            std::string s;
            uint32_t used = readWordString(data, n, s);
            if (!used) return 0;
            if (property == kNrTextFontFamily) {
                fontName = resolveCustomFont(s);
            } else {
                text = s;
                // Plain text replaces any rich text with a single run in the default style.
                textFlow.clear();
                textFlow.push_back({std::move(s), nullptr});
            }
            return used;
        }
        case kNrTextFlow:
            return setTextFlow(data, n);
        case kNrTextMeasuredWidth:
        case kNrTextMeasuredHeight:
        case 14:
        case kNrTextLineCount:
            return 0;  // the layout's own slots
        default:
            break;
    }
    // Guards both the write into slots and the read of data[0].
    if (property >= kNrTextPropertyCount || n < 1) return 0;
    uint32_t w = data[0];
    if (property == kNrTextColor || property == kNrTextStrokeColor) w = textColorToRgba(w);
    slots[property] = w;
    return 1;
}

// Layout is a count, then per run a flag word, with flag 1 seven style words and a font name, and
// last the text. One unstyled "Hi" uses 3 words; styled with font "Arial" it uses 12. The old runs
// go first, so broken data leaves just the runs completed before it.
uint32_t NrTextField::setTextFlow(const uint32_t* data, uint32_t n) {
    textFlow.clear();
    if (n < 1) return 0;
    int32_t count = int32_t(data[0]);
    uint64_t pos = 1;
    // Every element takes at least one word, so a count larger than the words only ends the
    // loop early; a string without its NUL inside the command ends it too.
    for (int32_t i = 0; i < count && pos < n; ++i) {
        std::unique_ptr<NrTextStyle> style;
        if (data[pos++] == 1) {
            // pos never passes n, so the unsigned subtraction cannot wrap.
            if (n - pos < 7) break;
            const uint32_t* w = data + pos;
            style = std::make_unique<NrTextStyle>();
            style->textColor = textColorToRgba(w[0]);
            style->strokeColor = textColorToRgba(w[1]);
            style->size = wordFloat(w[2]);
            style->stroke = wordFloat(w[3]);
            style->bold = int32_t(w[4]);
            style->italic = int32_t(w[5]);
            style->underline = int32_t(w[6]);
            // Inherited values are copied from the field now, so changing its stroke, bold or
            // italic later does not reach this run.
            if (style->stroke == -1) style->stroke = slotFloat(kNrTextStroke);
            if (style->bold == -1) style->bold = slotInt(kNrTextBold);
            if (style->italic == -1) style->italic = slotInt(kNrTextItalic);
            pos += 7;
            uint32_t used = readWordString(data + pos, n - pos, style->fontName);
            if (!used) break;
            pos += used;
            if (style->fontName.empty()) style->fontName = fontName;
        }
        std::string runText;
        uint32_t used = readWordString(data + pos, n - pos, runText);
        if (!used) break;
        pos += used;
        textFlow.push_back({std::move(runText), std::move(style)});
    }
    return uint32_t(pos);
}

void NrTextField::setIsTyping(bool typing) {
    isTyping = typing ? 1 : 0;
    layoutDirty = 1;
    renderDirty = 1;
    markDirty(this, true);
}

// Drops the laid-out object but keeps text, runs and slots; both flags are set so that the stale
// layout is not taken as current.
void NrTextField::disposeTextData() {
    layoutDirty = 1;
    renderDirty = 1;
    if (textData) textData->release();
    textData = nullptr;
}

}  // namespace velto
