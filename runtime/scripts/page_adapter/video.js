// Video elements: each HTMLVideoElement made through the document gets one NativeVideo; load()
// downloads the source and hands the local copy to it; play, pause and the listeners are the
// native video's, as are the time, volume and size members.
var videoElements = (function () {
  function isClass(cls) {
    return (typeof cls === 'function' || (typeof cls === 'object' && cls !== null)) &&
      cls.prototype !== null && typeof cls.prototype === 'object';
  }
  function nativeOf(element) {
    return element.$nativeVideo || null;
  }

  function makeNative(element) {
    if (nativeOf(element) || !isClass(native.NativeVideo)) return;
    Object.defineProperty(element, '$nativeVideo', {
      value: new native.NativeVideo(), writable: false, enumerable: false, configurable: true
    });
  }

  // A failed download runs the element's "error" listeners, so that a page waiting for
  // "canplay" hears of it.
  function load(element) {
    var video = nativeOf(element);
    var url = String(element.src);
    var status = 0;
    function fail(code, cause) {
      failures.log(url, code, cause);
      events.dispatch(element, new events.Event('error'), false);
      var listeners = element.$videoListeners && element.$videoListeners.error;
      if (listeners) listeners.slice().forEach(function (fn) { fn.call(element); });
    }
    native.loadResource(url, {
      onHeader: function (headers, code) { status = code; },
      onSuccess: function (requestUrl, localPath) {
        if (status !== 200) {
          fail(status);
          return;
        }
        if (!video) return;
        video.src = localPath;
        video.load();
      },
      onError: function (text) { var record = failures.record(text); fail(record.code, record.error); },
      onTimeout: function (text) { var record = failures.record(text); fail(record.code, record.error); }
    });
  }

  function forward(proto, name) {
    proto[name] = function () {
      var video = nativeOf(this);
      return video ? video[name].apply(video, arguments) : undefined;
    };
  }
  function mapped(proto, name, from, writable) {
    var descriptor = {
      get: function () {
        var video = nativeOf(this);
        return video ? video[from] : undefined;
      },
      configurable: true
    };
    descriptor.set = function (value) {
      var video = nativeOf(this);
      if (writable && video) video[from] = value;
    };
    Object.defineProperty(proto, name, descriptor);
  }

  function install() {
    var cls = native.HTMLVideoElement;
    if (!isClass(cls)) return;
    var proto = cls.prototype;
    proto.nativeDomInit = function () {
      var style = this.style;
      if (style) {
        style.position = 'absolute';
        style.top = '0px';
        style.left = '0px';
        style.zIndex = '-88888';
      }
      makeNative(this);
    };
    Object.defineProperty(proto, 'src', {
      get: function () { return this.$src; },
      set: function (value) {
        Object.defineProperty(this, '$src', { value: value, writable: true, enumerable: false, configurable: true });
      },
      configurable: true
    });
    proto.load = function () { load(this); };
    forward(proto, 'play');
    forward(proto, 'pause');
    // Listeners go to the native video; "error" ones are also kept here for a failed download.
    proto.addEventListener = function (type, listener) {
      var video = nativeOf(this);
      if (String(type) === 'error' && typeof listener === 'function') {
        if (!this.$videoListeners) {
          Object.defineProperty(this, '$videoListeners', { value: { error: [] }, enumerable: false, configurable: true });
        }
        var list = this.$videoListeners.error;
        if (list.indexOf(listener) < 0) list.push(listener);
      }
      if (video) video.addEventListener(type, listener);
    };
    proto.removeEventListener = function (type, listener) {
      var video = nativeOf(this);
      if (String(type) === 'error' && this.$videoListeners) {
        var list = this.$videoListeners.error;
        var i = list.indexOf(listener);
        if (i >= 0) list.splice(i, 1);
      }
      if (video) video.removeEventListener(type, listener);
    };
    mapped(proto, 'currentTime', 'currentTime', true);
    mapped(proto, 'volume', 'volume', true);
    mapped(proto, 'width', 'width', true);
    mapped(proto, 'height', 'height', true);
    mapped(proto, 'duration', 'duration', false);
    mapped(proto, 'videoWidth', 'width', false);
    mapped(proto, 'videoHeight', 'height', false);
    proto.controls = false;
    proto.loop = false;
    proto.setAttribute = function (name, value) { this[String(name)] = value; };
    proto.removeAttribute = function (name) { this[String(name)] = undefined; };
    proto.canPlayType = function () { return false; };
    proto.cloneNode = function () { return document.createElement('video'); };
  }

  return { install: install };
})();
