/*
 * Owns the display list, the renderer hooks and the update callbacks, and is the way into them
 * from outside. A command buffer enters through update or updateBytes; applyCommandBuffer walks
 * it, sends the frequent transform setters straight to their node, and passes the other commands
 * through framing to apply, which finds the target by id and calls it. The render methods build a
 * matrix, hand a node to the hooks and then flush the release queue. init has to come first:
 * without a display list, command buffers are dropped and text queries answer -1.
 */
#include "runtime/render/display/model/native_render.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "runtime/core/logger.h"
#include "runtime/render/display/model/display_bitmap.h"
#include "runtime/render/display/model/display_commands.h"
#include "runtime/render/display/model/display_node.h"
#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/display/model/display_shape.h"
#include "runtime/render/display/model/display_text.h"
#include "runtime/render/display/model/display_text_layout.h"
#include "runtime/render/display/model/particle_system.h"
#include "runtime/render/display/model/update_callback_list.h"
#include "runtime/render/gl/screen_adapter.h"

namespace velto {

namespace {

// Shared by the static methods of NativeRender. The pointers are empty before init and after
// shutdown, and hooks can be null even in between, because init takes whatever it is given; hence
// the tests before use.
struct State {
    std::unique_ptr<DisplayListHolder> holder;
    std::unique_ptr<DisplayRendererHooks> hooks;
    // Made with the display list; running particle systems join it.
    std::unique_ptr<NrUpdateCallbackList> callbacks;
};

// Never destroyed: the display list ends through NativeRender::shutdown. A holder still alive
// when the process exits would otherwise flush its release queue into node tables that static
// destruction has already taken down.
State& state() {
    static State* s = new State;
    return *s;
}

// ---- the decoder ----

// One command's words, read in place: w[0] is the id word.
struct Args {
    const uint32_t* w;
    // Copies the bits, because reading a uint32_t through a float pointer would break the aliasing
    // rules.
    float f(size_t i) const {
        float v;
        std::memcpy(&v, &w[i], sizeof v);
        return v;
    }
    int32_t i(size_t k) const { return int32_t(w[k]); }
    uint32_t u(size_t k) const { return w[k]; }
    // Exactly 1 is true; any other word, 2 or -1 included, is false.
    bool flag(size_t k) const { return int32_t(w[k]) == 1; }
};

// The kind test is what makes the cast valid. An unknown id and a node of another kind both give
// null.
template <class T>
T* nodeOfKind(uint32_t id, uint32_t kind) {
    NrDisplayObject* n = findNode(id);
    return n && n->kind == kind ? static_cast<T*>(n) : nullptr;
}

NrContainer* containerNode(uint32_t id) {
    NrDisplayObject* n = findNode(id);
    return n && n->isContainer() ? static_cast<NrContainer*>(n) : nullptr;
}

// The node that takes a node's graphics: a shape itself, a sprite's inner shape.
NrShape* graphicsTarget(uint32_t id) {
    NrDisplayObject* n = findNode(id);
    if (!n) return nullptr;
    if (n->kind == kNrShape) return static_cast<NrShape*>(n);
    if (n->kind == kNrSprite) return static_cast<NrSprite*>(n)->innerShape;
    return nullptr;
}

std::string wordString(const uint32_t* w, uint64_t& at) {
    const char* s = reinterpret_cast<const char*>(w + at);
    const size_t length = std::strlen(s);  // the framing found the NUL inside the command
    // Steps over the text, its NUL and the padding up to a whole word: "abc" takes 3 / 4 + 1 = 1
    // word, "abcd" takes 2.
    at += length / 4 + 1;
    return std::string(s, length);
}

// 101 to 108 by their offset from 101.
inline void applySetter(NrDisplayObject* n, uint32_t op, uint32_t word) {
    float v;
    std::memcpy(&v, &word, sizeof v);
    switch (op) {
        case 0: n->setX(v); return;
        case 1: n->setY(v); return;
        case 2: n->setRotation(v); return;
        case 3: n->setScaleX(v); return;
        case 4: n->setScaleY(v); return;
        case 5: n->setSkewX(v); return;
        case 6: n->setSkewY(v); return;
        // Offset 7. applyCommandBuffer has already ruled out anything larger.
        default: n->setAlpha(v); return;
    }
}

void particleMissing(int32_t id) { nativeLog(LogError, "error: cmdbuffer mdIndex = %d error \n", id); }

// Applies one framed command. Every read lies inside the frame's words.
void apply(DisplayListHolder* holder, const Args a, const DisplayCommandFrame& frame) {
    namespace c = display_cmd;
    // Worked through in stages by what word 1 names: a container, a filter or other resource, a
    // graphics target, then a plain node. A command whose target does not exist is skipped
    // quietly, except that particle config and start are reported.
    const int32_t id = frame.id;
    switch (id) {
        case c::kRemoveChild:
            if (NrContainer* p = containerNode(a.u(1))) {
                if (NrDisplayObject* child = findNode(a.u(2))) p->removeChild(child);
            }
            return;
        case c::kAddChildAt:
            if (NrContainer* p = containerNode(a.u(1))) {
                if (NrDisplayObject* child = findNode(a.u(2))) p->addChildAt(child, a.i(3));
            }
            return;
        case c::kSwapChild:
            if (NrContainer* p = containerNode(a.u(1))) p->swapChild(a.i(2), a.i(3));
            return;
        case c::kSetChildrenSortMode:
            if (NrContainer* p = containerNode(a.u(1))) p->setChildrenSortMode(a.u(2));
            return;
        case c::kSortChildren:
            if (NrContainer* p = containerNode(a.u(1))) p->sortChildren();
            return;
        default:
            break;
    }

    // Filters and bitmap data are addressed by their own ids.
    switch (id) {
        case c::kSetFilterPadding:
            if (NrFilterData* f = findFilter(a.u(1))) f->setFilterPadding(a.f(2), a.f(3), a.f(4), a.f(5));
            return;
        case c::kDisposeFilter:
            destroyFilter(a.u(1));
            return;
        case c::kSetFilterUniform:
            if (NrFilterData* f = findFilter(a.u(1))) f->setUniform(a.i(2), &a.w[4 + frame.pad], a.u(3));
            // Word 3 holds the count; pad moves the start of the values past any filler words the
            // framing found in front of them.
            return;
        case c::kSetFilterUniforms:
            if (NrFilterData* f = findFilter(a.u(1))) f->setUniformValues(&a.w[3 + frame.pad], a.u(2));
            return;
        case c::kSetDataToFilter:
            if (NrFilterData* f = findFilter(a.u(1))) {
                // The strings lie one behind another and each read moves at on, so they need
                // separate statements: the order in which call arguments are evaluated is not
                // fixed.
                uint64_t at = 3;
                std::string vertex = wordString(a.w, at);
                std::string fragment = wordString(a.w, at);
                const std::string names = wordString(a.w, at);
                f->setDataToFilter(a.u(2), std::move(vertex), std::move(fragment), names);
            }
            return;
        case c::kSetSourceToNativeBitmapData:
            // The short form ends after word 2, so -1 stands in for the last argument; reading
            // word 3 would leave the frame.
            holder->setSourceToNativeBitmapData(a.u(1), a.i(2), frame.words == 3 ? -1 : a.i(3));
            return;
        case c::kDisposeNativeBitmapData:
            holder->releaseTexture(a.u(1));
            return;
        case c::kReleaseNode:
            destroyNode(a.u(1), holder);
            return;
        default:
            break;
    }

    // Graphics go to the node's graphics target.
    if ((id >= c::kSetBeginFill && id <= c::kSetGraphicsClear) || id == c::kDisposeGraphicData) {
        NrShape* s = graphicsTarget(a.u(1));
        if (!s) return;
        switch (id) {
            case c::kDisposeGraphicData: s->disposeGraphicsData(); return;
            case c::kSetBeginFill: s->setBeginFill(a.u(2), a.f(3)); return;
            case c::kSetBeginGradientFill: s->setBeginGradientFill(a.u(2), &a.w[4], a.u(3)); return;
            case c::kSetEndFill: s->setEndFill(); return;
            case c::kSetLineStyle: s->setLineStyle(a.i(2), a.u(3), a.f(4)); return;
            case c::kSetDrawRect: s->setDrawRect(a.f(2), a.f(3), a.f(4), a.f(5)); return;
            case c::kSetDrawRoundRect: s->setDrawRoundRect(a.f(2), a.f(3), a.f(4), a.f(5), a.f(6), a.f(7)); return;
            case c::kSetDrawCircle: s->addCircle(a.f(2), a.f(3), a.f(4)); return;
            case c::kSetDrawEllipse: s->setDrawEllipse(a.f(2), a.f(3), a.f(4), a.f(5)); return;
            case c::kSetMoveTo: s->setMoveTo(a.f(2), a.f(3)); return;
            case c::kSetLineTo: s->setLineTo(a.f(2), a.f(3)); return;
            case c::kSetCurveTo: s->setCurveTo(a.f(2), a.f(3), a.f(4), a.f(5)); return;
            case c::kSetCubicCurveTo: s->setCubicCurveTo(a.f(2), a.f(3), a.f(4), a.f(5), a.f(6), a.f(7)); return;
            case c::kSetDrawArc: s->setDrawArc(a.f(2), a.f(3), a.f(4), a.f(5), a.f(6), a.flag(7)); return;
            case c::kSetGraphicsClear: s->setGraphicsClear(); return;
            default: return;
        }
    }

    NrDisplayObject* n = findNode(a.u(1));
    if (!n) {
        if (id == c::kSetParticleConfig || id == c::kSetStartToParticle) particleMissing(id);
        return;
    }
    switch (id) {
        case c::kSetX: n->setX(a.f(2)); return;
        case c::kSetY: n->setY(a.f(2)); return;
        case c::kSetRotation: n->setRotation(a.f(2)); return;
        case c::kSetScaleX: n->setScaleX(a.f(2)); return;
        case c::kSetScaleY: n->setScaleY(a.f(2)); return;
        case c::kSetSkewX: n->setSkewX(a.f(2)); return;
        case c::kSetSkewY: n->setSkewY(a.f(2)); return;
        case c::kSetAlpha: n->setAlpha(a.f(2)); return;
        case c::kSetWidth: n->setWidth(a.f(2)); return;
        case c::kSetHeight: n->setHeight(a.f(2)); return;
        case c::kSetAnchorOffsetX: n->setAnchorOffsetX(a.f(2)); return;
        case c::kSetAnchorOffsetY: n->setAnchorOffsetY(a.f(2)); return;
        case c::kSetVisible: n->setVisible(a.flag(2)); return;
        case c::kSetMatrix: n->setMatrix(a.f(2), a.f(3), a.f(4), a.f(5), a.f(6), a.f(7)); return;
        case c::kSetBlendMode: n->setBlendMode(a.u(2)); return;
        case c::kSetMaskRect: n->setMaskRect(a.f(2), a.f(3), a.f(4), a.f(5)); return;
        case c::kSetScrollRect: n->setScrollRect(a.f(2), a.f(3), a.f(4), a.f(5)); return;
        case c::kSetMask: n->setMask(a.i(2)); return;
        case c::kSetFilters: n->setFilters(&a.w[3], a.u(2)); return;
        case c::kSetCacheAsBitmap: n->setCacheAsBitmap(a.flag(2)); return;
        case c::kSetZIndex: n->setZIndex(a.f(2)); return;
        case c::kSetSortableChildren: n->setSortableChildren(a.flag(2)); return;
        case c::kSetTint: n->setTint(a.u(2)); return;
        case c::kSetSmoothing: n->setSmoothing(a.flag(2)); return;
        case c::kSetValuesToNativeBitmapData:
            // A node without a frame record ignores the command.
            if (NrFrame* fr = n->frameRecord()) fr->setFromWords(&a.w[2]);
            return;
        default:
            break;
    }
    // The particle commands name their target's kind in the report: any other kind is reported
    // as a missing system is.
    if ((id == c::kSetParticleConfig || id == c::kSetStartToParticle) && n->kind != kNrParticleSystem) {
        particleMissing(id);
        return;
    }
    // What is left applies to one kind of node. A command sent to a node of another kind matches
    // nothing in its branch and has no effect.
    switch (n->kind) {
        case kNrBitmap: {
            auto* b = static_cast<NrBitmap*>(n);
            if (id == c::kSetScale9Grid) b->setScale9Grid(a.f(2), a.f(3), a.f(4), a.f(5));
            else if (id == c::kSetBitmapFillMode) b->setBitmapFillMode(a.u(2));
            else if (id == c::kSetTexture) b->setTexture(holder, a.u(2));
            return;
        }
        case kNrMesh: {
            auto* m = static_cast<NrMesh*>(n);
            if (id == c::kSetBitmapDataToMesh) m->setBitmapDataToMesh(holder, a.u(2));
            else if (id == c::kSetMeshVertices) m->setVertices(&a.w[3], a.u(2));
            else if (id == c::kSetMeshUVs) m->setUVs(&a.w[3], a.u(2));
            else if (id == c::kSetMeshIndices) m->setIndices(&a.w[3], a.u(2));
            return;
        }
        case kNrBitmapBatch:
            if (id == c::kSetDataToBitmapNode)
                static_cast<NrBitmapBatch*>(n)->setDataToBitmapNode(holder, a.u(2), &a.w[4], a.u(3));
            return;
        case kNrTextField: {
            auto* t = static_cast<NrTextField*>(n);
            if (id == c::kSetIsTyping) {
                t->setIsTyping(a.flag(2));
            } else if (id == c::kDisposeTextData) {
                t->disposeTextData();
            } else if (id == c::kSetTextProperty) {
                markDirty(t, true);
                t->setTextProperty(a.u(3), &a.w[4], a.u(2));
            }
            return;
        }
        case kNrParticleSystem: {
            auto* p = static_cast<NrParticleSystem*>(n);
            // Formed for each particle command but read only by configure, for the config and
            // start commands; the others may have no words there.
            const auto* values = reinterpret_cast<const float*>(&a.w[3]);
            if (id == c::kSetBitmapDataToParticle) {
                NrTexture* t = holder->findTexture(a.u(2));
                // An unknown texture id clears the image rather than keeping the previous one.
                p->setImage(t ? t->ref : nullptr);
            } else if (id == c::kSetParticleConfig) {
                p->configure(a.i(2), values);
            } else if (id == c::kSetStopToParticle) {
                p->stop(a.i(2) != 0);
            } else if (id == c::kSetStartToParticle) {
                // Start carries a full configuration, applied before the system joins the callback
                // list. The list is there because init makes it along with the display list.
                p->configure(a.i(2), values);
                p->start(*state().callbacks);
            }
            return;
        }
        default:
            return;
    }
}

// Fixed-point text of a number with six decimals, whatever the process's locale.
void appendFixed6(std::string& out, float value) {
    // Room for any float: the largest has 39 digits before the point, and with sign, point and six
    // decimals that makes 47 characters.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed, 6);
    if (ec != std::errc()) {
        out += "0.000000";
        return;
    }
    out.append(buffer, end);
}

std::string pointText(float x, float y) {
    std::string s;
    appendFixed6(s, x);
    s += ',';
    appendFixed6(s, y);
    return s;
}

void renderNode(NrDisplayObject* node, const DisplayMatrix& m) {
    State& s = state();
    // Drawing comes before the flush, so what was queued for release is still there during the
    // frame. The queue is emptied even without hooks.
    if (s.hooks) s.hooks->renderFrame(node, m);
    if (s.holder) s.holder->flushReleaseQueue();
}

// Ids arrive signed; the test keeps a negative one from turning into a large unsigned id.
NrTextField* textNode(int32_t id) {
    return id > 0 ? nodeOfKind<NrTextField>(uint32_t(id), kNrTextField) : nullptr;
}

bool textQueryReady(const char* name) {
    if (state().holder) return true;
    nativeLog(LogWarning, "%s no displaylist!", name);
    return false;
}

}  // namespace

void NativeRender::init(std::unique_ptr<DisplayRendererHooks> hooks) {
    State& s = state();
    // A second init replaces the display list: the old one's records and queue die with it
    // (no longer current, as at shutdown).
    DisplayListHolder::setCurrent(nullptr);
    // Emptied first on purpose: a plain assignment would build the new display list while the old
    // one still existed.
    s.holder.reset();
    s.holder = std::make_unique<DisplayListHolder>();
    DisplayListHolder::setCurrent(s.holder.get());
    s.hooks = std::move(hooks);
    // Kept across a second init, so systems that have joined it and pointers given out by
    // updateCallbacks stay valid.
    if (!s.callbacks) s.callbacks = std::make_unique<NrUpdateCallbackList>();
    // Runs last, when the new display list is already current.
    if (s.hooks) s.hooks->init();
}

void NativeRender::shutdown() {
    State& s = state();
    clearCustomFonts();
    // No longer current before it goes: what its queue destroys releases straight away rather
    // than into the queue being emptied.
    DisplayListHolder::setCurrent(nullptr);
    s.holder.reset();
    // The callback list goes after the display list and the hooks last, so both still exist while
    // the contents of the release queue are destroyed.
    s.callbacks.reset();
    s.hooks.reset();
}

// The pointer stays owned here. It is null before init and after shutdown, and a second init
// invalidates an earlier one, so callers should fetch it anew instead of keeping it.
DisplayListHolder* NativeRender::holder() { return state().holder.get(); }
DisplayRendererHooks* NativeRender::hooks() { return state().hooks.get(); }

void NativeRender::resize(float width, float height) {
    // Scaled in double and then truncated, not rounded: 100.5 at a scale of 1.5 is 150.75 and
    // gives 150. The hooks receive this scaled size, not the one passed in.
    const int32_t w = ScreenAdapter::truncToInt(double(width) * ScreenAdapter::getCanvasScaleX());
    const int32_t h = ScreenAdapter::truncToInt(double(height) * ScreenAdapter::getCanvasScaleY());
    ScreenAdapter::setCanvasWidth(w);
    ScreenAdapter::setCanvasHeight(h);
    if (state().hooks) state().hooks->resize(w, h);
}

void NativeRender::update(const uint32_t* words, uint64_t arrayWords) {
    if (DisplayListHolder* h = holder()) applyCommandBuffer(h, words, arrayWords);
}

void NativeRender::updateBytes(const void* data, uint64_t byteLength) {
    if (!holder() || !data) return;
    // Bytes that do not fill a last word are left out: 10 bytes give 2 words.
    const uint64_t words = byteLength / 4;
    if (reinterpret_cast<uintptr_t>(data) % alignof(uint32_t) == 0) {
        update(static_cast<const uint32_t*>(data), words);
        return;
    }
    // Reading words at an unaligned address is undefined behaviour, so such data is copied into
    // aligned storage first; aligned data is used in place.
    std::vector<uint32_t> aligned(static_cast<size_t>(words), 0u);
    if (words) std::memcpy(aligned.data(), data, size_t(words) * 4);
    update(aligned.data(), words);
}

void NativeRender::applyCommandBuffer(DisplayListHolder* holder, const uint32_t* words, uint64_t arrayWords) {
    if (!holder || !words || arrayWords < 2) return;
    // Word 1 is the script's; the array's length is what is really there.
    const int32_t used = int32_t(words[1]);
    // The count includes the two header words: a buffer with one three-word setter has 5 in word 1
    // and its command at words 2 to 4. A negative count gives 0 and the loop does not run; one
    // beyond the array is cut to its length.
    const uint64_t end = used < 0 ? 0 : std::min<uint64_t>(uint64_t(used), arrayWords);
    const IdTable& nodes = nodeTable();  // looked up once: the setters' path below is a few loads
    uint64_t pos = 2;
    while (pos < end) {
        // The transform and alpha setters are most of a frame's commands: three words, a node
        // target, one float. They skip the general framing and dispatch.
        const uint32_t op = words[pos] - uint32_t(display_cmd::kSetX);
        // The subtraction is unsigned, so an id below kSetX wraps to a huge value and one
        // comparison covers both ends of the range: 100 - 101 gives 4294967295. A setter cut short
        // by the end of the buffer goes on to the framing, which checks its length.
        if (op <= uint32_t(display_cmd::kSetAlpha - display_cmd::kSetX) && end - pos >= 3) {
            // With an unknown node the setter has no effect, but its three words are still
            // consumed below.
            if (auto* n = nodes.getAs<NrDisplayObject>(words[pos + 1])) applySetter(n, op, words[pos + 2]);
            pos += 3;
            continue;
        }
        const DisplayCommandFrame frame = frameDisplayCommand(words, pos, end);
        if (frame.status == DisplayCommandFrame::kUndefined) {
            nativeLog(LogError, "undefined cmd id: %d \n", frame.id);
            // Without a known id there is no length, so the next command cannot be found and the
            // rest is given up. Commands already applied stay applied.
            return;
        }
        if (frame.status == DisplayCommandFrame::kMalformed) {
            nativeLog(LogError, "display commands: command %d at word %llu %s (%llu words in use); the rest of the buffer is dropped",
                      frame.id, (unsigned long long)pos, frame.fault, (unsigned long long)end);
            return;
        }
        apply(holder, Args{words + pos}, frame);
        pos += frame.words;
    }
}

void NativeRender::updateCallbackList(float elapsedMs) {
    if (state().callbacks) state().callbacks->run(elapsedMs);
}

NrUpdateCallbackList* NativeRender::updateCallbacks() { return state().callbacks.get(); }

void NativeRender::render() {
    State& s = state();
    if (!s.holder) return;
    const DisplayMatrix m{ScreenAdapter::getCanvasScaleX(), 0, 0, ScreenAdapter::getCanvasScaleY(), 0, 0};
    NrDisplayObject* root = s.holder->root;
    if (!root) nativeLog(LogError, "%s render root is nullptr", "customRender");
    renderNode(root, m);
}

void NativeRender::renderDisplayObject(int32_t id, float scale, bool useOffset, float x, float y) {
    NrDisplayObject* node = id > 0 ? findNode(uint32_t(id)) : nullptr;
    if (!node) return;
    DisplayMatrix m{scale, 0, 0, scale, 0, 0};
    if (useOffset) {
        // The offset is scaled as well, so the node's point (x, y) lands on the origin: x = 10 at
        // scale 2 gives 10 * 2 - 20 = 0.
        m.tx = -x * scale;
        m.ty = -y * scale;
    }
    renderNode(node, m);
}

void NativeRender::renderDisplayObject2(int32_t id, float x, float y) {
    NrDisplayObject* node = id > 0 ? findNode(uint32_t(id)) : nullptr;
    if (!node) return;
    // Here x and y are where the node's origin goes, added unscaled, whereas renderDisplayObject
    // subtracts its offset.
    renderNode(node, DisplayMatrix{1, 0, 0, 1, x, y});
}

std::string NativeRender::localToGlobal(int32_t id, float x, float y) {
    NrDisplayObject* node = id > 0 ? findNode(uint32_t(id)) : nullptr;
    // A missing node answers this short form; a real point at the origin reads
    // "0.000000,0.000000".
    if (!node) return "0,0";
    float gx = 0, gy = 0;
    // The qualifier is required: inside this method the plain name finds the member itself and
    // hides the free function.
    velto::localToGlobal(node, x, y, gx, gy);
    return pointText(gx, gy);
}

std::string NativeRender::globalToLocal(int32_t id, float x, float y) {
    NrDisplayObject* node = id > 0 ? findNode(uint32_t(id)) : nullptr;
    if (!node) return "0,0";
    float lx = 0, ly = 0;
    velto::globalToLocal(node, x, y, lx, ly);
    return pointText(lx, ly);
}

void NativeRender::getPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out, size_t capacity) {
    // Without hooks the caller's buffer is left as it was, so it should not be read as pixels
    // unless it was filled beforehand.
    if (state().hooks && out) state().hooks->getPixels(x, y, width, height, out, capacity);
}

void NativeRender::activeBuffer(int32_t bufferId, int32_t width, int32_t height) {
    if (state().hooks) state().hooks->setActiveBuffer(bufferId, width, height);
}

void NativeRender::setCustomFont(std::string_view name, std::string_view path) {
    // Works without a display list. The fonts survive a second init and are cleared by shutdown.
    velto::setCustomFont(std::string(name), std::string(path));
}

// Answers the node's own width, where getTextWidth answers that of the laid-out text. -1 stands
// for no display list, an unknown id or a node that is not a text field.
float NativeRender::getTextFieldWidth(int32_t id) {
    if (!textQueryReady("getTextFieldWidth")) return -1;
    NrTextField* t = textNode(id);
    return t ? t->getWidth() : -1;
}

float NativeRender::getTextFieldHeight(int32_t id) {
    if (!textQueryReady("getTextFieldHeight")) return -1;
    NrTextField* t = textNode(id);
    return t ? t->getHeight() : -1;
}

float NativeRender::getTextWidth(int32_t id) {
    if (!textQueryReady("getTextWidth")) return -1;
    NrTextField* t = textNode(id);
    if (!t) return -1;
    // The slot holds the result of the last layout, so a dirty field has to be laid out before it
    // is read.
    layoutTextLines(*t);
    return t->slotFloat(kNrTextMeasuredWidth);
}

float NativeRender::getTextHeight(int32_t id) {
    if (!textQueryReady("getTextHeight")) return -1;
    NrTextField* t = textNode(id);
    // Includes the spacing between lines; a single-line input field answers its font size instead.
    return t ? textFieldTextHeight(*t) : -1;
}

}  // namespace velto
