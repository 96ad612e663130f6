#pragma once
// The nodes that draw pieces of a texture: NrBitmap (one image, optionally through a scale-9
// grid), NrBitmapBatch (textured quads placed by the script), NrMesh (a texture on a triangle
// mesh) and NrArmatureDisplay (a container sized by its bitmap and mesh children). They prepare
// draw items; the renderer draws them. Called by the decoder and the renderer.
#include <cstdint>
#include <vector>

#include "runtime/render/display/model/display_node.h"
#include "runtime/render/display/model/display_resources.h"

namespace velto {

// Written whole by command 167, in this order.
struct NrFrame {
    float bitmapX = 0, bitmapY = 0, bitmapWidth = 0, bitmapHeight = 0;
    float offsetX = 0, offsetY = 0;
    float textureWidth = 0, textureHeight = 0;
    float sourceWidth = 0, sourceHeight = 0;
    int32_t rotated = 0;
    // The 11 words of the command (10 float words and rotated).
    void setFromWords(const uint32_t* words);
};

struct NrDrawItem {
    float sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    float destX = 0, destY = 0, destWidth = 0, destHeight = 0;
    float textureWidth = 0, textureHeight = 0;
};

struct NrTexturedItem {
    uint32_t textureId = 0;
    NrDrawItem item;
};

// A texture cell held by a node: live() is the texture while its record exists.
class NrTextureHold {
public:
    NrTextureHold() = default;
    ~NrTextureHold() { reset(nullptr); }
    NrTextureHold(const NrTextureHold&) = delete;
    NrTextureHold& operator=(const NrTextureHold&) = delete;
    // Takes a count on ref (may be null) and drops the old one.
    void reset(NrTextureRef* ref);
    NrTextureRef* cell() const { return ref_; }
    NrTexture* live() const { return ref_ ? ref_->texture : nullptr; }

private:
    NrTextureRef* ref_ = nullptr;
};

class NrBitmap : public NrDisplayObject {
public:
    NrBitmap();
    ~NrBitmap() override;

    void setWidth(float value) override;
    void setHeight(float value) override;
    float getWidth() override;
    float getHeight() override;
    void onAddToStage() override;
    void onRemoveFromStage() override;
    void measureContentBounds(NrRect& r, bool subtractAnchor) override;
    NrFrame* frameRecord() override { return &frame; }
    void setSmoothing(bool on) override;

    void setScale9Grid(float x, float y, float w, float h);  // 124
    void setBitmapFillMode(uint32_t mode);                    // 150
    void setTexture(DisplayListHolder* holder, uint32_t textureId);  // 168
    // Rebuilds drawItems from the grid (the renderer calls it while geometryDirty).
    void updateScale9Items();

    NrTextureHold texture;
    NrFrame frame;
    NrRect scale9Grid;
    uint8_t scale9Enabled = 0;
    uint8_t smoothing = 1;
    std::vector<float> drawItems;  // 10 per NrDrawItem
    uint8_t geometryDirty = 1;
    uint32_t itemCount = 0;
    uint32_t fillMode = 0;  // 0 scale, 1 repeat, 2 clip
};

class NrBitmapBatch : public NrDisplayObject {
public:
    NrBitmapBatch();
    void measureContentBounds(NrRect& r, bool subtractAnchor) override;
    void setSmoothing(bool on) override;
    // Groups of 10 floats (values may be unaligned words), kept only with a live texture. 171
    void setDataToBitmapNode(DisplayListHolder* holder, uint32_t textureId, const uint32_t* words,
                             uint32_t groups);

    NrTextureHold texture;
    std::vector<NrTexturedItem> items;
    uint8_t smoothing = 1;
};

class NrMesh : public NrDisplayObject {
public:
    NrMesh();
    void setMatrix(float a, float b, float c, float d, float tx, float ty) override;
    void setWidth(float value) override;
    void setHeight(float value) override;
    float getWidth() override;
    float getHeight() override;
    void measureContentBounds(NrRect& r, bool subtractAnchor) override;
    NrFrame* frameRecord() override { return &frame; }

    void setBitmapDataToMesh(DisplayListHolder* holder, uint32_t textureId);  // 169
    void setVertices(const uint32_t* floatWords, uint32_t n);  // 144
    void setUVs(const uint32_t* floatWords, uint32_t n);       // 145
    void setIndices(const uint32_t* floatWords, uint32_t n);   // 146 (indices as float values)
    void updateMeshItem();

    std::vector<float> vertices, uvs, indices;
    NrTextureHold texture;
    NrFrame frame;
    std::vector<NrTexturedItem> meshItems;
    uint8_t geometryDirty = 1;

private:
    void meshDataChanged();
};

class NrArmatureDisplay : public NrContainer {
public:
    NrArmatureDisplay() : NrContainer(kNrArmatureDisplay) {}
    void measureContentBounds(NrRect& r, bool subtractAnchor) override;

    uint8_t boundsDirty = 1;
    NrRect cachedBounds;
};

}  // namespace velto
