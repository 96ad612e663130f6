#pragma once
// GLBatch: the native behind the page adapter's command stream. The adapter packs WebGL and
// Canvas 2D calls into one buffer of 32-bit words (glbatch_commands.h) and hands it over in one
// call; execute decodes it and calls the selected context's operations with what the direct
// bindings would pass for the same script values. BatchObject names a WebGL object inside the
// stream before the decoder has made it; context entries name the contexts. Both tables are
// IdTables with 1-based ids. The words come from scripts: every count, string and image id is
// checked, and nothing is read past the count. Main thread only; calls the WebGL and 2D
// contexts, the image system and the logger.
#include <JavaScriptCore/JavaScript.h>

#include <cstdint>

#include "runtime/core/script/bound_object.h"
#include "runtime/core/util/id_table.h"
#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/webgl/webgl_context.h"

namespace velto {

class GLBatch;

// Type tags of a BatchObject (6 until a create command fills it).
enum class BatchObjectType : uint32_t {
    kBuffer = 0, kFramebuffer = 1, kProgram = 2, kRenderbuffer = 3, kShader = 4, kTexture = 5,
    kNone = 6,
};

class BatchObject : public BoundObject {
public:
    // Takes a reference on owner and an id in its object table.
    explicit BatchObject(GLBatch* owner);
    // Releases the object, frees the id and the reference on the owner.
    ~BatchObject() override;
    void createJsObject(JSContextRef ctx) override;

    BatchObjectType type() const { return type_; }
    WebGLObject* object() const { return object_; }
    uint32_t id() const { return id_; }
    // Adopts the creator's reference of object (releasing one held before).
    void adopt(BatchObjectType type, WebGLObject* object);
    // The object when the tag is type, else null.
    template <typename T>
    T* as(BatchObjectType type) const {
        return type_ == type ? static_cast<T*>(object_) : nullptr;
    }

private:
    GLBatch* owner_;
    WebGLObject* object_ = nullptr;
    uint32_t id_ = 0;
    BatchObjectType type_ = BatchObjectType::kNone;
};

// One context that takes part in batching: exactly one of webgl and canvas2d is set. The context
// owns it (WebGLContext::batchEntry, Canvas2DContext::setBatchEntry) and deletes it with itself.
struct GLBatchContextEntry {
    GLBatchContextEntry(GLBatch* owner, WebGLContext* webgl, Canvas2DContext* canvas2d);
    // Frees the id, stops being the owner's current entry, releases the owner.
    ~GLBatchContextEntry();
    GLBatchContextEntry(const GLBatchContextEntry&) = delete;
    GLBatchContextEntry& operator=(const GLBatchContextEntry&) = delete;
    GLBatch* owner;
    uint32_t id = 0;
    WebGLContext* webgl;
    Canvas2DContext* canvas2d;
};

class WebGLBatchEntryImpl final : public WebGLBatchEntry, public GLBatchContextEntry {
public:
    WebGLBatchEntryImpl(GLBatch* owner, WebGLContext* context)
        : GLBatchContextEntry(owner, context, nullptr) {}
};
class Canvas2DBatchEntryImpl final : public Canvas2DBatchEntry, public GLBatchContextEntry {
public:
    Canvas2DBatchEntryImpl(GLBatch* owner, Canvas2DContext* context)
        : GLBatchContextEntry(owner, nullptr, context) {}
};

class GLBatch : public BoundObject {
public:
    GLBatch() = default;
    ~GLBatch() override = default;

    // Decodes count words as one batch. words must hold at least count words.
    void execute(const uint32_t* words, uint64_t count);

    // The id of ctx's entry in this batch, made on first request (0: neither kind of context).
    uint32_t contextId(WebGLContext* webgl, Canvas2DContext* canvas2d);
    BatchObject* newObject();

    BatchObject* object(uint32_t id) const { return objects_.getAs<BatchObject>(id); }
    GLBatchContextEntry* entry(uint32_t id) const { return contexts_.getAs<GLBatchContextEntry>(id); }
    GLBatchContextEntry* currentEntry() const { return current_; }
    // The WebGL context of the current entry (what the query functions ask), or null.
    WebGLContext* currentWebGL() const { return current_ ? current_->webgl : nullptr; }

    // For the records above.
    IdTable& objectTable() { return objects_; }
    IdTable& contextTable() { return contexts_; }
    void select(GLBatchContextEntry* entry) { current_ = entry; }
    void forgetEntry(GLBatchContextEntry* entry) {
        if (current_ == entry) current_ = nullptr;
    }

private:
    GLBatchContextEntry* current_ = nullptr;
    IdTable objects_;
    IdTable contexts_;
};

// The script classes GLBatch (constructible) and BatchObject (not), on target.
void registerGLBatchClasses(JSContextRef ctx, JSObjectRef target);
JSClassRef glBatchClass();
JSClassRef batchObjectClass();

}  // namespace velto
