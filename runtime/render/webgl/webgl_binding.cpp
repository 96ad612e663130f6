/*
 * Exposes WebGLContext to scripts as the JavaScriptCore class WebGLRenderingContext. A script call
 * lands in a js_ wrapper, which finds the context behind `this`, converts the arguments by
 * position through Args, calls the context method of the same name and turns the result back into
 * a script value. Macros generate most wrappers from a name and an argument list; those with typed
 * arrays, overloads or structured results are written out. Nothing about GL is kept here: the
 * wrappers hold no state between calls, so checks on values and the GL work itself belong to the
 * context. The function table near the end is what makes a wrapper reachable, and the class built
 * from it is also the one used to find the context again.
 */
#include "runtime/render/webgl/webgl_binding.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/script_value.h"
#include "runtime/core/script/typed_arrays.h"
#include "runtime/render/webgl/webgl_classes.h"
#include "runtime/render/webgl/webgl_context.h"

namespace velto {

namespace {

// The result of wrappers with nothing to return, and of a call whose `this` has no context.
JSValueRef undefined(JSContextRef ctx) { return JsUtil::makeUndefined(ctx); }

// Arguments are read through ScriptArgs, under the short names the function table below uses.
// Numbers are converted before typed-array views are taken (ScriptArgs' order rule): a number's
// valueOf can detach the array's buffer.
struct Args : ScriptArgs {
    using ScriptArgs::ScriptArgs;

    // GL enums, indices and masks.
    GLenum e(size_t i) const { return uint32(i); }
    // The letters i and f are also passed as macro arguments: WEBGL_UNIFORM pastes them into
    // a.i(1) or a.f(1), so renaming either reader means changing the uniform lines too.
    GLint i(size_t i) const { return int32(i); }
    GLfloat f(size_t i) const { return float32(i); }
    // Byte offsets.
    int64_t d(size_t i) const { return int64(i); }
    bool b(size_t i) const { return boolean(i); }
    std::string s(size_t i) const { return string(i); }
    // A uniform location as GL numbers it: scripts hold GL's location + 1, so that location 0
    // is a true value (null, as 0, becomes -1, which GL ignores).
    GLint location(size_t i) const { return GLint(uint32_t(this->i(i)) - 1u); }
    // A WebGL object of type T, or null (for null, other values and other kinds of object).
    template <typename T>
    T* o(size_t i) const {
        // The checks run from the outside in: an object at all, then a WebGL object, then the
        // right kind. The private pointer may be read as one of ours only after the class check,
        // because an object of another class can hold any pointer there.
        JSObjectRef value = object(i);
        if (!value) return nullptr;
        // Looked up once for each T, since a local static in a template belongs to its
        // instantiation.
        static JSClassRef objectClass = webglClass(WebGLClassId::Object).get();
        if (!JSValueIsObjectOfClass(context(), value, objectClass)) return nullptr;
        // The void pointer is taken back as BoundObject first and then cast down. Going straight
        // to WebGLObject would skip any pointer adjustment between base and derived class.
        auto* native = static_cast<BoundObject*>(JSObjectGetPrivate(value));
        // The class check proves only that this is some WebGL object; as<T> settles the kind, so a
        // texture passed where a buffer is wanted comes out as null.
        return WebGLObject::as<T>(static_cast<WebGLObject*>(native));
    }
    // No WebGL class check here: texture sources are images and canvases, which the host's
    // converters recognise in imageSourceOf and canvasSourceOf.
    BoundObject* native(size_t i) const { return boundNative(i); }
};

// A new object's script value; the creation reference goes to the script object's binding.
JSValueRef adopt(JSContextRef ctx, BoundObject* native) {
    // The script object has to be obtained before the creation reference is dropped. In the other
    // order the drop could release the last reference and destroy the native before anything else
    // held it.
    JSValueRef value = BoundObject::getJsObject(ctx, native);
    if (native) native->dropRef();
    return value;
}

// Builds a plain script object with name, size and type, copied from info, so it has no tie to the
// program afterwards. The enum goes through double, which holds every 32-bit unsigned value
// exactly.
JSValueRef activeInfo(JSContextRef ctx, const WebGLActiveInfo& info) {
    JsHandle object = JsHandle::makeObject(ctx);
    object.setProperty(InternedNames::get(InternedNames::kName), makeJsStringFromStd(ctx, info.name));
    object.setProperty(InternedNames::get(InternedNames::kSize), JsUtil::makeNumber(ctx, info.size));
    object.setProperty(InternedNames::get(InternedNames::kType), JsUtil::makeNumber(ctx, double(info.type)));
    return object.value;
}

// Every function begins alike: no native behind `this`, nothing happens.
#define WEBGL_FUNCTION(name)                                                                         \
    JSValueRef js_##name(JSContextRef ctx, JSObjectRef, [[maybe_unused]] JSObjectRef thisObject,     \
                         [[maybe_unused]] size_t argc, [[maybe_unused]] const JSValueRef argv[],   \
                         JSValueRef*)
// Declares self and a for the rest of the wrapper, and may return from it, so it has to stand as a
// statement of its own at the top of the body. The last line has no semicolon because the place of
// use supplies it.
#define WEBGL_SELF                                                          \
    WebGLContext* self = webglContextOf(ctx, thisObject);                   \
    if (!self) return undefined(ctx);                                       \
    [[maybe_unused]] const Args a{ctx, argc, argv}

// Shapes shared by many functions.
#define WEBGL_VOID(name, ...)    \
    WEBGL_FUNCTION(name) {       \
        WEBGL_SELF;              \
        self->name(__VA_ARGS__); \
        return undefined(ctx);   \
    }
#define WEBGL_E(name) WEBGL_VOID(name, a.e(0))
#define WEBGL_EE(name) WEBGL_VOID(name, a.e(0), a.e(1))
#define WEBGL_EEE(name) WEBGL_VOID(name, a.e(0), a.e(1), a.e(2))
#define WEBGL_EEEE(name) WEBGL_VOID(name, a.e(0), a.e(1), a.e(2), a.e(3))
#define WEBGL_F(name) WEBGL_VOID(name, a.f(0))
#define WEBGL_FF(name) WEBGL_VOID(name, a.f(0), a.f(1))
#define WEBGL_FFFF(name) WEBGL_VOID(name, a.f(0), a.f(1), a.f(2), a.f(3))
#define WEBGL_IIII(name) WEBGL_VOID(name, a.i(0), a.i(1), a.i(2), a.i(3))
// The method is called even when the argument is missing or of another kind; it then receives null
// and has to deal with it.
#define WEBGL_OBJECT(name, T) WEBGL_VOID(name, a.o<T>(0))
// For methods that hand over a new object: adopt gives up one reference, so the method must return
// one that the caller may drop.
#define WEBGL_CREATE(name, ...) \
    WEBGL_FUNCTION(name) {      \
        WEBGL_SELF;             \
        return adopt(ctx, self->name(__VA_ARGS__)); \
    }
// An argument that is not a T reaches the method as null, so the method also decides the answer
// for foreign values.
#define WEBGL_IS(name, T)                                    \
    WEBGL_FUNCTION(name) {                                   \
        WEBGL_SELF;                                          \
        return JsUtil::makeBool(ctx, self->name(a.o<T>(0))); \
    }
// Script numbers are doubles, so results of every 32-bit type pass unchanged, a negative -1 as
// well as a large unsigned enum. A 64-bit result is exact up to 2 to the power 53.
#define WEBGL_NUMBER(name, ...)                                       \
    WEBGL_FUNCTION(name) {                                            \
        WEBGL_SELF;                                                   \
        return JsUtil::makeNumber(ctx, double(self->name(__VA_ARGS__))); \
    }
#define WEBGL_STRING(name, T)                                          \
    WEBGL_FUNCTION(name) {                                             \
        WEBGL_SELF;                                                    \
        return makeJsStringFromStd(ctx, self->name(a.o<T>(0)));        \
    }
// n is pasted into the macro name and conv becomes the reader. WEBGL_UNIFORM(uniform2f, f, 2)
// turns into WEBGL_UNIFORM_2(uniform2f, f), which calls self->uniform2f(a.location(0), a.f(1),
// a.f(2)).
#define WEBGL_UNIFORM(name, conv, n) WEBGL_UNIFORM_##n(name, conv)
#define WEBGL_UNIFORM_1(name, c) WEBGL_VOID(name, a.location(0), a.c(1))
#define WEBGL_UNIFORM_2(name, c) WEBGL_VOID(name, a.location(0), a.c(1), a.c(2))
#define WEBGL_UNIFORM_3(name, c) WEBGL_VOID(name, a.location(0), a.c(1), a.c(2), a.c(3))
#define WEBGL_UNIFORM_4(name, c) WEBGL_VOID(name, a.location(0), a.c(1), a.c(2), a.c(3), a.c(4))
// The location is read into a local before the view is taken. Written as arguments of one call,
// the two could be evaluated in either order, and a valueOf run by the number could detach the
// array under the view. The count is passed on as it is, not compared with the vector size here.
#define WEBGL_UNIFORM_FV(name)                                     \
    WEBGL_FUNCTION(name) {                                         \
        WEBGL_SELF;                                                \
        const GLint location = a.location(0);                      \
        const auto values = a.view<Float32ArrayView>(1);                    \
        self->name(location, values.values(), values.count());     \
        return undefined(ctx);                                     \
    }
// The same order as the float form, with an Int32Array view: the element type has to match, as
// values() is handed on without converting elements.
#define WEBGL_UNIFORM_IV(name)                                     \
    WEBGL_FUNCTION(name) {                                         \
        WEBGL_SELF;                                                \
        const GLint location = a.location(0);                      \
        const auto values = a.view<Int32ArrayView>(1);                      \
        self->name(location, values.values(), values.count());     \
        return undefined(ctx);                                     \
    }
// The script order is location, transpose, values, so the view is argument 2. The transpose flag
// can be read after the view because conversion to boolean in JavaScript runs no script code.
#define WEBGL_UNIFORM_MATRIX(name)                                           \
    WEBGL_FUNCTION(name) {                                                   \
        WEBGL_SELF;                                                          \
        const GLint location = a.location(0);                                \
        const auto values = a.view<Float32ArrayView>(2);                              \
        self->name(location, a.b(1), values.values(), values.count());       \
        return undefined(ctx);                                               \
    }
// Argument 0 is an attribute index, which scripts hold exactly as GL numbers it, so it is read
// with e() and not with location(), which would subtract 1.
#define WEBGL_ATTRIB_FV(name)                                      \
    WEBGL_FUNCTION(name) {                                         \
        WEBGL_SELF;                                                \
        const GLuint index = a.e(0);                               \
        const auto values = a.view<Float32ArrayView>(1);                    \
        self->name(index, values.values(), values.count());        \
        return undefined(ctx);                                     \
    }

WEBGL_FUNCTION(drawToDrawingBuffer) {
    WEBGL_SELF;
    self->drawToDrawingBuffer();
    return undefined(ctx);
}
// From here on each macro line defines one wrapper. The name serves twice, pasted into js_name and
// as the method called on self, so the script function and the context method must be spelled
// alike.
WEBGL_E(activeTexture)
WEBGL_VOID(attachShader, a.o<WebGLProgram>(0), a.o<WebGLShader>(1))
WEBGL_VOID(bindAttribLocation, a.o<WebGLProgram>(0), a.e(1), a.s(2))
WEBGL_VOID(bindBuffer, a.e(0), a.o<WebGLBuffer>(1))
WEBGL_VOID(bindFramebuffer, a.e(0), a.o<WebGLFramebuffer>(1))
WEBGL_VOID(bindRenderbuffer, a.e(0), a.o<WebGLRenderbuffer>(1))
WEBGL_VOID(bindTexture, a.e(0), a.o<WebGLTexture>(1))
WEBGL_FFFF(blendColor)
WEBGL_E(blendEquation)
WEBGL_EE(blendEquationSeparate)
WEBGL_EE(blendFunc)
WEBGL_EEEE(blendFuncSeparate)
WEBGL_FUNCTION(bufferData) {
    WEBGL_SELF;
    // usage is argument 2 but is read before argument 1 is looked at, so that no number conversion
    // can disturb a buffer once the data has been taken.
    const GLenum target = a.e(0), usage = a.e(2);
    // Argument 1 may be a byte count or the data itself. It is passed on unconverted and the
    // context tells the two apart.
    ScriptValue sizeOrData = ScriptValue::fromJsValue(ctx, a.raw(1));
    self->bufferData(target, sizeOrData, usage);
    return undefined(ctx);
}
WEBGL_FUNCTION(bufferSubData) {
    WEBGL_SELF;
    const GLenum target = a.e(0);
    // The offset is read as 64 bits and before the view. The view then gives an address and a byte
    // length, so any element type can be uploaded.
    const int64_t offset = a.d(1);
    const auto data = a.view<TypedArrayView>(2);
    self->bufferSubData(target, offset, data.data, data.byteLength);
    return undefined(ctx);
}
WEBGL_NUMBER(checkFramebufferStatus, a.e(0))
WEBGL_E(clear)
WEBGL_FFFF(clearColor)
WEBGL_F(clearDepth)
WEBGL_VOID(clearStencil, a.i(0))
WEBGL_VOID(colorMask, a.b(0), a.b(1), a.b(2), a.b(3))
WEBGL_OBJECT(compileShader, WebGLShader)
WEBGL_FUNCTION(compressedTexImage2D) {
    WEBGL_SELF;
    // The locals are grouped by type, not by position: internalFormat is argument 2, between level
    // (1) and width (3). All numbers are read before the view of argument 6.
    const GLenum target = a.e(0), internalFormat = a.e(2);
    const GLint level = a.i(1), width = a.i(3), height = a.i(4), border = a.i(5);
    const auto data = a.view<TypedArrayView>(6);
    self->compressedTexImage2D(target, level, internalFormat, width, height, border, data.data, data.byteLength);
    return undefined(ctx);
}
WEBGL_FUNCTION(compressedTexSubImage2D) {
    WEBGL_SELF;
    // format is argument 6, after the rectangle in arguments 2 to 5, and is still read ahead of
    // the data view in argument 7.
    const GLenum target = a.e(0), format = a.e(6);
    const GLint level = a.i(1), x = a.i(2), y = a.i(3), width = a.i(4), height = a.i(5);
    const auto data = a.view<TypedArrayView>(7);
    self->compressedTexSubImage2D(target, level, x, y, width, height, format, data.data, data.byteLength);
    return undefined(ctx);
}
WEBGL_VOID(copyTexImage2D, a.e(0), a.i(1), a.e(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7))
WEBGL_VOID(copyTexSubImage2D, a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7))
WEBGL_CREATE(createBuffer)
WEBGL_CREATE(createFramebuffer)
WEBGL_CREATE(createProgram)
WEBGL_CREATE(createRenderbuffer)
WEBGL_CREATE(createShader, a.e(0))
WEBGL_CREATE(createTexture)
WEBGL_E(cullFace)
WEBGL_OBJECT(deleteBuffer, WebGLBuffer)
WEBGL_OBJECT(deleteFramebuffer, WebGLFramebuffer)
WEBGL_OBJECT(deleteProgram, WebGLProgram)
WEBGL_OBJECT(deleteRenderbuffer, WebGLRenderbuffer)
WEBGL_OBJECT(deleteShader, WebGLShader)
WEBGL_OBJECT(deleteTexture, WebGLTexture)
WEBGL_E(depthFunc)
WEBGL_VOID(depthMask, a.b(0))
WEBGL_FF(depthRange)
WEBGL_VOID(detachShader, a.o<WebGLProgram>(0), a.o<WebGLShader>(1))
WEBGL_E(disable)
WEBGL_E(disableVertexAttribArray)
WEBGL_VOID(drawArrays, a.e(0), a.i(1), a.i(2))
WEBGL_VOID(drawElements, a.e(0), a.i(1), a.e(2), a.d(3))
WEBGL_E(enable)
WEBGL_E(enableVertexAttribArray)
WEBGL_VOID(finish)
WEBGL_VOID(flush)
WEBGL_VOID(framebufferRenderbuffer, a.e(0), a.e(1), a.e(2), a.o<WebGLRenderbuffer>(3))
WEBGL_VOID(framebufferTexture2D, a.e(0), a.e(1), a.e(2), a.o<WebGLTexture>(3), a.i(4))
WEBGL_E(frontFace)
WEBGL_E(generateMipmap)
WEBGL_FUNCTION(getActiveAttrib) {
    WEBGL_SELF;
    return activeInfo(ctx, self->getActiveAttrib(a.o<WebGLProgram>(0), a.e(1)));
}
WEBGL_FUNCTION(getActiveUniform) {
    WEBGL_SELF;
    return activeInfo(ctx, self->getActiveUniform(a.o<WebGLProgram>(0), a.e(1)));
}
// Not offered: their results stay undefined.
WEBGL_FUNCTION(getAttachedShaders) { return undefined(ctx); }
// Attribute locations go out as GL gives them, without the + 1 of uniform locations: 0 stays 0 and
// not found stays -1. The scripts pass the same number back to vertexAttribPointer, where e(0)
// reads it unchanged.
WEBGL_NUMBER(getAttribLocation, a.o<WebGLProgram>(0), a.s(1))
WEBGL_NUMBER(getBufferParameter, a.e(0), a.e(1))
WEBGL_NUMBER(getContextAttributes)
WEBGL_NUMBER(getError)
WEBGL_FUNCTION(getExtension) {
    WEBGL_SELF;
    // The extension goes through adopt like a created object, so each call uses up one reference.
    // A context that returns a shared extension object has to add a reference every time.
    return adopt(ctx, self->getExtension(a.s(0)));
}
WEBGL_FUNCTION(getFramebufferAttachmentParameter) { return undefined(ctx); }
WEBGL_FUNCTION(getParameter) {
    WEBGL_SELF;
    // The type of the answer depends on the enum asked for, so the context returns a ScriptValue
    // and not a number. When that yields no script value, the null is replaced, because a null
    // JSValueRef should not stand for undefined.
    ScriptValue value = self->getParameter(a.e(0));
    JSValueRef result = value.toJsValue(ctx);
    return result ? result : undefined(ctx);
}
WEBGL_STRING(getProgramInfoLog, WebGLProgram)
WEBGL_NUMBER(getProgramParameter, a.o<WebGLProgram>(0), a.e(1))
WEBGL_NUMBER(getRenderbufferParameter, a.e(0), a.e(1))
WEBGL_STRING(getShaderInfoLog, WebGLShader)
WEBGL_NUMBER(getShaderParameter, a.o<WebGLShader>(0), a.e(1))
WEBGL_FUNCTION(getShaderPrecisionFormat) {
    WEBGL_SELF;
    // The context returns the three numbers by value and they are copied into a plain script
    // object, the shape WebGL scripts expect to read.
    const WebGLShaderPrecisionFormat format = self->getShaderPrecisionFormat(a.e(0), a.e(1));
    JsHandle object = JsHandle::makeObject(ctx);
    object.setProperty(InternedNames::get(InternedNames::kRangeMin), JsUtil::makeNumber(ctx, format.rangeMin));
    object.setProperty(InternedNames::get(InternedNames::kRangeMax), JsUtil::makeNumber(ctx, format.rangeMax));
    object.setProperty(InternedNames::get(InternedNames::kPrecision), JsUtil::makeNumber(ctx, format.precision));
    return object.value;
}
WEBGL_FUNCTION(getShaderSource) {
    WEBGL_SELF;
    return JsUtil::makeStringValue(ctx, "");
}
WEBGL_FUNCTION(getSupportedExtensions) {
    WEBGL_SELF;
    return JsUtil::makeStringArray(ctx, self->getSupportedExtensions());
}
WEBGL_NUMBER(getTexParameter, a.e(0), a.e(1))
WEBGL_FUNCTION(getUniform) { return undefined(ctx); }
WEBGL_FUNCTION(getUniformLocation) {
    WEBGL_SELF;
    // The counterpart of Args::location. GL's 0 goes out as 1 and comes back as 0; not found (-1)
    // becomes null, which comes back as -1. Changing the offset on one side alone would make every
    // uniform call hit the wrong location. The addition is done in double, so it cannot overflow.
    const GLint location = self->getUniformLocation(a.o<WebGLProgram>(0), a.s(1));
    return location == -1 ? JsUtil::makeNull(ctx) : JsUtil::makeNumber(ctx, double(location) + 1);
}
WEBGL_FUNCTION(getVertexAttrib) { return undefined(ctx); }
WEBGL_NUMBER(getVertexAttribOffset, a.e(0), a.e(1))
WEBGL_FUNCTION(hint) {
    WEBGL_SELF;
    self->hint(a.e(0), a.e(1));
    return undefined(ctx);
}
WEBGL_IS(isBuffer, WebGLBuffer)
WEBGL_FUNCTION(isContextLost) {
    WEBGL_SELF;
    return JsUtil::makeBool(ctx, self->isContextLost());
}
WEBGL_FUNCTION(isEnabled) {
    WEBGL_SELF;
    return JsUtil::makeBool(ctx, self->isEnabled(a.e(0)));
}
WEBGL_IS(isFramebuffer, WebGLFramebuffer)
WEBGL_IS(isProgram, WebGLProgram)
WEBGL_IS(isRenderbuffer, WebGLRenderbuffer)
WEBGL_IS(isShader, WebGLShader)
WEBGL_IS(isTexture, WebGLTexture)
WEBGL_F(lineWidth)
WEBGL_OBJECT(linkProgram, WebGLProgram)
WEBGL_VOID(pixelStorei, a.e(0), a.i(1))
WEBGL_FF(polygonOffset)
WEBGL_FUNCTION(readPixels) {
    WEBGL_SELF;
    // The six numbers are converted first, since the pixels are written straight into the script's
    // array and a valueOf that detached it would leave the address stale.
    const GLint x = a.i(0), y = a.i(1), width = a.i(2), height = a.i(3);
    const GLenum format = a.e(4), type = a.e(5);
    // A writable view, because here the array is the output. Its kind goes along with address and
    // length, as those two alone do not tell the context which element type the script supplied.
    const auto pixels = a.view<WritableTypedArrayView>(6);
    self->readPixels(x, y, width, height, format, type, pixels.data, pixels.byteLength, pixels.kind);
    return undefined(ctx);
}
WEBGL_VOID(renderbufferStorage, a.e(0), a.e(1), a.i(2), a.i(3))
WEBGL_VOID(sampleCoverage, a.f(0), a.b(1))
WEBGL_IIII(scissor)
WEBGL_VOID(shaderSource, a.o<WebGLShader>(0), a.s(1))
WEBGL_VOID(stencilFunc, a.e(0), a.i(1), a.e(2))
WEBGL_VOID(stencilFuncSeparate, a.e(0), a.e(1), a.i(2), a.e(3))
WEBGL_E(stencilMask)
WEBGL_EE(stencilMaskSeparate)
WEBGL_EEE(stencilOp)
WEBGL_EEEE(stencilOpSeparate)

// Texture sources: an image native or a canvas element native, as the host layer sees them.
WebGLImageSource* imageSourceOf(const WebGLContext* self, BoundObject* native) {
    // The converter comes from the host and may be unset. The test stops at the first null, so it
    // is never called without a native or when it is missing; either case gives a null source.
    const auto& convert = self->host().imageSource;
    return native && convert ? convert(native) : nullptr;
}
bool canvasSourceOf(const WebGLContext* self, BoundObject* native, WebGLCanvasSource& out) {
    // out means something only when the result is true: a null native or an unset converter leaves
    // it as the caller made it.
    const auto& convert = self->host().canvasSource;
    return native && convert && convert(native, out);
}

WEBGL_FUNCTION(texImage2D) {
    WEBGL_SELF;
    // The overload is chosen by the number of arguments alone. Nine means explicit size and a
    // typed array, six means an image source; with any other count nothing is uploaded and no
    // error is raised here.
    if (a.count() == 9) {
        const GLenum target = a.e(0), internalFormat = a.e(2), format = a.e(6), type = a.e(7);
        const GLint level = a.i(1), width = a.i(3), height = a.i(4), border = a.i(5);
        // Taken last, after all eight numbers, for the reason given at Args.
        const auto pixels = a.view<TypedArrayView>(8);
        self->texImage2D(target, level, internalFormat, width, height, border, format, type, pixels.data,
                         pixels.byteLength);
    } else if (a.count() == 6) {
        // The short form has no width, height or border, so format and type move up to arguments 3
        // and 4 and the source is argument 5. Something that is not an image still reaches the
        // context, as a null source.
        self->texImage2D(a.e(0), a.i(1), a.e(2), a.e(3), a.e(4), imageSourceOf(self, a.native(5)));
    }
    return undefined(ctx);
}
// Canvas sources have a script function of their own, since the six-argument form of texImage2D
// only tries the image converter.
WEBGL_FUNCTION(texImage2D_canvas) {
    WEBGL_SELF;
    WebGLCanvasSource canvas;
    const bool isCanvas = canvasSourceOf(self, a.native(5), canvas);
    // The conditional has type WebGLCanvasSource*, even when it yields null, and this selects the
    // canvas overload; a bare nullptr would not say which one is meant. The source lives on this
    // stack frame, so the pointer is good only for the length of the call.
    self->texImage2D(a.e(0), a.i(1), a.e(2), a.e(3), a.e(4), isCanvas ? &canvas : nullptr);
    return undefined(ctx);
}
WEBGL_VOID(texParameterf, a.e(0), a.e(1), a.f(2))
WEBGL_VOID(texParameteri, a.e(0), a.e(1), a.i(2))
WEBGL_FUNCTION(texSubImage2D) {
    WEBGL_SELF;
    // Nine arguments are the typed-array form. The image form has seven, one more than in
    // texImage2D, because the x and y offsets replace the internal format.
    if (a.count() == 9) {
        const GLenum target = a.e(0), format = a.e(6), type = a.e(7);
        const GLint level = a.i(1), x = a.i(2), y = a.i(3), width = a.i(4), height = a.i(5);
        const auto pixels = a.view<TypedArrayView>(8);
        self->texSubImage2D(target, level, x, y, width, height, format, type, pixels.data, pixels.byteLength);
    } else if (a.count() == 7) {
        // Arguments 2 and 3 are the offsets, 4 and 5 format and type, 6 the image. The size is not
        // given by the script, so it has to come from the source.
        self->texSubImage2D(a.e(0), a.i(1), a.i(2), a.i(3), a.e(4), a.e(5), imageSourceOf(self, a.native(6)));
    }
    return undefined(ctx);
}
WEBGL_FUNCTION(texSubImage2D_canvas) {
    WEBGL_SELF;
    WebGLCanvasSource canvas;
    const bool isCanvas = canvasSourceOf(self, a.native(6), canvas);
    // As in texImage2D_canvas, the typed null keeps the call on the canvas overload when argument
    // 6 is not a canvas.
    self->texSubImage2D(a.e(0), a.i(1), a.i(2), a.i(3), a.e(4), a.e(5), isCanvas ? &canvas : nullptr);
    return undefined(ctx);
}
// The scalar forms take one script argument per component after the location; the fv and iv forms
// take one typed array instead.
WEBGL_UNIFORM(uniform1f, f, 1)
WEBGL_UNIFORM_FV(uniform1fv)
WEBGL_UNIFORM(uniform1i, i, 1)
WEBGL_UNIFORM_IV(uniform1iv)
WEBGL_UNIFORM(uniform2f, f, 2)
WEBGL_UNIFORM_FV(uniform2fv)
WEBGL_UNIFORM(uniform2i, i, 2)
WEBGL_UNIFORM_IV(uniform2iv)
WEBGL_UNIFORM(uniform3f, f, 3)
WEBGL_UNIFORM_FV(uniform3fv)
WEBGL_UNIFORM(uniform3i, i, 3)
WEBGL_UNIFORM_IV(uniform3iv)
WEBGL_UNIFORM(uniform4f, f, 4)
WEBGL_UNIFORM_FV(uniform4fv)
WEBGL_UNIFORM(uniform4i, i, 4)
WEBGL_UNIFORM_IV(uniform4iv)
WEBGL_UNIFORM_MATRIX(uniformMatrix2fv)
WEBGL_UNIFORM_MATRIX(uniformMatrix3fv)
WEBGL_UNIFORM_MATRIX(uniformMatrix4fv)
WEBGL_OBJECT(useProgram, WebGLProgram)
WEBGL_OBJECT(validateProgram, WebGLProgram)
WEBGL_VOID(vertexAttrib1f, a.e(0), a.f(1))
WEBGL_ATTRIB_FV(vertexAttrib1fv)
WEBGL_VOID(vertexAttrib2f, a.e(0), a.f(1), a.f(2))
WEBGL_ATTRIB_FV(vertexAttrib2fv)
WEBGL_VOID(vertexAttrib3f, a.e(0), a.f(1), a.f(2), a.f(3))
WEBGL_ATTRIB_FV(vertexAttrib3fv)
WEBGL_VOID(vertexAttrib4f, a.e(0), a.f(1), a.f(2), a.f(3), a.f(4))
WEBGL_ATTRIB_FV(vertexAttrib4fv)
WEBGL_VOID(vertexAttribPointer, a.e(0), a.i(1), a.e(2), a.b(3), a.i(4), a.d(5))
WEBGL_IIII(viewport)
WEBGL_FUNCTION(toTempFilePathSync) {
    WEBGL_SELF;
    // All eight arguments are read by position, six integers, then a boolean and a float. The
    // string is returned directly, so the context has to finish its work before the script goes
    // on.
    return makeJsStringFromStd(ctx, self->toTempFilePathSync(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5),
                                                             a.b(6), a.f(7)));
}

// Makes the script name and the wrapper name from one token, so they cannot drift apart, and a row
// without a wrapper does not compile. No attributes are set, which leaves the properties writable,
// enumerable and deletable for scripts.
#define WEBGL_ROW(name) {#name, js_##name, kJSPropertyAttributeNone}

// JavaScriptCore walks this array until it meets a row with a null name, so the last row must stay
// last. A wrapper that is not listed here cannot be called by scripts.
const JSStaticFunction kFunctions[] = {
    WEBGL_ROW(drawToDrawingBuffer), WEBGL_ROW(activeTexture), WEBGL_ROW(attachShader),
    WEBGL_ROW(bindAttribLocation), WEBGL_ROW(bindBuffer), WEBGL_ROW(bindFramebuffer),
    WEBGL_ROW(bindRenderbuffer), WEBGL_ROW(bindTexture), WEBGL_ROW(blendColor), WEBGL_ROW(blendEquation),
    WEBGL_ROW(blendEquationSeparate), WEBGL_ROW(blendFunc), WEBGL_ROW(blendFuncSeparate),
    WEBGL_ROW(bufferData), WEBGL_ROW(bufferSubData), WEBGL_ROW(checkFramebufferStatus), WEBGL_ROW(clear),
    WEBGL_ROW(clearColor), WEBGL_ROW(clearDepth), WEBGL_ROW(clearStencil), WEBGL_ROW(colorMask),
    WEBGL_ROW(compileShader), WEBGL_ROW(compressedTexImage2D), WEBGL_ROW(compressedTexSubImage2D),
    WEBGL_ROW(copyTexImage2D), WEBGL_ROW(copyTexSubImage2D), WEBGL_ROW(createBuffer),
    WEBGL_ROW(createFramebuffer), WEBGL_ROW(createProgram), WEBGL_ROW(createRenderbuffer),
    WEBGL_ROW(createShader), WEBGL_ROW(createTexture), WEBGL_ROW(cullFace), WEBGL_ROW(deleteBuffer),
    WEBGL_ROW(deleteFramebuffer), WEBGL_ROW(deleteProgram), WEBGL_ROW(deleteRenderbuffer),
    WEBGL_ROW(deleteShader), WEBGL_ROW(deleteTexture), WEBGL_ROW(depthFunc), WEBGL_ROW(depthMask),
    WEBGL_ROW(depthRange), WEBGL_ROW(detachShader), WEBGL_ROW(disable), WEBGL_ROW(disableVertexAttribArray),
    WEBGL_ROW(drawArrays), WEBGL_ROW(drawElements), WEBGL_ROW(enable), WEBGL_ROW(enableVertexAttribArray),
    WEBGL_ROW(finish), WEBGL_ROW(flush), WEBGL_ROW(framebufferRenderbuffer), WEBGL_ROW(framebufferTexture2D),
    WEBGL_ROW(frontFace), WEBGL_ROW(generateMipmap), WEBGL_ROW(getActiveAttrib), WEBGL_ROW(getActiveUniform),
    WEBGL_ROW(getAttachedShaders), WEBGL_ROW(getAttribLocation), WEBGL_ROW(getBufferParameter),
    WEBGL_ROW(getContextAttributes), WEBGL_ROW(getError), WEBGL_ROW(getExtension),
    WEBGL_ROW(getFramebufferAttachmentParameter), WEBGL_ROW(getParameter), WEBGL_ROW(getProgramInfoLog),
    WEBGL_ROW(getProgramParameter), WEBGL_ROW(getRenderbufferParameter), WEBGL_ROW(getShaderInfoLog),
    WEBGL_ROW(getShaderParameter), WEBGL_ROW(getShaderPrecisionFormat), WEBGL_ROW(getShaderSource),
    WEBGL_ROW(getSupportedExtensions), WEBGL_ROW(getTexParameter), WEBGL_ROW(getUniform),
    WEBGL_ROW(getUniformLocation), WEBGL_ROW(getVertexAttrib), WEBGL_ROW(getVertexAttribOffset),
    WEBGL_ROW(hint), WEBGL_ROW(isBuffer), WEBGL_ROW(isContextLost), WEBGL_ROW(isEnabled),
    WEBGL_ROW(isFramebuffer), WEBGL_ROW(isProgram), WEBGL_ROW(isRenderbuffer), WEBGL_ROW(isShader),
    WEBGL_ROW(isTexture), WEBGL_ROW(lineWidth), WEBGL_ROW(linkProgram), WEBGL_ROW(pixelStorei),
    WEBGL_ROW(polygonOffset), WEBGL_ROW(readPixels), WEBGL_ROW(renderbufferStorage), WEBGL_ROW(sampleCoverage),
    WEBGL_ROW(scissor), WEBGL_ROW(shaderSource), WEBGL_ROW(stencilFunc), WEBGL_ROW(stencilFuncSeparate),
    WEBGL_ROW(stencilMask), WEBGL_ROW(stencilMaskSeparate), WEBGL_ROW(stencilOp), WEBGL_ROW(stencilOpSeparate),
    WEBGL_ROW(texImage2D), WEBGL_ROW(texImage2D_canvas), WEBGL_ROW(texParameterf), WEBGL_ROW(texParameteri),
    WEBGL_ROW(texSubImage2D), WEBGL_ROW(texSubImage2D_canvas), WEBGL_ROW(uniform1f), WEBGL_ROW(uniform1fv),
    WEBGL_ROW(uniform1i), WEBGL_ROW(uniform1iv), WEBGL_ROW(uniform2f), WEBGL_ROW(uniform2fv),
    WEBGL_ROW(uniform2i), WEBGL_ROW(uniform2iv), WEBGL_ROW(uniform3f), WEBGL_ROW(uniform3fv),
    WEBGL_ROW(uniform3i), WEBGL_ROW(uniform3iv), WEBGL_ROW(uniform4f), WEBGL_ROW(uniform4fv),
    WEBGL_ROW(uniform4i), WEBGL_ROW(uniform4iv), WEBGL_ROW(uniformMatrix2fv), WEBGL_ROW(uniformMatrix3fv),
    WEBGL_ROW(uniformMatrix4fv), WEBGL_ROW(useProgram), WEBGL_ROW(validateProgram), WEBGL_ROW(vertexAttrib1f),
    WEBGL_ROW(vertexAttrib1fv), WEBGL_ROW(vertexAttrib2f), WEBGL_ROW(vertexAttrib2fv), WEBGL_ROW(vertexAttrib3f),
    WEBGL_ROW(vertexAttrib3fv), WEBGL_ROW(vertexAttrib4f), WEBGL_ROW(vertexAttrib4fv),
    WEBGL_ROW(vertexAttribPointer), WEBGL_ROW(viewport), WEBGL_ROW(toTempFilePathSync),
    {nullptr, nullptr, 0},
};
// Catches a row lost or added by accident. Adding a function takes three steps: the wrapper, its
// row, and the count here, which includes the end row.
static_assert(sizeof(kFunctions) / sizeof(kFunctions[0]) == 141, "140 functions and the end row");

}  // namespace

// Built on first use and then shared, so every caller gets the same class object. The table it is
// given has static storage and so stays in place as long as the class needs it.
BoundClass& webglRenderingContextClass() {
    static BoundClass cls({"WebGLRenderingContext", nullptr, nullptr, kFunctions, nullptr});
    return cls;
}

// Looks the native up through the same class the functions are installed on. WEBGL_SELF calls this
// for each wrapper that needs a context and treats null as a call on a foreign object, for example
// one made with call() on a plain object.
WebGLContext* webglContextOf(JSContextRef ctx, JSValueRef value) {
    return webglRenderingContextClass().thisNative<WebGLContext>(ctx, value);
}

}  // namespace velto
