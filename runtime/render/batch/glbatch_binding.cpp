// The script classes GLBatch and BatchObject: the page adapter's one crossing per batch
// (nativeFlushCmd), its pool of batch objects, context ids, and the object queries that need an
// answer at once.
#include <cmath>
#include <vector>

#include "runtime/core/logger.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/typed_arrays.h"
#include "runtime/render/batch/glbatch.h"
#include "runtime/render/canvas2d/canvas2d_binding.h"
#include "runtime/render/webgl/webgl_binding.h"

namespace velto {

namespace {

// More than any pool refill asks for; a larger request is a script fault, not a reason to build
// millions of objects in one call.
constexpr int32_t kMaxObjectsPerCall = 65536;

JSValueRef undefined(JSContextRef ctx) { return JsUtil::makeUndefined(ctx); }

// Declared ahead because the helpers below need both classes, while the definitions must follow
// kFunctions, whose rows point at callbacks that use those same helpers.
BoundClass& batchClass();
BoundClass& objectClass();

// Null when this is not a GLBatch, for instance when script calls a detached method on another
// object; BATCH_SELF turns that into an undefined result.
GLBatch* batchOf(JSContextRef ctx, JSObjectRef thisObject) {
    return batchClass().thisNative<GLBatch>(ctx, thisObject);
}

// A BatchObject argument's object when its tag is type; null for anything else.
template <typename T>
T* objectArg(JSContextRef ctx, const ScriptArgs& a, size_t index, BatchObjectType type) {
    // The tag test inside as<T> is what makes its static_cast valid, so T and type must name the
    // same kind. The compiler does not check the pairing; each caller has to keep it.
    auto* o = objectClass().thisNative<BatchObject>(ctx, a.raw(index));
    return o ? o->as<T>(type) : nullptr;
}

// The signature JavaScriptCore expects of a function callback. The function object and the
// exception slot stay unnamed, so these bodies cannot use them. The js_ prefix is what BATCH_ROW
// relies on to find the function.
#define BATCH_FUNCTION(name)                                                              \
    JSValueRef js_##name(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, \
                         const JSValueRef argv[], JSValueRef*)
// Several statements with a return among them, so it belongs at the top level of a callback body,
// never under an unbraced if. It leaves self, known to be non-null, and a in scope.
#define BATCH_SELF                                 \
    GLBatch* self = batchOf(ctx, thisObject);      \
    if (!self) return undefined(ctx);              \
    const ScriptArgs a{ctx, argc, argv}

BATCH_FUNCTION(nativeFlushCmd) {
    BATCH_SELF;
    // The count first: its conversion may run script, which could detach the buffer.
    const double count = a.number(1);
    TypedArrayView buffer = a.view<TypedArrayView>(0);
    if (buffer.kind == TypedArrayView::kOther) {
        nativeLog(LogError, "glbatch: the buffer is no typed array or ArrayBuffer");
        return undefined(ctx);
    }
    // Rounds down, so a trailing partial word is never decoded: 10 bytes give 2 words.
    const uint64_t words = buffer.byteLength / 4;
    // Written as a negation so that NaN fails too. The bound is tested on the double, before the
    // cast, because converting an out-of-range double to uint64_t is undefined. A fraction is
    // dropped: with 2 words in the buffer, 2.7 passes and runs 2 words, while 3 is refused.
    // Nothing of a refused batch is executed.
    if (!(count >= 0) || std::trunc(count) > double(words)) {
        nativeLog(LogError, "glbatch: count %g outside the buffer's %llu words", count,
                  (unsigned long long)words);
        return undefined(ctx);
    }
    self->execute(static_cast<const uint32_t*>(buffer.data), uint64_t(count));
    return undefined(ctx);
}

BATCH_FUNCTION(nativeCreateBatchObj) {
    BATCH_SELF;
    int32_t n = a.int32(0);
    // Too large a request is treated as zero, so script still receives an array, only an empty
    // one.
    if (n > kMaxObjectsPerCall) {
        nativeLog(LogError, "glbatch: %d batch objects asked for at once", n);
        n = 0;
    }
    // Negative counts must leave here as well: cast to size_t below, -1 would become an enormous
    // vector size.
    if (n <= 0) return JsHandle::makeArray(ctx, 0, nullptr).value;
    // Parallel vectors: slot k of ids holds the id of the object in slot k of natives.
    std::vector<BoundObject*> natives(static_cast<size_t>(n));
    std::vector<int32_t> ids(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        BatchObject* o = self->newObject();
        natives[size_t(k)] = o;
        ids[size_t(k)] = int32_t(o->id());
    }
    return JsUtil::makeObjectIdArray(ctx, uint32_t(n), natives.data(), ids.data());
}

BATCH_FUNCTION(getContextBatchId) {
    BATCH_SELF;
    // Both lookups get the same argument, and contextId sorts out which kind it is. Ids are
    // 1-based, so 0 is free to mean neither kind, and script sees undefined for it.
    const uint32_t id = self->contextId(webglContextOf(ctx, a.raw(0)), canvas2dContextOf(ctx, a.raw(0)));
    return id ? JsUtil::makeNumber(ctx, id) : undefined(ctx);
}

BATCH_FUNCTION(bindBuffer) {
    BATCH_SELF;
    // Numbers are converted before the entry and the buffer are looked up, because a conversion
    // may run script that changes what those lookups find.
    const uint32_t contextId = a.uint32(0);
    const uint32_t target = a.uint32(1);
    GLBatchContextEntry* entry = self->entry(contextId);
    // Unlike the queries below, this takes its context by id and ignores the current entry. The id
    // of a 2D context fails here too, since its entry has no webgl.
    if (!entry || !entry->webgl) {
        nativeLog(LogError, "get context failed: context lost");
        return undefined(ctx);
    }
    // An argument that is no batch object, or one with another tag, arrives as null, just as an
    // explicit null does.
    entry->webgl->bindBuffer(target, objectArg<WebGLBuffer>(ctx, a, 2, BatchObjectType::kBuffer));
    return undefined(ctx);
}

// Builds a new script object for each call; the property names come from the interned set.
JSValueRef activeInfo(JSContextRef ctx, const WebGLActiveInfo& info) {
    JsHandle object = JsHandle::makeObject(ctx);
    object.setProperty(InternedNames::get(InternedNames::kName), makeJsStringFromStd(ctx, info.name));
    object.setProperty(InternedNames::get(InternedNames::kSize), JsUtil::makeNumber(ctx, info.size));
    object.setProperty(InternedNames::get(InternedNames::kType), JsUtil::makeNumber(ctx, info.type));
    return object.value;
}

// The queries ask the current entry's WebGL context; without one they give the null answers.
#define BATCH_QUERY_SELF                              \
    BATCH_SELF;                                       \
    WebGLContext* gl = self->currentWebGL()

BATCH_FUNCTION(getActiveAttrib) {
    BATCH_QUERY_SELF;
    // Converted before the program is fetched, so script run by the conversion cannot change the
    // batch object after its pointer has been read.
    const uint32_t index = a.uint32(1);
    auto* program = objectArg<WebGLProgram>(ctx, a, 0, BatchObjectType::kProgram);
    // Without a context or a program, script still gets an object, filled from a default
    // WebGLActiveInfo, and not null.
    return activeInfo(ctx, gl && program ? gl->getActiveAttrib(program, index) : WebGLActiveInfo{});
}
BATCH_FUNCTION(getActiveUniform) {
    BATCH_QUERY_SELF;
    const uint32_t index = a.uint32(1);
    auto* program = objectArg<WebGLProgram>(ctx, a, 0, BatchObjectType::kProgram);
    return activeInfo(ctx, gl && program ? gl->getActiveUniform(program, index) : WebGLActiveInfo{});
}
BATCH_FUNCTION(getAttachedShaders) { return undefined(ctx); }
BATCH_FUNCTION(getUniform) { return undefined(ctx); }
BATCH_FUNCTION(getAttribLocation) {
    BATCH_QUERY_SELF;
    const std::string name = a.string(1);
    auto* program = objectArg<WebGLProgram>(ctx, a, 0, BatchObjectType::kProgram);
    // -1 is also WebGL's own answer for an attribute that does not exist, so script cannot tell
    // the cases apart.
    return JsUtil::makeNumber(ctx, gl && program ? gl->getAttribLocation(program, name) : -1);
}
BATCH_FUNCTION(getUniformLocation) {
    BATCH_QUERY_SELF;
    const std::string name = a.string(1);
    auto* program = objectArg<WebGLProgram>(ctx, a, 0, BatchObjectType::kProgram);
    // A plain number, not a location object. Stored in a 32-bit word, -1 becomes 0xFFFFFFFF, the
    // kNoLocation value for which the decoder makes no call.
    return JsUtil::makeNumber(ctx, gl && program ? gl->getUniformLocation(program, name) : -1);
}
BATCH_FUNCTION(getProgramInfoLog) {
    BATCH_QUERY_SELF;
    auto* program = objectArg<WebGLProgram>(ctx, a, 0, BatchObjectType::kProgram);
    return makeJsStringFromStd(ctx, gl && program ? gl->getProgramInfoLog(program) : std::string());
}
BATCH_FUNCTION(getProgramParameter) {
    BATCH_QUERY_SELF;
    const uint32_t pname = a.uint32(1);
    auto* program = objectArg<WebGLProgram>(ctx, a, 0, BatchObjectType::kProgram);
    // The answer is a number for every pname, and -1 when there is no context or program.
    return JsUtil::makeNumber(ctx, gl && program ? gl->getProgramParameter(program, pname) : -1);
}
BATCH_FUNCTION(getShaderInfoLog) {
    BATCH_QUERY_SELF;
    auto* shader = objectArg<WebGLShader>(ctx, a, 0, BatchObjectType::kShader);
    return makeJsStringFromStd(ctx, gl && shader ? gl->getShaderInfoLog(shader) : std::string());
}
BATCH_FUNCTION(getShaderParameter) {
    BATCH_QUERY_SELF;
    const uint32_t pname = a.uint32(1);
    auto* shader = objectArg<WebGLShader>(ctx, a, 0, BatchObjectType::kShader);
    return JsUtil::makeNumber(ctx, gl && shader ? gl->getShaderParameter(shader, pname) : -1);
}
BATCH_FUNCTION(getShaderSource) { return makeJsStringFromStd(ctx, ""); }
// The command stream has no entry for shader source, so it is set here at once. The batch object
// gets its shader tag only when kCreateShader is decoded; called before that batch is flushed,
// this finds no shader and does nothing. The queries depend on the same order.
BATCH_FUNCTION(shaderSource) {
    BATCH_QUERY_SELF;
    const std::string source = a.string(1);
    auto* shader = objectArg<WebGLShader>(ctx, a, 0, BatchObjectType::kShader);
    if (gl && shader) gl->shaderSource(shader, source);
    return undefined(ctx);
}

// The member function is a template argument, so each instantiation is a plain function whose
// address fits the table below.
template <typename T, BatchObjectType kType, bool (WebGLContext::*kIs)(T*)>
JSValueRef isQuery(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[],
                   JSValueRef*) {
    BATCH_QUERY_SELF;
    T* object = objectArg<T>(ctx, a, 0, kType);
    // An object with name 0 answers false without the context being asked.
    return JsUtil::makeBool(ctx, gl && object && object->name() != 0 && (gl->*kIs)(object));
}

// Constructor arguments are ignored: a batch starts with empty tables and no current entry.
JSObjectRef construct(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return batchClass().wrapConstructed(ctx, new GLBatch());
}

// Derives the script name and the callback from one token, so the two cannot drift apart.
#define BATCH_ROW(name) {#name, js_##name, kJSPropertyAttributeNone}
// JavaScriptCore finds the end by the null row, which must stay last.
const JSStaticFunction kFunctions[] = {
    BATCH_ROW(nativeFlushCmd), BATCH_ROW(nativeCreateBatchObj), BATCH_ROW(getContextBatchId),
    BATCH_ROW(bindBuffer), BATCH_ROW(getActiveAttrib), BATCH_ROW(getActiveUniform),
    BATCH_ROW(getAttachedShaders), BATCH_ROW(getAttribLocation), BATCH_ROW(getProgramInfoLog),
    BATCH_ROW(getProgramParameter), BATCH_ROW(getShaderInfoLog), BATCH_ROW(getShaderParameter),
    BATCH_ROW(getShaderSource), BATCH_ROW(getUniform), BATCH_ROW(getUniformLocation),
    {"isBuffer", isQuery<WebGLBuffer, BatchObjectType::kBuffer, &WebGLContext::isBuffer>, kJSPropertyAttributeNone},
    {"isFramebuffer", isQuery<WebGLFramebuffer, BatchObjectType::kFramebuffer, &WebGLContext::isFramebuffer>,
     kJSPropertyAttributeNone},
    {"isProgram", isQuery<WebGLProgram, BatchObjectType::kProgram, &WebGLContext::isProgram>, kJSPropertyAttributeNone},
    {"isRenderbuffer", isQuery<WebGLRenderbuffer, BatchObjectType::kRenderbuffer, &WebGLContext::isRenderbuffer>,
     kJSPropertyAttributeNone},
    {"isShader", isQuery<WebGLShader, BatchObjectType::kShader, &WebGLContext::isShader>, kJSPropertyAttributeNone},
    {"isTexture", isQuery<WebGLTexture, BatchObjectType::kTexture, &WebGLContext::isTexture>, kJSPropertyAttributeNone},
    BATCH_ROW(shaderSource),
    {nullptr, nullptr, 0},
};

// Built on first use and shared from then on, so wrapping and unwrapping go through the same
// class.
BoundClass& batchClass() {
    static BoundClass cls({"GLBatch", nullptr, nullptr, kFunctions, construct});
    return cls;
}
// No functions and no constructor: to script a BatchObject is an opaque handle, obtained from
// nativeCreateBatchObj.
BoundClass& objectClass() {
    static BoundClass cls({"BatchObject", nullptr, nullptr, nullptr, nullptr});
    return cls;
}

}  // namespace

JSClassRef glBatchClass() { return batchClass().get(); }
JSClassRef batchObjectClass() { return objectClass().get(); }

void registerGLBatchClasses(JSContextRef ctx, JSObjectRef target) {
    batchClass().declare(ctx, target);
    objectClass().declare(ctx, target);
}

}  // namespace velto
