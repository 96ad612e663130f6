/*
 * Plays a clip for the script class "NativeVideo" in a full-screen player controller and sends
 * player events back to script listeners. NativeVideo owns a VideoView, whose holder owns the
 * player, its current item and the controller; the raw pointers from controller to holder and from
 * holder to view are cut in destroy. Script calls travel down this chain: load makes an item from
 * src, and play is refused until the item has reported itself ready. Status changes and
 * notifications travel up it through weak pointers and end in dispatchEvent.
 */
#include "runtime/web/video/native_video.h"

#include <algorithm>
#include <cmath>

#include "port/audio/audio_output.h"
#include "port/ui/core/view.h"
#include "port/ui/core/view_controller.h"
#include "runtime/core/files/page_areas.h"
#include "runtime/core/logger.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_args.h"

namespace velto {

namespace media = port::media;

namespace {

VideoPresentationFinder gFinder = nullptr;

// With no finder set this gives an empty presentation, so callers check rootView and presenter for
// null before using them.
VideoPresentation currentPresentation() { return gFinder ? gFinder() : VideoPresentation{}; }

}  // namespace

void setVideoPresentationFinder(VideoPresentationFinder finder) { gFinder = finder; }

// ---- the controller ------------------------------------------------------------------------------

void VeltoAVPlayerViewController::viewWillDisappear(bool animated) {
    media::PlayerViewController::viewWillDisappear(animated);
    // A view can also disappear without being dismissed, and that must not count as the end of the
    // clip. The holder is null once destroy has cut the link.
    if (isBeingDismissed() && _videoViewHolder) _videoViewHolder->onControlDismissing();
}

// ---- the holder ----------------------------------------------------------------------------------

std::shared_ptr<VideoViewHolder> VideoViewHolder::initWithVideoView(VideoView* videoView) {
    // The holder has to live in a shared_ptr: addObs takes weak_from_this, which would otherwise
    // be empty, and then no player event would get through.
    std::shared_ptr<VideoViewHolder> holder(new VideoViewHolder());
    holder->_videoView = videoView;
    holder->_isItemPlayEnd = false;
    holder->_avPlayerViewControler = std::make_shared<VeltoAVPlayerViewController>();
    // A raw pointer, because the holder already shares ownership of the controller and an owning
    // link back would keep both alive for good.
    holder->_avPlayerViewControler->initWidthVideoViewHolder(holder.get());
    return holder;
}

VideoViewHolder::~VideoViewHolder() {
    // The controller is shared and can outlive the holder, for instance while it is on screen, so
    // its pointer back is cleared here.
    if (_avPlayerViewControler) _avPlayerViewControler->initWidthVideoViewHolder(nullptr);
    removeObs();
}

void VideoViewHolder::load(const std::string& path) { setFilePath(path); }

void VideoViewHolder::setFilePath(const std::string& path) {
    // This must come before the item is replaced: removeObs takes the status observer off the
    // current _avPlayerItem, and afterwards the old id would be given to the new item.
    removeObs();
    _avPlayerItem = media::PlayerItem::withPath(path);
    // Observing starts before the player receives the item, so a status change that follows from
    // playing it finds the observer in place.
    addObs();
    // Player, controller settings and view are set up on the first load; later loads only swap the
    // item in the same player.
    if (!_avPlayer) {
        _avPlayer = std::make_shared<media::Player>(_avPlayerItem);
        _avPlayer->setAllowsExternalPlayback(false);
        VeltoAVPlayerViewController& controller = *_avPlayerViewControler;
        controller.setPlayer(_avPlayer);
        controller.setShowsPlaybackControls(true);
        controller.setUpdatesNowPlayingInfoCenter(false);
        controller.setVideoGravity(media::VideoGravity::ResizeAspect);
        const std::shared_ptr<port::ui::View>& view = controller.view();
        view->setBackgroundColor(port::ui::Color::clear());
        for (const auto& subview : view->subviews()) subview->setBackgroundColor(port::ui::Color::clear());
        VideoPresentation presentation = currentPresentation();
        if (presentation.rootView) {
            view->setBounds(presentation.rootView->bounds());
            presentation.rootView->addSubview(view);
            // At the back, the player view lies beneath the root view's other subviews instead of
            // covering them.
            presentation.rootView->sendSubviewToBack(view.get());
        }
    } else {
        _avPlayer->replaceCurrentItem(_avPlayerItem);
    }
}

void VideoViewHolder::playWithX(int, int, int, int) {
    if (!_avPlayer) return;
    // The flag is set by a natural end or by the user closing the controller, and play then starts
    // again at 0. After a plain pause it is false and playback goes on from where it stopped.
    if (_isItemPlayEnd) {
        _avPlayer->seekTo(0, 1000);
        _isItemPlayEnd = false;
    }
    _avPlayerViewControler->setModalPresentationStyle(media::ModalPresentationStyle::FullScreen);
    // Without a presenter nothing is put on screen, but the player is still started below.
    if (port::ui::ViewController* presenter = currentPresentation().presenter)
        presenter->presentViewController(_avPlayerViewControler, true);
    _avPlayer->play();
}

void VideoViewHolder::pause() {
    if (_avPlayer) _avPlayer->pause();
}

// Gives 0 until a load has made an item, so script reads a number at any time.
float VideoViewHolder::getDuration() const { return _avPlayerItem ? float(_avPlayerItem->duration()) : 0.0f; }

float VideoViewHolder::getCurrentTime() const { return _avPlayer ? float(_avPlayer->currentTime()) : 0.0f; }

void VideoViewHolder::setCurrentTime(float seconds) {
    if (!_avPlayer) return;
    // In milliseconds; the player clamps to the item, so far-off times only need to stay in range.
    const double ms = std::isfinite(seconds) ? std::clamp(double(seconds) * 1000.0, -1e15, 1e15)
                                             : (seconds > 0 ? 1e15 : 0.0);
    // For 2.5 seconds this passes 2500 with a scale of 1000. Positive infinity becomes 1e15, while
    // negative infinity and NaN become 0. The limit also keeps the cast defined, as int64_t ends
    // near 9.2e18.
    _avPlayer->seekTo(int64_t(ms), 1000);
}

// The volume belongs to no single player: each holder reads and writes the same media volume, and
// it works before anything is loaded.
float VideoViewHolder::getVolume() const { return port::mediaVolume(); }

void VideoViewHolder::setVolume(float volume) { port::setMediaVolume(volume); }

void VideoViewHolder::addObs() {
    if (!_avPlayerItem) return;
    auto& center = port::NotificationCenter::defaultCenter();
    // The observers hold the holder weakly, so they neither keep it alive nor touch it after it is
    // gone; a late callback finds lock() empty.
    std::weak_ptr<VideoViewHolder> weak = weak_from_this();
    const uint64_t sender = _avPlayerItem->serial();
    endObserver_ = center.addObserver(media::kPlayerItemDidPlayToEndTimeNotification,
                                      [weak, sender](const port::Notification& n) {
                                          // The notification center is shared by all player items,
                                          // so the serial sorts out other clips' events. Without
                                          // this check one video's end would be reported by
                                          // another.
                                          if (media::PlayerItem::senderOf(n) != sender) return;
                                          if (auto self = weak.lock()) self->onVideoEnded();
                                      });
    failObserver_ = center.addObserver(media::kPlayerItemFailedToPlayToEndTimeNotification,
                                       [weak, sender](const port::Notification& n) {
                                           if (media::PlayerItem::senderOf(n) != sender) return;
                                           if (auto self = weak.lock()) self->onPlayStateChanged();
                                       });
    statusObserver_ = _avPlayerItem->addStatusObserver([weak](media::PlayerItem& item, media::PlayerItem::Status status) {
        if (auto self = weak.lock()) self->observeValueForKeyPath("status", &item, int(status));
    });
}

// Called before a new item, from destroy and from the destructor. Each id is set to 0 as it is
// used, so a repeated call removes nothing twice.
void VideoViewHolder::removeObs() {
    if (!_avPlayerItem) return;
    auto& center = port::NotificationCenter::defaultCenter();
    if (endObserver_) center.removeObserver(std::exchange(endObserver_, 0));
    if (failObserver_) center.removeObserver(std::exchange(failObserver_, 0));
    if (statusObserver_) _avPlayerItem->removeStatusObserver(std::exchange(statusObserver_, 0));
}

void VideoViewHolder::observeValueForKeyPath(const char* keyPath, media::PlayerItem* object, int status) {
    // A change from an item that has since been replaced is ignored. The string_view makes this
    // compare characters rather than pointers.
    if (object != _avPlayerItem.get() || std::string_view(keyPath) != "status") return;
    if (status == int(media::PlayerItem::Status::ReadyToPlay)) {
        onVideoCanPlay();
    } else if (status == int(media::PlayerItem::Status::Failed)) {
        // The page hears only "error": the reason goes to the log.
        nativeLog(LogError, "Video:Item FAILED: %s", object->error().c_str());
        onPlayStateChanged();
    }
}

void VideoViewHolder::onVideoCanPlay() {
    if (!_videoView || !_videoView->video()) return;
    // Marked before the event goes out, so that a "canplay" listener calling play() at once is not
    // turned away by the canPlay_ check.
    _videoView->video()->setCanPlay();
    _videoView->video()->dispatchEvent(NativeVideo::kCanPlay);
}

void VideoViewHolder::onVideoEnded() {
    if (!_avPlayer) return;
    // Set before the dispatch, so an "ended" listener that calls play() restarts the clip from 0.
    _isItemPlayEnd = true;
    if (_videoView && _videoView->video()) _videoView->video()->dispatchEvent(NativeVideo::kEnded);
}

void VideoViewHolder::onControlDismissing() {
    // A clip that played out has already sent "ended", so closing the controller afterwards sends
    // no second one. Closing it midway does send "ended", and the flag makes the next play start
    // at 0.
    if (_isItemPlayEnd || !_avPlayer) return;
    _isItemPlayEnd = true;
    if (_videoView && _videoView->video()) _videoView->video()->dispatchEvent(NativeVideo::kEnded);
}

// Reached from both kinds of failure, an item whose status turns to failed and one that stops
// before its end, so it sends "error".
void VideoViewHolder::onPlayStateChanged() {
    if (!_avPlayer) return;
    if (_videoView && _videoView->video()) _videoView->video()->dispatchEvent(NativeVideo::kError);
}

void VideoViewHolder::destroy() {
    if (_avPlayer) _avPlayer->pause();
    // The controller no longer reports to us: leaving the screen below is not a dismissal.
    _avPlayerViewControler->initWidthVideoViewHolder(nullptr);
    if (_avPlayerViewControler->presentingViewController()) _avPlayerViewControler->dismissViewController(false);
    // Asking for the view only if it is loaded avoids creating one just to remove it.
    if (port::ui::View* view = _avPlayerViewControler->viewIfLoaded()) view->removeFromSuperview();
    removeObs();
    // A callback that has locked its weak pointer can keep the holder alive past the view, so the
    // link is cleared here and the event handlers then dispatch nothing.
    _videoView = nullptr;
}

// ---- the view link ---------------------------------------------------------------------------------

VideoView::VideoView(NativeVideo* video) : video_(video), holder_(VideoViewHolder::initWithVideoView(this)) {}

VideoView::~VideoView() {
    if (holder_) holder_->destroy();
}

// ---- the native ------------------------------------------------------------------------------------

int NativeVideo::eventIndex(const std::string& type) {
    // The result indexes listeners_, so callers must rule out -1 first.
    if (type == "canplay") return kCanPlay;
    if (type == "ended") return kEnded;
    if (type == "error") return kError;
    if (type == "waiting") return kWaiting;
    return -1;
}

NativeVideo::NativeVideo() : videoView_(new VideoView(this)) {}

NativeVideo::~NativeVideo() {
    // Listeners go first, so nothing that happens during the teardown can call into script.
    for (auto& list : listeners_) list.clear();
    delete std::exchange(videoView_, nullptr);
}

void NativeVideo::load() {
    // Works on a copy, so src still reads back as the script wrote it after the path is resolved.
    std::string path = src_;
    if (!path.empty()) {
        // Only the page's own files play, and only from disk, where the decoder opens them by
        // path: any other (a package entry too) fails as a clip that cannot be played. The player
        // opens the file the check placed, by its real path.
        const std::optional<FileLocation> file = PageAreas::find(path, "NativeVideo.load");
        if (!file || file->where != FileLocation::Where::Disk) {
            // This event is sent from inside load(), so only listeners added before the call hear
            // it.
            dispatchEvent(kError);
            return;
        }
        path = file->path;
    }
    if (VideoViewHolder* h = holder()) h->load(path);
}

void NativeVideo::play() {
    // A call that comes too early is dropped, not remembered; the script has to call again once
    // "canplay" has arrived.
    if (!canPlay_) return;
    if (VideoViewHolder* h = holder()) h->playWithX(0, 0, width_, height_);
}

void NativeVideo::pause() {
    if (VideoViewHolder* h = holder()) h->pause();
}

void NativeVideo::addEventListener(const std::string& type, JsFunctionRef* listener) {
    const int i = eventIndex(type);
    if (i >= 0 && listener) listeners_[i].add(listener, nullptr);
}

void NativeVideo::removeEventListener(const std::string& type, JsFunctionRef* listener) {
    const int i = eventIndex(type);
    if (i >= 0 && listener) listeners_[i].remove(listener, nullptr);
}

void NativeVideo::dispatchEvent(Event event) {
    // A listener may let the script object go; the native stays until the dispatch is done.
    addRef();
    // Listeners are called with no arguments, so script gets no event object.
    listeners_[event].dispatch(0, nullptr);
    // This may release the last reference and destroy the native with its view, so nothing may use
    // either afterwards. The callers above dispatch as their last step for the same reason.
    dropRef();
}

// ---- the class "NativeVideo" ---------------------------------------------------------------------

namespace {

// Declared ahead because self() needs the class, while the class is built from tables of functions
// that call self().
BoundClass& nativeVideoClass();

NativeVideo* self(JSContextRef ctx, JSValueRef object) {
    return nativeVideoClass().thisNative<NativeVideo>(ctx, object);
}

// A write converted as the volume and the time are: a number, NaN giving 0, narrowed to a float
// (values beyond its range become its infinities).
float toSeconds(JSContextRef ctx, JSValueRef value) { return JsUtil::toFloat(ctx, value); }

JSValueRef jsLoad(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[], JSValueRef*) {
    if (NativeVideo* v = self(ctx, thisObject)) v->load();
    return JsUtil::makeUndefined(ctx);
}

JSValueRef jsPlay(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[], JSValueRef*) {
    if (NativeVideo* v = self(ctx, thisObject)) v->play();
    return JsUtil::makeUndefined(ctx);
}

JSValueRef jsPause(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[], JSValueRef*) {
    if (NativeVideo* v = self(ctx, thisObject)) v->pause();
    return JsUtil::makeUndefined(ctx);
}

// Listeners are functions only; anything else changes nothing.
template <bool kAdd>
JSValueRef jsListener(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t argc, const JSValueRef argv[],
                      JSValueRef*) {
    NativeVideo* v = self(ctx, thisObject);
    if (!v || argc < 2 || !JsUtil::isFunction(ctx, argv[1])) return JsUtil::makeUndefined(ctx);
    const std::string type = JsUtil::toStdString(ctx, argv[0]);
    // Unknown event names leave here, before a function reference is made that would have to be
    // dropped.
    if (NativeVideo::eventIndex(type) < 0) return JsUtil::makeUndefined(ctx);
    JsFunctionRef* listener = JsFunctionRef::fromJsValue(ctx, argv[1]);
    if (!listener) return JsUtil::makeUndefined(ctx);
    if (kAdd) v->addEventListener(type, listener);
    else v->removeEventListener(type, listener);
    // Ends this call's own hold on the function, after adding and removing alike; leaving it out
    // would leak a reference each time.
    listener->dropRef();
    return JsUtil::makeUndefined(ctx);
}

// The size members: the stored integers.
template <int32_t (NativeVideo::*kGet)() const>
JSValueRef getSize(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    NativeVideo* v = self(ctx, object);
    return v ? JsUtil::makeNumber(ctx, (v->*kGet)()) : JsUtil::makeUndefined(ctx);
}
// The member is a template argument because JavaScriptCore takes a plain function pointer, which
// carries no state; each property gets its own instance.
template <void (NativeVideo::*kSet)(int32_t)>
bool setSize(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    if (NativeVideo* v = self(ctx, object)) (v->*kSet)(JsUtil::toInteger(ctx, value));
    // True tells JavaScriptCore that the write was handled, even when there is no native to
    // receive it.
    return true;
}

// The holder's members: volume, current time and duration.
template <float (VideoViewHolder::*kGet)() const>
JSValueRef getFromHolder(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    NativeVideo* v = self(ctx, object);
    VideoViewHolder* h = v ? v->holder() : nullptr;
    return h ? JsUtil::makeNumber(ctx, (h->*kGet)()) : JsUtil::makeUndefined(ctx);
}
template <void (VideoViewHolder::*kSet)(float)>
bool setOnHolder(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    NativeVideo* v = self(ctx, object);
    if (VideoViewHolder* h = v ? v->holder() : nullptr) (h->*kSet)(toSeconds(ctx, value));
    return true;
}

JSValueRef getSrc(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef*) {
    NativeVideo* v = self(ctx, object);
    return v ? JsUtil::makeStringValue(ctx, std::string_view(v->src())) : JsUtil::makeUndefined(ctx);
}
bool setSrc(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef value, JSValueRef*) {
    if (NativeVideo* v = self(ctx, object)) v->setSrc(jsValueToStdString(ctx, value));
    return true;
}

JSObjectRef construct(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return nativeVideoClass().wrapConstructed(ctx, new NativeVideo());
}

// JavaScriptCore reads these arrays up to the entry with a null name, so new entries must go
// before it.
const JSStaticValue kValues[] = {
    {"width", getSize<&NativeVideo::width>, setSize<&NativeVideo::setWidth>, kJSPropertyAttributeNone},
    {"height", getSize<&NativeVideo::height>, setSize<&NativeVideo::setHeight>, kJSPropertyAttributeNone},
    {"volume", getFromHolder<&VideoViewHolder::getVolume>, setOnHolder<&VideoViewHolder::setVolume>,
     kJSPropertyAttributeNone},
    {"currentTime", getFromHolder<&VideoViewHolder::getCurrentTime>, setOnHolder<&VideoViewHolder::setCurrentTime>,
     kJSPropertyAttributeNone},
    {"duration", getFromHolder<&VideoViewHolder::getDuration>, nullptr, kJSPropertyAttributeNone},
    {"src", getSrc, setSrc, kJSPropertyAttributeNone},
    {nullptr, nullptr, nullptr, 0},
};

const JSStaticFunction kFunctions[] = {
    {"load", jsLoad, kJSPropertyAttributeNone},
    {"play", jsPlay, kJSPropertyAttributeNone},
    {"pause", jsPause, kJSPropertyAttributeNone},
    {"addEventListener", jsListener<true>, kJSPropertyAttributeNone},
    {"removeEventListener", jsListener<false>, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

// Built on first use and then shared, so objects are wrapped and looked up through the same class.
BoundClass& nativeVideoClass() {
    static BoundClass cls({"NativeVideo", nullptr, kValues, kFunctions, construct});
    return cls;
}

}  // namespace

void registerNativeVideoClass(JSContextRef ctx, JSObjectRef veltoNative) { nativeVideoClass().declare(ctx, veltoNative); }

}  // namespace velto
