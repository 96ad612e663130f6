#pragma once
// What nodes reference besides nodes: textures (behind the script's NativeBitmapData), filter
// data (NativeFilter) and render targets (NativeRenderBuffer), the list of bitmaps on the stage
// that show each texture, and the release queue through which whatever a script drops is
// destroyed only after the renderer has finished the frame that may still use it. The
// DisplayListHolder ties the root, the queue and the texture table together; nrInit makes it,
// shutdown deletes it, and the texture records it made die with it. Called by the script
// classes' natives, the command decoder and the renderer's flush; main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/core/util/id_table.h"
#include "runtime/render/display/model/display_node.h"

namespace velto {

struct NrTexture;
class DisplayListHolder;

// A counted cell naming a texture; the texture holds one count from its creation, and every node
// or native holding the cell one more. The last count frees the cell, never the texture.
struct NrTextureRef {
    NrTexture* texture = nullptr;
    uint32_t count = 1;
    void retain() { ++count; }
    void release();  // frees the cell at 0
};

struct NrCompressedTexture {
    std::vector<uint8_t> data;
    int32_t width = 0, height = 0, level = 0, internalFormat = 0;
};

// The part of the script's NativeBitmapData native that the model touches.
struct NrTextureOwnerLink {
    NrTextureRef* textureRef = nullptr;
};

// The renderer's GL texture for an NrTexture, counted; the renderer derives from it.
struct NrGpuTexture {
    virtual ~NrGpuTexture() = default;
    uint32_t count = 1;
    void release() { if (--count == 0) delete this; }
};

struct NrTexture {
    NrTextureRef* ref = nullptr;
    int32_t sourceKind = -1;  // -1 none, 0 image, 1 render target, 2 compressed data
    int32_t sourceId = -1;
    NrGpuTexture* glTexture = nullptr;
    NrTextureOwnerLink* owner = nullptr;
    uint32_t id = 0;
    int32_t linkedId = -1;    // the alpha mask of a compressed texture (command 166 kind 3)
    std::unique_ptr<NrCompressedTexture> compressedData;
    std::vector<uint32_t> users;  // the bitmaps on the stage that show it
    DisplayListHolder* holder = nullptr;  // whose table holds it

    void addCompressedTextureData(const uint8_t* bytes, uint64_t byteLength, int32_t width,
                                  int32_t height, int32_t level, int32_t internalFormat);
};

// The part of the script's NativeFilter native that the model touches.
struct NrFilterData;
struct NrFilterOwnerLink {
    NrFilterData* filterData = nullptr;
};

struct NrUniformSlot {
    uint32_t offset = 0;
    uint32_t count = 0;
};

struct NrFilterData {
    NrFilterData();   // takes an id in filterTable
    ~NrFilterData();  // frees it
    NrFilterData(const NrFilterData&) = delete;
    NrFilterData& operator=(const NrFilterData&) = delete;

    void setFilterPadding(float top, float bottom, float left, float right);  // 136
    // Type, both sources and the uniform names (each followed by one space).       174
    void setDataToFilter(uint32_t type, std::string vertex, std::string fragment,
                         const std::string& names);
    // n values; doubles may be unaligned (they are copied).                        175
    void setUniformValues(const void* doubles, uint32_t n);
    // One slot's values, taken only when the slot's count is n.                    173
    void setUniform(int32_t slot, const void* doubles, uint32_t n);
    void parseUniformNames(const std::string& names);

    uint32_t id = 0;
    NrFilterOwnerLink* owner = nullptr;
    float paddingTop = 0, paddingBottom = 0, paddingLeft = 0, paddingRight = 0;
    uint8_t hasPadding = 0;
    uint32_t type = 0;  // 1 colour transform, 2 blur, 3 glow, 4 custom
    std::string vertexSource, fragmentSource;
    void* rendererData = nullptr;  // the renderer's, for its filter drawing
    std::vector<double> uniformValues;  // empty until the first 175
    bool hasUniformValues = false;
    std::vector<NrUniformSlot> uniformSlots;
    std::unordered_map<std::string, uint32_t> uniformIndex;
};

IdTable& filterTable();
inline NrFilterData* findFilter(uint32_t id) { return filterTable().getAs<NrFilterData>(id); }
// 142 and the release queue; nothing when id names no filter.
void destroyFilter(uint32_t id);

// A render target: the renderer derives from it and keeps its GL objects there.
struct NrRenderTargetOwnerLink;
struct NrRenderTarget {
    NrRenderTarget();           // takes an id in renderTargetTable
    virtual ~NrRenderTarget();  // frees it; the renderer's subclass releases its GL objects
    NrRenderTarget(const NrRenderTarget&) = delete;
    NrRenderTarget& operator=(const NrRenderTarget&) = delete;
    uint32_t id = 0;
    NrRenderTargetOwnerLink* owner = nullptr;
};
struct NrRenderTargetOwnerLink {
    NrRenderTarget* renderTarget = nullptr;
};
IdTable& renderTargetTable();
void destroyRenderTarget(uint32_t id);
// setCacheAsBitmap off and the node destructor: the target goes to the queue (or now without a
// holder); the cache object is freed.
void releaseCacheTarget(NrCacheTarget* cache);

struct NrReleaseQueue {
    std::vector<NrTextureRef*> textures;  // each holding one count
    std::vector<uint32_t> nodeIds, filterIds, renderTargetIds;
    DisplayListHolder* holder = nullptr;
};

class DisplayListHolder {
public:
    DisplayListHolder();
    // Works off the queue, then destroys every texture record still in its table; becomes no
    // longer current.
    ~DisplayListHolder();
    DisplayListHolder(const DisplayListHolder&) = delete;
    DisplayListHolder& operator=(const DisplayListHolder&) = delete;

    // The process's holder, or null before nrInit and after shutdown.
    static DisplayListHolder* current();
    static void setCurrent(DisplayListHolder* holder);

    // A new texture record; returns its cell with one more count for the caller.
    NrTextureRef* createTextureRecord();
    NrTexture* findTexture(uint32_t id) const { return textureTable.getAs<NrTexture>(id); }
    // 166: kind -1 clears the source, kind 3 sets linkedId, any other kind sets the source.
    void setSourceToNativeBitmapData(uint32_t textureId, int32_t kind, int32_t sourceId);
    // 172: marks the bitmaps that show it, destroys the record.
    void releaseTexture(uint32_t textureId);
    void registerTextureUser(uint32_t nodeId, uint32_t textureId);
    void unregisterTextureUser(uint32_t nodeId, uint32_t textureId);

    // Finalised natives: queued here, destroyed by flushReleaseQueue.
    void queueTexture(NrTextureRef* ref);  // takes one more count
    void queueNode(uint32_t id) { releaseQueue.nodeIds.push_back(id); }
    void queueFilter(uint32_t id) { releaseQueue.filterIds.push_back(id); }
    void queueRenderTarget(uint32_t id) { releaseQueue.renderTargetIds.push_back(id); }
    // After the renderer's frame (and from the destructor): textures, nodes, filters, targets.
    void flushReleaseQueue();

    NrContainer* root = nullptr;
    NrReleaseQueue releaseQueue;
    IdTable textureTable;
};

// Destroys one texture record whatever its holder: users marked, id freed, GL texture and data
// dropped, the cell left naming nothing.
void destroyTextureRecord(NrTexture* texture);

// nrSetCustomFont's map from font name to font file path; shutdown clears it.
void setCustomFont(const std::string& name, const std::string& path);
const std::string& resolveCustomFont(const std::string& family);
void clearCustomFonts();

}  // namespace velto
