// The start-up splash on real GL, frame by frame: every frame the game draws its picture (a fill
// of one colour), then the splash draws, as the runtime's frame does. Frames are 1/8 s, so the
// splash's clock lands exactly on its 1 s, 2 s and 3 s marks. What each frame shows is read back:
// the centre of the logo's orange bar (its strength says how far the fade is), a corner of the
// screen (the game, or the splash's clear), and the GL state record against glGet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/render/splash/velto_splash.h"
#include "tests/support/render_fixture.h"

namespace velto::test {
namespace {

constexpr float kFrame = 0.125f;
// The logo: 539 x 259, its orange bar (240, 160, 48) over columns 110 to 428, rows 210 to 235.
constexpr float kLogoWidth = 539, kLogoHeight = 259;
constexpr float kBarCentreU = 269.5f / kLogoWidth, kBarCentreV = 223.0f / kLogoHeight;
constexpr Rgba kGame{40, 80, 200, 255}, kClear{0, 0, 0, 0};

// The bar at a strength over a picture (premultiplied source-over).
Rgba barAt(float strength, Rgba under = {0, 0, 0, 0}) {
    const float s = std::clamp(strength, 0.0f, 1.0f);
    auto channel = [s](float bar, uint8_t below) { return uint8_t(std::lround(s * bar + (1 - s) * below)); };
    return {channel(240, under.r), channel(160, under.g), channel(48, under.b), channel(255, under.a)};
}

class SplashTest : public ::testing::Test {
protected:
    void TearDown() override {
        RuntimeOptions::clear();
        ScreenAdapter::reset(nullptr);
    }

    // A screen of width x height pixels and a splash under the option (null: absent).
    void open(int width, int height, const char* option) {
        RuntimeOptions::clear();
        if (option) RuntimeOptions::set(option_keys::kLogo, option);
        ScreenAdapter::reset(nullptr);
        ScreenAdapter::setViewMetrics(1, width, height);
        screen = std::make_unique<TestScreenContext>(width, height);
        ASSERT_TRUE(screen->ok()) << screen->error();
        splash = std::make_unique<VeltoSplash>();
    }

    // The game's frame, then the splash; the record must still be what GL holds.
    void frame() {
        screen->fill(kGame.r / 255.0f, kGame.g / 255.0f, kGame.b / 255.0f, 1);
        splash->draw(screen.get(), kFrame);
        screen->makeCurrent();
        EXPECT_EQ(diffWithGL(screen->state()), std::vector<std::string>{}) << "after the frame at " << splash->time();
    }

    // Where the bar's centre is on screen (top row 0) with the quad's lower-left corner in clip
    // space at (qx, qy).
    std::pair<int, int> barPixel() const {
        const float w = float(screen->pixelWidth()), h = float(screen->pixelHeight());
        const float left = (splash->quadX() + 1) / 2 * w;
        const float top = h - (splash->quadY() + splash->quadHeight() + 1) / 2 * h;
        const float quadW = splash->quadWidth() / 2 * w, quadH = splash->quadHeight() / 2 * h;
        return {int(left + kBarCentreU * quadW), int(top + kBarCentreV * quadH)};
    }

    // The bar at strength over the corner's colour (the splash's clear or the game).
    void expectShown(float strength, Rgba corner, const std::string& when) {
        SCOPED_TRACE(when);
        const auto [x, y] = barPixel();
        EXPECT_TRUE(near(screen->pixelAt(x, y), barAt(strength, corner), 3))
            << "bar " << screen->pixelAt(x, y) << " want " << barAt(strength, corner);
        // The top-right corner is outside both the centred and the lower-left quad.
        EXPECT_EQ(screen->pixelAt(screen->pixelWidth() - 1, 0), corner);
    }

    std::unique_ptr<TestScreenContext> screen;
    std::unique_ptr<VeltoSplash> splash;
};

TEST_F(SplashTest, WithoutTheOptionNothingIsDrawnAndNoGLObjectIsMade) {
    for (const char* option : {static_cast<const char*>(nullptr), "0", "-3", "junk"}) {
        SCOPED_TRACE(option ? option : "absent");
        open(64, 48, option);
        GLuint before = 0;
        glGenTextures(1, &before);
        for (int i = 0; i < 40; ++i) frame();
        // Pause and resume change nothing either.
        splash->onPause();
        splash->onResume();
        frame();
        EXPECT_FALSE(splash->holdsGLObjects());
        EXPECT_EQ(screen->pixelAt(32, 24), kGame);
        // No name was taken between two of ours.
        GLuint after = 0;
        glGenTextures(1, &after);
        EXPECT_EQ(after, before + 1);
        glDeleteTextures(1, &before);
        glDeleteTextures(1, &after);
    }
}

// The start-up splash's strength over time, as the runtime's frame sees it: the game's first
// frame arrives at `runsAt` seconds.
struct FadeCase {
    const char* name;
    float runsAt;
    // (seconds, strength of the logo) at frames that the splash draws.
    std::vector<std::pair<float, float>> shown;
    // The first second at which the splash no longer draws (the game shows).
    float stopsAt;
};

TEST_F(SplashTest, StartupFadesInCoversTheGameUntilItRunsAndFadesOut) {
    const FadeCase cases[] = {
        {"game runs at 0.5 s", 0.5f, {{0.25f, 0.25f}, {0.5f, 0.5f}, {1, 1}, {1.5f, 1}, {2, 1}, {2.5f, 0.5f}, {2.875f, 0.125f}, {3, 0}}, 3.125f},
        // Between 2 s and 4 s the logo is gone but the screen is still the splash's clear.
        // finish comes after the splash drew the frame at 4 s: the next frame is 1/8 into the
        // fade-out, the frame at 5 s draws at 0, and the next no longer draws.
        {"game runs at 4 s", 4.0f, {{0.75f, 0.75f}, {2, 1}, {2.5f, 0}, {3.875f, 0}, {4.125f, 0.875f}, {4.5f, 0.5f}, {5.0f, 0}}, 5.125f},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        open(500, 400, "1");
        size_t next = 0;
        bool stopped = false;
        for (int i = 1; i <= 56; ++i) {
            const float t = float(i) * kFrame;
            frame();
            // The frame that first shows the game's picture: the runtime tells the splash now.
            if (t == c.runsAt) splash->finish();
            if (next < c.shown.size() && t == c.shown[next].first) {
                expectShown(c.shown[next].second, kClear, "at " + std::to_string(t) + " s");
                ++next;
            }
            if (!stopped && t >= c.stopsAt) {
                stopped = true;
                // Stopped: the game's frame shows whole and, without bit 1, the GL objects went.
                EXPECT_EQ(screen->pixelAt(250, 200), kGame) << "at " << t;
                EXPECT_EQ(screen->pixelAt(499, 0), kGame);
                EXPECT_FALSE(splash->holdsGLObjects());
            }
            // Until then the game never shows through.
            if (t < c.stopsAt) {
                EXPECT_EQ(screen->pixelAt(499, 0), kClear) << "at " << t;
            }
        }
        EXPECT_EQ(next, c.shown.size());
        EXPECT_TRUE(stopped);
    }
}

TEST_F(SplashTest, ResumeSplashFadesAtTheLowerLeftOverTheGame) {
    for (const char* option : {"2", "3"}) {
        SCOPED_TRACE(option);
        open(500, 400, option);
        // The start-up splash (with "3") runs its course first.
        for (int i = 1; i <= 24; ++i) {
            frame();
            if (i == 4) splash->finish();
        }
        frame();
        EXPECT_EQ(screen->pixelAt(250, 200), kGame);
        // Bit 1 keeps the GL objects for the resume.
        EXPECT_EQ(splash->holdsGLObjects(), std::string(option) == "3");

        // A resume without a pause shows nothing.
        splash->onResume();
        frame();
        EXPECT_EQ(screen->pixelAt(250, 200), kGame);

        splash->onPause();
        splash->onResume();
        // From full strength 1/8 less each frame (the first frame already fades), over the
        // game's picture.
        for (int i = 1; i <= 8; ++i) {
            frame();
            EXPECT_FLOAT_EQ(splash->quadX(), -1);
            EXPECT_FLOAT_EQ(splash->quadY(), -1);
            expectShown(1 - float(i) * kFrame, kGame, "resume frame " + std::to_string(i));
            // The logo's clear parts leave the game's picture as it was.
            EXPECT_EQ(screen->pixelAt(1, screen->pixelHeight() - 2), kGame);
        }
        frame();
        EXPECT_EQ(screen->pixelAt(barPixel().first, barPixel().second), kGame);
        EXPECT_TRUE(splash->holdsGLObjects());
        splash.reset();
    }
}

TEST_F(SplashTest, LogoQuadIs225By108PixelsInEitherOrientation) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{750, 1334}, Case{1334, 750}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        open(c.width, c.height, "1");
        for (int i = 0; i < 12; ++i) frame();  // 1.5 s: full strength
        EXPECT_EQ(splash->logoWidth(), 539);
        EXPECT_EQ(splash->logoHeight(), 259);
        EXPECT_NEAR(splash->quadWidth() / 2 * float(c.width), 225, 0.5);
        EXPECT_NEAR(splash->quadHeight() / 2 * float(c.height), 108, 0.5);
        EXPECT_FLOAT_EQ(splash->quadX(), -splash->quadWidth() / 2);
        EXPECT_FLOAT_EQ(splash->quadY(), -splash->quadHeight() / 2);
        // On screen: the bar's left and right ends give the quad's pixel width and left edge.
        const auto pixels = screen->readPixels();
        const int row = barPixel().second;
        int first = -1, last = -1;
        for (int x = 0; x < c.width; ++x) {
            const uint8_t* p = &pixels[(size_t(row) * size_t(c.width) + size_t(x)) * 4];
            if (p[0] > 120 && p[2] < 60) {
                if (first < 0) first = x;
                last = x;
            }
        }
        ASSERT_GE(first, 0);
        const float quadPixels = float(last + 1 - first) * kLogoWidth / (429 - 110);
        EXPECT_NEAR(quadPixels, 225, 2);
        EXPECT_NEAR(float(first) - 110 / kLogoWidth * 225, (float(c.width) - 225) / 2, 1.5);
    }
}

TEST_F(SplashTest, PutsBackTheStateTheGameLeft) {
    open(400, 300, "3");
    screen->makeCurrent();
    GLState::resetDrawCalls();
    // A game mid-flight: unit 2 active, textures on units 0 and 2, its own program, arrays on a
    // buffer other than the bound one, a scissor, a replacing blend and no colour in the mask
    // but alpha, a tight unpack alignment, culling, and its own clear colour.
    const GLuint unit0 = makeQuadrantTexture();
    const GLuint unit2 = GLState::genTexture();
    GLState::activeTexture(GL_TEXTURE2);
    GLState::bindTexture(GL_TEXTURE_2D, unit2);
    const GLuint arrays = GLState::genBuffer(), bound = GLState::genBuffer();
    GLState::bindBuffer(GL_ARRAY_BUFFER, arrays);
    GLState::bufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    for (GLuint index = 0; index < 2; ++index) {
        GLState::enableVertexAttribArray(index);
        GLState::vertexAttribPointer(index, 3, GL_UNSIGNED_BYTE, GL_TRUE, 12, 4 * index);
    }
    GLState::disableVertexAttribArray(1);
    GLState::bindBuffer(GL_ARRAY_BUFFER, bound);
    GLState::enable(GL_SCISSOR_TEST);
    GLState::scissor(0, 0, 4, 4);
    GLState::enable(GL_CULL_FACE);
    GLState::blendFunc(GL_ONE, GL_ZERO);
    GLState::colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 8);
    GLState::viewport(3, 4, 50, 40);
    GLState::clearColor(0.25f, 0.5f, 0.75f, 1);

    for (int i = 0; i < 12; ++i) {
        splash->draw(screen.get(), kFrame);
        screen->makeCurrent();
        ASSERT_EQ(diffWithGL(screen->state()), std::vector<std::string>{}) << "frame " << i;
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        EXPECT_EQ(active, GL_TEXTURE2);
        EXPECT_EQ(GLStateRecord::boundTexture(GL_TEXTURE0, GL_TEXTURE_2D), unit0);
        EXPECT_EQ(GLStateRecord::boundTexture(GL_TEXTURE2, GL_TEXTURE_2D), unit2);
        // Each array still reads from the buffer it was pointed at, with its own layout.
        for (GLuint index = 0; index < 2; ++index) {
            GLint buffer = 0, size = 0, stride = 0;
            glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
            glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
            glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
            EXPECT_EQ(GLuint(buffer), arrays) << "array " << index;
            EXPECT_EQ(size, 3);
            EXPECT_EQ(stride, 12);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // Despite the game's scissor, mask and culling, the whole logo was drawn at full strength,
    // and the logo reads as stored (rows not sheared by the unpack alignment).
    const auto [x, y] = barPixel();
    EXPECT_TRUE(near(screen->pixelAt(x, y), barAt(1), 3)) << screen->pixelAt(x, y);
    EXPECT_EQ(screen->pixelAt(399, 0), kClear);
    // The splash's own draws are not the game's draw calls.
    EXPECT_EQ(GLState::drawCalls(), 0u);

    // A viewport of no pixels (a screen not sized yet) is the game's too.
    GLState::viewport(0, 0, 0, 0);
    splash->draw(screen.get(), kFrame);
    screen->makeCurrent();
    EXPECT_EQ(diffWithGL(screen->state()), std::vector<std::string>{});
}

}  // namespace
}  // namespace velto::test
