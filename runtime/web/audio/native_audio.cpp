/*
 * Gives scripts the NativeAudio class and drives one AudioPlayer per element. load resolves and
 * checks the path, then creates the player with its cached sound; play, pause, stop and seeks act
 * on that player, while onEvent takes the player's events, updates the element's state and calls
 * the script's callback. Requests that come too early wait in playWhenReady_, pendingTime_ and
 * pendingVolume_ until playing starts. A callback can run script that loads another file or drops
 * the element, so the player is looked up again after such events.
 */
#include "runtime/web/audio/native_audio.h"

#include <cmath>
#include <utility>

#include "runtime/core/files/page_areas.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/script_value.h"
#include "runtime/web/audio/audio_player.h"
#include "runtime/web/audio/media_system.h"
#include "runtime/web/fs/file_system.h"
#include "runtime/web/http/resource_cache.h"

namespace velto {

namespace {

// Indexed by event number, so the order must match the kAudioEvent values. Event 3 gives
// "onTimeUpdate"; with ten names, event 10 is out of range and callbackName returns null.
constexpr const char* kCallbackNames[] = {"onCanplay", "onEnd",   "onError", "onTimeUpdate", "onPlay",
                                          "onPause",   "onStop",  "onWaiting", "onSeeking",  "onSeeked"};
constexpr int kEventCount = int(sizeof kCallbackNames / sizeof kCallbackNames[0]);

// A function-local static is built at its first use, so the finder can be set or asked for at any
// point of start-up.
std::function<ResourceCache*()>& cacheFinder() {
    static std::function<ResourceCache*()> finder;
    return finder;
}

// Runtime mode 2: an entry of an opened game package is played from its copy on disk.
std::string diskPathFor(const std::string& path, int runtimeMode) {
    if (runtimeMode != 2 || !cacheFinder()) return path;
    ResourceCache* cache = cacheFinder()();
    CacheLookupResult found;
    // A failed lookup, or an entry that is not from a package, leaves the path as it was; load's
    // page-area check then decides whether it may play.
    if (!cache || !cache->getCachePath(path, &found) || found.code != ResourceCache::kPackage) return path;
    std::string disk = FileSystem::packageFileToDiskPath(found.path);
    return disk.empty() ? path : disk;
}

}  // namespace

const char* NativeAudioObject::callbackName(int event) {
    return event >= 0 && event < kEventCount ? kCallbackNames[event] : nullptr;
}

NativeAudioObject::~NativeAudioObject() {
    destroy();
    releaseCallbacks();
}

void NativeAudioObject::releaseCallbacks() {
    // The member is cleared before the reference is dropped, so script run by the release cannot
    // reach the old object through this element.
    if (BoundObject* c = std::exchange(callbacks_, nullptr)) c->dropRef();
}

// Takes over the caller's reference, since none is added here; null removes the callbacks. The new
// object is stored before the old one is released.
void NativeAudioObject::setCallbackObject(BoundObject* callbacks) {
    BoundObject* old = std::exchange(callbacks_, callbacks);
    if (old) old->dropRef();
}

void NativeAudioObject::deletePlayer() {
    // player_ is null before the player is destroyed, so an event sent during its deletion fails
    // onEvent's comparison and is ignored.
    AudioPlayer* player = std::exchange(player_, nullptr);
    if (!player) return;
    // An engine that went first has let go of its players; the element deletes its own.
    if (AudioEngine* engine = player->engine())
        engine->destroyPlayer(player);
    else
        delete player;
}

void NativeAudioObject::call(int event) {
    const char* name = callbackName(event);
    if (!callbacks_ || !name) return;
    BoundObject::callMethod(callbacks_, ScriptValueType::Any, name, 0, nullptr).release();
}

void NativeAudioObject::onEvent(AudioPlayer* player, int event) {
    // An event from a player that load has since replaced must not change the state of the new
    // sound.
    if (player != player_) return;
    // A callback may drop the script object; the native stays until the event is done.
    addRef();
    switch (event) {
    case kAudioEventTimeUpdate:
        // Time updates reach the script only while the element is playing and timeCallbackCount_
        // is at least 1.
        if (timeCallbackCount_ >= 1 && playing_) call(event);
        break;
    case kAudioEventEnd:
        // Cleared before the callback because startPlaying returns at once while playing_ is set.
        // If the callback itself starts the element, the loop's startPlaying finds it playing and
        // does nothing.
        playing_ = false;
        call(event);
        if (loop_) startPlaying();
        break;
    case kAudioEventError:
        // A file that could not be decoded: the element plays no more until its next load.
        state_ = kError;
        call(event);
        break;
    default:
        call(event);
        if (event == kAudioEventCanplay) {
            // Set only after the callback. A play() called inside the first onCanplay therefore
            // still finds the element not ready, sends onWaiting and sets playWhenReady_, which
            // the branch below then acts on.
            state_ = kCanPlay;
            // Autoplay goes through play(), which sends onPlay and honours a paused engine; a play
            // asked for earlier goes through startPlaying, which does neither.
            if (autoplay_)
                play();
            else if (playWhenReady_)
                startPlaying();
        }
        break;
    }
    dropRef();
}

void NativeAudioObject::load(const std::string& path) {
    // Negative means there is no volume to carry over; 0 is a real, silent volume and is kept.
    float keptVolume = -1.0f;
    if (player_) {
        // The element's volume carries over to the new sound.
        if (AudioPlayer* old = live()) keptVolume = old->volume();
        deletePlayer();
        playWhenReady_ = false;
        playing_ = false;
        state_ = kLoading;
    }
    AudioEngine* engine = MediaSystem::currentEngine();
    if (!engine) {
        // Without an engine nothing can play: the element fails instead of waiting for ever.
        state_ = kError;
        send(kAudioEventError);
        return;
    }
    // The path must be mapped to disk before the check below, which accepts only files on disk.
    std::string diskPath = diskPathFor(path, engine->runtimeMode());
    if (!diskPath.empty()) {
        // Only the page's own files play, and only from disk, where the decoder opens them by
        // path: any other (a package entry without a copy on disk too) fails as a file that
        // cannot be played. The player opens the file the check placed, by its real path.
        const std::optional<FileLocation> file = PageAreas::find(diskPath, "NativeAudio.load");
        if (!file || file->where != FileLocation::Where::Disk) {
            state_ = kError;
            send(kAudioEventError);
            return;
        }
        diskPath = file->path;
    }
    player_ = engine->createPlayer(this);
    if (!player_) return;
    if (keptVolume >= 0) player_->setVolume(keptVolume);
    // Player and cache get the same path, because after a stop the player finds its sound again by
    // path. Players of one path share the decoded sound.
    player_->setPath(diskPath);
    player_->setCache(engine->getOrCreateCache(diskPath, player_));
    player_->setStopped(false);
}

// A negative pendingVolume_ means none was set. setVolume stores the value in the player, and
// setGainNow also changes a voice that has already started.
void NativeAudioObject::applyPendingVolume() {
    AudioPlayer* p = live();
    if (pendingVolume_ < 0 || !p) return;
    p->setVolume(pendingVolume_);
    p->setGainNow(pendingVolume_);
}

void NativeAudioObject::play() {
    AudioPlayer* p = live();
    if (playing_) return;
    AudioEngine* engine = p ? p->engine() : MediaSystem::currentEngine();
    // In runtime mode 1 a play asked for while the engine is paused is dropped: no event is sent
    // and playWhenReady_ stays as it was.
    if (engine && engine->paused() && engine->runtimeMode() == 1) return;
    if (state_ == kError) return;
    if (state_ == kCanPlay) {
        send(kAudioEventPlay);
        playing_ = true;
        // A callback may have loaded another file meanwhile.
        p = live();
        if (!p) return;
        // The position must be set before the player starts. A pause at 12.5 seconds leaves 12.5
        // in pendingTime_; this play starts there and sets it back to 0, so that a later play does
        // not jump to 12.5 again.
        p->setTime(pendingTime_);
        if (pendingTime_ > 0) pendingTime_ = 0;
        applyPendingVolume();
        p->play(false);
        return;
    }
    // Not ready yet: the request is remembered, and onEvent starts the player when onCanplay
    // arrives.
    send(kAudioEventWaiting);
    playWhenReady_ = true;
}

// Starts the player without onPlay and without looking at state_; onEvent uses it for loops and
// for plays that waited for the sound.
void NativeAudioObject::startPlaying() {
    AudioPlayer* p = live();
    if (playing_) return;
    playing_ = true;
    if (!p) return;
    p->setTime(pendingTime_);
    // A volume set before the first load applies however the play began.
    applyPendingVolume();
    p->play(false);
}

void NativeAudioObject::pause() {
    AudioPlayer* p = live();
    if (!playing_) return;
    playing_ = false;
    playWhenReady_ = false;
    if (p) {
        // Read before the voice is paused, and kept for the next play to start from.
        pendingTime_ = p->currentTime();
        p->pause(false);
    } else {
        pendingTime_ = 0;
    }
    send(kAudioEventPause);
}

void NativeAudioObject::stop() {
    AudioPlayer* p = live();
    if (!playing_) return;
    playing_ = false;
    playWhenReady_ = false;
    // A voice that has already ended is not paused again.
    if (p && !p->checkStopped()) p->pause(false);
    send(kAudioEventStop);
    // With playing_ already false, this seek sends only onSeeking and onSeeked, not onWaiting or
    // onCanplay.
    setCurrentTime(0);
    // setCurrentTime writes pendingTime_ only when the player could not seek, so an older position
    // is cleared here.
    pendingTime_ = 0;
    // The element can play again; a stop is not a load, so autoplay does not start it again.
    addRef();
    call(kAudioEventCanplay);
    state_ = kCanPlay;
    dropRef();
}

// Without a player the position is only stored, and no event is sent. A ready, playing element
// sends onSeeking, onWaiting, onSeeked and onCanplay in that order; one that is not playing sends
// just onSeeking and onSeeked.
void NativeAudioObject::setCurrentTime(float seconds) {
    AudioPlayer* p = live();
    if (!p) {
        pendingTime_ = seconds;
        return;
    }
    send(kAudioEventSeeking);
    if (playing_) send(kAudioEventWaiting);
    // A callback may have replaced the player; only the current one is asked.
    p = live();
    if (p && !p->setTime(seconds)) pendingTime_ = seconds;
    send(kAudioEventSeeked);
    if (playing_ && state_ == kCanPlay) send(kAudioEventCanplay);
}

void NativeAudioObject::setVolume(float volume) {
    AudioPlayer* p = live();
    if (!p) {
        pendingVolume_ = volume;
        return;
    }
    p->setVolume(volume);
    p->setGainNow(volume);
}

// Scripts can call this too, to report a failure of their own; play() then does nothing while the
// state is kError.
void NativeAudioObject::onLoadError() {
    state_ = kError;
    send(kAudioEventError);
}

void NativeAudioObject::destroy() {
    if (!player_) return;
    // Callbacks go first, so deleting the player cannot call into the script. An element without a
    // player keeps its callbacks here, and the destructor releases them.
    releaseCallbacks();
    deletePlayer();
}

float NativeAudioObject::duration() const {
    AudioCache* cache = live() ? live()->cache() : nullptr;
    return cache ? cache->duration() : 0.0f;
}

float NativeAudioObject::currentTime() const { return live() ? live()->currentTime() : 0.0f; }

float NativeAudioObject::volume() const { return live() ? live()->volume() : 1.0f; }

// Until a finder is set, diskPathFor returns paths unchanged, even in runtime mode 2.
void setNativeAudioCacheFinder(std::function<ResourceCache*()> finder) { cacheFinder() = std::move(finder); }

// ---------------------------------------------------------------------------------------------
// The class "NativeAudio"

namespace {

// Declared ahead because self needs the class, while the class's tables need the functions that
// call self.
BoundClass& nativeAudioClass();

NativeAudioObject* self(JSContextRef ctx, JSValueRef object) {
    return nativeAudioClass().thisNative<NativeAudioObject>(ctx, object);
}

// A number argument or property value; NaN counts as 0.
float numberOrZero(JSContextRef ctx, JSValueRef value) {
    const double d = value ? JsUtil::toDouble(ctx, value) : 0.0;
    return std::isnan(d) ? 0.0f : float(d);
}

// Makes one script function for each method without arguments. Arguments passed by the script are
// ignored, and if self finds no element the call just returns undefined.
template <void (NativeAudioObject::*Method)()>
JSValueRef call0(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[], JSValueRef*) {
    if (NativeAudioObject* audio = self(ctx, thisObject)) (audio->*Method)();
    return JsUtil::makeUndefined(ctx);
}

JSValueRef jsLoad(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[],
                  JSValueRef*) {
    if (NativeAudioObject* audio = self(ctx, thisObject)) audio->load(ScriptArgs(ctx, argc, argv).string(0));
    return JsUtil::makeUndefined(ctx);
}

JSValueRef jsSetCallbackObject(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                               const JSValueRef argv[], JSValueRef*) {
    if (NativeAudioObject* audio = self(ctx, thisObject)) {
        JSValueRef value = argc > 0 ? argv[0] : nullptr;
        // A missing argument or one that is not an object removes the callbacks.
        audio->setCallbackObject(value && JsUtil::isObject(ctx, value) ? BoundObject::fromJsValue(ctx, value)
                                                                       : nullptr);
    }
    return JsUtil::makeUndefined(ctx);
}

JSValueRef jsOnSetTimeCallback(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc,
                               const JSValueRef argv[], JSValueRef*) {
    if (NativeAudioObject* audio = self(ctx, thisObject))
        audio->onSetTimeCallback(argc > 0 && JsUtil::toBool(ctx, argv[0]));
    return JsUtil::makeUndefined(ctx);
}

// Shared by the getters: get runs only with a valid element, otherwise the property reads as
// undefined.
template <typename Get>
JSValueRef read(JSContextRef ctx, JSObjectRef object, Get get) {
    NativeAudioObject* audio = self(ctx, object);
    return audio ? get(audio) : JsUtil::makeUndefined(ctx);
}

JSValueRef getDuration(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    return read(ctx, object, [ctx](NativeAudioObject* a) { return JsUtil::makeNumber(ctx, a->duration()); });
}
JSValueRef getCurrentTime(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    return read(ctx, object, [ctx](NativeAudioObject* a) { return JsUtil::makeNumber(ctx, a->currentTime()); });
}
JSValueRef getVolume(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    return read(ctx, object, [ctx](NativeAudioObject* a) { return JsUtil::makeNumber(ctx, a->volume()); });
}
JSValueRef getAutoplay(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    return read(ctx, object, [ctx](NativeAudioObject* a) { return JsUtil::makeBool(ctx, a->autoplay()); });
}
JSValueRef getLoop(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    return read(ctx, object, [ctx](NativeAudioObject* a) { return JsUtil::makeBool(ctx, a->loop()); });
}
// The opposite of playing_, so it is also true while a play still waits for its sound and after
// the sound has ended.
JSValueRef getPaused(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    return read(ctx, object, [ctx](NativeAudioObject* a) { return JsUtil::makeBool(ctx, !a->playing()); });
}
// A constant 0, whatever has been loaded.
JSValueRef getBuffered(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    return read(ctx, object, [ctx](NativeAudioObject*) { return JsUtil::makeNumber(ctx, 0); });
}

// Returning true tells JavaScriptCore that the write was handled, even when no element was found.
bool setCurrentTime(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    if (NativeAudioObject* audio = self(ctx, object)) audio->setCurrentTime(numberOrZero(ctx, value));
    return true;
}
bool setVolume(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    if (NativeAudioObject* audio = self(ctx, object)) audio->setVolume(numberOrZero(ctx, value));
    return true;
}
bool setAutoplay(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    if (NativeAudioObject* audio = self(ctx, object)) audio->setAutoplay(JsUtil::toBool(ctx, value));
    return true;
}
bool setLoop(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    if (NativeAudioObject* audio = self(ctx, object)) audio->setLoop(JsUtil::toBool(ctx, value));
    return true;
}
// Read-only properties ignore writes.
bool ignoreWrite(JSContextRef, JSObjectRef, JSStringRef, JSValueRef, JSValueRef*) { return true; }

// Constructor arguments are ignored; the element gets a player only in load.
JSObjectRef construct(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return nativeAudioClass().wrapConstructed(ctx, new NativeAudioObject());
}

// JavaScriptCore reads the table up to the entry with a null name, so new functions go before it.
const JSStaticFunction kFunctions[] = {
    {"load", jsLoad, kJSPropertyAttributeNone},
    {"play", call0<&NativeAudioObject::play>, kJSPropertyAttributeNone},
    {"pause", call0<&NativeAudioObject::pause>, kJSPropertyAttributeNone},
    {"stop", call0<&NativeAudioObject::stop>, kJSPropertyAttributeNone},
    {"destroy", call0<&NativeAudioObject::destroy>, kJSPropertyAttributeNone},
    {"onLoadError", call0<&NativeAudioObject::onLoadError>, kJSPropertyAttributeNone},
    {"setCallbackObject", jsSetCallbackObject, kJSPropertyAttributeNone},
    {"onSetTimeCallback", jsOnSetTimeCallback, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

const JSStaticValue kValues[] = {
    {"duration", getDuration, ignoreWrite, kJSPropertyAttributeNone},
    {"currentTime", getCurrentTime, setCurrentTime, kJSPropertyAttributeNone},
    {"volume", getVolume, setVolume, kJSPropertyAttributeNone},
    {"autoplay", getAutoplay, setAutoplay, kJSPropertyAttributeNone},
    {"loop", getLoop, setLoop, kJSPropertyAttributeNone},
    {"paused", getPaused, ignoreWrite, kJSPropertyAttributeNone},
    {"buffered", getBuffered, ignoreWrite, kJSPropertyAttributeNone},
    {nullptr, nullptr, nullptr, 0},
};

// Built once, at the first use, and shared by every later call, so self checks objects against the
// same class that construct wraps them with.
BoundClass& nativeAudioClass() {
    static BoundClass cls({"NativeAudio", nullptr, kValues, kFunctions, construct});
    return cls;
}

}  // namespace

void registerNativeAudioClass(JSContextRef ctx, JSObjectRef target) { nativeAudioClass().declare(ctx, target); }

}  // namespace velto
