// The WebGL context and its drawing buffer: which render context it attaches to, resizing and
// the device limit, drawing to the screen or into its own target, showing that target on the
// screen, snapshots and temporary files, copies into textures, and what its end frees.
#include <gtest/gtest.h>

#include <filesystem>

#include "port/gl/display.h"
#include "port/gl/png.h"
#include "runtime/core/script/typed_arrays.h"
#include "runtime/core/util/base64.h"
#include "runtime/render/gl/screen_adapter.h"
#include "tests/runtime/render/webgl/webgl_fixture.h"

namespace velto::test {
namespace {

using WebGLContextTest = WebGLTest;

// The status is that of whichever framebuffer the context has bound. The tests that call this bind
// none of their own first, so the answer is about the context's own target.
bool framebufferComplete(WebGLContext* gl) {
    return gl->checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// The order of creation decides the outcome: the first context takes the free screen, the second
// finds it taken and gets a child of the screen's render context with a texture to draw into.
TEST_F(WebGLContextTest, FirstContextDrawsToTheScreenAndLaterOnesGetTargetsOfTheirOwn) {
    WebGLContext* first = makeContext();
    EXPECT_EQ(first->renderContext(), screen_.get());
    EXPECT_EQ(screen_->source(), first);
    EXPECT_EQ(first->targetTexture(), nullptr);
    EXPECT_EQ(first->defaultFramebuffer(), screen_->framebuffer());
    EXPECT_EQ(first->drawingBufferWidth(), 1u);  // no canvas: 1 x 1 until resized

    WebGLContext* second = makeContext();
    ASSERT_NE(second->renderContext(), nullptr);
    EXPECT_EQ(second->renderContext()->parent(), screen_.get());
    EXPECT_EQ(second->renderContext()->kind(), 7u);  // the context flags
    ASSERT_NE(second->targetTexture(), nullptr);
    EXPECT_TRUE(glIsTexture(second->targetTexture()->name()));
    EXPECT_TRUE(framebufferComplete(second));
    EXPECT_EQ(screen_->source(), first);  // the screen keeps showing the first
    // Its drawing buffer is not left bound for the script to upload into by accident.
    EXPECT_TRUE(second->getParameter(GL_TEXTURE_BINDING_2D).isNullObject());
    // Starts at -1 so that a query that writes nothing cannot pass for the expected 0. The line
    // above asks the context for its view of the binding; this asks GL itself.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);

    // A context for a canvas that is not the main one waits for its first operation and takes
    // the canvas's size; by then the screen is taken, so it draws into its own target.
    auto* canvas = new FakeCanvas;
    WebGLContext* third = makeContext(canvas);
    EXPECT_EQ(third->renderContext(), nullptr);
    EXPECT_EQ(third->drawingBufferWidth(), 300u);
    EXPECT_EQ(third->drawingBufferHeight(), 150u);
    // Any context state the canvas case needs is made here: the render context is null before this
    // clear and set after it.
    third->clear(GL_COLOR_BUFFER_BIT);
    ASSERT_NE(third->renderContext(), nullptr);
    EXPECT_EQ(third->renderContext()->parent(), screen_.get());
    EXPECT_EQ(third->canvas(), canvas);
    canvas->dropRef();
}

// No other context exists here, so the late attachment that gave the third context above its own
// target gives this one the screen.
TEST_F(WebGLContextTest, UnattachedCanvasContextTakesTheScreenWhenItIsFree) {
    auto* canvas = new FakeCanvas;
    WebGLContext* gl = makeContext(canvas);
    gl->clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gl->renderContext(), screen_.get());
    EXPECT_TRUE(gl->onScreen());
    canvas->dropRef();
}

TEST_F(WebGLContextTest, RuntimeModeOneGivesEveryContextItsOwnTarget) {
    // The mode has to be set before the context is made, because a context without a canvas picks
    // its target on creation.
    setRuntimeMode(1);
    WebGLContext* gl = makeContext();
    ASSERT_NE(gl->renderContext(), nullptr);
    EXPECT_FALSE(gl->onScreen());
    EXPECT_NE(gl->targetTexture(), nullptr);
    EXPECT_EQ(screen_->source(), nullptr);
}

TEST_F(WebGLContextTest, ResizeClampsToTheDeviceLimitWithAWarning) {
    // The limit is read when the screen is made: a smaller cap keeps the test cheap.
    screen_.reset();
    // The old screen is destroyed first and the cap set before the new one is built, since a
    // screen built earlier would keep the larger limit. The cap lasts until the test's scope ends.
    port::gl::ScopedSizeCap cap(64);
    screen_ = std::make_unique<TestScreenContext>(kScreenSize, kScreenSize);
    setRuntimeMode(1);
    WebGLContext* gl = makeContext();
    ASSERT_FALSE(gl->onScreen());
    {
        // The inner block limits the capture to this one resize. Only the side over the limit is
        // cut: 500 becomes 64, while 20 stays 20, and the two together give one warning, not one
        // per side.
        LogCapture log;
        gl->resize(500, 20);
        EXPECT_EQ(countLines(log, "CanvasResize(500, 20) exceeds the limitted size(64) of this "
                                  "device."),
                  1u);
    }
    EXPECT_EQ(gl->drawingBufferWidth(), 64u);
    EXPECT_EQ(gl->drawingBufferHeight(), 20u);
    EXPECT_EQ(gl->maxTextureSize(), 64);
    EXPECT_TRUE(framebufferComplete(gl));
    // The stencil storage followed the new size.
    GLint w = 0, h = 0;
    // This binds behind the context's back, so the binding its state record holds is put back
    // below; otherwise the record and GL would disagree from here on.
    glBindRenderbuffer(GL_RENDERBUFFER, gl->renderContext()->stencilRenderbuffer());
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    glBindRenderbuffer(GL_RENDERBUFFER, gl->renderContext()->state().renderbuffer);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 20);
    {
        // The buffer is already 64 x 20, so asking for that size again must not reach GL at all:
        // storage is neither reallocated nor cleared.
        CallTrace trace;
        gl->resize(64, 20);
        EXPECT_TRUE(trace.calls.empty());
    }
}

// Giving the target new storage must not disturb what the script has bound, so both bindings are
// non-zero before the resize and are compared with GL's own answers after it.
TEST_F(WebGLContextTest, ResizeKeepsTheScriptsTextureAndFramebufferBindings) {
    setRuntimeMode(1);
    WebGLContext* gl = makeContext();
    WebGLTexture* texture = gl->createTexture();
    WebGLFramebuffer* fbo = gl->createFramebuffer();
    gl->bindTexture(GL_TEXTURE_2D, texture);
    gl->bindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl->resize(8, 8);
    GLint boundTexture = 0, boundFramebuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &boundFramebuffer);
    EXPECT_EQ(GLuint(boundTexture), texture->name());
    EXPECT_EQ(GLuint(boundFramebuffer), fbo->name());
    // The script's framebuffer did not receive the target texture.
    GLint attached = 0;
    // The query is about the bound framebuffer, which the check above has just shown to be the
    // script's. Nothing was ever attached to it, so the name must be 0.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    EXPECT_EQ(attached, 0);
    // Restoring GL alone is not enough: the recorded state must match it too, or a later call that
    // relies on the record would act on a wrong binding.
    EXPECT_TRUE(diffWithGL(gl->renderContext()->state()).empty());
    texture->dropRef();
    fbo->dropRef();
}

// Creation order gives the first context the screen and the second its own target; the same
// drawing then has to give the same pixels in both.
TEST_F(WebGLContextTest, DrawsATriangleToTheScreenAndIntoItsOwnTarget) {
    WebGLContext* onScreen = makeContext();
    WebGLContext* own = makeContext();
    for (WebGLContext* gl : {onScreen, own}) {
        SCOPED_TRACE(gl->onScreen() ? "screen" : "own target");
        gl->resize(kScreenSize, kScreenSize);
        gl->viewport(0, 0, kScreenSize, kScreenSize);
        gl->clearColor(0, 0, 1, 1);
        gl->clear(GL_COLOR_BUFFER_BIT);
        ColorProgram p = makeColorProgram(gl);
        // One triangle over the lower-left half.
        static const float triangle[] = {-1, -1, 1, -1, -1, 1};
        // There is no bindBuffer here: the upload and the attribute pointer below use the buffer
        // that makeColorProgram leaves bound to GL_ARRAY_BUFFER.
        gl->bufferData(GL_ARRAY_BUFFER, triangle, sizeof triangle, GL_STATIC_DRAW);
        gl->useProgram(p.program);
        gl->enableVertexAttribArray(0);
        gl->vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0);
        gl->uniform4f(p.color, 1, 0, 0, 1);
        // The counter is shared by all contexts and keeps running, so only the difference across
        // one draw says anything.
        const uint32_t before = GLState::drawCalls();
        gl->drawArrays(GL_TRIANGLES, 0, 3);
        EXPECT_EQ(GLState::drawCalls(), before + 1);
        // Rows count up from the bottom here. In a 16 x 16 buffer the triangle covers x + y below
        // 16: pixel (1, 1) is inside it, while (14, 14) lies in the other half and keeps the clear
        // colour.
        EXPECT_EQ(readAt(gl, 1, 1), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(readAt(gl, kScreenSize - 2, kScreenSize - 2), (Rgba{0, 0, 255, 255}));
        EXPECT_EQ(gl->getError(), GLenum(GL_NO_ERROR));
        p.release();
    }
    EXPECT_TRUE(screen_->presentPending());  // the screen context's drawing marks the frame
    // What the screen context drew is on the screen's own framebuffer.
    EXPECT_EQ(screen_->pixelAt(1, kScreenSize - 2), (Rgba{255, 0, 0, 255}));
}

TEST_F(WebGLContextTest, ViewportAndScissorAreMappedOnlyWhileTheScreenFramebufferIsBound) {
    // A 16 x 16 view showing an 8 x 8 canvas: scale 2.
    ScreenAdapter::setCanvasWidth(8);
    ScreenAdapter::setCanvasHeight(8);
    ASSERT_FLOAT_EQ(ScreenAdapter::getScaleX(), 2.0f);
    WebGLContext* gl = makeContext();
    ASSERT_TRUE(gl->onScreen());
    gl->viewport(1, 0, 3, 4);
    gl->scissor(0, 1, 2, 2);
    // v, like s below, points into the live state record and is not a copy, so the later checks
    // see each change without fetching it again.
    const int32_t* v = screen_->state().viewport;
    // Each number is doubled: (1, 0, 3, 4) becomes (2, 0, 6, 8). The 8 canvas rows fill all 16
    // view rows, so no offset is added.
    EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{2, 0, 6, 8}));
    const int32_t* s = screen_->state().scissor;
    EXPECT_EQ(std::vector<int32_t>(s, s + 4), (std::vector<int32_t>{0, 2, 4, 4}));
    // The script reads back what it gave, in canvas pixels.
    ScriptValue answer = gl->getParameter(GL_VIEWPORT);
    // The type is checked before the data is cast, as the cast itself would accept an answer of
    // another kind.
    ASSERT_EQ(answer.type(), uint32_t(ScriptValueType::Int32Array));
    const auto* a = static_cast<const int32_t*>(answer.data());
    EXPECT_EQ(std::vector<int32_t>(a, a + 4), (std::vector<int32_t>{1, 0, 3, 4}));
    ScriptValue box = gl->getParameter(GL_SCISSOR_BOX);
    const auto* b = static_cast<const int32_t*>(box.data());
    EXPECT_EQ(std::vector<int32_t>(b, b + 4), (std::vector<int32_t>{0, 1, 2, 2}));

    WebGLFramebuffer* fbo = gl->createFramebuffer();
    gl->bindFramebuffer(GL_FRAMEBUFFER, fbo);
    // Binding the script's framebuffer puts the unmapped box back without a new viewport call,
    // because the screen's scale has no meaning in a texture.
    EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{1, 0, 3, 4}));
    gl->viewport(0, 0, 5, 5);
    EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{0, 0, 5, 5}));
    gl->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    // The box set while the framebuffer was bound is remembered in canvas pixels and mapped on the
    // way back to the screen: 5 x 5 becomes 10 x 10. The scissor was not set again, so it returns
    // to its earlier mapped value.
    EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{0, 0, 10, 10}));
    EXPECT_EQ(std::vector<int32_t>(s, s + 4), (std::vector<int32_t>{0, 2, 4, 4}));
    EXPECT_TRUE(diffWithGL(screen_->state()).empty());

    // Clearing through the mapped scissor touches exactly the mapped rectangle.
    screen_->fill(0, 0, 0, 1);
    // A clear obeys the scissor box but not the viewport, so only the box shapes the result.
    // Mapped, it is (0, 2, 4, 4): columns 0 to 3 and GL rows 2 to 5.
    gl->enable(GL_SCISSOR_TEST);
    gl->clearColor(0, 1, 0, 1);
    gl->clear(GL_COLOR_BUFFER_BIT);
    gl->disable(GL_SCISSOR_TEST);
    // Row 13 from the top is GL row 2, so this is the box's bottom-right corner. The next probe is
    // one column too far right, and the last, at GL row 6, one row too high.
    EXPECT_EQ(screen_->pixelAt(3, kScreenSize - 3), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(screen_->pixelAt(4, kScreenSize - 3), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(screen_->pixelAt(3, kScreenSize - 7), (Rgba{0, 0, 0, 255}));
    fbo->dropRef();
}

TEST_F(WebGLContextTest, WithoutAViewportCallTheScreenContextDrawsOverItsCanvasOnly) {
    // An 8 x 8 canvas shown at its own size in the top-left corner of the 16 x 16 view (the
    // screen's rows are read top row first).
    ScreenAdapter::setCanvasWidth(8);
    ScreenAdapter::setCanvasHeight(8);
    ScreenAdapter::setStyleWidth(8);
    ScreenAdapter::setStyleHeight(8);
    auto* canvas = new FakeCanvas;
    // A main canvas gets the screen at once, which the assertion below relies on: no operation has
    // run by then, and a canvas that is not the main one would still be waiting.
    canvas->main = true;
    canvas->width = canvas->height = 8;
    WebGLContext* gl = makeContext(canvas);
    ASSERT_TRUE(gl->onScreen());
    screen_->fill(0, 0, 0, 1);
    ColorProgram p = makeColorProgram(gl);
    // A draw is used and not a clear, because a clear ignores the viewport and would paint the
    // whole view. The probes below are inside the canvas, to its right and beneath it.
    fillViewport(gl, p, 1, 0, 0, 1);
    EXPECT_EQ(screen_->pixelAt(2, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(screen_->pixelAt(12, 3), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(screen_->pixelAt(2, kScreenSize - 3), (Rgba{0, 0, 0, 255}));
    p.release();
    canvas->dropRef();
}

TEST_F(WebGLContextTest, DrawToDrawingBufferShowsTheOwnTargetOnTheScreen) {
    setRuntimeMode(1);
    WebGLContext* gl = makeContext();
    gl->resize(kScreenSize, kScreenSize);
    gl->clearColor(1, 0, 0, 1);
    gl->clear(GL_COLOR_BUFFER_BIT);
    // Drawing into a target that the screen does not show changes nothing visible, so no frame is
    // due yet. The same clear at the end of the test does mark one, as the screen's source is this
    // context by then.
    EXPECT_FALSE(screen_->presentPending());

    gl->drawToDrawingBuffer();
    EXPECT_EQ(screen_->source(), gl);
    ASSERT_NE(screen_->presenter(), nullptr);
    // The presenter holds the name of the target's own texture, so later drawing shows without
    // another copy. It is not top-down because the target's first row is its bottom one.
    EXPECT_EQ(screen_->presenter()->texture(), gl->targetTexture()->name());
    EXPECT_FALSE(screen_->presenter()->topDown());
    EXPECT_TRUE(screen_->presentPending());
    {
        CallTrace trace;
        gl->drawToDrawingBuffer();  // already shown: nothing
        EXPECT_TRUE(trace.calls.empty());
    }
    screen_->present();
    EXPECT_EQ(screen_->pixelAt(8, 8), (Rgba{255, 0, 0, 255}));

    // Drawing in a later frame marks the screen again.
    screen_->setPresentPending(false);
    gl->clear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(screen_->presentPending());
}

// The top row of a picture through a PNG data URL.
Rgba topLeftOfDataUrl(const std::string& url, int& width, int& height) {
    const std::string prefix = "data:image/png;base64,";
    // An EXPECT and not an ASSERT, since a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(url.compare(0, prefix.size(), prefix), 0) << url.substr(0, 40);
    const std::string png = base64DecodeToString(std::string_view(url).substr(prefix.size()));
    auto image = port::png::decode(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    // On failure width and height keep the caller's values. Callers start them at 0, so their size
    // checks fail as well.
    if (!image) return {};
    width = image->width;
    height = image->height;
    return {image->rgba[0], image->rgba[1], image->rgba[2], image->rgba[3]};
}

// Fills the top half of gl's drawing buffer green and the bottom half red.
void paintHalves(WebGLContext* gl, int width, int height) {
    gl->enable(GL_SCISSOR_TEST);
    // GL rows start at the bottom, so this first box is the lower half. The second takes height -
    // height / 2 rows, which leaves no gap for an odd height: 5 rows split into 2 and 3.
    gl->scissor(0, 0, width, height / 2);
    gl->clearColor(1, 0, 0, 1);
    gl->clear(GL_COLOR_BUFFER_BIT);
    gl->scissor(0, height / 2, width, height - height / 2);
    gl->clearColor(0, 1, 0, 1);
    gl->clear(GL_COLOR_BUFFER_BIT);
    // Without this, later clears would reach only the upper half. The scissor box and the clear
    // colour do stay changed for the caller.
    gl->disable(GL_SCISSOR_TEST);
}

TEST_F(WebGLContextTest, SnapshotIsAPngOfTheDrawingBufferTopRowFirst) {
    WebGLContext* onScreen = makeContext();
    onScreen->resize(kScreenSize, kScreenSize);
    WebGLContext* own = makeContext();
    // Unequal sides, so that a snapshot with width and height swapped would be caught.
    own->resize(6, 4);
    for (WebGLContext* gl : {onScreen, own}) {
        SCOPED_TRACE(gl->onScreen() ? "screen" : "own target");
        const int w = int(gl->drawingBufferWidth()), h = int(gl->drawingBufferHeight());
        paintHalves(gl, w, h);
        int pw = 0, ph = 0;
        // The top half is green, so a picture written in GL's row order would start with red.
        EXPECT_EQ(topLeftOfDataUrl(gl->snapshotToImage(), pw, ph), (Rgba{0, 255, 0, 255}));
        EXPECT_EQ(pw, w);
        EXPECT_EQ(ph, h);
    }
}

TEST_F(WebGLContextTest, SnapshotOfAScaledScreenReadsViewPixelsAndEncodesAtCanvasSize) {
    ScreenAdapter::setCanvasWidth(8);
    ScreenAdapter::setCanvasHeight(8);
    WebGLContext* gl = makeContext();
    gl->resize(8, 8);
    // The fill goes straight to the 16 x 16 view. One solid colour keeps the expected pixel exact
    // however the picture is reduced to 8 x 8.
    screen_->fill(0, 0, 1, 1);
    int pw = 0, ph = 0;
    EXPECT_EQ(topLeftOfDataUrl(gl->snapshotToImage(), pw, ph), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pw, 8);
    EXPECT_EQ(ph, 8);
}

TEST_F(WebGLContextTest, TempFileHoldsTheRectangleOrNothingWhenSavingFails) {
    setRuntimeMode(1);
    WebGLContext* gl = makeContext();
    gl->resize(8, 8);
    paintHalves(gl, 8, 8);
    // The whole 8 x 8 buffer is saved at half size as a PNG, so both the scaling and the row order
    // show in the file.
    const std::string path = gl->toTempFilePathSync(0, 0, 8, 8, 4, 4, false, 1.0f);
    // rfind with position 0 matches only at the start of the string. The prefix is 7 characters
    // long, which is why substr(7) gives the file's name in the temporary directory.
    ASSERT_EQ(path.rfind("temp://", 0), 0u) << path;
    auto image = port::png::read(tempDir_->file(path.substr(7)));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 4);
    EXPECT_EQ(image->height, 4);
    EXPECT_EQ((Rgba{image->rgba[0], image->rgba[1], image->rgba[2], image->rgba[3]}),
              (Rgba{0, 255, 0, 255}));

    // A JPEG of quality 1.0 is the best quality: the colours come back nearly exact.
    const std::string jpeg = gl->toTempFilePathSync(0, 0, 8, 8, 8, 8, true, 1.0f);
    ASSERT_FALSE(jpeg.empty());
    EXPECT_GT(std::filesystem::file_size(tempDir_->file(jpeg.substr(7))), 0u);

    // Replaces the host's save function with one that fails, so the next call gets its pixels but
    // cannot store them. It must answer with an empty string and log a single line.
    host_->savePixelsToFile = [](const std::string&, const uint8_t*, int, int, bool, int, int,
                                 int, bool, float) { return false; };
    LogCapture log;
    EXPECT_EQ(gl->toTempFilePathSync(0, 0, 8, 8, 8, 8, false, 1.0f), "");
    EXPECT_EQ(countLines(log, "toTempFilePath"), 1u);
}

TEST_F(WebGLContextTest, CanvasSourcesCopyTheirDrawingBufferIntoTheBoundTexture) {
    WebGLContext* screenSource = makeContext();
    screenSource->resize(4, 4);
    WebGLContext* ownSource = makeContext();
    ownSource->resize(4, 4);
    // The destination is a third context, so neither source ever copies into a texture while being
    // the context that is asked to.
    WebGLContext* gl = makeContext();
    for (WebGLContext* source : {screenSource, ownSource}) {
        SCOPED_TRACE(source->onScreen() ? "screen source" : "own source");
        paintHalves(source, 4, 4);
        WebGLTexture* texture = gl->createTexture();
        gl->bindTexture(GL_TEXTURE_2D, texture);
        const WebGLCanvasSource canvas{source, 4, 4};
        // Format and type are not used for canvas sources.
        gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GL_LUMINANCE, GL_FLOAT, &canvas);
        auto pixels = readTexture(gl, texture, 4, 4);
        // The screen's rows are flipped on the way (its first row is the canvas's top);
        // an own target is copied by GL as it is (its first row is the bottom).
        const Rgba first{pixels[0], pixels[1], pixels[2], pixels[3]};
        EXPECT_EQ(first, source->onScreen() ? (Rgba{0, 255, 0, 255}) : (Rgba{255, 0, 0, 255}));
        gl->deleteTexture(texture);
        texture->dropRef();
    }
    EXPECT_EQ(gl->getError(), GLenum(GL_NO_ERROR));
}

TEST_F(WebGLContextTest, CopyIntoACubeFaceRestoresTheCubeBinding) {
    // The order of the passes matters: the first context takes the screen, which leaves the second
    // with a target of its own.
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "own target" : "screen");
        WebGLContext* gl = makeContext();
        ASSERT_EQ(gl->onScreen(), !own);
        gl->resize(4, 4);
        WebGLTexture* previous = gl->createTexture();
        WebGLTexture* cube = gl->createTexture();
        gl->bindTexture(GL_TEXTURE_CUBE_MAP, previous);
        gl->bindTexture(GL_TEXTURE_CUBE_MAP, cube);
        // The six face constants are consecutive, so counting from the first to the last gives
        // every face 4 x 4 storage, the size of the buffer that is copied.
        for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
             ++face)
            gl->texImage2D(face, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0);
        // Another cube map is bound before the copy, so that a copy which left its destination
        // bound, or reset the binding to 0, would be noticed.
        gl->bindTexture(GL_TEXTURE_CUBE_MAP, previous);
        gl->copyToTexture(cube->name(), GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGBA);
        gl->bindAsTarget();
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
        EXPECT_EQ(GLuint(bound), previous->name());
        // GL and the record are both compared, as restoring only one of them would leave later
        // binds working from a wrong record.
        EXPECT_EQ(GLStateRecord::boundTexture(0, GL_TEXTURE_CUBE_MAP), previous->name());
        EXPECT_EQ(gl->getError(), GLenum(GL_NO_ERROR));
        previous->dropRef();
        cube->dropRef();
    }
}

TEST_F(WebGLContextTest, AsTextureGivesAStandaloneCopy) {
    setRuntimeMode(1);
    WebGLContext* gl = makeContext();
    gl->resize(2, 2);
    gl->clearColor(0, 0, 1, 1);
    gl->clear(GL_COLOR_BUFFER_BIT);
    // Choosing a unit other than the default 0 shows whether the copy puts the active unit back
    // after its own work.
    gl->activeTexture(GL_TEXTURE3);
    WebGLTexture* copy = gl->asTexture();
    ASSERT_NE(copy, nullptr);
    // The caller holds the only reference, so the dropRef below destroys the copy and its GL
    // texture. The name is saved before that because the object is gone afterwards.
    EXPECT_EQ(copy->refCount(), 1u);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(GLenum(active), GLenum(GL_TEXTURE3));  // the script's unit is kept
    auto pixels = readTexture(gl, copy, 2, 2);
    EXPECT_EQ((Rgba{pixels[0], pixels[1], pixels[2], pixels[3]}), (Rgba{0, 0, 255, 255}));
    const GLuint name = copy->name();
    copy->dropRef();
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(WebGLContextTest, AnOwnContextsEndFreesItsTargetAndRenderContext) {
    setRuntimeMode(1);
    // Made with new and not through makeContext, so that the test holds the only reference and
    // decides when the context ends.
    auto* gl = new WebGLContext(host_, nullptr, 7);
    WebGLBuffer* buffer = gl->createBuffer();
    gl->bindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLuint target = gl->targetTexture()->name();
    const GLuint bufferName = buffer->name();
    buffer->dropRef();  // the context's slot keeps it
    EXPECT_EQ(screen_->childCount(), 1u);
    EXPECT_EQ(gl->refCount(), 1u);  // its own render context does not keep it alive
    gl->dropRef();
    // The ended context cannot answer GL queries any more, so the screen's is made current before
    // asking whether the names still exist.
    screen_->makeCurrent();
    EXPECT_EQ(screen_->childCount(), 0u);
    EXPECT_FALSE(glIsTexture(target));
    EXPECT_FALSE(glIsBuffer(bufferName));
}

TEST_F(WebGLContextTest, SetCanvasSizeGoesThroughTheCanvasWhenThereIsOne) {
    auto* canvas = new FakeCanvas;
    WebGLContext* withCanvas = makeContext(canvas);
    // With a canvas the new width is handed to the canvas. The bare context below has none, so its
    // two calls size the drawing buffer directly, to 12 x 5.
    withCanvas->setCanvasWidth(40);
    EXPECT_EQ(canvas->width, 40);
    WebGLContext* bare = makeContext();
    bare->setCanvasWidth(12);
    bare->setCanvasHeight(5);
    EXPECT_EQ(bare->drawingBufferWidth(), 12u);
    EXPECT_EQ(bare->drawingBufferHeight(), 5u);
    EXPECT_EQ(bare->getContextAttributes(), 7u);
    EXPECT_EQ(bare->webglVersion(), 1u);
    canvas->dropRef();
}

}  // namespace
}  // namespace velto::test
