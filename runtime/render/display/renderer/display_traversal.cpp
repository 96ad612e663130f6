// The display-list walk: render's entry, drawNode's dispatch by kind, the child loop that carries
// alpha, tint, transform and offsets down the tree, and cache-as-bitmap. The walk only records
// (vertices, indices and commands); end() replays them.
#include <algorithm>
#include <memory>

#include "runtime/core/logger.h"
#include "runtime/render/display/model/particle_system.h"
#include "runtime/render/display/renderer/display_renderer.h"

namespace velto {

namespace {

bool hasAnyFilter(const NrDisplayObject* node) {
    return std::any_of(node->filters.begin(), node->filters.end(),
                       [](const NrFilterData* f) { return f != nullptr; });
}

bool hasAnyClipRect(const NrDisplayObject* node) {
    return node->maskRect.width > 0 || node->maskRect.height > 0 ||
           node->scrollRect.width > 0 || node->scrollRect.height > 0;
}

// Holds the walk's depth for one drawNode.
struct DepthGuard {
    explicit DepthGuard(int32_t& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    int32_t& depth_;
};

}  // namespace

// The owner of a cached node's picture. The buffer goes by id, not through the base class's
// pointer: a renderer that dies first destroys its buffers, and the node's later release must
// not reach a dead one.
struct DisplayCacheTarget : NrCacheTarget {
    ~DisplayCacheTarget() override { OpenGLRenderer::releaseBufferById(state ? state->bufferId : 0); }
    // The picture is there to draw: the state's buffer is still the one registered under its id.
    bool live() const {
        return state && state->buffer &&
               renderTargetTable().getAs<NrRenderTarget>(state->bufferId) == state->buffer;
    }
    std::unique_ptr<TargetState> state;
};

void OpenGLRenderer::render(NrDisplayObject* node, const DisplayMatrix& m) {
    if (!node) return;
    TargetState* root = rootTarget;
    const NrMatrix before = root->matrix;
    root->prependMatrix(m.a, m.b, m.c, m.d, m.tx, m.ty);
    drawNode(node, root, 0, 0);
    root->matrix = before;
}

int32_t OpenGLRenderer::drawNode(NrDisplayObject* node, TargetState* state, float x, float y) {
    if (!node || !state) return 0;
    // Every path down the tree (children, masks, caches) passes here, so a chain a script built
    // deeper than the model allows, or a loop through masks, ends at the model's limit.
    if (walkDepth >= kNrMaxTreeDepth) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            nativeLog(LogError, "display list deeper than %d levels: deeper nodes are not drawn",
                      kNrMaxTreeDepth);
        }
        return 0;
    }
    DepthGuard guard(walkDepth);
    if (node->cacheAsBitmap) return drawCached(node, state, x, y);
    node->dirty = 0;
    switch (node->kind) {
        case kNrBitmap:
            drawOffsetX = x;
            drawOffsetY = y;
            drawBitmap(static_cast<NrBitmap*>(node));
            drawOffsetX = drawOffsetY = 0;
            return 1;
        case kNrTextField:
            return drawTextNode(static_cast<NrTextField*>(node), x, y);
        case kNrShape:
            return drawShapeNode(static_cast<NrShape*>(node), node->id, x, y);
        case kNrParticleSystem:
            drawParticles(static_cast<NrParticleSystem*>(node), x, y);
            return 1;
        case kNrBitmapBatch: {
            auto* batch = static_cast<NrBitmapBatch*>(node);
            NrTexture* record = batch->texture.live();
            if (!record || record->sourceKind < 0) return 0;
            drawOffsetX = x;
            drawOffsetY = y;
            drawBitmapNode(batch);
            drawOffsetX = drawOffsetY = 0;
            return int32_t(std::min<size_t>(batch->items.size(), INT32_MAX));
        }
        case kNrMesh: {
            drawOffsetX = x;
            drawOffsetY = y;
            int32_t n = drawMesh(static_cast<NrMesh*>(node));
            drawOffsetX = drawOffsetY = 0;
            // A mesh's indices are not the quad pattern: this frame uploads its own.
            commands.setIndexSource(1);
            return n;
        }
        case kNrContainer:
        case kNrArmatureDisplay:
            return drawChildren(static_cast<NrContainer*>(node), state, x, y);
        case kNrSprite: {
            auto* sprite = static_cast<NrSprite*>(node);
            int32_t n = 0;
            NrShape* shape = sprite->innerShape;
            if (shape && !shape->records.empty()) n = drawShapeNode(shape, sprite->id, x, y);
            return n + drawChildren(sprite, state, x, y);
        }
        default:
            return 0;
    }
}

int32_t OpenGLRenderer::drawChildren(NrContainer* node, TargetState* state, float x, float y) {
    const float parentAlpha = state->alpha;
    const uint32_t parentTint = state->tint;
    int32_t count = 0;
    // By index: the walk runs no script, but a mid-walk flush must not leave an iterator behind.
    for (size_t i = 0; i < node->children.size(); ++i) {
        NrDisplayObject* c = node->children[i];
        state->alpha = parentAlpha * c->alpha;
        if (c->tint != 0xFFFFFF) state->tint = c->tint;
        bool matrixSaved = false;
        NrMatrix savedMatrix;
        float cx, cy;
        if (c->hasTransform) {
            savedMatrix = state->matrix;
            matrixSaved = true;
            const NrMatrix& local = c->getLocalMatrix();
            state->prependMatrix(local.a, local.b, local.c, local.d, c->x + x, c->y + y);
            cx = -c->anchorOffsetX;
            cy = -c->anchorOffsetY;
        } else {
            cx = x + c->x - c->anchorOffsetX;
            cy = y + c->y - c->anchorOffsetY;
        }
        // alpha > 0 also refuses NaN.
        if (c->visible && c->alpha > 0 && !c->maskedNode) {
            const bool masked = c->mask && c->mask->onStage;
            // Drawing c's mask reached c again (the mask is its ancestor): this occurrence is
            // nothing, or the mask would draw itself without end.
            if (masked && std::find(maskedInProgress.begin(), maskedInProgress.end(), c) !=
                              maskedInProgress.end()) {
                // nothing
            } else {
                if (masked) maskedInProgress.push_back(c);
                if (hasAnyFilter(c)) {
                    count += drawFilteredNode(c, state, cx, cy);
                } else if (c->blendMode != 0 || masked) {
                    count += drawMaskedNode(c, state, cx, cy);
                } else {
                    if (blendMode != 0) {
                        commands.setBlendMode(0);
                        blendMode = 0;
                    }
                    count += hasAnyClipRect(c) ? drawNodeInRect(c, state, cx, cy)
                                               : drawNode(c, state, cx, cy);
                }
                if (masked) maskedInProgress.pop_back();
            }
        }
        state->alpha = parentAlpha;
        state->tint = parentTint;
        if (matrixSaved) state->matrix = savedMatrix;
    }
    return count;
}

int32_t OpenGLRenderer::drawCached(NrDisplayObject* node, TargetState* state, float x, float y) {
    const NrRect bounds = offscreenBounds(node);
    auto* cache = static_cast<DisplayCacheTarget*>(node->cacheTarget);
    int32_t count = 1;
    // Turning the cache on marks the node, so a clean node has its picture; one without (a
    // target lost with its renderer) is redrawn all the same.
    if (node->dirty || !cache || !cache->live()) {
        TargetState* previous = currentTarget;
        TargetState* target;
        if (cache && cache->live()) {
            target = cache->state.get();
            commands.activateBuffer(target->bufferId, target->width, target->height);
            if (bounds.width != target->width || bounds.height != target->height) {
                commands.resizeBuffer(target->bufferId, bounds.width, bounds.height);
                target->width = bounds.width;
                target->height = bounds.height;
            }
            commands.clear();
            bindTarget(target);
        } else {
            target = createTarget(bounds.width, bounds.height);
            if (!cache) {
                cache = new DisplayCacheTarget;
                node->cacheTarget = cache;
            }
            cache->state.reset(target);
        }
        target->matrix = NrMatrix{1, 0, 0, -1, 0, target->height};
        node->cacheAsBitmap = 0;
        const int32_t n = drawNode(node, target, -bounds.x, -bounds.y);
        node->cacheAsBitmap = 1;
        bindTarget(previous);
        count = n + 1;
    }
    drawOffsetX = x + bounds.x;
    drawOffsetY = y + bounds.y;
    drawTargetTexture(cache->state.get());
    drawOffsetX = drawOffsetY = 0;
    node->dirty = 0;
    return count;
}

}  // namespace velto
