// OpenGLRenderer on Mesa: its programs, the replay of recorded frames into the screen's
// framebuffer and into target buffers, the GL state shadow after each frame, and the cost of
// sprites that share a texture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/render/display/renderer/display_renderer.h"
#include "runtime/render/display/renderer/display_renderer_hooks.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/render/webgl/webgl_context.h"
#include "tests/runtime/render/display/render_command_recording.h"
#include "tests/support/render_fixture.h"

namespace velto {
namespace {

// The side of the screen in pixels. The tests' coordinates and the GL bottom-edge arithmetic below
// depend on it.
constexpr int kSize = 64;

// Each test gets its own screen, host, display list holder and renderer. Tests record commands
// between begin and end, then read pixels back from the screen and compare the GL state shadow
// with GL itself.
class DisplayRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScreenAdapter::reset(nullptr);
        // The scale is 1 and the view, canvas and style sizes are all 64, so one canvas unit is
        // one screen pixel and the tests can name pixels directly.
        ScreenAdapter::setViewMetrics(1, kSize, kSize);
        ScreenAdapter::setCanvasWidth(kSize);
        ScreenAdapter::setCanvasHeight(kSize);
        ScreenAdapter::setStyleWidth(kSize);
        ScreenAdapter::setStyleHeight(kSize);
        GLState::resetDrawCalls();
        screen_ = std::make_unique<test::TestScreenContext>(kSize, kSize);
        ASSERT_TRUE(screen_->ok()) << screen_->error();
        host_ = std::make_shared<WebGLHost>();
        // The host hands out a raw pointer to the screen, which the fixture owns. The screen must
        // therefore outlive the renderer that asks for it.
        host_->screenContext = [this](NativeContext*) -> RenderContext* { return screen_.get(); };
        holder_ = std::make_unique<DisplayListHolder>();
        DisplayListHolder::setCurrent(holder_.get());
        renderer_ = std::make_unique<OpenGLRenderer>(host_, nullptr);
        renderer_->init();
        renderer_->resize(kSize, kSize);
        ASSERT_NE(renderer_->gl(), nullptr);
    }

    // The order matters. The current holder is unset before it is destroyed, and the renderer goes
    // before the screen whose context it draws with.
    void TearDown() override {
        DisplayListHolder::setCurrent(nullptr);
        holder_.reset();
        renderer_.reset();
        screen_.reset();
        ScreenAdapter::reset(nullptr);
    }

    WebGLContext* gl() { return renderer_->gl(); }

    // A target buffer of the given size filled with one colour, and a bitmap-data record that
    // shows it (source kind 1).
    uint32_t solidTexture(float r, float g, float b, float a, uint32_t size = 4) {
        // Fills the buffer at once through gl() instead of recording a command, so the tests call
        // this before begin. The screen is made active again afterwards, and the ids are kept for
        // release().
        TargetBuffer* target = renderer_->makeTargetBuffer();
        targets_.push_back(target->id);
        target->setSize(size, size);
        renderer_->activeBuffer(target);
        gl()->clearColor(r, g, b, a);
        gl()->clear(GL_COLOR_BUFFER_BIT);
        renderer_->activeBuffer(nullptr);
        NrTextureRef* ref = holder_->createTextureRecord();
        NrTexture* texture = ref->texture;
        texture->sourceKind = 1;
        texture->sourceId = int32_t(target->id);
        refs_.push_back(ref);
        return texture->id;
    }

    // One quad of the whole texture (size × size) at (x, y) with w × h pixels.
    void quad(float x, float y, float w, float h, uint32_t size = 4) {
        // This only writes vertices. Nothing is drawn until a command that uses them follows, such
        // as drawTexture with 2 triangles, pushMask or popMask.
        renderer_->emitQuad(false, 0, 0, float(size), float(size), x, y, w, h, float(size),
                            float(size));
    }

    // The screen's pixel at (x, y), y down as drawn.
    test::Rgba pixel(int x, int y) { return screen_->pixelAt(x, y); }

    std::vector<std::string> shadowDiff() {
        // The comparison reads GL through the renderer's current context: the screen's.
        gl()->bindAsTarget();
        // An empty result means that the shadow agrees with GL. A wrong shadow would make later
        // calls skip state changes that are needed.
        return test::diffWithGL(gl()->renderContext()->state());
    }

    // TearDown does not call this, so each test that uses solidTexture ends with it, while the
    // renderer still exists. Texture records go before the target buffers they show.
    void release() {
        for (NrTextureRef* ref : refs_) {
            // The record may already be gone while the reference remains, so it is checked first;
            // the reference is released either way.
            if (ref->texture) destroyTextureRecord(ref->texture);
            ref->release();
        }
        refs_.clear();
        for (uint32_t id : targets_) destroyRenderTarget(id);
        targets_.clear();
    }

    std::unique_ptr<test::TestScreenContext> screen_;
    std::shared_ptr<WebGLHost> host_;
    std::unique_ptr<DisplayListHolder> holder_;
    std::unique_ptr<OpenGLRenderer> renderer_;
    std::vector<NrTextureRef*> refs_;
    std::vector<uint32_t> targets_;
};

// The texts of the captured lines with one tag ("TAG:text").
std::vector<std::string> texts(const test::LogCapture& log, const std::string& tag) {
    std::vector<std::string> out;
    // The colon is part of the match, so a tag does not match a longer one that begins with it.
    // The cut of size + 1 drops the tag and the colon.
    for (const std::string& line : log.lines)
        if (line.compare(0, tag.size() + 1, tag + ":") == 0) out.push_back(line.substr(tag.size() + 1));
    return out;
}

// What an untouched pixel holds after the frame's Clear. Alpha is compared too, so opaque black
// would not pass for it.
const test::Rgba kClear{0, 0, 0, 0};
const test::Rgba kRed{255, 0, 0, 255};
const test::Rgba kBlue{0, 0, 255, 255};

// Checks each built-in program twice: the driver must link it and expose the expected uniforms,
// and a separate compiler must accept its sources, because one driver may let through what another
// rejects.
TEST_F(DisplayRendererTest, SevenProgramsLinkAndPassTheReferenceCompiler) {
    test::LogCapture log;
    // The process id in the name keeps test runs going on at the same time from overwriting each
    // other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velto_programs_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Rows follow the program index, so their order must match that of shaderProgramSource. A
    // nullptr only fills up a row with fewer than three names.
    const char* expectedUniforms[kProgramCount][3] = {
        {"uSampler", "projectionVector", nullptr},
        {"matrix", "colorAdd", "uSampler"},
        {"blur", "uTextureSize", "uSampler"},
        {"strength", "uTextureSize", "color"},
        {"uSampler", "uSamplerAlphaMask", nullptr},
        {"matrix", "uSamplerAlphaMask", "colorAdd"},
        {"projectionVector", nullptr, nullptr},
    };
    for (int32_t i = 0; i < kProgramCount; ++i) {
        const ShaderProgramSource& source = shaderProgramSource(i);
        ShaderProgram* program = renderer_->programs()->byIndex(i);
        ASSERT_NE(program, nullptr) << source.name;
        EXPECT_TRUE(program->linked) << source.name;
        EXPECT_EQ(program->name, source.name);
        for (const char* name : expectedUniforms[i]) {
            if (name) {
                EXPECT_NE(program->uniform(name), nullptr) << source.name << " " << name;
            }
        }
        // Asking again builds nothing.
        EXPECT_EQ(renderer_->programs()->byIndex(i), program);

        // glslangValidator tells the shader stage from the file extension, so .vert and .frag are
        // required.
        const std::filesystem::path vert = dir / (std::string(source.name) + ".vert");
        const std::filesystem::path frag = dir / (std::string(source.name) + ".frag");
        // The temporary stream closes at the end of its statement, so the file is complete before
        // the command reads it.
        std::ofstream(vert) << source.vertex;
        std::ofstream(frag) << source.fragment;
        const std::string command =
            "glslangValidator " + vert.string() + " " + frag.string() + " > /dev/null 2>&1";
        // A missing glslangValidator also gives a non-zero status, so this test fails on a machine
        // without the tool.
        EXPECT_EQ(std::system(command.c_str()), 0) << source.name << ": " << command;
    }
    // The count equals the number of built-in programs, so asking twice for each index added no
    // duplicates.
    EXPECT_EQ(renderer_->programs()->programCount(), size_t(kProgramCount));
    EXPECT_TRUE(texts(log, "ERROR").empty());
    std::filesystem::remove_all(dir);
}

TEST_F(DisplayRendererTest, SpritesOfOneTextureAreOneDrawCallAndLandWhereEmitted) {
    const uint32_t red = solidTexture(1, 0, 0, 1);
    renderer_->begin();
    renderer_->clear();
    for (int k = 0; k < 10000; ++k) {
        // The quads are one pixel wide and 16 high, and k % 16 spreads them over x 8 to 23.
        // Together they fill the square from (8, 8) up to but not including (24, 24).
        quad(float(8 + k % 16), 8, 1, 16);
        renderer_->commands.drawTexture(red, 1, 2);
    }
    // 10,000 draws of one texture merge into a single command while recording: 2 triangles each
    // makes 20,000.
    EXPECT_EQ(test::joinCommands(test::recordedCommands(renderer_->commands, {false})),
              "Clear DrawTexture(" + std::to_string(red) + ",20000,1)");
    // Read after recording and before end, so the difference counts only the replay.
    const uint32_t before = GLState::drawCalls();
    renderer_->end();
    EXPECT_EQ(GLState::drawCalls() - before, 1u);
    EXPECT_EQ(pixel(8, 8), kRed);
    // (23, 23) is the last covered pixel. The checks after it sit one pixel outside the right,
    // bottom and left edges.
    EXPECT_EQ(pixel(23, 23), kRed);
    EXPECT_EQ(pixel(24, 8), kClear);
    EXPECT_EQ(pixel(8, 24), kClear);
    EXPECT_EQ(pixel(7, 8), kClear);
    EXPECT_TRUE(shadowDiff().empty()) << ::testing::PrintToString(shadowDiff());
    release();
}

// When the vertex arrays are full, what has been recorded is replayed and recording goes on. The
// red square checks that the second part does not clear what the first one drew.
TEST_F(DisplayRendererTest, FrameFlushedMidWalkDrawsBothParts) {
    const uint32_t red = solidTexture(1, 0, 0, 1);
    const uint32_t blue = solidTexture(0, 0, 1, 1);
    renderer_->begin();
    renderer_->clear();
    const uint32_t before = GLState::drawCalls();
    // 20,000 quads: the arrays hold 16,382, so the first part is replayed during the walk.
    for (int k = 0; k < 20000; ++k) {
        // The texture changes exactly where the arrays fill up, so each part holds one texture and
        // costs one draw call. A change anywhere else would split one part into two calls.
        if (k < 16382) {
            quad(0, 0, 8, 8);
            renderer_->commands.drawTexture(red, 1, 2);
        } else {
            quad(56, 56, 8, 8);
            renderer_->commands.drawTexture(blue, 1, 2);
        }
    }
    EXPECT_EQ(GLState::drawCalls() - before, 1u) << "the first part drew during the walk";
    renderer_->end();
    EXPECT_EQ(GLState::drawCalls() - before, 2u);
    EXPECT_EQ(pixel(4, 4), kRed);
    EXPECT_EQ(pixel(60, 60), kBlue);
    EXPECT_TRUE(shadowDiff().empty()) << ::testing::PrintToString(shadowDiff());
    release();
}

// Both ways of clipping must give the same picture: a full-screen quad cut down to the 16 by 16
// square at (8, 8). Checking the shadow after each case also shows that the first leaves no state
// behind for the second.
TEST_F(DisplayRendererTest, ScissorAndStencilClipWhatFollows) {
    const uint32_t red = solidTexture(1, 0, 0, 1);
    struct Case {
        const char* name;
        bool stencil;
    } cases[] = {{"scissor", false}, {"stencil", true}};
    for (const Case& c : cases) {
        renderer_->begin();
        renderer_->clear();
        if (c.stencil) {
            renderer_->commands.enableStencil();
            // The third flag selects the stencil. It is cleared before the mask is pushed, so that
            // old values cannot count as part of the mask.
            renderer_->commands.clearBuffers(false, false, true);
            quad(8, 8, 16, 16);  // the mask quad
            renderer_->commands.pushMask(0);
        } else {
            // Top left (8, 8), 16 × 16: GL's bottom edge is 64 - 24 = 40 = H + y.
            renderer_->commands.enableScissor(8, -24, 16, 16);
        }
        quad(0, 0, kSize, kSize);
        renderer_->commands.drawTexture(red, 1, 2);
        if (c.stencil) {
            // popMask draws the mask shape again to take it back out of the stencil, so it needs
            // the same quad as pushMask.
            quad(8, 8, 16, 16);
            renderer_->commands.popMask(0);
            renderer_->commands.disableStencil();
        } else {
            renderer_->commands.disableScissor();
        }
        renderer_->end();
        EXPECT_EQ(pixel(8, 8), kRed) << c.name;
        EXPECT_EQ(pixel(23, 23), kRed) << c.name;
        EXPECT_EQ(pixel(7, 8), kClear) << c.name;
        // One pixel outside the bottom right corner, and (40, 40) lies well away from it. A clip
        // with its y measured from the wrong edge would miss the square checked above.
        EXPECT_EQ(pixel(24, 24), kClear) << c.name;
        EXPECT_EQ(pixel(40, 40), kClear) << c.name;
        EXPECT_TRUE(shadowDiff().empty()) << c.name << ::testing::PrintToString(shadowDiff());
    }
    release();
}

TEST_F(DisplayRendererTest, TargetBufferDrawsIntoItselfAndOntoTheScreen) {
    const uint32_t red = solidTexture(1, 0, 0, 1);
    // Made as the walk makes its offscreen targets (sized at once), then grown by the frame.
    TargetBuffer* target = renderer_->makeTargetBuffer();
    target->setSize(8, 8);
    const uint32_t id = target->id;
    renderer_->begin();
    renderer_->clear();
    // Draws between this command and activateBuffer(0, 0, 0) go into the target. The resize then
    // grows it from 8 to 16 before anything is drawn into it.
    renderer_->commands.activateBuffer(id, 16, 16);
    renderer_->commands.resizeBuffer(id, 16, 16);
    renderer_->commands.clearBuffers(true, false, false);
    quad(0, 0, 8, 16);  // the left half of the target
    renderer_->commands.drawTexture(red, 1, 2);
    renderer_->commands.activateBuffer(0, 0, 0);
    // The texture size of 16 makes the quad show the whole buffer. Its red left half lands on x 32
    // to 39 and its empty right half on x 40 to 47.
    quad(32, 32, 16, 16, 16);
    renderer_->commands.drawBuffer(id);
    renderer_->end();
    EXPECT_EQ(target->width, 16u);
    EXPECT_EQ(target->height, 16u);
    EXPECT_EQ(pixel(33, 40), kRed);
    EXPECT_EQ(pixel(46, 40), kClear);
    // After a frame the screen is active again, whatever buffers were used on the way.
    EXPECT_EQ(renderer_->activeTarget, nullptr);
    EXPECT_TRUE(shadowDiff().empty()) << ::testing::PrintToString(shadowDiff());

    // Released: its GL objects go with it, and its id draws nothing any more.
    const GLuint texture = target->texture->name();
    destroyRenderTarget(id);
    EXPECT_EQ(TargetBuffer::find(id), nullptr);
    // glIsTexture asks the GL context that is current, so the renderer's own must be bound first.
    gl()->bindAsTarget();
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_TRUE(shadowDiff().empty()) << ::testing::PrintToString(shadowDiff());
    release();
}

// The same target is used at 16 and then at 32. Its depth-stencil attachment has to follow the new
// size, since one still 16 by 16 would no longer fit the larger colour texture.
TEST_F(DisplayRendererTest, StencilInATargetIsRemadeAfterAResize) {
    const uint32_t red = solidTexture(1, 0, 0, 1);
    TargetBuffer* target = renderer_->makeTargetBuffer();
    target->setSize(16, 16);
    const uint32_t id = target->id;
    for (float size : {16.0f, 32.0f}) {
        renderer_->begin();
        renderer_->clear();
        renderer_->commands.activateBuffer(id, size, size);
        renderer_->commands.resizeBuffer(id, size, size);
        renderer_->commands.clearBuffers(true, false, false);
        renderer_->commands.enableStencil();
        renderer_->commands.clearBuffers(false, false, true);
        // The mask covers only a 4 by 4 corner, while the quad drawn after it covers the whole
        // target. Without a working stencil, red would reach past that corner.
        quad(0, 0, 4, 4);
        renderer_->commands.pushMask(0);
        quad(0, 0, size, size);
        renderer_->commands.drawTexture(red, 1, 2);
        quad(0, 0, 4, 4);
        renderer_->commands.popMask(0);
        renderer_->commands.disableStencil();
        renderer_->commands.activateBuffer(0, 0, 0);
        quad(0, 0, size, size, uint32_t(size));
        renderer_->commands.drawBuffer(id);
        renderer_->end();
        EXPECT_NE(target->depthStencil, nullptr) << size;
        // Only the masked corner of the target was drawn; the target lies y-flipped on screen.
        EXPECT_EQ(pixel(1, int(size) - 2), kRed) << size;
        EXPECT_EQ(pixel(8, int(size) - 2), kClear) << size;
        EXPECT_TRUE(shadowDiff().empty()) << size << ::testing::PrintToString(shadowDiff());
    }
    destroyRenderTarget(id);
    EXPECT_TRUE(shadowDiff().empty()) << ::testing::PrintToString(shadowDiff());
    release();
}

TEST_F(DisplayRendererTest, ActiveBufferNamingNoBufferActivatesTheScreen) {
    TargetBuffer* target = renderer_->makeTargetBuffer();
    renderer_->setActiveBuffer(int32_t(target->id), 0, 20);
    EXPECT_EQ(renderer_->activeTarget, target);
    // An activated target becomes the root buffer too, and the viewport takes its size.
    EXPECT_EQ(renderer_->rootBuffer, target);
    EXPECT_EQ(target->width, 3u);  // a side of 0 becomes 3
    EXPECT_EQ(target->height, 20u);
    EXPECT_EQ(renderer_->viewportHeight, 20.0f);
    // 999 names no buffer, so the screen becomes active and the 10 by 10 passed along is ignored:
    // the viewport returns to the screen's 64.
    renderer_->setActiveBuffer(999, 10, 10);
    EXPECT_EQ(renderer_->activeTarget, nullptr);
    EXPECT_EQ(renderer_->rootBuffer, nullptr);
    EXPECT_EQ(renderer_->viewportWidth, float(kSize));
    EXPECT_EQ(gl()->boundFramebuffer(), nullptr);
    // Made directly and not through solidTexture, so release() does not know about this buffer.
    destroyRenderTarget(target->id);
}

TEST_F(DisplayRendererTest, UnknownCommandIsReportedOnceAndTheNextWordRead) {
    const uint32_t red = solidTexture(1, 0, 0, 1);
    renderer_->begin();
    renderer_->clear();
    quad(0, 0, 8, 8);
    const uint32_t unknown = 13;
    // The stray word goes between the quad and the draw command that uses it. The replay must skip
    // exactly one word; skipping more would lose the start of drawTexture and the red pixel with
    // it.
    renderer_->commands.writeRaw(&unknown, 1);
    renderer_->commands.drawTexture(red, 1, 2);
    ::testing::internal::CaptureStdout();
    renderer_->end();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The whole captured output is compared, so the message must appear once and nothing else may
    // be printed.
    EXPECT_EQ(out, "openGLRender undefined cmd id: 13 \n");
    EXPECT_EQ(pixel(4, 4), kRed);
    release();
}

// Quads share one index pattern that stays in the index buffer between frames. A mesh brings its
// own indices and replaces that pattern, so the next frame of quads has to upload it again, but
// only once.
TEST_F(DisplayRendererTest, QuadPatternIsUploadedAgainOnceAfterAMeshFrame) {
    const uint32_t red = solidTexture(1, 0, 0, 1);
    auto frame = [&](bool mesh) {
        renderer_->begin();
        renderer_->clear();
        if (mesh) {
            NrDrawItem q{0, 0, 4, 4, 0, 0, 4, 4, 4, 4};
            // Takes texture coordinates from 0 to 1, positions in pixels, and indices for two
            // triangles. The triangle count it returns goes to drawTexture, where quads pass 2.
            const uint32_t n = renderer_->emitMesh({0, 0, 1, 0, 1, 1, 0, 1},
                                                   {0, 0, 8, 0, 8, 8, 0, 8}, {0, 1, 2, 0, 2, 3}, q);
            renderer_->commands.drawTexture(red, 1, n);
        } else {
            quad(16, 16, 8, 8);
            renderer_->commands.drawTexture(red, 1, 2);
        }
        // The trace starts after recording, so it counts only the uploads made while end replays
        // the frame.
        test::CallTrace trace;
        renderer_->end();
        return trace.count("glBufferData");
    };
    EXPECT_EQ(frame(true), 2u);   // vertices and the frame's own indices
    EXPECT_EQ(pixel(2, 2), kRed);
    EXPECT_EQ(frame(false), 2u);  // vertices and the quad pattern again
    EXPECT_EQ(pixel(18, 18), kRed);
    EXPECT_EQ(frame(false), 1u);  // vertices only
    release();
}

// Two filters with identical sources draw side by side. Both must show blue, share one program,
// and report the uniform that was given no value.
TEST_F(DisplayRendererTest, CustomFilterTakesItsUniformsByName) {
    const uint32_t red = solidTexture(1, 0, 0, 1);
    // Reuses the built-in texture program's vertex shader, so the custom fragment shader receives
    // the same vTextureCoord.
    const std::string vertex = shaderProgramSource(kProgramTexture).vertex;
    const std::string fragment =
        "precision mediump float;\n"
        "varying vec2 vTextureCoord;\n"
        "uniform sampler2D uSampler;\n"
        "uniform vec4 u_tint;\n"
        "uniform float u_missing;\n"
        "void main() {\n"
        "    gl_FragColor = texture2D(uSampler, vTextureCoord).a * u_tint;\n"
        "    if (u_missing > 1.0) gl_FragColor = vec4(0.0);\n"
        "}\n";
    NrFilterData filter;
    // Only u_tint is named in the list. u_missing gets no value and keeps GL's initial 0, so the
    // shader's last condition stays false.
    filter.setDataToFilter(4, vertex, fragment, "u_tint ");
    // A 4 stands before the four components 0, 0, 1, 1 of u_tint. The red texture's alpha of 1
    // multiplies them, which gives opaque blue.
    const double values[] = {4, 0, 0, 1, 1};
    filter.setUniformValues(values, 5);
    // Has the same sources but its own id. A program cache that went by filter id would build a
    // second custom program.
    NrFilterData twin;
    twin.setDataToFilter(4, vertex, fragment, "u_tint ");
    twin.setUniformValues(values, 5);

    test::LogCapture log;
    renderer_->begin();
    renderer_->clear();
    quad(0, 0, 8, 8);
    renderer_->commands.drawTextureFiltered(red, filter.id, 1, 2);
    quad(16, 0, 8, 8);
    renderer_->commands.drawTextureFiltered(red, twin.id, 1, 2);
    renderer_->end();
    EXPECT_EQ(pixel(4, 4), kBlue);
    EXPECT_EQ(pixel(20, 4), kBlue);
    // One program for both filters; the uniform without a value is reported, not guessed.
    EXPECT_EQ(renderer_->programs()->programCount(), 2u) << "\"texture\" and one custom";
    // The captured log may hold other warnings, so the loop looks for this one line instead of
    // comparing the whole list.
    bool warned = false;
    for (const std::string& line : texts(log, "WARNING"))
        if (line == "filter custom: uniform not defined: u_missing") warned = true;
    EXPECT_TRUE(warned);
    EXPECT_TRUE(shadowDiff().empty()) << ::testing::PrintToString(shadowDiff());
    release();
}

// The hooks NativeRender calls: a frame is begin, clear, the walk and end, and the screen's
// source is the renderer's own context.
TEST_F(DisplayRendererTest, HooksDrawAFrameOntoTheScreen) {
    // The screen shows one context: the fixture's renderer steps aside.
    renderer_.reset();
    OpenGLRendererHooks hooks(host_, nullptr);
    hooks.init();
    hooks.resize(kSize, kSize);
    // Filled with green first, so that the clear pixel below proves that the frame reached the
    // screen.
    screen_->fill(0, 1, 0, 1);
    // A null root leaves nothing to walk, but the frame still begins, clears and ends.
    hooks.renderFrame(nullptr, DisplayMatrix{});
    EXPECT_EQ(pixel(10, 10), kClear) << "the frame's Clear";
    // Drawing a frame makes the hooks' own context the one the screen shows.
    EXPECT_EQ(screen_->source(), hooks.renderer().gl());
    NrRenderTarget* target = hooks.createRenderTarget();
    ASSERT_NE(target, nullptr);
    // A target made through the hooks is registered under its id like the others, so recorded
    // commands can find it by that id.
    EXPECT_EQ(TargetBuffer::find(target->id), target);
    destroyRenderTarget(target->id);
}

}  // namespace
}  // namespace velto
