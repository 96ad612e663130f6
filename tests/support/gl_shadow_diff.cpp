/*
 * Checks a recorded GL state against the live context by querying GL for the matching values and
 * collecting a line of text for each mismatch. Most values go through getInt and Differ, which
 * share one output vector; clear colours are compared as floats on their own. Pending GL errors
 * are dropped before the first query, so that an error found at the end belongs to the comparison
 * itself. The texture queries have to move the active unit, which is put back before the rest is
 * read.
 */
#include "tests/support/gl_shadow_diff.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace velto::test {

namespace {

class Differ {
public:
    explicit Differ(std::vector<std::string>& out) : out_(out) {}
    // Both sides are widened to 64 bits before comparing, so differing signedness can't hide a
    // mismatch: an unsigned 0xFFFFFFFF is 4294967295 here and doesn't equal a GL value of -1.
    template <typename A, typename B>
    void eq(const std::string& what, A recorded, B gl) {
        if (static_cast<int64_t>(recorded) == static_cast<int64_t>(gl)) return;
        std::ostringstream s;
        s << what << ": recorded " << static_cast<int64_t>(recorded) << ", GL "
          << static_cast<int64_t>(gl);
        out_.push_back(s.str());
    }

private:
    std::vector<std::string>& out_;
};

// A query that GL rejects leaves v at 0 and raises an error, which the check at the end of
// diffWithGL reports.
GLint getInt(GLenum pname) {
    GLint v = 0;
    glGetIntegerv(pname, &v);
    return v;
}

}  // namespace

std::vector<std::string> diffWithGL(const GLStateRecord& r, bool lenient) {
    std::vector<std::string> out;
    Differ d(out);
    // GL keeps an error until it is read, so errors left by earlier calls would otherwise be
    // blamed on the queries below.
    while (glGetError() != GL_NO_ERROR) {
    }
    d.eq("ARRAY_BUFFER", r.arrayBuffer, getInt(GL_ARRAY_BUFFER_BINDING));
    d.eq("ELEMENT_ARRAY_BUFFER", r.elementArrayBuffer, getInt(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    d.eq("FRAMEBUFFER", r.framebuffer, getInt(GL_FRAMEBUFFER_BINDING));
    d.eq("RENDERBUFFER", r.renderbuffer, getInt(GL_RENDERBUFFER_BINDING));
    d.eq("CURRENT_PROGRAM", r.program, getInt(GL_CURRENT_PROGRAM));
    const GLint active = getInt(GL_ACTIVE_TEXTURE);
    // The record holds a unit index where GL reports an enum: GL_TEXTURE2 is compared as 2.
    d.eq("ACTIVE_TEXTURE", r.activeUnit, active - GL_TEXTURE0);

    // The order has to match the slots of unit.names, since t indexes both.
    static const GLenum bindings[4] = {GL_TEXTURE_BINDING_2D, GL_TEXTURE_BINDING_CUBE_MAP,
                                       0x806A /* TEXTURE_BINDING_3D */,
                                       0x8C1D /* TEXTURE_BINDING_2D_ARRAY */};
    for (size_t u = 0; u < r.textureUnits.size(); ++u) {
        const auto& unit = r.textureUnits[u];
        // Binding queries answer for the active unit, so each unit has to be selected before it is
        // read.
        glActiveTexture(GLenum(GL_TEXTURE0 + u));
        for (int t = 0; t < 4; ++t) {
            // Only empty slots are skipped; a recorded non-zero name has to match in lenient mode
            // too.
            if (lenient && unit.names[t] == 0) continue;
            const GLint gl = getInt(bindings[t]);
            d.eq("unit " + std::to_string(u) + " target " + std::to_string(t), unit.names[t], gl);
        }
    }
    // Puts the caller's unit back; otherwise the last unit visited would stay active and the
    // record would no longer match GL.
    glActiveTexture(GLenum(active));

    // The order has to match the indices of r.enabled. An entry missing from this list would be 0,
    // which glIsEnabled rejects with an error.
    static const GLenum caps[GLStateRecord::kCapabilityCount] = {
        GL_BLEND,           GL_CULL_FACE,           GL_DEPTH_TEST,
        GL_DITHER,          GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
        GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST,        GL_STENCIL_TEST};
    for (int i = 0; i < GLStateRecord::kCapabilityCount; ++i)
        d.eq("enabled " + std::to_string(i), r.enabled[i], glIsEnabled(caps[i]));

    d.eq("BLEND_SRC_RGB", r.blendSrcRGB, getInt(GL_BLEND_SRC_RGB));
    d.eq("BLEND_SRC_ALPHA", r.blendSrcAlpha, getInt(GL_BLEND_SRC_ALPHA));
    d.eq("BLEND_DST_RGB", r.blendDstRGB, getInt(GL_BLEND_DST_RGB));
    d.eq("BLEND_DST_ALPHA", r.blendDstAlpha, getInt(GL_BLEND_DST_ALPHA));

    d.eq("STENCIL_FUNC", r.stencilFunc[0], getInt(GL_STENCIL_FUNC));
    d.eq("STENCIL_BACK_FUNC", r.stencilFunc[1], getInt(GL_STENCIL_BACK_FUNC));
    // GL reports the reference clamped to what the bound framebuffer's stencil can hold.
    const int stencilBits = std::clamp(getInt(GL_STENCIL_BITS), 0, 30);
    // With 8 stencil bits the limit is 255, so a recorded 300 is compared as 255; with no stencil
    // buffer every reference compares as 0. The cap of 30 bits above keeps the shift within int.
    auto ref = [&](int32_t recorded) { return std::clamp(recorded, 0, (1 << stencilBits) - 1); };
    d.eq("STENCIL_REF", ref(r.stencilRef[0]), getInt(GL_STENCIL_REF));
    d.eq("STENCIL_BACK_REF", ref(r.stencilRef[1]), getInt(GL_STENCIL_BACK_REF));
    // glGetIntegerv saturates masks above INT_MAX, and Mesa starts a context with the masks
    // at 0xFF (all ones for an 8-bit stencil buffer) where the record has all 32 bits set.
    auto stencilMask = [&](const char* what, uint32_t recorded, GLenum pname) {
        const GLint gl = getInt(pname);
        // Accepts just this pair. A recorded 0xFFFFFFFF against any other value still goes through
        // the comparison below.
        if (recorded == 0xFFFFFFFFu && gl == 0xFF) return;
        // A recorded 0x80000000 is compared as 0x7FFFFFFF, the largest value GL can report through
        // a GLint.
        d.eq(what, std::min<uint32_t>(recorded, 0x7FFFFFFF), gl);
    };
    stencilMask("STENCIL_VALUE_MASK", r.stencilValueMask[0], GL_STENCIL_VALUE_MASK);
    stencilMask("STENCIL_BACK_VALUE_MASK", r.stencilValueMask[1], GL_STENCIL_BACK_VALUE_MASK);
    stencilMask("STENCIL_WRITEMASK", r.stencilWriteMask[0], GL_STENCIL_WRITEMASK);
    stencilMask("STENCIL_BACK_WRITEMASK", r.stencilWriteMask[1], GL_STENCIL_BACK_WRITEMASK);
    d.eq("STENCIL_FAIL", r.stencilFail[0], getInt(GL_STENCIL_FAIL));
    d.eq("STENCIL_BACK_FAIL", r.stencilFail[1], getInt(GL_STENCIL_BACK_FAIL));
    d.eq("STENCIL_PASS_DEPTH_FAIL", r.stencilZFail[0], getInt(GL_STENCIL_PASS_DEPTH_FAIL));
    d.eq("STENCIL_BACK_PASS_DEPTH_FAIL", r.stencilZFail[1],
         getInt(GL_STENCIL_BACK_PASS_DEPTH_FAIL));
    d.eq("STENCIL_PASS_DEPTH_PASS", r.stencilZPass[0], getInt(GL_STENCIL_PASS_DEPTH_PASS));
    d.eq("STENCIL_BACK_PASS_DEPTH_PASS", r.stencilZPass[1],
         getInt(GL_STENCIL_BACK_PASS_DEPTH_PASS));

    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // Compared exactly and without Differ, whose integer cast would turn both 0.25 and 0.75 into
    // 0.
    for (int i = 0; i < 4; ++i)
        if (clear[i] != r.clearColor[i])
            out.push_back("COLOR_CLEAR_VALUE[" + std::to_string(i) + "]: recorded " +
                          std::to_string(r.clearColor[i]) + ", GL " + std::to_string(clear[i]));
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (int i = 0; i < 4; ++i)
        d.eq("COLOR_WRITEMASK[" + std::to_string(i) + "]", r.colorMask[i], mask[i]);

    GLint box[4] = {};
    // GL refuses negative sizes, so a record with one can't describe a box that GL holds, and the
    // comparison is skipped. The viewport below follows the same rule.
    if (r.scissor[2] >= 0 && r.scissor[3] >= 0) {
        glGetIntegerv(GL_SCISSOR_BOX, box);
        for (int i = 0; i < 4; ++i)
            d.eq("SCISSOR_BOX[" + std::to_string(i) + "]", r.scissor[i], box[i]);
    }
    if (r.viewport[2] >= 0 && r.viewport[3] >= 0) {
        glGetIntegerv(GL_VIEWPORT, box);
        for (int i = 0; i < 4; ++i)
            d.eq("VIEWPORT[" + std::to_string(i) + "]", r.viewport[i], box[i]);
    }
    d.eq("CULL_FACE_MODE", r.cullFaceMode, getInt(GL_CULL_FACE_MODE));
    d.eq("FRONT_FACE", r.frontFace, getInt(GL_FRONT_FACE));
    d.eq("PACK_ALIGNMENT", r.packAlignment, getInt(GL_PACK_ALIGNMENT));
    d.eq("UNPACK_ALIGNMENT", r.unpackAlignment, getInt(GL_UNPACK_ALIGNMENT));

    // The record decides how many attributes are read; an index past GL's own limit raises an
    // error that is reported at the end.
    for (size_t i = 0; i < r.vertexAttribs.size(); ++i) {
        const auto& a = r.vertexAttribs[i];
        const std::string name = "attrib " + std::to_string(i) + " ";
        GLint v = 0;
        glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &v);
        d.eq(name + "enabled", a.enabled, v);
        glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_SIZE, &v);
        d.eq(name + "size", a.size, v);
        glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_TYPE, &v);
        d.eq(name + "type", a.type, v);
        glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &v);
        d.eq(name + "normalized", a.normalized, v);
        glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_STRIDE, &v);
        d.eq(name + "stride", a.stride, v);
        void* pointer = nullptr;
        glGetVertexAttribPointerv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        // GL hands the attribute's offset back as a pointer, so it is turned into an integer to
        // compare with the recorded one.
        d.eq(name + "offset", a.offset, reinterpret_cast<uintptr_t>(pointer));
    }
    // Without this check a rejected query could pass as a match with a recorded 0. The code is
    // printed in decimal: GL_INVALID_ENUM (0x0500) appears as 1280.
    if (GLenum e = glGetError(); e != GL_NO_ERROR)
        out.push_back("GL error while reading the state: " + std::to_string(e));
    return out;
}

}  // namespace velto::test
