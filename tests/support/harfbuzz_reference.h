#pragma once
// The reference for text widths: HarfBuzz alone shaping a string with one font file at one size
// (no Pango, no fontconfig). Text tests compare measured widths with it; the text benchmark
// times it as its baseline. Header-only; link HarfBuzz.
#include <hb.h>

#include <string>
#include <string_view>

namespace velto::test {

class HarfBuzzReference {
public:
    HarfBuzzReference(const std::string& path, double size) : size_(size) {
        hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
        hb_face_t* face = hb_face_create(blob, 0);
        hb_blob_destroy(blob);
        font_ = hb_font_create(face);
        upem_ = hb_face_get_upem(face);
        hb_face_destroy(face);
        // Font units: advances are scaled to pixels afterwards, without any rounding.
        hb_font_set_scale(font_, int(upem_), int(upem_));
        buffer_ = hb_buffer_create();
    }
    ~HarfBuzzReference() {
        hb_buffer_destroy(buffer_);
        hb_font_destroy(font_);
    }
    HarfBuzzReference(const HarfBuzzReference&) = delete;
    HarfBuzzReference& operator=(const HarfBuzzReference&) = delete;

    bool ok() const { return upem_ > 0 && hb_face_get_glyph_count(hb_font_get_face(font_)) > 0; }

    // The sum of the shaped advances in pixels.
    double width(std::string_view utf8) {
        hb_buffer_clear_contents(buffer_);
        hb_buffer_add_utf8(buffer_, utf8.data(), int(utf8.size()), 0, int(utf8.size()));
        hb_buffer_guess_segment_properties(buffer_);
        hb_shape(font_, buffer_, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, &count);
        long long advance = 0;
        for (unsigned i = 0; i < count; ++i) advance += positions[i].x_advance;
        return double(advance) * size_ / double(upem_);
    }

private:
    double size_;
    unsigned upem_ = 0;
    hb_font_t* font_ = nullptr;
    hb_buffer_t* buffer_ = nullptr;
};

}  // namespace velto::test
