// Arbitrary words through the GLBatch decoder, counted exactly to the input so that a read past
// the count lands outside the allocation: a WebGL context on a 16 x 16 screen and a 2D context
// are registered, and batch objects of every type (and empty ones) exist before each input. The
// first word of most seeds selects context 1 (WebGL) or 2 (2D); batch object ids run 1 to 12.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "port/gl/drawable.h"
#include "runtime/core/logger.h"
#include "runtime/render/batch/glbatch.h"
#include "runtime/render/batch/glbatch_commands.h"
#include "runtime/render/canvas2d/canvas2d_context.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_context.h"

using namespace velto;

namespace {

struct World {
    std::unique_ptr<RenderContext> screen;
    std::unique_ptr<port::LayerDrawable> drawable;
    std::shared_ptr<WebGLHost> host = std::make_shared<WebGLHost>();
    WebGLContext* gl = nullptr;
    Canvas2DContext* c2d = nullptr;

    World() {
        setLogLevel(LogAlways);
        screen = std::make_unique<RenderContext>(nullptr, RenderContext::kScreenKind);
        drawable = port::LayerDrawable::create(16, 16);
        if (!drawable || !drawable->attach(screen->framebuffer())) std::abort();
        host->screenContext = [this](NativeContext*) { return screen.get(); };
        gl = new WebGLContext(host, nullptr, 7);
        c2d = new Canvas2DContext(nullptr, nullptr);
    }
};

World& world() {
    static World* w = new World;
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = world();
    // A fresh batch per input: registering the contexts with it replaces their old entries, so
    // no selection carries over from the input before.
    auto* batch = new GLBatch();
    if (batch->contextId(w.gl, nullptr) != 1 || batch->contextId(nullptr, w.c2d) != 2) std::abort();
    std::vector<BatchObject*> objects;
    for (int k = 0; k < 12; ++k) objects.push_back(batch->newObject());
    using namespace glbatch;
    const uint32_t setUp[] = {kSelectContext, 1, kCreateBuffer, 1, kCreateFramebuffer, 2,
                              kCreateProgram, 3, kCreateRenderbuffer, 4, kCreateShader, 5,
                              GL_VERTEX_SHADER, kCreateTexture, 6};
    batch->execute(setUp, sizeof(setUp) / 4);

    const size_t count = size / 4;
    if (count > 0) {
        // An allocation of exactly the words, so that ASan sees any read past them.
        std::unique_ptr<uint32_t[]> words(new uint32_t[count]);
        std::memcpy(words.get(), data, count * 4);
        batch->execute(words.get(), count);
    }

    for (BatchObject* o : objects) o->dropRef();
    // The contexts keep their entries (and the batch) until the next input replaces them.
    batch->dropRef();
    // What a frame's end does: the GL work of the input is finished (the software rasteriser
    // frees storage of deleted and re-specified objects only then) and released natives go.
    GLState::finish();
    BoundObject::advanceFrame();
    return 0;
}
