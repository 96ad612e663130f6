// The compositor's blend of translucent views over a frame: every pixel is the view's
// premultiplied colour plus the frame's pixel times (255 - alpha) / 255, rounded, whichever
// path (eight pixels at a time, four or one) blends it; clear pixels beside a view stay
// untouched.
#include <gtest/gtest.h>

#include <vector>

#include "port/ui/core/drawing.h"
#include "port/ui/core/window.h"
#include "tests/port/ui/ui_fixture.h"

namespace velto::test {
namespace {

using ui::Rect;

class UiOverlayBlend : public UiTest {};

uint8_t div255(uint32_t x) {
    x += 128;
    return uint8_t((x + (x >> 8)) >> 8);
}

TEST_F(UiOverlayBlend, TranslucentViewsBlendExactlyOverEveryFrameValue) {
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto base = std::make_shared<ui::View>(Rect(0, 0, 64, 64));
    window->addSubview(base);
    // Twenty-three columns, each of its own colour and alpha (so the pixels blended together
    // differ): two groups of eight, one of four and a tail of three in every row.
    constexpr int kColumns = 23;
    for (int i = 0; i < kColumns; ++i) {
        auto v = std::make_shared<ui::View>(Rect(3 + i, 0, 1, 64));
        v->setBackgroundColor(ui::Color{i / 22.0, 1 - i / 22.0, (i % 5) / 4.0, (i + 1) / 24.0});
        base->addSubview(v);
    }
    std::vector<uint8_t> frame(64 * 64 * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 37 + i / 7);
    const std::vector<uint8_t> before = frame;
    ASSERT_TRUE(ui::drawViewsAbove(*base, 1, frame.data(), 64, 64));
    const ui::Picture views = ui::renderView(*base, 1);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint32_t v = views.at(x, y);
            const uint8_t s[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
            const size_t i = (size_t(y) * 64 + size_t(x)) * 4;
            for (int k = 0; k < 4; ++k) {
                const uint8_t want = x >= 3 && x < 3 + kColumns ? uint8_t(s[k] + div255(before[i + k] * (255u - s[3])))
                                                      : before[i + k];
                ASSERT_EQ(frame[i + k], want) << x << "," << y << " channel " << k;
            }
        }
    }
}

}  // namespace
}  // namespace velto::test
