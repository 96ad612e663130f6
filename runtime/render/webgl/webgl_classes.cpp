/*
 * Supplies the JavaScriptCore classes that WebGL natives are wrapped in, each a function-local
 * static built on first request. A child's definition takes its parent's address, so asking for a
 * child builds the parent first. webglClass routes an id to its static. registerWebGLClasses first
 * gives the natives functions that lead back to webglClass, then declares the classes on the
 * target in enum order.
 */
#include "runtime/render/webgl/webgl_classes.h"

#include "runtime/render/webgl/webgl_binding.h"
#include "runtime/render/webgl/webgl_context.h"
#include "runtime/render/webgl/webgl_extensions.h"
#include "runtime/render/webgl/webgl_objects.h"

namespace velto {

namespace {

// getExtensionName(): the extension's WebGL name; undefined for a receiver without a native.
JSValueRef getExtensionName(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[],
                            JSValueRef*) {
    auto* extension = webglClass(WebGLClassId::Extension).thisNative<WebGLExtension>(ctx, thisObject);
    if (!extension) return JsUtil::makeUndefined(ctx);
    // An extension without a name answers null, which a script can tell from the undefined of a
    // wrong receiver.
    const char* name = extension->name();
    return name ? JsUtil::makeStringValue(ctx, name) : JsUtil::makeNull(ctx);
}

// Only the extension parent carries this table; its children pass no functions and get this one
// through the prototype chain. The null entry ends the table for JavaScriptCore.
const JSStaticFunction kExtensionFunctions[] = {
    {"getExtensionName", getExtensionName, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

BoundClass& objectClass() {
    static BoundClass cls({"WebGLObject", nullptr, nullptr, nullptr, nullptr});
    return cls;
}

BoundClass& extensionClass() {
    static BoundClass cls({"WebGLExtension", nullptr, nullptr, kExtensionFunctions, nullptr});
    return cls;
}

// A class with no functions of its own under a parent.
BoundClass& childClass(WebGLClassId id) {
    // The first call builds all ten statics, whatever id it asks for.
    static BoundClass buffer({"WebGLBuffer", &objectClass(), nullptr, nullptr, nullptr});
    static BoundClass framebuffer({"WebGLFramebuffer", &objectClass(), nullptr, nullptr, nullptr});
    static BoundClass program({"WebGLProgram", &objectClass(), nullptr, nullptr, nullptr});
    static BoundClass renderbuffer({"WebGLRenderbuffer", &objectClass(), nullptr, nullptr, nullptr});
    static BoundClass shader({"WebGLShader", &objectClass(), nullptr, nullptr, nullptr});
    static BoundClass texture({"WebGLTexture", &objectClass(), nullptr, nullptr, nullptr});
    static BoundClass etc1({"WebGLCompressedTextureETC1", &extensionClass(), nullptr, nullptr, nullptr});
    static BoundClass pvrtc({"WebGLCompressedTexturePVRTC", &extensionClass(), nullptr, nullptr, nullptr});
    static BoundClass textureFloat({"OES_texture_float", &extensionClass(), nullptr, nullptr, nullptr});
    static BoundClass derivatives({"OES_standard_derivatives", &extensionClass(), nullptr, nullptr, nullptr});
    switch (id) {
        case WebGLClassId::Buffer: return buffer;
        case WebGLClassId::Framebuffer: return framebuffer;
        case WebGLClassId::Program: return program;
        case WebGLClassId::Renderbuffer: return renderbuffer;
        case WebGLClassId::Shader: return shader;
        case WebGLClassId::Texture: return texture;
        case WebGLClassId::CompressedTextureETC1: return etc1;
        case WebGLClassId::CompressedTexturePVRTC: return pvrtc;
        case WebGLClassId::OESTextureFloat: return textureFloat;
        // Takes OESStandardDerivatives and would take Count as well, so a new childless id needs
        // its own case or it silently shares this class.
        default: return derivatives;
    }
}

// Turns an id into a plain function without arguments, the form the natives' jsClass pointers
// take.
template <WebGLClassId id>
JSClassRef classOf() {
    return webglClass(id).get();
}

}  // namespace

BoundClass& webglClass(WebGLClassId id) {
    switch (id) {
        case WebGLClassId::Object: return objectClass();
        case WebGLClassId::Extension: return extensionClass();
        case WebGLClassId::RenderingContext: return webglRenderingContextClass();
        default: return childClass(id);
    }
}

void registerWebGLClasses(JSContextRef ctx, JSObjectRef target) {
    WebGLBuffer::jsClass = classOf<WebGLClassId::Buffer>;
    WebGLFramebuffer::jsClass = classOf<WebGLClassId::Framebuffer>;
    WebGLProgram::jsClass = classOf<WebGLClassId::Program>;
    WebGLRenderbuffer::jsClass = classOf<WebGLClassId::Renderbuffer>;
    WebGLShader::jsClass = classOf<WebGLClassId::Shader>;
    WebGLTexture::jsClass = classOf<WebGLClassId::Texture>;
    WebGLContext::jsClass = classOf<WebGLClassId::RenderingContext>;
    // Relies on the ids running from 0 without gaps and on Count staying last.
    for (int i = 0; i < int(WebGLClassId::Count); ++i) webglClass(WebGLClassId(i)).declare(ctx, target);
}

}  // namespace velto
