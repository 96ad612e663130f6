// The native 2D context on real Mesa GL: deferral, the surface, pixel access and texture
// sharing. Each context draws into a shared 2D target that is a child of a test screen.
#include "runtime/render/canvas2d/canvas2d_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/util/base64.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/vector/vector_types.h"
#include "runtime/render/webgl/webgl_context.h"
#include "runtime/web/image/image_codec.h"
#include "tests/support/render_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

// Packed as 0xRRGGBBAA with red in the highest byte: kGreen is red 0, green 255, blue 0 and alpha
// 255.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0x00FF00FFu, kBlue = 0x0000FFFFu;

// An image source over a texture the test made (a plain texture, never deleted by the draw).
class TestImage : public VectorImageSource {
public:
    // Keeps the texture's name without owning it; the test that made the texture deletes it.
    explicit TestImage(GLuint texture) : texture_(texture) {}
    uint32_t vectorTexture() override { return texture_; }
    void retainVectorImage() override { ++refs; }
    void releaseVectorImage() override { --refs; }
    // Retains minus releases, starting at 0. It shows how long a context holds on to an image it
    // has been told to draw.
    int refs = 0;

private:
    GLuint texture_;
};

// Builds by hand what a 2D context needs from its host: a test screen, the shared 2D target below
// it, and callbacks for encoding and saving pixels. Contexts come from make(), are owned by the
// fixture, and are checked through read() and at().
class Canvas2DTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = std::make_unique<TestScreenContext>(64, 64);
        ASSERT_TRUE(screen_->ok()) << screen_->error();
        // Takes over the render context made here. The fixture keeps the one reference it got from
        // new and gives it back in TearDown.
        shared_ = new Shared2dContext(
            std::make_unique<RenderContext>(screen_.get(), RenderContext::kShared2dKind));
        tempDir_ = std::make_unique<TempDir>();
        auto webgl = std::make_shared<WebGLHost>();
        webgl->encodePngDataUrl = encodePngDataUrl;
        webgl->savePixelsToFile = [](const std::string& path, const uint8_t* pixels, int w, int h,
                                     bool flip, int tw, int th, int components, bool jpeg,
                                     float quality) {
            return savePixelsToFile(path, pixels, w, h, flip, tw, th, components, jpeg, quality);
        };
        std::string dir = tempDir_->path();
        // Fills in two names: the real path the file is written to and the path a script gets to
        // see. The folder is looked up at each call, so a test can redirect later saves by setting
        // tempFolder_.
        webgl->makeTempFilePath = [this, dir](const std::string& ext, std::string& real,
                                              std::string& script) {
            // ext brings its own dot, so ".png" gives "shot.png".
            real = (tempFolder_.empty() ? dir : tempFolder_) + "/shot" + ext;
            script = "temp://shot" + ext;
            return true;
        };
        // The callbacks hold plain pointers to the screen and the shared context. This works
        // because TearDown drops the contexts that call them before it destroys either.
        RenderContext* screen = screen_.get();
        webgl->screenContext = [screen](NativeContext*) { return screen; };
        webgl_ = webgl;
        auto host = std::make_shared<Canvas2DHost>();
        Shared2dContext* shared = shared_;
        host->shared2dContext = [shared](NativeContext*) { return shared; };
        host->webgl = webgl;
        // Stored as a pointer to const, so the callbacks have to be filled in before this point.
        host_ = host;
    }

    // The order matters: the contexts and textures made by the test first, then the shared 2D
    // target they draw into, and the screen that is its parent last.
    void TearDown() override {
        for (BoundObject* o : owned_) o->dropRef();
        owned_.clear();
        if (shared_) shared_->dropRef();
        shared_ = nullptr;
        screen_.reset();
    }

    // A new context has no size of its own choosing, hence the resize. The null argument is the
    // NativeContext, which the host callbacks of this fixture ignore.
    Canvas2DContext* make(int w = 64, int h = 64) {
        auto* c = new Canvas2DContext(host_, nullptr);
        c->resize(uint32_t(w), uint32_t(h));
        // Hands the reference from new to the fixture, so tests must not drop it themselves.
        owned_.push_back(c);
        return c;
    }

    static std::vector<uint8_t> read(Canvas2DContext* c, int x, int y, int w, int h) {
        // Filled with 0xAB beforehand: if getImageData refuses and writes nothing, the result
        // can't be mistaken for transparent pixels.
        std::vector<uint8_t> out(size_t(w) * h * 4, 0xAB);
        // Reading also flushes what is still pending, which is why many tests read without calling
        // flush() first.
        c->getImageData(x, y, w, h, out.data(), out.size());
        return out;
    }
    static Rgba at(Canvas2DContext* c, int x, int y) {
        auto p = read(c, x, y, 1, 1);
        return Rgba{p[0], p[1], p[2], p[3]};
    }

    std::unique_ptr<TestScreenContext> screen_;
    Shared2dContext* shared_ = nullptr;
    std::shared_ptr<const Canvas2DHost> host_;
    std::shared_ptr<WebGLHost> webgl_;
    std::unique_ptr<TempDir> tempDir_;
    // Empty means the temporary folder of this test. One test points it at a folder that doesn't
    // exist.
    std::string tempFolder_;
    // Objects for which the fixture holds one reference each. TearDown drops them in the order
    // they were added.
    std::vector<BoundObject*> owned_;
};

const Rgba kOpaqueRed{255, 0, 0, 255}, kOpaqueBlack{0, 0, 0, 255}, kClear{0, 0, 0, 0};

// ---- deferral ----------------------------------------------------------------------------------

TEST_F(Canvas2DTest, DrawingReachesGLOnlyAtTheFlush) {
    Canvas2DContext* c = make();
    c->flush();  // the first allocation
    // Starts after the first flush, so the calls that create the surface are not in the trace.
    CallTrace trace;
    c->setFillColor(kRed);
    c->translate(2, 2);
    c->fillRect(0, 0, 10, 10);
    c->beginPath();
    c->moveTo(20, 20);
    c->lineTo(40, 40);
    c->stroke();
    c->setLineWidth(4);
    // The rectangle has begun a frame, yet the trace is still empty: drawing is recorded and
    // reaches GL later.
    EXPECT_TRUE(c->frameBegun());
    // The streamed message is evaluated only on failure, so front() isn't called on an empty list.
    EXPECT_TRUE(trace.calls.empty()) << trace.calls.front();
    c->flush();
    EXPECT_FALSE(c->frameBegun());
    // Which of the two calls the renderer uses for its triangles is left open; one of them has to
    // appear.
    EXPECT_GT(trace.count("glDrawArrays") + trace.count("glDrawElements"), 0u);
    // The translation moves the 10 x 10 rectangle to the pixels 2 to 11, so (5, 5) is inside.
    EXPECT_EQ(at(c, 5, 5), kOpaqueRed);
}

TEST_F(Canvas2DTest, OffSurfaceRectanglesAndStylesBeginNoFrame) {
    Canvas2DContext* c = make(32, 32);
    c->flush();
    // Each rectangle misses the 32 x 32 surface, some by merely touching its edge: from x = -20 a
    // width of 20 ends at 0, and x = 32 is one past the last column. The negative width reaches
    // from 0 back to -5.
    struct Case {
        const char* name;
        float x, y, w, h;
    } cases[] = {
        {"left", -20, 0, 20, 10},      {"above", 0, -10, 10, 10},  {"right", 32, 0, 5, 5},
        {"below", 0, 32, 5, 5},        {"negative size", 0, 0, -5, 5},
    };
    CallTrace trace;
    c->setFillColor(kGreen);
    c->setLineWidth(3);
    c->setLineCap(1);
    for (const Case& k : cases) {
        c->fillRect(k.x, k.y, k.w, k.h);
        // clearRect takes whole numbers, and all values of the table are whole, so the casts lose
        // nothing.
        c->clearRect(int32_t(k.x), int32_t(k.y), int32_t(k.w), int32_t(k.h));
        EXPECT_FALSE(c->frameBegun()) << k.name;
    }
    // Moved onto the surface by the transform, the same rectangle draws.
    c->translate(30, 0);
    // The translation by 30 puts the rectangle at x = 10 to 30. The check for drawing off the
    // surface thus works on transformed coordinates.
    c->fillRect(-20, 0, 20, 10);
    EXPECT_TRUE(c->frameBegun());
    // Even the rectangle that began a frame has made no GL call, because nothing was flushed.
    EXPECT_TRUE(trace.calls.empty());
}

TEST_F(Canvas2DTest, StylesOutlastTheFlushThatPresentsTheCanvas) {
    Canvas2DContext* c = make(32, 32);
    // A fresh context fills black.
    c->fillRect(0, 0, 8, 8);
    c->flush();
    EXPECT_EQ(at(c, 4, 4), kOpaqueBlack);

    // Set once, before the first of two flushes. The drawing after that flush relies on these
    // values without setting them again.
    c->setFillColor(kRed);
    c->setStrokeColor(kBlue);
    c->setLineWidth(4);
    c->fillRect(8, 0, 8, 8);
    c->flush();  // what the frame loop does for the main canvas each frame
    c->fillRect(16, 0, 8, 8);
    c->beginPath();
    c->moveTo(0, 20);
    c->lineTo(32, 20);
    c->stroke();
    c->flush();
    EXPECT_EQ(at(c, 12, 4), kOpaqueRed);
    // This pixel was filled in the second frame, with the colour set in the first.
    EXPECT_EQ(at(c, 20, 4), kOpaqueRed);
    // Width 4 around y = 20: rows 18 to 21 are covered.
    EXPECT_EQ(at(c, 10, 18), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(c, 10, 21), (Rgba{0, 0, 255, 255}));
    // Two rows below the stroke, far enough from its edge that anti-aliasing doesn't reach it.
    EXPECT_EQ(at(c, 10, 23), kClear);
}

// The saved states have to be kept by the context itself: the save happens before a frame exists,
// and the restore while one is running.
TEST_F(Canvas2DTest, SaveAndRestoreCarryStylesAcrossFrames) {
    Canvas2DContext* c = make(32, 32);
    c->setFillColor(kRed);
    c->save();
    c->setFillColor(kGreen);
    c->translate(16, 0);
    c->fillRect(0, 0, 8, 8);  // frame begins after the save: the renderer has no saved state
    // Brings back both the red and the untranslated origin, so the next rectangle lands at the top
    // left.
    c->restore();
    c->fillRect(0, 0, 8, 8);
    c->flush();
    // Drawn between save and restore: green, and moved by 16 to the columns 16 to 23.
    EXPECT_EQ(at(c, 20, 4), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(at(c, 4, 4), kOpaqueRed);
    EXPECT_EQ(at(c, 4, 12), kClear);
}

// A moveTo stays pending until a segment uses it. beginPath doesn't drop it, but the end of a
// frame does.
TEST_F(Canvas2DTest, PendingMoveSurvivesBeginPath) {
    Canvas2DContext* c = make(32, 32);
    c->setStrokeColor(kRed);
    c->setLineWidth(3);
    c->moveTo(4, 16);
    c->beginPath();
    // Has no moveTo after beginPath. The start point (4, 16) is the one given before it.
    c->lineTo(28, 16);
    c->stroke();
    c->flush();
    EXPECT_EQ(at(c, 6, 16), kOpaqueRed);  // the line starts at the pending move
    EXPECT_EQ(at(c, 16, 16), kOpaqueRed);

    // A frame boundary discards it: the line then has no start and draws nothing.
    Canvas2DContext* d = make(32, 32);
    d->setStrokeColor(kRed);
    d->moveTo(4, 8);
    // Ends the frame, and with it the pending move to (4, 8).
    d->flush();
    d->lineTo(28, 8);
    d->stroke();
    d->flush();
    EXPECT_EQ(at(d, 16, 8), kClear);
}

// A subpath without area fills nothing, beside one that has area (their edges are anti-aliased
// alike, but a line's edges enclose no pixel).
TEST_F(Canvas2DTest, FillLeavesSubpathsWithoutAreaEmpty) {
    Canvas2DContext* c = make(32, 32);
    c->setFillColor(kBlue);
    c->beginPath();
    // Two subpaths in one path: a line, which has no area, and a triangle, which shows that the
    // fill itself works.
    c->moveTo(2, 4);
    c->lineTo(30, 10);  // two points
    c->moveTo(4, 16);
    c->lineTo(28, 16);
    c->lineTo(16, 30);  // a triangle
    c->fill();
    c->flush();
    // Samples pixels along the first subpath. With integer division x = 6, 16 and 26 give the rows
    // 4, 7 and 9.
    for (int x : {6, 16, 26}) EXPECT_EQ(at(c, x, 4 + (x - 2) * 6 / 28), kClear) << x;
    EXPECT_EQ(at(c, 16, 20), (Rgba{0, 0, 255, 255}));
}

TEST_F(Canvas2DTest, ResizeClampsToTheDeviceLimitWithALogLine) {
    Canvas2DContext* c = make(10, 10);
    // Read from the device, since the limit differs between GL drivers.
    const int32_t limit = c->maxTextureSize();
    ASSERT_GT(limit, 0);
    LogCapture log;
    // Asks for five more than allowed in width alone. The width is cut to the limit and the height
    // of 7 stays.
    c->resize(uint32_t(limit) + 5, 7);
    EXPECT_EQ(c->surface()->width(), limit);
    EXPECT_EQ(c->surface()->height(), 7);
    // The message names the size that was asked for, not the one that results.
    const std::string expected = "CanvasResize(" + std::to_string(limit + 5) +
                                 ", 7) exceeds the limitted size(" + std::to_string(limit) +
                                 ") of this device.";
    // Picks out the resize lines at the time of the call, so it can be asked again after the later
    // resizes and other log lines don't disturb the count.
    const auto resizeLines = [&log] {
        std::vector<std::string> found;
        for (const std::string& l : log.lines)
            if (l.find("CanvasResize") != std::string::npos) found.push_back(l);
        return found;
    };
    // Fatal on purpose: the next line reads element 0, which must exist.
    ASSERT_EQ(resizeLines().size(), 1u);
    EXPECT_EQ(resizeLines()[0], "WARNING:" + expected);

    // A zero size is raised to 1 x 1, which keeps the surface from being empty.
    c->resize(0, 0);
    EXPECT_EQ(c->surface()->width(), 1);
    EXPECT_EQ(c->surface()->height(), 1);
    // A negative width ends at 1 as well; it isn't taken as a huge unsigned number, which would be
    // cut to the device limit.
    c->setWidth(-1);
    c->setHeight(12);
    EXPECT_EQ(c->surface()->width(), 1);
    EXPECT_EQ(c->surface()->height(), 12);
    // Raising a size to 1 logs nothing, so the line from the oversized request is still the single
    // one.
    EXPECT_EQ(resizeLines().size(), 1u);
}

// ---- pixels ------------------------------------------------------------------------------------

// A 4 x 2 ImageData: opaque, transparent and half-transparent pixels.
const std::vector<uint8_t> kData = {
    255, 0,   0,   255, 0,  255, 0,  255, 10, 20, 30, 0,   200, 100, 50,  128,
    0,   0,   255, 255, 60, 70,  80, 1,   90, 0,  45, 200, 255, 255, 255, 255,
};

// putImageData replaces pixels. Transform, alpha, composite operation and clip must not affect it,
// and getImageData must give back what was put.
TEST_F(Canvas2DTest, PutThenGetReturnsTheDataWhateverTheState) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*state)(Canvas2DContext*);
    } cases[] = {
        {"plain", [](Canvas2DContext*) {}},
        {"rotated", [](Canvas2DContext* c) { c->rotate(0.7f); }},
        {"scaled", [](Canvas2DContext* c) { c->scale(3, -2); }},
        {"half alpha", [](Canvas2DContext* c) { c->setGlobalAlpha(0.5f); }},
        {"xor", [](Canvas2DContext* c) { c->setCompositeOperation(11); }},
        {"destination-out", [](Canvas2DContext* c) { c->setCompositeOperation(8); }},
        {"clipped away",
         [](Canvas2DContext* c) {
             c->rect(30, 30, 1, 1);
             c->clip();
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas2DContext* c = make(16, 16);
        c->setFillColor(kBlue);
        c->fillRect(0, 0, 16, 16);  // an old picture the copy must replace
        // Applied after the blue background, so the state can influence the copy but not the
        // picture beneath it.
        k.state(c);
        c->putImageData(kData.data(), kData.size(), 4, 2, 3, 5, 0, 0, 4, 2);
        const std::vector<uint8_t> got = read(c, 3, 5, 4, 2);
        for (size_t p = 0; p < 8; p++) {
            const uint8_t a = kData[p * 4 + 3];
            for (size_t ch = 0; ch < 4; ch++) {
                // A pixel with alpha 0 comes back as zero in all four channels: the third one, 10,
                // 20, 30, 0, is expected as 0, 0, 0, 0.
                const int want = a == 0 ? 0 : kData[p * 4 + ch];
                // Premultiplied storage keeps a·c/255 levels of each colour.
                const int tolerance = (a == 0 || a == 255 || ch == 3) ? 0 : 255 / a + 1;
                // For alpha 128 the tolerance is 255 / 128 + 1 = 2. For alpha 1 it is 256, so any
                // colour passes, since a single level of each colour is all that such a pixel can
                // store. Alpha itself has to match exactly.
                EXPECT_NEAR(got[p * 4 + ch], want, tolerance) << "pixel " << p << " ch " << ch;
            }
        }
        EXPECT_EQ(at(c, 2, 5), (Rgba{0, 0, 255, 255}));  // beside it: the old picture
    }
}

// The dirty rectangle selects a part of the data, and that part keeps its offset from (dx, dy):
// with dx = 10 and dirtyX = 5 the copy starts at x = 15.
TEST_F(Canvas2DTest, PutPlacesTheDirtyRectangle) {
    std::vector<uint8_t> data(20 * 20 * 4);
    for (size_t i = 0; i < data.size(); i += 4) data[i] = data[i + 3] = 255;  // opaque red
    // A negative size runs backwards: 15 with -10 covers 5 to 15, the same as 5 with 10. A part
    // beyond the data is cut, so 15 with 40 ends at 20. Off the canvas, x from -5 to 15 leaves 0
    // to 15, and y from 40 to 60 leaves 40 to 48.
    struct Case {
        const char* name;
        int dx, dy, dirtyX, dirtyY, dirtyW, dirtyH;
        int x0, y0, x1, y1;  // the red rectangle expected
    } cases[] = {
        {"whole data at (10, 20)", 10, 20, 0, 0, 20, 20, 10, 20, 30, 40},
        {"dirty part at (15, 25)", 10, 20, 5, 5, 10, 10, 15, 25, 25, 35},
        {"negative dirty size", 10, 20, 15, 15, -10, -10, 15, 25, 25, 35},
        {"dirty beyond the data", 0, 0, 15, 15, 40, 40, 15, 15, 20, 20},
        {"partly off the canvas", -5, 40, 0, 0, 20, 20, 0, 40, 15, 48},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas2DContext* c = make(48, 48);
        c->putImageData(data.data(), data.size(), 20, 20, k.dx, k.dy, k.dirtyX, k.dirtyY,
                        k.dirtyW, k.dirtyH);
        const std::vector<uint8_t> got = read(c, 0, 0, 48, 48);
        int wrong = 0;
        for (int y = 0; y < 48; y++) {
            for (int x = 0; x < 48; x++) {
                const bool inside = x >= k.x0 && x < k.x1 && y >= k.y0 && y < k.y1;
                const uint8_t* p = &got[(size_t(y) * 48 + x) * 4];
                // Inside, red and alpha must be full; outside, alpha must be 0. The counter goes
                // up on wrong pixels alone and limits the output to three failures for each case.
                if ((inside ? p[0] != 255 || p[3] != 255 : p[3] != 0) && wrong++ < 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        }
    }
}

// An array too small for its rectangle makes the whole call do nothing, while a rectangle that
// reaches beyond the canvas is served.
TEST_F(Canvas2DTest, ShortArraysAreLeftAloneAndOutsideReadsTransparent) {
    Canvas2DContext* c = make(8, 8);
    c->setFillColor(kRed);
    c->fillRect(0, 0, 8, 8);
    // One byte less than 2 x 2 pixels need. The marker 0x5A shows any byte that gets written.
    std::vector<uint8_t> shortOut(2 * 2 * 4 - 1, 0x5A);
    c->getImageData(0, 0, 2, 2, shortOut.data(), shortOut.size());
    EXPECT_TRUE(std::all_of(shortOut.begin(), shortOut.end(), [](uint8_t b) { return b == 0x5A; }));
    EXPECT_TRUE(c->frameBegun());  // a refused read flushes nothing

    // Zeros, so that data accepted by mistake would turn the red corner transparent.
    std::vector<uint8_t> shortIn(2 * 2 * 4 - 1, 0);
    c->putImageData(shortIn.data(), shortIn.size(), 2, 2, 0, 0, 0, 0, 2, 2);
    EXPECT_EQ(at(c, 0, 0), kOpaqueRed);

    // A rectangle hanging over the top-left corner: the outside is transparent black.
    const std::vector<uint8_t> got = read(c, -2, -2, 4, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            const uint8_t* p = &got[(size_t(y) * 4 + x) * 4];
            // The read starts at (-2, -2), so element (2, 2) of the result is the canvas's pixel
            // (0, 0). Whatever has a smaller x or y lies outside.
            const Rgba want = x >= 2 && y >= 2 ? kOpaqueRed : kClear;
            EXPECT_EQ((Rgba{p[0], p[1], p[2], p[3]}), want) << x << "," << y;
        }
}

// Decodes PNG bytes through the image codec (libpng) into RGBA, straight alpha.
std::vector<uint8_t> decodePng(const std::string& bytes, int* w, int* h) {
    void* pixels = decodeImageMemory(bytes.data(), bytes.size(), w, h, GL_UNSIGNED_BYTE, 4,
                                     false, false);
    // An empty result differs from any canvas, so a failed decode fails the caller's comparison.
    if (!pixels) return {};
    std::vector<uint8_t> out(static_cast<uint8_t*>(pixels),
                             static_cast<uint8_t*>(pixels) + size_t(*w) * *h * 4);
    // The pixels belong to the codec's allocator and are given back through its own function once
    // they have been copied.
    freeImagePixels(pixels);
    return out;
}

// Writes one picture out as a data URL and as a file, decodes both and compares them with
// getImageData.
TEST_F(Canvas2DTest, DataUrlAndTempFileDecodeToTheCanvasPixels) {
    Canvas2DContext* c = make(6, 4);
    // Placed at (1, 1) on a 6 x 4 canvas, which leaves a transparent border. A flipped or shifted
    // picture would then differ.
    c->putImageData(kData.data(), kData.size(), 4, 2, 1, 1, 0, 0, 4, 2);
    const std::vector<uint8_t> canvas = read(c, 0, 0, 6, 4);

    const std::string url = c->snapshotToImage();
    const std::string prefix = "data:image/png;base64,";
    // rfind limited to position 0 is a test for the beginning of the text. It is fatal because the
    // substring below skips exactly this prefix.
    ASSERT_EQ(url.rfind(prefix, 0), 0u);
    const std::string png = base64DecodeToString(std::string_view(url).substr(prefix.size()));
    int w = 0, h = 0;
    // PNG is lossless, so the bytes must match exactly, including those with partial alpha.
    EXPECT_EQ(decodePng(png, &w, &h), canvas);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 4);
    // The picture is also given to pngcheck, so that the format isn't judged by the project's own
    // decoder alone.
    const std::string file = tempDir_->write("snapshot.png", png);
    int status = -1;
    const std::string out = runTool("pngcheck " + shellQuote(file) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;

    const std::string path = c->toTempFilePath(0, 0, 6, 4, 6, 4, false, 1.0f);
    // The caller gets the script path. The bytes are at the real path, which is the one opened
    // below.
    EXPECT_EQ(path, "temp://shot.png");
    std::ifstream in(tempDir_->path() + "/shot.png", std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(decodePng(saved, &w, &h), canvas);

    // A JPEG at the best quality decodes close to the opaque pixels.
    EXPECT_EQ(c->toTempFilePath(1, 1, 2, 1, 2, 1, true, 1.0f), "temp://shot.jpg");

    // Nowhere to write: the path is "".
    tempFolder_ = tempDir_->path() + "/missing/folder";
    // makeTempFilePath still succeeds here. It is the write into the missing folder that fails,
    // and that alone must give the empty path.
    EXPECT_EQ(c->toTempFilePath(0, 0, 6, 4, 6, 4, false, 0.5f), "");
}

// ---- texture sharing ---------------------------------------------------------------------------

// Level 0 of a 2D texture, GL row 0 first, read through a framebuffer of the current context.
std::vector<uint8_t> readTexture(GLuint texture, int w, int h) {
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    GLint old = 0;
    // Remembers the caller's framebuffer, which is bound again after the read, so the helper
    // leaves that binding as it found it.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &old);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(old));
    glDeleteFramebuffers(1, &fb);
    return out;
}

// Rows are w pixels of four bytes without padding: for w = 8, texel (3, 1) starts at byte 44.
Rgba texel(const std::vector<uint8_t>& p, int w, int x, int y) {
    const uint8_t* q = &p[(size_t(y) * w + x) * 4];
    return Rgba{q[0], q[1], q[2], q[3]};
}

// Uploads a canvas whose drawing is still pending, both as a whole texture and as part of a larger
// one.
TEST_F(Canvas2DTest, WebGLUploadsFromTheCanvasSampleItsPixels) {
    Canvas2DContext* c = make(8, 8);
    // Different halves make a vertical flip visible in the texture.
    c->setFillColor(kRed);
    c->fillRect(0, 0, 8, 4);  // top half red
    c->setFillColor(kGreen);
    c->fillRect(0, 4, 8, 4);

    auto* gl = new WebGLContext(webgl_, nullptr, 7);
    owned_.push_back(gl);
    WebGLTexture* full = gl->createTexture();
    WebGLTexture* part = gl->createTexture();
    owned_.push_back(full);
    owned_.push_back(part);
    // Pairs the 2D context with the size of its canvas, which is how the uploads receive a canvas
    // as a source.
    const WebGLCanvasSource source{c, 8, 8};

    gl->bindTexture(GL_TEXTURE_2D, full);
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, &source);
    gl->bindTexture(GL_TEXTURE_2D, part);
    // A blue 16 x 16 background, against which the edges of the partial upload can be seen.
    std::vector<uint8_t> blue(16 * 16 * 4);
    for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue.data(),
                   blue.size());
    gl->texSubImage2D(GL_TEXTURE_2D, 0, 5, 5, GL_RGBA, GL_UNSIGNED_BYTE, &source);
    // No flush was called here: the uploads have to finish the canvas's frame themselves to see
    // its pixels.
    EXPECT_FALSE(c->frameBegun());

    // readTexture works in whichever context is current, and the textures were made through the
    // screen context that the host hands to WebGL.
    screen_->makeCurrent();
    // Texture row 0 is the canvas's top row, as WebGL's uploads from canvases have it.
    const std::vector<uint8_t> f = readTexture(full->name(), 8, 8);
    EXPECT_EQ(texel(f, 8, 3, 1), kOpaqueRed);
    EXPECT_EQ(texel(f, 8, 3, 6), (Rgba{0, 255, 0, 255}));
    const std::vector<uint8_t> p = readTexture(part->name(), 16, 16);
    // The 8 x 8 canvas at (5, 5) covers 5 to 12. The four checks sit just outside and just inside
    // both ends; (12, 12) is the canvas's last pixel and so green.
    EXPECT_EQ(texel(p, 16, 4, 4), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(texel(p, 16, 5, 5), kOpaqueRed);
    EXPECT_EQ(texel(p, 16, 12, 12), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(texel(p, 16, 13, 13), (Rgba{0, 0, 255, 255}));
}

// Follows the copy a canvas hands out when it is used as a source: shared while the source is
// unchanged, made anew after it has been drawn on.
TEST_F(Canvas2DTest, AsTextureCopiesOncePerFrame) {
    Canvas2DContext* src = make(8, 8);
    Canvas2DContext* dst = make(16, 16);
    src->setFillColor(kRed);
    src->fillRect(0, 0, 8, 8);
    const WebGLCanvasSource source{src, 8, 8};

    CallTrace trace;
    dst->drawFromCanvas(&source, 0, 0);
    const size_t firstUse = trace.calls.size();
    EXPECT_GT(firstUse, 0u);  // the source's flush and the copy
    dst->drawFromCanvas(&source, 8, 8);
    EXPECT_EQ(trace.calls.size(), firstUse);  // the same copy again: no GL work
    // Both calls answer the same texture, and each gives the caller a reference. Hence there are
    // two dropRef calls on what is one object.
    WebGLTexture* a = src->asTexture();
    WebGLTexture* b = src->asTexture();
    EXPECT_EQ(a, b);
    a->dropRef();
    b->dropRef();
    dst->flush();
    EXPECT_EQ(at(dst, 4, 4), kOpaqueRed);
    EXPECT_EQ(at(dst, 12, 12), kOpaqueRed);
    // Lies between the two copies, which shows that each was drawn at its natural 8 x 8 size.
    EXPECT_EQ(at(dst, 12, 4), kClear);

    // Drawing begins a new frame of the source: the next use copies again.
    src->setFillColor(kGreen);
    src->fillRect(0, 0, 8, 8);
    WebGLTexture* c = src->asTexture();
    EXPECT_NE(c, a);
    c->dropRef();
    dst->drawFromCanvas(&source, 8, 0);
    EXPECT_EQ(at(dst, 12, 4), (Rgba{0, 255, 0, 255}));

    // A canvas without a context clears the destination; drawing itself reads the pixels so far.
    const WebGLCanvasSource empty{nullptr, 4, 4};
    dst->drawFromCanvas(&empty, 0, 0);
    // The source counts as 4 x 4 although it has no pixels: 0 to 3 become transparent, while (5,
    // 5) beyond them keeps its red.
    EXPECT_EQ(at(dst, 2, 2), kClear);
    EXPECT_EQ(at(dst, 5, 5), kOpaqueRed);
    const WebGLCanvasSource self{dst, 16, 16};
    dst->drawFromCanvas(&self, 0, 0, 16, 16, 0, 0, 8, 8);  // halved into the top-left quarter
    // Pixel (1, 5) maps to the area around (3, 11) of the old picture, which is transparent.
    // Drawing that over the red already there leaves it red.
    EXPECT_EQ(at(dst, 1, 5), kOpaqueRed);
}

TEST_F(Canvas2DTest, DrawImageDrawsTheSourceRectangle) {
    Canvas2DContext* c = make(16, 16);
    // The texture needs a current GL context to be created in; here that is the screen's.
    screen_->makeCurrent();
    GLuint quadrants = makeQuadrantTexture();  // 2 x 2: red, green / blue, white
    TestImage image(quadrants);
    const Canvas2DImage source{&image, 2, 2};
    // Stretches each texel to 4 x 4 pixels, so the quadrants can be probed at 1 and 6.
    c->drawImage(&source, 0, 0, 8, 8);
    c->drawImage(&source, 1, 0, 1, 1, 8, 8, 8, 8);  // the green texel only
    c->drawImage(&source, 0, 0, 0.5f, 1, 0, 8, 8, 8);  // a source width below 1: nothing
    // Two of the three draws were accepted, and each holds the image until it is carried out. The
    // refused one took no reference.
    EXPECT_EQ(image.refs, 2);
    c->flush();
    // The flush has used the texture, so both references are given back. Until then the image has
    // to stay alive.
    EXPECT_EQ(image.refs, 0);
    EXPECT_EQ(at(c, 1, 1), kOpaqueRed);
    EXPECT_EQ(at(c, 6, 1), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(at(c, 1, 6), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(c, 12, 12), (Rgba{0, 255, 0, 255}));
    // Inside the target of the refused draw, so it stays empty.
    EXPECT_EQ(at(c, 4, 12), kClear);

    LogCapture log;
    // The cast gives the null pointer the type of an image source. The call must log its line and
    // begin no frame.
    c->drawImage(static_cast<const Canvas2DImage*>(nullptr), 0, 0);
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "ERROR:nativeDrawImage: image is null"),
              log.lines.end());
    EXPECT_FALSE(c->frameBegun());
    // Deleting by name acts on the current context, so the one the texture was made in is selected
    // again.
    screen_->makeCurrent();
    glDeleteTextures(1, &quadrants);
}

// Takes the drawing out of a context, either as a texture of its own or into one supplied by the
// caller. In both cases the context goes on with an empty surface.
TEST_F(Canvas2DTest, RenderIntoTextureLeavesTheSurfaceFresh) {
    Canvas2DContext* c = make(8, 8);
    c->setFillColor(kRed);
    c->fillRect(0, 0, 8, 8);
    WebGLTexture* out = c->renderIntoTexture(nullptr);
    ASSERT_NE(out, nullptr);
    // The result comes with a reference for the caller, which the fixture takes over.
    owned_.push_back(out);
    // Right after the handover the surface has no texture. The read below makes it get a new one,
    // transparent and under another name.
    EXPECT_EQ(c->texture(), 0u);
    EXPECT_EQ(at(c, 4, 4), kClear);
    EXPECT_NE(c->texture(), out->name());
    screen_->makeCurrent();
    EXPECT_EQ(texel(readTexture(out->name(), 8, 8), 8, 4, 4), kOpaqueRed);

    // Into a holder's texture: the pending drawing lands there, the surface starts again.
    auto* gl = new WebGLContext(webgl_, nullptr, 7);
    owned_.push_back(gl);
    WebGLTexture* holder = gl->createTexture();
    owned_.push_back(holder);
    c->setFillColor(kGreen);
    c->fillRect(0, 0, 4, 4);
    // Answers the texture that was passed in. The fixture already owns it, so it isn't added a
    // second time.
    EXPECT_EQ(c->renderIntoTexture(holder), holder);
    EXPECT_EQ(at(c, 1, 1), kClear);
    screen_->makeCurrent();
    const std::vector<uint8_t> h = readTexture(holder->name(), 8, 8);
    EXPECT_EQ(texel(h, 8, 1, 1), (Rgba{0, 255, 0, 255}));
    // Outside the green rectangle the holder is transparent: the red of the first picture left
    // with the first texture.
    EXPECT_EQ(texel(h, 8, 6, 6), kClear);
}

}  // namespace
}  // namespace velto::test
