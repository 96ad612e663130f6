#pragma once
// The display list's node model: the record every node shares, the containers with their tree
// operations, the transform and appearance setters with their dirty marking, and the matrix and
// bounds queries the renderer reads. The command decoder looks nodes up by id in nodeTable and
// calls one operation per command (the command number is given beside it); the script's node
// handle owns each node and destroys it through destroyNode. Calls the logger and the resources
// of display_resources.h; main thread only.
#include <cstdint>
#include <vector>

#include "runtime/core/util/id_table.h"
#include "runtime/render/display/model/display_geometry.h"

namespace velto {

class NrDisplayObject;
class NrContainer;
class NrShape;
struct NrFilterData;
struct NrFrame;
class DisplayListHolder;

// Kind words; bit 8 marks a container.
enum NrNodeKind : uint32_t {
    kNrBitmap = 1,
    kNrTextField = 2,
    kNrShape = 3,
    kNrParticleSystem = 4,
    kNrBitmapBatch = 5,
    kNrMesh = 6,
    kNrContainer = 256,
    kNrSprite = 257,
    kNrArmatureDisplay = 258,
};
inline bool isContainerKind(uint32_t kind) { return (kind & 0x100) != 0; }

// The part of the script's node handle that the model touches: destroyNode clears node so the
// handle never reaches a dead node. The script class's native derives from it.
struct NrNodeLink {
    NrDisplayObject* node = nullptr;
};

// The renderer's cache object for cacheAsBitmap; the renderer derives from it. Released through
// releaseCacheTarget (display_resources.h).
struct NrRenderTarget;
struct NrCacheTarget {
    virtual ~NrCacheTarget() = default;
    NrRenderTarget* target = nullptr;
};

// Every node: added to nodeTable by the constructor, removed by the destructor.
IdTable& nodeTable();
inline NrDisplayObject* findNode(uint32_t id) { return nodeTable().getAs<NrDisplayObject>(id); }

// Tree walks stop at this many levels (one ERROR line per process) instead of exhausting the
// stack on a chain a script built to be deep.
constexpr int kNrMaxTreeDepth = 1000;

// Filters a node keeps. Every filter past a cheap single one costs an offscreen target the size
// of the node's bounds each frame (up to 4096 x 4096, 64 MB), and all of a node's targets live
// until the frame is replayed. Eight covers what games stack on one node (a glow, a drop shadow,
// a colour matrix and a blur, which is two filter records) with room to spare.
constexpr uint32_t kNrMaxNodeFilters = 8;

class NrDisplayObject {
public:
    explicit NrDisplayObject(uint32_t kind);
    NrDisplayObject(const NrDisplayObject&) = delete;
    NrDisplayObject& operator=(const NrDisplayObject&) = delete;
    virtual ~NrDisplayObject();

    // Virtual operations.
    virtual void setMatrix(float a, float b, float c, float d, float tx, float ty);  // 125
    virtual void setWidth(float value);                                           // 114
    virtual void setHeight(float value);                                          // 115
    virtual float getWidth();
    virtual float getHeight();
    virtual void setSortableChildren(bool flag);                                  // 178
    virtual void onAddToStage();
    virtual void onRemoveFromStage();
    virtual void measureContentBounds(NrRect& r, bool subtractAnchor);
    virtual void measureChildrenBounds(NrRect& r);
    // The frame record command 167 writes, or null for kinds without one.
    virtual NrFrame* frameRecord() { return nullptr; }

    // Transform and appearance setters.
    void setX(float v);                 // 101
    void setY(float v);                 // 102
    void setRotation(float degrees);    // 103
    void setScaleX(float v);            // 104
    void setScaleY(float v);            // 105
    void setSkewX(float degrees);       // 106
    void setSkewY(float degrees);       // 107
    void setAlpha(float v);             // 108
    void setAnchorOffsetX(float v);     // 116
    void setAnchorOffsetY(float v);     // 117
    void setVisible(bool v);            // 118
    void setBlendMode(uint32_t mode);   // 126
    void setMaskRect(float x, float y, float w, float h);    // 127
    void setScrollRect(float x, float y, float w, float h);  // 128
    void setMask(int32_t maskId);       // 131 (-1 = none)
    // 134; at most kNrMaxNodeFilters entries: the first ones, with an ERROR line past them.
    void setFilters(const uint32_t* filterIds, uint32_t count);
    void setCacheAsBitmap(bool on);     // 135
    void setZIndex(float v);            // 176
    void setTint(uint32_t rgb);         // 179
    virtual void setSmoothing(bool on); // 180 (stored by bitmaps and batches; marks every kind)

    // Queries for the renderer and the service API.
    const NrMatrix& getLocalMatrix();
    const NrMatrix& getWorldMatrix();
    bool scrollRectSet() const { return scrollRect.width > 0 || scrollRect.height > 0; }
    NrContainer* parentContainer() const { return parent; }
    bool isContainer() const { return isContainerKind(kind); }

    // Record fields, public: the decoder, the renderer and the tests read them in place.
    uint32_t kind;
    uint32_t id = 0;
    NrNodeLink* handle = nullptr;
    uint8_t visible = 1;
    float explicitWidth = 0, explicitHeight = 0;
    float x = 0, y = 0;
    float rotation = 0;
    float scaleX = 1, scaleY = 1;
    float skewX = 0, skewY = 0;
    float skewXDegrees = 0, skewYDegrees = 0;
    float anchorOffsetX = 0, anchorOffsetY = 0;
    float alpha = 1;
    uint32_t blendMode = 0;
    NrRect maskRect, scrollRect;
    NrDisplayObject* mask = nullptr;
    NrDisplayObject* maskedNode = nullptr;
    std::vector<NrFilterData*> filters;
    int32_t depth = 0;
    NrContainer* parent = nullptr;
    uint8_t cacheAsBitmap = 0;
    uint8_t dirty = 0;
    NrCacheTarget* cacheTarget = nullptr;
    uint8_t matrixDirty = 0;
    NrMatrix matrix;
    uint8_t hasTransform = 0;
    float zIndex = 0;
    uint8_t sortableChildren = 0;
    uint32_t tint = 0xFFFFFF;
    uint8_t onStage = 0;
    NrMatrix worldMatrix, inverseWorldMatrix, scratchMatrix;
    NrRect scratchBounds;
    uint32_t childSortMode = 0;
    // A sprite's inner shape: owned by the sprite, never a child, never destroyed by id.
    bool isInnerShape = false;

protected:
    void updateHasTransform();
};

class NrContainer : public NrDisplayObject {
public:
    explicit NrContainer(uint32_t kind = kNrContainer) : NrDisplayObject(kind) {}
    ~NrContainer() override;

    void setSortableChildren(bool flag) override;
    void onAddToStage() override;
    void onRemoveFromStage() override;
    void measureChildrenBounds(NrRect& r) override;

    void removeChild(NrDisplayObject* child);  // 2
    // A child with a parent leaves it first; the container itself, one of its ancestors and a
    // sprite's inner shape are refused (false, ERROR line).
    bool addChildAt(NrDisplayObject* child, int32_t index);  // 3
    void swapChild(int32_t i, int32_t j);      // 4
    void setChildrenSortMode(uint32_t mode);   // 5
    void sortChildren();                       // 177

    // Moves child to its place among y-sorted siblings (sort modes 1 and 2).
    void repositionChild(NrDisplayObject* child);

    std::vector<NrDisplayObject*> children;
};

class NrSprite : public NrContainer {
public:
    NrSprite();
    ~NrSprite() override;
    void measureContentBounds(NrRect& r, bool subtractAnchor) override;

    uint32_t ownerId = 0;
    NrShape* innerShape = nullptr;
};

// Marks node (when markSelf), then its ancestors up to the first dirty one, then the node it
// masks and that node's ancestors the same way.
void markDirty(NrDisplayObject* node, bool markSelf);

// Destroys the node of id (nothing when absent or an inner shape): unregisters a bitmap from
// its texture, clears the handle's link, deletes. holder may be null. 140 and the release queue.
bool destroyNode(uint32_t id, DisplayListHolder* holder);

// The node for a creation type of the script's NrNode, or null for a type without a class here:
// 0 container, 1 bitmap, 7 text field, 8 shape, 9 sprite, 11 bitmap batch, 12 mesh, 13 root
// container (becomes holder's root, on stage), 14 armature display. Type 10, the particle
// system, is made by its own module (particle_system.h).
NrDisplayObject* makeNodeForType(int32_t type, DisplayListHolder* holder);

// Queries of the service API and the renderer.
NrMatrix getRelativeMatrix(NrDisplayObject* node, NrDisplayObject* ancestor, NrMatrix m);
void globalToLocal(NrDisplayObject* node, float x, float y, float& outX, float& outY);
void localToGlobal(NrDisplayObject* node, float x, float y, float& outX, float& outY);
NrRect measureBounds(NrDisplayObject* node, bool subtractAnchor);

}  // namespace velto
