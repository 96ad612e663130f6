#pragma once
// The display list's service API, what the velto_native "nr" functions call: the display list's
// life (init, shutdown), the command buffer (update, applyCommandBuffer), the per-frame
// callbacks, drawing through the renderer's hooks, and the point and text queries. It owns the
// process's DisplayListHolder and the renderer hooks that the context hands to init; it calls the
// nodes and resources of this folder. Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/render/display/model/display_renderer_seam.h"

namespace velto {

class DisplayListHolder;
class NrUpdateCallbackList;

class NativeRender {
public:
    // Makes the display list (a second call replaces the first, whose records die with it) and
    // takes the renderer's hooks (none: nothing is drawn).
    static void init(std::unique_ptr<DisplayRendererHooks> hooks = nullptr);
    // Ends the display list and its records, the custom-font map and the hooks.
    static void shutdown();
    static DisplayListHolder* holder();
    static DisplayRendererHooks* hooks();

    static void setRenderMode(int32_t mode) {}
    // width and height times the canvas scale become the main canvas size (and the renderer's).
    static void resize(float width, float height);
    // Applies a command buffer of arrayWords words, read in place; nothing before init.
    static void update(const uint32_t* words, uint64_t arrayWords);
    // The same for the bytes of a script's array, which may lie at any byte offset of its buffer:
    // read in place when word-aligned, else from an aligned copy.
    static void updateBytes(const void* data, uint64_t byteLength);
    // The decoder: runs the commands in words[2] up to min(words[1], arrayWords).
    static void applyCommandBuffer(DisplayListHolder* holder, const uint32_t* words, uint64_t arrayWords);
    // Calls every per-frame callback with the elapsed milliseconds.
    static void updateCallbackList(float elapsedMs);
    // The per-frame callback list (null before init).
    static NrUpdateCallbackList* updateCallbacks();
    // Draws the root through the hooks, then works off the release queue.
    static void render();
    static void renderDisplayObject(int32_t id, float scale, bool useOffset, float x, float y);
    static void renderDisplayObject2(int32_t id, float x, float y);
    // "gx,gy" with six decimals; "0,0" for an id naming no node.
    static std::string localToGlobal(int32_t id, float x, float y);
    static std::string globalToLocal(int32_t id, float x, float y);
    static void getPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out, size_t capacity);
    static void activeBuffer(int32_t bufferId, int32_t width, int32_t height);
    static void setCustomFont(std::string_view name, std::string_view path);
    // The text queries answer -1 before init and for ids that name no text node.
    static float getTextFieldWidth(int32_t id);
    static float getTextFieldHeight(int32_t id);
    static float getTextWidth(int32_t id);
    static float getTextHeight(int32_t id);
};

}  // namespace velto
