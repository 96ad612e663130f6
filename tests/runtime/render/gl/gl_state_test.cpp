// The GL state shadow against real GL: scripted wrapper sequences, what a switch between records
// issues, texture lookups and the references the shadow holds on texture objects.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/script/bound_object.h"
#include "tests/support/render_fixture.h"

namespace velto::test {
namespace {

// Each test gets a new root, so changes to the record made by one test do not reach the next.
class GlStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<TestScreenContext>(16, 16);
        ASSERT_TRUE(root_->ok()) << root_->error();
    }
    void TearDown() override { root_.reset(); }

    // Looks up the current context on each call, so the result follows a makeCurrent() or a newly
    // built child. A reference kept from before still means the old context's record.
    GLStateRecord& record() { return RenderContext::current()->state(); }

    std::unique_ptr<TestScreenContext> root_;
};

// check looks only at single record fields; the comparison with GL is made for every script by the
// loop at the end of the test.
struct Script {
    const char* name;
    std::function<void()> run;
    std::function<void(const GLStateRecord&)> check;
};

// The scripts run one after another in the same context with no reset, so state adds up and their
// order matters. A check may rely only on what its own script set or what no earlier one changed:
// unitsInUse is expected to be 3, later 5, and a script that activated a higher unit before them
// would break both.
TEST_F(GlStateTest, ScriptedSequencesLeaveTheRecordEqualToGl) {
    const int units = record().textureUnitCount;
    const std::vector<Script> scripts = {
        {"presenter-like setup",
         [] {
             const GLuint buffer = GLState::genBuffer();
             GLState::bindBuffer(GL_ARRAY_BUFFER, buffer);
             static const float quad[16] = {};
             // Needs the buffer bound just above, since bufferData acts on whatever the target
             // holds.
             GLState::bufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
             GLState::clearColor(0.25f, 0.5f, 0.75f, 1);
             GLState::enable(GL_CULL_FACE);
             GLState::cullFace(GL_FRONT);
             GLState::disable(GL_DITHER);
             GLState::enableVertexAttribArray(0);
             GLState::enableVertexAttribArray(1);
             GLState::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, 0);
             // Each vertex has two floats for attribute 0 and two for attribute 1: 16 bytes in
             // all, the second pair starting at byte 8. The 16 floats of quad therefore make 4
             // vertices.
             GLState::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, 8);
         },
         [](const GLStateRecord& r) {
             EXPECT_NE(r.arrayBuffer, 0u);
             EXPECT_EQ(r.cullFaceMode, GLenum(GL_FRONT));
             EXPECT_EQ(r.vertexAttribs[1].offset, 8u);
         }},
        {"stencil faces, and a face that is none",
         [] {
             GLState::stencilFuncSeparate(GL_FRONT, GL_LESS, 3, 0x0F);
             GLState::stencilOpSeparate(GL_BACK, GL_ZERO, GL_INCR, GL_INVERT);
             GLState::stencilMaskSeparate(GL_FRONT_AND_BACK, 0x3C);
             GLState::stencilMaskSeparate(GL_ZERO, 0x01);  // refused by GL, not recorded
         },
         [](const GLStateRecord& r) {
             // Index 0 is the front face and 1 the back. Only the front function was set, so the
             // back one still has GL's default, GL_ALWAYS.
             EXPECT_EQ(r.stencilFunc[0], GLenum(GL_LESS));
             EXPECT_EQ(r.stencilFunc[1], GLenum(GL_ALWAYS));
             // The operations are given as stencil fail, depth fail, pass, so GL_INCR lands in the
             // depth-fail field of the back face; the front keeps GL_KEEP.
             EXPECT_EQ(r.stencilZFail[1], GLenum(GL_INCR));
             EXPECT_EQ(r.stencilFail[0], GLenum(GL_KEEP));
             EXPECT_EQ(r.stencilWriteMask[0], 0x3Cu);
             EXPECT_EQ(r.stencilWriteMask[1], 0x3Cu);
         }},
        {"active texture one past the last unit",
         [units] {
             GLState::activeTexture(GL_TEXTURE2);
             // Units run from 0 to units - 1, so this is the first invalid one. The check expects
             // unit 2 to remain active.
             GLState::activeTexture(GLenum(GL_TEXTURE0 + units));
         },
         [](const GLStateRecord& r) {
             EXPECT_EQ(r.activeUnit, 2u);
             // One more than the highest unit index made active so far: unit 2 gives 3.
             EXPECT_EQ(r.unitsInUse, 3u);
         }},
        {"a buffer bound to both targets, then deleted",
         [] {
             const GLuint keep = GLState::genBuffer();
             const GLuint gone = GLState::genBuffer();
             GLState::bindBuffer(GL_ARRAY_BUFFER, gone);
             GLState::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, gone);
             GLState::deleteBuffer(keep);  // bound nowhere: nothing changes
             // Checked here rather than in the check function, because the next call clears the
             // binding and the effect of deleting keep could no longer be seen.
             EXPECT_EQ(GLStateRecord::current()->arrayBuffer, gone);
             GLState::deleteBuffer(gone);
         },
         [](const GLStateRecord& r) {
             EXPECT_EQ(r.arrayBuffer, 0u);
             EXPECT_EQ(r.elementArrayBuffer, 0u);
         }},
        {"a texture bound on two units, then deleted",
         [] {
             const GLuint keep = GLState::genTexture();
             const GLuint gone = GLState::genTexture();
             GLState::activeTexture(GL_TEXTURE0);
             GLState::bindTexture(GL_TEXTURE_2D, gone);
             GLState::activeTexture(GL_TEXTURE3);
             GLState::bindTexture(GL_TEXTURE_2D, gone);
             GLState::bindTexture(GL_TEXTURE_CUBE_MAP, keep);
             // Unit 3 is active at this point, yet the name must also vanish from unit 0, so the
             // deletion has to reach units that are not active.
             GLState::deleteTexture(gone);
         },
         [](const GLStateRecord& r) {
             EXPECT_EQ(r.textureUnits[0].names[0], 0u);
             EXPECT_EQ(r.textureUnits[3].names[0], 0u);
             // Slot 0 holds the 2D name and slot 1 the cube name; the cube texture on the same
             // unit must survive the deletion.
             EXPECT_NE(r.textureUnits[3].names[1], 0u);
         }},
        {"blend one way, then the other",
         [] {
             GLState::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
             // Sets all four factors to values other than those of the call before, so a field
             // left over from blendFunc would show.
             GLState::blendFuncSeparate(GL_ONE, GL_ZERO, GL_DST_ALPHA, GL_ONE);
         },
         [](const GLStateRecord& r) {
             EXPECT_EQ(r.blendSrcRGB, GLenum(GL_ONE));
             EXPECT_EQ(r.blendDstRGB, GLenum(GL_ZERO));
             EXPECT_EQ(r.blendSrcAlpha, GLenum(GL_DST_ALPHA));
             EXPECT_EQ(r.blendDstAlpha, GLenum(GL_ONE));
         }},
        {"pixel store, tracked and not",
         [] {
             GLState::pixelStorei(GL_PACK_ALIGNMENT, 1);
             GLState::pixelStorei(GL_UNPACK_ALIGNMENT, 8);
             // Zero is GL's default for this setting, so later uploads are not affected.
             GLState::pixelStorei(0x0CF2 /* UNPACK_ROW_LENGTH */, 0);
         },
         [](const GLStateRecord& r) {
             EXPECT_EQ(r.packAlignment, 1);
             EXPECT_EQ(r.unpackAlignment, 8);
         }},
        {"textures of all four targets on two units",
         [] {
             const GLenum targets[] = {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, kGlTexture3D,
                                       kGlTexture2DArray};
             for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE4}) {
                 GLState::activeTexture(unit);
                 // A new name for each bind, because a texture cannot move to a second target
                 // after its first one.
                 for (GLenum target : targets) GLState::bindTexture(target, GLState::genTexture());
             }
             GLState::bindTexture(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 99);  // not a bind target
         },
         [](const GLStateRecord& r) {
             // Unit 4 is the highest made active, so the count is 5 although not all units below
             // it hold textures.
             EXPECT_EQ(r.unitsInUse, 5u);
             for (int t = 0; t < 4; ++t) EXPECT_NE(r.textureUnits[4].names[t], 0u);
         }},
        {"viewport, scissor, colour mask, front face",
         [] {
             // The eight numbers all differ, so swapped components or a mix-up of the two
             // rectangles would be noticed.
             GLState::viewport(1, 2, 3, 4);
             GLState::scissor(5, 6, 7, 8);
             GLState::enable(GL_SCISSOR_TEST);
             GLState::colorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
             GLState::frontFace(GL_CW);
         },
         [](const GLStateRecord& r) {
             EXPECT_EQ(r.viewport[3], 4);
             EXPECT_EQ(r.scissor[0], 5);
             EXPECT_EQ(r.colorMask[1], 0);
             EXPECT_EQ(r.enabled[GLStateRecord::kScissorTest], 1);
         }},
        {"attribute index past the last one",
         [] {
             GLState::enableVertexAttribArray(64);
             // Index 64 is past the end of the attribute list; the check makes sure the record did
             // not grow to fit it and still has 16 entries.
             GLState::vertexAttribPointer(64, 3, GL_FLOAT, GL_FALSE, 12, 4);
         },
         [](const GLStateRecord& r) { EXPECT_EQ(r.vertexAttribs.size(), 16u); }},
    };
    // A local object, so it is gone before TearDown() releases the root it was built on.
    RenderContext child(root_.get(), 1);
    // The cast gives both list entries one type; without it the type of the braced list could not
    // be deduced.
    for (RenderContext* context : {static_cast<RenderContext*>(root_.get()), &child}) {
        for (const Script& script : scripts) {
            // Names the script and context in failures raised inside run and check too, whose own
            // lines do not tell which context was current.
            SCOPED_TRACE(std::string(script.name) + " in context " + std::to_string(context->id()));
            context->makeCurrent();
            script.run();
            script.check(record());
            // Compared without leniency, unlike the records that are laid over one another on a
            // single GL context in the tests below.
            const auto diff = diffWithGL(record());
            EXPECT_TRUE(diff.empty()) << ::testing::PrintToString(diff);
        }
    }
}

TEST_F(GlStateTest, FreshRecordOverAnotherIssuesOnlyBindsProgramAndDifferences) {
    // Moves the root away from the defaults, so that laying a new record over it has differences
    // to undo.
    GLState::bindBuffer(GL_ARRAY_BUFFER, GLState::genBuffer());
    GLState::disable(GL_DITHER);
    GLState::viewport(0, 0, 16, 16);
    GLState::colorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
    auto fresh = GLStateRecord::create();
    GLStateRecord::createVertexAttribs(*fresh);

    // Starts after the set-up calls, so the list holds only what applyOver() issues.
    CallTrace trace;
    // The first argument is the state wanted, the second the state GL is in now. The element
    // buffer and renderbuffer binds are expected though neither was changed here; glEnable turns
    // dithering back on and glColorMask restores the mask. No glViewport is expected.
    GLStateRecord::applyOver(*fresh, &record());
    EXPECT_EQ(trace.calls, (std::vector<std::string>{
                               "glBindBuffer", "glBindBuffer", "glBindFramebuffer",
                               "glBindRenderbuffer", "glUseProgram", "glEnable", "glColorMask"}));
    // Lenient because both records describe the same GL context, where texture names and pointers
    // of disabled attributes may stay behind.
    EXPECT_TRUE(diffWithGL(*fresh, /*lenient=*/true).empty());
    GLStateRecord::applyOver(record(), fresh.get());  // GL back to the root's record
    EXPECT_TRUE(diffWithGL(record()).empty());
}

TEST_F(GlStateTest, SwitchReappliesEveryUnitUpToTheHighestMadeActive) {
    const GLuint t0 = GLState::genTexture(), t3 = GLState::genTexture();
    GLState::activeTexture(GL_TEXTURE0);
    GLState::bindTexture(GL_TEXTURE_2D, t0);
    GLState::activeTexture(GL_TEXTURE3);
    GLState::bindTexture(GL_TEXTURE_2D, t3);
    EXPECT_EQ(record().unitsInUse, 4u);

    auto fresh = GLStateRecord::create();
    GLStateRecord::createVertexAttribs(*fresh);
    // Brings GL to the fresh state before the trace begins; only the way back to the root's record
    // is counted.
    GLStateRecord::applyOver(*fresh, &record());
    CallTrace trace;
    GLStateRecord::applyOver(record(), fresh.get());
    // Units 1 and 2 have nothing to bind and are left alone; unit 3 ends active.
    EXPECT_EQ(trace.count("glActiveTexture"), 2u);
    // One bind for t0 on unit 0 and one for t3 on unit 3; empty targets cost no call. Unit 3 comes
    // last and is also the one to leave active, so two glActiveTexture calls are enough.
    EXPECT_EQ(trace.count("glBindTexture"), 2u);
    EXPECT_TRUE(diffWithGL(record()).empty());
}

TEST_F(GlStateTest, BlendFuncIsRecordedForBothChannelsAndReappliedOnce) {
    GLState::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(record().blendSrcRGB, GLenum(GL_SRC_ALPHA));
    EXPECT_EQ(record().blendSrcAlpha, GLenum(GL_SRC_ALPHA));
    EXPECT_EQ(record().blendDstRGB, GLenum(GL_ONE_MINUS_SRC_ALPHA));
    EXPECT_EQ(record().blendDstAlpha, GLenum(GL_ONE_MINUS_SRC_ALPHA));
    auto fresh = GLStateRecord::create();
    GLStateRecord::createVertexAttribs(*fresh);
    GLStateRecord::applyOver(*fresh, &record());
    CallTrace trace;
    GLStateRecord::applyOver(record(), fresh.get());
    // Factors set through blendFunc come back through the separate form, one call covering colour
    // and alpha.
    EXPECT_EQ(trace.count("glBlendFuncSeparate"), 1u);
    EXPECT_TRUE(diffWithGL(record()).empty());
}

// The cube is bound on unit 5 only, so a lookup that confuses units or targets returns 0 instead
// of its name.
TEST_F(GlStateTest, BoundTextureTakesUnitsAsIndexOrEnumAndFaceTargetsAsTheCube) {
    const GLuint cube = GLState::genTexture();
    GLState::activeTexture(GL_TEXTURE5);
    GLState::bindTexture(GL_TEXTURE_CUBE_MAP, cube);
    struct Case {
        GLenum unit, target;
        uint32_t expected;
    };
    const Case cases[] = {
        {5, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, cube},
        {GL_TEXTURE5, GL_TEXTURE_CUBE_MAP, cube},
        {GL_TEXTURE5, GL_TEXTURE_CUBE_MAP_POSITIVE_X, cube},
        {GL_TEXTURE5, GL_TEXTURE_2D, 0},
        {5, GL_RENDERBUFFER, 0},                                    // not a texture target
        {GLenum(GL_TEXTURE0 + record().textureUnitCount), GL_TEXTURE_CUBE_MAP, 0},  // no unit
    };
    // The lookups go to the current record, which still is the root's, and refused units or
    // targets answer 0.
    for (const Case& c : cases) {
        EXPECT_EQ(GLStateRecord::boundTexture(c.unit, c.target), c.expected)
            << "unit " << c.unit << " target " << c.target;
    }
}

// A texture object as the shadow sees one: reference counted, and telling when it dies.
class FakeTexture : public BoundObject {
public:
    explicit FakeTexture(bool* destroyed) : destroyed_(destroyed) {}
    ~FakeTexture() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

// Follows the count through each way of taking and releasing a reference. The test owns one
// reference from construction on, so a count of 1 means that no record holds the texture.
TEST_F(GlStateTest, TextureObjectsAreHeldUntilReplacedForgottenOrTheRecordGoes) {
    bool destroyed = false;
    auto* texture = new FakeTexture(&destroyed);
    {
        // No makeCurrent() follows, so the test relies on the child being current once built; the
        // count after this block depends on the references being in the child's record.
        RenderContext child(root_.get(), 1);
        GLState::activeTexture(GL_TEXTURE1);
        GLState::bindTexture(GL_TEXTURE_2D, 11);
        GLStateRecord::setBoundTexture(GL_TEXTURE_CUBE_MAP, texture, 42);
        EXPECT_EQ(record().textureUnits[1].names[1], 42u);
        EXPECT_EQ(record().textureUnits[1].names[0], 11u);  // the 2D slot is untouched
        EXPECT_EQ(texture->refCount(), 2u);

        GLState::activeTexture(GL_TEXTURE2);
        // The same object on a second unit takes a second reference: the test's own, unit 1 and
        // unit 2 make 3.
        GLStateRecord::setBoundTexture(GL_TEXTURE_CUBE_MAP, texture, 42);
        GLState::bindTexture(GL_TEXTURE_CUBE_MAP, 7);  // a name alone leaves the object held
        EXPECT_EQ(texture->refCount(), 3u);

        // Lets go on all units at once, not only the active one: the count falls from 3 to 1.
        GLStateRecord::forgetTexture(texture);
        EXPECT_EQ(texture->refCount(), 1u);
        EXPECT_EQ(record().textureUnits[1].names[1], 42u);  // names stay

        GLStateRecord::setBoundTexture(GL_TEXTURE_2D, texture, 42);
        GLStateRecord::setBoundTexture(GL_TEXTURE_2D, nullptr, 42);  // replaced by none
        // Without an object the name passed along is not kept: 42 was given, 0 is recorded.
        EXPECT_EQ(record().textureUnits[2].names[0], 0u);
        EXPECT_EQ(texture->refCount(), 1u);

        // Leaves one reference in place on purpose, so that the end of the block has something to
        // release.
        GLStateRecord::setBoundTexture(GL_TEXTURE_2D, texture, 42);
        EXPECT_EQ(texture->refCount(), 2u);
    }  // the child's record goes and lets go of the texture
    EXPECT_EQ(texture->refCount(), 1u);
    EXPECT_FALSE(destroyed);
    // Gives up the test's own reference, the last one, which destroys the object.
    texture->dropRef();
    EXPECT_TRUE(destroyed);
}

TEST_F(GlStateTest, ActiveAttributeAndUniformQueriesAndInfoLogs) {
    // Both attributes and the uniform feed the output, coord by way of v. A linker may drop unused
    // inputs, and they would then be missing from the active lists.
    const GLuint program = buildProgram(
        "attribute vec4 position; attribute vec2 coord; varying vec2 v; uniform vec4 tint; "
        "void main() { gl_Position = position + tint; v = coord; }",
        "precision mediump float; varying vec2 v; void main() { gl_FragColor = vec4(v, 0, 1); }");
    ASSERT_NE(program, 0u);
    GLState::ActiveInfo info;
    EXPECT_FALSE(GLState::getActiveAttrib(0, 0, info));
    std::vector<std::string> names;
    // Stops when the index passes the last active attribute. The break bounds the loop to six
    // rounds should the query never return false.
    for (GLuint i = 0; GLState::getActiveAttrib(program, i, info); ++i) {
        names.push_back(info.name);
        EXPECT_EQ(info.size, 1);
        if (i > 4) break;
    }
    // GL does not define the order of active attributes, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"coord", "position"}));
    EXPECT_FALSE(GLState::getActiveAttrib(program, 9, info));
    // A failed query leaves the name empty, so a result from an earlier query cannot be taken for
    // an answer.
    EXPECT_TRUE(info.name.empty());
    // tint is the only uniform in either shader, so it must be at index 0.
    ASSERT_TRUE(GLState::getActiveUniform(program, 0, info));
    EXPECT_EQ(info.name, "tint");
    EXPECT_EQ(info.type, GLenum(GL_FLOAT_VEC4));

    const GLuint bad = GLState::createShader(GL_FRAGMENT_SHADER);
    const char* source = "void main() { nonsense; }";
    GLState::shaderSource(bad, 1, &source);
    GLState::compileShader(bad);
    // The wording of compile errors differs between drivers, so only the undeclared identifier is
    // looked for.
    EXPECT_NE(GLState::getShaderInfoLog(bad).find("nonsense"), std::string::npos);
    GLState::deleteShader(bad);
    GLState::deleteProgram(program);
    // The refused queries above can leave GL errors set. glGetError returns one flag per call,
    // hence the loop.
    while (glGetError() != GL_NO_ERROR) {
    }
}

}  // namespace
}  // namespace velto::test
