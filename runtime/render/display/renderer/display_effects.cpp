// Compositing of the nodes the child loop cannot draw plainly: a blend mode around a direct draw
// or around the draw of an offscreen picture, a display-object mask multiplied into the node's
// picture with the mask-in blend mode, and filters, applied by each draw's program when one cheap
// filter suffices and otherwise as a chain of offscreen passes, one filter program per pass. All
// of it only writes commands and quads; the offscreen targets live for the node being drawn and
// their buffers die after the replay. Also the alpha mask of a compressed texture.
#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/core/logger.h"
#include "runtime/render/display/renderer/display_renderer.h"
#include "runtime/render/webgl/webgl_context.h"

namespace velto {

namespace {

// The clip rectangle of a node: its scroll rectangle when that has an area, else its mask
// rectangle. Usable only with an area.
const NrRect& clipRect(const NrDisplayObject* node) {
    const NrRect& s = node->scrollRect;
    return s.width > 0 && s.height > 0 ? s : node->maskRect;
}
bool usable(const NrRect& r) { return r.width > 0 && r.height > 0; }
bool anyRectSize(const NrDisplayObject* node) {
    return node->maskRect.width > 0 || node->maskRect.height > 0 || node->scrollRect.width > 0 ||
           node->scrollRect.height > 0;
}
// Containers draw their children; compositing them needs the offscreen picture.
bool containerWithChildren(NrDisplayObject* node) {
    if (node->kind != kNrContainer && node->kind != kNrArmatureDisplay) return false;
    return !static_cast<NrContainer*>(node)->children.empty();
}

// The filter list without its empty entries (ids that named no filter).
std::vector<NrFilterData*> activeFilters(const NrDisplayObject* node) {
    std::vector<NrFilterData*> out;
    for (NrFilterData* f : node->filters)
        if (f) out.push_back(f);
    return out;
}

}  // namespace

NrRect OpenGLRenderer::offscreenBounds(NrDisplayObject* node) {
    NrRect b = measureBounds(node, false);
    // An offscreen picture cannot be larger than a texture: what lies beyond the limit is cut
    // (a NaN or negative side gives the 1 × 1 target of an empty picture). The limit is also at
    // most 4096 a side, a phone GPU's: a script's huge filter padding or node would otherwise
    // make every frame allocate a gigabyte at the desktop driver's 16384.
    const int32_t glLimit = gl_ && gl_->maxTextureSize() > 0 ? gl_->maxTextureSize() : kMaxOffscreenSide;
    const float limit = float(std::min(glLimit, kMaxOffscreenSide));
    if (!(b.width > 0)) b.width = 0;
    if (!(b.height > 0)) b.height = 0;
    b.width = std::min(b.width, limit);
    b.height = std::min(b.height, limit);
    if (!std::isfinite(b.x)) b.x = 0;
    if (!std::isfinite(b.y)) b.y = 0;
    return b;
}

void OpenGLRenderer::useBlendMode(uint32_t mode) {
    if (blendMode == mode) return;
    commands.setBlendMode(mode);
    blendMode = mode;
}

int32_t OpenGLRenderer::drawMaskedNode(NrDisplayObject* node, TargetState* state, float x,
                                       float y) {
    const NrRect r = clipRect(node);
    const bool clip = usable(r);
    NrDisplayObject* mask = node->mask;
    if (mask) {
        // A mask scaled to nothing in one direction hides the node.
        const NrMatrix& m = mask->getLocalMatrix();
        if ((m.a == 0 && m.b == 0) || (m.c == 0 && m.d == 0)) return 0;
    }

    if (!mask && !containerWithChildren(node)) {
        // A leaf (or a sprite, whose plain children go back to the normal mode in the child
        // loop) takes its blend mode directly; no offscreen picture is needed.
        if (clip) pushStencilRect(r.x + x, r.y + y, r.width, r.height);
        useBlendMode(node->blendMode);
        const int32_t n = drawNode(node, state, x, y);
        if (clip) popStencilRect(r.x + x, r.y + y, r.width, r.height);
        return n;
    }

    const NrRect b = offscreenBounds(node);
    if (b.width <= 0 || b.height <= 0) return 0;

    TargetState* picture = createTarget(b.width, b.height);
    picture->matrix = NrMatrix();
    int32_t n = drawNode(node, picture, -b.x, -b.y);

    if (mask) {
        TargetState* maskTarget = createTarget(b.width, b.height);
        // The mask where it stands relative to the node, moved into the picture's space.
        NrMatrix rel = multiplyMatrix(invertMatrix(node->getWorldMatrix()), mask->getWorldMatrix());
        rel.tx -= b.x;
        rel.ty -= b.y;
        maskTarget->matrix = rel;
        n += drawNode(mask, maskTarget, 0, 0);
        // The mask's texture lies upside down; drawn mirrored with mask-in it keeps the
        // picture's pixels only as far as the mask covers them.
        picture->matrix = NrMatrix{1, 0, 0, -1, 0, maskTarget->height};
        bindTarget(picture);
        useBlendMode(kBlendMaskIn);
        drawTargetTexture(maskTarget);
        releaseTarget(maskTarget);
    }

    const NrMatrix savedMatrix = state->matrix;
    const float savedAlpha = state->alpha;
    bindTarget(state);
    if (n >= 1) {
        useBlendMode(node->blendMode);
        n += 1;
        if (clip) pushStencilRect(r.x + x, r.y + y, r.width, r.height);
        state->prependMatrix(1, 0, 0, -1, b.x + x, b.y + y + b.height);
        drawTargetTexture(picture);
        state->alpha = savedAlpha;
        state->matrix = savedMatrix;
        if (clip) popStencilRect(r.x + x, r.y + y, r.width, r.height);
    }
    releaseTarget(picture);
    return n;
}

int32_t OpenGLRenderer::drawFilteredNode(NrDisplayObject* node, TargetState* state, float x,
                                         float y) {
    const std::vector<NrFilterData*> filters = activeFilters(node);
    if (filters.empty()) return drawNode(node, state, x, y);

    const bool rect = anyRectSize(node);
    if (!node->mask && node->kind != kNrContainer && node->kind != kNrArmatureDisplay &&
        filters.size() == 1 &&
        (filters[0]->type == 1 || (filters[0]->type == 4 && !filters[0]->hasPadding))) {
        // One cheap filter: every draw of the node carries it and its own program applies it.
        useBlendMode(node->blendMode);
        state->filter = filters[0];
        const int32_t n = rect ? drawNodeInRect(node, state, x, y) : drawNode(node, state, x, y);
        // The slot is a single one: a child's own direct filter leaves it empty, not restored.
        state->filter = nullptr;
        return n;
    }

    const float offsetX = drawOffsetX, offsetY = drawOffsetY;
    const NrRect b = offscreenBounds(node);
    TargetState* first = createTarget(b.width, b.height);
    first->matrix = NrMatrix();
    first->alpha = 1;
    int32_t n = node->mask ? drawMaskedNode(node, first, -b.x, -b.y)
                : rect     ? drawNodeInRect(node, first, -b.x, -b.y)
                           : drawNode(node, first, -b.x, -b.y);
    if (n < 1) {
        // Nothing to filter: nothing is composited and the caller's target is bound again.
        bindTarget(state);
    } else {
        useBlendMode(node->blendMode);
        drawOffsetX = drawOffsetY = 0;
        TargetState* source = first;
        for (size_t i = 0; i + 1 < filters.size(); ++i) {
            TargetState* pass = createTarget(source->width, source->height);
            pass->matrix = NrMatrix{1, 0, 0, -1, 0, source->height};
            pass->alpha = 1;
            drawTargetThroughFilter(filters[i], source);
            if (source != first) releaseTarget(source);
            source = pass;
            ++n;
        }
        bindTarget(state);
        const NrMatrix savedMatrix = state->matrix;
        state->pendingOffsetX = b.x + x;
        state->pendingOffsetY = b.y + y;
        state->applyPendingOffset();
        state->prependMatrix(1, 0, 0, -1, 0, source->height);
        drawTargetThroughFilter(filters.back(), source);
        state->matrix = savedMatrix;
        n += 1;
        if (source != first) releaseTarget(source);
    }
    drawOffsetX = offsetX;
    drawOffsetY = offsetY;
    releaseTarget(first);
    return n;
}

WebGLTexture* OpenGLRenderer::alphaMaskTexture(NrTexture* record) {
    if (!record || record->linkedId == -1) return nullptr;
    const uint32_t maskId = uint32_t(record->linkedId);
    // A mask naming the record itself, or one that leads back to a record still being resolved,
    // would resolve forever: the texture goes without a mask.
    // A chain longer than any real atlas set stops the same way rather than at the end of the
    // stack.
    if (maskId == record->id ||
        std::find(resolvingTextures.begin(), resolvingTextures.end(), maskId) !=
            resolvingTextures.end()) {
        nativeLog(LogWarning, "getTexture id=%u: alpha mask %u leads back to itself, no mask",
                  record->id, maskId);
        return nullptr;
    }
    if (resolvingTextures.size() >= kMaxAlphaMaskChain) {
        nativeLog(LogWarning, "getTexture id=%u: alpha mask chain longer than %zu, no mask",
                  record->id, kMaxAlphaMaskChain);
        return nullptr;
    }
    resolvingTextures.push_back(record->id);
    WebGLTexture* mask = getTexture(maskId);
    resolvingTextures.pop_back();
    return mask;
}

}  // namespace velto
