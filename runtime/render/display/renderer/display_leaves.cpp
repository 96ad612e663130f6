// The leaves of the display-list walk: bitmaps (stretched, repeated or clipped to the node's
// size, or cut into scale-9 slices; render-buffer textures mirrored in place), particle systems,
// bitmap-quads nodes, meshes, and the one quad of a text or shape raster. Each emits its geometry
// and then writes its draw command; the replay draws.
#include <algorithm>
#include <cmath>

#include "runtime/core/logger.h"
#include "runtime/render/display/model/display_text_layout.h"
#include "runtime/render/display/model/particle_system.h"
#include "runtime/render/display/renderer/display_rasters.h"
#include "runtime/render/display/renderer/display_renderer.h"
#include "runtime/render/webgl/webgl_objects.h"

namespace velto {

namespace {

// A repeated fill emits one quad per tile: a node far wider than its frame (or a frame of a
// tiny fraction of a pixel) stops here rather than emitting without end.
constexpr int64_t kMaxRepeatTiles = int64_t(1) << 20;

}  // namespace

void OpenGLRenderer::updateSmoothing(NrTexture* record, bool smoothing) {
    if (!record) return;
    auto* gpu = static_cast<DisplayGpuTexture*>(record->glTexture);
    if (!gpu || !gpu->texture || gpu->texture->linearFilter() == smoothing) return;
    gpu->texture->setLinearFilter(smoothing);
    commands.setSmoothing(record->id, smoothing);
}

void OpenGLRenderer::writeTextureDraw(uint32_t bitmapId, int32_t sourceKind, uint32_t triangles) {
    if (NrFilterData* filter = currentTarget->filter)
        commands.drawTextureFiltered(bitmapId, filter->id, sourceKind, triangles);
    else
        commands.drawTexture(bitmapId, sourceKind, triangles);
}

void OpenGLRenderer::drawBitmap(NrBitmap* node) {
    NrTexture* record = node->texture.live();
    if (!record) return;
    const NrFrame& f = node->frame;
    const bool smoothing = node->smoothing != 0;
    if (node->scale9Enabled) {
        if (node->geometryDirty) {
            node->updateScale9Items();
            node->geometryDirty = 0;
        }
        drawScale9(record, node);
        return;
    }
    const float W = node->getWidth(), H = node->getHeight();
    switch (node->fillMode) {
        case 1: {  // repeat: whole tiles from the top left, the last ones cut
            const float tw = f.textureWidth, th = f.textureHeight;
            if (!(W > 0) || !(H > 0) || !(tw > 0) || !(th > 0)) return;
            const double cols = std::ceil(double(W) / tw), rows = std::ceil(double(H) / th);
            if (!(cols * rows <= double(kMaxRepeatTiles))) {
                static bool reported = false;
                if (!reported) {
                    reported = true;
                    nativeLog(LogError,
                              "repeated bitmap of %.0f x %.0f tiles: more than %lld, not drawn",
                              cols, rows, static_cast<long long>(kMaxRepeatTiles));
                }
                return;
            }
            // Positions from the tile index: a sum of steps stops growing once it is large.
            for (int64_t i = 0; i < int64_t(cols); ++i) {
                const float u = float(double(i) * tw);
                for (int64_t j = 0; j < int64_t(rows); ++j) {
                    const float v = float(double(j) * th);
                    drawFramePart(record, f, smoothing, std::min(tw, W - u), std::min(th, H - v),
                                  u, v);
                }
            }
            return;
        }
        case 2:  // clip: the top-left part that fits
            drawFramePart(record, f, smoothing, std::min(W, f.textureWidth),
                          std::min(H, f.textureHeight), 0, 0);
            return;
        default: {  // stretch
            const float sx = W / f.textureWidth, sy = H / f.textureHeight;
            drawFrame(record, f, smoothing, f.bitmapX, f.bitmapY, f.bitmapWidth, f.bitmapHeight,
                      f.offsetX * sx, f.offsetY * sy, f.bitmapWidth * sx, f.bitmapHeight * sy);
            return;
        }
    }
}

void OpenGLRenderer::drawFramePart(NrTexture* record, const NrFrame& f, bool smoothing,
                                   float width, float height, float x, float y) {
    const float dw = f.offsetX + f.bitmapWidth > width ? width - f.offsetX : f.bitmapWidth;
    const float dh = f.offsetY + f.bitmapHeight > height ? height - f.offsetY : f.bitmapHeight;
    // A box narrower or lower than the frame's offset holds none of the trimmed image.
    if (!(dw > 0) || !(dh > 0)) return;
    drawFrame(record, f, smoothing, f.bitmapX, f.bitmapY, dw, dh, x + f.offsetX, y + f.offsetY,
              dw, dh);
}

void OpenGLRenderer::drawFrame(NrTexture* record, const NrFrame& f, bool smoothing, float srcX,
                               float srcY, float srcW, float srcH, float x, float y, float dstW,
                               float dstH) {
    TargetState* t = currentTarget;
    // A render buffer's texture is stored bottom-up: its quad is mirrored about its own
    // horizontal centre line, with the offset folded into the matrix first.
    const bool mirror = record->sourceKind == 1;
    NrMatrix saved;
    float savedOffsetX = 0, savedOffsetY = 0;
    if (mirror) {
        saved = t->matrix;
        t->pendingOffsetX = drawOffsetX;
        t->pendingOffsetY = drawOffsetY;
        t->applyPendingOffset();
        savedOffsetX = drawOffsetX;
        savedOffsetY = drawOffsetY;
        drawOffsetX = drawOffsetY = 0;
        t->prependMatrix(1, 0, 0, -1, 0, 2 * y + dstH);
    }
    emitQuad(f.rotated > 0, srcX, srcY, srcW, srcH, x, y, dstW, dstH, f.sourceWidth,
             f.sourceHeight);
    if (mirror) {
        t->matrix = saved;
        drawOffsetX = savedOffsetX;
        drawOffsetY = savedOffsetY;
    }
    updateSmoothing(record, smoothing);
    writeTextureDraw(record->id, record->sourceKind, 2);
}

void OpenGLRenderer::drawScale9(NrTexture* record, NrBitmap* node) {
    const size_t slices = std::min<size_t>(node->itemCount, node->drawItems.size() / 10);
    for (size_t i = 0; i < slices; ++i) {
        const float* s = node->drawItems.data() + i * 10;
        emitQuad(false, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9]);
        writeTextureDraw(record->id, record->sourceKind, 2);
    }
}

void OpenGLRenderer::drawParticles(NrParticleSystem* node, float x, float y) {
    NrTextureRef* image = node->image();
    NrTexture* record = image ? image->texture : nullptr;
    if (!record) return;
    const NrFrame& f = node->frame();
    const int32_t cx = saturatingInt32(std::ceil(f.bitmapWidth)) / 2;
    const int32_t cy = saturatingInt32(std::ceil(f.bitmapHeight)) / 2;
    TargetState* t = currentTarget;
    // The walk runs no script and the simulation steps outside the frame, so the live list
    // holds still while it is drawn; each particle keeps the matrix it was drawn with.
    for (NrParticle& q : node->liveParticles()) {
        q.matrix = particleMatrix(q.x, q.y, q.scale, q.scale, q.rotation, 0, 0, float(cx),
                                  float(cy));
        const NrMatrix& m = q.matrix;
        const NrMatrix savedMatrix = t->matrix;
        const float savedAlpha = t->alpha;
        t->prependMatrix(m.a, m.b, m.c, m.d, m.tx + x, m.ty + y);
        // A particle's alpha replaces the accumulated one.
        t->alpha = q.alpha;
        drawFrame(record, f, true, f.bitmapX, f.bitmapY, f.bitmapWidth, f.bitmapHeight, f.offsetX,
                  f.offsetY, f.bitmapWidth, f.bitmapHeight);
        t->alpha = savedAlpha;
        t->matrix = savedMatrix;
    }
}

void OpenGLRenderer::drawBitmapNode(NrBitmapBatch* node) {
    NrTexture* record = node->texture.live();
    for (const NrTexturedItem& q : node->items) {
        const NrDrawItem& d = q.item;
        emitQuad(false, d.sourceX, d.sourceY, d.sourceWidth, d.sourceHeight, d.destX, d.destY,
                 d.destWidth, d.destHeight, d.textureWidth, d.textureHeight);
        updateSmoothing(record, node->smoothing != 0);
        writeTextureDraw(q.textureId, 0, 2);
    }
}

int32_t OpenGLRenderer::drawMesh(NrMesh* node) {
    if (node->geometryDirty) {
        node->updateMeshItem();
        node->geometryDirty = 0;
    }
    for (const NrTexturedItem& q : node->meshItems) {
        // Only the triangles kept are drawn; a mesh skipped whole writes no draw.
        const uint32_t triangles = emitMesh(node->uvs, node->vertices, node->indices, q.item);
        if (triangles > 0) writeTextureDraw(q.textureId, 0, triangles);
    }
    return int32_t(std::min<size_t>(node->meshItems.size(), INT32_MAX));
}

int32_t OpenGLRenderer::drawShapeNode(NrShape* shape, uint32_t graphicsId, float x, float y) {
    const RasterBox b = shapeRasterBox(*shape);
    if (b.empty()) return 0;
    drawOffsetX = x;
    drawOffsetY = y;
    emitQuad(false, 0, 0, b.width, b.height, b.x, b.y, b.width, b.height, b.width, b.height);
    if (NrFilterData* filter = currentTarget->filter)
        commands.drawGraphicsFiltered(graphicsId, filter->id);
    else
        commands.drawGraphics(graphicsId);
    const auto* held = static_cast<const DisplayRaster*>(shape->rasterTexture);
    if (shape->graphicsDirty || (held && !held->drawnForCurrentScale())) {
        const bool ready = rasterizeGraphics(shape);
        if (auto* raster = static_cast<DisplayRaster*>(shape->rasterTexture)) raster->ready = ready;
    }
    drawOffsetX = drawOffsetY = 0;
    return 1;
}

int32_t OpenGLRenderer::drawTextNode(NrTextField* node, float x, float y) {
    if (node->renderDirty == 1) updateTextDisplay(*node);
    NrTextLayout& layout = textLayoutOf(*node);
    if (!(node->layout[2] > 0) || !(node->layout[3] > 0) || layout.lines.empty()) return 0;
    const RasterBox b = textRasterBox(*node);
    if (b.empty()) return 0;
    drawOffsetX = x;
    drawOffsetY = y;
    emitQuad(false, 0, 0, b.width, b.height, b.x, b.y, b.width, b.height, b.width, b.height);
    if (NrFilterData* filter = currentTarget->filter)
        commands.drawTextFiltered(node->id, filter->id);
    else
        commands.drawText(node->id);
    const auto* held = static_cast<const DisplayRaster*>(layout.raster);
    if (node->renderDirty != 0 || (held && !held->drawnForCurrentScale())) {
        const bool ready = rasterizeText(node);
        if (auto* raster = static_cast<DisplayRaster*>(layout.raster)) raster->ready = ready;
    }
    drawOffsetX = drawOffsetY = 0;
    return 1;
}

}  // namespace velto
