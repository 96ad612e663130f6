// The layer drawable: attach, present to sinks, PNG frames, resize, limits and misuse.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <filesystem>

#include "port/gl/context.h"
#include "port/gl/display.h"
#include "port/gl/drawable.h"
#include "tests/support/gl_harness.h"
#include "tests/support/png_compare.h"

namespace velto::port {
namespace {

using test::GlHarness;
using test::kBlue;
using test::kGreen;
using test::kRed;
using test::Rgba;

constexpr Rgba kYellow{255, 255, 0, 255};

// Scales 0..255 channels to the 0..1 floats GL takes. glClear obeys the scissor box, so with the
// scissor test on this fills only that box.
void clearTo(Rgba c) {
    glClearColor(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f);
    glClear(GL_COLOR_BUFFER_BIT);
}

Rgba frameAt(const Frame& frame, int x, int y) {
    // Rows are packed with no padding: in a frame 32 wide, pixel (31, 7) starts at byte (7 * 32 +
    // 31) * 4 = 1020. The coordinates are not checked, so callers must stay inside the frame.
    const uint8_t* p = frame.rgba.data() + (size_t(y) * size_t(frame.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Decodes with libpng itself, so a symmetric mistake in our own reader and writer cannot hide.
struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
Decoded decodeWithLibpng(const std::string& path) {
    png_image image;
    // libpng's simplified API expects a zeroed struct with the version filled in before the first
    // read call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    Decoded out;
    // A failure marks the test as failed but does not stop it. The caller gets width and height 0,
    // so its own size checks fail as well.
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return out;
    }
    // The format must be set between the two read calls: it makes libpng convert the stored pixels
    // to 8-bit RGBA, and PNG_IMAGE_SIZE below computes the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        return out;
    }
    out.width = int(image.width);
    out.height = int(image.height);
    return out;
}

// A wide drawable, so that a swapped width and height shows.
class DrawableTest : public test::GlTest {
protected:
    DrawableTest() : GlTest(32, 16) {}

    // Top half red, bottom half blue. GL's scissor counts from the bottom.
    void drawHalves() {
        clearTo(kBlue);
        glEnable(GL_SCISSOR_TEST);
        // In a drawable 16 high, GL rows 8 to 15 are rows 0 to 7 counted from the top.
        glScissor(0, 8, 32, 8);
        clearTo(kRed);
        // Left enabled, the scissor would also confine the later clears of a test to the top half.
        glDisable(GL_SCISSOR_TEST);
    }
};

TEST_F(DrawableTest, PresentHandsTheFrameTopRowFirstToTheSinkAndItsPng) {
    drawHalves();
    EXPECT_EQ(pixelAt(0, 0), kRed);
    EXPECT_EQ(pixelAt(31, 15), kBlue);

    std::string error;
    ASSERT_TRUE(gl().present(&error)) << error;
    auto& sink = gl().sink();
    EXPECT_EQ(sink.presentCount(), 1u);
    Frame frame = sink.lastFrame();
    ASSERT_EQ(frame.width, 32);
    ASSERT_EQ(frame.height, 16);
    ASSERT_EQ(frame.rgba.size(), 32u * 16u * 4u);
    // Rows 0, 7, 8 and 15 are the edges of both halves, so a flipped picture or one shifted by a
    // single row fails.
    EXPECT_EQ(frameAt(frame, 0, 0), kRed);
    EXPECT_EQ(frameAt(frame, 31, 7), kRed);
    EXPECT_EQ(frameAt(frame, 0, 8), kBlue);
    EXPECT_EQ(frameAt(frame, 31, 15), kBlue);

    const std::string path = test::imageOutputDir() + "/frame.png";
    ASSERT_TRUE(sink.writePng(path, &error)) << error;
    Decoded png = decodeWithLibpng(path);
    EXPECT_EQ(png.width, 32);
    EXPECT_EQ(png.height, 16);
    // PNG is lossless, so the decoded bytes must equal the frame exactly, including row order,
    // channel order and alpha.
    EXPECT_EQ(png.rgba, frame.rgba);

    // The frame read back through the harness is the same picture.
    EXPECT_TRUE(test::imageNear(readPixels(0, 0, 32, 16), 32, 16, path, 0));

    // Each present counts and replaces the last frame.
    clearTo(kGreen);
    ASSERT_TRUE(gl().present(&error)) << error;
    EXPECT_EQ(sink.presentCount(), 2u);
    EXPECT_EQ(frameAt(sink.lastFrame(), 16, 8), kGreen);
}

TEST_F(DrawableTest, PresentLeavesTheCallersStateAlone) {
    GLuint other = 0;
    glGenFramebuffers(1, &other);
    // This framebuffer has nothing attached, so present() cannot take the picture from the
    // caller's binding and has to leave that binding as it found it.
    glBindFramebuffer(GL_FRAMEBUFFER, other);
    // GL's default pack alignment is 4. Using 8 tells a restored value apart from one merely reset
    // to the default.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    ASSERT_TRUE(gl::present(gl().drawable()));
    GLint binding = 0, alignment = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    EXPECT_EQ(GLuint(binding), other);
    EXPECT_EQ(alignment, 8);
    glDeleteFramebuffers(1, &other);
}

TEST_F(DrawableTest, ResizeReallocatesUnderTheSameFramebuffer) {
    std::string error;
    ASSERT_TRUE(gl().resize(20, 10, &error)) << error;
    EXPECT_EQ(gl().drawable().width(), 20);
    EXPECT_EQ(gl().drawable().height(), 10);
    // OpenGL ES 2 calls a framebuffer incomplete when its attachments differ in size, so a depth
    // buffer left at 32 x 16 beside a 20 x 10 color buffer can show here.
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    clearTo(kYellow);
    EXPECT_EQ(pixelAt(19, 9), kYellow);
    ASSERT_TRUE(gl().present(&error)) << error;
    EXPECT_EQ(gl().sink().lastWidth(), 20);
    EXPECT_EQ(gl().sink().lastHeight(), 10);

    const std::string path = test::imageOutputDir() + "/resized.png";
    ASSERT_TRUE(gl().sink().writePng(path, &error)) << error;
    Decoded png = decodeWithLibpng(path);
    EXPECT_EQ(png.width, 20);
    EXPECT_EQ(png.height, 10);
    // Has to be an ASSERT, because the next check indexes the first four bytes.
    ASSERT_EQ(png.rgba.size(), 20u * 10u * 4u);
    EXPECT_EQ((Rgba{png.rgba[0], png.rgba[1], png.rgba[2], png.rgba[3]}), kYellow);

    // Growing works as well as shrinking.
    ASSERT_TRUE(gl().resize(40, 30, &error)) << error;
    clearTo(kGreen);
    EXPECT_EQ(pixelAt(39, 29), kGreen);
}

TEST_F(DrawableTest, BadSizesAreRefusedAndTheOldSizeKept) {
    // Covers zero and negative values, one past the limit in each direction, and a pair whose
    // product does not fit in 32 bits. The limit is asked for at run time, so the table follows
    // the driver.
    const struct {
        int width, height;
    } bad[] = {{0, 10}, {10, 0}, {-1, 5}, {5, -100}, {gl::maxRenderbufferSize() + 1, 1},
               {1, gl::maxRenderbufferSize() + 1}, {INT32_MAX, INT32_MAX}};
    for (const auto& size : bad) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        std::string error;
        EXPECT_FALSE(gl().resize(size.width, size.height, &error));
        EXPECT_NE(error.find("outside"), std::string::npos) << error;
        EXPECT_EQ(gl().drawable().width(), 32);
        EXPECT_EQ(gl().drawable().height(), 16);
        EXPECT_EQ(LayerDrawable::create(size.width, size.height), nullptr);
    }
    // Drawing to the far corner after all the refusals shows that the 32 x 16 storage itself
    // survived, not just the reported size.
    clearTo(kGreen);
    EXPECT_EQ(pixelAt(31, 15), kGreen);
}

TEST_F(DrawableTest, DepthAndStencilAreAttachedAndWork) {
    GLint depthBits = 0, stencilBits = 0;
    // One renderbuffer holds both depth and stencil, and the size queries below apply to whichever
    // renderbuffer is bound.
    glBindRenderbuffer(GL_RENDERBUFFER, gl().drawable().depthStencilRenderbuffer());
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_DEPTH_SIZE, &depthBits);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_STENCIL_SIZE, &stencilBits);
    EXPECT_GE(depthBits, 24);
    EXPECT_EQ(stencilBits, 8);

    // Mark the left half in the stencil buffer, then draw only where it is marked.
    clearTo(kBlue);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The scissor box limits stencil clears too, so columns 0 to 15 become 1 while the rest keep
    // the 0 from the clear before.
    glScissor(0, 0, 16, 16);
    glClearStencil(1);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_STENCIL_TEST);
    // A fragment passes only where the stored stencil value is 1. The textured draw therefore
    // turns x = 2 green and leaves x = 29 blue.
    glStencilFunc(GL_EQUAL, 1, 0xff);
    GLuint green = test::makeTexture(1, 1, {0, 255, 0, 255});
    test::drawTexture(green);
    glDisable(GL_STENCIL_TEST);
    EXPECT_EQ(pixelAt(2, 8), kGreen);
    EXPECT_EQ(pixelAt(29, 8), kBlue);
    glDeleteTextures(1, &green);
}

TEST(LayerDrawable, RenderbuffersAreSharedWithTheGroupsOtherContexts) {
    // Made in one context, drawn through a framebuffer of another, presented from the first.
    auto owner = EglContext::create();
    auto renderer = EglContext::create(owner.get());
    ASSERT_TRUE(owner && renderer);
    ASSERT_TRUE(EglContext::makeCurrent(owner));
    auto drawable = LayerDrawable::create(6, 6);
    ASSERT_TRUE(drawable);

    ASSERT_TRUE(EglContext::makeCurrent(renderer));
    GLuint framebuffer = 0;
    // Contexts of a group share renderbuffers but not framebuffer objects, so the renderer needs a
    // framebuffer of its own to attach the drawable to.
    glGenFramebuffers(1, &framebuffer);
    std::string error;
    ASSERT_TRUE(drawable->attach(framebuffer, &error)) << error;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, 6, 6);
    clearTo(kYellow);
    // Completes the clear before the other context reads the renderbuffer. Without it, present()
    // could pick up the old contents.
    glFinish();

    ASSERT_TRUE(EglContext::makeCurrent(owner));
    ASSERT_TRUE(gl::present(*drawable, &error)) << error;
    EXPECT_EQ(frameAt(drawable->headlessSink()->lastFrame(), 3, 3), kYellow);

    // The framebuffer name belongs to the renderer's context, so that context must be current
    // again to delete it.
    ASSERT_TRUE(EglContext::makeCurrent(renderer));
    glDeleteFramebuffers(1, &framebuffer);
    drawable.reset();
    // A current context is kept alive by being current, so it is released here rather than left to
    // the tests that follow on this thread.
    EglContext::makeCurrent(nullptr);
}

class RecordingSink : public FrameSink {
public:
    // Keeps every frame, where the headless sink holds only the last, so the test can tell how
    // many arrived.
    void present(Frame frame) override { frames.push_back(std::move(frame)); }
    std::vector<Frame> frames;
};

TEST_F(DrawableTest, FramesGoToTheInstalledSink) {
    auto recorder = std::make_shared<RecordingSink>();
    gl().drawable().setFrameSink(recorder);
    EXPECT_EQ(gl().drawable().headlessSink(), nullptr);
    clearTo(kGreen);
    ASSERT_TRUE(gl().present());
    ASSERT_EQ(recorder->frames.size(), 1u);
    EXPECT_EQ(recorder->frames[0].width, 32);
    EXPECT_EQ(frameAt(recorder->frames[0], 5, 5), kGreen);

    // nullptr puts a fresh headless sink back.
    gl().drawable().setFrameSink(nullptr);
    ASSERT_NE(gl().drawable().headlessSink(), nullptr);
    // The earlier present went to the recorder, so the new sink starts at 0 and has no frame to
    // write.
    EXPECT_EQ(gl().sink().presentCount(), 0u);
    std::string error;
    EXPECT_FALSE(gl().sink().writePng(test::imageOutputDir() + "/none.png", &error));
    EXPECT_NE(error.find("nothing"), std::string::npos) << error;
}

TEST_F(DrawableTest, PixelsAreReadOnlyWhenTheSinkWantsThem) {
    // A sink that only counts gets every present without pixels; once it asks again, the
    // present it asked for is read back, and the count never skips.
    HeadlessFrameSink& sink = gl().sink();
    sink.setWantsPixels(false);
    std::string error;
    for (int i = 0; i < 3; ++i) {
        clearTo(kGreen);
        ASSERT_TRUE(gl().present(&error)) << error;
    }
    EXPECT_EQ(sink.presentCount(), 3u);
    EXPECT_EQ(sink.lastWidth(), 32);
    // The size is recorded even when the pixels are not, so an empty rgba here does not mean that
    // nothing was presented.
    EXPECT_TRUE(sink.lastFrame().rgba.empty());
    EXPECT_FALSE(sink.writePng(test::imageOutputDir() + "/unread.png", &error));
    // This message differs from the one for a sink that never got a frame, which says "nothing".
    EXPECT_NE(error.find("without being read back"), std::string::npos) << error;

    sink.setWantsPixels(true);
    clearTo(kYellow);
    ASSERT_TRUE(gl().present(&error)) << error;
    EXPECT_EQ(sink.presentCount(), 4u);
    EXPECT_EQ(frameAt(sink.lastFrame(), 16, 8), kYellow);
    EXPECT_TRUE(sink.writePng(test::imageOutputDir() + "/read.png", &error)) << error;
}

TEST_F(DrawableTest, MisuseIsReportedNotCrashed) {
    std::string error;
    // The default framebuffer cannot take the drawable.
    EXPECT_FALSE(gl().drawable().attach(0, &error));
    EXPECT_FALSE(error.empty());

    // No current context: nothing happens and nothing is counted.
    ASSERT_TRUE(EglContext::makeCurrent(nullptr));
    // Cleared so that the message left by the failed attach() cannot satisfy the search below.
    error.clear();
    EXPECT_FALSE(gl::present(gl().drawable(), &error));
    EXPECT_NE(error.find("current"), std::string::npos) << error;
    EXPECT_FALSE(gl().drawable().resize(8, 8, &error));
    EXPECT_EQ(LayerDrawable::create(8, 8, &error), nullptr);
    EXPECT_NE(error.find("current"), std::string::npos) << error;

    // A context of another group cannot see the drawable's renderbuffers.
    auto stranger = EglContext::create();
    ASSERT_TRUE(stranger);
    ASSERT_TRUE(EglContext::makeCurrent(stranger));
    error.clear();
    EXPECT_FALSE(gl::present(gl().drawable(), &error));
    EXPECT_NE(error.find("share group"), std::string::npos) << error;
    EXPECT_FALSE(gl().drawable().resize(8, 8));
    // Neither of the two refused presents reached the sink, and the refused resizes left the width
    // at 32.
    EXPECT_EQ(gl().sink().presentCount(), 0u);
    EXPECT_EQ(gl().drawable().width(), 32);
}

TEST(GlLimits, TheCapLowersWhatDrawablesAndTexturesMayUse) {
    const int driverTexture = gl::driverMaxTextureSize();
    const int driverRenderbuffer = gl::driverMaxRenderbufferSize();
    ASSERT_GE(driverTexture, 64);  // the least OpenGL ES 2 allows
    ASSERT_GE(driverRenderbuffer, 1);
    EXPECT_EQ(gl::maxTextureSize(), driverTexture);
    EXPECT_EQ(gl::maxRenderbufferSize(), driverRenderbuffer);

    GlHarness harness(8, 8);
    ASSERT_TRUE(harness.ok()) << harness.error();
    {
        // While a cap is in force the usable limit is the smaller of the cap and the driver's own.
        // The cap ends with its scope.
        gl::ScopedSizeCap cap(100);
        EXPECT_EQ(gl::maxTextureSize(), 100);
        EXPECT_EQ(gl::maxRenderbufferSize(), 100);
        std::string error;
        EXPECT_EQ(LayerDrawable::create(101, 10, &error), nullptr);
        EXPECT_NE(error.find("1..100"), std::string::npos) << error;
        // The limit is inclusive: 100 is accepted where 101 was refused.
        EXPECT_NE(LayerDrawable::create(100, 100), nullptr);
        EXPECT_FALSE(harness.resize(10, 101));
        EXPECT_TRUE(harness.resize(100, 100));
        {
            // An inner cap replaces the outer one instead of combining with it, so the limit rises
            // from 100 to the driver's value and drops back to 100 when the inner scope ends.
            gl::ScopedSizeCap larger(driverTexture * 2);  // above the driver: no effect
            EXPECT_EQ(gl::maxTextureSize(), driverTexture);
        }
        EXPECT_EQ(gl::maxTextureSize(), 100);
    }
    EXPECT_EQ(gl::maxTextureSize(), driverTexture);
    // 0 stands for no cap, which is the state before the first ScopedSizeCap.
    EXPECT_EQ(gl::sizeCap(), 0);
    gl::setSizeCap(-5);  // nonsense removes the cap rather than breaking every size
    EXPECT_EQ(gl::maxRenderbufferSize(), driverRenderbuffer);
}

}  // namespace
}  // namespace velto::port
