// Property: after any sequence of wrapper calls and context switches, the current context's
// GL state shadow equals what glGet reports. The tree holds a root (with a real drawable), two
// children with GL contexts of their own and one child that draws through the root's GL
// context, so switches both with and without re-applying state are exercised.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/render_fixture.h"

namespace velto::test {
namespace {

// The position in this list is the index t used for textures_ as well, so both must keep the same
// order.
constexpr GLenum kTargets[4] = {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, kGlTexture3D,
                                kGlTexture2DArray};
constexpr GLenum kCaps[] = {GL_BLEND,           GL_CULL_FACE,           GL_DEPTH_TEST,
                            GL_DITHER,          GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
                            GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST,        GL_STENCIL_TEST};
// Used for source and destination alike, so it holds only factors that GL takes in both places.
constexpr GLenum kBlendFactors[] = {GL_ZERO,
                                    GL_ONE,
                                    GL_SRC_COLOR,
                                    GL_ONE_MINUS_SRC_COLOR,
                                    GL_SRC_ALPHA,
                                    GL_ONE_MINUS_SRC_ALPHA,
                                    GL_DST_ALPHA,
                                    GL_ONE_MINUS_DST_ALPHA,
                                    GL_CONSTANT_COLOR};
constexpr GLenum kStencilFuncs[] = {GL_NEVER,  GL_LESS,    GL_LEQUAL, GL_GREATER,
                                    GL_GEQUAL, GL_EQUAL,   GL_NOTEQUAL, GL_ALWAYS};
constexpr GLenum kStencilOps[] = {GL_KEEP, GL_ZERO,      GL_REPLACE,   GL_INCR,
                                  GL_DECR, GL_INVERT,    GL_INCR_WRAP, GL_DECR_WRAP};
constexpr GLenum kFaces[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
constexpr GLenum kAttribTypes[] = {GL_FLOAT, GL_UNSIGNED_BYTE, GL_SHORT, GL_BYTE};

// Nothing is drawn with these shaders. They exist because glUseProgram refuses a name that is not
// a successfully linked program, so step() needs real ones to pick from.
const char* kVertex = "attribute vec4 position; void main() { gl_Position = position; }";
const char* kFragment = "precision mediump float; void main() { gl_FragColor = vec4(1.0); }";

class ShadowProperty : public ::testing::TestWithParam<uint32_t> {
protected:
    // The root comes first because the other contexts are built on it. The two assertions on
    // hasOwnGlContext() make sure the tree really holds both kinds of context; otherwise the run
    // would not cover switches between contexts on one GL context.
    void SetUp() override {
        root_ = std::make_unique<TestScreenContext>(32, 32);
        ASSERT_TRUE(root_->ok()) << root_->error();
        childA_ = std::make_unique<RenderContext>(root_.get(), 1);
        childB_ = std::make_unique<RenderContext>(root_.get(), 1);
        throughRoot_ = std::make_unique<RenderContext>(root_.get(), 1, /*ownGlContext=*/false);
        ASSERT_TRUE(childA_->hasOwnGlContext());
        ASSERT_FALSE(throughRoot_->hasOwnGlContext());
        contexts_ = {root_.get(), childA_.get(), childB_.get(), throughRoot_.get()};

        // Shared objects, made once in the root; each texture gets its target by a first bind.
        root_->makeCurrent();
        // A GL texture name keeps the target of its first bind and cannot be bound to another, so
        // textures_[t] may be used with kTargets[t] only. The bind to 0 after each group leaves
        // that target empty on the active unit when the run begins.
        for (int t = 0; t < 4; ++t) {
            for (int i = 0; i < 3; ++i) {
                const GLuint name = GLState::genTexture();
                GLState::bindTexture(kTargets[t], name);
                textures_[t].push_back(name);
            }
            GLState::bindTexture(kTargets[t], 0);
        }
        for (int i = 0; i < 3; ++i) buffers_.push_back(GLState::genBuffer());
        for (int i = 0; i < 2; ++i) renderbuffers_.push_back(GLState::genRenderbuffer());
        for (int i = 0; i < 2; ++i) programs_.push_back(buildProgram(kVertex, kFragment));
        // Framebuffers belong to one GL context: each render context binds only its own.
        for (RenderContext* c : contexts_) {
            // This context has to be current before genFramebuffer(), so that the new name belongs
            // to the GL context it will later be bound in.
            c->makeCurrent();
            // The choices are no framebuffer object, the context's own one and an extra one, so
            // random binds move between three different values.
            framebuffers_[c] = {0, c->framebuffer(), GLState::genFramebuffer()};
        }
        // The loop above leaves the last context current; the run is to start from the root
        // whatever the order of contexts_.
        root_->makeCurrent();
    }

    // The contexts built on the root are released before the root itself.
    void TearDown() override {
        throughRoot_.reset();
        childB_.reset();
        childA_.reset();
        root_.reset();
    }

    // Contexts that share a GL context with another keep texture names that a switch does
    // not unbind, and the pointers of disabled attributes; the rest must match exactly.
    bool lenient(RenderContext* c) const { return c == root_.get() || c == throughRoot_.get(); }

    template <typename T, size_t N>
    T pick(const T (&values)[N]) {
        // Each pick takes one number from the generator, so adding or removing a pick changes all
        // later steps of a seed.
        return values[rng_() % N];
    }
    template <typename T>
    T pick(const std::vector<T>& values) {
        // The list must not be empty, since the modulo would then divide by zero.
        return values[rng_() % values.size()];
    }
    // Both ends are included: range(1, 4) takes the number modulo 4, giving 0 to 3, and adds 1.
    int range(int lo, int hi) { return lo + int(rng_() % uint32_t(hi - lo + 1)); }
    bool coin() { return rng_() & 1; }

    // One random wrapper call; returns its description.
    std::string step() {
        // Read once, before a possible switch, so the unit count and the framebuffer list belong
        // to the context that receives the call.
        RenderContext* c = RenderContext::current();
        const int units = c->state().textureUnitCount;
        std::ostringstream d;
        // Cases 0 to 23 are wrapper calls; 24 and 25 fall to the default, so about 2 steps in 26
        // ask for a context switch. Labels that share a body, such as 1 and 2, double the chance
        // of that call.
        switch (rng_() % 26) {
        case 0: {
            // Mostly low units; sometimes the first one past the end, which GL refuses.
            const int unit = rng_() % 8 == 0 ? units : range(0, 5);
            GLState::activeTexture(GLenum(GL_TEXTURE0 + unit));
            d << "activeTexture " << unit;
            break;
        }
        case 1:
        case 2: {
            // The same t selects the target and the list of names made for it, which keeps a
            // texture from being bound to a foreign target.
            const int t = range(0, 3);
            const GLuint name = coin() ? 0 : pick(textures_[t]);
            GLState::bindTexture(kTargets[t], name);
            d << "bindTexture " << t << " " << name;
            break;
        }
        case 3: {
            const GLenum target = coin() ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
            const GLuint name = rng_() % 4 == 0 ? 0 : pick(buffers_);
            GLState::bindBuffer(target, name);
            d << "bindBuffer " << target << " " << name;
            break;
        }
        case 4: {
            // Picks from the current context's list only, since framebuffer names are not shared
            // between GL contexts.
            const GLuint name = pick(framebuffers_[c]);
            GLState::bindFramebuffer(GL_FRAMEBUFFER, name);
            d << "bindFramebuffer " << name;
            break;
        }
        case 5: {
            const GLuint name = coin() ? 0 : pick(renderbuffers_);
            GLState::bindRenderbuffer(GL_RENDERBUFFER, name);
            d << "bindRenderbuffer " << name;
            break;
        }
        case 6: {
            const GLuint name = rng_() % 3 == 0 ? 0 : pick(programs_);
            GLState::useProgram(name);
            d << "useProgram " << name;
            break;
        }
        case 7:
            GLState::viewport(range(0, 40), range(0, 40), range(0, 100), range(0, 100));
            d << "viewport";
            break;
        case 8:
            GLState::scissor(range(0, 40), range(0, 40), range(0, 100), range(0, 100));
            d << "scissor";
            break;
        case 9:
        case 10: {
            const GLenum cap = rng_() % 10 == 0 ? GL_TEXTURE_2D : pick(kCaps);  // untracked too
            if (coin()) GLState::enable(cap);
            else GLState::disable(cap);
            d << "enable/disable " << cap;
            break;
        }
        case 11:
            if (coin()) GLState::blendFunc(pick(kBlendFactors), pick(kBlendFactors));
            else
                GLState::blendFuncSeparate(pick(kBlendFactors), pick(kBlendFactors),
                                           pick(kBlendFactors), pick(kBlendFactors));
            d << "blend";
            break;
        case 12:
            GLState::colorMask(coin(), coin(), coin(), coin());
            d << "colorMask";
            break;
        case 13:
            // Eighths are exact in binary floating point (3 / 8 is 0.375), so reading the colour
            // back brings no rounding difference.
            GLState::clearColor(range(0, 8) / 8.0f, range(0, 8) / 8.0f, range(0, 8) / 8.0f,
                                range(0, 8) / 8.0f);
            d << "clearColor";
            break;
        case 14:
            if (coin()) GLState::cullFace(pick(kFaces));
            else GLState::frontFace(coin() ? GL_CW : GL_CCW);
            d << "cull/front";
            break;
        case 15: {
            // These four are the only alignments GL accepts.
            static const GLint alignments[] = {1, 2, 4, 8};
            GLState::pixelStorei(coin() ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT,
                                 pick(alignments));
            d << "pixelStorei";
            break;
        }
        case 16: {
            const GLenum face = coin() ? GL_FRONT_AND_BACK : pick(kFaces);
            const GLenum func = pick(kStencilFuncs);
            // Stays within the range of an 8-bit stencil buffer, so clamping the reference to that
            // range would not change it.
            const GLint ref = range(0, 255);
            const GLuint mask = rng_();
            // Both-faces goes through the plain call and a single face through the separate one,
            // so both wrappers are exercised. The coin and the pick together give both-faces in 2
            // of 3 cases.
            if (face == GL_FRONT_AND_BACK) GLState::stencilFunc(func, ref, mask);
            else GLState::stencilFuncSeparate(face, func, ref, mask);
            d << "stencilFunc " << face << " " << func << " " << ref << " " << mask;
            break;
        }
        case 17: {
            // Face 0 is no face: GL refuses it and nothing is recorded.
            const GLenum face = rng_() % 6 == 0 ? GLenum(0) : pick(kFaces);
            if (coin()) GLState::stencilMask(rng_());
            else GLState::stencilMaskSeparate(face, rng_());
            d << "stencilMask " << face;
            break;
        }
        case 18:
            if (coin()) GLState::stencilOp(pick(kStencilOps), pick(kStencilOps), pick(kStencilOps));
            else
                GLState::stencilOpSeparate(pick(kFaces), pick(kStencilOps), pick(kStencilOps),
                                           pick(kStencilOps));
            d << "stencilOp";
            break;
        case 19:
        case 20: {
            // GL ES 2 guarantees at least 8 attributes, so indices 0 to 7 exist on every
            // implementation.
            const GLuint index = GLuint(range(0, 7));
            if (coin()) GLState::enableVertexAttribArray(index);
            else GLState::disableVertexAttribArray(index);
            d << "attrib enable/disable " << index;
            break;
        }
        case 21:
        case 22: {
            // An index past the last attribute reaches GL, which refuses it.
            const GLuint index = rng_() % 10 == 0 ? 64 : GLuint(range(0, 7));
            // Size is 1 to 4 components; stride reaches 32 and offset 256, both in steps of 4,
            // which keeps GL_FLOAT aligned. With no array buffer bound GL takes the offset as a
            // client address, but no step draws, so nothing is fetched through it.
            GLState::vertexAttribPointer(index, range(1, 4), pick(kAttribTypes), coin(),
                                         range(0, 8) * 4, uintptr_t(range(0, 64)) * 4);
            d << "vertexAttribPointer " << index;
            break;
        }
        case 23: {
            // A buffer bound to both targets and deleted: both bindings fall back to 0.
            const GLuint name = GLState::genBuffer();
            GLState::bindBuffer(GL_ARRAY_BUFFER, name);
            GLState::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
            GLState::deleteBuffer(name);
            d << "deleteBuffer " << name;
            break;
        }
        default: {
            // May pick the context that is already current; the test body compares contexts and
            // does not count that as a switch.
            RenderContext* next = pick(contexts_);
            next->makeCurrent();
            d << "switch to " << next->id();
            break;
        }
        }
        return d.str();
    }

    std::unique_ptr<TestScreenContext> root_;
    std::unique_ptr<RenderContext> childA_, childB_, throughRoot_;
    std::vector<RenderContext*> contexts_;
    // textures_ has one list per entry of kTargets, in the same order.
    std::vector<GLuint> textures_[4], buffers_, renderbuffers_, programs_;
    std::map<RenderContext*, std::vector<GLuint>> framebuffers_;
    std::mt19937 rng_;
};

TEST_P(ShadowProperty, RecordEqualsGlAfterRandomWrapperCallsAndSwitches) {
    // Seeding here makes the sequence depend on the parameter alone, as SetUp() draws no numbers.
    rng_.seed(GetParam());
    std::vector<std::string> recent;
    int switches = 0, reapplyingSwitches = 0;
    for (int i = 0; i < 4000; ++i) {
        RenderContext* before = RenderContext::current();
        recent.push_back(step());
        // Keeps the last 16 descriptions. Without a switch at most 7 calls pass between two
        // comparisons, so the call that caused a difference is still listed in the report.
        if (recent.size() > 16) recent.erase(recent.begin());
        RenderContext* c = RenderContext::current();
        if (c != before) {
            ++switches;
            // Counts a switch when either side draws through another context's GL context:
            // throughRoot_ to childB_ counts here, root_ to childA_ only in the total.
            if (!c->hasOwnGlContext() || !before->hasOwnGlContext()) ++reapplyingSwitches;
        }
        // The state is compared after each change of context, and otherwise at every seventh step:
        // a fault introduced at step 8 shows up at step 14 at the latest.
        if (c == before && i % 7 != 0) continue;
        // Strictness follows the context that is current now, not the one before the step.
        const auto diff = diffWithGL(c->state(), lenient(c));
        if (!diff.empty()) {
            std::ostringstream report;
            report << "seed " << GetParam() << ", step " << i << ", context " << c->id()
                   << "\nlast calls:";
            for (const auto& r : recent) report << "\n  " << r;
            report << "\ndifferences:";
            for (const auto& line : diff) report << "\n  " << line;
            // Ends the run at the first difference, since later steps would only repeat or blur
            // it.
            FAIL() << report.str();
        }
    }
    // The run must have crossed both kinds of switch many times to mean anything.
    EXPECT_GT(switches, 150);
    // About 4000 * 2 / 26 = 308 steps ask for a switch, and 3 in 4 of them pick another context,
    // giving roughly 230. Half of the ordered pairs involve throughRoot_, so about 115 are
    // expected here; both limits leave room for the spread between seeds.
    EXPECT_GT(reapplyingSwitches, 50);
}

// Each seed becomes a test of its own, so a failing one can be run alone.
INSTANTIATE_TEST_SUITE_P(Seeds, ShadowProperty, ::testing::Values(1u, 2u, 3u, 20240611u));

}  // namespace
}  // namespace velto::test
