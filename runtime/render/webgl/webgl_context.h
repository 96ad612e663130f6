#pragma once
// WebGLContext: the native behind a script's WebGLRenderingContext. It owns the drawing buffer
// (the screen's render context, or a child render context of its own that draws into a colour
// texture), the bound WebGL objects, the unpack flags, and every WebGL operation, each taking
// already converted native arguments: checked (sizes in 64 bits, bad arguments logged as
// "WebGL.<op>: Error(<GL error>): <message>" and skipped), recorded in the GL state shadow, then
// passed to GL. The canvas element's getContext, the WebGLRenderingContext binding, the GLBatch
// decoder and the display-list renderer call it; it calls render contexts, the GL state wrappers,
// the screen adapter and the host it was made with (webgl_sources.h).
#include <GLES2/gl2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/script/script_value.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/gl/rendering_context.h"
#include "runtime/render/webgl/webgl_objects.h"
#include "runtime/render/webgl/webgl_sources.h"

namespace velto {

class RenderContext;
class WebGLExtensionRegistry;

// GL enums of WebGL and OpenGL ES extensions that ES 2's header lacks.
inline constexpr GLenum kGlUnpackFlipYWebGL = 0x9240;                   // 37440
inline constexpr GLenum kGlUnpackPremultiplyAlphaWebGL = 0x9241;        // 37441
inline constexpr GLenum kGlUnpackColorspaceConversionWebGL = 0x9243;    // 37443
inline constexpr GLenum kGlDepthStencil = 0x84F9;                       // 34041
inline constexpr GLenum kGlDepth24Stencil8 = 0x88F0;                    // 35056
inline constexpr GLenum kGlDepthComponent24 = 0x81A6;                   // 33190
inline constexpr GLenum kGlHalfFloatOES = 0x8D61;                       // 36193
inline constexpr GLenum kGlRenderbufferSamples = 0x8CAB;                // 36011

// A GLBatch stream's record of a context it draws with (the GLBatch decoder derives from it);
// the context owns it and deletes it with itself, which unregisters it from its batch.
class WebGLBatchEntry {
public:
    virtual ~WebGLBatchEntry() = default;
};

// getActiveAttrib / getActiveUniform: an empty name, size 0 and type 0 when nothing was found.
struct WebGLActiveInfo {
    std::string name;
    GLint size = 0;
    GLenum type = 0;
};

struct WebGLShaderPrecisionFormat {
    GLint rangeMin = 0;
    GLint rangeMax = 0;
    GLint precision = 0;
};

class WebGLContext : public RenderingContext {
public:
    // Context flags: bit 0 alpha, bit 1 antialias, bit 2 depth, bit 3 stencil.
    static constexpr uint32_t kFlagAlpha = 1, kFlagAntialias = 2, kFlagDepth = 4,
                              kFlagStencil = 8;

    // 1 x 1 and unattached; without a canvas, or for the main canvas, attached to the screen at
    // once; with a canvas, then resized to the canvas's size. The runtime context is the
    // current one (CurrentContext); host is its WebGL host (null: an empty one), shared with the
    // textures the context makes.
    WebGLContext(std::shared_ptr<const WebGLHost> host, RenderingContextOwner* canvas,
                 uint32_t contextFlags);
    // Releases the target texture and the bound objects, deletes an own render context (or
    // stops being the screen's source), the batch entry and the extension registry.
    ~WebGLContext() override;

    // The script class WebGLRenderingContext; the binding (webgl_binding.cpp) sets the hook when
    // it registers the class.
    static JSClassRef (*jsClass)();
    void createJsObject(JSContextRef ctx) override;

    // ---- the rendering-context slots ----
    // The drawing buffer to width x height (clamped per side to the device limit with a
    // warning); an own render context re-allocates its texture and stencil.
    void resize(uint32_t width, uint32_t height) override;
    // The drawing buffer as a PNG data URL (rows flipped for a context on the screen, which
    // reads scale x size pixels and encodes at the drawing-buffer size).
    std::string snapshotToImage() override;
    // Attaches on first use, then makes the render context current. Every GL call of the
    // context starts here, so it is inline and final (the calls inside the class bind directly).
    void bindAsTarget() final {
        if (!renderContext_) attachRenderContext(nullptr);
        if (renderContext_) renderContext_->makeCurrent();
    }
    void copyToTexture(GLuint texture, GLenum target, GLint level, GLenum internalFormat) override;
    void copyToSubTexture(GLuint texture, GLenum target, GLint level, GLint xoffset,
                          GLint yoffset) override;
    // A new texture (refCount 1, the caller's; not in the texture cache) with a copy.
    WebGLTexture* asTexture() override;

    virtual uint32_t webglVersion() const { return 1; }
    // Binds the context to rc; null chooses the screen's render context, or a new child of it
    // when the screen already shows another context (or in runtime mode 1). Nothing when the
    // context is attached already.
    void attachRenderContext(RenderContext* rc);
    // Makes this context the one the screen shows.
    void drawToDrawingBuffer();
    // A rectangle of the drawing buffer written to a new temporary image file; its script path,
    // or "" when nothing could be written. quality in (0, 1], 1 the best.
    std::string toTempFilePathSync(int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t destWidth, int32_t destHeight, bool isJpeg,
                                   float quality);
    // GLBatch control: through the canvas when there is one, else the drawing buffer itself.
    void setCanvasWidth(int32_t width);
    void setCanvasHeight(int32_t height);
    uint32_t getContextAttributes() const { return contextFlags_; }

    // ---- state ----
    const WebGLHost& host() const { return *host_; }
    RenderContext* renderContext() const { return renderContext_; }
    // Attached to the screen's own render context (not a child of its own).
    bool onScreen() const;
    uint32_t drawingBufferWidth() const { return width_; }
    uint32_t drawingBufferHeight() const { return height_; }
    GLuint defaultFramebuffer() const { return defaultFramebuffer_; }
    WebGLTexture* targetTexture() const { return targetTexture_.get(); }
    int32_t maxTextureSize() const { return maxTextureSize_; }
    const int32_t* maxViewportDims() const { return maxViewportDims_; }
    bool unpackFlipY() const { return unpackFlipY_; }
    bool unpackPremultiplyAlpha() const { return unpackPremultiplyAlpha_; }
    float clearDepthValue() const { return clearDepth_; }
    int32_t clearStencilValue() const { return clearStencil_; }
    bool depthMaskValue() const { return depthMask_; }
    WebGLProgram* currentProgram() const { return currentProgram_.get(); }
    WebGLBuffer* arrayBuffer() const { return arrayBuffer_.get(); }
    WebGLBuffer* elementArrayBuffer() const { return elementArrayBuffer_.get(); }
    WebGLRenderbuffer* boundRenderbuffer() const { return renderbuffer_.get(); }
    WebGLFramebuffer* boundFramebuffer() const { return framebuffer_.get(); }

    // ---- extensions ----
    // getExtension and getSupportedExtensions are defined with the registry and the extension
    // objects (webgl_extensions.cpp). getExtension gives a new extension object (refCount 1,
    // the caller's) or null; the registry is made on first use and freed by the context
    // through extensionRegistryDeleter, which its maker sets beside it.
    BoundObject* getExtension(const std::string& name);
    std::vector<std::string> getSupportedExtensions();
    WebGLExtensionRegistry* extensionRegistry = nullptr;
    void (*extensionRegistryDeleter)(WebGLExtensionRegistry*) = nullptr;
    // Appends format to the enabled compressed formats unless it is there already.
    void addCompressedFormat(uint32_t format);
    const std::vector<uint32_t>& compressedFormats() const { return compressedFormats_; }

    // The GLBatch decoder's record of this context (owned).
    std::unique_ptr<WebGLBatchEntry> batchEntry;

    // ---- objects (creation returns refCount 1, the caller's; scripts' values adopt it) ----
    WebGLBuffer* createBuffer();
    WebGLFramebuffer* createFramebuffer();
    WebGLProgram* createProgram();
    WebGLRenderbuffer* createRenderbuffer();
    WebGLShader* createShader(GLenum type);
    // Also added to the texture cache.
    WebGLTexture* createTexture();
    // Null does nothing; the GL name becomes 0 and the context's slots let go of the object.
    void deleteBuffer(WebGLBuffer* buffer);
    void deleteFramebuffer(WebGLFramebuffer* framebuffer);
    void deleteProgram(WebGLProgram* program);
    void deleteRenderbuffer(WebGLRenderbuffer* renderbuffer);
    void deleteShader(WebGLShader* shader);
    void deleteTexture(WebGLTexture* texture);

    // ---- operations ----
    void activeTexture(GLenum texture);
    void attachShader(WebGLProgram* program, WebGLShader* shader);
    void bindAttribLocation(WebGLProgram* program, GLuint index, const std::string& name);
    void bindBuffer(GLenum target, WebGLBuffer* buffer);
    void bindFramebuffer(GLenum target, WebGLFramebuffer* framebuffer);
    void bindRenderbuffer(GLenum target, WebGLRenderbuffer* renderbuffer);
    void bindTexture(GLenum target, WebGLTexture* texture);
    void blendColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
    void blendEquation(GLenum mode);
    void blendEquationSeparate(GLenum modeRGB, GLenum modeAlpha);
    void blendFunc(GLenum src, GLenum dst);
    void blendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha);
    // A number allocates that many bytes (truncated; negative or above the GL range refused);
    // typed data uploads its bytes; anything else does nothing.
    void bufferData(GLenum target, const ScriptValue& sizeOrData, GLenum usage);
    // Native forms: a byte size (no data), or bytes.
    void bufferData(GLenum target, int64_t size, GLenum usage);
    void bufferData(GLenum target, const void* data, uint64_t byteLength, GLenum usage);
    void bufferSubData(GLenum target, int64_t offset, const void* data, uint64_t byteLength);
    GLenum checkFramebufferStatus(GLenum target);
    void clear(GLbitfield mask);
    void clearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
    void clearDepth(GLfloat depth);
    void clearStencil(GLint s);
    void colorMask(bool r, bool g, bool b, bool a);
    void compileShader(WebGLShader* shader);
    void cullFace(GLenum mode);
    void depthFunc(GLenum func);
    void depthMask(bool flag);
    void depthRange(GLfloat zNear, GLfloat zFar);
    void detachShader(WebGLProgram* program, WebGLShader* shader);
    void disable(GLenum cap);
    void enable(GLenum cap);
    void disableVertexAttribArray(GLuint index);
    void enableVertexAttribArray(GLuint index);
    void drawArrays(GLenum mode, GLint first, GLsizei count);
    void drawElements(GLenum mode, GLsizei count, GLenum type, int64_t offset);
    void finish();
    void flush();
    void framebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget,
                                 WebGLRenderbuffer* renderbuffer);
    // Native form with a renderbuffer's GL name.
    void framebufferRenderbufferName(GLenum target, GLenum attachment, GLuint renderbuffer);
    void framebufferTexture2D(GLenum target, GLenum attachment, GLenum textureTarget,
                              WebGLTexture* texture, GLint level);
    void frontFace(GLenum mode);
    void generateMipmap(GLenum target);
    void hint(GLenum target, GLenum mode);
    bool isEnabled(GLenum cap);
    void lineWidth(GLfloat width);
    void linkProgram(WebGLProgram* program);
    void polygonOffset(GLfloat factor, GLfloat units);
    void renderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height);
    void sampleCoverage(GLfloat value, bool invert);
    void scissor(GLint x, GLint y, GLsizei width, GLsizei height);
    void shaderSource(WebGLShader* shader, const std::string& source);
    // The source as the driver compiles it: lowp and mediump mean highp, line numbers kept.
    static std::string fullPrecisionSource(const std::string& source);
    void stencilFunc(GLenum func, GLint ref, GLuint mask);
    void stencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask);
    void stencilMask(GLuint mask);
    void stencilMaskSeparate(GLenum face, GLuint mask);
    void stencilOp(GLenum fail, GLenum zfail, GLenum zpass);
    void stencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass);
    // The scalar forms are a game's most frequent calls: inline.
    void uniform1f(GLint l, GLfloat x) { bindAsTarget(); glUniform1f(l, x); }
    void uniform2f(GLint l, GLfloat x, GLfloat y) { bindAsTarget(); glUniform2f(l, x, y); }
    void uniform3f(GLint l, GLfloat x, GLfloat y, GLfloat z) { bindAsTarget(); glUniform3f(l, x, y, z); }
    void uniform4f(GLint l, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
        bindAsTarget();
        glUniform4f(l, x, y, z, w);
    }
    void uniform1i(GLint l, GLint x) { bindAsTarget(); glUniform1i(l, x); }
    void uniform2i(GLint l, GLint x, GLint y) { bindAsTarget(); glUniform2i(l, x, y); }
    void uniform3i(GLint l, GLint x, GLint y, GLint z) { bindAsTarget(); glUniform3i(l, x, y, z); }
    void uniform4i(GLint l, GLint x, GLint y, GLint z, GLint w) {
        bindAsTarget();
        glUniform4i(l, x, y, z, w);
    }
    // count: the number of elements in values; GL gets count / vector size vectors.
    void uniform1fv(GLint location, const GLfloat* values, uint64_t count);
    void uniform2fv(GLint location, const GLfloat* values, uint64_t count);
    void uniform3fv(GLint location, const GLfloat* values, uint64_t count);
    void uniform4fv(GLint location, const GLfloat* values, uint64_t count);
    void uniform1iv(GLint location, const GLint* values, uint64_t count);
    void uniform2iv(GLint location, const GLint* values, uint64_t count);
    void uniform3iv(GLint location, const GLint* values, uint64_t count);
    void uniform4iv(GLint location, const GLint* values, uint64_t count);
    void uniformMatrix2fv(GLint location, bool transpose, const GLfloat* values, uint64_t count);
    void uniformMatrix3fv(GLint location, bool transpose, const GLfloat* values, uint64_t count);
    void uniformMatrix4fv(GLint location, bool transpose, const GLfloat* values, uint64_t count);
    void useProgram(WebGLProgram* program);
    void validateProgram(WebGLProgram* program);
    void vertexAttrib1f(GLuint index, GLfloat x);
    void vertexAttrib2f(GLuint index, GLfloat x, GLfloat y);
    void vertexAttrib3f(GLuint index, GLfloat x, GLfloat y, GLfloat z);
    void vertexAttrib4f(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
    // Nothing unless count is at least the component count.
    void vertexAttrib1fv(GLuint index, const GLfloat* values, uint64_t count);
    void vertexAttrib2fv(GLuint index, const GLfloat* values, uint64_t count);
    void vertexAttrib3fv(GLuint index, const GLfloat* values, uint64_t count);
    void vertexAttrib4fv(GLuint index, const GLfloat* values, uint64_t count);
    void vertexAttribPointer(GLuint index, GLint size, GLenum type, bool normalized,
                             GLsizei stride, int64_t offset);
    void viewport(GLint x, GLint y, GLsizei width, GLsizei height);

    // ---- queries ----
    WebGLActiveInfo getActiveAttrib(WebGLProgram* program, GLuint index);
    WebGLActiveInfo getActiveUniform(WebGLProgram* program, GLuint index);
    // -1 for a null program.
    GLint getAttribLocation(WebGLProgram* program, const std::string& name);
    GLint getBufferParameter(GLenum target, GLenum pname);
    // The first error our own size checks recorded since the last call, else GL's.
    GLenum getError();
    // Per the table of pnames (booleans, numbers, typed arrays, strings, bound objects with one
    // reference for the value); undefined for any other pname.
    ScriptValue getParameter(GLenum pname);
    std::string getProgramInfoLog(WebGLProgram* program);
    GLint getProgramParameter(WebGLProgram* program, GLenum pname);
    GLint getRenderbufferParameter(GLenum target, GLenum pname);
    std::string getShaderInfoLog(WebGLShader* shader);
    GLint getShaderParameter(WebGLShader* shader, GLenum pname);
    WebGLShaderPrecisionFormat getShaderPrecisionFormat(GLenum shaderType, GLenum precisionType);
    std::string getShaderSource(WebGLShader*) { return {}; }
    GLint getTexParameter(GLenum target, GLenum pname);
    // GL's location; -1 when not found or for a null program.
    GLint getUniformLocation(WebGLProgram* program, const std::string& name);
    double getVertexAttribOffset(GLuint index, GLenum pname);
    bool isBuffer(WebGLBuffer* buffer);
    bool isFramebuffer(WebGLFramebuffer* framebuffer);
    bool isProgram(WebGLProgram* program);
    bool isRenderbuffer(WebGLRenderbuffer* renderbuffer);
    bool isShader(WebGLShader* shader);
    bool isTexture(WebGLTexture* texture);
    bool isContextLost() const { return false; }

    // ---- textures and pixels ----
    void pixelStorei(GLenum pname, GLint param);
    // Typed-array form: data null (or byteLength 0 with null data) allocates without pixels.
    void texImage2D(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                    GLsizei height, GLint border, GLenum format, GLenum type, const void* data,
                    uint64_t byteLength);
    // Image form: null or incomplete image uploads a 1 x 1 transparent texture.
    void texImage2D(GLenum target, GLint level, GLenum internalFormat, GLenum format, GLenum type,
                    WebGLImageSource* image);
    // Canvas form: null canvas allocates 1 x 1.
    void texImage2D(GLenum target, GLint level, GLenum internalFormat, GLenum format, GLenum type,
                    const WebGLCanvasSource* canvas);
    // Internal allocation (the size warning, then GL unchanged); pixels may be null.
    void texImage2DInternal(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                            GLsizei height, GLint border, GLenum format, GLenum type,
                            const void* pixels);
    void texSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                       GLsizei height, GLenum format, GLenum type, const void* data,
                       uint64_t byteLength);
    void texSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLenum format,
                       GLenum type, WebGLImageSource* image);
    void texSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLenum format,
                       GLenum type, const WebGLCanvasSource* canvas);
    void compressedTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                              GLsizei height, GLint border, const void* data,
                              uint64_t byteLength);
    void compressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                 GLsizei width, GLsizei height, GLenum format, const void* data,
                                 uint64_t byteLength);
    void copyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y,
                        GLsizei width, GLsizei height, GLint border);
    void copyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x,
                           GLint y, GLsizei width, GLsizei height);
    void texParameterf(GLenum target, GLenum pname, GLfloat value);
    void texParameteri(GLenum target, GLenum pname, GLint value);
    // Into a typed array of the kind (TypedArrayView::Kind) the type needs, at least the pack
    // size long; no screen transform, no flip.
    void readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    void* data, uint64_t byteLength, uint8_t viewKind);
    // Native form: destination of the pack size (the caller's duty), elementSize the bytes of
    // one element of the destination array.
    void readPixelsInto(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                        GLenum type, void* destination, uint32_t elementSize);

private:
    // After bufferData: the bound buffer of target takes the size GL gives it.
    void noteBufferSize(GLenum target);
    // False (and a GL_INVALID_OPERATION) when a vertex of first .. first + count - 1 lies past the
    // buffer of an enabled attribute that the program in use reads.
    bool attributesCoverVertices(const char* op, GLint first, GLsizei count);
    void attachTo(RenderContext* rc);
    // The recorded viewport and scissor cover the drawing buffer until the script sets them.
    void followDrawingBuffer();
    void bindTargetTexture();
    // Screen transform of a rectangle for this context (x, y, w, h in place); whether it applied.
    bool screenTransform(int32_t rect[4]) const;
    // Before a clear or draw: on the screen's framebuffer, its pending clear first; the screen
    // (or the screen showing this context's target) presents this frame.
    void markDrawn();
    void copyDrawingBuffer(GLuint texture, GLenum target, GLint level, GLenum internalFormat,
                           bool sub, GLint xoffset, GLint yoffset);
    RenderContext* screenContext() const;
    // Records error for getError (each kind once, as GL keeps its flags) and logs the check's
    // line with its name.
    void refuse(const char* op, GLenum error, const char* message);
    // False, with INVALID_VALUE and one line, for an image of width x height at level of a
    // texture target that GL could not hold: a negative side, a level outside the mipmap chain
    // or a side past GL's limit for the target (at that level). A driver handed such sizes may
    // abort the process.
    bool textureSizeFits(const char* op, GLenum target, GLint level, int64_t width, int64_t height);
    // The same for a part at (xoffset, yoffset) of a texture image: it must lie within what the
    // largest image of the target could be.
    bool subImageFits(const char* op, GLenum target, GLint level, int64_t xoffset, int64_t yoffset,
                      int64_t width, int64_t height);
    // The largest side an image of target can have at level: 0 past the chain's end, -1 when GL
    // told us no limit (its own checks stand then).
    int64_t levelSide(GLenum target, GLint level) const;
    // The row stride and total byte size of width x height pixels of bpp bytes at alignment;
    // false when a size is negative.
    static bool imageByteSize(int64_t width, int64_t height, int64_t bpp, int64_t alignment,
                              uint64_t& stride, uint64_t& size);
    // The image's pixels for an upload of format and type (bpp bytes a pixel) with the unpack
    // flags applied; false (with the error line for a short result) when there are none.
    bool decodeImage(const char* op, WebGLImageSource* image, GLenum format, GLenum type, int bpp,
                     WebGLImageSource::Pixels& pixels) const;
    bool checkPixelUpload(const char* op, GLsizei width, GLsizei height, GLenum format,
                          GLenum type, uint64_t byteLength, uint64_t& stride, uint64_t& size);
    // The view's bytes premultiplied and flipped as the unpack flags ask (into converted), or
    // data itself when nothing applies.
    const void* convertUpload(const void* data, GLsizei width, GLsizei height, GLenum format,
                              GLenum type, uint64_t stride, uint64_t size,
                              std::vector<uint8_t>& converted) const;

    std::shared_ptr<const WebGLHost> host_;
    RenderContext* renderContext_ = nullptr;
    std::unique_ptr<RenderContext> ownRenderContext_;
    std::vector<uint32_t> compressedFormats_;
    int32_t maxViewportDims_[2] = {0, 0};
    int32_t maxTextureSize_ = 0;
    // GL's own limits (maxTextureSize_ may be lowered below GL's by the size cap of tests).
    int32_t glMaxTextureSize_ = 0;
    int32_t glMaxCubeMapTextureSize_ = 0;
    int32_t glMaxRenderbufferSize_ = 0;
    // Errors of our own checks not yet read by getError, oldest first.
    std::vector<GLenum> pendingErrors_;
    bool unpackPremultiplyAlpha_ = false;
    bool unpackFlipY_ = false;
    float clearDepth_ = 1.0f;
    int32_t clearStencil_ = 0;
    bool depthMask_ = true;
    WebGLSlot<WebGLProgram> currentProgram_;
    WebGLSlot<WebGLBuffer> arrayBuffer_;
    WebGLSlot<WebGLBuffer> elementArrayBuffer_;
    // The buffer each vertex attribute reads from, held as GL holds it: a script may drop its
    // last reference to a buffer that an attribute still points at.
    std::array<WebGLSlot<WebGLBuffer>, 32> attribBuffers_;
    WebGLSlot<WebGLRenderbuffer> renderbuffer_;
    WebGLSlot<WebGLFramebuffer> framebuffer_;
    uint32_t contextFlags_ = 0;
    GLuint defaultFramebuffer_ = 0;
    uint32_t width_ = 1;
    uint32_t height_ = 1;
    WebGLSlot<WebGLTexture> targetTexture_;
    bool viewportSet_ = false;
    bool scissorSet_ = false;
};

// The log line of a failed check: "WebGL.<op>: Error(<glError>): <message>" at ERROR.
void webglError(const char* op, const char* glError, const char* message);

}  // namespace velto
