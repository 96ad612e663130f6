// What the GL state shadow costs: a typical batch of state calls through the wrappers against
// the same raw GL calls (the baseline), and what a render-context switch costs when each context
// has its own GL context (platform switch only) and when one draws through its parent's (the
// differences between records are issued).
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"

namespace {

using velto::RenderContext;

void rawBatch(GLuint texture, int i) {
    glActiveTexture(GL_TEXTURE0 + (i & 3));
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, 64 + (i & 1), 64);
    glDisable(GL_BLEND);
}

void wrapperBatch(GLuint texture, int i) {
    namespace S = velto::GLState;
    S::activeTexture(GL_TEXTURE0 + (i & 3));
    S::bindTexture(GL_TEXTURE_2D, texture);
    S::enable(GL_BLEND);
    S::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    S::viewport(0, 0, 64 + (i & 1), 64);
    S::disable(GL_BLEND);
}

void BM_RawGlStateBatch(benchmark::State& state) {
    RenderContext root(nullptr, RenderContext::kScreenKind);
    const GLuint texture = velto::GLState::genTexture();
    int i = 0;
    for (auto _ : state) rawBatch(texture, i++);
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_RawGlStateBatch);

void BM_WrapperStateBatch(benchmark::State& state) {
    RenderContext root(nullptr, RenderContext::kScreenKind);
    const GLuint texture = velto::GLState::genTexture();
    int i = 0;
    for (auto _ : state) wrapperBatch(texture, i++);
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_WrapperStateBatch);

// Root and child with GL contexts of their own: a switch is a platform call (and glFinish when
// leaving the child).
void BM_SwitchOwnGlContexts(benchmark::State& state) {
    RenderContext root(nullptr, RenderContext::kScreenKind);
    RenderContext child(&root, 1);
    for (auto _ : state) {
        root.makeCurrent();
        child.makeCurrent();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SwitchOwnGlContexts);

// A child drawing through the root's GL context: each switch issues the record differences.
void BM_SwitchThroughParentGlContext(benchmark::State& state) {
    RenderContext root(nullptr, RenderContext::kScreenKind);
    RenderContext child(&root, 1, /*ownGlContext=*/false);
    child.makeCurrent();
    velto::GLState::enable(GL_BLEND);
    velto::GLState::viewport(0, 0, 32, 32);
    for (auto _ : state) {
        root.makeCurrent();
        child.makeCurrent();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SwitchThroughParentGlContext);

// Making the current context current again: the common case inside a frame.
void BM_MakeCurrentAgain(benchmark::State& state) {
    RenderContext root(nullptr, RenderContext::kScreenKind);
    for (auto _ : state) root.makeCurrent();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeCurrentAgain);

}  // namespace
