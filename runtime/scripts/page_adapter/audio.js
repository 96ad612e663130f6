// Audio over the native class velto_native.NativeAudio. The source is downloaded through the
// resource requests and the local copy handed to the native audio, whose callbacks become the
// element's events, each dispatched in a later timer turn. Assigning another source loads it in
// place of the old one: a play asked for meanwhile, or a sound playing when the source changed,
// plays the new sound once it is there. The empty source lets the sound go.
var audio = (function () {
  var CALLBACK_EVENTS = {
    onCanplay: 'canplaythrough',
    onPlay: 'play',
    onPause: 'pause',
    onStop: 'stop',
    onEnd: 'ended',
    onTimeUpdate: 'timeupdate',
    onError: 'error',
    onWaiting: 'waiting',
    onSeeking: 'seeking',
    onSeeked: 'seeked'
  };

  function later(element, type) {
    timers.setTimeout(function () { events.dispatch(element, new events.Event(type), false); }, 0);
  }

  // Hands the downloaded copy (or the failure) of url to the element, unless the element has
  // moved on to another source since.
  function download(element, url) {
    var status = 0;
    var ticket = ++element._downloads;
    element._localPath = null;
    function current() { return element._downloads === ticket; }
    function fail(code, cause) {
      if (!current()) return;
      element._loading = false;
      element._playWhenLoaded = false;
      failures.log(url, code, cause);
      element._native.onLoadError();
    }
    function failed(text) {
      var record = failures.record(text);
      fail(record.code, record.error);
    }
    element._loading = true;
    native.loadResource(url, {
      onHeader: function (headers, code) { status = code; },
      onSuccess: function (requestUrl, path) {
        if (status !== 200) {
          fail(status);
          return;
        }
        if (!current()) return;
        element._loading = false;
        element._localPath = path;
        element._load(path);
      },
      onError: failed,
      onTimeout: failed
    });
  }

  function Audio(src) {
    var element = this;
    var nativeAudio = new native.NativeAudio();
    var callbacks = {};
    Object.keys(CALLBACK_EVENTS).forEach(function (name) {
      var type = CALLBACK_EVENTS[name];
      callbacks[name] = function () { later(element, type); };
    });
    nativeAudio.setCallbackObject(callbacks);
    this._native = nativeAudio;
    this._callbacks = callbacks;
    this._src = '';
    this._localPath = null;
    this._loading = false;
    this._loaded = false;
    this._playWhenLoaded = false;
    this._downloads = 0;
    this._ontimeupdate = null;
    this.style = {};
    if (src !== undefined && src !== null && String(src) !== '') this.src = src;
  }

  var proto = Audio.prototype;

  proto._load = function (path) {
    var resume = this._playWhenLoaded;
    this._playWhenLoaded = false;
    this._loaded = true;
    this._native.load(path);
    if (resume) this._native.play();
  };

  proto.addEventListener = function (type, listener) {
    var had = events.hasListeners(this, 'timeupdate');
    events.addEventListener(this, type, listener);
    if (type === 'timeupdate' && !had && events.hasListeners(this, 'timeupdate')) this._native.onSetTimeCallback(true);
  };
  proto.removeEventListener = function (type, listener) {
    var had = events.hasListeners(this, 'timeupdate');
    events.removeEventListener(this, type, listener);
    if (type === 'timeupdate' && had && !events.hasListeners(this, 'timeupdate')) this._native.onSetTimeCallback(false);
  };
  proto.dispatchEvent = function (event) { return events.dispatch(this, event, false); };
  proto.setAttribute = function (name, value) { this[name] = value; };

  proto.play = function () {
    // A new source is on its way: the play belongs to it, not to the sound it replaces.
    if (this._loading && this._loaded) {
      this._playWhenLoaded = true;
      return;
    }
    this._native.play();
  };
  proto.pause = function () {
    this._playWhenLoaded = false;
    this._native.pause();
  };
  proto.load = function () {};

  proto.cloneNode = function () {
    var clone = new Audio();
    clone._src = this._src;
    if (this._localPath !== null) {
      clone._localPath = this._localPath;
      clone._load(this._localPath);
    } else if (this._src !== '') {
      download(clone, this._src);
    }
    return clone;
  };

  // No source: the element lets its sound go (its voice, and the file a streamed sound reads
  // while an element has it) and keeps its settings for the next source.
  proto._unload = function () {
    var old = this._native;
    var fresh = new native.NativeAudio();
    fresh.setCallbackObject(this._callbacks);
    fresh.volume = old.volume;
    fresh.loop = old.loop;
    fresh.autoplay = old.autoplay;
    if (typeof this._ontimeupdate === 'function' || events.hasListeners(this, 'timeupdate')) fresh.onSetTimeCallback(true);
    old.destroy();
    this._native = fresh;
    this._downloads++;
    this._loading = false;
    this._loaded = false;
    this._localPath = null;
    this._playWhenLoaded = false;
  };

  Object.defineProperty(proto, 'src', {
    get: function () { return this._src; },
    set: function (value) {
      var text = value === undefined || value === null ? '' : String(value);
      if (text === this._src) return;
      if (text === '') {
        this._src = '';
        this._unload();
        return;
      }
      this._src = text;
      // A sound that plays when its source changes goes on with the new one.
      if (this._loaded && !this._native.paused) this._playWhenLoaded = true;
      download(this, text);
    },
    enumerable: true,
    configurable: true
  });

  // The time updates are asked of the native audio only while someone listens.
  Object.defineProperty(proto, 'ontimeupdate', {
    get: function () { return this._ontimeupdate; },
    set: function (handler) {
      var was = typeof this._ontimeupdate === 'function';
      var is = typeof handler === 'function';
      this._ontimeupdate = handler;
      if (was !== is) this._native.onSetTimeCallback(is);
    },
    enumerable: true,
    configurable: true
  });

  ['duration', 'paused', 'buffered'].forEach(function (name) {
    Object.defineProperty(proto, name, {
      get: function () { return this._native[name]; },
      set: function () {},
      enumerable: true,
      configurable: true
    });
  });
  ['currentTime', 'volume', 'loop', 'autoplay'].forEach(function (name) {
    Object.defineProperty(proto, name, {
      get: function () { return this._native[name]; },
      set: function (value) { this._native[name] = value; },
      enumerable: true,
      configurable: true
    });
  });

  return { Audio: Audio };
})();
