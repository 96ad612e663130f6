// Arbitrary display command buffers through the decoder, against a live tree of every node kind,
// two filters and two textures. The first input byte places the words at a byte offset 0 to 3
// (a script's array may start anywhere in its buffer); the rest are the buffer's bytes, word 1
// whatever they say, copied into an allocation of exactly their size so that ASan sees any read
// past them. Node ids 1 to 13 name the tree (root 1), filter ids 1 and 2, texture ids 1 and 2;
// whatever an input destroys is made again before the next. Each input ends as a frame does: the
// per-frame callbacks run, the GL renderer draws the tree into a small screen of its own (and
// GL must report no error), and the release queue is worked off.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <GLES2/gl2.h>

#include "port/gl/drawable.h"
#include "runtime/core/logger.h"
#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/display/renderer/display_renderer_hooks.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_sources.h"
#include "runtime/render/display/model/display_node.h"
#include "runtime/render/display/model/display_resources.h"
#include "runtime/render/display/model/native_render.h"
#include "runtime/render/display/model/particle_system.h"
#include "runtime/render/display/model/display_shape.h"

using namespace velto;

namespace {

// Creation types in id order after the root: containers, sprite, bitmap, text, shape, batch,
// mesh, armature, particle system.
constexpr int kTypes[] = {13, 0, 0, 9, 1, 7, 8, 11, 12, 14, 10, 1, 12};

struct World {
    // Pointers compared, never followed, until the id still names them: an input may have
    // destroyed any of them.
    std::vector<NrDisplayObject*> nodes;
    std::vector<uint32_t> nodeIds;
    std::vector<NrFilterData*> filters;
    std::vector<uint32_t> filterIds;
    std::vector<NrTextureRef*> textures;

    // The screen the renderer draws into, as a runtime context's screen.
    std::unique_ptr<RenderContext> screen;
    std::unique_ptr<port::LayerDrawable> drawable;
    std::shared_ptr<WebGLHost> webglHost = std::make_shared<WebGLHost>();
    std::shared_ptr<Canvas2DHost> canvasHost = std::make_shared<Canvas2DHost>();

    World() {
        setLogLevel(LogAlways);
        screen = std::make_unique<RenderContext>(nullptr, RenderContext::kScreenKind);
        drawable = port::LayerDrawable::create(64, 64);
        if (!drawable || !drawable->attach(screen->framebuffer())) std::abort();
        webglHost->screenContext = [this](NativeContext*) { return screen.get(); };
        canvasHost->webgl = webglHost;
        NativeRender::init(std::make_unique<OpenGLRendererHooks>(webglHost, canvasHost));
        NativeRender::resize(64, 64);
        nodes.assign(std::size(kTypes), nullptr);
        nodeIds.assign(std::size(kTypes), 0);
        filters.assign(2, nullptr);
        filterIds.assign(2, 0);
        textures.assign(2, nullptr);
    }

    // Makes again whatever the last input destroyed, and puts the tree back together.
    void refill() {
        DisplayListHolder* h = NativeRender::holder();
        for (size_t k = 0; k < nodes.size(); ++k) {
            if (nodes[k] && findNode(nodeIds[k]) == nodes[k]) continue;
            NrDisplayObject* n = kTypes[k] == 10 ? new NrParticleSystem() : makeNodeForType(kTypes[k], h);
            if (!n) std::abort();
            nodes[k] = n;
            nodeIds[k] = n->id;
        }
        if (h->root != nodes[0]) h->root = static_cast<NrContainer*>(nodes[0]);
        auto* root = static_cast<NrContainer*>(nodes[0]);
        for (size_t k = 1; k < nodes.size(); ++k) {
            if (nodes[k]->parent) continue;
            // Children of the root, the bitmaps and mesh under the armature.
            NrContainer* parent = (k >= 11) ? static_cast<NrContainer*>(nodes[9]) : root;
            if (nodes[k] == parent) continue;
            parent->addChildAt(nodes[k], int32_t(parent->children.size()));
        }
        // Graphics records only grow; the world lives across inputs, so each starts without them.
        for (NrDisplayObject* n : nodes) {
            if (n->kind == kNrShape) static_cast<NrShape*>(n)->setGraphicsClear();
            if (n->kind == kNrSprite) static_cast<NrSprite*>(n)->innerShape->setGraphicsClear();
        }
        for (size_t k = 0; k < filters.size(); ++k) {
            if (filters[k] && findFilter(filterIds[k]) == filters[k]) continue;
            filters[k] = new NrFilterData();
            filterIds[k] = filters[k]->id;
        }
        for (auto& t : textures) {
            if (t && t->texture) continue;
            if (t) t->release();
            t = h->createTextureRecord();
        }
    }
};

World& world() {
    static World* w = new World;
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    World& w = world();
    w.refill();
    const size_t shift = data[0] & 3;
    const size_t bytes = (size - 1) & ~size_t(3);
    std::unique_ptr<uint8_t[]> storage(new uint8_t[shift + bytes]);
    if (bytes) std::memcpy(storage.get() + shift, data + 1, bytes);
    NativeRender::updateBytes(storage.get() + shift, bytes);
    // A frame's end: the particle systems step, then what died in the frame goes.
    NativeRender::updateCallbackList(16.0f);
    NativeRender::render();
    // Whatever the buffer said, the frame left GL without an error.
    w.screen->makeCurrent();
    if (glGetError() != GL_NO_ERROR) std::abort();
    return 0;
}
