// The image texture cache on real GL: uploads of file and memory images into WebGL textures,
// release under low memory to a 1 x 1 placeholder and restore from the file once drawn again
// (pixels read back after drawing through the cache), the out-of-memory fallback through the GL
// state's test hook, the pass budget on the virtual clock, and the size warning.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "runtime/render/gl/gl_state.h"
#include "runtime/render/webgl/webgl_objects.h"
#include "runtime/web/image/image.h"
#include "runtime/web/image/image_cache.h"
#include "runtime/web/image/image_codec.h"
#include "tests/support/file_io.h"
#include "tests/support/frame_driver.h"
#include "tests/support/gl_harness.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

constexpr int kW = 4, kH = 2;

// kW x kH opaque pixels, each its own colour, top row first.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < kW * kH; ++i) {
        rgba.insert(rgba.end(), {uint8_t(30 * i + 10), uint8_t(200 - 20 * i), uint8_t(i & 1 ? 255 : 0), 255});
    }
    return rgba;
}

std::string pngOf(const std::vector<uint8_t>& rgba, int w, int h) {
    uint64_t length = 0;
    uint8_t* png = encodePng(false, rgba.data(), w, h, &length);
    std::string out(reinterpret_cast<char*>(png), length);
    free(png);
    return out;
}

struct ImageDeleter {
    void operator()(Image* image) const { image->dropRef(); }
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;

struct TextureDeleter {
    void operator()(WebGLTexture* texture) const { texture->dropRef(); }
};
using TexturePtr = std::unique_ptr<WebGLTexture, TextureDeleter>;

class ImageCacheTest : public testing::Test {
protected:
    // One GL context and one frame driver (the pass budget runs on its virtual clock) for the
    // whole run: making them again for every test trips the leak checker's thread-local
    // storage scan at exit.
    static void SetUpTestSuite() {
        if (!harness) harness = new GlHarness(kW, kH);
        if (!driver) driver = new FrameDriver();
    }
    static GlHarness& gl() { return *harness; }
    std::vector<uint8_t> readPixels(int x, int y, int w, int h) { return harness->readPixels(x, y, w, h); }

    void SetUp() override {
        ASSERT_TRUE(gl().ok()) << gl().error();
        ASSERT_TRUE(gl().resize(kW, kH));
        gl().bind();
        cache = std::make_unique<ImageCache>(nullptr);
        host->textureCache = cache.get();
        pngPath = dir.write("picture.png", pngOf(picture(), kW, kH));
        program = buildProgram(
            "attribute vec2 p; varying vec2 uv;"
            "void main() { uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5); gl_Position = vec4(p, 0.0, 1.0); }",
            "precision mediump float; varying vec2 uv; uniform sampler2D t;"
            "void main() { gl_FragColor = texture2D(t, uv); }");
        const float quad[] = {-1, -1, 1, -1, 1, 1, -1, 1};
        const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        glGenBuffers(1, &vertices);
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glGenBuffers(1, &elements);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    }
    void TearDown() override {
        GLState::failNextTextureUploads(0);
        textures.clear();
        host->textureCache = nullptr;
        cache.reset();
        glDeleteBuffers(1, &vertices);
        glDeleteBuffers(1, &elements);
        glDeleteProgram(program);
    }

    WebGLTexture* newTexture() {
        auto* texture = new WebGLTexture(nullptr, GLState::genTexture(), host);
        textures.emplace_back(texture);
        cache->addTexture(texture);
        bind(texture);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return texture;
    }
    // What WebGL's bindTexture does.
    void bind(WebGLTexture* texture) {
        GLState::bindTexture(GL_TEXTURE_2D, texture ? texture->name() : 0);
        cache->setCurrentTexture(texture);
    }
    ImagePtr fileImage(const std::string& path) {
        ImagePtr image(new Image());
        EXPECT_TRUE(image->initFromFile(path));
        image->setLoaded(true);
        return image;
    }
    ImagePtr memoryImage() {
        const std::string png = pngOf(picture(), kW, kH);
        ImagePtr image(new Image());
        EXPECT_TRUE(image->initFromMemory(png.data(), png.size()));
        image->setLoaded(true);
        return image;
    }
    WebGLTexture* uploaded(Image* image, GLenum format = GL_RGBA) {
        WebGLTexture* texture = newTexture();
        cache->uploadImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, image, false, false, 0);
        return texture;
    }
    // Draws the texture over the whole harness through the cache; the pixels, top row first.
    std::vector<uint8_t> drawn(WebGLTexture* texture, int w = kW, int h = kH) {
        gl().bind();
        glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        bind(texture);
        cache->drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0);
        return readPixels(0, 0, w, h);
    }
    // Every pixel the texture's first texel (a 1 x 1 texture stretched over the harness).
    static std::vector<uint8_t> flat(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        std::vector<uint8_t> out;
        for (int i = 0; i < kW * kH; ++i) out.insert(out.end(), {r, g, b, a});
        return out;
    }
    void lowMemory() {
        cache->onMemoryWarning(false);
        cache->onMemoryWarning(true);
    }
    bool logged(const std::string& text) {
        for (const auto& line : log.lines())
            if (line.text.find(text) != std::string::npos) return true;
        return false;
    }

    LogCapture log;
    TempDir dir{"image-cache"};
    std::string pngPath;
    std::unique_ptr<ImageCache> cache;
    // What the textures leave the cache through as they go, as a WebGL context's host.
    std::shared_ptr<WebGLHost> host = std::make_shared<WebGLHost>();
    std::vector<TexturePtr> textures;
    GLuint program = 0, vertices = 0, elements = 0;
    static GlHarness* harness;
    static FrameDriver* driver;
};

GlHarness* ImageCacheTest::harness = nullptr;
FrameDriver* ImageCacheTest::driver = nullptr;

TEST_F(ImageCacheTest, UndrawnFileTexturesAreReleasedAndComeBackFromTheirFileOnceDrawn) {
    ImagePtr file = fileImage(pngPath);
    ImagePtr memory = memoryImage();
    WebGLTexture* idle = uploaded(file.get());
    WebGLTexture* used = uploaded(file.get());
    WebGLTexture* fromBytes = uploaded(memory.get());
    EXPECT_TRUE(idle->restorable());
    EXPECT_EQ(idle->sourcePath(), pngPath);
    EXPECT_FALSE(fromBytes->restorable()) << "an image from bytes has no file to come back from";
    EXPECT_EQ(drawn(used), picture());

    cache->onMemoryWarning(true);
    EXPECT_TRUE(idle->released());
    EXPECT_FALSE(used->released()) << "drawn since its upload";
    EXPECT_FALSE(fromBytes->released());
    EXPECT_EQ(drawn(idle), flat(0, 0, 0, 0)) << "the placeholder";
    EXPECT_EQ(drawn(fromBytes), picture());
    EXPECT_EQ(drawn(used), picture());

    // Drawing the placeholder queued it; the flag still set is not a new report.
    EXPECT_EQ(cache->queueLength(), 1u);
    cache->onMemoryWarning(true);
    EXPECT_TRUE(idle->released());

    // The next report restores it at full size.
    lowMemory();
    EXPECT_FALSE(idle->released());
    EXPECT_FALSE(idle->releasePending());
    EXPECT_EQ(cache->queueLength(), 0u);
    EXPECT_EQ(drawn(idle), picture());
}

TEST_F(ImageCacheTest, OutOfMemoryOnUploadLeavesThePlaceholderUntilAPassRestores) {
    ImagePtr file = fileImage(pngPath);
    GLState::failNextTextureUploads(1);
    WebGLTexture* texture = uploaded(file.get());
    EXPECT_EQ(GLState::failingTextureUploads(), 0);
    EXPECT_TRUE(texture->released());
    EXPECT_FALSE(texture->releasePending());
    EXPECT_EQ(drawn(texture), flat(0, 0, 0, 0));
    EXPECT_EQ(cache->queueLength(), 1u) << "drawn while released: waiting for a restore";

    // Still out of memory when the pass restores: the log line, the placeholder, still released.
    GLState::failNextTextureUploads(1);
    lowMemory();
    EXPECT_TRUE(logged("restore  still out of memory " + pngPath));
    EXPECT_TRUE(texture->released());
    EXPECT_EQ(drawn(texture), flat(0, 0, 0, 0));

    lowMemory();
    EXPECT_FALSE(texture->released());
    EXPECT_EQ(drawn(texture), picture());
}

TEST_F(ImageCacheTest, APassStopsWhenTheBudgetSinceThePreviousPassIsSpent) {
    ImagePtr file = fileImage(pngPath);
    WebGLTexture* t[3] = {uploaded(file.get()), uploaded(file.get()), uploaded(file.get())};
    // Long after the cache was made: the first release already spends the budget.
    driver->advance(std::chrono::milliseconds(20));
    cache->onMemoryWarning(true);
    EXPECT_TRUE(t[0]->released());
    EXPECT_FALSE(t[1]->released());
    EXPECT_FALSE(t[2]->released());
    EXPECT_EQ(cache->queueLength(), 2u);
    EXPECT_TRUE(t[1]->queued());

    // A pass right after the last one has the whole budget for what is left.
    lowMemory();
    EXPECT_TRUE(t[1]->released());
    EXPECT_TRUE(t[2]->released());
    EXPECT_EQ(cache->queueLength(), 0u);
}

// GL's error is read only after uploads from files (to see them run out of memory): after an
// upload from memory, an error the script left pending is still there for its own getError.
TEST_F(ImageCacheTest, AMemoryUploadLeavesTheScriptsPendingErrorAlone) {
    ImagePtr image = memoryImage();
    WebGLTexture* texture = newTexture();
    glBindTexture(GL_TEXTURE_2D + 1, 0);  // the script's mistake, not read yet
    cache->uploadImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.get(), false, false, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(drawn(texture), picture());
}

TEST_F(ImageCacheTest, FormatsOtherThanRgbaUploadWithTightRows) {
    // 3 x 2 RGB rows are 9 bytes: with GL's default alignment of 4 the second row would be
    // read from the wrong place.
    const std::vector<uint8_t> rgba = {200, 0, 0, 255, 0, 200, 0, 255, 0, 0, 200, 255,
                                       10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255};
    const std::string path = dir.write("rgb.png", pngOf(rgba, 3, 2));
    ImagePtr file = fileImage(path);
    WebGLTexture* texture = uploaded(file.get(), GL_RGB);
    EXPECT_EQ(texture->internalFormat(), GLenum(GL_RGB));
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4) << "the alignment is put back";
    ASSERT_TRUE(gl().resize(3, 2));
    EXPECT_EQ(drawn(texture, 3, 2), rgba);
}

TEST_F(ImageCacheTest, TightRowsUploadWhateverAlignmentTheScriptSet) {
    // 3 x 2 pixels in multiples of 17, which 4-bit channels keep exactly. Tight RGBA8 rows are
    // 12 bytes (not a multiple of 8) and 4444 rows 6 (not a multiple of 4): with the script's
    // alignment the second row would be read from past the first row's end.
    const std::vector<uint8_t> rgba = {204, 0, 0, 255, 0, 204, 0, 255, 0, 0, 204, 255,
                                       17, 34, 51, 255, 68, 85, 102, 255, 119, 136, 153, 255};
    const std::string path = dir.write("rows.png", pngOf(rgba, 3, 2));
    ImagePtr file = fileImage(path);
    struct Case {
        GLenum type;
        GLint alignment;
    };
    for (const Case& c : {Case{GL_UNSIGNED_BYTE, 8}, Case{GL_UNSIGNED_SHORT_4_4_4_4, 4}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " alignment " << c.alignment);
        ASSERT_TRUE(gl().resize(kW, kH));
        GLState::pixelStorei(GL_UNPACK_ALIGNMENT, c.alignment);
        WebGLTexture* texture = newTexture();
        cache->uploadImage(GL_TEXTURE_2D, 0, GL_RGBA, c.type, file.get(), false, false, 0);
        GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
        ASSERT_TRUE(gl().resize(3, 2));
        EXPECT_EQ(drawn(texture, 3, 2), rgba);
    }
}

TEST_F(ImageCacheTest, AFileRewrittenSinceItsProbeUploadsWhatItNowHolds) {
    ImagePtr file = fileImage(pngPath);
    ASSERT_EQ(file->width(), kW);
    // Now a single pixel: uploading it at the probed kW x kH would read past the decoded pixel.
    dir.write("picture.png", pngOf({10, 20, 30, 255}, 1, 1));
    WebGLTexture* texture = uploaded(file.get());
    EXPECT_EQ(drawn(texture), flat(10, 20, 30, 255));
}

TEST_F(ImageCacheTest, OnlyLevelZeroOfA2DTextureComesBackFromItsFile) {
    ImagePtr file = fileImage(pngPath);
    const std::string dot = pngOf({10, 20, 30, 255}, 1, 1);
    ImagePtr dotImage(new Image());
    ASSERT_TRUE(dotImage->initFromMemory(dot.data(), dot.size()));
    dotImage->setLoaded(true);
    ImagePtr dotFile = fileImage(dir.write("dot.png", dot));
    ImagePtr halfFile = fileImage(dir.write("half.png", pngOf({1, 2, 3, 255, 4, 5, 6, 255}, 2, 1)));
    {
        SCOPED_TRACE("a memory image replaces a file image");
        WebGLTexture* texture = uploaded(file.get());
        cache->uploadImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, dotImage.get(), false, false, 0);
        lowMemory();
        EXPECT_FALSE(texture->released());
        EXPECT_EQ(drawn(texture), flat(10, 20, 30, 255)) << "not the earlier file";
    }
    {
        SCOPED_TRACE("a mipmap level from a file after level 0 from a file");
        WebGLTexture* texture = uploaded(file.get());
        cache->uploadImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, halfFile.get(), false, false, 0);
        lowMemory();
        EXPECT_EQ(drawn(texture), picture());
        lowMemory();
        EXPECT_EQ(drawn(texture), picture()) << "level 0 is not left as the placeholder";
    }
    {
        SCOPED_TRACE("a cube face from a file");
        WebGLTexture* other = uploaded(file.get());
        EXPECT_EQ(drawn(other), picture());
        auto* cube = new WebGLTexture(nullptr, GLState::genTexture(), host);
        textures.emplace_back(cube);
        cache->addTexture(cube);
        GLState::bindTexture(GL_TEXTURE_CUBE_MAP, cube->name());
        cache->setCurrentTexture(cube);
        cache->uploadImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA, GL_UNSIGNED_BYTE, dotFile.get(), false,
                           false, 0);
        bind(other);
        lowMemory();
        EXPECT_FALSE(cube->released());
        EXPECT_EQ(drawn(other), picture()) << "the bound 2D texture is not overwritten";
        EXPECT_EQ(GLState::getError(), GLenum(GL_NO_ERROR));
        GLState::bindTexture(GL_TEXTURE_CUBE_MAP, 0);
    }
}

TEST_F(ImageCacheTest, ForgottenTexturesAreNoLongerTouched) {
    ImagePtr file = fileImage(pngPath);
    WebGLTexture* texture = uploaded(file.get());
    ASSERT_EQ(cache->currentTexture(), texture);
    EXPECT_EQ(cache->textureCount(), 1u);
    cache->removeTexture(texture);
    EXPECT_EQ(cache->currentTexture(), nullptr);
    EXPECT_EQ(cache->textureCount(), 0u);
    // Neither a draw nor a report reaches it now.
    cache->drawElements(GL_TRIANGLES, 0, GL_UNSIGNED_SHORT, 0);
    EXPECT_EQ(texture->lastUseFrame(), 0u);
    cache->onMemoryWarning(true);
    EXPECT_FALSE(texture->released());
    // Uploads without a current texture do nothing.
    cache->uploadImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, file.get(), false, false, 0);
    EXPECT_EQ(cache->textureCount(), 0u);

    // A destroyed texture leaves the cache by itself.
    WebGLTexture* other = uploaded(file.get());
    EXPECT_EQ(cache->textureCount(), 1u);
    textures.pop_back();  // drops `other`
    (void)other;
    EXPECT_EQ(cache->textureCount(), 0u);
    EXPECT_EQ(cache->currentTexture(), nullptr);
}

TEST_F(ImageCacheTest, UploadsAboveTheLimitAreNamedInTheLog) {
    GLuint name = GLState::genTexture();
    GLState::bindTexture(GL_TEXTURE_2D, name);
    EXPECT_EQ(texImage2DChecked(nullptr, GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 4),
              GLenum(GL_NO_ERROR));
    EXPECT_TRUE(logged("The size of textrue(8,8) exceeds the limitted size(4) of this device."));
    // The injected failure is what the next error read reports, once.
    GLState::failNextTextureUploads(1);
    EXPECT_EQ(texImage2DChecked(nullptr, GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr),
              GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(GLState::getError(), GLenum(GL_NO_ERROR));
    GLState::deleteTexture(name);
}

}  // namespace
}  // namespace velto::test
