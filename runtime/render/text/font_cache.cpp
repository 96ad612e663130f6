#include "runtime/render/text/font_cache.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

#include "port/text/characters.h"
#include "port/text/text.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/page_areas.h"
#include "runtime/core/files/platform_files.h"
#include "runtime/core/logger.h"
#include "runtime/core/util/text_encoding.h"
#include "runtime/render/text/text_draw_record.h"

namespace velto {

namespace {

bool sameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::unordered_map<std::string, RegisteredFont*>& registry() {
    static auto* map = new std::unordered_map<std::string, RegisteredFont*>();
    return *map;
}

// A family text that names a font file (what a game maps a face to), not a family.
bool namesFontFile(const std::string& family) {
    const size_t dot = family.rfind('.');
    if (dot == std::string::npos || family.find_first_of("/.") == std::string::npos) return false;
    std::string ext = family.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "ttf" || ext == "otf" || ext == "ttc" || ext == "woff" || ext == "woff2";
}

// The missing font files said so far, until the font caches are cleared with the game's stop.
std::unordered_set<std::string>& missingFontFiles() {
    static auto* seen = new std::unordered_set<std::string>();
    return *seen;
}

// True the first time a missing font file is seen (each size of it is a font of its own); a
// game that names ever new ones is told of the first hundred.
bool noteMissingFontFile(const std::string& family) {
    auto& seen = missingFontFiles();
    if (seen.size() >= 100 || seen.count(family)) return false;
    seen.insert(family);
    return true;
}

FontData* fontOf(const FontFace& face, bool bold, bool italic, float size) {
    return FontCache::get(TextStyle(face.fontRef(), bold, italic, size, 0));
}

}  // namespace

// ---- FontFace ----

void FontFace::setFamilyOrPath(const std::string& value, const FontPathResolver& localPath) {
    if (value == requested_) return;
    requested_ = value;
    std::string path = localPath ? localPath(value) : std::string();
    fontRef_ = !path.empty() && FileUtils::isFileExist(path) ? std::move(path) : value;
}

float FontFace::textHeight(bool bold, bool italic, float size) const {
    return fontOf(*this, bold, italic, size)->lineHeight;
}

// ---- TextStyle ----

TextStyle::TextStyle(const std::string& fontRef, bool bold, bool italic, float size, float strokeWidth)
    : size(size),
      strokeWidth(strokeWidth),
      family(mapFontFamily(fontRef)),
      bold(bold),
      italic(italic),
      hashKey(size * 1e6f + strokeWidth * 1000.0f + float(bold) * 2 + float(italic)) {}

bool TextStyle::operator==(const TextStyle& other) const {
    return sameFloat(size, other.size) && sameFloat(strokeWidth, other.strokeWidth) && bold == other.bold &&
           italic == other.italic && family == other.family;
}

size_t TextStyleHash::operator()(const TextStyle& style) const {
    // The key truncated to an unsigned integer; keys that an unsigned cannot hold (huge,
    // negative, NaN) share one bucket rather than converting out of range.
    const float key = style.hashKey;
    if (key >= 0 && key < 4294967296.0f) return size_t(uint32_t(key));
    return 0;
}

// ---- RegisteredFont, FontRegistry ----

RegisteredFont::RegisteredFont(std::string path, std::shared_ptr<port::text::FontFile> file)
    : path_(std::move(path)), file_(std::move(file)) {
    file_->registerShared();
}

RegisteredFont::~RegisteredFont() { file_->unregisterShared(); }

void RegisteredFont::release() {
    if (--refCount_ == 0) delete this;
}

RegisteredFont* FontRegistry::load(const std::string& path) {
    auto& map = registry();
    if (auto it = map.find(path); it != map.end()) {
        it->second->retain();
        return it->second;
    }
    std::shared_ptr<port::text::FontFile> file = port::text::FontFile::open(path);
    if (!file) return nullptr;
    auto* font = new RegisteredFont(path, std::move(file));
    font->retain();  // the registry's
    map.emplace(path, font);
    return font;
}

RegisteredFont* FontRegistry::find(const std::string& path) {
    auto it = registry().find(path);
    return it == registry().end() ? nullptr : it->second;
}

size_t FontRegistry::size() { return registry().size(); }

void FontRegistry::releaseFontCaches() {
    for (auto& [path, font] : registry()) font->file()->releaseFontCaches();
}

void FontRegistry::clear() {
    auto fonts = std::move(registry());
    registry().clear();
    for (auto& [path, font] : fonts) font->release();
}

// ---- FontData ----

FontData::~FontData() {
    font.reset();
    if (registeredFont) registeredFont->release();
}

void FontData::init(const std::string& family, bool bold, bool italic, float size, float strokeWidth) {
    this->size = size;
    this->strokeWidth = strokeWidth;
    this->bold = bold;
    this->italic = italic;
    // A font file is read only from the page's own files, and only from disk, where the font set
    // opens it by path (the file the check placed, by its real path); a path anywhere else is no
    // font, and a package entry one that cannot be read.
    const bool present = !family.empty() && FileUtils::isFileExist(family);
    const std::optional<FileLocation> file = present ? PageAreas::find(family, "font") : std::nullopt;
    const bool isFile = file.has_value();
    if (isFile) {
        if (file->where == FileLocation::Where::Disk) registeredFont = FontRegistry::load(file->path);
        if (registeredFont) {
            font = port::text::Font::fromFile(registeredFont->file(), bold, italic, size);
        } else {
            nativeLog(LogWarning, "font file %s cannot be read: %s is used", file->path.c_str(),
                      port::text::kDefaultFamily);
        }
    }
    if (!present && namesFontFile(family) && noteMissingFontFile(family)) {
        // A font the game maps to a file it does not have: its text still draws, in a family
        // fontconfig finds for that name, and the game's author learns why it looks wrong.
        nativeLog(LogWarning, "font file %s not found: its text is drawn with a system font", family.c_str());
    }
    if (!font) {
        font = port::text::Font::byFamily(isFile ? std::string(port::text::kDefaultFamily) : family, bold, italic, size);
        if (!isFile) familyName = font->familyName();
    }
    ascent = float(font->ascent());
    descent = float(font->descent());
    lineHeight = ascent + descent;
}

// ---- FontCache ----

FontCache::Fonts& FontCache::fonts() {
    static auto* fonts = [] {
        auto* f = new Fonts();
        f->map.max_load_factor(1.0f);
        return f;
    }();
    return *fonts;
}

std::shared_ptr<FontData> FontCache::acquire(const TextStyle& style) {
    Fonts& f = fonts();
    if (auto it = f.map.find(style); it != f.map.end()) {
        f.uses.splice(f.uses.begin(), f.uses, it->second.use);
        return it->second.font;
    }
    auto data = std::make_shared<FontData>();
    data->init(style.family, style.bold, style.italic, style.size, style.strokeWidth);
    auto [it, added] = f.map.emplace(style, Entry{data, {}});
    f.uses.push_front(&it->first);
    it->second.use = f.uses.begin();
    // A record that still holds the font drawn longest ago keeps it until its flush.
    while (f.map.size() > kMaxFonts) {
        const auto oldest = f.map.find(*f.uses.back());
        f.uses.pop_back();
        f.map.erase(oldest);
    }
    // The font sets below remember every size they made: they forget them each time as many
    // fonts as the cache holds have been made.
    if (++f.madeSinceRelease >= kMaxFonts) {
        f.madeSinceRelease = 0;
        port::text::releaseFontCaches();
        FontRegistry::releaseFontCaches();
    }
    return data;
}

FontData* FontCache::get(const TextStyle& style) { return acquire(style).get(); }

size_t FontCache::size() { return fonts().map.size(); }

TextDrawRecord* FontCache::makeTextRecord(const FontFace& face, std::string_view text, uint32_t colour, bool bold,
                                          bool italic, uint32_t baseline, uint32_t align, const float transform[6],
                                          float x, float y, float fontSize, float strokeWidth, bool stroke) {
    // The signed diagonal: a mirrored transform keeps 1.
    const float s = std::max(std::max(transform[0], transform[3]), 1.0f);
    auto* record = new TextDrawRecord();
    record->font = acquire(TextStyle(face.fontRef(), bold, italic, fontSize * s, strokeWidth * s));
    record->rgb = colour >> 8;
    record->x = x;
    record->y = y;
    record->text.assign(text);
    record->stroke = stroke ? 1 : 0;
    std::memcpy(record->transform, transform, sizeof record->transform);
    record->textAlign = align;
    record->textBaseline = baseline;
    record->scale = s;
    return record;
}

// ---- measuring ----

float measureText(const FontFace& face, std::string_view text, bool bold, bool italic, float size) {
    const double width = fontOf(face, bold, italic, size)->font->width(text);
    // A width is never negative (a face may give a glyph a negative advance) and stays a finite
    // float, whatever the string's length.
    if (!(width > 0)) return 0;
    return float(std::min(width, double(std::numeric_limits<float>::max())));
}

uint32_t fitTextLength(const FontFace& face, std::string_view text, bool bold, bool italic, float size,
                       float maxWidth) {
    constexpr uint32_t kFits = 0xFFFFFFFFu;
    const port::text::Font& font = *fontOf(face, bold, italic, size)->font;
    if (text.size() > port::text::kMeasurePieceBytes) {
        // Only the text up to the piece where the width passes maxWidth is searched (prefixes of
        // a long text measured whole would take its length times the search's steps).
        if (std::isnan(maxWidth)) return 0;  // no prefix is known to fit
        double sum = 0;
        for (const auto& piece : font.measurePieces(text, port::text::kMeasurePieceBytes)) {
            sum += piece.width;
            if (sum > maxWidth) {
                if (piece.end == text.size()) break;
                const uint32_t n = fitTextLength(face, text.substr(0, piece.end), bold, italic, size, maxWidth);
                // The pieces' sum passed maxWidth; the prefix measured whole may not quite.
                return n == kFits ? uint32_t(std::min<size_t>(piece.end, kFits - 1)) : n;
            }
        }
        if (!(sum > maxWidth)) return kFits;
    }
    const double full = font.width(text);
    if (text.empty() || full <= maxWidth) return kFits;
    if (std::isnan(maxWidth)) return 0;  // no prefix is known to fit

    // UTF-16 units, each with the UTF-8 offset of its character's start.
    std::u16string units;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const uint32_t c = decodeUtf8(text, i);
        if (c >= 0x10000) {
            units.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
            offsets.push_back(start);
            offsets.push_back(start);
        } else {
            units.push_back(char16_t(c));
            offsets.push_back(start);
        }
    }
    offsets.push_back(text.size());
    const size_t n = units.size();
    if (n == 1) return 0;

    port::text::ComposedCharacters characters(units);
    auto bytes = [&](size_t index) { return offsets[std::min(index, n)]; };
    auto widthTo = [&](size_t index) { return font.width(text.substr(0, bytes(index))); };

    const double ratio = maxWidth / full * double(n);
    size_t guess = ratio >= double(n) ? n : ratio >= 1 ? size_t(ratio) : 1;  // NaN gives 1
    guess = std::min(guess, n - 1);
    const size_t p = characters.rangeAt(guess).start;
    double w = widthTo(p);
    size_t lo, hi;
    if (w > maxWidth) {
        lo = 0;
        hi = p;
    } else if (maxWidth - w < 1.0) {
        return uint32_t(bytes(p));
    } else {
        lo = p;
        hi = n;
    }
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const port::text::ComposedCharacters::Range range = characters.rangeAt(mid);
        const size_t end = range.start == lo ? range.end : range.start;
        if (end >= hi) break;
        w = widthTo(end);
        if (w <= maxWidth) {
            lo = end;
            if (maxWidth - w < 1.0) break;
        } else {
            hi = end;
        }
    }
    return uint32_t(bytes(lo));
}

std::string loadFontFile(const std::string& path) {
    // The font set opens files by path: a file on disk where the file front places the name.
    const FileLocation file = FileUtils::locate(path);
    if (file.where != FileLocation::Where::Disk || !IOSPlatform::isRegularFile(file.path)) return "";
    RegisteredFont* font = FontRegistry::load(file.path);
    if (!font) return "";
    std::string name = font->file()->postScriptName();
    font->release();  // the registry keeps the file registered
    return name;
}

void clearFontCaches() {
    missingFontFiles().clear();
    FontCache::fonts().uses.clear();
    FontCache::fonts().map.clear();
    if (releaseTextTexture()) FontRegistry::clear();
}

}  // namespace velto
