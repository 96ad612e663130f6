#pragma once
// The native records behind the script's WebGL objects (buffers, framebuffers, programs,
// renderbuffers, shaders, textures): a GL name owned by a reference-counted bound object, freed
// when the last reference goes or when the script deletes it through its context. WebGLContext
// creates and deletes them; the GL state shadow, the image texture cache and the display-list
// renderer hold textures. They call the GL state wrappers and the texture cache hooks.
#include <vector>
#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/core/script/bound_object.h"

namespace velto {

class NativeContext;
struct WebGLHost;

// Explicit type codes (no run-time type information): what a GLBatch object's tag and the
// bindings test before they treat a native as one kind of WebGL object.
enum class WebGLObjectType : uint32_t {
    kBuffer = 1,
    kFramebuffer = 2,
    kProgram = 3,
    kRenderbuffer = 4,
    kShader = 5,
    kTexture = 6,
};

// Script classes: the script side (webgl_classes.cpp) sets each class's jsClass hook when it
// registers the classes; createJsObject wraps the native in an object of that class (nothing
// while no hook is set, so natives made before registration or in tests stay script-less).
class WebGLObject : public BoundObject {
public:
    WebGLObject(NativeContext* owner, GLuint name) : owner_(owner), name_(name) {}

    virtual WebGLObjectType webglType() const = 0;
    NativeContext* owner() const { return owner_; }
    // 0 once deleted: a deleted object binds name 0 and answers false to the is-queries.
    GLuint name() const { return name_; }
    void setName(GLuint name) { name_ = name; }

    // The object when it is of T's type, else null (no reference is taken). Bindings first make
    // sure that a script object is of the WebGLObject script class, then narrow with this.
    template <typename T>
    static T* as(WebGLObject* object) {
        return object && object->webglType() == T::kType ? static_cast<T*>(object) : nullptr;
    }

protected:
    // For the jsClass hooks of the derived classes.
    void wrapWith(JSContextRef ctx, JSClassRef (*jsClass)());

private:
    NativeContext* owner_ = nullptr;
    GLuint name_ = 0;
};

class WebGLBuffer final : public WebGLObject {
public:
    using WebGLObject::WebGLObject;
    // Deletes a live name through GLState::deleteBuffer, so the shadow forgets a binding of it.
    ~WebGLBuffer() override;
    static constexpr WebGLObjectType kType = WebGLObjectType::kBuffer;
    WebGLObjectType webglType() const override { return kType; }
    void createJsObject(JSContextRef ctx) override { wrapWith(ctx, jsClass); }
    static JSClassRef (*jsClass)();

    // The size its last bufferData gave it; -1 before any.
    int64_t byteSize() const { return byteSize_; }
    void setByteSize(int64_t size) { byteSize_ = size; }

private:
    int64_t byteSize_ = -1;
};

class WebGLFramebuffer final : public WebGLObject {
public:
    using WebGLObject::WebGLObject;
    ~WebGLFramebuffer() override;
    static constexpr WebGLObjectType kType = WebGLObjectType::kFramebuffer;
    WebGLObjectType webglType() const override { return kType; }
    void createJsObject(JSContextRef ctx) override { wrapWith(ctx, jsClass); }
    static JSClassRef (*jsClass)();
};

class WebGLRenderbuffer final : public WebGLObject {
public:
    using WebGLObject::WebGLObject;
    ~WebGLRenderbuffer() override;
    static constexpr WebGLObjectType kType = WebGLObjectType::kRenderbuffer;
    WebGLObjectType webglType() const override { return kType; }
    void createJsObject(JSContextRef ctx) override { wrapWith(ctx, jsClass); }
    static JSClassRef (*jsClass)();
};

class WebGLShader final : public WebGLObject {
public:
    WebGLShader(NativeContext* owner, GLuint name, GLenum shaderType)
        : WebGLObject(owner, name), shaderType_(shaderType) {}
    ~WebGLShader() override;
    static constexpr WebGLObjectType kType = WebGLObjectType::kShader;
    WebGLObjectType webglType() const override { return kType; }
    void createJsObject(JSContextRef ctx) override { wrapWith(ctx, jsClass); }
    static JSClassRef (*jsClass)();

    // VERTEX_SHADER or FRAGMENT_SHADER as created (anything else GL refused).
    GLenum shaderType() const { return shaderType_; }

private:
    GLenum shaderType_ = 0;
};

class WebGLProgram final : public WebGLObject {
public:
    using WebGLObject::WebGLObject;
    ~WebGLProgram() override;
    static constexpr WebGLObjectType kType = WebGLObjectType::kProgram;
    WebGLObjectType webglType() const override { return kType; }
    void createJsObject(JSContextRef ctx) override { wrapWith(ctx, jsClass); }
    static JSClassRef (*jsClass)();

    // One vertex and one fragment slot (plain pointers, no reference held). attach stores the
    // shader in the empty slot of its type; detach clears the slot that holds that very shader.
    // False for a null or deleted shader, a full slot, or another type.
    bool attach(WebGLShader* shader);
    bool detach(WebGLShader* shader);
    WebGLShader* vertexShader() const { return vertexShader_; }
    WebGLShader* fragmentShader() const { return fragmentShader_; }

    // The attribute locations the last successful link made active (what a draw reads).
    const std::vector<GLuint>& activeAttribLocations() const { return activeAttribLocations_; }
    void setActiveAttribLocations(std::vector<GLuint> locations) { activeAttribLocations_ = std::move(locations); }

private:
    std::vector<GLuint> activeAttribLocations_;
    WebGLShader* vertexShader_ = nullptr;
    WebGLShader* fragmentShader_ = nullptr;
};

// A texture, with what the image texture cache needs to release it under memory pressure and
// restore it from its source later.
class WebGLTexture final : public WebGLObject {
public:
    // host: the host of the context that made it, whose texture cache it leaves as it goes
    // (null: it reaches no cache).
    WebGLTexture(NativeContext* owner, GLuint name, std::shared_ptr<const WebGLHost> host = {})
        : WebGLObject(owner, name), host_(std::move(host)) {}
    // Deletes a live name, then leaves its host's texture cache; releases the alpha texture.
    ~WebGLTexture() override;
    static constexpr WebGLObjectType kType = WebGLObjectType::kTexture;
    WebGLObjectType webglType() const override { return kType; }
    void createJsObject(JSContextRef ctx) override { wrapWith(ctx, jsClass); }
    static JSClassRef (*jsClass)();

    // A texture around a GL name the caller already has (the 2D context's): refCount 1, not
    // registered with the texture cache.
    static WebGLTexture* wrap(NativeContext* owner, GLuint name,
                              std::shared_ptr<const WebGLHost> host = {}) {
        return new WebGLTexture(owner, name, std::move(host));
    }

    // The last image upload into it; also resets the last-use frame.
    void setImageSource(GLenum target, GLint level, GLenum internalFormat, uint32_t width,
                        uint32_t height, GLenum type, bool premultiply, bool flipY);
    GLenum target() const { return target_; }
    GLenum internalFormat() const { return internalFormat_; }
    GLint level() const { return level_; }
    GLenum type() const { return type_; }
    bool flipY() const { return flipY_; }
    bool premultiply() const { return premultiply_; }
    // All bits set until an image was uploaded.
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

    // The texture cache's bookkeeping.
    uint32_t lastUseFrame() const { return lastUseFrame_; }
    void setLastUseFrame(uint32_t frame) { lastUseFrame_ = frame; }
    bool queued() const { return queued_; }
    void setQueued(bool queued) { queued_ = queued; }
    bool releasePending() const { return releasePending_; }
    void setReleasePending(bool pending) { releasePending_ = pending; }
    bool released() const { return released_; }
    void setReleased(bool released) { released_ = released; }
    bool restorable() const { return restorable_; }
    const std::string& sourcePath() const { return sourcePath_; }
    // The file of the image uploaded into it; a non-empty path makes it restorable.
    void setSourcePath(const std::string& path);

    // What the display-list renderer last set as filters (true: LINEAR).
    bool linearFilter() const { return linearFilter_; }
    void setLinearFilter(bool linear) { linearFilter_ = linear; }
    // A texture carrying the alpha of a compressed one (a reference is held).
    WebGLTexture* alphaTexture() const { return alphaTexture_.get(); }
    void setAlphaTexture(WebGLTexture* texture) { alphaTexture_.reset(texture); }

private:
    std::shared_ptr<const WebGLHost> host_;
    GLenum target_ = 0;
    GLenum internalFormat_ = 0;
    GLint level_ = 0;
    GLenum type_ = 0;
    bool flipY_ = false;
    bool premultiply_ = false;
    uint32_t width_ = 0xFFFFFFFFu;
    uint32_t height_ = 0xFFFFFFFFu;
    uint32_t lastUseFrame_ = 0;
    bool queued_ = false;
    bool releasePending_ = false;
    bool released_ = false;
    bool restorable_ = false;
    std::string sourcePath_;
    bool linearFilter_ = true;
    ObjectRef<WebGLTexture> alphaTexture_;
};

// A reference-holding slot of the context (buffer, program, ... bindings).
template <typename T>
class WebGLSlot {
public:
    WebGLSlot() = default;
    WebGLSlot(const WebGLSlot&) = delete;
    WebGLSlot& operator=(const WebGLSlot&) = delete;
    ~WebGLSlot() { reset(nullptr); }
    // Takes a plain reference on the new object before dropping the old one.
    void reset(T* object) {
        if (object) object->addRef();
        T* old = object_;
        object_ = object;
        if (old) old->dropRef();
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

}  // namespace velto
