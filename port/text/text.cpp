#include "port/text/text.h"

#include "port/text/characters.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace velto::port::text {

namespace {

// Rules every set of ours carries: an italic asked of a face without one is slanted by tan 10°,
// a bold asked of a face without one is emboldened. Loaded before the system's own rules, whose
// synthetic slant then no longer applies (the slant is oblique by then).
constexpr const char* kSyntheticRules = R"(<?xml version="1.0"?>
<fontconfig>
  <match target="font">
    <test name="slant" compare="eq"><const>roman</const></test>
    <test target="pattern" name="slant" compare="not_eq"><const>roman</const></test>
    <edit name="matrix" mode="assign"><times><name>matrix</name>
      <matrix><double>1</double><double>0.17632698</double><double>0</double><double>1</double></matrix>
    </times></edit>
    <edit name="slant" mode="assign"><const>oblique</const></edit>
    <edit name="embeddedbitmap" mode="assign"><bool>false</bool></edit>
  </match>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more_eq"><const>bold</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
</fontconfig>
)";

// The phone's Chinese families, which this system does not have: the Noto CJK faces stand in.
constexpr const char* kFamilyAliases = R"(<?xml version="1.0"?>
<fontconfig>
  <alias binding="same"><family>Songti SC</family><prefer><family>Noto Serif CJK SC</family></prefer></alias>
  <alias binding="same"><family>Songti TC</family><prefer><family>Noto Serif CJK TC</family></prefer></alias>
  <alias binding="same"><family>PingFang SC</family><prefer><family>Noto Sans CJK SC</family></prefer></alias>
  <alias binding="same"><family>PingFang TC</family><prefer><family>Noto Sans CJK TC</family></prefer></alias>
</fontconfig>
)";

// FreeType refuses faces much past this many pixels; larger fonts are made at this size and
// their metrics scaled (such text is never rasterised: no texture is that large).
constexpr double kMaxFaceSize = 32768;
constexpr double kMaxSize = 1e6;

void setUpContext(PangoContext* context) {
    // Unhinted, unrounded: widths are the faces' own advances, as the phone measures them.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
}

PangoFontMap* newMap(FcConfig* config) {
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    return map;
}

// The shared set: the system's configuration under our rules, plus the registered files.
struct SharedSet {
    FcConfig* config = nullptr;
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    std::vector<std::string> files;

    SharedSet() {
        config = FcConfigCreate();
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kSyntheticRules), FcTrue);
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFamilyAliases), FcTrue);
        FcConfigParseAndLoad(config, nullptr, FcTrue);  // the system's fonts.conf
        FcConfigBuildFonts(config);
        map = newMap(config);
        context = pango_font_map_create_context(map);
        setUpContext(context);
    }

    void refreshFiles() {
        FcConfigAppFontClear(config);
        for (const std::string& f : files) FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(f.c_str()));
        pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
    }
};

SharedSet& shared() {
    static SharedSet* set = new SharedSet();  // lives as long as fonts may
    return *set;
}

// Text Pango accepts: valid UTF-8 without NUL bytes (U+FFFD stands in for both).
std::string validText(std::string_view utf8) {
    std::string text;
    if (g_utf8_validate(utf8.data(), gssize(utf8.size()), nullptr)) {
        text.assign(utf8);
    } else {
        // Pieces between NUL bytes, each made valid.
        size_t done = 0;
        while (done < utf8.size()) {
            const size_t nul = utf8.find('\0', done);
            const size_t end = nul == std::string_view::npos ? utf8.size() : nul;
            gchar* part = g_utf8_make_valid(utf8.data() + done, gssize(end - done));
            text += part;
            g_free(part);
            if (nul == std::string_view::npos) break;
            text += "\xEF\xBF\xBD";
            done = nul + 1;
        }
    }
    return text;
}

hb_buffer_t* shapingBuffer() {
    static hb_buffer_t* buffer = hb_buffer_create();
    return buffer;
}

}  // namespace

// ---- FontFile ----

std::shared_ptr<FontFile> FontFile::open(const std::string& path) {
    int count = 0;
    FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
    if (!pattern) return nullptr;
    std::shared_ptr<FontFile> file(new FontFile());
    file->path_ = path;
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, FC_POSTSCRIPT_NAME, 0, &value) == FcResultMatch && value)
        file->postScriptName_ = reinterpret_cast<const char*>(value);
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &value) == FcResultMatch && value)
        file->familyName_ = reinterpret_cast<const char*>(value);
    FcPatternDestroy(pattern);

    // A set of this file alone: its family name can only find its own face.
    file->config_ = FcConfigCreate();
    FcConfigParseAndLoadFromMemory(file->config_, reinterpret_cast<const FcChar8*>(kSyntheticRules), FcTrue);
    if (!FcConfigAppFontAddFile(file->config_, reinterpret_cast<const FcChar8*>(path.c_str()))) return nullptr;
    file->map_ = newMap(file->config_);
    file->context_ = pango_font_map_create_context(file->map_);
    setUpContext(file->context_);
    return file;
}

FontFile::~FontFile() {
    while (registrations_ > 0) unregisterShared();
    if (context_) g_object_unref(context_);
    if (map_) g_object_unref(map_);
    if (config_) FcConfigDestroy(config_);
}

void FontFile::registerShared() {
    if (registrations_++ > 0) return;
    SharedSet& set = shared();
    set.files.push_back(path_);
    FcConfigAppFontAddFile(set.config, reinterpret_cast<const FcChar8*>(path_.c_str()));
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(set.map));
}

void FontFile::releaseFontCaches() {
    if (map_) pango_fc_font_map_cache_clear(PANGO_FC_FONT_MAP(map_));
}

void releaseFontCaches() { pango_fc_font_map_cache_clear(PANGO_FC_FONT_MAP(shared().map)); }

bool startsRightToLeft(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        const gunichar c = g_utf8_get_char_validated(utf8.data() + i, gssize(utf8.size() - i));
        if (c == gunichar(-1) || c == gunichar(-2)) {
            ++i;  // a bad or cut byte: no direction
            continue;
        }
        const size_t length = size_t(g_utf8_skip[static_cast<unsigned char>(utf8[i])]);
        // Pango marks this deprecated in favour of FriBidi, which it calls for it; going through
        // Pango keeps FriBidi out of our own dependencies.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        const PangoDirection direction = pango_find_base_dir(utf8.data() + i, int(length));
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (direction == PANGO_DIRECTION_RTL) return true;
        if (direction == PANGO_DIRECTION_LTR) return false;
        i += length;
    }
    return false;
}

void FontFile::unregisterShared() {
    if (registrations_ <= 0 || --registrations_ > 0) return;
    SharedSet& set = shared();
    auto it = std::find(set.files.begin(), set.files.end(), path_);
    if (it != set.files.end()) set.files.erase(it);
    // fontconfig removes application fonts only all at once.
    set.refreshFiles();
}

// ---- Font ----

std::unique_ptr<Font> Font::byFamily(const std::string& family, bool bold, bool italic, double size) {
    SharedSet& set = shared();
    return make(set.map, set.context, family.empty() ? kDefaultFamily : family, bold, italic, size, nullptr);
}

std::unique_ptr<Font> Font::fromFile(const std::shared_ptr<FontFile>& file, bool bold, bool italic, double size) {
    if (!file) return byFamily(kDefaultFamily, bold, italic, size);
    return make(file->map_, file->context_, file->familyName_, bold, italic, size, file);
}

std::unique_ptr<Font> Font::make(PangoFontMap* map, PangoContext* context, const std::string& family, bool bold,
                                 bool italic, double size, std::shared_ptr<FontFile> file) {
    std::unique_ptr<Font> font(new Font());
    font->file_ = std::move(file);
    font->context_ = context;
    if (!(size > 0)) size = 0;
    size = std::min(size, kMaxSize);
    if (size > kMaxFaceSize) {
        font->scale_ = size / kMaxFaceSize;
        size = kMaxFaceSize;
    }
    font->size_ = size;
    font->description_ = pango_font_description_new();
    pango_font_description_set_family(font->description_, family.c_str());
    pango_font_description_set_weight(font->description_, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font->description_, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // At least one Pango unit: a zero size would mean "the default size" to Pango.
    pango_font_description_set_absolute_size(font->description_, std::max(1.0, size * PANGO_SCALE));
    font->font_ = pango_font_map_load_font(map, context, font->description_);
    if (font->font_) {
        PangoFontMetrics* metrics = pango_font_get_metrics(font->font_, nullptr);
        font->ascent_ = double(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE * font->scale_;
        font->descent_ = double(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE * font->scale_;
        pango_font_metrics_unref(metrics);
        PangoFontDescription* chosen = pango_font_describe(font->font_);
        if (const char* name = pango_font_description_get_family(chosen)) font->familyName_ = name;
        pango_font_description_free(chosen);
    }
    return font;
}

Font::~Font() {
    if (font_) g_object_unref(font_);
    if (description_) pango_font_description_free(description_);
}

double Font::width(std::string_view utf8) const {
    if (utf8.size() <= kMeasurePieceBytes) return pieceWidth(utf8);
    // Whole, a long string would be shaped into buffers of tens of bytes a character (which the
    // shaping buffer keeps), or laid out into hundreds, and a layout's width overflows Pango's
    // 32-bit units past some two million pixels.
    double sum = 0;
    for (const Piece& piece : measurePieces(utf8, kMeasurePieceBytes)) sum += piece.width;
    return sum;
}

std::vector<Font::Piece> Font::measurePieces(std::string_view utf8, size_t maxBytes) const {
    std::vector<Piece> out;
    const Utf8Pieces pieces(utf8, maxBytes);
    // A long string is often one short text over and over: its pieces repeat.
    std::unordered_map<std::string_view, double> measured;
    for (size_t start = 0; start < utf8.size();) {
        const size_t end = pieces.endOf(start);
        const std::string_view bytes = utf8.substr(start, end - start);
        auto [it, added] = measured.try_emplace(bytes, 0.0);
        if (added) it->second = pieceWidth(bytes);
        out.push_back({start, end, it->second});
        start = end;
    }
    return out;
}

double Font::pieceWidth(std::string_view utf8) const {
    if (utf8.empty()) return 0;
    // The common case: the font's own face has every character, so shaping with it is what the
    // layout would do. A missing glyph (0) means fallback faces: lay the line out.
    if (hb_font_t* hb = font_ ? pango_font_get_hb_font(font_) : nullptr;
        hb && utf8.size() < size_t(INT32_MAX) && utf8.find('\0') == std::string_view::npos) {
        hb_buffer_t* buffer = shapingBuffer();
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, utf8.data(), int(utf8.size()), 0, int(utf8.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(hb, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        int64_t advance = 0;
        bool covered = true;
        for (unsigned i = 0; i < count; ++i) {
            if (infos[i].codepoint == 0) {
                covered = false;
                break;
            }
            advance += positions[i].x_advance;
        }
        if (covered) return double(advance) / PANGO_SCALE * scale_;
    }
    std::unique_ptr<TextLine> line = layoutLine(utf8);
    return line ? line->bounds().width : 0;
}

std::unique_ptr<TextLine> Font::layoutLine(std::string_view utf8) const {
    PangoLayout* layout = pango_layout_new(context_);
    pango_layout_set_font_description(layout, description_);
    // One line whatever the text holds, as the phone's line does.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    const std::string text = validText(utf8);
    pango_layout_set_text(layout, text.data(), int(std::min<size_t>(text.size(), INT32_MAX)));
    return std::unique_ptr<TextLine>(new TextLine(layout, scale_, size_ > kLargestGlyphImage));
}

double Font::lineHeight() const { return ascent_ + descent_; }

std::vector<Font::LineRange> Font::breakLines(std::string_view utf8, double maxWidth) const {
    const std::string text = validText(utf8);
    std::vector<LineRange> out;
    if (text.size() >= size_t(INT32_MAX)) return out;
    PangoLayout* layout = pango_layout_new(context_);
    pango_layout_set_font_description(layout, description_);
    pango_layout_set_text(layout, text.data(), int(text.size()));
    const double units = maxWidth / scale_ * PANGO_SCALE;
    if (maxWidth > 0 && units < double(INT32_MAX)) {
        pango_layout_set_width(layout, std::max(1, int(units)));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        // A word broken inside gets no hyphen: an editor's text is what was typed.
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        PangoRectangle logical{};
        pango_layout_line_get_extents(line, nullptr, &logical);
        LineRange r;
        r.start = size_t(line->start_index);
        r.end = r.start + size_t(line->length);
        // A wrapped line keeps the spaces it broke at; a paragraph's line stops before '\n'.
        if (r.end > r.start && text[r.end - 1] == '\n') --r.end;
        r.width = double(logical.width) / PANGO_SCALE * scale_;
        out.push_back(r);
    }
    g_object_unref(layout);
    return out;
}

// ---- TextLine ----

TextLine::~TextLine() { g_object_unref(layout_); }

bool TextLine::hasGlyphs() const {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, 0);
    return line && line->runs;
}

LineBounds TextLine::bounds() const {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, 0);
    if (!line) return {};
    PangoRectangle logical{};
    pango_layout_line_get_extents(line, nullptr, &logical);
    const double unit = scale_ / PANGO_SCALE;
    // The logical width is the sum of the advances, which passes 32 bits of Pango units on a
    // line of some two million pixels: added here in 64 bits.
    int64_t advances = 0;
    for (GSList* l = line->runs; l; l = l->next) {
        const auto* run = static_cast<const PangoGlyphItem*>(l->data);
        for (int i = 0; run && run->glyphs && i < run->glyphs->num_glyphs; ++i)
            advances += run->glyphs->glyphs[i].geometry.width;
    }
    LineBounds b;
    b.x = logical.x * unit;
    b.width = (advances > INT32_MAX ? double(advances) : double(logical.width)) * unit;
    b.height = logical.height * unit;
    b.y = -double(logical.y + logical.height) * unit;
    return b;
}

void TextLine::fill(cairo_t* cr, double x, double baseline) const {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, 0);
    if (!line || !cr || scale_ != 1) return;
    cairo_move_to(cr, x, baseline);
    pango_cairo_show_layout_line(cr, line);
}

namespace {

// A face of the line draws its glyphs from colour images or layers, not from outlines.
bool usesColourFaces(PangoLayoutLine* line) {
    for (GSList* l = line->runs; l; l = l->next) {
        const auto* run = static_cast<const PangoGlyphItem*>(l->data);
        PangoFont* font = run && run->item ? run->item->analysis.font : nullptr;
        hb_font_t* hb = font ? pango_font_get_hb_font(font) : nullptr;
        hb_face_t* face = hb ? hb_font_get_face(hb) : nullptr;
        if (face && (hb_ot_color_has_png(face) || hb_ot_color_has_layers(face) || hb_ot_color_has_svg(face)))
            return true;
    }
    return false;
}

}  // namespace

bool TextLine::draw(uint8_t* pixels, int32_t width, int32_t height, double x, double baseline, uint32_t rgb,
                    bool stroke, double lineWidth) const {
    if (!pixels || width < 1 || height < 1 || width > 32767 || height > 32767 || scale_ != 1) return false;
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, 0);
    if (!line) return false;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
    cairo_move_to(cr, x, baseline);
    if (stroke) {
        pango_cairo_layout_line_path(cr, line);
        cairo_set_line_width(cr, lineWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    } else if (outlined_ && !usesColourFaces(line)) {
        // Only the bitmap's pixels are made; an image of a glyph this large would take up to
        // its size squared, and stay in Cairo's cache of glyphs.
        pango_cairo_layout_line_path(cr, line);
        cairo_fill(cr);
    } else {
        pango_cairo_show_layout_line(cr, line);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    // Cairo keeps native-endian 0xAARRGGBB words; GL wants the bytes R, G, B, A.
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        uint32_t word;
        std::memcpy(&word, pixels + i * 4, 4);
        pixels[i * 4 + 0] = uint8_t(word >> 16);
        pixels[i * 4 + 1] = uint8_t(word >> 8);
        pixels[i * 4 + 2] = uint8_t(word);
        pixels[i * 4 + 3] = uint8_t(word >> 24);
    }
    return true;
}

}  // namespace velto::port::text
