// The screen presenter on real GL: a 2 x 2 texture drawn in both orientations, at whole and
// fractional offsets, with transparent margins; the viewport it computes; the state it leaves
// in the shadow; and the present program's compile failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/render/gl/screen_adapter.h"
#include "runtime/render/gl/screen_presenter.h"
#include "tests/support/render_fixture.h"

namespace velto::test {
namespace {

// Draws a small texture through a real GL context and compares the pixels, the viewport and the
// recorded GL state with values worked out by hand. Presenting tests first place the canvas in the
// static ScreenAdapter, then build a screen context, give it a source and a texture, and present.
// What they read back comes from the framebuffer or from the context's state record. The source is
// detached before the test or loop pass ends.
constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kClear{0, 0, 0, 0};

// ScreenAdapter and GLState are static, so their values outlive a test. The adapter is reset on
// both sides of each test so that no canvas placement leaks into the next.
class ScreenPresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScreenAdapter::reset(nullptr);
        GLState::resetDrawCalls();
    }
    void TearDown() override { ScreenAdapter::reset(nullptr); }

    // A view of width x height pixels (content scale 1) whose canvas sits at (ox, oy).
    static void placeCanvas(int width, int height, float ox, float oy) {
        ScreenAdapter::reset(nullptr);
        ScreenAdapter::setViewMetrics(1, width, height);
        // Identity scale with a translation: only the offsets move the canvas.
        ScreenAdapter::setStyleTransform(1, 0, 0, 1, ox, oy);
    }
};

TEST_F(ScreenPresenterTest, DrawsTheTextureInsideEqualMarginsInEitherOrientation) {
    struct Case {
        const char* name;
        bool topDown;
        float ox, oy;
        std::vector<int32_t> viewport;
    };
    // Expected viewports are x, y, width, height. The offset is cut to a whole number and taken
    // off both sides: 1.5 gives x = 1 and width 8 - 2 = 6, and 2.9 gives x = 2 and width 8 - 4 =
    // 4.
    const Case cases[] = {
        {"top-down, whole view", true, 0, 0, {0, 0, 8, 6}},
        {"bottom-up, whole view", false, 0, 0, {0, 0, 8, 6}},
        {"top-down, fractional offsets", true, 1.5f, 1.25f, {1, 1, 6, 4}},
        {"bottom-up, fractional offsets", false, 1.5f, 1.25f, {1, 1, 6, 4}},
        {"bottom-up, margins left and right only", false, 2.9f, 0.6f, {2, 0, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        placeCanvas(8, 6, c.ox, c.oy);
        TestScreenContext screen(8, 6);
        ASSERT_TRUE(screen.ok()) << screen.error();
        StubRenderingContext source;
        screen.setSource(&source);
        const GLuint texture = makeQuadrantTexture();
        screen.fill(0.5f, 0.5f, 0.5f, 1);  // the margins must not keep this
        screen.setPresentTexture(texture, c.topDown);
        screen.present();

        const auto& v = screen.state().viewport;
        EXPECT_EQ(std::vector<int32_t>(v, v + 4), c.viewport);
        const int x0 = c.viewport[0], w = c.viewport[2];
        // GL counts viewport rows from the bottom, the pixels read back from the top: y = 1 with
        // height 4 starts at row 6 - 1 - 4 = 1.
        const int top = 6 - c.viewport[1] - c.viewport[3], h = c.viewport[3];
        // Memory row 0 (red, green) is on top when top-down, at the bottom otherwise.
        const Rgba topLeft = c.topDown ? kRed : kBlue, topRight = c.topDown ? kGreen : kWhite;
        const Rgba bottomLeft = c.topDown ? kBlue : kRed,
                   bottomRight = c.topDown ? kWhite : kGreen;
        const auto pixels = screen.readPixels();
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                const size_t i = (size_t(y) * 8 + size_t(x)) * 4;
                const Rgba got{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
                Rgba want = kClear;
                if (x >= x0 && x < x0 + w && y >= top && y < top + h) {
                    // With x0 = 1 and w = 6, columns 1 to 3 are left and 4 to 6 right. The
                    // comparison is exact, so a blend of two texels at the seam would fail.
                    const bool left = x < x0 + w / 2, upper = y < top + h / 2;
                    want = upper ? (left ? topLeft : topRight) : (left ? bottomLeft : bottomRight);
                }
                EXPECT_EQ(got, want) << "pixel " << x << "," << y;
            }
        }
        // The source is declared after the screen and so is destroyed first; detaching it keeps
        // the screen from holding a dead pointer.
        screen.setSource(nullptr);
    }
}

TEST_F(ScreenPresenterTest, ViewportTruncatesTheOffsetsAndKeepsTheMarginsEqual) {
    // The view is far larger than the 4 x 4 screen, which shows that the viewport follows the
    // adapter's metrics. Truncating gives 1024 - 2 * 12 = 1000; using 12.9 unrounded would give
    // about 998.
    placeCanvas(1024, 768, 12.9f, 0);
    TestScreenContext screen(4, 4);
    StubRenderingContext source;
    screen.setSource(&source);
    screen.setPresentTexture(0, true);
    screen.present();
    const auto& v = screen.state().viewport;
    EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{12, 0, 1000, 768}));
    screen.setSource(nullptr);
}

TEST_F(ScreenPresenterTest, LeavesWhatItSetInTheShadowAndGlAgrees) {
    placeCanvas(8, 8, 0, 0);
    TestScreenContext screen(8, 8);
    StubRenderingContext source;
    screen.setSource(&source);
    const GLuint texture = makeQuadrantTexture();
    // Leaves another unit active, so the check for unit 0 below passes only if presenting switches
    // units itself.
    GLState::activeTexture(GL_TEXTURE3);
    screen.setPresentTexture(texture, true);
    screen.present();

    const GLStateRecord& r = screen.state();
    const DrawingBuffer& program = screen.presentProgram();
    ASSERT_NE(program.program, 0u);
    EXPECT_EQ(r.activeUnit, 0u);
    EXPECT_EQ(r.textureUnits[0].names[0], texture);
    EXPECT_EQ(r.program, program.program);
    EXPECT_EQ(r.arrayBuffer, screen.presenter()->vertexBuffer());
    EXPECT_EQ(r.framebuffer, screen.framebuffer());
    for (GLint location : {program.aPosition, program.aCoord}) {
        // A missing attribute is -1, which would turn into a huge index below.
        ASSERT_GE(location, 0);
        EXPECT_EQ(r.vertexAttribs[size_t(location)].enabled, 1);
        EXPECT_EQ(r.vertexAttribs[size_t(location)].size, 2);
        EXPECT_EQ(r.vertexAttribs[size_t(location)].stride, 16);
    }
    // Each vertex is 16 bytes, two position components and then two coordinates, so the
    // coordinates start at byte 8.
    EXPECT_EQ(r.vertexAttribs[size_t(program.aCoord)].offset, 8u);
    EXPECT_EQ(r.enabled[GLStateRecord::kCullFace], 1);
    EXPECT_EQ(r.enabled[GLStateRecord::kBlend], 0);
    EXPECT_TRUE(diffWithGL(r).empty());
    screen.setSource(nullptr);
}

TEST_F(ScreenPresenterTest, FirstSourceFixesTheOrientation) {
    placeCanvas(2, 2, 0, 0);
    TestScreenContext screen(2, 2);
    StubRenderingContext source;
    screen.setSource(&source);
    const GLuint texture = makeQuadrantTexture();
    screen.setPresentTexture(texture, true);  // a 2D main canvas presents first
    screen.present();
    screen.setPresentTexture(texture, false);  // later a WebGL drawing buffer
    EXPECT_TRUE(screen.presenter()->topDown());
    screen.present();
    // Had the second call flipped the picture, blue would be on top and red below.
    EXPECT_EQ(screen.pixelAt(0, 0), kRed);
    EXPECT_EQ(screen.pixelAt(0, 1), kBlue);
    screen.setSource(nullptr);
}

TEST_F(ScreenPresenterTest, PresentProgramIsSharedByTheTreeAndItsFailuresAreLogged) {
    TestScreenContext screen(2, 2);
    RenderContext child(&screen, 1);
    const DrawingBuffer& fromChild = child.presentProgram();
    // Compares addresses: child and parent must return the same object, not two equal programs.
    EXPECT_EQ(&fromChild, &screen.presentProgram());
    EXPECT_NE(fromChild.program, 0u);
    EXPECT_NE(&screen.copyProgram(), &fromChild);
    EXPECT_NE(screen.copyProgram().program, 0u);

    // Capture starts after the working programs were requested, so the single warning expected
    // below belongs to the broken shader.
    LogCapture log;
    EXPECT_EQ(DrawingBuffer::createShader(GL_FRAGMENT_SHADER, "void main() { broken; }"), 0u);
    std::vector<std::string> warnings;
    for (const auto& line : log.lines)
        if (line.rfind("WARNING:", 0) == 0) warnings.push_back(line);
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(log.lines);
    // Finding the prefix at position 0 means the line starts with it.
    EXPECT_EQ(warnings[0].rfind("WARNING:DrawingBuffer::createShader fail: ", 0), 0u);
    EXPECT_NE(warnings[0].find("broken"), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace velto::test
