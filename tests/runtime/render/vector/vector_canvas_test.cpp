// The canvas adapter over the recording backend: packed colours, gradient records as scripts
// write them, composite and cap codes, arc direction and setTransform.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/render/vector/vector_canvas.h"
#include "tests/support/vector_recording_backend.h"

namespace velto {
namespace {

using K = RecordedCall::Kind;

// A gradient record: header floats, then (offset, 0xRRGGBBAA) stops, little-endian.
std::vector<uint8_t> record(std::vector<float> header, std::vector<std::pair<float, uint32_t>> stops) {
    std::vector<uint8_t> out;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
    };
    for (float f : header) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put(bits);
    }
    for (auto [offset, color] : stops) {
        uint32_t bits;
        std::memcpy(&bits, &offset, 4);
        put(bits);
        put(color);
    }
    return out;
}

class VectorCanvasTest : public testing::Test {
protected:
    void SetUp() override {
        canvas = VectorCanvas::createWithBackend(rec.table());
        ASSERT_NE(canvas, nullptr);
        canvas->beginFrame(100, 100);
    }
    void TearDown() override { VectorCanvas::destroy(canvas); }
    const VectorState& state() const { return canvas->renderer()->state(); }

    RecordingBackend rec;
    VectorCanvas* canvas = nullptr;
};

TEST_F(VectorCanvasTest, ColoursCodesAndTransform) {
    EXPECT_EQ(rec.last(K::SetViewport)->ratio, 1.0f);
    canvas->setFillColor(0xFF804000u);
    EXPECT_FLOAT_EQ(state().fill.innerColor[0], 1);
    EXPECT_FLOAT_EQ(state().fill.innerColor[1], 128 / 255.0f);
    EXPECT_FLOAT_EQ(state().fill.innerColor[2], 64 / 255.0f);
    EXPECT_FLOAT_EQ(state().fill.innerColor[3], 0);
    canvas->setStrokeColor(0x000000FFu);
    EXPECT_FLOAT_EQ(state().stroke.outerColor[3], 1);

    canvas->setCompositeOperation(1);  // "source-over"
    EXPECT_EQ(state().composite.dstRGB, kBlendOneMinusSrcAlpha);
    canvas->setCompositeOperation(11);  // "xor"
    EXPECT_EQ(state().composite.srcRGB, kBlendOneMinusDstAlpha);
    canvas->setCompositeOperation(0);  // below the table: copy's factors
    EXPECT_EQ(state().composite.dstRGB, kBlendZero);

    for (auto [in, out] : {std::pair{1, 1}, {2, 2}, {0, 0}, {3, 0}, {-1, 0}}) {
        canvas->setLineCap(in);
        EXPECT_EQ(state().lineCap, out) << in;
    }

    canvas->translate(50, 50);
    canvas->setTransform(2, 0, 0, 2, 1, 1);  // replaces, does not combine
    const float want[6] = {2, 0, 0, 2, 1, 1};
    for (int i = 0; i < 6; i++) EXPECT_EQ(state().transform[i], want[i]);
}

TEST_F(VectorCanvasTest, ArcDirection) {
    canvas->arc(false, 0, 0, 10, 0, 3.14159265f / 2);  // clockwise: a quarter
    EXPECT_EQ(canvas->renderer()->commandCount(), 3 + 7);
    canvas->beginPath();
    canvas->arc(true, 0, 0, 10, 0, 3.14159265f / 2);  // anticlockwise: three quarters
    EXPECT_EQ(canvas->renderer()->commandCount(), 3 + 3 * 7);
}

TEST_F(VectorCanvasTest, GradientRecords) {
    auto linear = record({0, 0, 0, 100}, {{0, 0xFF0000FFu}, {1, 0x0000FFFFu}});
    canvas->setFillGradient(0, linear.data(), linear.size());
    const VectorPaint& p = state().fill;
    ASSERT_NE(p.image, 0);
    // Red along y = 0 and blue along y = 100, whatever the x.
    for (float x : {-40.0f, 0.0f, 75.0f}) {
        EXPECT_NEAR(rampPosition(p, x, 0), 0, 1e-5f);
        EXPECT_NEAR(rampPosition(p, x, 100), 1, 1e-5f);
    }
    const auto& texels = rec.textures[p.image];
    EXPECT_EQ(texels[0], 255);
    EXPECT_EQ(texels[2], 0);
    EXPECT_EQ(texels[1023 * 4 + 2], 254);  // 1023/1024 of the way
    EXPECT_EQ(texels[1023 * 4 + 3], 255);

    auto radial = record({10, 10, 5, 10, 10, 25}, {{0, 0x00FF00FFu}});
    canvas->setStrokeGradient(1, radial.data(), radial.size());
    EXPECT_EQ(state().stroke.gradientKind, 1);
    EXPECT_NEAR(rampPosition(state().stroke, 25, 10), 0.5f, 1e-5f);
    EXPECT_EQ(rec.textures[state().stroke.image][1], 255);

    // A header without stops: a transparent ramp. Shorter than the header: nothing set.
    auto bare = record({0, 0, 10, 0}, {});
    canvas->setFillGradient(0, bare.data(), bare.size());
    int32_t bareRamp = state().fill.image;
    for (uint8_t b : rec.textures[bareRamp]) ASSERT_EQ(b, 0);
    size_t textures = rec.callsOf(K::CreateTexture).size();
    canvas->setFillGradient(0, bare.data(), 15);
    canvas->setStrokeGradient(1, radial.data(), 23);
    canvas->setFillGradient(0, nullptr, 64);
    EXPECT_EQ(rec.callsOf(K::CreateTexture).size(), textures);
    EXPECT_EQ(state().fill.image, bareRamp);
}

TEST_F(VectorCanvasTest, ManyStopsAndTrailingBytes) {
    // 32 stops fit the fixed buffer, 33 go through the heap; both parse every stop.
    for (int n : {32, 33}) {
        std::vector<std::pair<float, uint32_t>> stops;
        // Red stops at i/(n-1), the last one blue.
        for (int i = 0; i < n; i++)
            stops.push_back({float(i) / float(n - 1), i == n - 1 ? 0x0000FFFFu : 0xFF0000FFu});
        auto data = record({0, 0, 100, 0}, stops);
        data.push_back(0xAB);  // a partial stop is ignored
        canvas->setFillGradient(0, data.data(), data.size());
        const auto& texels = rec.textures[state().fill.image];
        // The last texel lies in the last segment, red to blue.
        float u = (1023.0f / 1024 - float(n - 2) / float(n - 1)) * float(n - 1);
        EXPECT_EQ(texels[1023 * 4 + 2], int(255 * u)) << n;
        EXPECT_GT(texels[1023 * 4 + 2], 200) << n;
    }
}

}  // namespace
}  // namespace velto
