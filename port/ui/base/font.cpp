/*
 * Wraps a port/text font and remembers its layout results. withFamily builds each font and hands
 * it out as const, so the two caches are mutable and made on first use. breakLines and cachedLine
 * look the text up, lay it out on a miss, and empty their map once it holds 64 entries.
 */
#include "port/ui/base/font.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "port/text/text.h"

namespace velto::port::ui {

namespace {

double clampSize(double size) {
    // Tested first because NaN fails every comparison and would pass through the clamp.
    if (std::isnan(size)) return 17;
    return std::clamp(size, 1.0, 10000.0);
}

// Strings kept a font: a screen's labels in one font are far fewer; a text that changes every
// frame cycles through at most this many before the lot is dropped.
constexpr size_t kCachedStrings = 64;

}  // namespace

struct Font::Caches {
    std::unordered_map<std::string, std::unique_ptr<text::TextLine>> lines;
    std::map<std::pair<std::string, double>, std::vector<Line>> paragraphs;
};

std::shared_ptr<const Font> Font::withFamily(const std::string& family, double size, bool bold) {
    // make_shared cannot reach the private constructor, hence the plain new.
    std::shared_ptr<Font> f(new Font());
    f->size_ = clampSize(size);
    f->bold_ = bold;
    f->font_ = text::Font::byFamily(family, bold, false, f->size_);
    // Prefers the name the text font reports over the one asked for, falling back to the latter
    // when none is reported.
    f->family_ = f->font_->familyName().empty() ? family : f->font_->familyName();
    return f;
}

std::shared_ptr<const Font> Font::systemFont(double size) { return withFamily("", size, false); }
std::shared_ptr<const Font> Font::boldSystemFont(double size) { return withFamily("", size, true); }

// Defined here, where Caches and text::Font are complete types, as their unique_ptr members need
// for deletion.
Font::~Font() = default;

double Font::ascender() const { return font_->ascent(); }
double Font::descender() const { return font_->descent(); }
double Font::lineHeight() const { return font_->lineHeight(); }
double Font::width(std::string_view utf8) const { return font_->width(utf8); }

std::vector<Font::Line> Font::breakLines(std::string_view utf8, double maxWidth) const {
    if (!caches_) caches_ = std::make_unique<Caches>();
    // Every width that does not wrap breaks the same way.
    if (!(maxWidth > 0)) maxWidth = 0;
    // A NaN width has become 0 by now as well; in the key it would break the map's ordering.
    std::pair<std::string, double> key{std::string(utf8), maxWidth};
    if (auto it = caches_->paragraphs.find(key); it != caches_->paragraphs.end()) return it->second;
    std::vector<Line> out;
    for (const auto& r : font_->breakLines(utf8, maxWidth)) out.push_back({r.start, r.end, r.width});
    if (caches_->paragraphs.size() >= kCachedStrings) caches_->paragraphs.clear();
    caches_->paragraphs.emplace(std::move(key), out);
    return out;
}

const text::TextLine* Font::cachedLine(std::string_view utf8) const {
    if (utf8.empty()) return nullptr;
    if (!caches_) caches_ = std::make_unique<Caches>();
    std::string key(utf8);
    if (auto it = caches_->lines.find(key); it != caches_->lines.end()) return it->second.get();
    std::unique_ptr<text::TextLine> line = font_->layoutLine(utf8);
    // A failed layout is not remembered, so the next call tries again.
    if (!line) return nullptr;
    // Clearing destroys the lines handed out before, so it must come ahead of the insert for the
    // returned pointer to stay good.
    if (caches_->lines.size() >= kCachedStrings) caches_->lines.clear();
    return caches_->lines.emplace(std::move(key), std::move(line)).first->second.get();
}

}  // namespace velto::port::ui
