// Text draw records: the bitmap each string is rasterised into (size, baseline, ink), where the
// quad lands for every align and baseline code, rasterising at the transform's scale, "宋体" in a
// Noto CJK face, bitmaps past the texture limit or of non-finite size drawing nothing, windows of
// a raster, text larger than its target made only where it shows, lines of kilobytes laid out
// only where they show, and the pixels of a record drawn on real Mesa GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "port/text/text.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/text/font_cache.h"
#include "runtime/render/text/text_draw_record.h"
#include "tests/runtime/render/text/text_test_fonts.h"
#include "tests/support/render_fixture.h"
#include "tests/support/resident_peak.h"
#include "tests/support/work_cost.h"

namespace velto::test {
namespace {

constexpr float kIdentity[6] = {1, 0, 0, 1, 0, 0};

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < left; }
};
Box inkedBox(const uint8_t* px, int w, int h) {
    Box b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (px[size_t(y * w + x) * 4 + 3] > 64) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

// The text bitmap without GL.
TEST(RasterizeTextTest, BitmapSizeBaselineAndInk) {
    FontData* font = FontCache::get(TextStyle(kDejaVu, false, false, 40, 0));
    rasterizeText(*font, "Hxg", 0xFF0000, false, 1 << 20);
    const TextBitmap& bitmap = textBitmap();
    const double width = port::text::Font::byFamily("DejaVu Sans", false, false, 40)->width("Hxg");
    EXPECT_EQ(bitmap.width, int(std::ceil(width)));
    EXPECT_EQ(bitmap.height, int(std::ceil(font->ascent + font->descent)));
    EXPECT_NEAR(bitmap.baseline, font->ascent, 1e-3);
    const Box ink = inkedBox(bitmap.pixels, bitmap.width, bitmap.height);
    // H stands on the baseline, g hangs below it.
    EXPECT_GT(ink.top, 0);
    EXPECT_GT(ink.bottom, int(bitmap.baseline) + 4);
    EXPECT_LT(ink.bottom, bitmap.height);
    EXPECT_LE(ink.right, bitmap.width - 1);
    // Red, premultiplied, bytes in R, G, B, A order.
    const uint8_t* centre = bitmap.pixels + size_t((ink.top + 10) * bitmap.width + ink.left + 2) * 4;
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[2], 0);
    EXPECT_EQ(centre[3], 255);

    // A stroke widens the bitmap by its width and moves the baseline down by half.
    FontData* stroked = FontCache::get(TextStyle(kDejaVu, false, false, 40, 6));
    rasterizeText(*stroked, "Hxg", 0xFF0000, true, 1 << 20);
    EXPECT_EQ(textBitmap().width, int(std::ceil(width + 6)));
    EXPECT_EQ(textBitmap().height, int(std::ceil(font->ascent + font->descent + 6)));
    EXPECT_NEAR(textBitmap().baseline, font->ascent + 3, 1e-3);

    rasterizeText(*font, "", 0, false, 1 << 20);
    EXPECT_EQ(textBitmap().width, 0);
    EXPECT_EQ(textBitmap().height, 0);
    clearFontCaches();
}

TEST(RasterizeTextTest, SongtiIsInkedWithANotoCjkFace) {
    FontData* font = FontCache::get(TextStyle("宋体", false, false, 32, 0));
    EXPECT_EQ(font->familyName, "Noto Serif CJK SC");
    rasterizeText(*font, "宋体", 0x000000, false, 1 << 20);
    const TextBitmap& bitmap = textBitmap();
    EXPECT_NEAR(bitmap.width, 64, 1);  // two full-width characters
    const Box ink = inkedBox(bitmap.pixels, bitmap.width, bitmap.height);
    ASSERT_FALSE(ink.empty());
    EXPECT_GT(ink.right - ink.left, 50);
    EXPECT_GT(ink.bottom - ink.top, 20);
    clearFontCaches();
}

TEST(RasterizeTextTest, SidesPastTheLimitOrNotFiniteDrawNothingWithAWarning) {
    FontData* font = FontCache::get(TextStyle(kDejaVu, false, false, 30, 2));
    rasterizeText(*font, "limit", 0, true, 1 << 20);
    const int32_t side = std::max(textBitmap().width, textBitmap().height);
    ASSERT_GT(side, 1);
    {
        LogCapture log;
        rasterizeText(*font, "limit", 0, true, side - 1);  // one past the limit
        EXPECT_EQ(textBitmap().width, 0);
        EXPECT_EQ(textBitmap().height, 0);
        ASSERT_EQ(log.warnings().size(), 1u);
        EXPECT_NE(log.warnings()[0].find("not drawn"), std::string::npos) << log.warnings()[0];
    }
    rasterizeText(*font, "limit", 0, true, side);  // at the limit
    EXPECT_GT(textBitmap().width, 0);
    for (const auto& [size, stroke] : {std::pair{NAN, 0.0f}, {INFINITY, 0.0f}, {20.0f, NAN}, {20.0f, INFINITY}}) {
        LogCapture log;
        rasterizeText(*FontCache::get(TextStyle(kDejaVu, false, false, size, stroke)), "odd", 0, false, 1 << 20);
        EXPECT_EQ(textBitmap().width, 0);
        EXPECT_EQ(log.warnings().size(), 1u) << size << " " << stroke;
    }
    // A font far larger than any texture: refused from its 64-bit size, nothing allocated.
    LogCapture log;
    rasterizeText(*FontCache::get(TextStyle(kDejaVu, false, false, 5e8f, 0)), "huge", 0, false, 16384);
    EXPECT_EQ(textBitmap().width, 0);
    EXPECT_EQ(log.warnings().size(), 1u);
    clearFontCaches();
}

// How far two pictures of the same size are apart: the largest channel difference and the share
// of bytes that differ.
struct Apart {
    int most = 0;
    double share = 0;
};
Apart apart(const uint8_t* a, const uint8_t* b, size_t bytes) {
    Apart out;
    size_t differing = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        out.most = std::max(out.most, d);
        differing += d != 0;
    }
    out.share = bytes ? double(differing) / double(bytes) : 0;
    return out;
}

// A window of the raster holds the whole raster's pixels at its place: exactly for glyphs drawn
// from their images (every size up to kLargestGlyphImage), and within a few levels along some
// rows for outlines and strokes (Cairo's rasteriser cuts paths at the bitmap's edge). The
// baseline is the window's own.
TEST(RasterizeTextTest, AWindowHoldsTheWholeRastersPixelsAtItsPlace) {
    struct Case {
        float size, stroke;
        bool exact;
    } cases[] = {{30, 0, true}, {200, 0, true}, {30, 3, false}, {300, 0, false}, {300, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " px, stroke " + std::to_string(c.stroke));
        FontData* font = FontCache::get(TextStyle(kDejaVu, false, false, c.size, c.stroke));
        rasterizeText(*font, "Wag", 0x30C060, c.stroke > 0, 1 << 20);
        const TextBitmap whole = textBitmap();
        ASSERT_GT(whole.width, 20);
        const std::vector<uint8_t> pixels(whole.pixels, whole.pixels + size_t(whole.width) * whole.height * 4);
        const TextRasterWindow part{whole.width / 3, whole.height / 4, whole.width / 2, whole.height / 2};
        rasterizeText(*font, "Wag", 0x30C060, c.stroke > 0, 1 << 20, [&](int32_t w, int32_t h, double baseline) {
            EXPECT_EQ(w, whole.width);
            EXPECT_EQ(h, whole.height);
            EXPECT_FLOAT_EQ(float(baseline), whole.baseline);
            return part;
        });
        const TextBitmap& window = textBitmap();
        ASSERT_EQ(window.width, part.width);
        ASSERT_EQ(window.height, part.height);
        EXPECT_EQ(window.left, part.left);
        EXPECT_EQ(window.top, part.top);
        EXPECT_FLOAT_EQ(window.baseline, whole.baseline - float(part.top));
        std::vector<uint8_t> inWhole;
        for (int y = 0; y < window.height; ++y) {
            const uint8_t* row = pixels.data() + (size_t(y + part.top) * whole.width + size_t(part.left)) * 4;
            inWhole.insert(inWhole.end(), row, row + size_t(window.width) * 4);
        }
        ASSERT_FALSE(inkedBox(inWhole.data(), window.width, window.height).empty());
        const Apart d = apart(window.pixels, inWhole.data(), inWhole.size());
        if (c.exact) {
            EXPECT_EQ(d.most, 0);
        } else {
            EXPECT_LE(d.most, 8);
            EXPECT_LT(d.share, 0.02);
        }
        // A window past the raster is cut to it; one outside it makes nothing.
        rasterizeText(*font, "Wag", 0, false, 1 << 20,
                      [](int32_t w, int32_t h, double) { return TextRasterWindow{-5, -5, w + 10, h + 10}; });
        EXPECT_EQ(textBitmap().width, whole.width);
        EXPECT_EQ(textBitmap().left, 0);
        rasterizeText(*font, "Wag", 0, false, 1 << 20,
                      [](int32_t w, int32_t, double) { return TextRasterWindow{w, 0, 10, 10}; });
        EXPECT_EQ(textBitmap().width, 0);
    }
    clearFontCaches();
}

// A line of kilobytes is not laid out whole under a window: only the pieces that meet the
// window are, at their place in the whole raster. Left, in the middle and at the right end of a
// line, running left to right or right to left, the window holds what the whole line's raster
// holds there; so does a window chosen for text aligned at its start, which is measured only as
// far as the window.
TEST(RasterizeTextTest, AWindowOfALongLineHoldsTheWholeLinesPixels) {
    std::string hebrew;
    while (hebrew.size() < 3000) hebrew += "שלום עולם 123 אבג ";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {{"left to right", wordsText(3000)}, {"right to left", hebrew}};
    FontData* font = FontCache::get(TextStyle(kDejaVu, false, false, 14, 0));
    for (const Case& c : cases) {
        rasterizeText(*font, c.text, 0x30C060, false, 1 << 20);
        const TextBitmap whole = textBitmap();
        ASSERT_GT(whole.width, 5000) << c.name;
        const std::vector<uint8_t> pixels(whole.pixels, whole.pixels + size_t(whole.width) * whole.height * 4);
        for (int32_t left : {0, whole.width / 2 - 200, whole.width - 400}) {
            for (bool anchored : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(left) + (anchored ? " anchored" : ""));
                const TextRasterWindow part{left, 0, 400, whole.height};
                rasterizeText(
                    *font, c.text, 0x30C060, false, 16384,
                    [&](int32_t w, int32_t h, double baseline) {
                        if (!anchored) EXPECT_NEAR(w, whole.width, 1);
                        EXPECT_EQ(h, whole.height);
                        EXPECT_FLOAT_EQ(float(baseline), whole.baseline);
                        return part;
                    },
                    anchored);
                const TextBitmap& window = textBitmap();
                ASSERT_EQ(window.width, part.width);
                ASSERT_EQ(window.height, part.height);
                EXPECT_EQ(window.left, part.left);
                std::vector<uint8_t> inWhole;
                for (int y = 0; y < window.height; ++y) {
                    const uint8_t* row = pixels.data() + (size_t(y) * whole.width + size_t(part.left)) * 4;
                    inWhole.insert(inWhole.end(), row, row + size_t(window.width) * 4);
                }
                ASSERT_FALSE(inkedBox(inWhole.data(), window.width, window.height).empty());
                const Apart d = apart(window.pixels, inWhole.data(), inWhole.size());
                EXPECT_EQ(d.most, 0) << "share " << d.share;
            }
        }
    }
    clearFontCaches();
}

// Records drawn on Mesa with a program of the test's: positions in canvas pixels, y down.
class TextDrawTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 200, kHeight = 120;

    void SetUp() override {
        root_ = std::make_unique<TestScreenContext>(kWidth, kHeight);
        ASSERT_TRUE(root_->ok()) << root_->error();
        GLState::bindFramebuffer(GL_FRAMEBUFFER, root_->framebuffer());
        GLState::viewport(0, 0, kWidth, kHeight);
        program_ = buildProgram(
            "attribute vec2 a_pos; attribute vec2 a_uv; varying vec2 v_uv; uniform vec2 u_view;"
            "void main() { v_uv = a_uv; gl_Position = vec4(a_pos.x / u_view.x * 2.0 - 1.0,"
            " 1.0 - a_pos.y / u_view.y * 2.0, 0.0, 1.0); }",
            "precision mediump float; varying vec2 v_uv; uniform sampler2D u_tex;"
            "void main() { gl_FragColor = texture2D(u_tex, v_uv); }");
        ASSERT_NE(program_, 0u);
        GLState::bindAttribLocation(program_, 0, "a_pos");
        GLState::bindAttribLocation(program_, 1, "a_uv");
        GLState::linkProgram(program_);
        GLState::useProgram(program_);
        const GLfloat view[2] = {kWidth, kHeight};
        GLState::uniform2fv(GLState::getUniformLocation(program_, "u_view"), 1, view);
        GLState::uniform1i(GLState::getUniformLocation(program_, "u_tex"), 0);
        GLState::activeTexture(GL_TEXTURE0);
        root_->fill(0, 0, 0, 0);
    }
    void TearDown() override {
        clearFontCaches();
        FontRegistry::clear();
        GLState::deleteProgram(program_);
        root_.reset();
    }

    std::unique_ptr<TextDrawRecord> record(const std::string& text, float size, uint32_t align, uint32_t baseline,
                                           const float* transform = kIdentity, float x = 100, float y = 60) {
        return std::unique_ptr<TextDrawRecord>(FontCache::makeTextRecord(
            faceOf(kDejaVu), text, 0x00FF00FF, false, false, baseline, align, transform, x, y, size, 0, false));
    }

    std::unique_ptr<TestScreenContext> root_;
    GLuint program_ = 0;
};

TEST_F(TextDrawTest, TheQuadLandsByAlignAndBaseline) {
    const float x = 100, y = 60;
    for (uint32_t align : {0u, 1u, 2u}) {
        for (uint32_t baseline : {0u, 1u, 2u, 3u, 4u, 5u}) {
            SCOPED_TRACE("align " + std::to_string(align) + " baseline " + std::to_string(baseline));
            auto r = record("Align", 20, align, baseline);
            r->draw(kWidth, kHeight, false);
            const TextQuadVertex* q = textQuad();
            const TextBitmap& bitmap = textBitmap();
            // Corners: bottom-left, top-left, bottom-right, top-right, texture v = 1 at the bottom.
            const float left = q[1].x, top = q[1].y, right = q[3].x, bottom = q[0].y;
            EXPECT_FLOAT_EQ(q[0].x, left);
            EXPECT_FLOAT_EQ(q[3].y, top);
            EXPECT_FLOAT_EQ(q[2].x, right);
            EXPECT_FLOAT_EQ(q[2].y, bottom);
            EXPECT_EQ(q[0].v, 1);
            EXPECT_EQ(q[1].v, 0);
            EXPECT_EQ(q[2].u, 1);
            EXPECT_NEAR(right - left, bitmap.width, 1e-4);
            EXPECT_NEAR(bottom - top, bitmap.height, 1e-4);
            const float anchorX = align == 0 ? left : align == 1 ? (left + right) / 2 : right;
            EXPECT_NEAR(anchorX, x, 1e-4);
            const float baselineY = top + bitmap.baseline;
            const float ascentY = baselineY - r->font->ascent, descentY = baselineY + r->font->descent;
            const float anchorY = baseline == 0   ? baselineY
                                  : baseline <= 2 ? ascentY
                                  : baseline == 3 ? (ascentY + descentY) / 2
                                                  : descentY;
            EXPECT_NEAR(anchorY, y, 1e-4);
        }
    }
}

TEST_F(TextDrawTest, PixelsLandWhereTheBitmapSays) {
    auto r = record("Hi", 30, 0, 1, kIdentity, 20, 30);
    r->draw(kWidth, kHeight, false);
    const TextBitmap& bitmap = textBitmap();
    const std::vector<uint8_t> expected(bitmap.pixels, bitmap.pixels + size_t(bitmap.width) * bitmap.height * 4);
    const Box inBitmap = inkedBox(expected.data(), bitmap.width, bitmap.height);
    const std::vector<uint8_t> screen = root_->readPixels();
    const Box onScreen = inkedBox(screen.data(), kWidth, kHeight);
    ASSERT_FALSE(onScreen.empty());
    // The bitmap's top-left sits at the quad's top-left (20, 30 - ascent + baseline = 30 here).
    const double top = textQuad()[1].y;
    EXPECT_NEAR(onScreen.left, 20 + inBitmap.left, 1);
    EXPECT_NEAR(onScreen.right, 20 + inBitmap.right, 1);
    EXPECT_NEAR(onScreen.top, top + inBitmap.top, 1);
    EXPECT_NEAR(onScreen.bottom, top + inBitmap.bottom, 1);
    // The colour 0x00FF00: green, opaque inside the strokes.
    const Rgba inside = root_->pixelAt(onScreen.left + 2, (onScreen.top + onScreen.bottom) / 2);
    EXPECT_EQ(inside, (Rgba{0, 255, 0, 255}));
    EXPECT_TRUE(diffWithGL(RenderContext::current()->state()).empty());
}

TEST_F(TextDrawTest, ScaledTransformsRasteriseAtTheirScaleAndMirroredOnesDoNot) {
    const float scale2[6] = {2, 0, 0, 2, 10, 5};
    auto big = record("Sharp", 10, 0, 0, scale2, 10, 20);
    EXPECT_FLOAT_EQ(big->scale, 2);
    EXPECT_FLOAT_EQ(big->font->size, 20);
    big->draw(kWidth, kHeight, false);
    const int bigWidth = textBitmap().width;
    const int plainWidth = int(std::ceil(port::text::Font::byFamily("", false, false, 20)->width("Sharp")));
    EXPECT_EQ(bigWidth, plainWidth);
    // The transform maps bitmap pixels one to one: the quad is the bitmap's size on the surface.
    EXPECT_NEAR(textQuad()[3].x - textQuad()[1].x, bigWidth, 1e-3);
    EXPECT_NEAR(textQuad()[1].x, 2 * 10 + 10, 1e-3);
    EXPECT_NEAR(textQuad()[0].y - textQuad()[1].y, textBitmap().height, 1e-3);

    const float mirrored[6] = {-1, 0, 0, 1, 150, 0};
    auto flipped = record("Sharp", 10, 0, 0, mirrored, 10, 20);
    EXPECT_FLOAT_EQ(flipped->scale, 1);
    EXPECT_FLOAT_EQ(flipped->font->size, 10);
    flipped->draw(kWidth, kHeight, false);
    EXPECT_NEAR(textQuad()[3].x - textQuad()[1].x, -textBitmap().width, 1e-3);
    EXPECT_FALSE(inkedBox(root_->readPixels().data(), kWidth, kHeight).empty());
}

TEST_F(TextDrawTest, TooLargeOrNotFiniteDrawsNothing) {
    const float nanTransform[6] = {NAN, 0, 0, 1, 0, 0};
    struct Case {
        const char* name;
        float size;
        const float* transform;
    };
    const Case cases[] = {{"past the texture limit", 20000, kIdentity}, {"NaN scale", 20, nanTransform},
                          {"infinite size", INFINITY, kIdentity}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = record("WW", c.size, 0, 0, c.transform);
        LogCapture log;
        CallTrace trace;
        r->draw(kWidth, kHeight, false);
        EXPECT_EQ(trace.count("glDrawElements"), 0u);
        EXPECT_EQ(trace.count("glTexImage2D"), 0u);
        EXPECT_EQ(log.warnings().size(), 1u);
    }
    EXPECT_TRUE(inkedBox(root_->readPixels().data(), kWidth, kHeight).empty());
    // Empty text: nothing, silently.
    LogCapture log;
    record("", 20, 0, 0)->draw(kWidth, kHeight, false);
    EXPECT_TRUE(log.warnings().empty());
}

// Text with more pixels than the target that the target cuts: only the part that shows is
// rasterised and uploaded, and the target shows what the whole raster shows (but for the last
// bit of filtering at a few pixels: the quad is the window's). Text no larger than the target is
// made whole wherever it lies, so its pixels are what they always were.
TEST_F(TextDrawTest, TextLargerThanTheTargetShowsWhatTheWholeRasterShowsFromTheWindowAlone) {
    const float turned[6] = {1.8f, 0.6f, -0.6f, 1.8f, 40, -30};
    struct Case {
        const char* name;
        float size;
        const float* transform;
        float x, y;
        bool windowed;
    } cases[] = {{"past the left edge", 150, kIdentity, -120, 110, true},
                 {"past the bottom", 200, kIdentity, 0, 200, true},
                 {"turned and scaled past two edges", 90, turned, 0, 60, true},
                 {"outlines past the top", 400, kIdentity, -100, 90, true},
                 {"small, past the left edge", 40, kIdentity, -30, 60, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root_->fill(0, 0, 0, 0);
        record("Wag", c.size, 0, 0, c.transform, c.x, c.y)->draw(0, 0, false);
        const TextBitmap& whole = textBitmap();
        const int wholeWidth = whole.width, wholeHeight = whole.height;
        const std::vector<uint8_t> expected = root_->readPixels();
        ASSERT_FALSE(inkedBox(expected.data(), kWidth, kHeight).empty());
        root_->fill(0, 0, 0, 0);
        CallTrace trace;
        record("Wag", c.size, 0, 0, c.transform, c.x, c.y)->draw(kWidth, kHeight, false);
        EXPECT_EQ(trace.count("glTexImage2D"), 1u);
        const std::vector<uint8_t> shown = root_->readPixels();
        if (!c.windowed) {
            EXPECT_EQ(textBitmap().width, wholeWidth);
            EXPECT_EQ(textBitmap().height, wholeHeight);
            EXPECT_EQ(shown, expected);
            continue;
        }
        EXPECT_LT(int64_t(textBitmap().width) * textBitmap().height, int64_t(wholeWidth) * wholeHeight);
        const Apart d = apart(shown.data(), expected.data(), shown.size());
        EXPECT_LE(d.most, 8);
        EXPECT_LT(d.share, 0.02);
    }
}

// Text thousands of pixels high: the bitmap is never larger than the target (and a margin), so
// an 8000 px glyph takes what the target holds, not the 60 MB of its whole raster. Text that
// misses the target, or that a transform flattens to a line, makes nothing at all; a transform
// that nearly flattens it, so that its part on the target would be far larger than the target,
// is not drawn and says so.
TEST_F(TextDrawTest, HugeTextRastersOnlyWhatShowsOnTheTarget) {
    {
        CallTrace trace;
        // A full block, centred on the target: it covers all of it.
        auto r = record("\u2588", 8000, 1, 3, kIdentity, 100, 60);
        r->draw(kWidth, kHeight, false);
        EXPECT_LE(textBitmap().width, kWidth + 6);
        EXPECT_LE(textBitmap().height, kHeight + 6);
        EXPECT_EQ(trace.count("glTexImage2D"), 1u);
        EXPECT_EQ(trace.count("glDrawElements"), 1u);
        for (const auto& [x, y] : {std::pair{0, 0}, {kWidth - 1, kHeight - 1}, {kWidth / 2, kHeight / 2}})
            EXPECT_EQ(root_->pixelAt(x, y), (Rgba{0, 255, 0, 255})) << x << ", " << y;
    }
    const float flat[6] = {1, 1, 1, 1, 0, 0};
    const float nearlyFlat[6] = {400, 0, 0, 0.0001f, 100, 60};
    struct Case {
        const char* name;
        float size;
        const float* transform;
        float x, y;
        size_t warnings;
    } cases[] = {{"left of the target", 300, kIdentity, -1400, 60, 0},
                 {"below the target", 300, kIdentity, 10, 800, 0},
                 {"flattened", 300, flat, 10, 60, 0},
                 {"nearly flattened", 20, nearlyFlat, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = record("Wag", c.size, 0, 0, c.transform, c.x, c.y);
        LogCapture log;
        CallTrace trace;
        r->draw(kWidth, kHeight, false);
        EXPECT_EQ(trace.count("glTexImage2D"), 0u);
        EXPECT_EQ(trace.count("glDrawElements"), 0u);
        EXPECT_EQ(textBitmap().width, 0);
        EXPECT_EQ(log.warnings().size(), c.warnings);
    }
}

// Megabytes of text on one line: only what shows on the target is laid out and rasterised, in
// bounded memory, and at no more than ten times the cost of the line at a tenth of its length
// (before, such a line was laid out whole, some hundred bytes a character, and then not drawn for
// being wider than a texture). Aligned at its start, it shows what its first words show; aligned
// at its end, its last words end at x; centred, it covers the target.
TEST_F(TextDrawTest, AVeryLongLineDrawsWhatShowsOnTheTarget) {
    std::string text = wordsText(2 << 20);
    text.pop_back();  // the last word ends the line
    const std::string head = text.substr(0, text.find(' ', 300));
    const std::string tenth = text.substr(0, text.find(' ', text.size() / 10));
    struct Case {
        const char* name;
        uint32_t align;
        float x;
    } cases[] = {{"start", 0, 10}, {"end", 2, kWidth - 10}, {"center", 1, kWidth / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shorter = record(tenth, 20, c.align, 0, kIdentity, c.x, 60);
        const double tenthSeconds = cpuSecondsOf([&] { shorter->draw(kWidth, kHeight, false); });
        shorter.reset();
        root_->fill(0, 0, 0, 0);
        auto r = record(text, 20, c.align, 0, kIdentity, c.x, 60);
        LogCapture log;
        CallTrace trace;
        const ResidentPeak peak;
        const double seconds = cpuSecondsOf([&] { r->draw(kWidth, kHeight, false); });
        EXPECT_LT(peak.growthKb(), 48L * 1024 + kQuarantineKb) << "kB taken from " << peak.startKb();
        EXPECT_TRUE(costWithin(seconds, tenthSeconds));
        EXPECT_TRUE(log.warnings().empty()) << log.warnings()[0];
        EXPECT_EQ(trace.count("glDrawElements"), 1u);
        EXPECT_LE(textBitmap().width, kWidth + 6);
        const std::vector<uint8_t> drawn = root_->readPixels();
        const Box ink = inkedBox(drawn.data(), kWidth, kHeight);
        ASSERT_FALSE(ink.empty());
        if (c.align == 0) {
            root_->fill(0, 0, 0, 0);
            record(head, 20, 0, 0, kIdentity, c.x, 60)->draw(kWidth, kHeight, false);
            EXPECT_EQ(apart(drawn.data(), root_->readPixels().data(), drawn.size()).most, 0);
        } else {
            EXPECT_LE(ink.left, 2);
            EXPECT_GE(ink.right, c.align == 2 ? int(c.x) - 3 : kWidth - 3);
            if (c.align == 2) EXPECT_LE(ink.right, int(c.x));
        }
    }
}

TEST_F(TextDrawTest, ClearingAfterDrawingFreesTheTextureAndTheRegisteredFiles) {
    EXPECT_EQ(loadFontFile(kDejaVu), "DejaVuSans");
    record("x", 12, 0, 0)->draw(kWidth, kHeight, false);
    const GLuint texture = textTexture();
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(FontRegistry::size(), 1u);
    clearFontCaches();
    EXPECT_EQ(textTexture(), 0u);
    EXPECT_EQ(textBitmap().pixels, nullptr);
    EXPECT_EQ(FontRegistry::size(), 0u);
    EXPECT_EQ(FontCache::size(), 0u);
    EXPECT_FALSE(glIsTexture(texture));
}

}  // namespace
}  // namespace velto::test
