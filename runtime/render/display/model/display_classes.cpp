/*
 * Exposes the native display list to script. Four constructible classes wrap a node, texture,
 * filter or render target and give its nativeId, which script passes back to the nr functions;
 * those convert their arguments and forward to NativeRender. Each wrapper and its native object
 * point at each other, and a dying wrapper clears the link back first. It then queues the native
 * object with the current display list or, for all but textures, destroys it at once when there is
 * no list.
 */
#include "runtime/render/display/model/display_classes.h"

#include <algorithm>

#include "runtime/core/logger.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/script_value.h"
#include "runtime/core/script/typed_arrays.h"
#include "runtime/render/display/model/native_render.h"
#include "runtime/render/display/model/particle_system.h"

namespace velto {

namespace {

// Declared early because the getters and callbacks need these classes, while the class definitions
// need the tables naming those callbacks.
BoundClass& nodeClass();
BoundClass& bitmapDataClass();
BoundClass& filterClass();
BoundClass& renderBufferClass();

// "oncomplete" of a particle system reaches the script through its node's object.
void callOnComplete(NrNodeLink* link) {
    // The cast relies on node links being NrNodeHandle objects, as set in that class's
    // constructor.
    auto* handle = static_cast<NrNodeHandle*>(link);
    // Held across the call: the script may drop its object and release the node from it.
    handle->addRef();
    // The script's return value is not used, but it must be released.
    ScriptValue ignored = BoundObject::callMethod(handle, ScriptValueType::Any, "oncomplete", 0, nullptr);
    ignored.release();
    handle->dropRef();
}

NrDisplayObject* makeNode(int32_t type) {
    // Particle systems are made here rather than by makeNodeForType because they need the
    // completion call that reaches script.
    if (type == 10) {
        auto* p = new NrParticleSystem();
        p->setCompletionCall(callOnComplete);
        return p;
    }
    NrDisplayObject* node = makeNodeForType(type, NativeRender::holder());
    // An unknown type is only logged: the script still gets an object, whose node is null.
    if (!node) nativeLog(LogError, "create unknown type(%d) node", type);
    return node;
}

}  // namespace

// The link back to this handle takes no count, so the destructor must clear it.
NrNodeHandle::NrNodeHandle(int32_t t) : type(uint32_t(t)) {
    node = makeNode(t);
    if (node) node->handle = this;
}

NrNodeHandle::~NrNodeHandle() {
    if (!node) return;
    NrDisplayObject* n = node;
    // Cut before the node is queued, since the node can outlive this object and would keep a
    // dangling pointer.
    n->handle = nullptr;
    node = nullptr;
    // Until the renderer's next flush the node may still be drawn; without a display list
    // nothing will draw it again.
    if (DisplayListHolder* h = DisplayListHolder::current()) {
        // The queue takes the id rather than the pointer.
        h->queueNode(n->id);
    } else {
        destroyNode(n->id, nullptr);
    }
}

// Without a current display list there is no record, textureRef stays null and nativeId gives -1.
NrTextureResource::NrTextureResource() {
    if (DisplayListHolder* h = DisplayListHolder::current()) {
        textureRef = h->createTextureRecord();
        if (textureRef && textureRef->texture) textureRef->texture->owner = this;
    }
}

NrTextureResource::~NrTextureResource() {
    if (!textureRef) return;
    // The cell can outlive its texture, so the texture may already be gone here; the cell's count
    // is still given back below.
    if (NrTexture* t = textureRef->texture) {
        t->owner = nullptr;
        // Queued before the release below, while this object's own count still keeps the cell
        // alive.
        if (DisplayListHolder* h = DisplayListHolder::current()) h->queueTexture(textureRef);
    }
    textureRef->release();
    textureRef = nullptr;
}

// -1 stands for no texture, either because none was created or because its record has gone.
int32_t NrTextureResource::nativeId() const {
    NrTexture* t = texture();
    return t ? int32_t(t->id) : -1;
}

NrFilterResource::NrFilterResource() {
    // Filter data is created without a display list, unlike a texture record; the list matters
    // only when it is destroyed.
    filterData = new NrFilterData();
    filterData->owner = this;
}

NrFilterResource::~NrFilterResource() {
    if (!filterData) return;
    NrFilterData* f = filterData;
    f->owner = nullptr;
    filterData = nullptr;
    if (DisplayListHolder* h = DisplayListHolder::current()) {
        h->queueFilter(f->id);
    } else {
        destroyFilter(f->id);
    }
}

NrRenderTargetResource::NrRenderTargetResource() {
    DisplayRendererHooks* hooks = NativeRender::hooks();
    // No hooks means no renderer to make the target, so it stays null and the destructor has
    // nothing to do.
    renderTarget = hooks ? hooks->createRenderTarget() : nullptr;
    if (renderTarget) renderTarget->owner = this;
}

NrRenderTargetResource::~NrRenderTargetResource() {
    if (!renderTarget) return;
    NrRenderTarget* t = renderTarget;
    // The owner link goes first, because a queued target lives on after this object.
    t->owner = nullptr;
    renderTarget = nullptr;
    if (DisplayListHolder* h = DisplayListHolder::current()) {
        h->queueRenderTarget(t->id);
    } else {
        destroyRenderTarget(t->id);
    }
}

namespace {

JSValueRef undefined(JSContextRef ctx) { return JsUtil::makeUndefined(ctx); }

// Shared body of the four nativeId getters. An object that yields no native of the class reads as
// undefined instead of being dereferenced.
template <class T>
JSValueRef idValue(JSContextRef ctx, BoundClass& cls, JSObjectRef object) {
    T* native = cls.thisNative<T>(ctx, object);
    return native ? JsUtil::makeNumber(ctx, native->nativeId()) : undefined(ctx);
}

JSValueRef nodeId(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    return idValue<NrNodeHandle>(ctx, nodeClass(), object);
}
JSValueRef bitmapDataId(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    return idValue<NrTextureResource>(ctx, bitmapDataClass(), object);
}
JSValueRef filterId(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    return idValue<NrFilterResource>(ctx, filterClass(), object);
}
JSValueRef renderBufferId(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    return idValue<NrRenderTargetResource>(ctx, renderBufferClass(), object);
}

// Token pasting names each array after its getter, so nodeId gives knodeIdValues, the name used in
// the class definitions below. The null row ends the table, as JavaScriptCore expects.
#define ID_VALUE(getter) \
    const JSStaticValue k##getter##Values[] = {{"nativeId", getter, nullptr, kJSPropertyAttributeReadOnly}, {nullptr, nullptr, nullptr, 0}}
ID_VALUE(nodeId);
ID_VALUE(bitmapDataId);
ID_VALUE(filterId);
ID_VALUE(renderBufferId);
#undef ID_VALUE

JSValueRef addCompressTextureData(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                                  const JSValueRef argv[], JSValueRef*) {
    auto* self = bitmapDataClass().thisNative<NrTextureResource>(ctx, thisObject);
    if (!self) return undefined(ctx);
    const ScriptArgs a{ctx, argc, argv};
    // The numbers are converted before the byte view is taken: a valueOf run by a conversion could
    // change the buffer and leave an earlier pointer stale.
    const int32_t width = a.int32(1), height = a.int32(2), level = a.int32(3), format = a.int32(4);
    TypedArrayView bytes = a.view<TypedArrayView>(0);
    // The texture is looked up after the conversions, which may have run script.
    if (NrTexture* t = self->texture(); t && !bytes.empty())
        t->addCompressedTextureData(static_cast<const uint8_t*>(bytes.data), bytes.byteLength, width, height, level, format);
    return undefined(ctx);
}

JSValueRef setFilterData(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[],
                         JSValueRef*) {
    auto* self = filterClass().thisNative<NrFilterResource>(ctx, thisObject);
    if (!self) return undefined(ctx);
    // Missing arguments read as "undefined", as the script's own String() gives them.
    std::string parts[3];
    // All three strings are converted before filterData is read, because a conversion can call the
    // script's toString.
    for (size_t i = 0; i < 3; ++i) parts[i] = jsValueToStdString(ctx, i < argc ? argv[i] : JSValueMakeUndefined(ctx));
    if (NrFilterData* f = self->filterData) {
        f->vertexSource = std::move(parts[0]);
        f->fragmentSource = std::move(parts[1]);
        // The third string holds the uniform names, which are parsed here rather than stored as
        // text.
        f->parseUniformNames(parts[2]);
    }
    return undefined(ctx);
}

const JSStaticFunction kBitmapDataFunctions[] = {
    {"addCompressTextureData", addCompressTextureData, kJSPropertyAttributeNone}, {nullptr, nullptr, 0}};
const JSStaticFunction kFilterFunctions[] = {{"setFilterData", setFilterData, kJSPropertyAttributeNone},
                                             {nullptr, nullptr, 0}};

JSObjectRef constructNode(JSContextRef ctx, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*) {
    // A missing argument counts as type 0.
    const int32_t type = argc > 0 ? JsUtil::toInteger(ctx, argv[0]) : 0;
    return nodeClass().wrapConstructed(ctx, new NrNodeHandle(type));
}
JSObjectRef constructBitmapData(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return bitmapDataClass().wrapConstructed(ctx, new NrTextureResource());
}
JSObjectRef constructFilter(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return filterClass().wrapConstructed(ctx, new NrFilterResource());
}
JSObjectRef constructRenderBuffer(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return renderBufferClass().wrapConstructed(ctx, new NrRenderTargetResource());
}

// Built on the first call and then shared, so construction, getters and registration all work with
// the same class object. The other three class functions follow the same pattern.
BoundClass& nodeClass() {
    static BoundClass cls({"NrNode", nullptr, knodeIdValues, nullptr, constructNode});
    return cls;
}
BoundClass& bitmapDataClass() {
    static BoundClass cls({"NativeBitmapData", nullptr, kbitmapDataIdValues, kBitmapDataFunctions, constructBitmapData});
    return cls;
}
BoundClass& filterClass() {
    static BoundClass cls({"NativeFilter", nullptr, kfilterIdValues, kFilterFunctions, constructFilter});
    return cls;
}
BoundClass& renderBufferClass() {
    static BoundClass cls({"NativeRenderBuffer", nullptr, krenderBufferIdValues, nullptr, constructRenderBuffer});
    return cls;
}

// ---- the nr rows ----

#define NR_ROW(name)                                                                               \
    JSValueRef name(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], \
                    JSValueRef*)
// Gives each row a local named a, through which it reads arguments by position.
#define ARGS const ScriptArgs a{ctx, argc, argv}

NR_ROW(nrSetRenderMode) {
    ARGS;
    NativeRender::setRenderMode(a.int32(0));
    return undefined(ctx);
}
NR_ROW(nrResize) {
    ARGS;
    // Separate declarators fix the order of conversion, width before height, which C++ leaves open
    // for function arguments.
    const float w = a.float32(0), h = a.float32(1);
    NativeRender::resize(w, h);
    return undefined(ctx);
}
NR_ROW(nrUpdate) {
    ARGS;
    TypedArrayView buffer = a.view<TypedArrayView>(0);
    // A missing or empty buffer is ignored, so no update is run for it.
    if (buffer.empty()) return undefined(ctx);
    NativeRender::updateBytes(buffer.data, buffer.byteLength);
    return undefined(ctx);
}
NR_ROW(nrUpdateCallbackList) {
    ARGS;
    NativeRender::updateCallbackList(a.float32(0));
    return undefined(ctx);
}
NR_ROW(nrRender) {
    NativeRender::render();
    return undefined(ctx);
}
// Arguments 5 and 6 are converted, which may run script, but their values are not passed on.
NR_ROW(nrRenderDisplayObject) {
    ARGS;
    const int32_t id = a.int32(0);
    const float scale = a.float32(1);
    const bool useOffset = a.boolean(2);
    const float x = a.float32(3), y = a.float32(4);
    (void)a.number(5);
    (void)a.number(6);
    NativeRender::renderDisplayObject(id, scale, useOffset, x, y);
    return undefined(ctx);
}
NR_ROW(nrRenderDisplayObject2) {
    ARGS;
    const int32_t id = a.int32(0);
    const float x = a.float32(1), y = a.float32(2);
    NativeRender::renderDisplayObject2(id, x, y);
    return undefined(ctx);
}
// Kept callable for scripts that still use the name: it logs an error, reads no arguments and
// returns undefined.
NR_ROW(nrSendTextFieldData) {
    nativeLog(LogError, "%s DEPRECATE TEXTFIELD INTERFACE !! ", "sendTextFieldData");
    return undefined(ctx);
}
NR_ROW(nrLocalToGlobal) {
    ARGS;
    const int32_t id = a.int32(0);
    const float x = a.float32(1), y = a.float32(2);
    // The converted point goes back to script as one string, not as an object or two numbers.
    return makeJsStringFromStd(ctx, NativeRender::localToGlobal(id, x, y));
}
NR_ROW(nrGlobalToLocal) {
    ARGS;
    const int32_t id = a.int32(0);
    const float x = a.float32(1), y = a.float32(2);
    return makeJsStringFromStd(ctx, NativeRender::globalToLocal(id, x, y));
}
NR_ROW(nrGetPixels) {
    ARGS;
    const int32_t x = a.int32(0), y = a.int32(1), w = a.int32(2), h = a.int32(3);
    // Empty or negative areas are turned away before the output array is looked at.
    if (w <= 0 || h <= 0) return undefined(ctx);
    WritableTypedArrayView out = a.view<WritableTypedArrayView>(4);
    if (out.empty()) return undefined(ctx);
    // The array's byte length goes along with the pointer, so the callee knows how much room the
    // pixels have.
    NativeRender::getPixels(x, y, w, h, static_cast<uint8_t*>(out.data), size_t(out.byteLength));
    return undefined(ctx);
}
NR_ROW(nrActiveBuffer) {
    ARGS;
    NativeRender::activeBuffer(a.int32(0), a.int32(1), a.int32(2));
    return undefined(ctx);
}
NR_ROW(nrSetCustomFont) {
    ARGS;
    const std::string name = a.string(0), path = a.string(1);
    NativeRender::setCustomFont(name, path);
    return undefined(ctx);
}
NR_ROW(nrGetTextFieldWidth) {
    ARGS;
    return JsUtil::makeNumber(ctx, NativeRender::getTextFieldWidth(a.int32(0)));
}
NR_ROW(nrGetTextFieldHeight) {
    ARGS;
    return JsUtil::makeNumber(ctx, NativeRender::getTextFieldHeight(a.int32(0)));
}
NR_ROW(nrGetTextWidth) {
    ARGS;
    return JsUtil::makeNumber(ctx, NativeRender::getTextWidth(a.int32(0)));
}
NR_ROW(nrGetTextHeight) {
    ARGS;
    return JsUtil::makeNumber(ctx, NativeRender::getTextHeight(a.int32(0)));
}

#undef ARGS
#undef NR_ROW

}  // namespace

// Puts the four constructors on target; script can create nodes, bitmap data, filters and render
// buffers only after this.
void registerNativeRenderClasses(JSContextRef ctx, JSObjectRef target) {
    nodeClass().declare(ctx, target);
    bitmapDataClass().declare(ctx, target);
    filterClass().declare(ctx, target);
    renderBufferClass().declare(ctx, target);
}

// Pairs each script-visible name with its callback. A new row function can be reached from script
// only once it is listed here, and the names are the ones scripts call, so renaming one breaks its
// callers.
std::vector<JsFunctionEntry> nativeRenderRows() {
    return {
        {"nrSetRenderMode", nrSetRenderMode},
        {"nrResize", nrResize},
        {"nrUpdate", nrUpdate},
        {"nrUpdateCallbackList", nrUpdateCallbackList},
        {"nrRender", nrRender},
        {"nrRenderDisplayObject", nrRenderDisplayObject},
        {"nrRenderDisplayObject2", nrRenderDisplayObject2},
        {"nrSendTextFieldData", nrSendTextFieldData},
        {"nrLocalToGlobal", nrLocalToGlobal},
        {"nrGlobalToLocal", nrGlobalToLocal},
        {"nrGetPixels", nrGetPixels},
        {"nrActiveBuffer", nrActiveBuffer},
        {"nrSetCustomFont", nrSetCustomFont},
        {"nrGetTextFieldWidth", nrGetTextFieldWidth},
        {"nrGetTextFieldHeight", nrGetTextFieldHeight},
        {"nrGetTextWidth", nrGetTextWidth},
        {"nrGetTextHeight", nrGetTextHeight},
    };
}

}  // namespace velto
