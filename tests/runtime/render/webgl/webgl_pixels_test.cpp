// Texture uploads and pixel transfer: the unpack and pack size checks (64-bit, the view never
// read or written past its end), flip-Y and premultiplied uploads read back from GL, image
// sources with and without a texture cache, copies from the scaled screen, readPixels, and
// texture sizes GL cannot hold refused before GL sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "port/gl/display.h"
#include "runtime/core/script/typed_arrays.h"
#include "runtime/render/gl/screen_adapter.h"
#include "tests/runtime/render/webgl/webgl_fixture.h"

namespace velto::test {
namespace {

using WebGLPixelsTest = WebGLTest;

// Drives a WebGLContext through texture uploads, copies and read-backs, and checks it from three
// sides: the pixels that come back, the lines it logs and the errors left in GL or in the context.
// Tables of cases carry the byte counts and sizes at each boundary, with fake image sources and a
// recording cache standing in for the decoder and the texture cache. glGetError asks GL itself,
// while the context's getError also reports errors the context raised without calling GL, so the
// two are not interchangeable here. GL hands out one error flag for each call, so leftovers are
// drained in a loop before the next case. Textures and buffers that a test creates are released
// with dropRef at its end.
void clearGLErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

// The bytes needed are the row rounded up to the alignment, times all rows but the last, plus the
// last row unpadded. RGB 3 x 2 at alignment 4 has rows of 9 bytes and a stride of 12, so 12 + 9 =
// 21 passes and 20 does not; at alignment 1 it is 9 + 9 = 18.
TEST_F(WebGLPixelsTest, TypedUploadsNeedTheUnpackSize) {
    WebGLContext* gl = makeContext();
    WebGLTexture* texture = gl->createTexture();
    gl->bindTexture(GL_TEXTURE_2D, texture);
    // Null data with a size of 0 only allocates storage and is not held to the size check.
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0);
    struct Case {
        GLenum format, type;
        int width, height, alignment;
        uint64_t bytes;
        bool accepted;
    };
    // Each boundary is tested from both sides where it matters. The last size would need about
    // 2^66 bytes, so the check must notice the overflow rather than compare a wrapped product. An
    // empty 0 x 0 upload needs no bytes and passes.
    const Case cases[] = {
        {GL_RGB, GL_UNSIGNED_BYTE, 3, 2, 4, 21, true},  // stride 12, last row 9
        {GL_RGB, GL_UNSIGNED_BYTE, 3, 2, 4, 20, false},
        {GL_RGB, GL_UNSIGNED_BYTE, 3, 2, 1, 18, true},
        {GL_RGB, GL_UNSIGNED_BYTE, 3, 2, 1, 17, false},
        {GL_RGBA, GL_FLOAT, 1, 2, 8, 32, true},
        {GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT_5_6_5, 2, 2, 4, 8, true},  // left to GL
        {GL_ALPHA, GL_UNSIGNED_BYTE, 4, 4, 8, 27, false},  // stride 8: 3 x 8 + 4 = 28
        {GL_RGBA, GL_UNSIGNED_BYTE, 0, 0, 4, 0, true},
        // Sizes whose byte count passes 64 bits are larger than any view.
        {GL_RGBA, GL_FLOAT, 0x7FFFFFFF, 0x7FFFFFFF, 8, 64, false},
    };
    // No case claims more than these 64 bytes, so an accepted upload stays inside the vector.
    std::vector<uint8_t> bytes(64, 0x55);
    for (const Case& c : cases) {
        // Both entry points get the same view. The full upload goes first and, when accepted,
        // gives the texture the size and format that the sub-image upload then writes to.
        for (bool sub : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.format << "/" << c.type << std::dec
                                            << " " << c.width << "x" << c.height << " align "
                                            << c.alignment << " bytes " << c.bytes
                                            << (sub ? " sub" : ""));
            gl->pixelStorei(GL_UNPACK_ALIGNMENT, c.alignment);
            LogCapture log;
            if (sub)
                gl->texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, c.width, c.height, c.format, c.type,
                                  bytes.data(), c.bytes);
            else
                gl->texImage2D(GL_TEXTURE_2D, 0, GLenum(c.format), c.width, c.height, 0,
                               c.format, c.type, bytes.data(), c.bytes);
            // Only the size check's own line is counted. GL may still refuse an accepted case, as
            // with LUMINANCE_ALPHA and 5_6_5, and that error is cleared for the next round.
            EXPECT_EQ(countLines(log, "buffer size not big enough"), c.accepted ? 0u : 1u);
            clearGLErrors();
        }
    }
    texture->dropRef();
}

TEST_F(WebGLPixelsTest, FlipAndPremultiplyApplyToTypedRgbaUploads) {
    WebGLContext* gl = makeContext();
    WebGLTexture* texture = gl->createTexture();
    gl->bindTexture(GL_TEXTURE_2D, texture);
    // Two rows of two pixels; the first row has half-transparent and opaque pixels.
    const uint8_t pixels[16] = {200, 100, 50, 128, 255, 255, 255, 255,
                                10,  20,  30, 0,   0,   0,   0,   255};
    gl->pixelStorei(kGlUnpackFlipYWebGL, 1);
    gl->pixelStorei(kGlUnpackPremultiplyAlphaWebGL, 1);
    EXPECT_TRUE(gl->getParameter(kGlUnpackFlipYWebGL).toBool());
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels,
                   sizeof pixels);
    // Premultiplying scales each colour by alpha / 255: 200 x 128 / 255 is 100, 100 becomes 50 and
    // 50 becomes 25. Alpha 0 turns 10, 20, 30 into zeros, and opaque pixels stay as they were.
    const std::vector<uint8_t> expected = {0,   0,  0,  0,   0,   0,   0,   255,   // was row 1
                                           100, 50, 25, 128, 255, 255, 255, 255};  // was row 0
    EXPECT_EQ(readTexture(gl, texture, 2, 2), expected);

    // Only flip for a format other than RGBA; the caller's bytes are never changed.
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0);
    // The null upload above has replaced the first result, so it cannot satisfy the second
    // comparison. The flip flag is still set from before; with premultiply off, 200, 100, 50 keep
    // their values under alpha 128.
    gl->pixelStorei(kGlUnpackPremultiplyAlphaWebGL, 0);
    gl->texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels,
                      sizeof pixels);
    const std::vector<uint8_t> flipped = {10,  20,  30, 0,   0,   0,   0,   255,
                                          200, 100, 50, 128, 255, 255, 255, 255};
    EXPECT_EQ(readTexture(gl, texture, 2, 2), flipped);
    // Flipping in place would have left 10 here and premultiplying in place 100.
    EXPECT_EQ(pixels[0], 200);
    texture->dropRef();
}

TEST_F(WebGLPixelsTest, PixelStoreAcceptsOnlyPowersOfTwoUpToEight) {
    WebGLContext* gl = makeContext();
    // A reference, so the later checks see what each pixelStorei call wrote to the record.
    GLStateRecord& state = screen_->state();
    gl->pixelStorei(GL_UNPACK_ALIGNMENT, 3);
    // The refused 3 leaves GL's default of 4 in place.
    EXPECT_EQ(state.unpackAlignment, 4);
    gl->pixelStorei(GL_UNPACK_ALIGNMENT, 8);
    gl->pixelStorei(GL_PACK_ALIGNMENT, 1);
    EXPECT_EQ(state.unpackAlignment, 8);
    EXPECT_EQ(state.packAlignment, 1);
    // The record must agree with what GL itself holds, or later uploads would compute their
    // strides from a wrong alignment.
    EXPECT_TRUE(diffWithGL(state).empty());
    gl->pixelStorei(kGlUnpackColorspaceConversionWebGL, 0);  // ignored
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(WebGLPixelsTest, OversizedAllocationWarnsAndIsStillTried) {
    // The order matters: the old screen goes first, then the cap is set, and the new screen and
    // its context are created under it.
    screen_.reset();
    port::gl::ScopedSizeCap cap(32);
    screen_ = std::make_unique<TestScreenContext>(kScreenSize, kScreenSize);
    WebGLContext* gl = makeContext();
    WebGLTexture* texture = gl->createTexture();
    gl->bindTexture(GL_TEXTURE_2D, texture);
    LogCapture log;
    // Only the width of 40 is above the cap of 32; one side is enough for the warning. The
    // expected text below has to match the logged line letter for letter.
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 40, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0);
    EXPECT_EQ(countLines(log, "The size of textrue(40,8) exceeds the limitted size(32) of this "
                              "device."),
              1u);
    EXPECT_EQ(readTexture(gl, texture, 1, 1).size(), 4u);  // the driver's own limit is higher
    texture->dropRef();
}

// An image with fixed pixels (RGBA rows top first) that records how it was asked to decode.
class FakeImage : public WebGLImageSource {
public:
    bool imageComplete() const override { return complete; }
    int32_t imageWidth() const override { return 2; }
    int32_t imageHeight() const override { return 1; }
    std::string imageFilePath() const override { return path; }
    // The request is recorded before any refusal, so a test can see what was asked even when
    // nothing was decoded. The two flags are recorded but not applied: the bytes are the same
    // whatever was asked.
    bool decodePixels(GLenum type, int components, bool premultiply, bool flipY,
                      Pixels& out) override {
        asked = {type, components, premultiply, flipY};
        if (!complete || components != 4 || type != GL_UNSIGNED_BYTE) return false;
        out.bytes = {255, 0, 0, 255, 0, 0, 255, 255};
        // With shortData set, 4 x 1 RGBA pixels would take 16 bytes, but only 8 are there.
        out.width = shortData ? 4 : 2;  // a broken decoder claiming more than it gave
        out.height = 1;
        return true;
    }
    struct Asked {
        GLenum type = 0;
        int components = 0;
        bool premultiply = false, flipY = false;
    } asked;
    bool complete = true;
    bool shortData = false;
    std::string path = "/images/a.png";
};

TEST_F(WebGLPixelsTest, ImageUploadsWithoutACache) {
    WebGLContext* gl = makeContext();
    WebGLTexture* texture = gl->createTexture();
    gl->bindTexture(GL_TEXTURE_2D, texture);
    FakeImage image;

    // The placeholder is uploaded to GL, but the texture's recorded width stays at 0xFFFFFFFF, so
    // a pending image is not mistaken for one that is 1 pixel wide.
    image.complete = false;  // still loading: one transparent pixel
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, &image);
    EXPECT_EQ(readTexture(gl, texture, 1, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(texture->width(), 0xFFFFFFFFu);

    image.complete = true;
    gl->pixelStorei(kGlUnpackFlipYWebGL, 1);
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, &image);
    // The image has a single row, so a flip cannot show in the pixels; the recorded request is
    // what proves that the flag reached the decoder.
    EXPECT_TRUE(image.asked.flipY);
    EXPECT_EQ(image.asked.components, 4);
    EXPECT_EQ(readTexture(gl, texture, 2, 1), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    EXPECT_EQ(texture->width(), 2u);
    EXPECT_TRUE(texture->flipY());
    EXPECT_TRUE(texture->restorable());
    EXPECT_EQ(texture->sourcePath(), "/images/a.png");
    // The upload does not read GL's error: one the script left pending stays for it.
    glBindTexture(GL_TEXTURE_2D + 1, 0);
    // The bind above used an invalid target and left GL_INVALID_ENUM pending. If the upload called
    // glGetError itself, it would swallow that flag and the next check would find nothing.
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, &image);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));

    struct Case {
        GLenum internalFormat, format, type;
        const char* line;
    };
    // The first row breaks the rule that format and internal format agree. The other two keep it
    // and pair the format with a packed type that does not belong to it: 5_6_5 has no alpha, and
    // 4_4_4_4 has one that RGB lacks.
    const Case refused[] = {
        {GL_RGB, GL_RGBA, GL_UNSIGNED_BYTE, "format must be the same as internalformat"},
        {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, "type must be matched with format"},
        {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, "type must be matched with format"},
    };
    for (const Case& c : refused) {
        LogCapture log;
        gl->texImage2D(GL_TEXTURE_2D, 0, c.internalFormat, c.format, c.type, &image);
        EXPECT_EQ(countLines(log, std::string("WebGL.texImage2D: Error(GL_INVALID_ENUM): ") +
                                      c.line),
                  1u);
    }
    // A decoder that claims more pixels than it produced is not trusted, for either upload.
    image.shortData = true;
    // One capture spans both uploads; the method name at the start of each line tells them apart.
    LogCapture log;
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, &image);
    gl->texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, &image);
    EXPECT_EQ(countLines(log, "WebGL.texImage2D: Error(GL_INVALID_VALUE): image data incomplete"), 1u);
    EXPECT_EQ(countLines(log, "WebGL.texSubImage2D: Error(GL_INVALID_VALUE): image data incomplete"), 1u);
    // The pending flag was read further up, so a clean result here covers all the refusals since
    // then: they are logged, but leave no error in GL.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    texture->dropRef();
}

// One column of two pixels, red below blue, in whatever packing it is asked for.
class ColumnImage : public WebGLImageSource {
public:
    bool imageComplete() const override { return true; }
    int32_t imageWidth() const override { return 1; }
    int32_t imageHeight() const override { return 2; }
    std::string imageFilePath() const override { return {}; }
    // The packed form holds two 16-bit pixels, low byte first: 0x0F, 0xF0 is 0xF00F, red and alpha
    // full, and 0xFF, 0x00 is 0x00FF, blue and alpha full. A full 4-bit channel reads back as 255,
    // so both forms give the same expected pixels.
    bool decodePixels(GLenum type, int, bool, bool, Pixels& out) override {
        if (type == GL_UNSIGNED_SHORT_4_4_4_4) out.bytes = {0x0F, 0xF0, 0xFF, 0x00};
        else out.bytes = {255, 0, 0, 255, 0, 0, 255, 255};
        out.width = 1;
        out.height = 2;
        return true;
    }
};

TEST_F(WebGLPixelsTest, ImageRowsNarrowerThanTheUnpackAlignmentUploadTight) {
    // Tight rows of 4 bytes under alignment 8, or of 2 bytes under the default 4: read with the
    // script's alignment, the second row would come from past the decoded pixels.
    struct Case {
        GLenum type;
        GLint alignment;
    };
    // In both cases the padded stride equals the whole decoded size: 4-byte rows padded to 8 in 8
    // bytes of data, 2-byte rows padded to 4 in 4 bytes. The second row would start exactly at the
    // end of the data.
    const Case cases[] = {{GL_UNSIGNED_BYTE, 8}, {GL_UNSIGNED_SHORT_4_4_4_4, 4}};
    WebGLContext* gl = makeContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        WebGLTexture* texture = gl->createTexture();
        gl->bindTexture(GL_TEXTURE_2D, texture);
        gl->pixelStorei(GL_UNPACK_ALIGNMENT, c.alignment);
        ColumnImage image;
        gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, c.type, &image);
        EXPECT_EQ(readTexture(gl, texture, 1, 2),
                  (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
        // The upload may use a tight alignment of its own, but the script's value must be in force
        // again afterwards, or its next typed upload would be measured wrongly.
        EXPECT_EQ(GLStateRecord::current()->unpackAlignment, c.alignment);
        texture->dropRef();
    }
}

// Records what the texture cache is told.
class RecordingCache : public WebGLTextureCache {
public:
    void addTexture(WebGLTexture* t) override { calls.push_back("add " + id(t)); }
    void removeTexture(WebGLTexture* t) override { calls.push_back("remove " + id(t)); }
    void setCurrentTexture(WebGLTexture* t) override { calls.push_back("current " + id(t)); }
    void uploadImage(GLenum, GLint, GLenum, GLenum, WebGLImageSource*, bool premultiply,
                     bool flipY, int32_t maxTextureSize) override {
        calls.push_back("upload " + std::to_string(premultiply) + std::to_string(flipY) + " " +
                        std::to_string(maxTextureSize));
    }
    // Forwards to GLState after noting the call, since with a cache installed the context hands
    // its indexed draws to the cache and nothing else would issue them.
    void drawElements(GLenum mode, GLsizei count, GLenum type, uintptr_t offset) override {
        calls.push_back("draw");
        GLState::drawElements(mode, count, type, offset);
    }
    // Reads the name at the time of the call, so a texture whose GL name is already gone is noted
    // as 0.
    std::string id(WebGLTexture* t) { return t ? std::to_string(t->name()) : "null"; }
    std::vector<std::string> calls;
};

TEST_F(WebGLPixelsTest, TheTextureCacheSeesTexturesUploadsAndIndexedDraws) {
    RecordingCache cache;
    // The cache is set before the context is made. The host keeps only a pointer to this local
    // object, so it is set back to null before the test returns.
    host_->textureCache = &cache;
    WebGLContext* gl = makeContext();
    WebGLTexture* texture = gl->createTexture();
    // The name is saved now because it reads 0 once the texture has been deleted.
    const std::string n = std::to_string(texture->name());
    gl->bindTexture(GL_TEXTURE_2D, texture);
    FakeImage image;
    gl->pixelStorei(kGlUnpackPremultiplyAlphaWebGL, 1);
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, &image);
    ColorProgram p = makeColorProgram(gl);
    fillViewport(gl, p, 1, 1, 1, 1);
    WebGLBuffer* indices = gl->createBuffer();
    gl->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    const uint16_t triangle[3] = {0, 1, 2};
    gl->bufferData(GL_ELEMENT_ARRAY_BUFFER, triangle, sizeof triangle, GL_STATIC_DRAW);
    gl->drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 0);
    gl->deleteTexture(texture);
    texture->dropRef();
    // The digits after "upload" are premultiply and flip, here 1 and 0. The fillViewport call
    // leaves no entry, so the single "draw" comes from drawElements. Both removals show name 0.
    const std::vector<std::string> expected = {
        // The upload names the texture this context has bound: another context may have bound
        // one since.
        "add " + n, "current " + n, "current " + n, "upload 10 " + std::to_string(gl->maxTextureSize()),
        "draw", "remove 0", "remove 0"};
    EXPECT_EQ(cache.calls, expected);
    p.release();
    indices->dropRef();
    host_->textureCache = nullptr;
}

TEST_F(WebGLPixelsTest, AnImageUploadNamesTheTextureItsOwnContextHasBound) {
    // Two contexts with targets of their own, each binding a texture: the cache's current one is
    // the last bound anywhere, which is not the uploading context's.
    setRuntimeMode(1);
    RecordingCache cache;
    host_->textureCache = &cache;
    WebGLContext* a = makeContext();
    WebGLContext* b = makeContext();
    WebGLTexture* ta = a->createTexture();
    WebGLTexture* tb = b->createTexture();
    a->bindTexture(GL_TEXTURE_2D, ta);
    b->bindTexture(GL_TEXTURE_2D, tb);
    FakeImage image;
    a->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, &image);
    // rfind with position 0 matches only at the start of the string, which makes it a prefix test.
    const auto upload = std::find_if(cache.calls.begin(), cache.calls.end(),
                                     [](const std::string& c) { return c.rfind("upload", 0) == 0; });
    // The check below steps back one entry, which must not happen from begin(). That entry has to
    // name a's texture although b's was bound last.
    ASSERT_NE(upload, cache.calls.begin());
    EXPECT_EQ(*(upload - 1), "current " + std::to_string(ta->name()));
    host_->textureCache = nullptr;
    ta->dropRef();
    tb->dropRef();
}

TEST_F(WebGLPixelsTest, ReadPixelsChecksTheViewKindAndThePackSize) {
    WebGLContext* gl = makeContext();
    gl->clearColor(1, 1, 1, 1);
    gl->clear(GL_COLOR_BUFFER_BIT);
    struct Case {
        GLenum format, type;
        uint8_t kind;
        int width, height, packAlignment;
        uint64_t bytes;
        const char* line;  // null: accepted
    };
    using K = TypedArrayView;
    // The size rule is the one for uploads, with the pack alignment: RGB 3 x 2 at alignment 4
    // needs 12 + 9 = 21 bytes, and RGBA float 2 x 2 needs 2 x 32 = 64, so 63 fails. The rows about
    // the view kind bring enough bytes, so only the kind can refuse them. Int16 is refused for
    // 5_6_5 although its elements are as wide as those of Uint16. The wording of the size line
    // differs between byte and wider types, and the table pins both.
    const Case cases[] = {
        {GL_RGBA, GL_UNSIGNED_BYTE, K::kUint8, 10, 10, 4, 400, nullptr},
        {GL_RGBA, GL_UNSIGNED_BYTE, K::kUint8, 10, 10, 4, 399, "buffer size not enough"},
        {GL_RGB, GL_UNSIGNED_BYTE, K::kUint8, 3, 2, 4, 21, nullptr},
        {GL_RGB, GL_UNSIGNED_BYTE, K::kUint8, 3, 2, 4, 18, "buffer size not enough"},
        {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, K::kUint16, 10, 10, 4, 200, nullptr},
        {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, K::kUint16, 10, 10, 4, 198,
         "buffer size not big enough"},
        {GL_RGBA, GL_FLOAT, K::kFloat32, 2, 2, 8, 63, "buffer size not big enough"},
        {GL_RGBA, GL_UNSIGNED_BYTE, K::kFloat32, 1, 1, 4, 4, "need Uint8Array for type"},
        {GL_RGBA, GL_FLOAT, K::kUint8, 1, 1, 4, 16, "need Float32Array for type"},
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, K::kInt16, 1, 1, 4, 2, "need Uint16Array for type"},
        {GL_RGBA, kGlHalfFloatOES, K::kUint8, 1, 1, 4, 8, "need Uint16Array for type"},
        {GL_RGBA, GL_FLOAT, K::kFloat32, 0x7FFFFFFF, 0x7FFFFFFF, 8, 64,
         "buffer size not big enough"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << "/" << c.type << std::dec
                                        << " " << c.width << "x" << c.height << " bytes "
                                        << c.bytes);
        gl->pixelStorei(GL_PACK_ALIGNMENT, c.packAlignment);
        // One guard byte past the view, which must never be written.
        std::vector<uint8_t> view(c.bytes + 1, 0xAB);
        LogCapture log;
        gl->readPixels(0, 0, c.width, c.height, c.format, c.type, view.data(), c.bytes, c.kind);
        // Checked for accepted and refused reads alike; a refused read must also leave the first
        // byte untouched.
        EXPECT_EQ(view.back(), 0xAB);
        if (c.line) {
            const std::string line =
                std::string("WebGL.readPixels: Error(GL_INVALID_OPERATION): ") + c.line;
            EXPECT_EQ(countLines(log, line), 1u);
            EXPECT_EQ(view.front(), 0xAB);
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
        // An accepted read has passed the context's checks, but GL may still refuse the format and
        // type pair.
        clearGLErrors();
    }
    // The supported read of white pixels arrived.
    gl->pixelStorei(GL_PACK_ALIGNMENT, 4);
    EXPECT_EQ(readAt(gl, 2, 2), (Rgba{255, 255, 255, 255}));

    // LUMINANCE is not read at all: no line, no GL error, nothing written.
    std::vector<uint8_t> view(16, 0xAB);
    LogCapture log;
    gl->readPixels(0, 0, 2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, view.data(), view.size(),
                   K::kUint8);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(view[0], 0xAB);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The native form checks the element size instead.
    LogCapture nativeLog;
    // The last argument is the element size in bytes. The null destination gives the first line,
    // and size 4 for an unsigned byte read gives the second. Size 1 fits, and its read replaces
    // the 0xAB in view[0] with 255.
    gl->readPixelsInto(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 1);
    gl->readPixelsInto(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, view.data(), 4);
    EXPECT_EQ(countLines(nativeLog, "no destination ArrayBufferView"), 1u);
    EXPECT_EQ(countLines(nativeLog, "ArrayBufferView was the wrong type for the pixel format"),
              1u);
    gl->readPixelsInto(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, view.data(), 1);
    EXPECT_EQ(view[0], 255);
}

TEST_F(WebGLPixelsTest, CopyTexImageFromTheScaledScreenTakesViewPixels) {
    ScreenAdapter::setCanvasWidth(8);
    ScreenAdapter::setCanvasHeight(8);
    WebGLContext* gl = makeContext();
    ASSERT_TRUE(gl->onScreen());
    WebGLTexture* texture = gl->createTexture();
    gl->bindTexture(GL_TEXTURE_2D, texture);
    // 4 x 4 script pixels cover 8 x 8 view pixels on this screen, a scale of 2.
    gl->copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 4, 4, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The texture is 8 x 8: a copy into its last texel works, one past it does not.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 7, 7, 0, 0, 1, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The raw GL calls probe the texture's real size: offset 7 plus 1 ends at 8 and fits, offset 8
    // plus 1 does not.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 8, 8, 0, 0, 1, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    texture->dropRef();
}

// Sizes no texture of GL can have, negative ones and levels past the chain's end: refused with
// INVALID_VALUE for getError and one line, and GL never sees them (a driver handed 10^9 x 10^9
// or an offset near 2^31 aborts the process); its own error flag stays clear. Sizes at the
// limit still reach GL. On the scaled screen a copy is as large as the view pixels it takes.
TEST_F(WebGLPixelsTest, TextureSizesGLCannotHoldAreRefusedBeforeGLSeesThem) {
    ScreenAdapter::setCanvasWidth(8);
    ScreenAdapter::setCanvasHeight(8);
    WebGLContext* gl = makeContext();
    ASSERT_TRUE(gl->onScreen());
    GLint maxTexture = 0, maxCube = 0;
    // The limits come from the driver, so the cases just past them hold on any device.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxCube);
    ASSERT_GT(maxTexture, 64);
    WebGLTexture* texture = gl->createTexture();
    WebGLTexture* cube = gl->createTexture();
    gl->bindTexture(GL_TEXTURE_CUBE_MAP, cube);
    gl->bindTexture(GL_TEXTURE_2D, texture);
    // The storage exists so that the sub-image cases can fail only for their offset or size.
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0);
    // Enough bytes for a row of maxTexture + 1 RGBA pixels, so that case is refused for its width
    // and not for a short view.
    const std::vector<uint8_t> row(size_t(maxTexture + 1) * 4, 0x7F);
    const uint8_t block[8] = {};
    constexpr GLenum kEtc1 = 0x8D64;
    struct Case {
        const char* name;
        const char* line;
        // The call is deferred so that the log capture and the call trace are in place before it
        // runs. The lambdas capture by reference and must not outlive this test's locals.
        std::function<void()> call;
    };
    // The limit halves with each level, so half of it is too wide at level 2, where a quarter is
    // allowed. The cube face is square, leaving its size as the only reason. INT32_MAX plus 1, or
    // INT32_MAX - 2 plus 4, does not fit in 32 bits, so offset and size must be added in a wider
    // type. The copy of maxTexture / 2 + 1 doubles to more than the limit on the scaled screen.
    const Case cases[] = {
        {"10^9 square", "WebGL.texImage2D: Error(GL_INVALID_VALUE): size (1000000000, 1000000000) past the limit",
         [&] { gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1000000000, 1000000000, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0); }},
        {"2^31 - 1 wide", "WebGL.texImage2D: Error(GL_INVALID_VALUE): size (2147483647, 1)",
         [&] { gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, INT32_MAX, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0); }},
        {"one past the limit, with its bytes", "WebGL.texImage2D: Error(GL_INVALID_VALUE): size",
         [&] { gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, maxTexture + 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, row.data(), row.size()); }},
        {"negative", "WebGL.texImage2D: Error(GL_INVALID_VALUE): negative width or height",
         [&] { gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, -5, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0); }},
        {"level past the chain", "WebGL.texImage2D: Error(GL_INVALID_VALUE): level out of range",
         [&] { gl->texImage2D(GL_TEXTURE_2D, 40, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0); }},
        {"half the limit at level 2", "WebGL.texImage2D: Error(GL_INVALID_VALUE): size",
         [&] { gl->texImage2D(GL_TEXTURE_2D, 2, GL_RGBA, maxTexture / 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0); }},
        {"cube face", "WebGL.texImage2D: Error(GL_INVALID_VALUE): size",
         [&] { gl->texImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA, maxCube + 1, maxCube + 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0); }},
        {"sub-image offset near 2^31", "WebGL.texSubImage2D: Error(GL_INVALID_VALUE): offset (2147483647, 0) plus size past the limit",
         [&] { gl->texSubImage2D(GL_TEXTURE_2D, 0, INT32_MAX, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, block, 4); }},
        {"negative sub-image offset", "WebGL.texSubImage2D: Error(GL_INVALID_VALUE): negative offset",
         [&] { gl->texSubImage2D(GL_TEXTURE_2D, 0, -1, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, block, 4); }},
        {"negative sub-image", "WebGL.texSubImage2D: Error(GL_INVALID_VALUE): negative width or height",
         [&] { gl->texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, block, 4); }},
        {"compressed 10^9", "WebGL.compressedTexImage2D: Error(GL_INVALID_VALUE): size (1000000000, 1000000000)",
         [&] { gl->compressedTexImage2D(GL_TEXTURE_2D, 0, kEtc1, 1000000000, 1000000000, 0, block, sizeof block); }},
        {"compressed sub-image offset", "WebGL.compressedTexSubImage2D: Error(GL_INVALID_VALUE): offset",
         [&] { gl->compressedTexSubImage2D(GL_TEXTURE_2D, 0, INT32_MAX - 2, 0, 4, 4, kEtc1, block, sizeof block); }},
        {"copy of 10^9", "WebGL.copyTexImage2D: Error(GL_INVALID_VALUE): size (1000000000, 1000000000)",
         [&] { gl->copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 1000000000, 1000000000, 0); }},
        {"copy within the limit that the screen's scale takes past it", "WebGL.copyTexImage2D: Error(GL_INVALID_VALUE): size",
         [&] { gl->copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, maxTexture / 2 + 1, 1, 0); }},
        {"negative copy", "WebGL.copyTexImage2D: Error(GL_INVALID_VALUE): negative width or height",
         [&] { gl->copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, -1, 4, 0); }},
        {"copy into an offset near 2^31", "WebGL.copyTexSubImage2D: Error(GL_INVALID_VALUE): offset",
         [&] { gl->copyTexSubImage2D(GL_TEXTURE_2D, 0, 0, INT32_MAX, 0, 0, 1, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CallTrace trace;
        c.call();
        EXPECT_EQ(countLines(log, c.line), 1u);
        // One line in total: a refusal must not be followed by a second complaint, nor, as the
        // next check shows, by the warning about the device's size cap.
        EXPECT_EQ(countLines(log, "WebGL."), 1u);
        EXPECT_EQ(countLines(log, "textrue"), 0u);
        for (const char* call : {"glTexImage2D", "glTexSubImage2D", "glCopyTexSubImage2D"})
            EXPECT_EQ(trace.count(call), 0u) << call;
        // The first call takes the context's own error; the second would report anything left
        // behind it. This also empties the flag for the next case.
        EXPECT_EQ(gl->getError(), GLenum(GL_INVALID_VALUE));
        EXPECT_EQ(gl->getError(), GLenum(GL_NO_ERROR));  // nor did GL see anything to refuse
    }
    // Like GL's flags, the error is kept once however often it was raised.
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, -1, -1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0);
    gl->copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, -1, -1, 0);
    EXPECT_EQ(gl->getError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(gl->getError(), GLenum(GL_NO_ERROR));
    // At the limit: to GL, which takes it.
    LogCapture log;
    CallTrace trace;
    // Each size sits exactly on its limit: maxTexture at level 0, half of it at level 1, and a
    // sub-image whose offset maxTexture - 1 plus width 1 ends at the edge. These guard against a
    // check that is off by one.
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, maxTexture, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0);
    gl->texImage2D(GL_TEXTURE_2D, 1, GL_RGBA, maxTexture / 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 0);
    gl->texSubImage2D(GL_TEXTURE_2D, 0, maxTexture - 1, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, block, 4);
    EXPECT_EQ(trace.count("glTexImage2D"), 2u);
    EXPECT_EQ(trace.count("glTexSubImage2D"), 1u);
    EXPECT_EQ(gl->getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(countLines(log, "WebGL."), 0u);
    cube->dropRef();
    texture->dropRef();
}

}  // namespace
}  // namespace velto::test
