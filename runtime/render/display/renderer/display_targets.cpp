// Offscreen targets of the walk (made, made current again, drawn as a texture, released) and the
// rectangle clips: a scroll or mask rectangle is a scissor while the matrix is axis-aligned and
// no scissor is in force, otherwise a stencil level; levels nest by counting up inside their
// quads. Everything here only records commands and quads.
#include <algorithm>

#include "runtime/render/display/renderer/display_renderer.h"

namespace velto {

namespace {

// Remembers a scissor rectangle for rebinding; an enabled one stays until it is cleared.
void setScissorRect(TargetState* t, float x, float y, float w, float h) {
    if (!t->scissorRect) t->scissorRect = new float[4]{x, y, w, h};
    if (!t->scissorEnabled) {
        t->scissorEnabled = 1;
        t->scissorRect[0] = x;
        t->scissorRect[1] = y;
        t->scissorRect[2] = w;
        t->scissorRect[3] = h;
    }
}

}  // namespace

TargetState* OpenGLRenderer::createTarget(float width, float height) {
    if (width == 0) width = 1;
    if (height == 0) height = 1;
    auto* target = new TargetState;
    if (TargetBuffer* buffer = makeTargetBuffer()) {
        target->buffer = buffer;
        target->bufferId = buffer->id;
    }
    if (target->stencilEnabled)
        commands.enableStencil();
    else
        commands.disableStencil();
    applyScissorState(target);
    commands.resizeBuffer(target->bufferId, width, height);
    commands.activateBuffer(target->bufferId, width, height);
    target->width = width;
    target->height = height;
    commands.clear();
    target->scissorActive = 0;
    currentTarget = target;
    return target;
}

void OpenGLRenderer::bindTarget(TargetState* target) {
    if (!target) return;
    currentTarget = target;
    commands.activateBuffer(target->bufferId, target->width, target->height);
    if (target->stencilEnabled)
        commands.enableStencil();
    else
        commands.disableStencil();
    applyScissorState(target);
}

void OpenGLRenderer::applyScissorState(TargetState* target) {
    if (target->scissorEnabled && target->scissorRect) {
        const float* r = target->scissorRect;
        commands.enableScissor(r[0], r[1], r[2], r[3]);
    } else {
        commands.disableScissor();
    }
}

void OpenGLRenderer::drawTargetTexture(TargetState* target) {
    if (!target) return;
    const float w = target->width, h = target->height;
    emitQuad(false, 0, 0, w, h, 0, 0, w, h, w, h);
    if (NrFilterData* filter = currentTarget->filter)
        commands.drawBufferFiltered(target->bufferId, filter->id);
    else
        commands.drawBuffer(target->bufferId);
}

void OpenGLRenderer::drawTargetThroughFilter(NrFilterData* filter, TargetState* target) {
    if (!filter || !target) return;
    const float ox = drawOffsetX, oy = drawOffsetY;
    drawOffsetX = drawOffsetY = 0;
    const float w = target->width, h = target->height;
    emitQuad(false, 0, 0, w, h, 0, 0, w, h, w, h);
    commands.drawBufferFiltered(target->bufferId, filter->id);
    drawOffsetX = ox;
    drawOffsetY = oy;
}

void OpenGLRenderer::releaseBufferById(uint32_t bufferId) {
    if (bufferId == 0 || !renderTargetTable().getAs<NrRenderTarget>(bufferId)) return;
    // Commands of this frame may still name the buffer: it waits for the replay.
    if (DisplayListHolder* h = DisplayListHolder::current())
        h->queueRenderTarget(bufferId);
    else
        destroyRenderTarget(bufferId);
}

void OpenGLRenderer::releaseTarget(TargetState* target) {
    if (!target || target == rootTarget) return;
    if (target->buffer &&
        renderTargetTable().getAs<NrRenderTarget>(target->bufferId) == target->buffer)
        releaseBufferById(target->bufferId);
    if (currentTarget == target) currentTarget = rootTarget;
    delete target;
}

void OpenGLRenderer::pushStencilRect(float x, float y, float width, float height) {
    TargetState* t = currentTarget;
    if (t->stencilLevel == 0) {
        t->stencilEnabled = 1;
        commands.enableStencil();
        commands.clearBuffers(false, false, true);
    }
    const uint32_t level = t->stencilLevel++;
    emitQuad(false, 0, 0, width, height, x, y, width, height, width, height);
    commands.pushMask(level);
}

void OpenGLRenderer::popStencilRect(float x, float y, float width, float height) {
    TargetState* t = currentTarget;
    if (t->stencilLevel == 0) return;
    const uint32_t level = --t->stencilLevel;
    if (level == 0) {
        // The last level draws no quad: the test is simply switched off, and the next first
        // level clears the stencil again.
        t->stencilEnabled = 0;
        commands.disableStencil();
        return;
    }
    emitQuad(false, 0, 0, width, height, x, y, width, height, width, height);
    commands.popMask(level);
}

int32_t OpenGLRenderer::drawNodeInRect(NrDisplayObject* node, TargetState* state, float x,
                                       float y) {
    const bool scroll = node->scrollRect.width > 0 && node->scrollRect.height > 0;
    const NrRect r = scroll ? node->scrollRect : node->maskRect;
    if (!(r.width > 0 && r.height > 0)) return 0;
    // A scroll rectangle shows its own area at the node's origin; a mask rectangle clips in place.
    const float ox = scroll ? x - r.x : x;
    const float oy = scroll ? y - r.y : y;
    const NrMatrix& m = state->matrix;
    if (state->scissorActive || m.b != 0 || m.c != 0) {
        drawOffsetX = ox;
        drawOffsetY = oy;
        pushStencilRect(r.x, r.y, r.width, r.height);
        // Between leaves the offset is 0: what the node draws passes its own.
        drawOffsetX = drawOffsetY = 0;
        const int32_t n = drawNode(node, state, ox, oy);
        drawOffsetX = ox;
        drawOffsetY = oy;
        popStencilRect(r.x, r.y, r.width, r.height);
        drawOffsetX = drawOffsetY = 0;
        return n;
    }
    float x0 = r.x + ox, y0 = r.y + oy;
    float x1 = x0 + r.width, y1 = y0 + r.height;
    if (m.a == 1 && m.d == 1) {
        x0 += m.tx;
        x1 += m.tx;
        y0 += m.ty;
        y1 += m.ty;
    } else {
        x0 = m.a * x0 + m.tx;
        x1 = m.a * x1 + m.tx;
        y0 = m.d * y0 + m.ty;
        y1 = m.d * y1 + m.ty;
    }
    const float left = std::min(x0, x1), right = std::max(x0, x1);
    const float top = std::min(y0, y1), bottom = std::max(y0, y1);
    // The negated bottom: the replay adds the target's height for GL's bottom-left origin.
    setScissorRect(state, left, -bottom, right - left, bottom - top);
    commands.enableScissor(left, -bottom, right - left, bottom - top);
    state->scissorActive = 1;
    const int32_t n = drawNode(node, state, ox, oy);
    state->scissorEnabled = 0;
    std::fill(state->scissorRect, state->scissorRect + 4, 0.0f);
    commands.disableScissor();
    state->scissorActive = 0;
    return n;
}

}  // namespace velto
