/*
 * Runs a stream of 32-bit command words against a WebGL or a 2D canvas context and keeps the ids
 * by which the stream names objects and contexts. execute takes the stream; a Decoder steps
 * through it, checks each command's length against the count and passes it to the WebGL or the
 * canvas switch, while kSelectContext changes the context that the following commands act on.
 * Object records and context entries hold a reference to their batch, so its tables outlive them.
 * A lost object skips its own command; a broken length, an unknown id or a lost context ends the
 * run.
 */
#include "runtime/render/batch/glbatch.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/current_context.h"
#include "runtime/core/image_system.h"
#include "runtime/core/logger.h"
#include "runtime/render/batch/glbatch_commands.h"

namespace velto {

using namespace glbatch;

// ---- records ----

BatchObject::BatchObject(GLBatch* owner) : owner_(owner) {
    owner_->addRef();
    id_ = owner_->objectTable().add(this);
}

BatchObject::~BatchObject() {
    if (object_) object_->dropRef();
    owner_->objectTable().remove(id_);
    // Comes last because it may free the batch whose table the line before still used.
    owner_->dropRef();
}

void BatchObject::createJsObject(JSContextRef ctx) { BoundObject::wrapNew(ctx, batchObjectClass(), this); }

// Takes over the caller's reference: nothing is added here, and the destructor or the next adopt
// drops it. The new object is in place before the old one is let go, so whatever that release runs
// finds the record already updated. A null object is accepted and leaves the record empty.
void BatchObject::adopt(BatchObjectType type, WebGLObject* object) {
    WebGLObject* old = object_;
    object_ = object;
    type_ = type;
    if (old) old->dropRef();
}

GLBatchContextEntry::GLBatchContextEntry(GLBatch* owner, WebGLContext* webgl, Canvas2DContext* canvas2d)
    : owner(owner), webgl(webgl), canvas2d(canvas2d) {
    // The entry counts a reference on the batch but holds plain pointers to the contexts;
    // contextId hands the entry to its context, which it must not outlive.
    owner->addRef();
    id = owner->contextTable().add(this);
}

GLBatchContextEntry::~GLBatchContextEntry() {
    owner->contextTable().remove(id);
    // A later batch must not reach a context that is gone through the remembered selection.
    owner->forgetEntry(this);
    // Has to come last: the table and the remembered selection used above belong to the batch this
    // may free.
    owner->dropRef();
}

// Looks for an existing entry before making one, so asking twice for the same context gives the
// same id. Ids start at 1 and 0 stands for no context; ids whose entry reads as null are stepped
// over. When both pointers are given and neither is known, the WebGL one wins.
uint32_t GLBatch::contextId(WebGLContext* webgl, Canvas2DContext* canvas2d) {
    if (!webgl && !canvas2d) return 0;
    // A context has one entry per batch: a second one would outlive the context it names.
    for (uint64_t id = 1; id <= contexts_.length(); ++id) {
        auto* e = entry(uint32_t(id));
        if (e && ((webgl && e->webgl == webgl) || (canvas2d && e->canvas2d == canvas2d))) return e->id;
    }
    if (webgl) {
        auto* e = new WebGLBatchEntryImpl(this, webgl);
        webgl->batchEntry.reset(e);
        return e->id;
    }
    auto* e = new Canvas2DBatchEntryImpl(this, canvas2d);
    canvas2d->setBatchEntry(e);
    return e->id;
}

// The record has an id from the start but no GL object; a create command in a stream fills it in
// through adopt.
BatchObject* GLBatch::newObject() { return new BatchObject(this); }

// ---- the decoder ----

namespace {

// Image ids name images of the current runtime context, as the natives the hosts convert.
BoundObject* imageNative(uint32_t id) {
    ImageSystem* images = CurrentContext::imageSystem();
    return images ? images->getImage(id) : nullptr;
}

// Holds the state of one pass over a stream. The words are borrowed and must stay in place until
// run returns, and text_ points into them. p_ counts words and marks the id of the current
// command; it moves on only after that command has run, so argument numbers and log lines refer to
// the same place.
class Decoder {
public:
    Decoder(GLBatch& batch, const uint32_t* words, uint64_t count)
        : batch_(batch), bytes_(reinterpret_cast<const uint8_t*>(words)), count_(count) {}

    void run();

private:
    // Argument k (1 = the first after the id) of the command at p_. The caller has checked
    // that the command's fixed words lie within the count.
    uint32_t u(uint64_t k) const {
        uint32_t v;
        std::memcpy(&v, bytes_ + (p_ + k) * 4, 4);
        return v;
    }
    int32_t i(uint64_t k) const { return int32_t(u(k)); }
    // A NaN (what the writer stores for a missing float) reads as 0, as the bindings convert it.
    float f(uint64_t k) const {
        const uint32_t v = u(k);
        float x;
        std::memcpy(&x, &v, 4);
        return std::isnan(x) ? 0.0f : x;
    }
    // Looks at the lowest eight bits only: 1 and 0x101 are true, 0x100 is false.
    bool lowByte(uint64_t k) const { return (u(k) & 0xFF) != 0; }

    // The object of a typed id argument, or null with the lookup's log line.
    template <typename T>
    T* object(uint64_t k, BatchObjectType type) const {
        // Two lookups can fail, each with its own log line: the id may name no record, or the
        // record may hold no object of the wanted type, as when its create command has not run.
        BatchObject* o = batch_.object(u(k));
        if (!o) {
            nativeLog(LogError, "glbatch: batch object is lost");
            return nullptr;
        }
        T* t = o->as<T>(type);
        if (!t) nativeLog(LogError, "glbatch: webgl object is lost");
        return t;
    }
    // Bind commands: 0 is none. False when the command must be skipped.
    template <typename T>
    bool bindable(uint64_t k, BatchObjectType type, T*& out) const {
        // True with a null out means unbind; false means the lookup failed, and the caller leaves
        // the present binding alone.
        out = nullptr;
        if (u(k) == 0) return true;
        out = object<T>(k, type);
        return out != nullptr;
    }
    // Delete commands: silent on anything that names no object of the type.
    template <typename T>
    T* deletable(uint64_t k, BatchObjectType type) const {
        BatchObject* o = batch_.object(u(k));
        return o ? o->as<T>(type) : nullptr;
    }
    template <typename T>
    void create(BatchObjectType type, T* (WebGLContext::*make)()) {
        // The record is checked before the GL object is made, so a lost record leaves no GL object
        // without an owner. adopt then takes the reference that make returns.
        BatchObject* o = batch_.object(u(1));
        if (!o) {
            nativeLog(LogError, "glbatch: batch object is lost");
            return;
        }
        o->adopt(type, (gl_->*make)());
    }
    WebGLImageSource* webglImage(uint32_t id) const {
        BoundObject* native = imageNative(id);
        const auto& convert = gl_->host().imageSource;
        return native && convert ? convert(native) : nullptr;
    }
    bool canvasImage(uint32_t id, Canvas2DImage& out) const {
        BoundObject* native = imageNative(id);
        const auto& host = c2d_->host();
        return native && host && host->imageSource && host->imageSource(native, out);
    }
    // The string at fixed word k: its view, and the command's words in total; false when no NUL
    // lies within the count.
    bool stringAt(uint64_t k, std::string_view& text, uint64_t& words) const {
        // Searches for the NUL only up to the end of the stream. The NUL takes up room too: 3
        // characters fill one word (3 / 4 + 1 = 1), while 4 or 5 need two. If the fixed words
        // already reach the count, the search covers zero bytes and fails.
        const uint64_t start = (p_ + k) * 4;
        const uint64_t end = count_ * 4;
        const void* nul = std::memchr(bytes_ + start, 0, size_t(end - start));
        if (!nul) return false;
        const uint64_t length = uint64_t(static_cast<const uint8_t*>(nul) - (bytes_ + start));
        text = std::string_view(reinterpret_cast<const char*>(bytes_ + start), size_t(length));
        words = k + length / 4 + 1;
        return true;
    }

    // The commands 1-97; inline into the loop's fast path, its only caller.
    [[gnu::always_inline]] inline bool webglCommand(uint32_t id);
    void canvasCommand(uint32_t id, uint64_t& words);

    GLBatch& batch_;
    const uint8_t* bytes_;
    uint64_t count_;
    uint64_t p_ = 0;
    WebGLContext* gl_ = nullptr;
    Canvas2DContext* c2d_ = nullptr;
    // The string argument of the command at p_ (a view into the words).
    std::string_view text_;
};

// Each turn handles one command and moves p_ by its full length. A wrong length would turn
// arguments into command ids, which is why an error in a length returns instead of skipping ahead.
// Commands already run stay in effect.
void Decoder::run() {
    while (p_ < count_) {
        const uint32_t id = u(0);
        // WebGL's own commands (1-98) are nearly every word of a game's stream: one table read
        // and the checks they need, before the general path.
        if (id - 1 < kBindAttribLocation - 1) {
            // The test above is unsigned: id 0 wraps to 4294967295 and fails it, so the table is
            // never indexed with 0.
            const uint64_t words = kWebGLCommandWords[id];
            // A failed check is not reported here; control drops to the general path, which finds
            // the cause and logs it.
            if (words != 0 && words <= count_ - p_ && gl_) {
                webglCommand(id);
                p_ += words;
                continue;
            }
        }
        uint64_t words = commandWords(id);
        if (words == 0) {
            nativeLog(LogDebug, "glbatch unknown command: %u", id);
            return;
        }
        // Compares with the words left, a difference that cannot wrap since p_ is below count_
        // here. With count 10 and p_ 7, a command of 4 words is refused and one of 3 passes.
        if (words > count_ - p_) {
            nativeLog(LogError, "glbatch: command %u at word %llu passes the count %llu", id,
                      (unsigned long long)p_, (unsigned long long)count_);
            return;
        }
        if (id <= kBindAttribLocation || id == kDrawToDrawingBuffer || id == kSetCanvasWidth ||
            id == kSetCanvasHeight) {
            if (!gl_) {
                nativeLog(LogError, "glbatch: command %u without a webgl context", id);
                return;
            }
            if (hasString(id)) {
                // words goes in by value as the place where the string starts and comes back as
                // the whole length of the command, string included.
                if (!stringAt(words, text_, words)) {
                    nativeLog(LogError, "glbatch: the string of command %u passes the count %llu", id,
                              (unsigned long long)count_);
                    return;
                }
                // A lost program skips just the call; words already covers the string, so the next
                // command is still found.
                if (auto* program = object<WebGLProgram>(1, BatchObjectType::kProgram))
                    gl_->bindAttribLocation(program, u(2), std::string(text_));
            } else if (id == kDrawToDrawingBuffer) {
                gl_->drawToDrawingBuffer();
            } else if (id == kSetCanvasWidth) {
                gl_->setCanvasWidth(i(1));
            } else if (id == kSetCanvasHeight) {
                gl_->setCanvasHeight(i(1));
            }
        } else if (id >= kRotate && id <= kSetCanvasHeight2D) {
            if (!c2d_) {
                nativeLog(LogError, "glbatch: command %u without a 2d context", id);
                return;
            }
            if (id == kDrawImage) {
                const int32_t n = i(1);
                // n counts the image id and the numbers after it, so the command is 2 + n words
                // long: n = 5 gives 7. A negative n, or one past the words left, ends the run
                // before the image or a number is read.
                if (n < 0 || uint64_t(n) > count_ - p_ - 2) {
                    nativeLog(LogError, "glbatch: drawImage with %d values passes the count %llu", n,
                              (unsigned long long)count_);
                    return;
                }
                words = 2 + uint64_t(n);
            } else if (hasString(id) && !stringAt(words, text_, words)) {
                nativeLog(LogError, "glbatch: the string of command %u passes the count %llu", id,
                          (unsigned long long)count_);
                return;
            }
            canvasCommand(id, words);
        } else if (id == kSelectContext) {
            GLBatchContextEntry* entry = batch_.entry(u(1));
            // Ends the run, since the commands that follow were meant for the lost context and
            // would otherwise reach the one before.
            if (!entry) {
                nativeLog(LogError, "glbatch: context %u is lost", u(1));
                return;
            }
            batch_.select(entry);
            // Both pointers change together: after an entry with no 2d context, a canvas command
            // finds c2d_ null and stops the run.
            gl_ = entry->webgl;
            c2d_ = entry->canvas2d;
        }
        // 4002, 3009 and 3010 carry words that mean nothing.
        p_ += words;
    }
}

// run has already matched the command's length with the count and made sure gl_ is set, so
// arguments are read unchecked here. A break after a failed lookup skips only that command, and
// run steps over its words whatever the result.
bool Decoder::webglCommand(uint32_t id) {
    using T = BatchObjectType;
    WebGLContext& gl = *gl_;
    switch (id) {
        case kActiveTexture: gl.activeTexture(u(1)); break;
        case kAttachShader:
        case kDetachShader: {
            auto* program = object<WebGLProgram>(1, T::kProgram);
            if (!program) break;
            auto* shader = object<WebGLShader>(2, T::kShader);
            if (!shader) break;
            if (id == kAttachShader)
                gl.attachShader(program, shader);
            else
                gl.detachShader(program, shader);
            break;
        }
        case kBindBuffer: {
            WebGLBuffer* o;
            if (bindable(2, T::kBuffer, o)) gl.bindBuffer(u(1), o);
            break;
        }
        case kBindFramebuffer: {
            WebGLFramebuffer* o;
            if (bindable(2, T::kFramebuffer, o)) gl.bindFramebuffer(u(1), o);
            break;
        }
        case kBindRenderbuffer: {
            WebGLRenderbuffer* o;
            if (bindable(2, T::kRenderbuffer, o)) gl.bindRenderbuffer(u(1), o);
            break;
        }
        case kBindTexture: {
            WebGLTexture* o;
            if (bindable(2, T::kTexture, o)) gl.bindTexture(u(1), o);
            break;
        }
        case kBlendColor: gl.blendColor(f(1), f(2), f(3), f(4)); break;
        case kBlendEquation: gl.blendEquation(u(1)); break;
        case kBlendEquationSeparate: gl.blendEquationSeparate(u(1), u(2)); break;
        case kBlendFunc: gl.blendFunc(u(1), u(2)); break;
        case kBlendFuncSeparate: gl.blendFuncSeparate(u(1), u(2), u(3), u(4)); break;
        case kClear: gl.clear(u(1)); break;
        case kClearColor: gl.clearColor(f(1), f(2), f(3), f(4)); break;
        case kClearDepth: gl.clearDepth(f(1)); break;
        case kClearStencil: gl.clearStencil(i(1)); break;
        // Whole words are compared here, so 0x100 counts as true, unlike in lowByte.
        case kColorMask: gl.colorMask(u(1) != 0, u(2) != 0, u(3) != 0, u(4) != 0); break;
        case kCompileShader:
            if (auto* shader = object<WebGLShader>(1, T::kShader)) gl.compileShader(shader);
            break;
        case kCopyTexImage2D: gl.copyTexImage2D(u(1), i(2), u(3), i(4), i(5), i(6), i(7), i(8)); break;
        case kCopyTexSubImage2D: gl.copyTexSubImage2D(u(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8)); break;
        case kCullFace: gl.cullFace(u(1)); break;
        // The delete commands make the call even when the lookup gives nothing, with null as the
        // object.
        case kDeleteBuffer: gl.deleteBuffer(deletable<WebGLBuffer>(1, T::kBuffer)); break;
        case kDeleteFramebuffer: gl.deleteFramebuffer(deletable<WebGLFramebuffer>(1, T::kFramebuffer)); break;
        case kDeleteProgram: gl.deleteProgram(deletable<WebGLProgram>(1, T::kProgram)); break;
        case kDeleteRenderbuffer: gl.deleteRenderbuffer(deletable<WebGLRenderbuffer>(1, T::kRenderbuffer)); break;
        case kDeleteShader: gl.deleteShader(deletable<WebGLShader>(1, T::kShader)); break;
        case kDeleteTexture: gl.deleteTexture(deletable<WebGLTexture>(1, T::kTexture)); break;
        case kDepthFunc: gl.depthFunc(u(1)); break;
        case kDepthMask: gl.depthMask(lowByte(1)); break;
        case kDepthRange: gl.depthRange(f(1), f(2)); break;
        case kDisable: gl.disable(u(1)); break;
        case kDisableVertexAttribArray: gl.disableVertexAttribArray(u(1)); break;
        case kDrawArrays: gl.drawArrays(u(1), i(2), i(3)); break;
        // The offset is widened from a signed word, so 0xFFFFFFFF arrives as -1 and not as
        // 4294967295.
        case kDrawElements: gl.drawElements(u(1), i(2), u(3), int64_t(i(4))); break;
        case kEnable: gl.enable(u(1)); break;
        case kEnableVertexAttribArray: gl.enableVertexAttribArray(u(1)); break;
        case kFramebufferRenderbuffer:
            // There is no 0 for none here, unlike in the bind commands: a failed lookup is logged
            // and the attachment stays as it was.
            if (auto* rb = object<WebGLRenderbuffer>(4, T::kRenderbuffer))
                gl.framebufferRenderbuffer(u(1), u(2), u(3), rb);
            break;
        case kFramebufferTexture2D:
            if (auto* texture = object<WebGLTexture>(4, T::kTexture))
                gl.framebufferTexture2D(u(1), u(2), u(3), texture, i(5));
            break;
        case kFrontFace: gl.frontFace(u(1)); break;
        case kGenerateMipmap: gl.generateMipmap(u(1)); break;
        case kHint: gl.bindAsTarget(); break;
        case kLineWidth: gl.lineWidth(f(1)); break;
        case kLinkProgram:
            if (auto* program = object<WebGLProgram>(1, T::kProgram)) gl.linkProgram(program);
            break;
        case kPixelStorei: gl.pixelStorei(u(1), i(2)); break;
        case kPolygonOffset: gl.polygonOffset(f(1), f(2)); break;
        case kRenderbufferStorage:
            if (u(1) == GL_RENDERBUFFER) gl.renderbufferStorage(u(1), u(2), i(3), i(4));
            break;
        case kSampleCoverage: gl.sampleCoverage(f(1), lowByte(2)); break;
        case kScissor: gl.scissor(i(1), i(2), i(3), i(4)); break;
        case kStencilFunc: gl.stencilFunc(u(1), i(2), u(3)); break;
        case kStencilFuncSeparate: gl.stencilFuncSeparate(u(1), u(2), i(3), u(4)); break;
        case kStencilMask: gl.stencilMask(u(1)); break;
        case kStencilMaskSeparate: gl.stencilMaskSeparate(u(1), u(2)); break;
        case kStencilOp: gl.stencilOp(u(1), u(2), u(3)); break;
        case kStencilOpSeparate: gl.stencilOpSeparate(u(1), u(2), u(3), u(4)); break;
        case kTexParameterf: gl.texParameterf(u(1), u(2), f(3)); break;
        case kTexParameteri: gl.texParameteri(u(1), u(2), i(3)); break;
        // A null location arrives as -1, which GL ignores.
        case kUniform1f: gl.uniform1f(i(1), f(2)); break;
        case kUniform2f: gl.uniform2f(i(1), f(2), f(3)); break;
        case kUniform3f: gl.uniform3f(i(1), f(2), f(3), f(4)); break;
        case kUniform4f: gl.uniform4f(i(1), f(2), f(3), f(4), f(5)); break;
        case kUniform1i: gl.uniform1i(i(1), i(2)); break;
        case kUniform2i: gl.uniform2i(i(1), i(2), i(3)); break;
        case kUniform3i: gl.uniform3i(i(1), i(2), i(3), i(4)); break;
        case kUniform4i: gl.uniform4i(i(1), i(2), i(3), i(4), i(5)); break;
        case kUniform1fv:
        case kUniform2fv:
        case kUniform3fv:
        case kUniform4fv: {
            float v[4];
            // Relies on the four ids standing 4 apart: an id 8 above kUniform1fv gives 8 / 4 + 1 =
            // 3, so three floats are read from words 2 to 4. The last argument of each call is
            // that number of floats, not of vectors.
            const uint32_t n = (id - kUniform1fv) / 4 + 1;
            for (uint32_t k = 0; k < n; ++k) v[k] = f(2 + k);
            if (n == 1) gl.uniform1fv(i(1), v, 1);
            if (n == 2) gl.uniform2fv(i(1), v, 2);
            if (n == 3) gl.uniform3fv(i(1), v, 3);
            if (n == 4) gl.uniform4fv(i(1), v, 4);
            break;
        }
        case kUniform1iv:
        case kUniform2iv:
        case kUniform3iv:
        case kUniform4iv: {
            GLint v[4];
            const uint32_t n = (id - kUniform1iv) / 4 + 1;
            for (uint32_t k = 0; k < n; ++k) v[k] = i(2 + k);
            if (n == 1) gl.uniform1iv(i(1), v, 1);
            if (n == 2) gl.uniform2iv(i(1), v, 2);
            if (n == 3) gl.uniform3iv(i(1), v, 3);
            if (n == 4) gl.uniform4iv(i(1), v, 4);
            break;
        }
        case kUniformMatrix2fv:
        case kUniformMatrix3fv:
        case kUniformMatrix4fv: {
            float v[16];
            // Matrix values start at word 3, after the location and the transpose flag: 4, 9 or 16
            // floats, so a 3 by 3 matrix ends at word 11.
            const uint32_t n = id == kUniformMatrix2fv ? 4 : id == kUniformMatrix3fv ? 9 : 16;
            for (uint32_t k = 0; k < n; ++k) v[k] = f(3 + k);
            if (n == 4) gl.uniformMatrix2fv(i(1), lowByte(2), v, 4);
            if (n == 9) gl.uniformMatrix3fv(i(1), lowByte(2), v, 9);
            if (n == 16) gl.uniformMatrix4fv(i(1), lowByte(2), v, 16);
            break;
        }
        case kUseProgram: {
            // An unknown id leaves the current program in use. A record that holds no program
            // passes null, which in WebGL means no program, and nothing is logged here.
            BatchObject* o = batch_.object(u(1));
            if (!o) {
                nativeLog(LogError, "glbatch: batch object is lost");
                break;
            }
            gl.useProgram(o->as<WebGLProgram>(T::kProgram));
            break;
        }
        case kValidateProgram:
            if (auto* program = object<WebGLProgram>(1, T::kProgram)) gl.validateProgram(program);
            break;
        case kVertexAttrib1f: gl.vertexAttrib1f(u(1), f(2)); break;
        case kVertexAttrib2f: gl.vertexAttrib2f(u(1), f(2), f(3)); break;
        case kVertexAttrib3f: gl.vertexAttrib3f(u(1), f(2), f(3), f(4)); break;
        case kVertexAttrib4f: gl.vertexAttrib4f(u(1), f(2), f(3), f(4), f(5)); break;
        case kVertexAttrib1fv:
        case kVertexAttrib2fv:
        case kVertexAttrib3fv:
        case kVertexAttrib4fv: {
            float v[4];
            // These ids stand 2 apart, so an id 6 above kVertexAttrib1fv gives 6 / 2 + 1 = 4
            // floats.
            const uint32_t n = (id - kVertexAttrib1fv) / 2 + 1;
            for (uint32_t k = 0; k < n; ++k) v[k] = f(2 + k);
            if (n == 1) gl.vertexAttrib1fv(u(1), v, 1);
            if (n == 2) gl.vertexAttrib2fv(u(1), v, 2);
            if (n == 3) gl.vertexAttrib3fv(u(1), v, 3);
            if (n == 4) gl.vertexAttrib4fv(u(1), v, 4);
            break;
        }
        case kVertexAttribPointer:
            gl.vertexAttribPointer(u(1), i(2), u(3), lowByte(4), i(5), int64_t(i(6)));
            break;
        case kViewport: gl.viewport(i(1), i(2), i(3), i(4)); break;
        case kCreateBuffer: create(T::kBuffer, &WebGLContext::createBuffer); break;
        case kCreateFramebuffer: create(T::kFramebuffer, &WebGLContext::createFramebuffer); break;
        case kCreateProgram: create(T::kProgram, &WebGLContext::createProgram); break;
        case kCreateRenderbuffer: create(T::kRenderbuffer, &WebGLContext::createRenderbuffer); break;
        case kCreateTexture: create(T::kTexture, &WebGLContext::createTexture); break;
        case kCreateShader: {
            // Done apart from create because createShader needs the shader type, taken from word
            // 2.
            BatchObject* o = batch_.object(u(1));
            if (!o) {
                nativeLog(LogError, "glbatch: batch object is lost");
                break;
            }
            o->adopt(T::kShader, gl.createShader(u(2)));
            break;
        }
        case kTexImage2DImage: gl.texImage2D(u(1), i(2), u(3), u(4), u(5), webglImage(u(6))); break;
        case kTexSubImage2DImage:
            gl.texSubImage2D(u(1), i(2), i(3), i(4), u(5), u(6), webglImage(u(7)));
            break;
        default: return false;
    }
    return true;
}

// Strings arrive through text_, which run sets just before the call for commands that carry one;
// run has also checked c2d_ and the length.
void Decoder::canvasCommand(uint32_t id, uint64_t& words) {
    Canvas2DContext& c = *c2d_;
    (void)words;
    switch (id) {
        case kRotate: c.rotate(f(1)); break;
        case kScale: c.scale(f(1), f(2)); break;
        case kTranslate: c.translate(f(1), f(2)); break;
        case kTransform: c.transform(f(1), f(2), f(3), f(4), f(5), f(6)); break;
        case kSetTransform: c.setTransform(f(1), f(2), f(3), f(4), f(5), f(6)); break;
        case kSave: c.save(); break;
        case kRestore: c.restore(); break;
        case kBeginPath: c.beginPath(); break;
        case kClosePath: c.closePath(); break;
        case kMoveTo: c.moveTo(f(1), f(2)); break;
        case kLineTo: c.lineTo(f(1), f(2)); break;
        case kFill: c.fill(); break;
        case kStroke: c.stroke(); break;
        case kBezierCurveTo: c.bezierCurveTo(f(1), f(2), f(3), f(4), f(5), f(6)); break;
        case kQuadraticCurveTo: c.quadraticCurveTo(f(1), f(2), f(3), f(4)); break;
        // Only exactly 1 sets the last flag; 2 reads as false.
        case kArc: c.arc(f(1), f(2), f(3), f(4), f(5), u(6) == 1); break;
        case kSetFontPath: c.setFontPath(std::string(text_)); break;
        case kSetTextBaseline: c.setTextBaseline(text_); break;
        case kSetTextAlign: c.setTextAlign(text_); break;
        case kDrawImage: {
            const int32_t n = i(1);
            // The accepted forms are an image with 2, 4 or 8 numbers, so v never needs more than 8
            // places. Any other n draws nothing, but run still steps over its 2 + n words.
            if (n != 3 && n != 5 && n != 9) break;
            float v[8];
            for (int32_t k = 0; k + 1 < n; ++k) v[k] = f(3 + uint64_t(k));
            Canvas2DImage image;
            // An image that cannot be found or converted still leads to the call, with a null
            // source.
            const Canvas2DImage* source = canvasImage(u(2), image) ? &image : nullptr;
            if (n == 3)
                c.drawImage(source, v[0], v[1]);
            else if (n == 5)
                c.drawImage(source, v[0], v[1], v[2], v[3]);
            else
                c.drawImage(source, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
            break;
        }
        case kSetGlobalAlpha: c.setGlobalAlpha(f(1)); break;
        case kSetFillColor: c.setFillColor(u(1)); break;
        case kSetLineWidth: c.setLineWidth(f(1)); break;
        case kSetLineCap: c.setLineCap(i(1)); break;
        case kSetStrokeColor: c.setStrokeColor(u(1)); break;
        case kSetFontInfo: c.setFontInfo(u(2) == 1, u(3) == 1, f(1)); break;
        // These four words hold integers, while fillRect and rect read floats: the bits of a float
        // 1.0 would be read here as 1065353216.
        case kClearRect: c.clearRect(i(1), i(2), i(3), i(4)); break;
        case kClip: c.clip(); break;
        case kFillRect: c.fillRect(f(1), f(2), f(3), f(4)); break;
        case kRect: c.rect(f(1), f(2), f(3), f(4)); break;
        case kStrokeText: c.strokeText(text_, f(1), f(2)); break;
        case kFillText: c.fillText(text_, f(1), f(2)); break;
        case kSetCanvasWidth2D: c.setWidth(i(1)); break;
        case kSetCanvasHeight2D: c.setHeight(i(1)); break;
        default: break;  // 3009, 3010: nothing
    }
}

}  // namespace

void GLBatch::execute(const uint32_t* words, uint64_t count) {
    if (count == 0 || !words) return;
    uint32_t first;
    std::memcpy(&first, words, 4);
    // With nothing selected, the stream may only begin by choosing a context; anything else drops
    // the whole batch with one log line.
    if (!current_ && first != kSelectContext) {
        nativeLog(LogError, "glbatch: gl context is lost");
        return;
    }
    // Keeps the batch alive should a command drop the last outside reference.
    addRef();
    Decoder(*this, words, count).run();
    // May free this object, so no member can be used after it.
    dropRef();
}

}  // namespace velto
