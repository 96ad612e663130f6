#pragma once
// The GL state shadow: one GLStateRecord per render context, the GLState wrappers through which
// every renderer changes GL state (each calls GL and records the value in the current record),
// the draw-call counters and ViewportScope. Called by the render contexts, the presenter, WebGL,
// Canvas 2D and the display-list renderer; calls OpenGL ES in the current GL context.
#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velto {

class BoundObject;
class RenderContext;

// Texture targets of OpenGL ES 3 that the shadow tracks beside the ES 2 ones.
inline constexpr GLenum kGlTexture3D = 0x806F;
inline constexpr GLenum kGlTexture2DArray = 0x8C1A;

struct GLVertexAttribRecord {
    uint8_t enabled = 0;
    int32_t size = 4;
    uint32_t type = GL_FLOAT;
    uint8_t normalized = 0;
    int32_t stride = 0;
    uintptr_t offset = 0;
};

// Slots in target order: TEXTURE_2D, TEXTURE_CUBE_MAP, TEXTURE_3D, TEXTURE_2D_ARRAY.
struct GLTextureUnitRecord {
    static constexpr int kTargetCount = 4;
    uint32_t names[kTargetCount] = {};
    // Texture objects bound through setBoundTexture, each holding one reference.
    BoundObject* objects[kTargetCount] = {};
};

class GLStateRecord {
public:
    // Capabilities in record order.
    enum Capability : int {
        kBlend,
        kCullFace,
        kDepthTest,
        kDither,
        kPolygonOffsetFill,
        kSampleAlphaToCoverage,
        kSampleCoverage,
        kScissorTest,
        kStencilTest,
        kCapabilityCount
    };
    enum Face : int { kFront = 0, kBack = 1 };

    // Units 0 .. unitsInUse - 1 are re-applied by a switch.
    uint32_t unitsInUse = 1;
    uint32_t activeUnit = 0;  // an index, not the TEXTURE0 enum
    uint32_t arrayBuffer = 0;
    uint32_t elementArrayBuffer = 0;
    uint32_t framebuffer = 0;
    uint32_t renderbuffer = 0;
    uint32_t program = 0;
    uint8_t enabled[kCapabilityCount] = {0, 0, 0, 1, 0, 0, 0, 0, 0};
    uint32_t blendSrcRGB = GL_ONE, blendSrcAlpha = GL_ONE;
    uint32_t blendDstRGB = GL_ZERO, blendDstAlpha = GL_ZERO;
    uint32_t stencilFunc[2] = {GL_ALWAYS, GL_ALWAYS};
    int32_t stencilRef[2] = {0, 0};
    uint32_t stencilValueMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t stencilWriteMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t stencilFail[2] = {GL_KEEP, GL_KEEP};
    uint32_t stencilZFail[2] = {GL_KEEP, GL_KEEP};
    uint32_t stencilZPass[2] = {GL_KEEP, GL_KEEP};
    float clearColor[4] = {0, 0, 0, 0};
    uint8_t colorMask[4] = {1, 1, 1, 1};
    // A negative width or height means never set.
    int32_t scissor[4] = {0, 0, -1, -1};
    int32_t viewport[4] = {0, 0, -1, -1};
    int32_t vertexAttribCount = 0;
    std::vector<GLVertexAttribRecord> vertexAttribs;
    uint32_t cullFaceMode = GL_BACK;
    uint32_t frontFace = GL_CCW;
    int32_t packAlignment = 4;
    int32_t unpackAlignment = 4;
    int32_t textureUnitCount = 1;
    std::vector<GLTextureUnitRecord> textureUnits;

    // A record with the initial values; the unit count is read from the GL context current now.
    static std::unique_ptr<GLStateRecord> create();
    // Sizes the attribute records from GL_MAX_VERTEX_ATTRIBS of the current GL context.
    static void createVertexAttribs(GLStateRecord& record);
    // Destroys the record (see the destructor) and empties the pointer.
    static void destroy(std::unique_ptr<GLStateRecord>& record);
    // No longer current; every texture object reference released.
    ~GLStateRecord();
    GLStateRecord(const GLStateRecord&) = delete;
    GLStateRecord& operator=(const GLStateRecord&) = delete;

    static GLStateRecord* current();
    // Makes record current (null: none). With apply, first issues the GL calls that turn the
    // previous current record's state into this one's (both describe one GL context then).
    static void makeCurrent(GLStateRecord* record, bool apply);
    // The differences between previous and next, issued to GL; a null previous issues all of
    // next's state, for when nothing is known of what GL holds.
    static void applyOver(const GLStateRecord& next, const GLStateRecord* previous);

    // TEXTURE_CUBE_MAP for the six face targets, any other target unchanged.
    static GLenum textureTarget(GLenum target);
    // Slot index of a tracked target (after textureTarget), or -1.
    static constexpr int targetSlot(GLenum target) {
        switch (target) {
            case GL_TEXTURE_2D: return 0;
            case GL_TEXTURE_CUBE_MAP: return 1;
            case kGlTexture3D: return 2;
            case kGlTexture2DArray: return 3;
            default: return -1;
        }
    }
    // In the current record: unit as TEXTURE0 + i or as the index i; 0 for an untracked target,
    // a unit outside the record, or no current record.
    static uint32_t boundTexture(GLenum unit, GLenum target);
    // In the current record's active unit; untracked targets (face targets included) ignored.
    static void setBoundTextureName(GLenum target, uint32_t name);
    // Holds a reference to texture (null: none) in the active unit's object slot of target,
    // releasing the one it replaces, and records name (0 for none) as the slot's name. The
    // caller passes the texture object's GL name beside it.
    static void setBoundTexture(GLenum target, BoundObject* texture, uint32_t name);
    // Releases and empties every object slot of the current record that holds texture; the
    // recorded names stay.
    static void forgetTexture(BoundObject* texture);
    static void setEnabled(GLenum cap, bool flag);
    static void setStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask);
    static void setStencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass);
    // Index of a tracked capability, or -1.
    static int capabilityIndex(GLenum cap);

private:
    GLStateRecord() = default;
    static void applyEnables(const GLStateRecord& next, const GLStateRecord* previous);
};

// Wrappers: each calls GL and records in the current record (none current: GL only). None
// compares with the record first; only a switch between records leaves out unchanged values.
namespace GLState {

void activeTexture(GLenum texture);
void bindTexture(GLenum target, GLuint name);
// bindTexture of a texture object: the record holds a reference to it (null: none, name 0).
void bindTextureObject(GLenum target, BoundObject* texture, GLuint name);
void bindBuffer(GLenum target, GLuint name);
void bindFramebuffer(GLenum target, GLuint name);
void bindRenderbuffer(GLenum target, GLuint name);
void useProgram(GLuint program);
void viewport(GLint x, GLint y, GLsizei width, GLsizei height);
void scissor(GLint x, GLint y, GLsizei width, GLsizei height);
void enable(GLenum cap);
void disable(GLenum cap);
void blendFunc(GLenum sfactor, GLenum dfactor);
void blendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha);
void colorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
void clearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void cullFace(GLenum mode);
void frontFace(GLenum mode);
void pixelStorei(GLenum pname, GLint param);
void stencilFunc(GLenum func, GLint ref, GLuint mask);
void stencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask);
void stencilMask(GLuint mask);
void stencilMaskSeparate(GLenum face, GLuint mask);
void stencilOp(GLenum fail, GLenum zfail, GLenum zpass);
void stencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass);
// Attribute indexes at or above the record's attribute count reach GL (which rejects them) but
// are not recorded.
void enableVertexAttribArray(GLuint index);
void disableVertexAttribArray(GLuint index);
void vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                         GLsizei stride, uintptr_t offset);
void drawArrays(GLenum mode, GLint first, GLsizei count);
void drawElements(GLenum mode, GLsizei count, GLenum type, uintptr_t offset);
// Deletes one buffer; the array and element array bindings that equal it become 0.
void deleteBuffer(GLuint name);

// Record nothing.
GLuint genBuffer();
GLuint genFramebuffer();
GLuint genRenderbuffer();
GLuint genTexture();
void deleteFramebuffer(GLuint name);
void deleteRenderbuffer(GLuint name);
void deleteTexture(GLuint name);
// Nothing when destination is null.
void readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                void* destination);
// NUL-terminated strings, no length array.
void shaderSource(GLuint shader, GLsizei count, const GLchar* const* strings);

struct ActiveInfo {
    std::string name;
    GLenum type = 0;
    GLint size = 0;
};
bool getActiveAttrib(GLuint program, GLuint index, ActiveInfo& out);
bool getActiveUniform(GLuint program, GLuint index, ActiveInfo& out);
std::string getProgramInfoLog(GLuint program);
std::string getShaderInfoLog(GLuint shader);
void texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                GLint border, GLenum format, GLenum type, const void* pixels);
void texSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                   GLsizei height, GLenum format, GLenum type, const void* pixels);

// Plain forwarders, so that every GL call of the renderers goes through GLState.
void clear(GLbitfield mask);
const GLubyte* getString(GLenum name);
GLuint createProgram();
void attachShader(GLuint program, GLuint shader);
void linkProgram(GLuint program);
void getProgramiv(GLuint program, GLenum pname, GLint* params);
void bufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
void deleteProgram(GLuint program);
void deleteShader(GLuint shader);
GLuint createShader(GLenum type);
void compileShader(GLuint shader);
void getShaderiv(GLuint shader, GLenum pname, GLint* params);
void bindAttribLocation(GLuint program, GLuint index, const GLchar* name);
void copyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                       GLsizei width, GLsizei height);
void finish();
void flush();
void framebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget,
                             GLuint renderbuffer);
void framebufferTexture2D(GLenum target, GLenum attachment, GLenum textureTarget, GLuint texture,
                          GLint level);
void generateMipmap(GLenum target);
GLenum getError();
void getIntegerv(GLenum pname, GLint* data);
GLint getUniformLocation(GLuint program, const GLchar* name);
GLint getAttribLocation(GLuint program, const GLchar* name);
void renderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height);
void texParameteri(GLenum target, GLenum pname, GLint param);
void uniform1i(GLint location, GLint v0);
void uniform2fv(GLint location, GLsizei count, const GLfloat* value);
void uniform4fv(GLint location, GLsizei count, const GLfloat* value);

// Draw calls since the last present that had something to present, and the total of the frame
// before (what the FPS board shows).
uint32_t drawCalls();
uint32_t previousFrameDrawCalls();
// Counts one draw call made by GL directly (WebGL's own draw operations, the presenter).
void countDrawCall();
// The present's roll-over: the running count becomes the previous-frame total and restarts.
void rollDrawCalls();
// Both to 0 (the player's start).
void resetDrawCalls();

// Every GL and platform call of the shadow, the render contexts and the presenter is named
// here while a trace is installed, so tests can see which calls a switch or a present makes.
// Main thread only; null removes it.
void setCallTrace(std::vector<std::string>* trace);
void traceCall(const char* name);

// Test hook for a driver out of memory, which Mesa cannot be made to be: the next `count`
// texImage2D calls do not reach GL and the following getError answers GL_OUT_OF_MEMORY once.
// 0 (or less) disarms it and drops an unread error. Main thread only.
void failNextTextureUploads(int count);
// Uploads still to fail.
int failingTextureUploads();

}  // namespace GLState

// At its end, binds the framebuffer recorded in the context's own record and forces the
// context's viewport and scissor again (RenderContext::applyViewport). The frame opens one to
// put the screen's framebuffer and viewport back.
class ViewportScope {
public:
    explicit ViewportScope(RenderContext* context) : context_(context) {}
    ~ViewportScope();
    ViewportScope(const ViewportScope&) = delete;
    ViewportScope& operator=(const ViewportScope&) = delete;

private:
    RenderContext* context_;
};

}  // namespace velto
