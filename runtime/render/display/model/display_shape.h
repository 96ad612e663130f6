#pragma once
// NrShape: vector graphics recorded by the script's graphics calls as fill and stroke records
// with flat float paths, with the bounds of what was drawn tracked on every command. A sprite's
// graphics go to its inner shape. The renderer rasterises the records; called by the decoder.
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/render/display/model/display_node.h"

namespace velto {

enum NrPathCommand : uint32_t { kNrMoveTo = 1, kNrLineTo = 2, kNrQuadTo = 3, kNrCubicTo = 4 };
enum NrRecordKind : uint32_t { kNrSolidFill = 1, kNrGradientFill = 2, kNrStroke = 3 };

struct NrGraphicsRecord {
    explicit NrGraphicsRecord(uint32_t kind) : recordKind(kind) {}
    virtual ~NrGraphicsRecord() = default;
    uint32_t recordKind;
    float lastX = 0, lastY = 0;
    std::vector<float> path;
};
struct NrSolidFillRecord : NrGraphicsRecord {
    NrSolidFillRecord() : NrGraphicsRecord(kNrSolidFill) {}
    uint32_t color = 0;
};
struct NrGradientFillRecord : NrGraphicsRecord {
    NrGradientFillRecord() : NrGraphicsRecord(kNrGradientFill) {}
    uint32_t gradientType = 0;  // 0 linear, otherwise radial
    std::vector<uint32_t> data;  // 6 matrix floats, then (ratio float, colour) per stop
};
struct NrStrokeRecord : NrGraphicsRecord {
    NrStrokeRecord() : NrGraphicsRecord(kNrStroke) {}
    int32_t thickness = 0;
    uint32_t color = 0;
};

// The shape's counted raster; the renderer derives from it.
struct NrRasterTexture {
    virtual ~NrRasterTexture() = default;
    uint32_t count = 1;
    void release() { if (--count == 0) delete this; }
};

// 0xRRGGBB and alpha to the records' 0xRRGGBBAA.
uint32_t packGraphicsColor(uint32_t rgb, float alpha);

class NrShape : public NrDisplayObject {
public:
    NrShape();
    ~NrShape() override;
    void measureContentBounds(NrRect& r, bool subtractAnchor) override;

    void setBeginFill(uint32_t rgb, float alpha);                            // 152
    // words: 6 matrix floats then stops × (ratio, colour).                   153
    void setBeginGradientFill(uint32_t type, const uint32_t* words, uint32_t stops);
    void setEndFill();                                                      // 154
    void setLineStyle(int32_t thickness, uint32_t rgb, float alpha);         // 155
    void setDrawRect(float x, float y, float w, float h);                   // 156
    void setDrawRoundRect(float x, float y, float w, float h, float ew, float eh);  // 157
    void addCircle(float x, float y, float r);                              // 158
    void setDrawEllipse(float x, float y, float w, float h);                // 159
    void setMoveTo(float x, float y);                                       // 160
    void setLineTo(float x, float y);                                       // 161
    void setCurveTo(float cx, float cy, float x, float y);                  // 162
    void setCubicCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y);  // 163
    void setDrawArc(float x, float y, float r, float start, float end, bool anticlockwise);  // 164
    void setGraphicsClear();                                                // 165
    void disposeGraphicsData();                                             // 148

    uint32_t ownerId = 0;
    NrRect contentBounds;
    uint8_t graphicsVisible = 1;
    NrRasterTexture* rasterTexture = nullptr;
    uint32_t graphicsDirty = 0;
    NrGraphicsRecord* currentFill = nullptr;
    NrGraphicsRecord* currentStroke = nullptr;
    float penX = 0, penY = 0;
    float minX = 4096, minY = 4096, maxX = -4096, maxY = -4096;
    int32_t strokeExpandBefore = 0, strokeExpandAfter = 0;
    uint8_t penInBounds = 1;
    std::vector<std::unique_ptr<NrGraphicsRecord>> records;

private:
    template <class F>
    void eachCurrent(F f);
    void changed();
    void include(float px, float py);
    void extendPen(float px, float py);
    void rectPath(NrGraphicsRecord& rec, float x, float y, float w, float h);
    void roundRectPath(NrGraphicsRecord& rec, float x, float y, float w, float h, float ew,
                       float eh);
    void arcBounds(float cx, float cy, float r, float s, float e);
};

// Appends an arc of cubic segments (moving to its start when lastX/lastY are elsewhere).
void appendArc(NrGraphicsRecord& rec, float cx, float cy, float rx, float ry, double start,
               double end, bool anticlockwise);

}  // namespace velto
