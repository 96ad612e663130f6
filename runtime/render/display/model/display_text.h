#pragma once
// NrTextField's stored state: the 28 property slots of command 151, the font name, the text and
// its rich-text runs with their styles, and the dirty flags the text layout reads. Layout,
// measuring and drawing belong to the renderer's text layout; this module only stores what the
// decoder hands it, reading at most the words the command carries.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/render/display/model/display_node.h"

namespace velto {

struct NrTextStyle {
    uint32_t textColor = 0;    // 0xRRGGBBAA, 0 = unset
    uint32_t strokeColor = 0;  // 0xRRGGBBAA
    float size = 30;
    float stroke = 0;
    int32_t bold = 0, italic = 0, underline = 0;  // 1, 0, or -1 = inherit
    std::string fontName;
};

struct NrTextRun {
    std::string text;
    std::unique_ptr<NrTextStyle> style;  // null: the field's default style
};

// Script colour word to RGBA: -1 unset (0); above 0xFFFFFF the top byte is forced to 0xFF.
uint32_t textColorToRgba(uint32_t value);

// A string of the command buffer: its bytes up to a NUL within avail words. Returns the words
// used (floor(L/4)+1), or 0 when no NUL lies inside avail.
uint32_t readWordString(const uint32_t* words, uint64_t avail, std::string& out);

enum NrTextProperty : uint32_t {
    kNrTextFontSize = 0, kNrTextLineSpacing = 1, kNrTextColor = 2, kNrTextFieldWidth = 3,
    kNrTextFieldHeight = 4, kNrTextMeasuredWidth = 5, kNrTextMeasuredHeight = 6,
    kNrTextFontFamily = 7, kNrTextAlign = 8, kNrTextVerticalAlign = 9, kNrTextText = 10,
    kNrTextBold = 11, kNrTextItalic = 12, kNrTextWordWrap = 13, kNrTextMaxChars = 15,
    kNrTextType = 16, kNrTextStrokeColor = 17, kNrTextStroke = 18, kNrTextScrollV = 19,
    kNrTextLineCount = 20, kNrTextMultiline = 21, kNrTextBorder = 22, kNrTextBorderColor = 23,
    kNrTextBackground = 24, kNrTextBackgroundColor = 25, kNrTextInputType = 26,
    kNrTextFlow = 27, kNrTextPropertyCount = 28,
};

// The laid-out text object; the renderer's text layout derives from it.
struct NrTextData {
    virtual ~NrTextData() = default;
    uint32_t count = 1;
    void release() { if (--count == 0) delete this; }
};

class NrTextField : public NrDisplayObject {
public:
    NrTextField();
    ~NrTextField() override;

    void setWidth(float value) override;
    void setHeight(float value) override;
    float getWidth() override;
    float getHeight() override;
    void measureContentBounds(NrRect& r, bool subtractAnchor) override;

    // Stores one property from the n data words; returns the words it used (the decoder
    // advances by the command's own count). Ids outside the table and data too short for the
    // property change nothing but the dirty flags.                               151
    uint32_t setTextProperty(uint32_t property, const uint32_t* data, uint32_t n);
    void setIsTyping(bool typing);  // 137
    void disposeTextData();         // 149

    float slotFloat(uint32_t slot) const;
    int32_t slotInt(uint32_t slot) const { return int32_t(slots[slot]); }

    float layout[4] = {0, 0, 0, 0};
    uint8_t isTyping = 0;
    uint8_t extraFlag = 1;
    NrTextData* textData = nullptr;
    int32_t layoutDirty = -1;
    uint32_t slots[kNrTextPropertyCount] = {};
    int32_t renderDirty = -1;
    std::string fontName = "Arial";
    std::string text;
    NrTextStyle defaultStyle;
    std::vector<NrTextRun> textFlow;
    // The native input view's size, when the field has one.
    float* inputViewSize = nullptr;

private:
    uint32_t setTextFlow(const uint32_t* data, uint32_t n);
};

}  // namespace velto
