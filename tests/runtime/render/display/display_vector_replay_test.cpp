// A shape's graphics records replayed onto a real 2D context on Mesa, read back and compared
// with Cairo painting the same figure: record order, strokes, curves and the gradient fill laid on
// its unit box by the record's matrix (and the record left as it was, so a second replay draws
// the same). Malformed paths end without a hang.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/display/model/display_shape.h"
#include "runtime/render/display/renderer/display_rasters.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_context.h"
#include "tests/support/cairo_reference.h"
#include "tests/support/render_fixture.h"

namespace velto::test {
namespace {

constexpr int kSize = 64;

uint32_t fw(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

class VectorReplay : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = std::make_unique<TestScreenContext>(kSize, kSize);
        ASSERT_TRUE(screen_->ok()) << screen_->error();
        shared_ = new Shared2dContext(std::make_unique<RenderContext>(screen_.get(), RenderContext::kShared2dKind));
        auto webgl = std::make_shared<WebGLHost>();
        RenderContext* screen = screen_.get();
        webgl->screenContext = [screen](NativeContext*) { return screen; };
        auto host = std::make_shared<Canvas2DHost>();
        Shared2dContext* shared = shared_;
        host->shared2dContext = [shared](NativeContext*) { return shared; };
        host->webgl = webgl;
        ctx_ = new Canvas2DContext(host, nullptr);
        ctx_->resize(kSize, kSize);
    }
    void TearDown() override {
        if (ctx_) ctx_->dropRef();
        if (shared_) shared_->dropRef();
        screen_.reset();
    }

    // The shape replayed onto a cleared canvas, as premultiplied pixels.
    Picture replay(const NrShape& shape) {
        ctx_->setTransform(1, 0, 0, 1, 0, 0);
        ctx_->clearRect(0, 0, kSize, kSize);
        replayGraphics(*ctx_, shape);
        Picture p{kSize, kSize, std::vector<uint8_t>(size_t(kSize) * kSize * 4)};
        ctx_->getImageData(0, 0, kSize, kSize, p.rgba.data(), p.rgba.size());
        for (size_t i = 0; i < p.rgba.size(); i += 4)  // straight to premultiplied
            for (int c = 0; c < 3; ++c) p.rgba[i + c] = uint8_t((p.rgba[i + c] * p.rgba[i + 3] + 127) / 255);
        return p;
    }

    std::unique_ptr<TestScreenContext> screen_;
    Shared2dContext* shared_ = nullptr;
    Canvas2DContext* ctx_ = nullptr;
};

TEST_F(VectorReplay, FillsAndStrokesInRecordOrder) {
    NrShape shape;
    shape.setBeginFill(0xFF0000, 1);
    shape.setLineStyle(4, 0x0000FF, 1);
    shape.setDrawRect(10, 10, 30, 20);
    shape.setEndFill();
    shape.setLineStyle(2, 0x00FF00, 1);
    shape.setMoveTo(5, 50);
    shape.setCurveTo(30, 30, 55, 50);
    const Picture got = replay(shape);
    const Picture want = cairoPicture(kSize, kSize, [](cairo_t* cr) {
        cairo_rectangle(cr, 10, 10, 30, 20);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_set_line_width(cr, 4);
        cairo_stroke(cr);
        cairo_move_to(cr, 5, 50);
        // The quadratic curve as Cairo's cubic.
        cairo_curve_to(cr, 5 + 2.0 / 3 * 25, 50 + 2.0 / 3 * -20, 55 + 2.0 / 3 * -25, 50 + 2.0 / 3 * -20, 55, 50);
        cairo_set_source_rgb(cr, 0, 1, 0);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    });
    EXPECT_TRUE(picturesMatch(got, want, 3));
    // The stroke lies over the fill: the rectangle's edge is blue, not red.
    EXPECT_EQ(got.at(10, 20)[2], 255);
    EXPECT_EQ(got.at(10, 20)[0], 0);
}

// A linear gradient from red to blue across a 40 px box centred at (32, 32): the record's matrix
// maps the unit box's -1..1 onto x 12..52.
TEST_F(VectorReplay, GradientFillIsPlacedByTheRecordMatrixAndTheRecordIsKept) {
    for (uint32_t type : {0u, 1u}) {
        SCOPED_TRACE(type ? "radial" : "linear");
        NrShape shape;
        const uint32_t words[] = {fw(20), fw(0), fw(0), fw(20), fw(32), fw(32),
                                  fw(0),  0xFF0000FFu, fw(1), 0x0000FFFFu};
        shape.setBeginGradientFill(type, words, 2);
        shape.setDrawRect(4, 4, 56, 56);
        shape.setEndFill();
        const std::vector<uint32_t> before = static_cast<NrGradientFillRecord&>(*shape.records[0]).data;
        const Picture first = replay(shape);
        EXPECT_EQ(static_cast<NrGradientFillRecord&>(*shape.records[0]).data, before);
        const Picture want = cairoPicture(kSize, kSize, [type](cairo_t* cr) {
            cairo_pattern_t* g = type ? cairo_pattern_create_radial(32, 32, 0, 32, 32, 20)
                                      : cairo_pattern_create_linear(12, 32, 52, 32);
            cairo_pattern_add_color_stop_rgb(g, 0, 1, 0, 0);
            cairo_pattern_add_color_stop_rgb(g, 1, 0, 0, 1);
            cairo_rectangle(cr, 4, 4, 56, 56);
            cairo_set_source(cr, g);
            cairo_fill(cr);
            cairo_pattern_destroy(g);
        });
        EXPECT_TRUE(picturesMatch(first, want, 6));
        // Replayed again, the same picture.
        EXPECT_TRUE(picturesMatch(replay(shape), first, 0));
    }
}

TEST_F(VectorReplay, MalformedPathsAndKindsAreSkipped) {
    NrShape shape;
    shape.setBeginFill(0x00FF00, 1);
    shape.setDrawRect(0, 0, 8, 8);
    shape.setEndFill();
    // A command number outside 1 to 4 ends its path; a cut-off command draws nothing; a record
    // of an unknown kind is skipped; the records after them still draw.
    shape.records[0]->path.insert(shape.records[0]->path.begin() + 3, {9, 1e9f, -1e9f});
    auto odd = std::make_unique<NrSolidFillRecord>();
    odd->recordKind = 7;
    shape.records.push_back(std::move(odd));
    auto cut = std::make_unique<NrSolidFillRecord>();
    cut->color = 0xFF0000FFu;
    cut->path = {1, 0, 0, 2, 60, 0, 4, 60};
    shape.records.push_back(std::move(cut));
    shape.setBeginFill(0x0000FF, 1);
    shape.setDrawRect(40, 40, 10, 10);
    shape.setEndFill();
    LogCapture log;
    const Picture got = replay(shape);
    std::vector<std::string> lines;
    for (const std::string& l : log.lines)
        if (l.rfind("VeltoNative:", 0) != 0) lines.push_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{"ERROR:updatePath graphic PathCommand error",
                                                    "WARNING:No graphic Path type=7"}));
    EXPECT_EQ(got.at(4, 4)[1], 0);    // the broken rectangle is not drawn past its first move
    EXPECT_EQ(got.at(45, 45)[2], 255);  // the record after them is
}

}  // namespace
}  // namespace velto::test
