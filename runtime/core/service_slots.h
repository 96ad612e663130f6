#pragma once
// The service slots of the runtime context: for every engine service that the player creates,
// starts, pauses, resumes and tears down, the operations the player and the frame call on it.
// Each service implements its slot (timers, media, touches, text input, DOM parser, image cache,
// splash, sensors, memory status, FPS board, built-in scripts, main canvas); the runtime context
// holds one per slot and skips an empty slot at every step. Interfaces only; nothing is called.
#include <GLES2/gl2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/script/bound_object.h"

namespace velto {

class NativeContext;
class RenderContext;
class RenderingContext;

namespace port::ui {
class Touch;
class View;
}  // namespace port::ui

// Script timers: due callbacks fire in update.
class TimersService {
public:
    virtual ~TimersService() = default;
    virtual bool init() = 0;
    virtual void update(float dt) = 0;
};

// The context's handle on the audio engine.
class MediaService {
public:
    virtual ~MediaService() = default;
    virtual bool bindAudioEngine() = 0;
    virtual void update() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Deletes the engine (before the service itself goes).
    virtual void reset() = 0;
};

enum class TouchPhase { Began, Moved, Ended, Cancelled };

// Touch records and their delivery to the script.
class TouchService {
public:
    virtual ~TouchService() = default;
    virtual bool init() = 0;
    // Sends the moves held back because the last frame's move budget was spent.
    virtual void flush() = 0;
    virtual void cancelAll() = 0;
    // One callback of the game view, its touches in the order they changed; positions in the
    // game view's points, turned into pixels with contentScale.
    virtual void touches(TouchPhase phase, const std::vector<port::ui::Touch*>& touches,
                         double contentScale) = 0;
};

// The text input object (velto_native.textInput).
class TextInputService : public BoundObject {
public:
    // The keyboard bar's editing kind: a tap on the game view does not end its editing.
    static constexpr int kKeyboardBarKind = 3;
    virtual bool create() = 0;
    virtual void exitEditing() = 0;
    virtual int editingKind() const = 0;
};

// The document of the entry page (velto_native.DomParser).
class DomParserService : public BoundObject {
public:
    // The page at path (the local copy of url) is parsed, its scripts run in order.
    virtual void parse(const std::string& url, const std::string& path) = 0;
    // The built-in scripts ran: parsing may begin (or go on).
    virtual void resume() = 0;
    // Drops the parser state and its loader.
    virtual void clear() = 0;
    // Frees the elements out of the document that nothing reaches any more; answers how many
    // trees of them went. Called at the start of every frame.
    virtual size_t collectUnreachedNodes() { return 0; }
};

// Textures of decoded images, freed and restored with memory pressure.
class ImageCacheService {
public:
    virtual ~ImageCacheService() = default;
    virtual void onMemoryWarning(bool low) = 0;
};

// The start-up splash.
class SplashService {
public:
    virtual ~SplashService() = default;
    virtual void draw(RenderContext* screen, float dt) = 0;
    // The game runs: the splash fades out.
    virtual void finish() = 0;
    virtual void onPause() = 0;
    virtual void onResume() = 0;
};

// Motion and heading sensors.
class SensorsService {
public:
    virtual ~SensorsService() = default;
    virtual void pauseAll() = 0;
    virtual void resumeAll() = 0;
};

// The low-memory flag the player polls every update.
class MemoryStatusService {
public:
    virtual ~MemoryStatusService() = default;
    virtual bool lowMemory() = 0;
};

// The on-screen FPS board: one per process, shown in a container view.
class FpsBoardService {
public:
    virtual ~FpsBoardService() = default;
    virtual void update(NativeContext* context) = 0;
    virtual void setEnabled(bool enabled, port::ui::View* container) = 0;
    // Whether the board is shown: only then does its log panel take lines.
    virtual bool enabled() const = 0;
    // A line for the board's log panel (the board appends the line break).
    virtual void log(std::string_view text, int type) = 0;
    virtual void destroy() = 0;
    // The native display-list renderer has started.
    virtual void onNativeRenderInitialized() {}
};

// The built-in scripts: the page adapter, the mini-game adapter and the XML parser, as texts.
struct BuiltinScriptTexts {
    std::string xmlParser;        // "velto://native/ZXMLParser.js"
    std::string miniGameAdapter;  // "velto://native/WAGame.js"
    std::string pageAdapter;      // "velto://native/WebGame.js"
};

class BuiltinScriptsService {
public:
    virtual ~BuiltinScriptsService() = default;
    // False when the block cannot be had; texts left empty are not evaluated.
    virtual bool load(BuiltinScriptTexts& out) = 0;
    // Modes 1 and 2: the plug-in package's "plugin.js".
    virtual void loadPlugin(NativeContext* context) = 0;
};

// What the frame needs of the page's main canvas element.
class MainCanvasElement {
public:
    virtual BoundObject* canvasObject() = 0;
    virtual bool isAddedToDocument() const = 0;
    // Its script object's "onAddToDocument"; the element becomes added.
    virtual void addToDocument() = 0;
    // Null before the page asked for a context.
    virtual RenderingContext* renderingContext() = 0;
    // A 2D context's drawing flushed into its canvas texture, and that texture (first row at
    // the top); 0 when there is nothing to show.
    virtual GLuint flush2dForScreen() = 0;

protected:
    ~MainCanvasElement() = default;
};

}  // namespace velto
