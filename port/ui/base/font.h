#pragma once
// Fonts of the view toolkit: a family and a size in points, with the metrics editors lay their
// lines out by. Backed by port/text (Pango over fontconfig); drawing scales the
// points to the picture's pixels. Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velto::port::text {
class Font;
class TextLine;
}

namespace velto::port::ui {

class Font {
public:
    // The toolkit's font at size points (sizes are kept within 1 to 10,000; NaN as 17).
    static std::shared_ptr<const Font> systemFont(double size);
    static std::shared_ptr<const Font> boldSystemFont(double size);
    // A family from the fontconfig set; an empty family is the system font.
    static std::shared_ptr<const Font> withFamily(const std::string& family, double size, bool bold = false);

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const std::string& familyName() const { return family_; }
    double pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    double ascender() const;
    double descender() const;  // positive: the distance below the baseline
    // Baseline to baseline.
    double lineHeight() const;
    double width(std::string_view utf8) const;

    // Lines of a paragraph no wider than maxWidth points (see port::text::Font::breakLines).
    struct Line {
        size_t start = 0, end = 0;  // bytes of the UTF-8 text
        double width = 0;
    };
    std::vector<Line> breakLines(std::string_view utf8, double maxWidth) const;

    // The laid-out face at 1 pixel a point; drawing scales it with the Cairo transform.
    const text::Font& textFont() const { return *font_; }

    // The string laid out as one line, kept with the last strings drawn in this font, so that
    // views drawn frame after frame shape their text once (null for an empty string). Valid
    // until the next call.
    const text::TextLine* cachedLine(std::string_view utf8) const;

private:
    Font() = default;
    std::string family_;
    double size_ = 17;
    bool bold_ = false;
    std::unique_ptr<text::Font> font_;  // at 1 pixel a point
    // Laid-out lines and broken paragraphs by text (and width), dropped whole when full.
    struct Caches;
    mutable std::unique_ptr<Caches> caches_;
};

using FontRef = std::shared_ptr<const Font>;

}  // namespace velto::port::ui
