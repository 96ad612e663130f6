// Blend modes, display-object masks and filters drawn by the renderer on Mesa GL and read back
// from the screen; and the alpha mask of a compressed texture. The textures are plain RGBA
// uploads (premultiplied), so every expected pixel is computed here.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/render/display/model/display_bitmap.h"
#include "runtime/render/display/renderer/display_renderer.h"
#include "runtime/render/webgl/webgl_context.h"
#include "tests/runtime/render/display/display_test_util.h"
#include "tests/runtime/render/webgl/webgl_fixture.h"

namespace velto::test {
namespace {

class DisplayEffectsGlTest : public WebGLTest {
protected:
    void SetUp() override {
        WebGLTest::SetUp();
        holder_ = std::make_unique<CurrentHolder>();
        renderer_ = std::make_unique<OpenGLRenderer>(host_, nullptr);
        renderer_->holder = holder_->holder;
        renderer_->init();
        renderer_->resize(kScreenSize, kScreenSize);
        root_ = make<NrContainer>();
        root_->onStage = 1;
    }
    void TearDown() override {
        for (auto& n : owned_) n.reset();
        for (NrTextureRef* r : refs_) r->release();
        filters_.clear();
        renderer_.reset();
        holder_.reset();
        WebGLTest::TearDown();
    }

    template <class T>
    T* make() {
        owned_.push_back(std::make_unique<T>());
        return static_cast<T*>(owned_.back().get());
    }
    // A texture record whose GL texture holds these premultiplied pixels (top row first).
    uint32_t texture(int w, int h, const std::function<Rgba(int, int)>& pixel) {
        NrTextureRef* ref = holder_->holder->createTextureRecord();
        refs_.push_back(ref);
        const uint32_t id = ref->texture->id;
        holder_->holder->setSourceToNativeBitmapData(id, 0, 1);
        std::vector<uint8_t> data(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgba c = pixel(x, y);
                uint8_t* p = &data[(size_t(y) * w + x) * 4];
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
        WebGLContext* gl = renderer_->gl();
        WebGLTexture* t = gl->createTexture();
        gl->bindTexture(GL_TEXTURE_2D, t);
        gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data(),
                       data.size());
        t->setLinearFilter(false);
        auto* gpu = new DisplayGpuTexture;
        gpu->texture = t;
        ref->texture->glTexture = gpu;
        return id;
    }
    uint32_t solid(int w, int h, Rgba c) {
        return texture(w, h, [c](int, int) { return c; });
    }
    NrBitmap* bitmap(NrContainer* parent, uint32_t textureId, float w, float h, float x = 0,
                     float y = 0) {
        auto* b = make<NrBitmap>();
        const float f[10] = {0, 0, w, h, 0, 0, w, h, w, h};
        uint32_t words[11];
        for (int i = 0; i < 10; ++i) words[i] = fw(f[i]);
        words[10] = 0;
        b->frame.setFromWords(words);
        b->setTexture(holder_->holder, textureId);
        b->setSmoothing(false);
        b->setX(x);
        b->setY(y);
        parent->addChildAt(b, int32_t(parent->children.size()));
        return b;
    }
    NrContainer* container(NrContainer* parent) {
        auto* c = make<NrContainer>();
        parent->addChildAt(c, int32_t(parent->children.size()));
        return c;
    }
    NrFilterData* filter(uint32_t type, const std::string& names, std::vector<double> values,
                         std::string vertex = "", std::string fragment = "") {
        filters_.push_back(std::make_unique<NrFilterData>());
        NrFilterData* f = filters_.back().get();
        f->setDataToFilter(type, std::move(vertex), std::move(fragment), names);
        f->setUniformValues(values.data(), uint32_t(values.size()));
        return f;
    }
    // One frame of the root; the release queue is worked off after it, as nrRender does.
    void frame() {
        renderer_->begin();
        renderer_->clear();
        renderer_->render(root_, DisplayMatrix{});
        renderer_->end();
        holder_->holder->flushReleaseQueue();
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    Rgba at(int x, int y) { return screen_->pixelAt(x, y); }

    std::unique_ptr<CurrentHolder> holder_;
    std::unique_ptr<OpenGLRenderer> renderer_;
    std::vector<std::unique_ptr<NrDisplayObject>> owned_;
    std::vector<NrTextureRef*> refs_;
    std::vector<std::unique_ptr<NrFilterData>> filters_;
    NrContainer* root_ = nullptr;
};

constexpr Rgba kNone{0, 0, 0, 0};
constexpr Rgba kRed{255, 0, 0, 255};

TEST_F(DisplayEffectsGlTest, AMaskKeepsTheContentOnlyWhereItCoversIt) {
    // The mask covers the top two rows of the content; a picture turned the wrong way up would
    // show the bottom two.
    NrContainer* c = container(root_);
    c->setX(2);
    c->setY(2);
    bitmap(c, solid(8, 8, kRed), 8, 8);
    NrBitmap* m = bitmap(root_, solid(8, 2, {255, 255, 255, 255}), 8, 2, 2, 2);
    c->setMask(int32_t(m->id));
    frame();
    for (int x : {2, 5, 9}) {
        EXPECT_EQ(at(x, 2), kRed) << x;
        EXPECT_EQ(at(x, 3), kRed) << x;
        EXPECT_EQ(at(x, 4), kNone) << x;
        EXPECT_EQ(at(x, 9), kNone) << x;
    }
    EXPECT_EQ(at(1, 2), kNone);
    EXPECT_EQ(at(10, 2), kNone);
    // The mask's own pixels are never drawn: it is the container's mask, not a plain child.
    EXPECT_EQ(at(9, 3), kRed);
}

TEST_F(DisplayEffectsGlTest, BlendModesCombinePremultipliedColours) {
    // Under each test: a half-transparent blue backdrop (premultiplied 0, 0, 128, 128); on it a
    // premultiplied (100, 50, 0, 128) square in the blend mode of the row, directly as a leaf
    // and through an offscreen picture as a container's child.
    const Rgba back{0, 0, 128, 128}, src{100, 50, 0, 128};
    auto over = [](Rgba s, Rgba d) {  // (ONE, ONE_MINUS_SRC_ALPHA)
        auto f = [&](int sc, int dc) { return uint8_t(std::min(255, sc + (dc * (255 - s.a) + 127) / 255)); };
        return Rgba{f(s.r, d.r), f(s.g, d.g), f(s.b, d.b), f(s.a, d.a)};
    };
    auto add = [](Rgba s, Rgba d) {
        auto f = [](int a, int b) { return uint8_t(std::min(255, a + b)); };
        return Rgba{f(s.r, d.r), f(s.g, d.g), f(s.b, d.b), f(s.a, d.a)};
    };
    auto erase = [](Rgba s, Rgba d) {  // (ZERO, ONE_MINUS_SRC_ALPHA)
        auto f = [&](int dc) { return uint8_t((dc * (255 - s.a) + 127) / 255); };
        return Rgba{f(d.r), f(d.g), f(d.b), f(d.a)};
    };
    struct Row {
        uint32_t mode;
        Rgba expected;
    } rows[] = {{kBlendNormal, over(src, back)}, {kBlendAdd, add(src, back)},
                {kBlendErase, erase(src, back)}};
    const uint32_t backTexture = solid(16, 16, back), srcTexture = solid(4, 4, src);
    bitmap(root_, backTexture, 16, 16);
    for (size_t i = 0; i < 3; ++i) {
        bitmap(root_, srcTexture, 4, 4, 0, float(i) * 5)->setBlendMode(rows[i].mode);
        NrContainer* c = container(root_);
        c->setBlendMode(rows[i].mode);
        c->setX(8);
        c->setY(float(i) * 5);
        bitmap(c, srcTexture, 4, 4);
    }
    // A plain sibling after them is drawn normally again.
    bitmap(root_, srcTexture, 1, 1, 15, 15);
    frame();
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].mode);
        EXPECT_TRUE(near(at(1, int(i) * 5 + 1), rows[i].expected, 1)) << at(1, int(i) * 5 + 1);
        EXPECT_TRUE(near(at(9, int(i) * 5 + 1), rows[i].expected, 1)) << at(9, int(i) * 5 + 1);
        EXPECT_TRUE(near(at(5, int(i) * 5 + 1), back, 1));
    }
    EXPECT_TRUE(near(at(15, 15), over(src, back), 1)) << at(15, 15);
}

TEST_F(DisplayEffectsGlTest, FiltersDirectAndThroughPasses) {
    // The colour matrix swaps red and green (the matrix's columns give the output channels);
    // the custom filter paints its uniform's share of red where the texture has alpha; the
    // vertical blur of a picture red in its top half fades across the middle row, not at the
    // edges, and stays the right way up.
    // Each uniform's values follow their count.
    const std::vector<double> swap = {16, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                      4, 0, 0, 0, 0};
    NrBitmap* a = bitmap(root_, solid(4, 4, kRed), 4, 4, 0, 0);
    a->filters = {filter(1, "matrix colorAdd ", swap)};
    const char* fragment =
        "precision mediump float; varying vec2 vTextureCoord; uniform sampler2D uSampler;"
        "uniform float amount; void main() { float a = texture2D(uSampler, vTextureCoord).a;"
        " gl_FragColor = vec4(amount * a, 0.0, 0.0, amount * a); }";
    NrBitmap* b = bitmap(root_, solid(4, 4, kRed), 4, 4, 5, 0);
    b->filters = {filter(4, "amount ", {1, 0.5}, shaderProgramSource(kProgramTexture).vertex,
                         fragment)};
    const uint32_t half = texture(4, 8, [](int, int y) { return y < 4 ? kRed : kNone; });
    NrBitmap* c = bitmap(root_, half, 4, 8, 10, 0);
    c->filters = {filter(2, "blur ", {2, 0, 0}), filter(2, "blur ", {2, 0, 4})};
    frame();

    EXPECT_EQ(at(1, 1), (Rgba{0, 255, 0, 255}));
    EXPECT_TRUE(near(at(6, 1), (Rgba{128, 0, 0, 128}), 1)) << at(6, 1);
    // The eleven taps reach four pixels up and down: the fade is symmetric about the middle,
    // strongest at the top (red) and weakest at the bottom.
    const Rgba top = at(11, 0), above = at(11, 3), below = at(11, 4), bottom = at(11, 7);
    EXPECT_GT(top.a, 200);
    EXPECT_LT(bottom.a, 55);
    EXPECT_GT(top.a, above.a);
    EXPECT_GT(above.a, below.a);
    EXPECT_GT(below.a, bottom.a);
    EXPECT_NEAR(top.a + bottom.a, 255, 3);
    EXPECT_NEAR(above.a + below.a, 255, 3);
    EXPECT_EQ(top.r, top.a);
    EXPECT_EQ(top.g, 0);
}

TEST_F(DisplayEffectsGlTest, AnAlphaMaskLeadingBackToItselfGivesNoMask) {
    // Three compressed records: A masked by B, B masked by A (a cycle), C masked by itself.
    const uint8_t block[8] = {};
    auto compressed = [&](int32_t source) {
        NrTextureRef* ref = holder_->holder->createTextureRecord();
        refs_.push_back(ref);
        ref->texture->addCompressedTextureData(block, sizeof block, 4, 4, 0, GL_ETC1_RGB8_OES);
        holder_->holder->setSourceToNativeBitmapData(ref->texture->id, 2, source);
        return ref->texture->id;
    };
    const uint32_t a = compressed(1), b = compressed(2), c = compressed(3);
    holder_->holder->setSourceToNativeBitmapData(a, 3, int32_t(b));
    holder_->holder->setSourceToNativeBitmapData(b, 3, int32_t(a));
    holder_->holder->setSourceToNativeBitmapData(c, 3, int32_t(c));
    LogCapture log;
    WebGLTexture* ta = renderer_->getTexture(a);
    WebGLTexture* tc = renderer_->getTexture(c);
    ASSERT_TRUE(ta && tc);
    WebGLTexture* tb = renderer_->getTexture(b);
    EXPECT_EQ(ta->alphaTexture(), tb);
    EXPECT_EQ(tb->alphaTexture(), nullptr);
    EXPECT_EQ(tc->alphaTexture(), nullptr);
    EXPECT_EQ(countLines(log, "leads back to itself"), 2u);
    EXPECT_TRUE(renderer_->resolvingTextures.empty());
}

}  // namespace
}  // namespace velto::test
