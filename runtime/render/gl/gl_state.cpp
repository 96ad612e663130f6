/*
 * Keeps a CPU-side shadow of OpenGL state and wraps the GL calls that change it. A wrapper in
 * GLState records its call in the optional trace, issues it, and, where the state is one a
 * GLStateRecord tracks, writes the same value into the current record. When
 * GLStateRecord::makeCurrent switches records with apply set, applyOver uses the outgoing record
 * as its picture of what GL holds and sends mainly the differences, so a tracked value changed
 * behind the wrappers' back can be missed by the next switch. The current record, the draw-call
 * counters, the trace and the upload-failure hook are plain globals without locking, so callers
 * must stay on one thread.
 */
#include "runtime/render/gl/gl_state.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/core/script/bound_object.h"
#include "runtime/render/gl/render_context.h"

namespace velto {

namespace {

// Not owned: makeCurrent points it at a record and that record's destructor clears it. While it is
// null the wrappers still call GL but record nothing.
GLStateRecord* gCurrentRecord = nullptr;
uint32_t gDrawCalls = 0;
uint32_t gPreviousFrameDrawCalls = 0;
// Owned by whoever passed it to setCallTrace; null turns tracing off.
std::vector<std::string>* gTrace = nullptr;
// Test hook: texture uploads still to fail with GL_OUT_OF_MEMORY, and whether getError owes one.
int gFailingUploads = 0;
// A single flag, not a count: three failed uploads in a row before the next getError still yield
// one GL_OUT_OF_MEMORY.
bool gOutOfMemoryPending = false;

// Appends the name before the GL call is made, so the trace shows what was attempted and in what
// order, including calls that GL then rejects.
inline void trace(const char* name) {
    if (gTrace) gTrace->emplace_back(name);
}

// The position here is the index into GLStateRecord::enabled: GL_SCISSOR_TEST, for instance, is
// slot 7. applyEnables and capabilityIndex both read this table, so a new capability needs an
// entry here and a larger kCapabilityCount together.
constexpr GLenum kCapabilities[GLStateRecord::kCapabilityCount] = {
    GL_BLEND,           GL_CULL_FACE,       GL_DEPTH_TEST,
    GL_DITHER,          GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
    GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST,    GL_STENCIL_TEST,
};

// Inverse of GLStateRecord::targetSlot: the entry at slot t is the target that names[t] and
// objects[t] belong to. applyOver binds through it, so a different order would bind names to the
// wrong targets.
constexpr GLenum kTextureTargets[GLTextureUnitRecord::kTargetCount] = {
    GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, kGlTexture3D, kGlTexture2DArray};
// Checks only the two ends of the mapping; the order of the cube map and 3D slots between them has
// to be kept in step by hand.
static_assert(GLStateRecord::targetSlot(GL_TEXTURE_2D) == 0 && GLStateRecord::targetSlot(kGlTexture2DArray) == 3);

// Index 0 is front and 1 is back, matching the bit numbers of faceBits and the two-element stencil
// arrays of the record.
constexpr GLenum kFaceEnums[2] = {GL_FRONT, GL_BACK};

// Which faces a face enum names: bit 0 front, bit 1 back.
int faceBits(GLenum face) {
    // An unknown enum gives 0, so the stencil setters change no face in the record, just as GL
    // rejects such a call with an error and keeps its state.
    switch (face) {
    case GL_FRONT: return 1;
    case GL_BACK: return 2;
    case GL_FRONT_AND_BACK: return 3;
    default: return 0;
    }
}

// Null when no record is current or the index is past the attributes the record holds, which
// includes a record whose createVertexAttribs has not run. The callers then skip the recording but
// have already made the GL call.
GLVertexAttribRecord* attribute(GLuint index) {
    if (!gCurrentRecord || index >= gCurrentRecord->vertexAttribs.size()) return nullptr;
    return &gCurrentRecord->vertexAttribs[index];
}

}  // namespace

// ---- Record operations ------------------------------------------------------------------------

std::unique_ptr<GLStateRecord> GLStateRecord::create() {
    // Needs a live GL context, because the number of units comes from the driver. Attributes are
    // not sized here; createVertexAttribs does that in a separate step.
    std::unique_ptr<GLStateRecord> record(new GLStateRecord());
    GLint units = 0;
    trace("glGetIntegerv");
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    // At least one unit is kept even if the query leaves 0, so unit 0 can be recorded.
    record->textureUnitCount = std::max(units, 1);
    record->textureUnits.resize(size_t(record->textureUnitCount));
    return record;
}

// Asks the driver for the attribute count and resets each attribute to its default, so calling it
// again discards what was recorded. A failed query leaves count at 0 and the record without
// attributes.
void GLStateRecord::createVertexAttribs(GLStateRecord& record) {
    GLint count = 0;
    trace("glGetIntegerv");
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &count);
    record.vertexAttribCount = std::max(count, 0);
    record.vertexAttribs.assign(size_t(record.vertexAttribCount), GLVertexAttribRecord{});
}

// Runs the destructor and leaves the caller's pointer null; an already null pointer is fine.
void GLStateRecord::destroy(std::unique_ptr<GLStateRecord>& record) { record.reset(); }

GLStateRecord::~GLStateRecord() {
    // Done before any reference is dropped, so that a static setter reached from a texture's
    // destructor finds no current record instead of this half-destroyed one.
    if (gCurrentRecord == this) gCurrentRecord = nullptr;
    // Empty every slot before the first release: a texture whose last reference goes here may
    // come back into the shadow from its destructor.
    std::vector<BoundObject*> held;
    for (auto& unit : textureUnits)
        for (auto*& object : unit.objects)
            if (object) held.push_back(std::exchange(object, nullptr));
    // The list has one entry for each slot that held a texture, so a texture bound in two slots
    // gives back both of its references.
    for (BoundObject* object : held) object->dropRef();
}

GLStateRecord* GLStateRecord::current() { return gCurrentRecord; }

// Returns at once when the record is already current, even with apply set. With apply false, or a
// null record, only the pointer moves and GL keeps its state; the caller then has to make sure GL
// really matches, for example because a different GL context has become current.
void GLStateRecord::makeCurrent(GLStateRecord* record, bool apply) {
    if (record == gCurrentRecord) return;
    // Must precede the assignment below: the old record is still needed as the description of what
    // GL holds now.
    if (apply && record) applyOver(*record, gCurrentRecord);
    gCurrentRecord = record;
}

void GLStateRecord::applyEnables(const GLStateRecord& next, const GLStateRecord* previous) {
    for (int i = 0; i < kCapabilityCount; ++i) {
        // Without a previous record nothing is known about GL, so each capability is sent
        // explicitly, either on or off.
        if (previous && previous->enabled[i] == next.enabled[i]) continue;
        if (next.enabled[i]) {
            trace("glEnable");
            glEnable(kCapabilities[i]);
        } else {
            trace("glDisable");
            glDisable(kCapabilities[i]);
        }
    }
}

// Brings GL from the state described by previous to the one described by next; a null previous
// means unknown, and the compared states are then all sent. Buffer, framebuffer, renderbuffer and
// program binds are sent on each switch without a comparison. Neither record is modified, and the
// calls go straight to GL since the wrappers would write into the outgoing record, which is still
// current.
void GLStateRecord::applyOver(const GLStateRecord& next, const GLStateRecord* previous) {
    const GLStateRecord* p = previous;
    trace("glBindBuffer");
    // Has to come before the attribute pointers at the end, because glVertexAttribPointer latches
    // the buffer bound to GL_ARRAY_BUFFER at the time of the call.
    glBindBuffer(GL_ARRAY_BUFFER, next.arrayBuffer);
    trace("glBindBuffer");
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, next.elementArrayBuffer);
    trace("glBindFramebuffer");
    glBindFramebuffer(GL_FRAMEBUFFER, next.framebuffer);
    trace("glBindRenderbuffer");
    glBindRenderbuffer(GL_RENDERBUFFER, next.renderbuffer);

    // A unit is touched only when it has a name to bind that GL does not hold; nothing is ever
    // unbound by a switch.
    uint32_t lastActive = p ? p->activeUnit : UINT32_MAX;
    // unitsInUse is one past the highest unit made active, which spares a scan of units that were
    // never selected; the min keeps it within the vector.
    const uint32_t units = std::min<uint32_t>(next.unitsInUse, uint32_t(next.textureUnits.size()));
    for (uint32_t u = 0; u < units; ++u) {
        const GLTextureUnitRecord& unit = next.textureUnits[u];
        const GLTextureUnitRecord* old =
            (p && u < p->textureUnits.size()) ? &p->textureUnits[u] : nullptr;
        bool needsWork = false;
        // Name 0 in next is not a reason to touch the unit, so a texture left there by the
        // previous record stays bound in GL. One differing name is enough to rebind every non-zero
        // name of the unit.
        for (int t = 0; t < GLTextureUnitRecord::kTargetCount; ++t)
            if (unit.names[t] != 0 && (!old || unit.names[t] != old->names[t])) needsWork = true;
        if (!needsWork) continue;
        trace("glActiveTexture");
        glActiveTexture(GL_TEXTURE0 + u);
        lastActive = u;
        for (int t = 0; t < GLTextureUnitRecord::kTargetCount; ++t) {
            if (unit.names[t] == 0) continue;
            trace("glBindTexture");
            glBindTexture(kTextureTargets[t], unit.names[t]);
        }
    }
    // The loop above leaves the last unit it touched active. If both records have unit 0 active
    // and only unit 1 needed a bind, lastActive is 1 here and unit 0 is selected again; if no unit
    // needed work, no call is made.
    if (lastActive != next.activeUnit) {
        trace("glActiveTexture");
        glActiveTexture(GL_TEXTURE0 + next.activeUnit);
    }

    trace("glUseProgram");
    glUseProgram(next.program);
    applyEnables(next, p);

    // GL takes the four factors in one call, so a change in any of them sends them all.
    if (!p || p->blendSrcRGB != next.blendSrcRGB || p->blendDstRGB != next.blendDstRGB ||
        p->blendSrcAlpha != next.blendSrcAlpha || p->blendDstAlpha != next.blendDstAlpha) {
        trace("glBlendFuncSeparate");
        glBlendFuncSeparate(next.blendSrcRGB, next.blendDstRGB, next.blendSrcAlpha,
                            next.blendDstAlpha);
    }
    // Front and back are compared and sent separately; when only the back reference value differs,
    // one call for GL_BACK goes out and the front is left alone.
    for (int f = 0; f < 2; ++f) {
        if (!p || p->stencilFunc[f] != next.stencilFunc[f] ||
            p->stencilRef[f] != next.stencilRef[f] ||
            p->stencilValueMask[f] != next.stencilValueMask[f]) {
            trace("glStencilFuncSeparate");
            glStencilFuncSeparate(kFaceEnums[f], next.stencilFunc[f], next.stencilRef[f],
                                  next.stencilValueMask[f]);
        }
    }
    for (int f = 0; f < 2; ++f) {
        if (!p || p->stencilWriteMask[f] != next.stencilWriteMask[f]) {
            trace("glStencilMaskSeparate");
            glStencilMaskSeparate(kFaceEnums[f], next.stencilWriteMask[f]);
        }
    }
    for (int f = 0; f < 2; ++f) {
        if (!p || p->stencilFail[f] != next.stencilFail[f] ||
            p->stencilZFail[f] != next.stencilZFail[f] ||
            p->stencilZPass[f] != next.stencilZPass[f]) {
            trace("glStencilOpSeparate");
            glStencilOpSeparate(kFaceEnums[f], next.stencilFail[f], next.stencilZFail[f],
                                next.stencilZPass[f]);
        }
    }
    // Compares bytes, not float values: 0.0 against -0.0 counts as a change, which costs at most a
    // redundant call.
    if (!p || std::memcmp(p->clearColor, next.clearColor, sizeof next.clearColor) != 0) {
        trace("glClearColor");
        glClearColor(next.clearColor[0], next.clearColor[1], next.clearColor[2],
                     next.clearColor[3]);
    }
    // colorMask stores each channel as 0 or 1, so this byte comparison does not see two different
    // spellings of true.
    if (!p || std::memcmp(p->colorMask, next.colorMask, sizeof next.colorMask) != 0) {
        trace("glColorMask");
        glColorMask(next.colorMask[0], next.colorMask[1], next.colorMask[2], next.colorMask[3]);
    }
    // A negative width or height marks a box that is not to be applied, and GL would reject it as
    // invalid anyway. A box with sizes of 0 or more is sent without a comparison, here and for the
    // viewport below.
    if (next.scissor[2] >= 0 && next.scissor[3] >= 0) {
        trace("glScissor");
        glScissor(next.scissor[0], next.scissor[1], next.scissor[2], next.scissor[3]);
    }
    if (next.viewport[2] >= 0 && next.viewport[3] >= 0) {
        trace("glViewport");
        glViewport(next.viewport[0], next.viewport[1], next.viewport[2], next.viewport[3]);
    }
    if (!p || p->cullFaceMode != next.cullFaceMode) {
        trace("glCullFace");
        glCullFace(next.cullFaceMode);
    }
    if (!p || p->frontFace != next.frontFace) {
        trace("glFrontFace");
        glFrontFace(next.frontFace);
    }
    if (!p || p->packAlignment != next.packAlignment) {
        trace("glPixelStorei");
        glPixelStorei(GL_PACK_ALIGNMENT, next.packAlignment);
    }
    if (!p || p->unpackAlignment != next.unpackAlignment) {
        trace("glPixelStorei");
        glPixelStorei(GL_UNPACK_ALIGNMENT, next.unpackAlignment);
    }
    for (size_t i = 0; i < next.vertexAttribs.size(); ++i) {
        const GLVertexAttribRecord& a = next.vertexAttribs[i];
        // An enabled attribute is sent in full even if both records agree, because the pointer
        // call also ties it to the array buffer bound above, which the field comparison further
        // down does not look at.
        if (a.enabled) {
            trace("glEnableVertexAttribArray");
            glEnableVertexAttribArray(GLuint(i));
            trace("glVertexAttribPointer");
            glVertexAttribPointer(GLuint(i), a.size, a.type, a.normalized, a.stride,
                                  reinterpret_cast<const void*>(a.offset));
            continue;
        }
        // Null also when the previous record has fewer attributes than this one, in which case the
        // attribute is treated as unknown and sent.
        const GLVertexAttribRecord* old =
            (p && i < p->vertexAttribs.size()) ? &p->vertexAttribs[i] : nullptr;
        // The disable is skipped only if the previous record already had the attribute off.
        if (!old || old->enabled) {
            trace("glDisableVertexAttribArray");
            glDisableVertexAttribArray(GLuint(i));
        }
        // A disabled attribute keeps its pointer in GL; bring it over too when it differs, so
        // that enabling it later without a new pointer call finds what the record says.
        if (!old || old->size != a.size || old->type != a.type ||
            old->normalized != a.normalized || old->stride != a.stride ||
            old->offset != a.offset) {
            trace("glVertexAttribPointer");
            glVertexAttribPointer(GLuint(i), a.size, a.type, a.normalized, a.stride,
                                  reinterpret_cast<const void*>(a.offset));
        }
    }
}

// Folds the six cube face enums, which GL numbers consecutively, into the cube map target, since
// textures are bound to the cube as a whole while uploads name one face. Other targets pass
// through unchanged.
GLenum GLStateRecord::textureTarget(GLenum target) {
    if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
        return GL_TEXTURE_CUBE_MAP;
    return target;
}

// Answers from the record without asking GL; 0 means nothing bound, no current record, an
// untracked target or a unit out of range.
uint32_t GLStateRecord::boundTexture(GLenum unit, GLenum target) {
    if (!gCurrentRecord) return 0;
    // Accepts both forms of a unit: GL_TEXTURE0 + 3 and plain 3 both give index 3.
    const uint32_t index = unit >= GL_TEXTURE0 ? unit - GL_TEXTURE0 : unit;
    const int slot = targetSlot(textureTarget(target));
    if (slot < 0 || index >= gCurrentRecord->textureUnits.size()) return 0;
    return gCurrentRecord->textureUnits[index].names[slot];
}

// Records a bind on the active unit by name alone. The slot's object pointer and its reference are
// left as they are; setBoundTexture is the one that replaces those.
void GLStateRecord::setBoundTextureName(GLenum target, uint32_t name) {
    const int slot = targetSlot(target);
    if (!gCurrentRecord || slot < 0 || gCurrentRecord->activeUnit >= gCurrentRecord->textureUnits.size())
        return;
    gCurrentRecord->textureUnits[gCurrentRecord->activeUnit].names[slot] = name;
}

// Records a bind together with a counted reference, so the texture stays alive while the slot
// holds it. A null texture records name 0 and releases the slot's former holder.
void GLStateRecord::setBoundTexture(GLenum target, BoundObject* texture, uint32_t name) {
    const int slot = targetSlot(target);
    if (!gCurrentRecord || slot < 0 || gCurrentRecord->activeUnit >= gCurrentRecord->textureUnits.size())
        return;
    GLTextureUnitRecord& unit = gCurrentRecord->textureUnits[gCurrentRecord->activeUnit];
    unit.names[slot] = texture ? name : 0;
    // The same object again takes no second reference, but the name above has already been
    // refreshed in case the object now has another one.
    if (unit.objects[slot] == texture) return;
    if (texture) texture->addRef();
    // The slot gets its new value before the old reference is dropped: that release may destroy
    // the old texture, whose destructor can come back into this record and must not find itself
    // there.
    BoundObject* old = std::exchange(unit.objects[slot], texture);
    if (old) old->dropRef();
}

// Takes the texture out of every slot of the current record and gives back one reference for each.
// As in the destructor, the slots are emptied first because the last release may re-enter. Names
// are not touched; deleteTexture clears those. Other records keep their references.
void GLStateRecord::forgetTexture(BoundObject* texture) {
    if (!gCurrentRecord || !texture) return;
    std::vector<BoundObject*> held;
    for (auto& unit : gCurrentRecord->textureUnits)
        for (auto*& object : unit.objects)
            if (object == texture) held.push_back(std::exchange(object, nullptr));
    for (BoundObject* object : held) object->dropRef();
}

// Returns -1 for a capability the record does not track; setEnabled then ignores it, and a switch
// of records will not carry it over.
int GLStateRecord::capabilityIndex(GLenum cap) {
    for (int i = 0; i < kCapabilityCount; ++i)
        if (kCapabilities[i] == cap) return i;
    return -1;
}

void GLStateRecord::setEnabled(GLenum cap, bool flag) {
    const int i = capabilityIndex(cap);
    if (gCurrentRecord && i >= 0) gCurrentRecord->enabled[i] = flag ? 1 : 0;
}

// Mirrors the call into each face that the enum names: GL_BACK changes index 1 only,
// GL_FRONT_AND_BACK changes both.
void GLStateRecord::setStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
    if (!gCurrentRecord) return;
    const int bits = faceBits(face);
    for (int f = 0; f < 2; ++f) {
        if (!(bits & (1 << f))) continue;
        gCurrentRecord->stencilFunc[f] = func;
        gCurrentRecord->stencilRef[f] = ref;
        gCurrentRecord->stencilValueMask[f] = mask;
    }
}

void GLStateRecord::setStencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
    if (!gCurrentRecord) return;
    const int bits = faceBits(face);
    for (int f = 0; f < 2; ++f) {
        if (!(bits & (1 << f))) continue;
        gCurrentRecord->stencilFail[f] = fail;
        gCurrentRecord->stencilZFail[f] = zfail;
        gCurrentRecord->stencilZPass[f] = zpass;
    }
}

// ---- Wrappers ---------------------------------------------------------------------------------

namespace GLState {

void activeTexture(GLenum texture) {
    trace("glActiveTexture");
    glActiveTexture(texture);
    if (!gCurrentRecord) return;
    const uint32_t index = texture - GL_TEXTURE0;  // below TEXTURE0 wraps past every unit
    // GL rejects a unit beyond its limit and keeps the old one active, so the record keeps it too.
    if (index >= gCurrentRecord->textureUnits.size()) return;
    gCurrentRecord->activeUnit = index;
    // Only ever grows here: selecting unit 4 raises it to 5, and going back to unit 0 leaves it at
    // 5, so applyOver still visits the textures bound higher up.
    gCurrentRecord->unitsInUse = std::max(gCurrentRecord->unitsInUse, index + 1);
}

void bindTexture(GLenum target, GLuint name) {
    trace("glBindTexture");
    glBindTexture(target, name);
    GLStateRecord::setBoundTextureName(target, name);
}

// The form to use when the slot should keep the texture object alive; bindTexture records the name
// only.
void bindTextureObject(GLenum target, BoundObject* texture, GLuint name) {
    trace("glBindTexture");
    glBindTexture(target, name);
    GLStateRecord::setBoundTexture(target, texture, name);
}

void bindBuffer(GLenum target, GLuint name) {
    trace("glBindBuffer");
    glBindBuffer(target, name);
    if (!gCurrentRecord) return;
    // Buffers bound to other targets reach GL but are not recorded, so a record switch does not
    // restore them.
    if (target == GL_ARRAY_BUFFER) gCurrentRecord->arrayBuffer = name;
    else if (target == GL_ELEMENT_ARRAY_BUFFER) gCurrentRecord->elementArrayBuffer = name;
}

void bindFramebuffer(GLenum target, GLuint name) {
    trace("glBindFramebuffer");
    glBindFramebuffer(target, name);
    if (gCurrentRecord) gCurrentRecord->framebuffer = name;
}

void bindRenderbuffer(GLenum target, GLuint name) {
    trace("glBindRenderbuffer");
    glBindRenderbuffer(target, name);
    if (gCurrentRecord) gCurrentRecord->renderbuffer = name;
}

void useProgram(GLuint program) {
    trace("glUseProgram");
    glUseProgram(program);
    if (gCurrentRecord) gCurrentRecord->program = program;
}

void viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    trace("glViewport");
    glViewport(x, y, width, height);
    if (!gCurrentRecord) return;
    int32_t* v = gCurrentRecord->viewport;
    v[0] = x, v[1] = y, v[2] = width, v[3] = height;
}

void scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    trace("glScissor");
    glScissor(x, y, width, height);
    if (!gCurrentRecord) return;
    int32_t* s = gCurrentRecord->scissor;
    s[0] = x, s[1] = y, s[2] = width, s[3] = height;
}

void enable(GLenum cap) {
    trace("glEnable");
    glEnable(cap);
    GLStateRecord::setEnabled(cap, true);
}

void disable(GLenum cap) {
    trace("glDisable");
    glDisable(cap);
    GLStateRecord::setEnabled(cap, false);
}

void blendFunc(GLenum sfactor, GLenum dfactor) {
    trace("glBlendFunc");
    glBlendFunc(sfactor, dfactor);
    if (!gCurrentRecord) return;
    // The non-separate call sets colour and alpha alike, so both pairs are filled and applyOver
    // can restore either kind of call with glBlendFuncSeparate.
    gCurrentRecord->blendSrcRGB = gCurrentRecord->blendSrcAlpha = sfactor;
    gCurrentRecord->blendDstRGB = gCurrentRecord->blendDstAlpha = dfactor;
}

void blendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha) {
    trace("glBlendFuncSeparate");
    glBlendFuncSeparate(srcRGB, dstRGB, srcAlpha, dstAlpha);
    if (!gCurrentRecord) return;
    gCurrentRecord->blendSrcRGB = srcRGB;
    gCurrentRecord->blendDstRGB = dstRGB;
    gCurrentRecord->blendSrcAlpha = srcAlpha;
    gCurrentRecord->blendDstAlpha = dstAlpha;
}

void colorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
    trace("glColorMask");
    glColorMask(red, green, blue, alpha);
    if (!gCurrentRecord) return;
    uint8_t* m = gCurrentRecord->colorMask;
    // GL treats any non-zero value as true; storing 0 or 1 keeps equal masks equal byte for byte.
    m[0] = red != 0, m[1] = green != 0, m[2] = blue != 0, m[3] = alpha != 0;
}

void clearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    trace("glClearColor");
    glClearColor(red, green, blue, alpha);
    if (!gCurrentRecord) return;
    float* c = gCurrentRecord->clearColor;
    c[0] = red, c[1] = green, c[2] = blue, c[3] = alpha;
}

void cullFace(GLenum mode) {
    trace("glCullFace");
    glCullFace(mode);
    if (gCurrentRecord) gCurrentRecord->cullFaceMode = mode;
}

void frontFace(GLenum mode) {
    trace("glFrontFace");
    glFrontFace(mode);
    if (gCurrentRecord) gCurrentRecord->frontFace = mode;
}

void pixelStorei(GLenum pname, GLint param) {
    trace("glPixelStorei");
    glPixelStorei(pname, param);
    if (!gCurrentRecord) return;
    // Only the two alignments are tracked; other parameters go to GL and stay as set across a
    // record switch.
    if (pname == GL_PACK_ALIGNMENT) gCurrentRecord->packAlignment = param;
    else if (pname == GL_UNPACK_ALIGNMENT) gCurrentRecord->unpackAlignment = param;
}

void stencilFunc(GLenum func, GLint ref, GLuint mask) {
    trace("glStencilFunc");
    glStencilFunc(func, ref, mask);
    GLStateRecord::setStencilFuncSeparate(GL_FRONT_AND_BACK, func, ref, mask);
}

void stencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
    trace("glStencilFuncSeparate");
    glStencilFuncSeparate(face, func, ref, mask);
    GLStateRecord::setStencilFuncSeparate(face, func, ref, mask);
}

void stencilMask(GLuint mask) {
    trace("glStencilMask");
    glStencilMask(mask);
    if (!gCurrentRecord) return;
    // Without a face argument GL sets both faces, so both entries of the record follow.
    gCurrentRecord->stencilWriteMask[0] = gCurrentRecord->stencilWriteMask[1] = mask;
}

void stencilMaskSeparate(GLenum face, GLuint mask) {
    trace("glStencilMaskSeparate");
    glStencilMaskSeparate(face, mask);
    if (!gCurrentRecord) return;
    const int bits = faceBits(face);
    if (bits & 1) gCurrentRecord->stencilWriteMask[0] = mask;
    if (bits & 2) gCurrentRecord->stencilWriteMask[1] = mask;
}

void stencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    trace("glStencilOp");
    glStencilOp(fail, zfail, zpass);
    GLStateRecord::setStencilOpSeparate(GL_FRONT_AND_BACK, fail, zfail, zpass);
}

void stencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
    trace("glStencilOpSeparate");
    glStencilOpSeparate(face, fail, zfail, zpass);
    GLStateRecord::setStencilOpSeparate(face, fail, zfail, zpass);
}

void enableVertexAttribArray(GLuint index) {
    trace("glEnableVertexAttribArray");
    glEnableVertexAttribArray(index);
    if (auto* a = attribute(index)) a->enabled = 1;
}

void disableVertexAttribArray(GLuint index) {
    trace("glDisableVertexAttribArray");
    glDisableVertexAttribArray(index);
    if (auto* a = attribute(index)) a->enabled = 0;
}

// The offset counts bytes into the buffer currently bound to GL_ARRAY_BUFFER, and GL takes it in
// the guise of a pointer. That buffer must therefore be bound before this call.
void vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                         GLsizei stride, uintptr_t offset) {
    trace("glVertexAttribPointer");
    glVertexAttribPointer(index, size, type, normalized, stride,
                          reinterpret_cast<const void*>(offset));
    if (auto* a = attribute(index)) {
        a->size = size;
        a->type = type;
        a->normalized = normalized != 0;
        a->stride = stride;
        a->offset = offset;
    }
}

// Each call adds one to the draw counter, whatever the vertex count and even if GL rejects the
// call.
void drawArrays(GLenum mode, GLint first, GLsizei count) {
    trace("glDrawArrays");
    glDrawArrays(mode, first, count);
    ++gDrawCalls;
}

// The offset is in bytes into the bound GL_ELEMENT_ARRAY_BUFFER, not a number of indices: with
// 16-bit indices, starting at index 6 means offset 12.
void drawElements(GLenum mode, GLsizei count, GLenum type, uintptr_t offset) {
    trace("glDrawElements");
    glDrawElements(mode, count, type, reinterpret_cast<const void*>(offset));
    ++gDrawCalls;
}

void deleteBuffer(GLuint name) {
    trace("glDeleteBuffers");
    glDeleteBuffers(1, &name);
    if (!gCurrentRecord) return;
    // GL drops a deleted buffer from the current bindings. Without the same step here, the next
    // switch to this record would bind a name that no longer exists or has since been reused.
    if (gCurrentRecord->arrayBuffer == name) gCurrentRecord->arrayBuffer = 0;
    if (gCurrentRecord->elementArrayBuffer == name) gCurrentRecord->elementArrayBuffer = 0;
}

GLuint genBuffer() {
    GLuint name = 0;
    trace("glGenBuffers");
    glGenBuffers(1, &name);
    return name;
}

GLuint genFramebuffer() {
    GLuint name = 0;
    trace("glGenFramebuffers");
    glGenFramebuffers(1, &name);
    return name;
}

GLuint genRenderbuffer() {
    GLuint name = 0;
    trace("glGenRenderbuffers");
    glGenRenderbuffers(1, &name);
    return name;
}

GLuint genTexture() {
    GLuint name = 0;
    trace("glGenTextures");
    glGenTextures(1, &name);
    return name;
}

// GL unbinds a deleted object wherever the current context has it bound; the record follows.
void deleteFramebuffer(GLuint name) {
    trace("glDeleteFramebuffers");
    glDeleteFramebuffers(1, &name);
    if (gCurrentRecord && name != 0 && gCurrentRecord->framebuffer == name)
        gCurrentRecord->framebuffer = 0;
}

void deleteRenderbuffer(GLuint name) {
    trace("glDeleteRenderbuffers");
    glDeleteRenderbuffers(1, &name);
    if (gCurrentRecord && name != 0 && gCurrentRecord->renderbuffer == name)
        gCurrentRecord->renderbuffer = 0;
}

void deleteTexture(GLuint name) {
    trace("glDeleteTextures");
    glDeleteTextures(1, &name);
    // Name 0 is ignored by GL and is also the mark of an empty slot. For a real name all units are
    // searched, not just the active one, since one texture may be bound on several. The object
    // references in the slots remain until forgetTexture or a new bind releases them.
    if (!gCurrentRecord || name == 0) return;
    for (GLTextureUnitRecord& unit : gCurrentRecord->textureUnits)
        for (uint32_t& bound : unit.names)
            if (bound == name) bound = 0;
}

void readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                void* destination) {
    // A null destination is refused before the trace, so it leaves no entry and makes no GL call.
    if (!destination) return;
    trace("glReadPixels");
    glReadPixels(x, y, width, height, format, type, destination);
}

// Passes no length array, so each string must end in a NUL character.
void shaderSource(GLuint shader, GLsizei count, const GLchar* const* strings) {
    trace("glShaderSource");
    glShaderSource(shader, count, strings, nullptr);
}

namespace {

using ActiveQuery = void (*)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*);

// Shared body of getActiveAttrib and getActiveUniform: asks for the longest name in the program,
// makes a buffer of that size and lets query fill it. Returns false when the program has no such
// variables or a query fails; type and size in out are then unchanged.
bool getActive(GLuint program, GLuint index, GLenum lengthName, ActiveQuery query,
               GLState::ActiveInfo& out) {
    // GL writes nothing to its outputs on an error, so the -1 here and in size below survives an
    // invalid program or index and is caught by the checks.
    GLint maxLength = -1;
    trace("glGetProgramiv");
    glGetProgramiv(program, lengthName, &maxLength);
    if (maxLength < 1) return false;
    out.name.assign(size_t(maxLength), '\0');
    GLsizei written = 0;
    GLint size = -1;
    GLenum type = 0;
    query(program, index, maxLength, &written, &size, &type, out.name.data());
    if (size < 0) {
        out.name.clear();
        return false;
    }
    // The reported maximum includes the terminating NUL and written does not. If the longest name
    // has 7 characters, maxLength is 8; a name of 4 characters then gives written 4, and the
    // padding after it is cut off.
    out.name.resize(size_t(std::clamp<GLsizei>(written, 0, maxLength)));
    out.type = type;
    out.size = size;
    return true;
}

}  // namespace

// Program 0 is turned away without a trace entry. Otherwise the trace lists glGetActiveAttrib
// ahead of the glGetProgramiv made inside getActive, and lists it even when the length check ends
// the query early.
bool getActiveAttrib(GLuint program, GLuint index, ActiveInfo& out) {
    if (program == 0) return false;
    trace("glGetActiveAttrib");
    return getActive(program, index, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, glGetActiveAttrib, out);
}

// There is no early test for program 0 here: GL reports an error for it, the length stays at -1
// and the result is false.
bool getActiveUniform(GLuint program, GLuint index, ActiveInfo& out) {
    trace("glGetActiveUniform");
    return getActive(program, index, GL_ACTIVE_UNIFORM_MAX_LENGTH, glGetActiveUniform, out);
}

// Returns an empty string when there is no log. The length GL reports counts the terminating NUL,
// so a length of 12 yields a string of 11 characters.
std::string getProgramInfoLog(GLuint program) {
    GLint length = 0;
    trace("glGetProgramiv");
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length < 1) return {};
    std::string log(size_t(length), '\0');
    GLsizei written = 0;
    trace("glGetProgramInfoLog");
    glGetProgramInfoLog(program, length, &written, log.data());
    log.resize(size_t(std::clamp<GLsizei>(written, 0, length)));
    return log;
}

// Works like getProgramInfoLog, with the queries for a shader object.
std::string getShaderInfoLog(GLuint shader) {
    GLint length = 0;
    trace("glGetShaderiv");
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length < 1) return {};
    std::string log(size_t(length), '\0');
    GLsizei written = 0;
    trace("glGetShaderInfoLog");
    glGetShaderInfoLog(shader, length, &written, log.data());
    log.resize(size_t(std::clamp<GLsizei>(written, 0, length)));
    return log;
}

void texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                GLint border, GLenum format, GLenum type, const void* pixels) {
    trace("glTexImage2D");
    // The trace entry is already made, so a simulated failure looks like a real attempt. It uses
    // up one of the failures ordered through failNextTextureUploads and leaves the error for
    // getError to report.
    if (gFailingUploads > 0) {
        // What a driver does when it cannot allocate: the texture keeps what it had.
        --gFailingUploads;
        gOutOfMemoryPending = true;
        return;
    }
    glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}

// Not subject to the simulated failures, which apply to texImage2D alone.
void texSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                   GLsizei height, GLenum format, GLenum type, const void* pixels) {
    trace("glTexSubImage2D");
    glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
}

void clear(GLbitfield mask) {
    trace("glClear");
    glClear(mask);
}

// The string belongs to GL and must not be freed.
const GLubyte* getString(GLenum name) {
    trace("glGetString");
    return glGetString(name);
}

// This and the other program, shader and buffer-data wrappers only add the trace entry; the
// current record is not involved.
GLuint createProgram() {
    trace("glCreateProgram");
    return glCreateProgram();
}

void attachShader(GLuint program, GLuint shader) {
    trace("glAttachShader");
    glAttachShader(program, shader);
}

void linkProgram(GLuint program) {
    trace("glLinkProgram");
    glLinkProgram(program);
}

void getProgramiv(GLuint program, GLenum pname, GLint* params) {
    trace("glGetProgramiv");
    glGetProgramiv(program, pname, params);
}

void bufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    trace("glBufferData");
    glBufferData(target, size, data, usage);
}

// The recorded program stays as it is: GL keeps a deleted program that is in use until another one
// takes its place.
void deleteProgram(GLuint program) {
    trace("glDeleteProgram");
    glDeleteProgram(program);
}

void deleteShader(GLuint shader) {
    trace("glDeleteShader");
    glDeleteShader(shader);
}

GLuint createShader(GLenum type) {
    trace("glCreateShader");
    return glCreateShader(type);
}

void compileShader(GLuint shader) {
    trace("glCompileShader");
    glCompileShader(shader);
}

void getShaderiv(GLuint shader, GLenum pname, GLint* params) {
    trace("glGetShaderiv");
    glGetShaderiv(shader, pname, params);
}

// Takes effect at the next linkProgram; a program that is already linked keeps its locations.
void bindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
    trace("glBindAttribLocation");
    glBindAttribLocation(program, index, name);
}

// The source is the framebuffer bound at the time of the call, the destination the texture bound
// on the active unit.
void copyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                       GLsizei width, GLsizei height) {
    trace("glCopyTexSubImage2D");
    glCopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
}

void finish() {
    trace("glFinish");
    glFinish();
}

void flush() {
    trace("glFlush");
    glFlush();
}

void framebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget,
                             GLuint renderbuffer) {
    trace("glFramebufferRenderbuffer");
    glFramebufferRenderbuffer(target, attachment, renderbufferTarget, renderbuffer);
}

void framebufferTexture2D(GLenum target, GLenum attachment, GLenum textureTarget, GLuint texture,
                          GLint level) {
    trace("glFramebufferTexture2D");
    glFramebufferTexture2D(target, attachment, textureTarget, texture, level);
}

void generateMipmap(GLenum target) {
    trace("glGenerateMipmap");
    glGenerateMipmap(target);
}

GLenum getError() {
    trace("glGetError");
    // The simulated error goes out first and is reported once; a genuine error waiting in GL is
    // not consumed and comes with the following call.
    if (gOutOfMemoryPending) {
        gOutOfMemoryPending = false;
        return GL_OUT_OF_MEMORY;
    }
    return glGetError();
}

void getIntegerv(GLenum pname, GLint* data) {
    trace("glGetIntegerv");
    glGetIntegerv(pname, data);
}

// Gives -1 for a name that is not an active uniform; GL silently ignores uniform calls made with
// that location.
GLint getUniformLocation(GLuint program, const GLchar* name) {
    trace("glGetUniformLocation");
    return glGetUniformLocation(program, name);
}

GLint getAttribLocation(GLuint program, const GLchar* name) {
    trace("glGetAttribLocation");
    return glGetAttribLocation(program, name);
}

void renderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height) {
    trace("glRenderbufferStorage");
    glRenderbufferStorage(target, internalFormat, width, height);
}

void texParameteri(GLenum target, GLenum pname, GLint param) {
    trace("glTexParameteri");
    glTexParameteri(target, pname, param);
}

// Uniform values are stored in the program in use, so useProgram has to come first, and they
// survive a record switch without being recorded.
void uniform1i(GLint location, GLint v0) {
    trace("glUniform1i");
    glUniform1i(location, v0);
}

void uniform2fv(GLint location, GLsizei count, const GLfloat* value) {
    trace("glUniform2fv");
    glUniform2fv(location, count, value);
}

void uniform4fv(GLint location, GLsizei count, const GLfloat* value) {
    trace("glUniform4fv");
    glUniform4fv(location, count, value);
}

uint32_t drawCalls() { return gDrawCalls; }
uint32_t previousFrameDrawCalls() { return gPreviousFrameDrawCalls; }
// Raises the counter without a GL call, for a draw that does not go through drawArrays or
// drawElements.
void countDrawCall() { ++gDrawCalls; }

// Meant to run once per frame: after 12 draws previousFrameDrawCalls gives 12 and the new count
// starts at 0. A second roll with no draws in between would make both 0.
void rollDrawCalls() {
    gPreviousFrameDrawCalls = gDrawCalls;
    gDrawCalls = 0;
}

void resetDrawCalls() { gDrawCalls = gPreviousFrameDrawCalls = 0; }

// Only the pointer is stored, so the vector must outlive the tracing; pass null before destroying
// it. Entries are appended to what it already contains.
void setCallTrace(std::vector<std::string>* trace) { gTrace = trace; }
void traceCall(const char* name) { trace(name); }

// Replaces the number of failures still to come, it does not add to it. Zero or less switches the
// hook off and also cancels an error not yet fetched, while a positive count leaves such an error
// waiting.
void failNextTextureUploads(int count) {
    gFailingUploads = count > 0 ? count : 0;
    if (count <= 0) gOutOfMemoryPending = false;
}
int failingTextureUploads() { return gFailingUploads; }

}  // namespace GLState

// Does nothing without a context. Otherwise the context is made current first, because the bind
// and the viewport act on whichever one is current. The framebuffer bound is the one the context's
// state names at this moment, read only after makeCurrent.
ViewportScope::~ViewportScope() {
    if (!context_) return;
    context_->makeCurrent();
    GLState::bindFramebuffer(GL_FRAMEBUFFER, context_->state().framebuffer);
    context_->applyViewport(true);
}

}  // namespace velto
