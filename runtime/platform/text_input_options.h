#pragma once
// What the page and the mini-game adapter hand the text input as JSON text, read into plain
// records: a page editor's description (show, kinds 1 and 2), its new bounds (setBound) and the
// keyboard bar's options (show, kind 3). Outside input: a member of the wrong type or a
// non-finite number counts as missing, sizes and lengths are clamped, nothing throws; text that
// is not a JSON object (nesting is bounded by the JSON reader) is logged and reads as empty.
// Also the length limit the editors share, cut at composed characters. Called by the text input
// and the keyboard bar; calls the JSON reader and the text conversions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

enum class TextAlign : int { Left = 0, Center = 1, Right = 2 };

struct EditorDescription {
    static constexpr double kMinFontSize = 1, kMaxFontSize = 512;

    std::string inputType;  // "password", "tel", anything else plain text
    double x = 0, y = 0, w = 0, h = 0;
    std::string text;
    uint32_t fontColor = 0;  // 0xRRGGBB
    double fontSize = kMinFontSize;
    // UTF-16 units; negative: no limit. Missing reads as 0 (the field keeps no text).
    int32_t maxLength = 0;
    std::string returnType;
    TextAlign textAlign = TextAlign::Left;
};

// Unparsable text leaves every member at its default.
EditorDescription parseEditorDescription(std::string_view json);

struct EditorBound {
    double y = 0, height = 0;
};
EditorBound parseEditorBound(std::string_view json);

TextAlign textAlignFromString(std::string_view text);

struct KeyboardOptions {
    std::string defaultValue;
    int32_t confirmType = 0;  // 0 done, 1 next, 2 search, 3 go, 4 send
    int32_t maxLength = -1;   // 0 or negative: no limit
    bool confirmHold = false;
    bool multiple = false;
};

// nullopt for a null or empty text (the bar does not open); text that is not a JSON object gives
// the defaults.
std::optional<KeyboardOptions> parseKeyboardOptions(std::string_view json);
int32_t confirmTypeFromString(std::string_view text);
// The confirm button's title for a confirm type ("Done" for anything unknown).
const char* confirmTitle(int32_t confirmType);

// The editors' length limit: text longer than limit UTF-16 units (limit >= 0) is cut before the
// composed character sequence that holds unit `limit`, so an emoji or a letter with its marks
// that would straddle the limit goes whole. cut tells whether anything was removed.
struct LimitedText {
    std::string text;
    bool cut = false;
};
LimitedText applyMaxLength(std::string_view utf8, int32_t limit);
// Length in UTF-16 units.
size_t utf16Length(std::string_view utf8);

}  // namespace velto
