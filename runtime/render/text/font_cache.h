#pragma once
// Fonts of canvas text. FontFace (one per 2D context) names what fonts are made from: a font
// file found through the resource cache, or a family. FontCache keeps one font per TextStyle
// (size and stroke width after scaling, family, bold, italic), at most kMaxFonts of them, the
// least recently used going first (a zoom animation makes a new size every frame), and none
// after clearFontCaches at player stop; FontRegistry keeps each font file registered once. The
// 2D context, the display list and the getTextHeight and gameLoadFont services call it; it
// calls port/text and the file front. Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/render/text/font_family.h"

namespace velto {

namespace port::text {
class Font;
class FontFile;
}  // namespace port::text

struct TextDrawRecord;

// The local path of a value a game gives as a font (a URL or a file name), "" when there is
// none: the runtime context answers from its resource cache (render sits below the web layer).
using FontPathResolver = std::function<std::string(std::string_view value)>;

class FontFace {
public:
    // Nothing when value was the last one given. Else fontRef becomes the value's local path
    // when that is an existing file, or the value itself (a family).
    void setFamilyOrPath(const std::string& value, const FontPathResolver& localPath);
    // The line height (ascent + descent) of the style's font.
    float textHeight(bool bold, bool italic, float size) const;

    const std::string& fontRef() const { return fontRef_; }
    const std::string& requested() const { return requested_; }

private:
    std::string fontRef_;
    std::string requested_;
};

struct TextStyle {
    TextStyle(const std::string& fontRef, bool bold, bool italic, float size, float strokeWidth);

    float size;
    float strokeWidth;
    std::string family;  // mapFontFamily of the font reference
    uint8_t bold;
    uint8_t italic;
    float hashKey;  // size·1e6 + strokeWidth·1000 + bold·2 + italic

    // NaN equals NaN here, so that odd sizes find their entry instead of adding one per call.
    bool operator==(const TextStyle& other) const;
};

struct TextStyleHash {
    size_t operator()(const TextStyle& style) const;
};

// A font file registered with our font set. Counted: the registry holds one reference, each
// font made from the file another.
class RegisteredFont {
public:
    const std::string& path() const { return path_; }
    const std::shared_ptr<port::text::FontFile>& file() const { return file_; }
    int64_t refCount() const { return refCount_; }
    void retain() { ++refCount_; }
    // At 0 the file leaves the font set.
    void release();

private:
    friend class FontRegistry;
    RegisteredFont(std::string path, std::shared_ptr<port::text::FontFile> file);
    ~RegisteredFont();
    std::string path_;
    std::shared_ptr<port::text::FontFile> file_;
    int64_t refCount_ = 1;
};

class FontRegistry {
public:
    // The file's entry with one reference for the caller; null when it is not a readable font.
    static RegisteredFont* load(const std::string& path);
    static RegisteredFont* find(const std::string& path);
    static size_t size();
    // Drops the registry's references.
    static void clear();
    // Each file's set forgets the fonts made from it (port::text::releaseFontCaches).
    static void releaseFontCaches();
};

// One cached font: the style's values, the font, its metrics.
struct FontData {
    FontData() = default;
    ~FontData();
    FontData(const FontData&) = delete;
    FontData& operator=(const FontData&) = delete;

    // family is a font file (existing on the file front) or a family name. A file that cannot
    // be read gives the default family, with a warning.
    void init(const std::string& family, bool bold, bool italic, float size, float strokeWidth);

    float size = 0;
    float strokeWidth = 0;
    RegisteredFont* registeredFont = nullptr;
    std::unique_ptr<port::text::Font> font;
    std::string familyName;  // as the font set reports it; only for fonts made from a family
    float lineHeight = 0;
    float ascent = 0;
    float descent = 0;  // positive below the baseline
    uint8_t bold = 0;
    uint8_t italic = 0;
};

class FontCache {
public:
    // Fonts kept at most; the one used longest ago goes when another is made.
    static constexpr size_t kMaxFonts = 64;

    // The style's font, made when it is not cached. The pointer holds until the font leaves the
    // cache (kMaxFonts other styles later at the least); what keeps a font longer takes a
    // reference with acquire.
    static FontData* get(const TextStyle& style);
    static std::shared_ptr<FontData> acquire(const TextStyle& style);
    static size_t size();
    // A text draw for the backend: rasterised at the transform's scale s = max(a, d, 1) (a
    // mirrored transform gives 1) and drawn at 1/s. colour is 0xRRGGBBAA. Deleted with delete.
    static TextDrawRecord* makeTextRecord(const FontFace& face, std::string_view text, uint32_t colour, bool bold,
                                          bool italic, uint32_t baseline, uint32_t align, const float transform[6],
                                          float x, float y, float fontSize, float strokeWidth, bool stroke);

private:
    friend void clearFontCaches();
    struct Entry {
        std::shared_ptr<FontData> font;
        std::list<const TextStyle*>::iterator use;  // its place in the order of use
    };
    struct Fonts {
        std::unordered_map<TextStyle, Entry, TextStyleHash> map;
        std::list<const TextStyle*> uses;  // the keys of map, most recently used first
        size_t madeSinceRelease = 0;
    };
    static Fonts& fonts();
};

// Width of the text on one line, without rasterising.
float measureText(const FontFace& face, std::string_view text, bool bold, bool italic, float size);
// The UTF-8 byte length of the longest prefix, cut between composed characters, that fits in
// maxWidth; 0xFFFFFFFF when the whole text fits (or is empty).
uint32_t fitTextLength(const FontFace& face, std::string_view text, bool bold, bool italic, float size,
                       float maxWidth);
// Registers the font file at path and answers its PostScript name; "" when path is not an
// existing, readable font file.
std::string loadFontFile(const std::string& path);
// Player stop: every cached font goes; when text was drawn since the last clear, also the text
// texture, the text bitmap and the registered files.
void clearFontCaches();

}  // namespace velto
