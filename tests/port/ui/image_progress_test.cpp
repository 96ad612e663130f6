// Image and progress views: a bundle PNG scaled into the frame over the background colour, the
// bar's two tints at the set fraction (also under a vertical scale transform), and both in the
// tree dump.
#include <cairo.h>
#include <gtest/gtest.h>

#include <limits>

#include "port/device/app_paths.h"
#include "port/ui/core/drawing.h"
#include "port/ui/core/image_view.h"
#include "port/ui/views/progress_view.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

using ui::Rect;

// A 4 x 2 PNG: left half red, right half green.
void writeTwoColourPng(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 2);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 2, 2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 2, 0, 2, 2);
    cairo_fill(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
}

class UiImageProgress : public UiTest {};

TEST_F(UiImageProgress, BundleImageFillsTheFrameOverTheBackground) {
    TempDir home;
    ASSERT_TRUE(port::AppPaths::init(home.path()));
    writeTwoColourPng(port::AppPaths::bundle() + "/pic.png");
    home.write("App.app/bad.png", "not a png");
    EXPECT_EQ(ui::Image::named("missing.png"), nullptr);
    EXPECT_EQ(ui::Image::named("bad.png"), nullptr);

    auto view = std::make_shared<ui::ImageView>(Rect(0, 0, 40, 10));
    view->setBackgroundColor(ui::Color{0, 0, 1, 1});
    // Without a picture only the background shows.
    EXPECT_EQ(ui::renderView(*view, 1).at(5, 5), 0x0000FFFFu);
    view->setImage(ui::Image::named("pic.png"));
    ASSERT_NE(view->image(), nullptr);
    ui::Picture p = ui::renderView(*view, 2);
    ASSERT_EQ(p.width, 80);
    EXPECT_EQ(p.at(5, 10), 0xFF0000FFu);   // left half of the picture stretched over 40 pixels
    EXPECT_EQ(p.at(75, 10), 0x00FF00FFu);  // right half
    EXPECT_NE(ui::dumpViewTree(*view).find("ImageView frame=(0 0; 40 10) bg=(0 0 1 1) image=\"pic.png\" 4x2"), std::string::npos)
        << ui::dumpViewTree(*view);
    port::AppPaths::reset();
}

TEST_F(UiImageProgress, BarShowsBothTintsAtTheFractionAndScalesWithItsTransform) {
    auto root = std::make_shared<ui::View>(Rect(0, 0, 100, 40));
    auto bar = std::make_shared<ui::ProgressView>(Rect(0, 15, 100, 10));
    bar->setProgressTintColor(ui::Color{1, 1, 0, 1});
    bar->setTrackTintColor(ui::Color{0.5, 0.5, 0.5, 1});
    bar->setProgress(0.25f);
    root->addSubview(bar);
    // The default bar is 2 points high in the middle of its 10-point frame.
    ui::Picture p = ui::renderView(*root, 1);
    EXPECT_EQ(p.at(10, 20), 0xFFFF00FFu);
    EXPECT_EQ(p.at(30, 20), 0x808080FFu);
    EXPECT_EQ(p.at(10, 17), 0u);
    // Scaled 1 x 5 around its centre it covers 10 points: rows 15..24.
    bar->setTransform(ui::AffineTransform::scale(1, 5));
    EXPECT_EQ(bar->frame(), Rect(0, -5, 100, 50));
    p = ui::renderView(*root, 1);
    EXPECT_EQ(p.at(10, 16), 0xFFFF00FFu);
    EXPECT_EQ(p.at(10, 23), 0xFFFF00FFu);
    EXPECT_EQ(p.at(24, 16), 0xFFFF00FFu);
    EXPECT_EQ(p.at(26, 16), 0x808080FFu);
    EXPECT_EQ(p.at(10, 13), 0u);
    EXPECT_EQ(p.at(10, 26), 0u);
    EXPECT_NE(ui::dumpViewTree(*root).find("ProgressView frame=(0 -5; 100 50) transformed progress=0.25"),
              std::string::npos)
        << ui::dumpViewTree(*root);
    // Out-of-range values are held at the ends.
    bar->setProgress(7);
    EXPECT_EQ(bar->progress(), 1.f);
    bar->setProgress(-1);
    EXPECT_EQ(bar->progress(), 0.f);
    bar->setProgress(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(bar->progress(), 0.f);
    EXPECT_EQ(ui::renderView(*root, 1).at(10, 20), 0x808080FFu);
}

}  // namespace
}  // namespace velto::test
