#pragma once
// Fonts and lines of text for the canvas text rasteriser, on Pango + Cairo over fontconfig,
// FreeType and HarfBuzz. Fonts come by family (our fontconfig set: the system's, our family
// aliases and the font files registered here) or from one font file (a set of that file alone,
// so an installed font of the same family never stands in for it). A line is one whole string,
// with fontconfig's fallback faces for characters the font lacks. Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _PangoFont PangoFont;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _FcConfig FcConfig;
typedef struct _cairo cairo_t;

namespace velto::port::text {

// Used for an empty family.
inline constexpr const char* kDefaultFamily = "DejaVu Sans";
// The largest font, in pixels, whose glyphs are drawn from images of whole glyphs (which Cairo
// keeps, by count, whatever their size); larger ones are filled from their outlines.
inline constexpr double kLargestGlyphImage = 256;

// Strings longer than this are measured in pieces of at most this many bytes (Utf8Pieces,
// port/text/characters.h), so that shaping takes bounded memory whatever the string's length.
inline constexpr size_t kMeasurePieceBytes = 64 * 1024;
// The widest line, in pixels, whose glyph positions Pango can hold (its units are 1/1024 pixel
// in 32 bits); wider lines are measured, not drawn.
inline constexpr double kWidestDrawnLine = 2'000'000;

// Whether a line of the text runs right to left: its first character of a strong direction
// is of a right-to-left script (as Pango finds a paragraph's direction). Invalid UTF-8 is
// skipped.
bool startsRightToLeft(std::string_view utf8);
// Marks that give a line laid out alone the direction of the line it was cut from.
inline constexpr const char* kLeftToRightMark = "\u200E";
inline constexpr const char* kRightToLeftMark = "\u200F";

// The shared set remembers every font made from it, each size for ever (some 24 KB a size): a
// caller that makes fonts of ever new sizes (text under a zoom) lets it forget them now and then.
// Fonts and lines in use stay usable; later ones are matched afresh.
void releaseFontCaches();

// A font file read once: its names, and a font set of its own.
class FontFile {
public:
    // Null when the file is not a font that FreeType can read.
    static std::shared_ptr<FontFile> open(const std::string& path);
    ~FontFile();
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& postScriptName() const { return postScriptName_; }
    const std::string& familyName() const { return familyName_; }

    // Joins (leaves) the shared set, so fonts asked for by its family name find it. Counted:
    // the file leaves when every registration has been undone.
    void registerShared();
    void unregisterShared();
    // Forgets what the file's set remembers of the fonts made from it (see releaseFontCaches).
    void releaseFontCaches();

private:
    friend class Font;
    FontFile() = default;
    std::string path_, postScriptName_, familyName_;
    FcConfig* config_ = nullptr;
    PangoFontMap* map_ = nullptr;
    PangoContext* context_ = nullptr;
    int registrations_ = 0;
};

// A line's typographic bounds with the baseline at y = 0, y pointing up: y is minus the
// descent, height is ascent + descent (fallback faces included).
struct LineBounds {
    double x = 0, y = 0, width = 0, height = 0;
};

class Font;

// One string laid out as one line; drawn as often as needed.
class TextLine {
public:
    ~TextLine();
    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

    // False when the line has no glyph runs (nothing would be drawn).
    bool hasGlyphs() const;
    LineBounds bounds() const;
    // Draws into pixels (width x height, 4 bytes a pixel, rows top first, premultiplied R, G, B,
    // A) with the baseline's start at (x, baseline), the origin top-left. Filled, or stroked with
    // round caps and joins of lineWidth. rgb is 0xRRGGBB, opaque. Glyphs of fonts past
    // kLargestGlyphImage pixels are filled from their outlines, so that Cairo makes and keeps no
    // image of the whole glyph, only the pixels of the bitmap (colour faces, which have no
    // outlines, keep their images). False when the bitmap cannot be drawn into (sizes past
    // Cairo's limit, or a font too large to draw).
    bool draw(uint8_t* pixels, int32_t width, int32_t height, double x, double baseline, uint32_t rgb,
              bool stroke, double lineWidth) const;
    // Fills the line into a Cairo context with its current source and transform, the
    // baseline's start at (x, baseline) in user space (the view toolkit's painter).
    void fill(cairo_t* cr, double x, double baseline) const;

private:
    friend class Font;
    TextLine(PangoLayout* layout, double scale, bool outlined)
        : layout_(layout), scale_(scale), outlined_(outlined) {}
    PangoLayout* layout_;
    double scale_;
    bool outlined_;  // filled from the glyphs' outlines
};

class Font {
public:
    // A font of family (kDefaultFamily when empty) at size pixels. Italic without an italic face
    // is slanted by tan 10 degrees, bold without a bold face emboldened. Sizes are kept within
    // 0 to 1,000,000 pixels (NaN as 0); lines of fonts past 32,768 pixels are measured, not drawn.
    static std::unique_ptr<Font> byFamily(const std::string& family, bool bold, bool italic, double size);
    // The file's own face (from its own set), the same way.
    static std::unique_ptr<Font> fromFile(const std::shared_ptr<FontFile>& file, bool bold, bool italic,
                                          double size);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    double ascent() const { return ascent_; }
    double descent() const { return descent_; }
    // The family of the face chosen for the font.
    const std::string& familyName() const { return familyName_; }

    // The advance width of the string as one line. Shapes with the font's own face when that
    // face has every character, else lays the line out with fallback faces. Invalid UTF-8 is
    // measured as U+FFFD. A string past kMeasurePieceBytes is measured piece by piece and the
    // widths added.
    double width(std::string_view utf8) const;
    // The string in pieces of at most maxBytes (Utf8Pieces), each with its width as width()
    // gives it; pieces of equal bytes are shaped once.
    struct Piece {
        size_t start = 0, end = 0;
        double width = 0;
    };
    std::vector<Piece> measurePieces(std::string_view utf8, size_t maxBytes) const;
    std::unique_ptr<TextLine> layoutLine(std::string_view utf8) const;

    // The distance from one baseline to the next in a paragraph of this font: what editors
    // size their rows by (ascent + descent of the font with its fallback faces' metrics).
    double lineHeight() const;

    // A paragraph of text broken into lines no wider than maxWidth (at word boundaries, inside
    // a word only when the word alone is wider), with the forced breaks at '\n'. Each line is a
    // byte range of the text; a line ends before its '\n', which belongs to no line. An empty
    // text, or one that ends with '\n', ends with an empty line. maxWidth <= 0 or NaN: no
    // wrapping. Invalid UTF-8 is broken with each bad byte as U+FFFD, and the ranges then count
    // the bytes of that repaired text.
    struct LineRange {
        size_t start = 0, end = 0;
        double width = 0;
    };
    std::vector<LineRange> breakLines(std::string_view utf8, double maxWidth) const;

private:
    Font() = default;
    double pieceWidth(std::string_view utf8) const;
    static std::unique_ptr<Font> make(PangoFontMap* map, PangoContext* context, const std::string& family,
                                      bool bold, bool italic, double size, std::shared_ptr<FontFile> file);
    std::shared_ptr<FontFile> file_;
    PangoContext* context_ = nullptr;  // borrowed from the font map's owner
    PangoFontDescription* description_ = nullptr;
    PangoFont* font_ = nullptr;
    double ascent_ = 0, descent_ = 0;
    double size_ = 0;   // of the face, in pixels
    double scale_ = 1;  // metrics of sizes past what a face can be made at
    std::string familyName_;
};

}  // namespace velto::port::text
