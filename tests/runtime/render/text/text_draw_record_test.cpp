// Text draw records: the bitmap each string is rasterised into (size, baseline, ink), where the
// quad lands for every align and baseline code, rasterising at the transform's scale, "宋体" in a
// Noto CJK face, bitmaps past the texture limit or of non-finite size drawing nothing, and the
// pixels of a record drawn on real Mesa GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "port/text/text.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/text/font_cache.h"
#include "runtime/render/text/text_draw_record.h"
#include "tests/runtime/render/text/text_test_fonts.h"
#include "tests/support/render_fixture.h"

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
        EXPECT_EQ(trace.count("drawElements"), 0u);
        EXPECT_EQ(trace.count("texImage2D"), 0u);
        EXPECT_EQ(log.warnings().size(), 1u);
    }
    EXPECT_TRUE(inkedBox(root_->readPixels().data(), kWidth, kHeight).empty());
    // Empty text: nothing, silently.
    LogCapture log;
    record("", 20, 0, 0)->draw(kWidth, kHeight, false);
    EXPECT_TRUE(log.warnings().empty());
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
