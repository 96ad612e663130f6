// wx.createInnerAudioContext over velto_native.NativeAudio and wx.createImage over the native
// Image class; both fetch their source through fs.loadFileWithSrc (a package file, a file of the
// storage areas, or a download) and load the local copy it answers.
(function () {
  // ---- audio ----

  // The native callbacks and the events they raise, in a 0 ms timer.
  var AUDIO_EVENTS = {
    onCanplay: 'canplay', onPlay: 'play', onPause: 'pause', onStop: 'stop', onEnd: 'end',
    onTimeUpdate: 'timeupdate', onError: 'error_', onWaiting: 'waiting', onSeeking: 'seeking',
    onSeeked: 'seeked'
  };
  // The context's listener members and their events.
  var AUDIO_MEMBERS = {
    Canplay: 'canplay', Play: 'play', Pause: 'pause', Stop: 'stop', Ended: 'end', TimeUpdate: 'timeupdate',
    Error: 'error_', Waiting: 'waiting', Seeking: 'seeking', Seeked: 'seeked'
  };

  function InnerAudioContext() {
    var context = this;
    var NativeAudio = native.NativeAudio;
    this._native = new NativeAudio();
    this._events = makeEmitter();
    this._src = '';
    this._loads = 0;
    var callbacks = {};
    Object.keys(AUDIO_EVENTS).forEach(function (name) {
      var type = AUDIO_EVENTS[name];
      callbacks[name] = function () {
        var data = type === 'error_' ? { errMsg: '未知错误', errCode: -1 } : undefined;
        timers.setTimeout(function () { context._events.emit(type, data); }, 0);
      };
    });
    this._native.setCallbackObject(callbacks);
  }
  var audioProto = InnerAudioContext.prototype;

  Object.defineProperty(audioProto, 'src', {
    get: function () { return this._src; },
    set: function (value) {
      var context = this;
      this._src = value;
      var ticket = ++this._loads;
      native.fs.loadFileWithSrc(String(value), {
        onSuccess: function (path) {
          // A newer source wins.
          if (ticket !== context._loads || !context._native) return;
          context._native.load(path);
        },
        onError: function () {
          if (ticket !== context._loads) return;
          timers.setTimeout(function () { if (context._native) context._native.onLoadError(); }, 0);
        }
      }, true);
    },
    enumerable: true,
    configurable: true
  });
  ['autoplay', 'loop', 'volume'].forEach(function (name) {
    Object.defineProperty(audioProto, name, {
      get: function () { return this._native ? this._native[name] : undefined; },
      set: function (value) { if (this._native) this._native[name] = value; },
      enumerable: true,
      configurable: true
    });
  });
  ['duration', 'currentTime', 'buffered'].forEach(function (name) {
    Object.defineProperty(audioProto, name, {
      get: function () { return this._native ? this._native[name] : 0; },
      enumerable: true,
      configurable: true
    });
  });
  Object.defineProperty(audioProto, 'paused', {
    get: function () { return this._native ? this._native.paused : false; },
    enumerable: true,
    configurable: true
  });
  Object.defineProperty(audioProto, 'obeyMuteSwitch', {
    get: function () { return false; },
    set: function () {},
    enumerable: true,
    configurable: true
  });
  ['play', 'pause', 'stop'].forEach(function (name) {
    audioProto[name] = function () { if (this._native) this._native[name](); };
  });
  audioProto.seek = function (time) { if (this._native) this._native.currentTime = time; };
  audioProto.destroy = function () {
    if (!this._native) return;
    this._native.destroy();
    this._native = null;
  };
  Object.keys(AUDIO_MEMBERS).forEach(function (member) {
    var type = AUDIO_MEMBERS[member];
    audioProto['on' + member] = function (fn) {
      this._events.on(type, fn);
      if (type === 'timeupdate' && this._native) this._native.onSetTimeCallback(true);
    };
    audioProto['off' + member] = function (fn) {
      this._events.off(type, fn);
      if (type === 'timeupdate' && this._native) this._native.onSetTimeCallback(false);
    };
  });

  wx.createInnerAudioContext = function () { return new InnerAudioContext(); };

  // ---- images ----

  var loading = Object.create(null);  // src -> the images waiting for its local copy

  function fireImage(image, type) {
    if (type === 'load') image.complete = true;
    events.dispatch(image, { type: type, target: image }, false);
  }

  function fetchImage(image, src) {
    var list = loading[src];
    if (list) {
      list.push(image);
      return;
    }
    loading[src] = [image];
    function take() {
      var waiting = loading[src] || [];
      delete loading[src];
      return waiting;
    }
    native.fs.loadFileWithSrc(src, {
      onSuccess: function (path) {
        var waiting = take();
        for (var i = 0; i < waiting.length; i++) waiting[i].nativeImage.loadByPath(path);
      },
      onError: function (text) {
        var waiting = take();
        console.error('Downloading ' + src + ' FAILED. error: ' + text);
        timers.setTimeout(function () {
          for (var i = 0; i < waiting.length; i++) fireImage(waiting[i], 'error');
        }, 0);
      }
    }, false);
  }

  function MiniGameImage() {
    var image = this;
    var NativeImage = native.Image;
    var nativeImage = new NativeImage();
    this.nativeImage = nativeImage;
    this.nativeId = nativeImage.imageId;
    this.complete = false;
    this._src = '';
    nativeImage.onload = function () { fireImage(image, 'load'); };
    nativeImage.onerror = function () { fireImage(image, 'error'); };
  }
  var imageProto = MiniGameImage.prototype;
  imageProto.addEventListener = function (type, listener) { events.addEventListener(this, type, listener); };
  imageProto.removeEventListener = function (type, listener) { events.removeEventListener(this, type, listener); };
  ['width', 'height'].forEach(function (name) {
    Object.defineProperty(imageProto, name, {
      get: function () { return this.nativeImage[name]; },
      set: function () {},
      enumerable: true,
      configurable: true
    });
  });
  Object.defineProperty(imageProto, 'src', {
    get: function () { return this._src; },
    set: function (value) {
      this._src = value;
      if (value === '' || value === null || value === undefined) return;
      this.complete = false;
      var text = String(value);
      // The picture stays until the new one's outcome replaces it.
      this.nativeImage.newSource();
      if (text.indexOf('base64,') >= 0) this.nativeImage.loadByBase64(text);
      else fetchImage(this, text);
    },
    enumerable: true,
    configurable: true
  });

  wx.createImage = function () { return new MiniGameImage(); };
})();
