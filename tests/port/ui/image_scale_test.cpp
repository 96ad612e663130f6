// Images are pixels and a scale: decoded RGBA pixels (straight alpha) and PNG files at a scale,
// their point size, drawing at that size, image views sized to it, refused pixel buffers.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>

#include "port/ui/core/drawing.h"
#include "port/ui/core/image_view.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

using ui::Rect;

// width x height pixels of one colour, R G B A, straight alpha.
std::vector<uint8_t> solid(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> px;
    for (int i = 0; i < width * height; ++i) px.insert(px.end(), {r, g, b, a});
    return px;
}

// Draws an image at its point size at (2, 2) of a 20 x 20 view.
class PointSizeView : public ui::View {
public:
    using View::View;
    std::shared_ptr<ui::Image> image;
    bool paintsContent() const override { return true; }
    void draw(ui::DrawContext& context) const override { image->drawAtPoint(context, {2, 2}); }
};

class UiImageScale : public UiTest {};

TEST_F(UiImageScale, PixelsAtAScaleHaveTheirSizeInPoints) {
    auto image = ui::Image::fromPixels(12, 6, solid(12, 6, 255, 0, 0, 255), 3);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 12);
    EXPECT_EQ(image->scale(), 3);
    EXPECT_EQ(image->size(), (ui::Size{4, 2}));
    auto view = std::make_shared<PointSizeView>(Rect(0, 0, 20, 20));
    view->image = image;
    const ui::Picture p = ui::renderView(*view, 1);
    EXPECT_EQ(p.at(2, 2), 0xFF0000FFu);
    EXPECT_EQ(p.at(5, 3), 0xFF0000FFu);
    EXPECT_EQ(p.at(6, 2), 0u);  // 4 points wide, not 12
    EXPECT_EQ(p.at(2, 4), 0u);
    // An image view sizes itself to the points, and the dump says the scale.
    auto iv = std::make_shared<ui::ImageView>(Rect(0, 0, 1, 1));
    iv->setImage(image);
    iv->sizeToFit();
    EXPECT_EQ(iv->frame(), Rect(0, 0, 4, 2));
    EXPECT_EQ(ui::dumpViewTree(*iv), "ImageView frame=(0 0; 4 2) image=\"pixels\" 12x6@3x\n");
}

TEST_F(UiImageScale, StraightAlphaIsKeptThroughDrawing) {
    auto image = ui::Image::fromPixels(2, 2, solid(2, 2, 0, 0, 255, 128), 1);
    ASSERT_NE(image, nullptr);
    auto view = std::make_shared<ui::ImageView>(Rect(0, 0, 2, 2));
    view->setImage(image);
    const uint32_t px = ui::renderView(*view, 1).at(0, 0);  // premultiplied read-back
    EXPECT_EQ(px & 0xFF, 128u);
    EXPECT_EQ((px >> 8) & 0xFF, 128u);
    EXPECT_EQ(px >> 16, 0u);
}

TEST_F(UiImageScale, ResizableCopiesKeepTheScaleAndCapsArePoints) {
    // 12 x 2 pixels at @2x: 4 red, 4 blue, 4 green; caps of 4 pixels are 2 points.
    std::vector<uint8_t> px;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 12; ++x) {
            const uint8_t r = x < 4 ? 255 : 0, g = x >= 8 ? 255 : 0, b = (x >= 4 && x < 8) ? 255 : 0;
            px.insert(px.end(), {r, g, b, 255});
        }
    auto image = ui::Image::fromPixels(12, 2, px, 2);
    ASSERT_NE(image, nullptr);
    auto caps = image->resizableImage({0, 4, 0, 4}, ui::Image::ResizingMode::Stretch);
    EXPECT_EQ(caps->scale(), 2);
    EXPECT_EQ(caps->size(), (ui::Size{6, 1}));
    auto view = std::make_shared<ui::ImageView>(Rect(0, 0, 20, 4));
    view->setImage(caps);
    const ui::Picture p = ui::renderView(*view, 1);
    EXPECT_EQ(p.at(1, 2), 0xFF0000FFu);
    EXPECT_EQ(p.at(3, 2), 0x0000FFFFu);  // past the 2-point cap
    EXPECT_EQ(p.at(10, 2), 0x0000FFFFu);
    EXPECT_EQ(p.at(16, 2), 0x0000FFFFu);
    EXPECT_EQ(p.at(19, 2), 0x00FF00FFu);
}

TEST_F(UiImageScale, BadPixelBuffersAreRefused) {
    struct Case {
        const char* name;
        int width, height;
        size_t bytes;
        double scale;
    };
    const Case cases[] = {
        {"short buffer", 4, 4, 4 * 4 * 4 - 1, 1}, {"long buffer", 4, 4, 4 * 4 * 4 + 4, 1},
        {"zero width", 0, 4, 0, 1},               {"negative height", 4, -1, 0, 1},
        {"too wide", 16385, 1, 16385 * 4, 1},     {"zero scale", 1, 1, 4, 0},
        {"negative scale", 1, 1, 4, -2},          {"NaN scale", 1, 1, 4, std::nan("")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::Image::fromPixels(c.width, c.height, std::vector<uint8_t>(c.bytes, 0xFF), c.scale), nullptr)
            << c.name;
}

TEST_F(UiImageScale, PngFileAtAScale) {
    TempDir dir;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 6, 4);
    const std::string path = dir / "a@2x.png";
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    auto image = ui::Image::fromFile(path, 2);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (ui::Size{3, 2}));
    EXPECT_EQ(ui::Image::fromFile(path)->size(), (ui::Size{6, 4}));
    EXPECT_EQ(ui::Image::fromFile(path, 0), nullptr);
    EXPECT_EQ(ui::Image::fromFile(dir / "missing.png", 2), nullptr);
}

}  // namespace
}  // namespace velto::test
