// The entry module wires everything onto the global object and the core object.
(function () {
  var mode = native.mode | 0;
  var window = global;

  function call(name, args) {
    var fn = native[name];
    return typeof fn === 'function' ? fn.apply(native, args || []) : undefined;
  }

  window.window = window;
  window.document = document;
  window.innerWidth = call('getWindowInnerWidth') || 0;
  window.innerHeight = call('getWindowInnerHeight') || 0;
  window.devicePixelRatio = call('getDevicePixelRatio') || 1;
  window.pageXOffset = 0;
  window.pageYOffset = 0;
  window.clientLeft = 0;
  window.clientTop = 0;
  window.ontouchstart = null;

  var userAgent = String(call('getUserAgent') || '');
  window.navigator = {
    vendor: 'Velto Technology Inc.',
    language: 'zh-CN',
    userAgent: userAgent,
    platform: String(call('getPlatform') || ''),
    appVersion: userAgent.indexOf('/') >= 0 ? userAgent.slice(userAgent.indexOf('/') + 1) : ''
  };
  window.screen = { availWidth: window.innerWidth, availHeight: window.innerHeight };
  window.URL = {
    createObjectURL: function (x) { return x; },
    revokeObjectURL: function () {}
  };
  window.performance = { now: native.performanceNow };
  window.history = {};
  window.alert = function (text) {
    console.log('alert ' + text);
    call('alert', [text]);
  };
  window.btoa = function (s) { return native.btoa_atob(s, true); };
  window.atob = function (s) { return native.btoa_atob(s, false); };
  window.scrollTo = function () {};
  window.focus = function () {};
  events.makeTarget(window);

  frames.install(window);
  timers.install(window);

  var pagePromise = native.jsengine === 'jsc' ? promise : null;
  if (pagePromise) window.Promise = pagePromise.Promise;

  window.Event = events.Event;
  window.CustomEvent = events.CustomEvent;

  // The bound classes that exist in this build become globals under their names.
  ['Node', 'Text', 'HTMLElement', 'HTMLAnchorElement', 'HTMLCanvasElement', 'HTMLVideoElement',
   'HTMLInputElement', 'HTMLTextAreaElement', 'HTMLScriptElement', 'WebSocket', 'indexedDB',
   'WebGLRenderingContext', 'CanvasRenderingContext2D'].forEach(function (name) {
    if (native[name] !== undefined) window[name] = native[name];
  });
  webgl.install();
  canvas2d.install();
  glbatch.install();
  nativeDisplay.install();
  if (native.Image !== undefined) {
    window.Image = Image;
    window.HTMLImageElement = window.Image;
  }
  window.ImageData = canvas2d.ImageData;
  window.Blob = blob.Blob;
  window.XMLHttpRequest = xhr.XMLHttpRequest;
  if (native.indexedDB !== undefined) window.indexedDB = indexedDb.factory;
  window.localStorage = storage.localStorage;
  window.sessionStorage = storage.sessionStorage;
  if (native.WebSocket !== undefined) window.WebSocket = webSocket.WebSocket;
  if (native.NativeAudio !== undefined) window.Audio = audio.Audio;
  scriptElements.install(document);
  fpsDisplay.install();

  canvasElements.install();
  textInputs.install();
  videoElements.install();

  if (window.velto === undefined || window.velto === null) window.velto = {};
  window.velto.registerFontMapping = canvas2d.registerFontMapping;

  if (mode === 0) {
    var getSystemInfo = native.getSystemInfo;
    window.getSystemInfo = native.getSystemInfo = function () {
      try {
        return JSON.parse(getSystemInfo.call(native));
      } catch (e) {
        return {};
      }
    };
    window.nativeLoadArchive = function (url, handlers) {
      handlers = handlers || {};
      function fail(code, cause) {
        failures.log(url, code, cause);
        if (typeof handlers.error === 'function') handlers.error(code);
      }
      // The resource request answers onHeader(headers, status), then onSuccess(url, local path)
      // for any answer, else onError with the network's {"url", "code"} record.
      var status = 0;
      call('loadResource', [url, {
        onHeader: function (headers, code) { status = code; },
        // The archive is checked whole on a worker and answers in a later frame.
        onSuccess: function (requestUrl, localPath) {
          // A server's error page is no archive.
          if (status !== 200) {
            fail(status);
            return;
          }
          native.loadArchive(localPath, {
            onSuccess: function () {
              if (typeof handlers.success === 'function') handlers.success();
            },
            onError: function () {
              if (typeof handlers.error === 'function') handlers.error();
            }
          });
        },
        onError: function (text) {
          var record = failures.record(text);
          fail(record.code, record.error);
        }
      }]);
    };
    window.closeLoadingView = function () {
      var ei = window.velto && window.velto.ExternalInterface;
      if (ei && typeof ei.call === 'function') ei.call('@veltoCustomGameStarted', '1');
    };
    window.ExternalInterface = {
      call: function (name, value) {
        native.sendInfoToPlugin(JSON.stringify({ functionName: name, value: value }));
      },
      // The game framework keeps the callbacks and routes the host's messages to them (through
      // velto_native.receivedPluginInfo); without it nothing would ever call fn, so say so.
      addCallback: function (name, fn) {
        var ei = window.velto && window.velto.ExternalInterface;
        if (ei && typeof ei.addCallback === 'function') {
          ei.addCallback(name, fn);
        } else {
          console.warn('ExternalInterface.addCallback("' + name + '"): the page has no ' +
                       'velto.ExternalInterface.addCallback, so the callback is not registered and ' +
                       'the host\'s "' + name + '" messages will not reach it');
        }
      }
    };
  }

  // ---- the core object's callbacks ----
  native.onTick = frames.onTick;
  native.onTouch = touch.onTouch;
  native.onPause = function () { events.dispatch(window, new events.Event('blur'), false); };
  native.onResume = function () { events.dispatch(window, new events.Event('focus'), false); };
  native.onResize = function (width, height) {
    window.innerWidth = width;
    window.innerHeight = height;
    events.dispatch(window, new events.Event('resize'), false);
  };
  native.onError = function (error) {
    var e = error || {};
    if (typeof window.onerror === 'function') window.onerror(e.message, e.sourceURL, e.line, e.column, error);
    events.dispatch(window, new events.Event('error', {
      message: e.message, filename: e.sourceURL, lineno: e.line, colno: e.column, error: error
    }), true);
  };
  native.tickPendingReject = function () {
    if (pagePromise) pagePromise.tickPendingReject();
  };
  native.onUncaughtReject = function (p, reason) {
    events.dispatch(window, new events.Event('unhandledrejection', { promise: p, reason: reason }), false);
  };
  native.invokeCallback = function (message) {
    if (typeof native.receivedPluginInfo === 'function') native.receivedPluginInfo(message);
  };
  native.launch = function (url) {
    var location = new Location(url);
    window.location = location;
    document.location = location;
  };
  native.onHtmlLoaded = function () {
    console.log('onHtmlLoaded');
    document.readyState = 'interactive';
    events.dispatch(document, new events.Event('readystatechange'), false);
    events.dispatch(document, new events.Event('DOMContentLoaded'), true);
    events.dispatch(window, new events.Event('DOMContentLoaded'), true);
    document.readyState = 'complete';
    events.dispatch(document, new events.Event('readystatechange'), false);
    events.dispatch(window, new events.Event('load'), false);
  };
  native.encodeArgs = consoleArgs.encodeArgs;
})();
