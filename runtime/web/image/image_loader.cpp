// Image loads from script and the bound class "Image": the probe runs on a worker of the async
// task pool, the record and the event on the main thread, never inside the call that started
// the load and never in the frame that started it.
#include <memory>
#include <string>

#include "port/dispatch/run_loop.h"
#include "runtime/core/current_context.h"
#include "runtime/core/files/file_holds.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/page_areas.h"
#include "runtime/core/logger.h"
#include "runtime/core/user_gesture.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/core/script/script_value.h"
#include "runtime/core/script/typed_arrays.h"
#include "runtime/core/util/async_task.h"
#include "runtime/core/util/base64.h"
#include "runtime/core/util/url_path.h"
#include "runtime/render/canvas2d/canvas2d_binding.h"
#include "runtime/web/image/image.h"
#include "runtime/web/image/image_class.h"

namespace velto {

namespace {

// One load: the worker fills the outcome, the main thread records it into the image. The image
// is held with a protecting reference, so that an image the script dropped still gets its event.
struct LoadTask {
    ObjectRef<Image> image;
    std::string source;
    // The name the page gave, for the log (source is where the file front placed it).
    std::string name;
    bool memory = false;
    // A path outside the page's files: nothing is read, and the load fails.
    bool refused = false;
    bool probed = false;
    Image::Probe probe;
    std::string bytes;
    // The frame the load started in; an outcome that arrives in that same frame waits a frame.
    uint32_t frame = 0;
    // The image's drop count when it began: a drop since forgets the load.
    uint32_t serial = 0;
    // Its number among the image's loads.
    uint32_t load = 0;
    // A file's path from the call until the image has taken it (or the load failed), so that
    // the cache folder's bound leaves the file meanwhile.
    FileHold hold;
};

uint32_t currentFrame() {
    ScriptHost* host = CurrentContext::host();
    return host ? host->frameCount() : 0;
}

void complete(LoadTask& task) {
    Image* image = task.image.get();
    // The picture was dropped after this load began: its outcome is no one's.
    if (task.serial != image->loadSerial()) return;
    // A new source's outcome replaces the picture that stayed while it loaded, unless a load
    // begun after it already did.
    if (!image->takeOutcome(task.load)) return;
    bool success;
    if (task.memory) {
        if (task.probed) image->recordMemory(task.probe, task.bytes.data(), task.bytes.size());
        success = image->getDataSize() > 0;
    } else if (task.refused) {
        success = false;
    } else {
        if (task.probed) image->recordFile(task.probe, task.source);
        success = image->getFilePath() != nullptr;
    }
    image->finishLoad(success);
}

// Completions posted back during a frame's drain can run in that same drain; one that does goes
// round the main run loop first, which puts it into the next frame's drain.
void deliver(std::shared_ptr<LoadTask> task) {
    if (currentFrame() != task->frame || !CurrentContext::context()) {
        complete(*task);
        return;
    }
    port::MainLoop::main().post([task = std::move(task)]() mutable {
        AsyncTaskPool::postToMainThread([task = std::move(task)] { complete(*task); });
    });
}

void start(Image* image, std::string_view source, bool memory, bool refused = false,
           std::string_view name = {}) {
    auto* holder = new std::shared_ptr<LoadTask>(std::make_shared<LoadTask>());
    LoadTask* task = holder->get();
    task->image.reset(image);
    task->source.assign(source);
    task->name.assign(name.empty() ? source : name);
    task->memory = memory;
    task->refused = refused;
    if (!memory && !refused) task->hold = FileHold(task->source);
    task->frame = currentFrame();
    task->serial = image->loadSerial();
    task->load = image->beginLoad();
    // The picture of an image that has a new source on its way stays until the outcome.
    if (!image->replacing()) image->setLoaded(false);
    // The work touches only the task's outcome; the image changes on the main thread.
    auto work = [task] {
        if (task->refused) return;
        if (task->memory) {
            const std::string payload = extractDataUrlPayload(task->source);
            if (payload.empty()) return;
            task->bytes = base64DecodeToString(payload);
            task->probe = Image::probeMemory(task->bytes.data(), task->bytes.size());
            task->probed = true;
        } else if (FileUtils::isFileExist(task->source)) {
            task->probe = Image::probeFile(task->source);
            task->probed = true;
        } else {
            nativeLog(LogDebug, "------>>>>>>>>> %s", task->name.c_str());
        }
    };
    auto completion = [](void* p) {
        std::unique_ptr<std::shared_ptr<LoadTask>> owned(static_cast<std::shared_ptr<LoadTask>*>(p));
        deliver(std::move(*owned));
    };
    auto release = [](void* p) { delete static_cast<std::shared_ptr<LoadTask>*>(p); };
    AsyncTaskPool::post(completion, holder, work, release);
}

}  // namespace

void Image::loadByBase64(std::string_view text) {
    if (isHttpUrl(text)) return;
    start(this, text, true);
}

void Image::loadByPath(std::string_view path) {
    if (isHttpUrl(path)) return;
    // Only the page's own files: a path anywhere else fails as a missing file does, in a later
    // frame, without being read. What is read is the file the check placed (a file on disk by
    // its real path), never the name again.
    const std::optional<FileLocation> file = PageAreas::find(path, "Image.loadByPath");
    start(this, file ? std::string_view(file->path) : path, false, !file, path);
}

void Image::finishLoad(bool success) {
    loaded_ = success;
    BoundObject::callMethod(this, ScriptValueType::Undefined, success ? "onload" : "onerror", 0, nullptr)
        .release();
}

// ---------------------------------------------------------------------------------------------
// The class "Image"

namespace {

#define VELTO_METHOD(name)                                                                          \
    JSValueRef name(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,             \
                    const JSValueRef argv[], JSValueRef*)
#define VELTO_GETTER(name) JSValueRef name(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*)

Image* self(JSContextRef ctx, JSValueRef object) { return imageClass().thisNative<Image>(ctx, object); }

VELTO_METHOD(loadByBase64) {
    if (Image* image = self(ctx, thisObject)) image->loadByBase64(ScriptArgs(ctx, argc, argv).string(0));
    return JsUtil::makeUndefined(ctx);
}

VELTO_METHOD(loadByPath) {
    if (Image* image = self(ctx, thisObject)) image->loadByPath(ScriptArgs(ctx, argc, argv).string(0));
    return JsUtil::makeUndefined(ctx);
}

VELTO_METHOD(dropPicture) {
    (void)argc;
    (void)argv;
    if (Image* image = self(ctx, thisObject)) image->dropPicture();
    return JsUtil::makeUndefined(ctx);
}

VELTO_METHOD(newSource) {
    (void)argc;
    (void)argv;
    if (Image* image = self(ctx, thisObject)) image->newSource();
    return JsUtil::makeUndefined(ctx);
}

VELTO_METHOD(dispose) {
    (void)argc;
    (void)argv;
    if (Image* image = self(ctx, thisObject)) image->reset();
    return JsUtil::makeUndefined(ctx);
}

VELTO_GETTER(width) {
    Image* image = self(ctx, object);
    return image ? JsUtil::makeNumber(ctx, image->width()) : JsUtil::makeUndefined(ctx);
}

VELTO_GETTER(height) {
    Image* image = self(ctx, object);
    return image ? JsUtil::makeNumber(ctx, image->height()) : JsUtil::makeUndefined(ctx);
}

VELTO_GETTER(isCompressed) {
    Image* image = self(ctx, object);
    return image ? JsUtil::makeBool(ctx, image->isCompressed()) : JsUtil::makeUndefined(ctx);
}

VELTO_GETTER(imageId) {
    Image* image = self(ctx, object);
    return image ? JsUtil::makeNumber(ctx, image->id()) : JsUtil::makeUndefined(ctx);
}

#undef VELTO_METHOD
#undef VELTO_GETTER

JSObjectRef construct(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return imageClass().wrapConstructed(ctx, new Image());
}

const JSStaticFunction kFunctions[] = {
    {"loadByBase64", loadByBase64, kJSPropertyAttributeNone},
    {"loadByPath", loadByPath, kJSPropertyAttributeNone},
    {"dispose", dispose, kJSPropertyAttributeNone},
    {"dropPicture", dropPicture, kJSPropertyAttributeNone},
    {"newSource", newSource, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

const JSStaticValue kValues[] = {
    {"width", width, nullptr, kJSPropertyAttributeReadOnly},
    {"height", height, nullptr, kJSPropertyAttributeReadOnly},
    {"isCompressed", isCompressed, nullptr, kJSPropertyAttributeReadOnly},
    {"imageId", imageId, nullptr, kJSPropertyAttributeReadOnly},
    {nullptr, nullptr, nullptr, 0},
};

}  // namespace

BoundClass& imageClass() {
    static BoundClass cls({"Image", nullptr, kValues, kFunctions, construct});
    return cls;
}

void registerImageClass(JSContextRef ctx, JSObjectRef target) { imageClass().declare(ctx, target); }

void registerImageClasses(JSContextRef ctx, JSObjectRef target) {
    registerImageClass(ctx, target);
    registerCanvas2DClass(ctx, target);
}

WebGLImageSource* imageSourceOf(BoundObject* native) {
    // No run-time type information: an Image is known by the class of its script object, at
    // once when that is the class it was made with (a game draws thousands a frame), else by
    // the engine's test (a class derived from it).
    if (!native || !native->isBound()) return nullptr;
    if (native->boundClass() == imageClass().get()) return static_cast<Image*>(native);
    Image* image = imageClass().thisNative<Image>(native->context(), native->jsObject());
    return image == native ? image : nullptr;
}

// ---------------------------------------------------------------------------------------------
// velto_native rows

JSValueRef ImageRows::toDataUrl(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                                JSValueRef*) {
    const ScriptArgs args(ctx, argc, argv);
    // The sizes first: their valueOf may detach the pixels' buffer, which the view then sees.
    const int32_t w = args.int32(1);
    const int32_t h = args.int32(2);
    const auto pixels = args.view<TypedArrayView>(0);
    std::string reason;
    if (pixels.empty() || !imageSizeAllowed(w, h, 4, &reason)) {
        nativeLog(LogError, "toDataUrl: %s", pixels.empty() ? "no pixels" : reason.c_str());
        return makeJsStringFromStd(ctx, "");
    }
    if (pixels.byteLength < uint64_t(w) * uint64_t(h) * 4u) {
        nativeLog(LogError, "toDataUrl: %llu bytes for %d x %d pixels", (unsigned long long)pixels.byteLength, w, h);
        return makeJsStringFromStd(ctx, "");
    }
    return makeJsStringFromStd(ctx, encodePngDataUrl(static_cast<const uint8_t*>(pixels.data), w, h, false, 0, 0));
}

JSValueRef ImageRows::saveToFile(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                                 JSValueRef*) {
    const ScriptArgs args(ctx, argc, argv);
    // In answer to the player, and a few besides: a page saves a few pictures a touch, never a
    // stream of them.
    if (bool first = false; !UserGesture::takeSave(&first)) {
        if (first)
            nativeLog(LogError, "saveToFile: refused, no save left: a touch of the player allows a few, and a "
                                "page a few without one (said once until a save is allowed again)");
        return JsUtil::makeUndefined(ctx);
    }
    saveDataUrlToFile(args.string(0), args.string(1));
    return JsUtil::makeUndefined(ctx);
}

}  // namespace velto
