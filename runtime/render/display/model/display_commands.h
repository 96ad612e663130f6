#pragma once
// The display command buffer's word layout: the command ids, and how many words each command
// takes at a given place in a buffer. The decoder (NativeRender::applyCommandBuffer) frames every
// command with it before it reads an argument, so no command reads past the words in use; the
// benchmark, the fuzz target and the tests share it.
#include <cstdint>

namespace velto {

namespace display_cmd {
enum : int32_t {
    kRemoveChild = 2, kAddChildAt = 3, kSwapChild = 4, kSetChildrenSortMode = 5,
    kSetX = 101, kSetY = 102, kSetRotation = 103, kSetScaleX = 104, kSetScaleY = 105,
    kSetSkewX = 106, kSetSkewY = 107, kSetAlpha = 108,
    kSetWidth = 114, kSetHeight = 115, kSetAnchorOffsetX = 116, kSetAnchorOffsetY = 117,
    kSetVisible = 118, kSetScale9Grid = 124, kSetMatrix = 125, kSetBlendMode = 126,
    kSetMaskRect = 127, kSetScrollRect = 128, kSetMask = 131, kSetFilters = 134,
    kSetCacheAsBitmap = 135, kSetFilterPadding = 136, kSetIsTyping = 137, kReleaseNode = 140,
    kDisposeFilter = 142, kSetMeshVertices = 144, kSetMeshUVs = 145, kSetMeshIndices = 146,
    kDisposeGraphicData = 148, kDisposeTextData = 149, kSetBitmapFillMode = 150,
    kSetTextProperty = 151, kSetBeginFill = 152, kSetBeginGradientFill = 153, kSetEndFill = 154,
    kSetLineStyle = 155, kSetDrawRect = 156, kSetDrawRoundRect = 157, kSetDrawCircle = 158,
    kSetDrawEllipse = 159, kSetMoveTo = 160, kSetLineTo = 161, kSetCurveTo = 162,
    kSetCubicCurveTo = 163, kSetDrawArc = 164, kSetGraphicsClear = 165,
    kSetSourceToNativeBitmapData = 166, kSetValuesToNativeBitmapData = 167, kSetTexture = 168,
    kSetBitmapDataToMesh = 169, kSetBitmapDataToParticle = 170, kSetDataToBitmapNode = 171,
    kDisposeNativeBitmapData = 172, kSetFilterUniform = 173, kSetDataToFilter = 174,
    kSetFilterUniforms = 175, kSetZIndex = 176, kSortChildren = 177, kSetSortableChildren = 178,
    kSetTint = 179, kSetSmoothing = 180,
    kSetParticleConfig = 901, kSetStopToParticle = 903, kSetStartToParticle = 904,
};
}  // namespace display_cmd

// One command as it lies in a buffer.
struct DisplayCommandFrame {
    enum Status { kOk, kUndefined, kMalformed };
    Status status = kOk;
    int32_t id = 0;
    // Words including the id word (kOk only).
    uint64_t words = 0;
    // 1 when a pad word sits before the command's doubles (173, 175).
    uint32_t pad = 0;
    // What is wrong with a malformed command (kMalformed only).
    const char* fault = nullptr;
};

// Frames the command at word pos of a buffer whose words in use end at end (pos < end). A
// command is malformed when a count is negative, a string has no NUL before end, or its words
// run past end; an id outside the table is undefined. Reads only words below end.
DisplayCommandFrame frameDisplayCommand(const uint32_t* words, uint64_t pos, uint64_t end);

}  // namespace velto
