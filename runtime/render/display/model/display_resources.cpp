/*
 * Keeps the textures, filters and render targets that display nodes draw with, finds them by id,
 * and cuts the links to a resource before deleting it. Textures belong to one holder, while
 * filters, render targets and custom fonts are shared by the whole process. Resources dropped
 * while a frame may still need them wait in the holder's release queue until flushReleaseQueue
 * works it off. Filter uniforms need a fixed order of calls: names create the slots, a full value
 * array gives each slot its range, and only then can single uniforms be overwritten.
 */
#include "runtime/render/display/model/display_resources.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/logger.h"
#include "runtime/render/display/model/display_geometry.h"

namespace velto {

namespace {
// Not owned. releaseCacheTarget reads it to choose between queueing a target and destroying it at
// once.
DisplayListHolder* gCurrentHolder = nullptr;

std::map<std::string, std::string>& customFonts() {
    static std::map<std::string, std::string> fonts;
    return fonts;
}
}  // namespace

// ---- textures --------------------------------------------------------------------------------

void NrTextureRef::release() {
    // The cell may be gone after this call, so a caller must not touch it again unless it holds
    // another reference.
    if (--count == 0) delete this;
}

// The bytes are copied, so the caller's buffer is not needed afterwards. Null or empty input still
// records the size, level and format, with no data.
void NrTexture::addCompressedTextureData(const uint8_t* bytes, uint64_t byteLength, int32_t width,
                                         int32_t height, int32_t level, int32_t internalFormat) {
    auto data = std::make_unique<NrCompressedTexture>();
    if (bytes && byteLength) data->data.assign(bytes, bytes + byteLength);
    data->width = width;
    data->height = height;
    data->level = level;
    data->internalFormat = internalFormat;
    compressedData = std::move(data);
    sourceKind = 2;
    sourceId = 0;
}

void destroyTextureRecord(NrTexture* texture) {
    if (!texture) return;
    // Users are kept as node ids, not pointers, so a node that has died in the meantime is simply
    // not found. The others are marked dirty so that they don't keep showing the old picture.
    for (uint32_t nodeId : texture->users)
        if (NrDisplayObject* node = findNode(nodeId)) markDirty(node, true);
    if (texture->holder) texture->holder->textureTable.remove(texture->id);
    if (texture->glTexture) texture->glTexture->release();
    texture->glTexture = nullptr;
    texture->compressedData.reset();
    texture->users.clear();
    NrTextureRef* ref = texture->ref;
    texture->ref = nullptr;
    if (ref) {
        // The cell can outlive the record through other references. Clearing its pointer first
        // lets those owners see null instead of a deleted record.
        ref->texture = nullptr;
        ref->release();
    }
    delete texture;
}

// ---- holder ----------------------------------------------------------------------------------

DisplayListHolder::DisplayListHolder() { releaseQueue.holder = this; }

DisplayListHolder::~DisplayListHolder() {
    flushReleaseQueue();
    // The texture records this holder made end with it: a later holder starts its own table, so
    // ids the script still holds must not reach records nobody can dispose of any more.
    for (uint64_t i = 1; i <= textureTable.length(); ++i)
        destroyTextureRecord(textureTable.getAs<NrTexture>(uint32_t(i)));
    // A newer holder may already be current, and its registration must survive the end of this
    // one.
    if (gCurrentHolder == this) gCurrentHolder = nullptr;
}

DisplayListHolder* DisplayListHolder::current() { return gCurrentHolder; }
void DisplayListHolder::setCurrent(DisplayListHolder* holder) { gCurrentHolder = holder; }

// Record and cell point at each other, and destroyTextureRecord undoes both links. The caller gets
// the cell, not the record, so it can notice when the record ends.
NrTextureRef* DisplayListHolder::createTextureRecord() {
    auto* texture = new NrTexture();
    texture->ref = new NrTextureRef();
    texture->ref->texture = texture;
    texture->holder = this;
    texture->id = textureTable.add(texture);
    texture->ref->retain();
    return texture->ref;
}

void DisplayListHolder::setSourceToNativeBitmapData(uint32_t textureId, int32_t kind,
                                                    int32_t sourceId) {
    NrTexture* t = findTexture(textureId);
    if (!t) return;
    if (kind == -1) {
        t->sourceKind = -1;
        t->sourceId = -1;
    } else if (kind == 3) {
        // Kind 3 only links another id; the record's own source kind and id stay as they were.
        t->linkedId = sourceId;
    } else {
        t->sourceKind = kind;
        t->sourceId = sourceId;
    }
}

// Destroys the record at once, in contrast to queueTexture, which waits for the next flush.
void DisplayListHolder::releaseTexture(uint32_t textureId) {
    destroyTextureRecord(findTexture(textureId));
}

// Duplicates are kept: a node registered twice is listed twice, and unregisterTextureUser removes
// one entry per call.
void DisplayListHolder::registerTextureUser(uint32_t nodeId, uint32_t textureId) {
    if (NrTexture* t = findTexture(textureId)) t->users.push_back(nodeId);
}

void DisplayListHolder::unregisterTextureUser(uint32_t nodeId, uint32_t textureId) {
    NrTexture* t = findTexture(textureId);
    if (!t) return;
    auto it = std::find(t->users.begin(), t->users.end(), nodeId);
    if (it != t->users.end()) t->users.erase(it);
}

void DisplayListHolder::queueTexture(NrTextureRef* ref) {
    if (!ref) return;
    // The queue holds its own reference, so the cell lasts until the flush. If one cell is queued
    // twice, the second entry finds a null texture and destroys nothing.
    ref->retain();
    releaseQueue.textures.push_back(ref);
}

void DisplayListHolder::flushReleaseQueue() {
    // Each list is taken out before it is worked off: a destructor may queue more.
    std::vector<NrTextureRef*> textures;
    textures.swap(releaseQueue.textures);
    for (NrTextureRef* ref : textures) {
        // The cell's own record, whichever holder made it: looking its id up here could reach a
        // record a newer holder keeps under the same id.
        ref->retain();
        destroyTextureRecord(ref->texture);
        ref->release();
        // Two releases: one for the retain above, one for the reference queueTexture took.
        ref->release();
    }
    std::vector<uint32_t> ids;
    ids.swap(releaseQueue.nodeIds);
    for (uint32_t id : ids) destroyNode(id, this);
    // Without this clear, the swap would put the node ids just handled into the filter queue.
    ids.clear();
    ids.swap(releaseQueue.filterIds);
    for (uint32_t id : ids) destroyFilter(id);
    ids.clear();
    // Taken out last, so targets that are queued on this holder while its nodes are destroyed
    // still go in this flush.
    ids.swap(releaseQueue.renderTargetIds);
    for (uint32_t id : ids) destroyRenderTarget(id);
}

// ---- filters ---------------------------------------------------------------------------------

IdTable& filterTable() {
    static IdTable table;
    return table;
}

NrFilterData::NrFilterData() { id = filterTable().add(this); }
NrFilterData::~NrFilterData() { filterTable().remove(id); }

void NrFilterData::setFilterPadding(float top, float bottom, float left, float right) {
    paddingTop = top;
    paddingBottom = bottom;
    paddingLeft = left;
    paddingRight = right;
    hasPadding = (top != 0 || bottom != 0 || left != 0 || right != 0) ? 1 : 0;
}

void NrFilterData::setDataToFilter(uint32_t t, std::string vertex, std::string fragment,
                                   const std::string& names) {
    type = t;
    vertexSource = std::move(vertex);
    fragmentSource = std::move(fragment);
    parseUniformNames(names);
}

void NrFilterData::parseUniformNames(const std::string& names) {
    // An empty list keeps the slots and name index of the earlier call.
    if (names.empty()) return;
    uniformSlots.clear();
    uniformIndex.clear();
    size_t start = 0;
    // Each name must end with a space: "a b " gives a slot 0 and b slot 1. New slots have length 0
    // until setUniformValues runs.
    for (size_t space; (space = names.find(' ', start)) != std::string::npos; start = space + 1) {
        uniformIndex[names.substr(start, space - start)] = uint32_t(uniformSlots.size());
        uniformSlots.push_back({});
    }
}

void NrFilterData::setUniformValues(const void* doubles, uint32_t n) {
    // The first call fixes the array length; later calls must pass the same count or they change
    // nothing.
    if (!hasUniformValues) {
        uniformValues.assign(n, 0.0);
        hasUniformValues = true;
    } else if (uniformValues.size() != n) {
        nativeLog(LogError, "%s", "filter uniform data length error !");
        return;
    }
    if (n) std::memcpy(uniformValues.data(), doubles, size_t(n) * sizeof(double));
    // Each uniform's group is its value count, then the values. The walk stays inside the n
    // values: a count that is negative, not a number or runs past them gives its slot length 0,
    // so a later single-uniform update and the renderer never reach beyond the array.
    uint64_t p = 0;
    // With two slots and the values 2, 0.5, 0.7, 1, 3, the first slot becomes offset 1, length 2,
    // and the second offset 4, length 1.
    for (NrUniformSlot& slot : uniformSlots) {
        if (p >= n) {
            slot = {uint32_t(std::min<uint64_t>(p, n)), 0};
            continue;
        }
        double c = uniformValues[size_t(p)];
        int64_t count = saturatingInt32(c);
        if (count < 0 || uint64_t(count) > n - p - 1) {
            slot = {uint32_t(p + 1), 0};
            // Ends the walk: where the next group starts is unknown, so the remaining slots get
            // length 0 too.
            p = n;
            continue;
        }
        slot = {uint32_t(p + 1), uint32_t(count)};
        p += uint64_t(count) + 1;
    }
}

void NrFilterData::setUniform(int32_t slotIndex, const void* doubles, uint32_t n) {
    if (slotIndex < 0 || size_t(slotIndex) >= uniformSlots.size()) return;
    const NrUniformSlot& slot = uniformSlots[size_t(slotIndex)];
    // The length must match exactly, since a longer write would run into the next uniform's group.
    if (slot.count != n) return;
    if (uint64_t(slot.offset) + n > uniformValues.size()) return;
    if (n) std::memcpy(uniformValues.data() + slot.offset, doubles, size_t(n) * sizeof(double));
}

void destroyFilter(uint32_t id) {
    NrFilterData* filter = findFilter(id);
    if (!filter) return;
    if (filter->owner) filter->owner->filterData = nullptr;
    IdTable& nodes = nodeTable();
    // A filter doesn't know which nodes use it, so the whole node table is searched. Entries are
    // set to null rather than erased, so code that walks a node's filters must expect null.
    for (uint64_t i = 1; i <= nodes.length(); ++i)
        if (NrDisplayObject* node = nodes.getAs<NrDisplayObject>(uint32_t(i)))
            for (NrFilterData*& f : node->filters)
                if (f == filter) f = nullptr;
    delete filter;
}

// ---- render targets --------------------------------------------------------------------------

IdTable& renderTargetTable() {
    static IdTable table;
    return table;
}

NrRenderTarget::NrRenderTarget() { id = renderTargetTable().add(this); }
NrRenderTarget::~NrRenderTarget() { renderTargetTable().remove(id); }

void destroyRenderTarget(uint32_t id) {
    auto* target = renderTargetTable().getAs<NrRenderTarget>(id);
    if (!target) return;
    if (target->owner) target->owner->renderTarget = nullptr;
    delete target;
}

void releaseCacheTarget(NrCacheTarget* cache) {
    if (!cache) return;
    if (NrRenderTarget* target = cache->target) {
        // Queueing keeps the target alive for a frame that has already drawn with it. Only the id
        // is queued, and destroyRenderTarget ignores an id that no longer exists.
        if (DisplayListHolder* holder = DisplayListHolder::current())
            holder->queueRenderTarget(target->id);
        else
            destroyRenderTarget(target->id);
    }
    delete cache;
}

// ---- custom fonts ----------------------------------------------------------------------------

void setCustomFont(const std::string& name, const std::string& path) { customFonts()[name] = path; }

// The result refers either to the argument itself or to the stored path, so it must not be kept
// beyond the argument's life or a clearCustomFonts call.
const std::string& resolveCustomFont(const std::string& family) {
    auto it = customFonts().find(family);
    return it == customFonts().end() ? family : it->second;
}

void clearCustomFonts() { customFonts().clear(); }

}  // namespace velto
