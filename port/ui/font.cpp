/*
 * Resolves a family, size and weight to a text-library font, then answers metrics, widths and line
 * breaks from it. The system fonts go through withFamily too, with an empty family name.
 */
#include "port/ui/font.h"

#include <algorithm>
#include <cmath>

#include "port/text/text.h"

namespace velto::port::ui {

namespace {

// NaN needs its own test because std::clamp would hand it back unchanged. Otherwise 0 becomes 1
// and 20000 becomes 10000.
double clampSize(double size) {
    if (std::isnan(size)) return 17;
    return std::clamp(size, 1.0, 10000.0);
}

}  // namespace

std::shared_ptr<const Font> Font::withFamily(const std::string& family, double size, bool bold) {
    std::shared_ptr<Font> f(new Font());
    f->size_ = clampSize(size);
    f->bold_ = bold;
    f->font_ = text::Font::byFamily(family, bold, false, f->size_);
    // The name the resolved font reports wins over the requested one, which is kept only when the
    // font reports none.
    f->family_ = f->font_->familyName().empty() ? family : f->font_->familyName();
    return f;
}

std::shared_ptr<const Font> Font::systemFont(double size) { return withFamily("", size, false); }
std::shared_ptr<const Font> Font::boldSystemFont(double size) { return withFamily("", size, true); }

Font::~Font() = default;

double Font::ascender() const { return font_->ascent(); }
double Font::descender() const { return font_->descent(); }
double Font::lineHeight() const { return font_->lineHeight(); }
double Font::width(std::string_view utf8) const { return font_->width(utf8); }

std::vector<Font::Line> Font::breakLines(std::string_view utf8, double maxWidth) const {
    std::vector<Line> out;
    for (const auto& r : font_->breakLines(utf8, maxWidth)) out.push_back({r.start, r.end, r.width});
    return out;
}

}  // namespace velto::port::ui
