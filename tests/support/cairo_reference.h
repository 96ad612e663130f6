#pragma once
// Cairo as an independent painter of the scenes the 2D canvas draws: a scene drawn into a Cairo
// image surface and handed back as the canvas keeps its pixels (premultiplied RGBA, top row
// first), and the comparison of two such pictures that allows for anti-aliasing at edges.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace velto::test {

// Premultiplied RGBA rows, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

// draw paints on a transparent width x height Cairo image surface (ARGB32, y down, as the
// canvas); the result in the canvas's byte order.
Picture cairoPicture(int width, int height, const std::function<void(cairo_t*)>& draw);

// Every pixel of actual within tolerance of expected, channel by channel. Where expected holds
// an edge (its 3 x 3 neighbourhood is not one value), the two painters may cover the pixel
// differently: there actual may lie anywhere between the neighbourhood's least and greatest
// value of each channel, widened by tolerance. On failure: how many pixels failed, and the first
// few with both values. Pixels for which skip answers true are not compared.
::testing::AssertionResult picturesMatch(const Picture& actual, const Picture& expected, int tolerance,
                                         const std::function<bool(int x, int y)>& skip = {});

}  // namespace velto::test
