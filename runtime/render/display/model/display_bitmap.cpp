/*
 * Turns the data set on bitmap, batch and mesh nodes into draw items and measured bounds. Setters
 * store values and raise dirty flags; updateScale9Items and updateMeshItem later rebuild the items
 * from the frame and current size, so the frame must be filled in first. These nodes hold their
 * texture through a counted cell whose texture can vanish, so live() is asked before use. An
 * on-stage bitmap is also registered as a user with the texture's holder until it leaves the
 * stage, changes texture or dies. An armature caches the union of its children's boxes.
 */
#include "runtime/render/display/model/display_bitmap.h"

#include <algorithm>
#include <cstring>

#include "runtime/render/display/model/command_words.h"

namespace velto {

namespace {
// Copies bits without converting numbers: the word 0x3F800000 becomes 1.0. memcpy also copes with
// unaligned words, and the test on n keeps a null pointer out of it when there is nothing to copy.
void floatsFromWords(std::vector<float>& out, const uint32_t* words, uint32_t n) {
    out.resize(n);
    if (n) std::memcpy(out.data(), words, size_t(n) * 4);
}
}  // namespace

void NrFrame::setFromWords(const uint32_t* w) {
    // The order here is the word order of the input, so it must change together with whatever
    // writes the words.
    float* f[10] = {&bitmapX,      &bitmapY,       &bitmapWidth, &bitmapHeight, &offsetX,
                    &offsetY,      &textureWidth,  &textureHeight, &sourceWidth, &sourceHeight};
    for (int i = 0; i < 10; ++i) *f[i] = wordFloat(w[i]);
    // The last word is a plain integer, not the bits of a float.
    rotated = int32_t(w[10]);
}

void NrTextureHold::reset(NrTextureRef* ref) {
    // Retaining first keeps the cell alive when ref is the one already held with a single count.
    if (ref) ref->retain();
    NrTextureRef* old = ref_;
    ref_ = ref;
    if (old) old->release();
}

// ---- NrBitmap --------------------------------------------------------------------------------

NrBitmap::NrBitmap() : NrDisplayObject(kNrBitmap) {
    // -1 marks a size that was not set; getWidth and getHeight then fall back to the frame.
    explicitWidth = -1;
    explicitHeight = -1;
}

NrBitmap::~NrBitmap() {
    // A bitmap dying on the stage leaves its texture's user list, whoever destroys it.
    if (NrTexture* t = texture.live(); t && t->holder) t->holder->unregisterTextureUser(id, t->id);
}

void NrBitmap::setWidth(float value) {
    NrDisplayObject::setWidth(value);
    geometryDirty = 1;
}
void NrBitmap::setHeight(float value) {
    NrDisplayObject::setHeight(value);
    geometryDirty = 1;
}
// An explicit size wins even without a texture. The fallback is the untrimmed texture size, and 0
// once the texture is gone.
float NrBitmap::getWidth() {
    if (explicitWidth != -1) return explicitWidth;
    return texture.live() ? frame.textureWidth : 0;
}
float NrBitmap::getHeight() {
    if (explicitHeight != -1) return explicitHeight;
    return texture.live() ? frame.textureHeight : 0;
}
void NrBitmap::onAddToStage() {
    onStage = 1;
    // Only on-stage bitmaps are listed as users; setTexture keeps to the same rule through
    // onStage, so registrations and removals pair up.
    if (NrTexture* t = texture.live(); t && t->holder) t->holder->registerTextureUser(id, t->id);
}
void NrBitmap::onRemoveFromStage() {
    onStage = 0;
    if (NrTexture* t = texture.live(); t && t->holder) t->holder->unregisterTextureUser(id, t->id);
}
void NrBitmap::measureContentBounds(NrRect& r, bool) { r = {0, 0, getWidth(), getHeight()}; }
void NrBitmap::setSmoothing(bool on) {
    smoothing = on ? 1 : 0;
    NrDisplayObject::setSmoothing(on);
}

void NrBitmap::setScale9Grid(float gx, float gy, float w, float h) {
    // A negative width or height switches the grid off. Zero is accepted and handled when the
    // slices are built.
    if (w < 0 || h < 0) {
        scale9Enabled = 0;
    } else {
        scale9Enabled = 1;
        scale9Grid = {gx, gy, w, h};
    }
    geometryDirty = 1;
    markDirty(this, true);
}

void NrBitmap::setBitmapFillMode(uint32_t mode) {
    fillMode = mode;
    markDirty(this, false);
}

void NrBitmap::setTexture(DisplayListHolder* holder, uint32_t textureId) {
    NrTexture* old = texture.live();
    // Setting the live texture again skips the lookup and the re-registration. Id 0 never takes
    // this shortcut.
    if (!(old && old->id == textureId && textureId != 0)) {
        NrTexture* next = holder ? holder->findTexture(textureId) : nullptr;
        // The old registration is removed while old is still held; reset may drop the last count
        // on its cell.
        if (onStage && old && old->holder) old->holder->unregisterTextureUser(id, old->id);
        texture.reset(next ? next->ref : nullptr);
        if (onStage && next) holder->registerTextureUser(id, next->id);
    }
    markDirty(this, true);
    geometryDirty = 1;
}

// Cuts the bitmap into up to nine quads: corners keep their size, edges stretch along one axis and
// the centre along both. Each quad adds ten floats to drawItems, in NrDrawItem order, hence the
// reserve of 90.
void NrBitmap::updateScale9Items() {
    itemCount = 0;
    drawItems.clear();
    drawItems.reserve(90);
    const NrFrame& f = frame;
    float W = getWidth(), H = getHeight();
    // The trimmed margin is not scaled: a 40-wide texture with a 30-wide bitmap, drawn 100 wide,
    // leaves 90 for destW.
    float destW = W - (f.textureWidth - f.bitmapWidth);
    float destH = H - (f.textureHeight - f.bitmapHeight);
    // The grid is given in untrimmed coordinates, so the trim offset is taken off: grid x 12 with
    // offsetX 2 cuts at 10.
    float sliceLeft = scale9Grid.x - f.offsetX, sliceTop = scale9Grid.y - f.offsetY;
    float left = sliceLeft, centerW = scale9Grid.width;
    // A zero-width centre still needs a source to stretch, so one texel column is taken. At the
    // right edge it steps back inside: bitmapWidth 30 and sliceLeft 30 give left 29 and right 0.
    if (scale9Grid.width == 0) {
        centerW = 1;
        if (sliceLeft >= f.bitmapWidth) left = sliceLeft - 1;
    }
    float top = sliceTop, centerH = scale9Grid.height;
    if (scale9Grid.height == 0) {
        centerH = 1;
        if (sliceTop >= f.bitmapHeight) top = sliceTop - 1;
    }
    float right = f.bitmapWidth - left - centerW;
    float bottom = f.bitmapHeight - top - centerH;
    auto add = [&](float sx, float sy, float sw, float sh, float dx, float dy, float dw, float dh) {
        float v[10] = {sx, sy, sw, sh, dx, dy, dw, dh, f.sourceWidth, f.sourceHeight};
        drawItems.insert(drawItems.end(), v, v + 10);
        ++itemCount;
    };
    // When the fixed borders do not fit the destination, the middle would get a negative size, so
    // the whole bitmap is stretched as one quad.
    if (top + bottom > destH || left + right > destW) {
        add(f.bitmapX, f.bitmapY, f.bitmapWidth, f.bitmapHeight, f.offsetX, f.offsetY, destW,
            destH);
        return;
    }
    // For an untrimmed 30-wide bitmap with its centre at 10 to 20, drawn 100 wide, the columns
    // start at 0, 10 and 90 and are 10, 80 and 10 wide. Destination sizes use sliceLeft rather
    // than left, so the one-texel step back moves only the source.
    const float srcW[3] = {left, centerW, right};
    const float srcX[3] = {f.bitmapX, f.bitmapX + left, f.bitmapX + left + centerW};
    const float dstX[3] = {f.offsetX, f.offsetX + sliceLeft, f.offsetX + destW - right};
    const float dstW[3] = {sliceLeft, destW - sliceLeft - right, right};
    const float srcH[3] = {top, centerH, bottom};
    const float srcY[3] = {f.bitmapY, f.bitmapY + top, f.bitmapY + top + centerH};
    const float dstY[3] = {f.offsetY, f.offsetY + sliceTop, f.offsetY + destH - bottom};
    const float dstH[3] = {sliceTop, destH - sliceTop - bottom, bottom};
    for (int row = 0; row < 3; ++row) {
        // Written as a negated test so that NaN is skipped along with zero and negative sizes.
        if (!(srcH[row] > 0)) continue;
        for (int col = 0; col < 3; ++col) {
            if (!(srcW[col] > 0)) continue;
            add(srcX[col], srcY[row], srcW[col], srcH[row], dstX[col], dstY[row], dstW[col],
                dstH[row]);
        }
    }
    geometryDirty = 0;
}

// ---- NrBitmapBatch ---------------------------------------------------------------------------

NrBitmapBatch::NrBitmapBatch() : NrDisplayObject(kNrBitmapBatch) {}

void NrBitmapBatch::measureContentBounds(NrRect& r, bool) {
    float x0 = 0, y0 = 0;
    // The origin is that of the last item, not the minimum over all items; the size is the
    // explicit one.
    if (!items.empty()) {
        x0 = items.back().item.destX;
        y0 = items.back().item.destY;
    }
    r = {x0, y0, explicitWidth, explicitHeight};
}

void NrBitmapBatch::setSmoothing(bool on) {
    smoothing = on ? 1 : 0;
    NrDisplayObject::setSmoothing(on);
}

void NrBitmapBatch::setDataToBitmapNode(DisplayListHolder* holder, uint32_t textureId,
                                        const uint32_t* words, uint32_t groups) {
    // Old items go first, so a failed texture lookup leaves an empty batch rather than quads of
    // the previous texture.
    items.clear();
    markDirty(this, true);
    NrTexture* t = holder ? holder->findTexture(textureId) : nullptr;
    texture.reset(t ? t->ref : nullptr);
    if (!t) return;
    items.resize(groups);
    for (uint32_t g = 0; g < groups; ++g) {
        items[g].textureId = t->id;
        // Each group is ten words copied straight over an NrDrawItem, so that struct must stay ten
        // floats in this order.
        std::memcpy(static_cast<void*>(&items[g].item), words + size_t(g) * 10, sizeof(NrDrawItem));
    }
}

// ---- NrMesh ----------------------------------------------------------------------------------

NrMesh::NrMesh() : NrDisplayObject(kNrMesh) {
    explicitWidth = -1;
    explicitHeight = -1;
}

// Makes a directly enclosing armature measure again, since its cached box depends on the mesh's
// matrix and vertices. Other parents are left alone.
static void flagArmatureParent(NrDisplayObject* node) {
    if (node->parent && node->parent->kind == kNrArmatureDisplay)
        static_cast<NrArmatureDisplay*>(node->parent)->boundsDirty = 1;
}

void NrMesh::setMatrix(float a, float b, float c, float d, float tx, float ty) {
    NrDisplayObject::setMatrix(a, b, c, d, tx, ty);
    flagArmatureParent(this);
}
void NrMesh::setWidth(float value) {
    NrDisplayObject::setWidth(value);
    geometryDirty = 1;
}
void NrMesh::setHeight(float value) {
    NrDisplayObject::setHeight(value);
    geometryDirty = 1;
}
// Unlike NrBitmap, the fallback is the trimmed bitmap size.
float NrMesh::getWidth() {
    if (explicitWidth != -1) return explicitWidth;
    return texture.live() ? frame.bitmapWidth : 0;
}
float NrMesh::getHeight() {
    if (explicitHeight != -1) return explicitHeight;
    return texture.live() ? frame.bitmapHeight : 0;
}
void NrMesh::measureContentBounds(NrRect& r, bool) { r = {0, 0, getWidth(), getHeight()}; }

void NrMesh::setBitmapDataToMesh(DisplayListHolder* holder, uint32_t textureId) {
    NrTexture* t = holder ? holder->findTexture(textureId) : nullptr;
    texture.reset(t ? t->ref : nullptr);
    geometryDirty = 1;
    markDirty(this, true);
}

void NrMesh::meshDataChanged() {
    markDirty(this, true);
    geometryDirty = 1;
    flagArmatureParent(this);
}
void NrMesh::setVertices(const uint32_t* words, uint32_t n) {
    floatsFromWords(vertices, words, n);
    meshDataChanged();
}
void NrMesh::setUVs(const uint32_t* words, uint32_t n) {
    floatsFromWords(uvs, words, n);
    meshDataChanged();
}
void NrMesh::setIndices(const uint32_t* words, uint32_t n) {
    floatsFromWords(indices, words, n);
    meshDataChanged();
}

// Builds the mesh's single textured item, scaled from texture size to current size. With
// textureWidth 100, bitmapWidth 50 and explicit width 200, kx is 2 and the item is 100 wide.
// Without a live texture the list stays empty and geometryDirty stays set, so a later call can
// build it.
void NrMesh::updateMeshItem() {
    meshItems.clear();
    markDirty(this, true);
    NrTexture* t = texture.live();
    if (!t) return;
    float W = getWidth(), H = getHeight();
    float kx = W / frame.textureWidth, ky = H / frame.textureHeight;
    NrTexturedItem it;
    it.textureId = t->id;
    it.item = {frame.bitmapX,         frame.bitmapY,         frame.bitmapWidth,
               frame.bitmapHeight,    frame.offsetX * kx,    frame.offsetY * ky,
               frame.bitmapWidth * kx, frame.bitmapHeight * ky, frame.sourceWidth,
               frame.sourceHeight};
    meshItems.push_back(it);
    markDirty(this, true);
    geometryDirty = 0;
}

// ---- NrArmatureDisplay -----------------------------------------------------------------------

void NrArmatureDisplay::measureContentBounds(NrRect& r, bool) {
    // The cached box is reused until boundsDirty is raised again.
    if (!boundsDirty) {
        r = cachedBounds;
        return;
    }
    boundsDirty = 0;
    bool any = false;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (NrDisplayObject* child : children) {
        NrRect c;
        if (child->kind == kNrBitmap) {
            auto* b = static_cast<NrBitmap*>(child);
            // Children without a live texture add nothing, and neither do kinds other than bitmap
            // and mesh.
            if (!b->texture.live()) continue;
            c = {0, 0, b->frame.textureWidth, b->frame.textureHeight};
        } else if (child->kind == kNrMesh) {
            auto* m = static_cast<NrMesh*>(child);
            // A mesh is measured by its vertices, stored as x, y pairs; fewer than two floats make
            // no point, and an odd trailing float is ignored.
            if (!m->texture.live() || m->vertices.size() < 2) continue;
            float x0 = 999999, y0 = 999999, x1 = -999999, y1 = -999999;
            for (size_t i = 0; i + 1 < m->vertices.size(); i += 2) {
                x0 = std::min(x0, m->vertices[i]);
                x1 = std::max(x1, m->vertices[i]);
                y0 = std::min(y0, m->vertices[i + 1]);
                y1 = std::max(y1, m->vertices[i + 1]);
            }
            c = {x0, y0, x1 - x0, y1 - y0};
        } else {
            continue;
        }
        // Boxes are joined in the armature's space, so each child's box first goes through its
        // local matrix.
        NrRect t = transformBounds(child->getLocalMatrix(), c);
        // The first box sets the extremes outright; starting from zeros would pull the origin into
        // every result.
        if (!any) {
            minX = t.x;
            minY = t.y;
            maxX = t.x + t.width;
            maxY = t.y + t.height;
            any = true;
        } else {
            minX = std::min(minX, t.x);
            minY = std::min(minY, t.y);
            maxX = std::max(maxX, t.x + t.width);
            maxY = std::max(maxY, t.y + t.height);
        }
    }
    if (!any) {
        minX = r.x;
        minY = r.y;
        maxX = r.width;
        maxY = r.height;
    }
    cachedBounds = {minX, minY, maxX - minX, maxY - minY};
    r = cachedBounds;
}

}  // namespace velto
