// WebGL operations other than texture uploads and pixel transfer: state, binding, drawing,
// shaders and programs, uniforms and attributes, and the queries.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "runtime/core/logger.h"
#include "runtime/core/script/typed_arrays.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/gl/screen_adapter.h"
#include "runtime/render/webgl/webgl_context.h"

namespace velto {

namespace {

// GL counts are signed 32-bit, so a larger element count is cut to INT32_MAX instead of wrapping
// to a negative number.
GLsizei clampCount(uint64_t count) {
    return GLsizei(std::min<uint64_t>(count, uint64_t(INT32_MAX)));
}

// The size in bytes of the buffer bound to target, or -1 when none is bound.
int64_t boundBufferSize(GLenum target) {
    // A failed query leaves its output untouched, so the -1 set here survives when no buffer is
    // bound or the target is bad. The failure also leaves a GL error behind, so callers that must
    // not disturb getError check for a binding first.
    GLint size = -1;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    return size;
}

}  // namespace

// Maps a box from canvas pixels to view pixels in place, but only while the context draws on the
// screen and its default framebuffer is the one bound. On false the box is untouched, so callers
// can pass it to GL either way. A script framebuffer has its own pixel grid and must not be
// mapped.
bool WebGLContext::screenTransform(int32_t rect[4]) const {
    if (!onScreen()) return false;
    const GLStateRecord* record = GLStateRecord::current();
    if (!record || record->framebuffer != defaultFramebuffer_) return false;
    ScreenAdapter::canvasRectToView(rect);
    return true;
}

// Tells the presentation side that visible content is about to change. It must run before the GL
// draw or clear it announces, because it may carry out a pending clear that would otherwise wipe
// the new drawing. Callers run it after their checks, so a refused draw neither clears nor
// presents.
void WebGLContext::markDrawn() {
    // With a script framebuffer bound the drawing lands in that framebuffer's attachments, not in
    // the canvas, so nothing needs presenting.
    if (!renderContext_ || framebuffer_) return;
    if (onScreen()) {
        // The screen still shows the last presented picture; this frame's drawing starts clear.
        renderContext_->clearIfPending();
        renderContext_->setPresentPending(true);
        return;
    }
    // An own target that the screen shows: the screen must present again this frame.
    if (RenderContext* screen = renderContext_->parent(); screen && screen->source() == this)
        screen->setPresentPending(true);
}

// ---- state ----

void WebGLContext::activeTexture(GLenum texture) {
    // GL commands go to whichever context is current, so this call comes before the GL work here
    // and in the methods below.
    bindAsTarget();
    GLState::activeTexture(texture);
}

void WebGLContext::attachShader(WebGLProgram* program, WebGLShader* shader) {
    bindAsTarget();
    if (!program) return;
    // A refused slot is logged but the call still reaches GL, which judges the attachment by its
    // own rules and raises the error a script can read. A null shader is passed as name 0.
    if (!program->attach(shader)) nativeLog(LogError, "%s attachShader error", "attachShader");
    GLState::attachShader(program->name(), shader ? shader->name() : 0);
}

void WebGLContext::detachShader(WebGLProgram* program, WebGLShader* shader) {
    bindAsTarget();
    if (!program) return;
    if (!program->detach(shader)) nativeLog(LogError, "%s detachShader error", "detachShader");
    glDetachShader(program->name(), shader ? shader->name() : 0);
}

void WebGLContext::bindAttribLocation(WebGLProgram* program, GLuint index,
                                      const std::string& name) {
    bindAsTarget();
    if (!program) return;
    // GL applies the binding at the program's next link, so the locations linkProgram recorded
    // earlier stay right until then.
    GLState::bindAttribLocation(program->name(), index, name.c_str());
}

void WebGLContext::bindBuffer(GLenum target, WebGLBuffer* buffer) {
    bindAsTarget();
    if (!buffer) return;
    // The slot mirrors the GL binding as an object. noteBufferSize, vertexAttribPointer and
    // getParameter read it, so it has to change together with the GL call below. Another target
    // changes no slot and is left for GL to reject.
    if (target == GL_ARRAY_BUFFER) arrayBuffer_.reset(buffer);
    else if (target == GL_ELEMENT_ARRAY_BUFFER) elementArrayBuffer_.reset(buffer);
    GLState::bindBuffer(target, buffer->name());
}

void WebGLContext::bindFramebuffer(GLenum target, WebGLFramebuffer* framebuffer) {
    bindAsTarget();
    if (target != GL_FRAMEBUFFER || !renderContext_) return;
    // Null selects the context's own default framebuffer, whose GL name need not be 0.
    const GLuint name = framebuffer ? framebuffer->name() : defaultFramebuffer_;
    // markDrawn reads this slot to tell canvas drawing from off-screen drawing, and getParameter
    // returns it as the current binding.
    framebuffer_.reset(framebuffer);
    GLState::bindFramebuffer(GL_FRAMEBUFFER, name);
    // Forced: viewport and scissor calls made since may have changed form without the render
    // context's knowledge.
    if (renderContext_->source() == this) renderContext_->applyViewport(true);
}

void WebGLContext::bindRenderbuffer(GLenum target, WebGLRenderbuffer* renderbuffer) {
    bindAsTarget();
    if (target != GL_RENDERBUFFER) return;
    renderbuffer_.reset(renderbuffer);
    GLState::bindRenderbuffer(GL_RENDERBUFFER, renderbuffer ? renderbuffer->name() : 0);
}

void WebGLContext::bindTexture(GLenum target, WebGLTexture* texture) {
    bindAsTarget();
    // Names from 0x80000000 up turn negative in this cast and are refused before they reach the
    // binding record.
    if (texture && int32_t(texture->name()) < 0) {
        webglError("bindTexture", "GL_INVALID_VALUE", "texture id inValid");
        return;
    }
    const GLuint name = texture ? texture->name() : 0;
    // Stores the object along with the name, which is how getParameter can later answer a texture
    // binding with the script's own object.
    GLState::bindTextureObject(target, texture, name);
    // The cache is told about an unbinding too, through a null texture.
    if (WebGLTextureCache* cache = host_->textureCache) cache->setCurrentTexture(texture);
}

void WebGLContext::blendColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    bindAsTarget();
    glBlendColor(r, g, b, a);
}

void WebGLContext::blendEquation(GLenum mode) {
    bindAsTarget();
    glBlendEquation(mode);
}

void WebGLContext::blendEquationSeparate(GLenum modeRGB, GLenum modeAlpha) {
    bindAsTarget();
    glBlendEquationSeparate(modeRGB, modeAlpha);
}

void WebGLContext::blendFunc(GLenum src, GLenum dst) {
    bindAsTarget();
    GLState::blendFunc(src, dst);
}

void WebGLContext::blendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha,
                                     GLenum dstAlpha) {
    bindAsTarget();
    GLState::blendFuncSeparate(srcRGB, dstRGB, srcAlpha, dstAlpha);
}

// Chooses by the script value: a number is a size in bytes, a typed value supplies the contents,
// and anything else leaves the buffer as it is.
void WebGLContext::bufferData(GLenum target, const ScriptValue& sizeOrData, GLenum usage) {
    if (sizeOrData.type() == ScriptValueType::Number) {
        // The bounds are tested before the cast because converting a double outside the int64
        // range is undefined. Infinity becomes INT64_MAX and is refused by the size check, while
        // 10.7 becomes 10.
        const double n = sizeOrData.asNumber();
        // NaN counts as 0; the range check below refuses what does not fit.
        const int64_t size = n != n ? 0 : n >= 9.2e18 ? INT64_MAX : n <= -9.2e18 ? INT64_MIN
                                                                                 : int64_t(n);
        bufferData(target, size, usage);
    } else if (sizeOrData.isTyped()) {
        bufferData(target, sizeOrData.data(), sizeOrData.byteLength(), usage);
    } else {
        bindAsTarget();
    }
}

void WebGLContext::bufferData(GLenum target, int64_t size, GLenum usage) {
    bindAsTarget();
    if (size < 0 || size > INT32_MAX) {
        refuse("bufferData", GL_INVALID_VALUE, "size out of range");
        return;
    }
    // The null pointer reserves the store without copying anything into it; bufferSubData can fill
    // it later.
    GLState::bufferData(target, GLsizeiptr(size), nullptr, usage);
    noteBufferSize(target);
}

void WebGLContext::bufferData(GLenum target, const void* data, uint64_t byteLength,
                              GLenum usage) {
    bindAsTarget();
    if (byteLength > uint64_t(INT32_MAX)) {
        refuse("bufferData", GL_INVALID_VALUE, "size out of range");
        return;
    }
    // An empty source passes null instead of its data pointer, so nothing is read and the buffer
    // ends up with a size of 0.
    GLState::bufferData(target, GLsizeiptr(byteLength), byteLength ? data : nullptr, usage);
    noteBufferSize(target);
}

// Records the new size on the buffer object bound to the target, where attributesCoverVertices
// looks it up before a draw. It has to follow each bufferData call, or draws would be checked
// against the size of an older store.
void WebGLContext::noteBufferSize(GLenum target) {
    WebGLBuffer* buffer = target == GL_ARRAY_BUFFER           ? arrayBuffer_.get()
                          : target == GL_ELEMENT_ARRAY_BUFFER ? elementArrayBuffer_.get()
                                                              : nullptr;
    if (!buffer) return;
    // GL may have refused the call (a bad usage) and kept the old store: ask it, which leaves
    // the error for the script's getError.
    buffer->setByteSize(boundBufferSize(target));
}

void WebGLContext::bufferSubData(GLenum target, int64_t offset, const void* data,
                                 uint64_t byteLength) {
    bindAsTarget();
    if (target != GL_ARRAY_BUFFER && target != GL_ELEMENT_ARRAY_BUFFER) {
        // A zero-length write with no data changes nothing, whatever the target.
        glBufferSubData(target, 0, 0, nullptr);  // GL reports the bad target
        return;
    }
    const int64_t size = boundBufferSize(target);
    // The sign of offset is tested before it is cast, and byteLength is capped at INT32_MAX, so
    // the sum cannot wrap in 64 bits. With a 16-byte buffer, 4 bytes at offset 12 end at 16 and
    // pass, while 8 bytes end at 20 and are refused. A size of -1 means no buffer is bound.
    if (offset < 0 || byteLength > uint64_t(INT32_MAX) || size < 0 ||
        uint64_t(offset) + byteLength > uint64_t(size)) {
        refuse("bufferSubData", GL_INVALID_VALUE, "offset or size out of range");
        return;
    }
    // Comes after the range check, so an empty write at an offset past the end still gives the
    // script its error.
    if (byteLength == 0 || !data) return;
    glBufferSubData(target, GLintptr(offset), GLsizeiptr(byteLength), data);
}

GLenum WebGLContext::checkFramebufferStatus(GLenum target) {
    bindAsTarget();
    return glCheckFramebufferStatus(target);
}

void WebGLContext::clear(GLbitfield mask) {
    bindAsTarget();
    // A clear counts as drawing. A pending clear of the frame runs in here, ahead of the script's
    // own.
    markDrawn();
    GLState::clear(mask);
}

void WebGLContext::clearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    bindAsTarget();
    GLState::clearColor(r, g, b, a);
}

void WebGLContext::clearDepth(GLfloat depth) {
    bindAsTarget();
    // Kept on the context as well as in GL, as clearStencil and depthMask do with their values.
    clearDepth_ = depth;
    glClearDepthf(depth);
}

void WebGLContext::clearStencil(GLint s) {
    bindAsTarget();
    clearStencil_ = s;
    glClearStencil(s);
}

void WebGLContext::colorMask(bool r, bool g, bool b, bool a) {
    bindAsTarget();
    GLState::colorMask(r, g, b, a);
}

void WebGLContext::compileShader(WebGLShader* shader) {
    bindAsTarget();
    if (shader) GLState::compileShader(shader->name());
}

void WebGLContext::cullFace(GLenum mode) {
    bindAsTarget();
    GLState::cullFace(mode);
}

void WebGLContext::depthFunc(GLenum func) {
    bindAsTarget();
    glDepthFunc(func);
}

void WebGLContext::depthMask(bool flag) {
    bindAsTarget();
    depthMask_ = flag;
    glDepthMask(flag);
}

void WebGLContext::depthRange(GLfloat zNear, GLfloat zFar) {
    bindAsTarget();
    glDepthRangef(zNear, zFar);
}

void WebGLContext::disable(GLenum cap) {
    bindAsTarget();
    GLState::disable(cap);
}

void WebGLContext::enable(GLenum cap) {
    bindAsTarget();
    GLState::enable(cap);
}

void WebGLContext::disableVertexAttribArray(GLuint index) {
    bindAsTarget();
    GLState::disableVertexAttribArray(index);
}

void WebGLContext::enableVertexAttribArray(GLuint index) {
    bindAsTarget();
    GLState::enableVertexAttribArray(index);
}

namespace {

// Every enabled attribute array must read from a buffer: without one GL takes the offset as a
// pointer into our memory.
bool attributesHaveBuffers() {
    // Returns false at the first enabled attribute with no buffer behind it. Disabled arrays are
    // skipped, since GL then takes the attribute's constant value and reads no memory.
    const GLStateRecord* record = GLStateRecord::current();
    if (!record) return true;
    for (size_t i = 0; i < record->vertexAttribs.size(); ++i) {
        if (!record->vertexAttribs[i].enabled) continue;
        GLint buffer = 0;
        // The binding belongs to the attribute, fixed when its pointer was set, so GL is asked per
        // index. The buffer bound to GL_ARRAY_BUFFER at draw time says nothing about it.
        glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
        if (buffer == 0) return false;
    }
    return true;
}

// The bytes of one component, needed to size a vertex element. The default of 4 covers GL_FLOAT
// and GL_FIXED.
uint64_t attribTypeBytes(uint32_t type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: return 2;
    default: return 4;
    }
}

}  // namespace

// Finds the last byte each consumed attribute would read and refuses the draw when one lies past
// its buffer's end. It combines three records: the locations from linkProgram, the layout in the
// GL state record, and the buffer noted by vertexAttribPointer, whose size comes from
// noteBufferSize. Attributes for which one of these is missing are passed over, not refused.
bool WebGLContext::attributesCoverVertices(const char* op, GLint first, GLsizei count) {
    // A draw may read only vertices inside the buffers of the attributes the program consumes:
    // past them GL would read nothing useful, and a huge count would keep the rasteriser busy
    // for minutes.
    const WebGLProgram* program = currentProgram_.get();
    const GLStateRecord* record = GLStateRecord::current();
    // Nothing can be measured without a program or a record. A negative first or count is left for
    // GL to report, and a count of 0 reads no vertex.
    if (!program || !record || first < 0 || count <= 0) return true;
    // Widened before adding, as first plus count can exceed 32 bits.
    const uint64_t last = uint64_t(first) + uint64_t(count) - 1;
    for (GLuint location : program->activeAttribLocations()) {
        if (location >= record->vertexAttribs.size() || location >= attribBuffers_.size()) continue;
        const GLVertexAttribRecord& a = record->vertexAttribs[location];
        const WebGLBuffer* buffer = attribBuffers_[location].get();
        // A size of -1 means no bufferData has been recorded for the buffer, so there is no limit
        // to compare with.
        if (!a.enabled || !buffer || buffer->byteSize() < 0) continue;
        const uint64_t element = uint64_t(a.size > 0 ? a.size : 0) * attribTypeBytes(a.type);
        // A stride of 0 means tightly packed, so the step between vertices is the element's own
        // size.
        const uint64_t stride = a.stride > 0 ? uint64_t(a.stride) : element;
        // Only the last vertex matters. Two floats (8 bytes) at offset 12 with stride 20, drawn
        // for 3 vertices from 0, need 12 + 2 * 20 + 8 = 60 bytes: a 60-byte buffer passes and a
        // 59-byte one is refused. The last element is counted without the rest of its stride, so
        // interleaved data may end right after it.
        if (uint64_t(a.offset) + last * stride + element > uint64_t(buffer->byteSize())) {
            refuse(op, GL_INVALID_OPERATION, "attempt to access out of range vertices in attribute");
            return false;
        }
    }
    return true;
}

void WebGLContext::drawArrays(GLenum mode, GLint first, GLsizei count) {
    bindAsTarget();
    // The checks apply to a positive count. A count of 0 or less reads no vertices and goes on to
    // GL, which reports a negative one.
    if (!currentProgram_.get() && count > 0) {
        refuse("drawArrays", GL_INVALID_OPERATION, "no program in use");
        return;
    }
    if (count > 0 && !attributesHaveBuffers()) {
        refuse("drawArrays", GL_INVALID_OPERATION, "enabled attribute without a buffer");
        return;
    }
    // The reason for a refusal has already been reported inside, so there is only the return left.
    // It stands before markDrawn so that a refused draw leaves the frame alone.
    if (!attributesCoverVertices("drawArrays", first, count)) return;
    markDrawn();
    GLState::drawArrays(mode, first, count);
}

// Checks the index range against the element buffer before GL sees the call, then draws through
// the texture cache when the host has one. The offset reaches GL in its pointer parameter, so it
// must be known to lie inside a bound buffer.
void WebGLContext::drawElements(GLenum mode, GLsizei count, GLenum type, int64_t offset) {
    bindAsTarget();
    if (!currentProgram_.get() && count > 0) {
        refuse("drawElements", GL_INVALID_OPERATION, "no program in use");
        return;
    }
    // Stays 0 for a type that is none of the three. The buffer checks are then skipped and the
    // call goes on for GL to reject the type.
    uint64_t indexSize = 0;
    if (type == GL_UNSIGNED_BYTE) indexSize = 1;
    else if (type == GL_UNSIGNED_SHORT) indexSize = 2;
    else if (type == GL_UNSIGNED_INT) indexSize = 4;
    if (count > 0 && indexSize != 0) {
        // Indices come from the bound element buffer only, and from inside it.
        const GLStateRecord* record = GLStateRecord::current();
        // The record is looked at first, so that with no element buffer bound the size query, and
        // the GL error it would raise, is avoided.
        const int64_t size = record && record->elementArrayBuffer != 0
                                 ? boundBufferSize(GL_ELEMENT_ARRAY_BUFFER)
                                 : -1;
        if (size < 0) {
            refuse("drawElements", GL_INVALID_OPERATION, "no element array buffer bound");
            return;
        }
        // Six GL_UNSIGNED_SHORT indices at offset 4 need 4 + 6 * 2 = 16 bytes. The sign test comes
        // first because the cast would turn a negative offset into a huge one.
        if (offset < 0 || uint64_t(offset) + uint64_t(count) * indexSize > uint64_t(size)) {
            refuse("drawElements", GL_INVALID_OPERATION, "indices out of buffer range");
            return;
        }
        if (!attributesHaveBuffers()) {
            refuse("drawElements", GL_INVALID_OPERATION, "enabled attribute without a buffer");
            return;
        }
    } else if (offset < 0) {
        // Reached when count is not positive or the type is unknown. The offset is still refused
        // here, since it would otherwise be turned into a pointer value.
        refuse("drawElements", GL_INVALID_VALUE, "negative offset");
        return;
    }
    markDrawn();
    // The cache takes over the draw call itself, so with a cache present this method does not
    // issue the GL draw.
    if (WebGLTextureCache* cache = host_->textureCache)
        cache->drawElements(mode, count, type, uintptr_t(offset));
    else
        GLState::drawElements(mode, count, type, uintptr_t(offset));
}

void WebGLContext::finish() {
    bindAsTarget();
    GLState::flush();
}

void WebGLContext::flush() {
    bindAsTarget();
    GLState::flush();
}

void WebGLContext::framebufferRenderbuffer(GLenum target, GLenum attachment, GLenum,
                                           WebGLRenderbuffer* renderbuffer) {
    bindAsTarget();
    if (!renderbuffer) return;
    const GLStateRecord* record = GLStateRecord::current();
    // Framebuffer 0 belongs to the window system and GL lets no attachment of it be changed, so
    // the call stops here. framebufferTexture2D keeps the same rule.
    if (!record || record->framebuffer == 0) return;
    GLState::framebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, renderbuffer->name());
}

void WebGLContext::framebufferRenderbufferName(GLenum target, GLenum attachment,
                                               GLuint renderbuffer) {
    bindAsTarget();
    const GLStateRecord* record = GLStateRecord::current();
    if (!record || record->framebuffer == 0) return;
    // Takes a raw GL name, so unlike the object form it can pass 0, which detaches whatever
    // renderbuffer is attached.
    GLState::framebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, renderbuffer);
}

void WebGLContext::framebufferTexture2D(GLenum target, GLenum attachment, GLenum textureTarget,
                                        WebGLTexture* texture, GLint level) {
    bindAsTarget();
    const GLStateRecord* record = GLStateRecord::current();
    if (!record || record->framebuffer == 0) return;
    if (!texture || texture->name() == 0) return;
    GLState::framebufferTexture2D(target, attachment, textureTarget, texture->name(), level);
}

void WebGLContext::frontFace(GLenum mode) {
    bindAsTarget();
    GLState::frontFace(mode);
}

void WebGLContext::generateMipmap(GLenum target) {
    bindAsTarget();
    GLState::generateMipmap(target);
}

void WebGLContext::hint(GLenum, GLenum) { bindAsTarget(); }

bool WebGLContext::isEnabled(GLenum cap) {
    bindAsTarget();
    return glIsEnabled(cap) == GL_TRUE;
}

void WebGLContext::lineWidth(GLfloat width) {
    bindAsTarget();
    glLineWidth(width);
}

// Links, then lists the attribute locations the program really reads, so that a draw is checked
// against those and not against every enabled array. GL is asked for the link status first,
// because a failed link has no new attributes to list.
void WebGLContext::linkProgram(WebGLProgram* program) {
    bindAsTarget();
    if (!program) return;
    GLState::linkProgram(program->name());
    GLint linked = GL_FALSE;
    GLState::getProgramiv(program->name(), GL_LINK_STATUS, &linked);
    // A failed link keeps the program's last good executable in GL, and its attributes here.
    if (linked != GL_TRUE) return;
    GLint count = 0, longest = 0;
    GLState::getProgramiv(program->name(), GL_ACTIVE_ATTRIBUTES, &count);
    GLState::getProgramiv(program->name(), GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &longest);
    std::vector<GLuint> locations;
    // GL's longest length already counts the terminator; the extra byte and the minimum of 1 keep
    // the buffer usable when a program has no attributes and GL answers 0.
    std::vector<char> name(size_t(std::max(longest, 1)) + 1);
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program->name(), GLuint(i), GLsizei(name.size()), &length, &size, &type, name.data());
        // The index of an active attribute is not its location, so the name just read is looked up
        // for it.
        const GLint location = glGetAttribLocation(program->name(), name.data());
        // Matrices take one location a column.
        const GLint columns = type == GL_FLOAT_MAT4 ? 4 : type == GL_FLOAT_MAT3 ? 3 : type == GL_FLOAT_MAT2 ? 2 : 1;
        // A negative location marks an attribute that has none, such as a built-in. A mat4 at
        // location 2 adds 2, 3, 4 and 5, since each column is fed by its own array.
        if (location >= 0)
            for (GLint c = 0; c < columns * std::max(size, 1); ++c) locations.push_back(GLuint(location + c));
    }
    // Replaces the whole list in one step, so nothing from an earlier link remains.
    program->setActiveAttribLocations(std::move(locations));
}

void WebGLContext::polygonOffset(GLfloat factor, GLfloat units) {
    bindAsTarget();
    glPolygonOffset(factor, units);
}

// Checks target, size and format in that order and allocates only for a listed format. A maximum
// of 0 counts as unknown and leaves just the test for negative sizes.
void WebGLContext::renderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width,
                                       GLsizei height) {
    bindAsTarget();
    if (target != GL_RENDERBUFFER) return;
    // A driver handed a size past its limit may abort the process: refused here, as GL would.
    if (width < 0 || height < 0 ||
        (glMaxRenderbufferSize_ > 0 &&
         (width > glMaxRenderbufferSize_ || height > glMaxRenderbufferSize_))) {
        char message[96];
        std::snprintf(message, sizeof message, "size (%d, %d) out of range 0 to %d", width, height,
                      glMaxRenderbufferSize_);
        refuse("renderbufferStorage", GL_INVALID_VALUE, message);
        return;
    }
    switch (internalFormat) {
    case GL_RGBA4:
    case GL_RGB5_A1:
    case GL_DEPTH_COMPONENT16:
    case kGlDepthComponent24:
    case GL_RGB565:
    case GL_STENCIL_INDEX8:
        GLState::renderbufferStorage(GL_RENDERBUFFER, internalFormat, width, height);
        return;
    // WebGL's combined depth and stencil format has no size of its own, so the sized 24 and 8 bit
    // format is requested in its place. It needs the device's support for packed storage; without
    // that the case falls out to the invalid-format refusal below.
    case kGlDepthStencil:
        if (renderContext_ && renderContext_->packedDepthStencil()) {
            GLState::renderbufferStorage(GL_RENDERBUFFER, kGlDepth24Stencil8, width, height);
            return;
        }
        break;
    default:
        break;
    }
    refuse("renderbufferStorage", GL_INVALID_ENUM, "invalid internalformat");
}

void WebGLContext::sampleCoverage(GLfloat value, bool invert) {
    bindAsTarget();
    glSampleCoverage(value, invert);
}

void WebGLContext::scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    bindAsTarget();
    // GL refuses a negative box too, but the record would keep it and apply it again later.
    if (width < 0 || height < 0) {
        refuse("scissor", GL_INVALID_VALUE, "negative width or height");
        return;
    }
    scissorSet_ = true;
    // The record keeps the script's own numbers, while GL gets the mapped copy below. getParameter
    // answers from the record, so a script reads back what it set.
    RenderingContext::scissor[0] = x;
    RenderingContext::scissor[1] = y;
    RenderingContext::scissor[2] = width;
    RenderingContext::scissor[3] = height;
    int32_t rect[4] = {x, y, width, height};
    // The result can be ignored: when no mapping applies, rect still holds the script's box.
    screenTransform(rect);
    GLState::scissor(rect[0], rect[1], rect[2], rect[3]);
}

void WebGLContext::viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    bindAsTarget();
    if (width < 0 || height < 0) {
        refuse("viewport", GL_INVALID_VALUE, "negative width or height");
        return;
    }
    // Larger sides are clamped to GL's limits, as GL clamps them itself; the record and the
    // shadow then hold what GL holds.
    if (maxViewportDims_[0] > 0) width = std::min(width, maxViewportDims_[0]);
    if (maxViewportDims_[1] > 0) height = std::min(height, maxViewportDims_[1]);
    viewportSet_ = true;
    // As with scissor, the script's box is stored unmapped; here the sides have already been cut
    // to the device limits.
    RenderingContext::viewport[0] = x;
    RenderingContext::viewport[1] = y;
    RenderingContext::viewport[2] = width;
    RenderingContext::viewport[3] = height;
    int32_t rect[4] = {x, y, width, height};
    // Mapping into view pixels can enlarge the box past the limits again, hence a second clamp on
    // the mapped sides. Without it the state shadow could hold a larger box than GL does.
    if (screenTransform(rect)) {
        if (maxViewportDims_[0] > 0) rect[2] = std::min(rect[2], maxViewportDims_[0]);
        if (maxViewportDims_[1] > 0) rect[3] = std::min(rect[3], maxViewportDims_[1]);
    }
    GLState::viewport(rect[0], rect[1], rect[2], rect[3]);
}

namespace {

// The length of what a GLSL source holds before its first token: white space and comments.
size_t leadingTrivia(const std::string& s) {
    // Walks over white space and both comment forms until something else appears. For "//
    // a\n#version 100" it returns 5, the index of the '#'. A source of nothing but white space and
    // comments gives its full length.
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (s.compare(i, 2, "//") == 0) {
            // Stops on the newline itself, which the next round takes as white space. A line
            // comment with no newline runs to the end of the source.
            i = s.find('\n', i);
            if (i == std::string::npos) return s.size();
        } else if (s.compare(i, 2, "/*") == 0) {
            i = s.find("*/", i + 2);
            if (i == std::string::npos) return s.size();
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

}  // namespace

// Mesa's GLSL compiler lowers mediump (and lowp) to 16-bit floats on a driver that reports them,
// as llvmpipe does, and x86 computes those through conversions around every operation: a
// mediump fragment shader costs 1.3 to 1.9 times its highp form. Desktop browsers compute every
// precision in 32 bits, so pages are written and tested against that. The source is compiled as
// they compile it: both qualifiers mean highp. The page's line numbers are kept (#line), so the
// compiler's messages still point at its own lines.
std::string WebGLContext::fullPrecisionSource(const std::string& source) {
    // Two lines of macros that turn the lower precision qualifiers into highp wherever the source
    // uses them. They add lines of their own, so a #line directive has to follow.
    static const char kDefines[] = "#define lowp highp\n#define mediump highp\n";
    const size_t start = leadingTrivia(source);
    // Points just past a leading '#', or npos when the first token is something else. Blanks after
    // the '#' are then skipped, so "#  version 100" is recognised as well.
    size_t at = source.compare(start, 1, "#") == 0 ? start + 1 : std::string::npos;
    while (at != std::string::npos && at < source.size() && (source[at] == ' ' || source[at] == '\t')) ++at;
    if (at == std::string::npos || source.compare(at, 7, "version") != 0) {
        // No #version: "#line n" numbers the next line n.
        return std::string(kDefines) + "#line 1\n" + source;
    }
    // After the #version line, which must come first; the line that follows keeps its number.
    const size_t end = source.find('\n', at);
    // The #version line is all there is, so there is no code for the macros to act on.
    if (end == std::string::npos) return source;
    const long versionLine = 1 + long(std::count(source.begin(), source.begin() + long(end), '\n'));
    return source.substr(0, end + 1) + kDefines + "#line " + std::to_string(versionLine + 1) + "\n" +
           source.substr(end + 1);
}

void WebGLContext::shaderSource(WebGLShader* shader, const std::string& source) {
    bindAsTarget();
    if (!shader) return;
    // GL receives the changed text, so the shader source GL holds differs from what the script
    // passed.
    const std::string compiled = fullPrecisionSource(source);
    const GLchar* text = compiled.data();
    // The explicit length means GL does not look for a terminator. GL copies the text during the
    // call, so the local string may go afterwards.
    const GLint length = GLint(std::min<size_t>(compiled.size(), size_t(INT32_MAX)));
    glShaderSource(shader->name(), 1, &text, &length);
}

void WebGLContext::stencilFunc(GLenum func, GLint ref, GLuint mask) {
    bindAsTarget();
    GLState::stencilFunc(func, ref, mask);
}

void WebGLContext::stencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
    bindAsTarget();
    GLState::stencilFuncSeparate(face, func, ref, mask);
}

void WebGLContext::stencilMask(GLuint mask) {
    bindAsTarget();
    GLState::stencilMask(mask);
}

void WebGLContext::stencilMaskSeparate(GLenum face, GLuint mask) {
    bindAsTarget();
    GLState::stencilMaskSeparate(face, mask);
}

void WebGLContext::stencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    bindAsTarget();
    GLState::stencilOp(fail, zfail, zpass);
}

void WebGLContext::stencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
    bindAsTarget();
    GLState::stencilOpSeparate(face, fail, zfail, zpass);
}

// ---- uniforms and attributes ----

// The vector forms pass whole vectors only, so GL never reads past the values given.
void WebGLContext::uniform1fv(GLint l, const GLfloat* v, uint64_t n) {
    bindAsTarget();
    // A null pointer sets nothing and raises no error, here and in the other vector forms.
    if (v) glUniform1fv(l, clampCount(n), v);
}
void WebGLContext::uniform2fv(GLint l, const GLfloat* v, uint64_t n) {
    bindAsTarget();
    // Five floats make two vectors and the fifth is left out. With fewer than two the count is 0
    // and the uniform keeps its value.
    if (v) glUniform2fv(l, clampCount(n / 2), v);
}
void WebGLContext::uniform3fv(GLint l, const GLfloat* v, uint64_t n) {
    bindAsTarget();
    if (v) glUniform3fv(l, clampCount(n / 3), v);
}
void WebGLContext::uniform4fv(GLint l, const GLfloat* v, uint64_t n) {
    bindAsTarget();
    if (v) glUniform4fv(l, clampCount(n / 4), v);
}
void WebGLContext::uniform1iv(GLint l, const GLint* v, uint64_t n) {
    bindAsTarget();
    if (v) glUniform1iv(l, clampCount(n), v);
}
void WebGLContext::uniform2iv(GLint l, const GLint* v, uint64_t n) {
    bindAsTarget();
    if (v) glUniform2iv(l, clampCount(n / 2), v);
}
void WebGLContext::uniform3iv(GLint l, const GLint* v, uint64_t n) {
    bindAsTarget();
    if (v) glUniform3iv(l, clampCount(n / 3), v);
}
void WebGLContext::uniform4iv(GLint l, const GLint* v, uint64_t n) {
    bindAsTarget();
    if (v) glUniform4iv(l, clampCount(n / 4), v);
}
void WebGLContext::uniformMatrix2fv(GLint l, bool t, const GLfloat* v, uint64_t n) {
    bindAsTarget();
    // A 2 by 2 matrix takes 4 floats, and the 3 by 3 and 4 by 4 forms below take 9 and 16. The
    // transpose flag goes to GL as given, and OpenGL ES 2.0 accepts only false.
    if (v) glUniformMatrix2fv(l, clampCount(n / 4), t, v);
}
void WebGLContext::uniformMatrix3fv(GLint l, bool t, const GLfloat* v, uint64_t n) {
    bindAsTarget();
    if (v) glUniformMatrix3fv(l, clampCount(n / 9), t, v);
}
void WebGLContext::uniformMatrix4fv(GLint l, bool t, const GLfloat* v, uint64_t n) {
    bindAsTarget();
    // Twenty floats hold one whole matrix; the last 4 are not read.
    if (v) glUniformMatrix4fv(l, clampCount(n / 16), t, v);
}

// Keeps three views of the program in use equal: GL's, the state shadow's and the context's slot.
// Draws depend on the slot, both for the test that a program is in use and for the attribute list.
void WebGLContext::useProgram(WebGLProgram* program) {
    bindAsTarget();
    // Null or name 0 skips the link test and clears the program in use.
    if (program && program->name() != 0 && glIsProgram(program->name())) {
        // GL refuses a program that did not link and keeps the one in use: so must the
        // context and the state shadow.
        GLint linked = GL_FALSE;
        GLState::getProgramiv(program->name(), GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            refuse("useProgram", GL_INVALID_OPERATION, "program not linked");
            return;
        }
    }
    // The slot holds a reference, so the native object stays alive while in use even if the script
    // drops its own.
    currentProgram_.reset(program);
    GLState::useProgram(program ? program->name() : 0);
}

void WebGLContext::validateProgram(WebGLProgram* program) {
    bindAsTarget();
    if (program) glValidateProgram(program->name());
}

// The vertexAttrib forms set the constant value a shader gets for an attribute whose array is
// disabled. Arrays enabled for the same index take precedence.
void WebGLContext::vertexAttrib1f(GLuint i, GLfloat x) { bindAsTarget(); glVertexAttrib1f(i, x); }
void WebGLContext::vertexAttrib2f(GLuint i, GLfloat x, GLfloat y) {
    bindAsTarget();
    glVertexAttrib2f(i, x, y);
}
void WebGLContext::vertexAttrib3f(GLuint i, GLfloat x, GLfloat y, GLfloat z) {
    bindAsTarget();
    glVertexAttrib3f(i, x, y, z);
}
void WebGLContext::vertexAttrib4f(GLuint i, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    bindAsTarget();
    glVertexAttrib4f(i, x, y, z, w);
}
void WebGLContext::vertexAttrib1fv(GLuint i, const GLfloat* v, uint64_t n) {
    bindAsTarget();
    // GL reads a fixed number of floats from the pointer, so a shorter array is ignored. The forms
    // below ask for 2, 3 and 4 in the same way, and extra values are not used.
    if (v && n >= 1) glVertexAttrib1fv(i, v);
}
void WebGLContext::vertexAttrib2fv(GLuint i, const GLfloat* v, uint64_t n) {
    bindAsTarget();
    if (v && n >= 2) glVertexAttrib2fv(i, v);
}
void WebGLContext::vertexAttrib3fv(GLuint i, const GLfloat* v, uint64_t n) {
    bindAsTarget();
    if (v && n >= 3) glVertexAttrib3fv(i, v);
}
void WebGLContext::vertexAttrib4fv(GLuint i, const GLfloat* v, uint64_t n) {
    bindAsTarget();
    if (v && n >= 4) glVertexAttrib4fv(i, v);
}

// Points an attribute at the array buffer bound right now, so a script has to bind the buffer
// first. The two checks keep GL from ever receiving an offset with no buffer to apply it to, or a
// negative one.
void WebGLContext::vertexAttribPointer(GLuint index, GLint size, GLenum type, bool normalized,
                                       GLsizei stride, int64_t offset) {
    bindAsTarget();
    // The offset is into the bound array buffer; without one GL would take it as a pointer.
    const GLStateRecord* record = GLStateRecord::current();
    if (!record || record->arrayBuffer == 0) {
        refuse("vertexAttribPointer", GL_INVALID_OPERATION, "no array buffer bound");
        return;
    }
    if (offset < 0) {
        refuse("vertexAttribPointer", GL_INVALID_VALUE, "negative offset");
        return;
    }
    GLState::vertexAttribPointer(index, size, type, normalized, stride, uintptr_t(offset));
    // Notes which buffer supplies this attribute, because a later bindBuffer changes arrayBuffer_
    // but not the attribute's source. attributesCoverVertices takes the size limit from this
    // entry.
    if (index < attribBuffers_.size()) attribBuffers_[index].reset(arrayBuffer_.get());
}

// ---- queries ----

WebGLActiveInfo WebGLContext::getActiveAttrib(WebGLProgram* program, GLuint index) {
    bindAsTarget();
    WebGLActiveInfo info;
    // A null program, like an index GL has no attribute for, gives the info as it was constructed.
    // getActiveUniform follows the same pattern.
    if (!program) return info;
    GLState::ActiveInfo out;
    if (GLState::getActiveAttrib(program->name(), index, out)) {
        info.name = out.name;
        info.size = out.size;
        info.type = out.type;
    }
    return info;
}

WebGLActiveInfo WebGLContext::getActiveUniform(WebGLProgram* program, GLuint index) {
    bindAsTarget();
    WebGLActiveInfo info;
    if (!program) return info;
    GLState::ActiveInfo out;
    if (GLState::getActiveUniform(program->name(), index, out)) {
        info.name = out.name;
        info.size = out.size;
        info.type = out.type;
    }
    return info;
}

GLint WebGLContext::getAttribLocation(WebGLProgram* program, const std::string& name) {
    bindAsTarget();
    // The same answer GL gives for a name that is not an active attribute.
    if (!program) return -1;
    return GLState::getAttribLocation(program->name(), name.c_str());
}

GLint WebGLContext::getBufferParameter(GLenum target, GLenum pname) {
    bindAsTarget();
    // Remains 0 when GL refuses the query, for instance with no buffer bound; the error stays in
    // GL for getError.
    GLint value = 0;
    glGetBufferParameteriv(target, pname, &value);
    return value;
}

GLenum WebGLContext::getError() {
    bindAsTarget();
    // Errors queued on the context go out first, oldest first and one a call. GL's own error is
    // fetched only once the queue is empty, so a script that wants a clean state calls until it
    // gets GL_NO_ERROR.
    if (!pendingErrors_.empty()) {
        const GLenum error = pendingErrors_.front();
        pendingErrors_.erase(pendingErrors_.begin());
        return error;
    }
    return GLState::getError();
}

std::string WebGLContext::getProgramInfoLog(WebGLProgram* program) {
    bindAsTarget();
    return program ? GLState::getProgramInfoLog(program->name()) : std::string();
}

std::string WebGLContext::getShaderInfoLog(WebGLShader* shader) {
    bindAsTarget();
    return shader ? GLState::getShaderInfoLog(shader->name()) : std::string();
}

GLint WebGLContext::getProgramParameter(WebGLProgram* program, GLenum pname) {
    bindAsTarget();
    if (!program) return -1;
    // The starting value is what the caller gets when GL rejects pname or the name is no program;
    // getShaderParameter does the same.
    GLint value = -1;
    GLState::getProgramiv(program->name(), pname, &value);
    return value;
}

GLint WebGLContext::getShaderParameter(WebGLShader* shader, GLenum pname) {
    bindAsTarget();
    if (!shader) return -1;
    GLint value = -1;
    GLState::getShaderiv(shader->name(), pname, &value);
    return value;
}

GLint WebGLContext::getRenderbufferParameter(GLenum target, GLenum pname) {
    bindAsTarget();
    // Only the listed names reach GL. Others answer -1 here and raise no GL error.
    switch (pname) {
    case GL_RENDERBUFFER_WIDTH:
    case GL_RENDERBUFFER_HEIGHT:
    case GL_RENDERBUFFER_INTERNAL_FORMAT:
    case GL_RENDERBUFFER_RED_SIZE:
    case GL_RENDERBUFFER_GREEN_SIZE:
    case GL_RENDERBUFFER_BLUE_SIZE:
    case GL_RENDERBUFFER_ALPHA_SIZE:
    case GL_RENDERBUFFER_DEPTH_SIZE:
    case GL_RENDERBUFFER_STENCIL_SIZE: {
        GLint value = -1;
        glGetRenderbufferParameteriv(target, pname, &value);
        return value;
    }
    case kGlRenderbufferSamples: {
        // A sample count exists from version 2 on.
        if (webglVersion() < 2) return -1;
        GLint value = -1;
        glGetRenderbufferParameteriv(target, pname, &value);
        return value;
    }
    default:
        return -1;
    }
}

WebGLShaderPrecisionFormat WebGLContext::getShaderPrecisionFormat(GLenum shaderType,
                                                                  GLenum precisionType) {
    bindAsTarget();
    // Zeros are the answer when GL rejects the shader or precision type.
    GLint range[2] = {0, 0};
    GLint precision = 0;
    // Every precision compiles as highp (fullPrecisionSource), so every float and int answers as
    // its high form.
    if (precisionType == GL_LOW_FLOAT || precisionType == GL_MEDIUM_FLOAT) precisionType = GL_HIGH_FLOAT;
    if (precisionType == GL_LOW_INT || precisionType == GL_MEDIUM_INT) precisionType = GL_HIGH_INT;
    glGetShaderPrecisionFormat(shaderType, precisionType, range, &precision);
    // The range values are base 2 logarithms and precision counts bits. IEEE single floats give
    // 127, 127 and 23, and low and medium requests get those same numbers.
    return {range[0], range[1], precision};
}

GLint WebGLContext::getTexParameter(GLenum target, GLenum pname) {
    bindAsTarget();
    // The four parameters OpenGL ES 2.0 defines for textures are passed on; others answer -1
    // without a GL call.
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T: {
        GLint value = 0;
        glGetTexParameteriv(target, pname, &value);
        return value;
    }
    default:
        return -1;
    }
}

GLint WebGLContext::getUniformLocation(WebGLProgram* program, const std::string& name) {
    bindAsTarget();
    // GL ignores uniform calls on location -1, so a script may use the result without testing it.
    if (!program) return -1;
    return GLState::getUniformLocation(program->name(), name.c_str());
}

double WebGLContext::getVertexAttribOffset(GLuint index, GLenum pname) {
    bindAsTarget();
    void* pointer = nullptr;
    glGetVertexAttribPointerv(index, pname, &pointer);
    // GL returns the value through a pointer, but vertexAttribPointer passes in byte offsets, so
    // the pointer is really that number. A double holds it exactly up to 2^53.
    return double(reinterpret_cast<uintptr_t>(pointer));
}

bool WebGLContext::isBuffer(WebGLBuffer* o) {
    bindAsTarget();
    // A deleted object has name 0, for which GL answers false. GL also answers false for a
    // generated name that has not been bound yet, so a fresh buffer is not one until its first
    // bindBuffer. The framebuffer, renderbuffer and texture queries behave alike.
    return o && glIsBuffer(o->name()) == GL_TRUE;
}
bool WebGLContext::isFramebuffer(WebGLFramebuffer* o) {
    bindAsTarget();
    return o && glIsFramebuffer(o->name()) == GL_TRUE;
}
bool WebGLContext::isProgram(WebGLProgram* o) {
    bindAsTarget();
    return o && glIsProgram(o->name()) == GL_TRUE;
}
bool WebGLContext::isRenderbuffer(WebGLRenderbuffer* o) {
    bindAsTarget();
    return o && glIsRenderbuffer(o->name()) == GL_TRUE;
}
bool WebGLContext::isShader(WebGLShader* o) {
    bindAsTarget();
    return o && glIsShader(o->name()) == GL_TRUE;
}
bool WebGLContext::isTexture(WebGLTexture* o) {
    bindAsTarget();
    return o && glIsTexture(o->name()) == GL_TRUE;
}

// Answers from three sources. Plain GL state is read from GL, with the reply typed by the group
// the name stands in. Settings GL does not know, or holds in another form, come from the context's
// fields. Bindings come back as script objects, since a GL name means nothing to a page. A name
// placed in the wrong group would give the script the wrong type.
ScriptValue WebGLContext::getParameter(GLenum pname) {
    bindAsTarget();
    const GLStateRecord* record = GLStateRecord::current();
    switch (pname) {
    case GL_BLEND:
    case GL_CULL_FACE:
    case GL_DEPTH_TEST:
    case GL_DEPTH_WRITEMASK:
    case GL_DITHER:
    case GL_POLYGON_OFFSET_FILL:
    case GL_SAMPLE_COVERAGE_INVERT:
    case GL_SCISSOR_TEST:
    case GL_STENCIL_TEST: {
        GLboolean value = GL_FALSE;
        glGetBooleanv(pname, &value);
        return ScriptValue::boolean(value == GL_TRUE);
    }
    // This flag and the next exist only in WebGL, so GL could not answer for them.
    case kGlUnpackFlipYWebGL:
        return ScriptValue::boolean(unpackFlipY_);
    case kGlUnpackPremultiplyAlphaWebGL:
        return ScriptValue::boolean(unpackPremultiplyAlpha_);
    case GL_ACTIVE_TEXTURE:
    case GL_BLEND_DST_ALPHA:
    case GL_BLEND_DST_RGB:
    case GL_BLEND_EQUATION:
    case GL_BLEND_EQUATION_ALPHA:
    case GL_BLEND_SRC_ALPHA:
    case GL_BLEND_SRC_RGB:
    case GL_CULL_FACE_MODE:
    case GL_DEPTH_FUNC:
    case GL_FRONT_FACE:
    case GL_GENERATE_MIPMAP_HINT:
    case GL_IMPLEMENTATION_COLOR_READ_FORMAT:
    case GL_IMPLEMENTATION_COLOR_READ_TYPE:
    case GL_STENCIL_BACK_FAIL:
    case GL_STENCIL_BACK_FUNC:
    case GL_STENCIL_BACK_PASS_DEPTH_FAIL:
    case GL_STENCIL_BACK_PASS_DEPTH_PASS:
    case GL_STENCIL_BACK_VALUE_MASK:
    case GL_STENCIL_BACK_WRITEMASK:
    case GL_STENCIL_FAIL:
    case GL_STENCIL_FUNC:
    case GL_STENCIL_PASS_DEPTH_FAIL:
    case GL_STENCIL_PASS_DEPTH_PASS:
    case GL_STENCIL_VALUE_MASK:
    case GL_STENCIL_WRITEMASK:
    case kGlUnpackColorspaceConversionWebGL: {
        GLint value = 0;
        glGetIntegerv(pname, &value);
        // Goes through uint32_t so that enums and masks come out unsigned: a mask with all bits
        // set is read as -1 and returned as 4294967295.
        return ScriptValue::number(double(uint32_t(value)));
    }
    case GL_ALPHA_BITS:
    case GL_RED_BITS:
    case GL_GREEN_BITS:
    case GL_BLUE_BITS:
    case GL_DEPTH_BITS:
    case GL_STENCIL_BITS:
    case GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS:
    case GL_MAX_CUBE_MAP_TEXTURE_SIZE:
    case GL_MAX_FRAGMENT_UNIFORM_VECTORS:
    case GL_MAX_RENDERBUFFER_SIZE:
    case GL_MAX_TEXTURE_IMAGE_UNITS:
    case GL_MAX_VARYING_VECTORS:
    case GL_MAX_VERTEX_ATTRIBS:
    case GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS:
    case GL_MAX_VERTEX_UNIFORM_VECTORS:
    case GL_PACK_ALIGNMENT:
    case GL_UNPACK_ALIGNMENT:
    case GL_SAMPLES:
    case GL_SAMPLE_BUFFERS:
    case GL_STENCIL_REF:
    case GL_STENCIL_BACK_REF:
    case GL_STENCIL_CLEAR_VALUE:
    case GL_SUBPIXEL_BITS: {
        GLint value = 0;
        glGetIntegerv(pname, &value);
        // These stay signed, unlike the group above, because a stencil reference or clear value
        // may be negative.
        return ScriptValue::number(double(value));
    }
    case GL_MAX_TEXTURE_SIZE:
        // Answered from the limit held by the context, without asking GL.
        return ScriptValue::number(double(maxTextureSize_));
    case GL_DEPTH_CLEAR_VALUE:
    case GL_LINE_WIDTH:
    case GL_POLYGON_OFFSET_FACTOR:
    case GL_POLYGON_OFFSET_UNITS:
    case GL_SAMPLE_COVERAGE_VALUE: {
        GLfloat value = 0;
        glGetFloatv(pname, &value);
        return ScriptValue::number(double(value));
    }
    case GL_ALIASED_LINE_WIDTH_RANGE:
    case GL_ALIASED_POINT_SIZE_RANGE:
    case GL_DEPTH_RANGE: {
        // Sized for the pair GL writes for these names. The arrays in the cases below likewise
        // match GL's count, as a shorter one would be overrun.
        GLfloat values[2] = {0, 0};
        glGetFloatv(pname, values);
        return ScriptValue::fromTypedData(ScriptValueType::Float32Array, values, sizeof values);
    }
    case GL_BLEND_COLOR:
    case GL_COLOR_CLEAR_VALUE: {
        GLfloat values[4] = {0, 0, 0, 0};
        glGetFloatv(pname, values);
        return ScriptValue::fromTypedData(ScriptValueType::Float32Array, values, sizeof values);
    }
    case GL_MAX_VIEWPORT_DIMS: {
        GLint values[2] = {0, 0};
        glGetIntegerv(pname, values);
        return ScriptValue::fromTypedData(ScriptValueType::Int32Array, values, sizeof values);
    }
    // The page's own boxes, in its drawing buffer's pixels: on the screen GL holds them mapped
    // into the view's pixels, and a box read from GL and set again would be mapped twice.
    case GL_SCISSOR_BOX:
        return ScriptValue::fromTypedData(ScriptValueType::Int32Array, RenderingContext::scissor,
                                          sizeof RenderingContext::scissor);
    case GL_VIEWPORT:
        return ScriptValue::fromTypedData(ScriptValueType::Int32Array, RenderingContext::viewport,
                                          sizeof RenderingContext::viewport);
    case GL_COLOR_WRITEMASK: {
        GLboolean values[4] = {0, 0, 0, 0};
        glGetBooleanv(pname, values);
        uint8_t bytes[4];
        // Brings each flag to exactly 0 or 1 for the byte array handed to the script.
        for (int i = 0; i < 4; ++i) bytes[i] = values[i] ? 1 : 0;
        return ScriptValue::fromTypedData(ScriptValueType::Uint8Array, bytes, sizeof bytes);
    }
    case GL_COMPRESSED_TEXTURE_FORMATS: {
        GLint count = 0;
        glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
        // With no compressed formats the script still gets a Uint32Array, just an empty one, so it
        // can loop over the result without a test.
        if (count <= 0) return ScriptValue::fromTypedData(ScriptValueType::Uint32Array, "", 0);
        // GL writes as many as it reported.
        std::vector<GLint> formats(size_t(count), 0);
        glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
        // The length is in bytes, at 4 for each format.
        return ScriptValue::fromTypedData(ScriptValueType::Uint32Array, formats.data(),
                                          uint64_t(formats.size()) * 4);
    }
    case GL_VENDOR:
    case GL_RENDERER:
    case GL_SHADING_LANGUAGE_VERSION: {
        const GLubyte* text = GLState::getString(pname);
        return ScriptValue::fromString(reinterpret_cast<const char*>(text));
    }
    case GL_VERSION: {
        const GLubyte* text = GLState::getString(GL_VERSION);
        // Wraps the driver's text, so "OpenGL ES 2.0" becomes "WebGL 1.0 (OpenGL ES 2.0)". Without
        // a driver text the parentheses stay empty.
        std::string version = "WebGL 1.0 (";
        if (text) version += reinterpret_cast<const char*>(text);
        version += ")";
        return ScriptValue::fromString(version);
    }
    case GL_ARRAY_BUFFER_BINDING:
        // An empty slot passes a null object. These bindings come from the slots that the bind
        // methods and useProgram fill, so the script gets back the very object it bound.
        return ScriptValue::fromObject(arrayBuffer_.get());
    case GL_ELEMENT_ARRAY_BUFFER_BINDING:
        return ScriptValue::fromObject(elementArrayBuffer_.get());
    case GL_CURRENT_PROGRAM:
        return ScriptValue::fromObject(currentProgram_.get());
    case GL_FRAMEBUFFER_BINDING:
        return ScriptValue::fromObject(framebuffer_.get());
    case GL_RENDERBUFFER_BINDING:
        return ScriptValue::fromObject(renderbuffer_.get());
    case GL_TEXTURE_BINDING_2D:
    case GL_TEXTURE_BINDING_CUBE_MAP: {
        BoundObject* texture = nullptr;
        // Texture bindings belong to the active unit, so both the record and the unit's index are
        // checked before the lookup. Entry 0 of a unit is its 2D texture and entry 1 its cube map;
        // without a record the answer is a null object.
        if (record && record->activeUnit < record->textureUnits.size())
            texture = record->textureUnits[record->activeUnit]
                          .objects[pname == GL_TEXTURE_BINDING_2D ? 0 : 1];
        return ScriptValue::fromObject(texture);
    }
    default:
        // An unlisted name gets a default-constructed value and does not reach GL, so it leaves no
        // error for getError.
        return ScriptValue();
    }
}

}  // namespace velto
