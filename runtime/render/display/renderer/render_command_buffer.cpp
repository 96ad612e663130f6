/*
 * Records drawing commands as one flat array of 32-bit words, each command a code followed by its
 * operands. Writers go through reserve, which moves the write position and grows the array, so a
 * command is stored whole or dropped. Three saved positions let later calls change words already
 * written: the last texture draw, the open upload ranges and the index source. closeUploads must
 * run after the last vertices are in, or the final ranges keep an end of zero.
 */
#include "runtime/render/display/renderer/render_command_buffer.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "runtime/core/logger.h"

namespace velto {

RenderCommandBuffer::RenderCommandBuffer() : words_(size_t(kInitialCapacity), 0u) {}

float RenderCommandBuffer::floatAt(int32_t position) const {
    if (position < 0 || position >= writePosition_) return 0;
    return wordFloat(words_[size_t(position)]);
}

// needed exceeds the present capacity in both calls from reserve, so the array never shrinks.
// kMaxGrowthStep bounds the size that growing by half may reach; past it needed alone decides.
void RenderCommandBuffer::grow(int64_t needed) {
    const int64_t step = std::min<int64_t>(int64_t(capacity_) * 3 / 2, kMaxGrowthStep);
    int64_t next = std::max(step, needed);
    // The positions are 32-bit words; a buffer that would pass that keeps what it has and the
    // write is dropped by reserve.
    if (next > INT32_MAX) next = INT32_MAX;
    nativeLog(LogDebug, "resize cmd buffer: %d -> %d", capacity_, int32_t(next));
    words_.resize(size_t(next), 0u);
    capacity_ = int32_t(next);
    limit_ = capacity_ - kMargin;
}

// Gives room for n words, or null with the write position unmoved, which makes the caller drop its
// whole command. Use the pointer before the next reserve, as growth can move the array.
uint32_t* RenderCommandBuffer::reserve(int32_t n) {
    const int64_t start = writePosition_;
    const int64_t end = start + n;
    // Only a raw write longer than the margin can pass the capacity before the check below.
    if (end > int64_t(capacity_)) grow(end + kMargin);
    if (end > int64_t(capacity_)) return nullptr;
    writePosition_ = int32_t(end);
    // The growth check every writer shares: the margin stays free after each write.
    if (writePosition_ > limit_) grow(end + kMargin);
    return words_.data() + start;
}

void RenderCommandBuffer::put(uint32_t w0) {
    if (uint32_t* p = reserve(1)) p[0] = w0;
}
void RenderCommandBuffer::put(uint32_t w0, uint32_t w1) {
    if (uint32_t* p = reserve(2)) { p[0] = w0; p[1] = w1; }
}
void RenderCommandBuffer::put(uint32_t w0, uint32_t w1, uint32_t w2) {
    if (uint32_t* p = reserve(3)) { p[0] = w0; p[1] = w1; p[2] = w2; }
}
void RenderCommandBuffer::put(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    if (uint32_t* p = reserve(4)) { p[0] = w0; p[1] = w1; p[2] = w2; p[3] = w3; }
}
void RenderCommandBuffer::put(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
    if (uint32_t* p = reserve(5)) { p[0] = w0; p[1] = w1; p[2] = w2; p[3] = w3; p[4] = w4; }
}

void RenderCommandBuffer::writeRaw(const uint32_t* words, int32_t count) {
    if (!words || count <= 0) return;
    if (uint32_t* p = reserve(count)) std::memcpy(p, words, size_t(count) * 4);
}

void RenderCommandBuffer::reset() {
    lastDrawIndex_ = 0;
    openUploadIndex_ = 0;
    indexSourceIndex_ = 0;
    // Commands start at word 1, so 0 in the three saved positions can mean none. The array keeps
    // its size and its old words, which the next writes overwrite.
    writePosition_ = 1;
}

void RenderCommandBuffer::clear() { put(kRcClear, 1, 1); }

void RenderCommandBuffer::drawTexture(uint32_t bitmapId, int32_t sourceKind, uint32_t triangles) {
    // Merge only into a DrawTexture that is the very last command written: anything in between
    // (a blend mode, an upload, a target switch) must run before the next draw.
    if (lastDrawIndex_ != 0 && int64_t(lastDrawIndex_) == int64_t(writePosition_) - 4 &&
        words_[lastDrawIndex_] == kRcDrawTexture && words_[lastDrawIndex_ + 1] == bitmapId) {
        // A draw at word 10 ends at 14, and 14 - 4 finds it again: 2 triangles there and 2 more
        // here make word 12 hold 4. The source kind stays that of the first draw.
        words_[lastDrawIndex_ + 2] += triangles;
        return;
    }
    const int32_t at = writePosition_;
    put(kRcDrawTexture, bitmapId, triangles, uint32_t(sourceKind));
    if (writePosition_ == at + 4) lastDrawIndex_ = uint32_t(at);
}

void RenderCommandBuffer::setBlendMode(uint32_t mode) { put(kRcSetBlendMode, mode); }
void RenderCommandBuffer::activateBuffer(uint32_t bufferId, float width, float height) {
    put(kRcActivateBuffer, bufferId, floatWord(width), floatWord(height));
}
void RenderCommandBuffer::resizeBuffer(uint32_t bufferId, float width, float height) {
    put(kRcResizeBuffer, bufferId, floatWord(width), floatWord(height));
}
void RenderCommandBuffer::enableScissor(float x, float y, float width, float height) {
    put(kRcEnableScissor, floatWord(x), floatWord(y), floatWord(width), floatWord(height));
}
void RenderCommandBuffer::disableScissor() { put(kRcDisableScissor); }
void RenderCommandBuffer::enableStencil() { put(kRcEnableStencil); }
void RenderCommandBuffer::disableStencil() { put(kRcDisableStencil); }
// pushStencilRect passes the level before its push and popStencilRect the level after its pop, so
// a nested pair carries the same number: 1 for the second level.
void RenderCommandBuffer::pushMask(uint32_t level) { put(kRcPushMask, level); }
void RenderCommandBuffer::popMask(uint32_t level) { put(kRcPopMask, level); }
void RenderCommandBuffer::clearBuffers(bool color, bool depth, bool stencil) {
    put(kRcClearBuffers, color ? 1 : 0, depth ? 1 : 0, stencil ? 1 : 0);
}

void RenderCommandBuffer::closeUploads(int32_t vertexPos, int32_t indexPos) {
    if (openUploadIndex_ == 0) return;
    words_[openUploadIndex_] = uint32_t(vertexPos);
    words_[openUploadIndex_ + 3] = uint32_t(indexPos);
}

void RenderCommandBuffer::flushVertices(int32_t vertexPos, int32_t indexPos) {
    closeUploads(vertexPos, indexPos);
    const int32_t at = writePosition_;
    if (uint32_t* p = reserve(6)) {
        p[0] = kRcUploadVertices;
        p[1] = uint32_t(vertexPos);
        p[2] = 0;
        p[3] = kRcUploadIndices;
        p[4] = uint32_t(indexPos);
        p[5] = 0;
        // Written at word 20, the pair has its vertex end at 22 and its index end at 25, both 0
        // until the next flush or closeUploads fills them in.
        openUploadIndex_ = uint32_t(at + 2);
    }
}

// The 2 sits where drawTexture keeps its triangle count: a target is drawn as one quad.
void RenderCommandBuffer::drawBuffer(uint32_t bufferId) { put(kRcDrawBuffer, bufferId, 2); }
void RenderCommandBuffer::drawTextureFiltered(uint32_t bitmapId, uint32_t filterId,
                                              int32_t sourceKind, uint32_t triangles) {
    put(kRcDrawTextureFiltered, bitmapId, triangles, filterId, uint32_t(sourceKind));
}
void RenderCommandBuffer::drawBufferFiltered(uint32_t bufferId, uint32_t filterId) {
    put(kRcDrawBufferFiltered, bufferId, 2, filterId);
}
void RenderCommandBuffer::drawText(uint32_t nodeId) { put(kRcDrawText, nodeId, 2); }
void RenderCommandBuffer::drawGraphics(uint32_t nodeId) { put(kRcDrawGraphics, nodeId, 2); }
void RenderCommandBuffer::drawTextFiltered(uint32_t nodeId, uint32_t filterId) {
    put(kRcDrawTextFiltered, nodeId, 2, filterId);
}
void RenderCommandBuffer::drawGraphicsFiltered(uint32_t nodeId, uint32_t filterId) {
    put(kRcDrawGraphicsFiltered, nodeId, 2, filterId);
}

void RenderCommandBuffer::markIndexSource() {
    const int32_t at = writePosition_;
    put(kRcIndexSource, 0);
    if (writePosition_ == at + 2) indexSourceIndex_ = uint32_t(at + 1);
}

// Rewrites the value word of the latest mark, so a mesh met later in the walk can still change
// what was recorded before it; without a mark nothing happens.
void RenderCommandBuffer::setIndexSource(uint32_t value) {
    if (indexSourceIndex_ != 0) words_[indexSourceIndex_] = value;
}

void RenderCommandBuffer::setSmoothing(uint32_t bitmapId, bool smooth) {
    put(kRcSetSmoothing, bitmapId, smooth ? 1 : 0);
}

}  // namespace velto
