// What the runtime calls on the core object. In mode 1, where the page adapter does not run, the
// shared page adapter modules are installed here on its behalf (timers, animation frames and the
// tick, Promise, the console's argument encoder, the WebGL, 2D and GLBatch layers, canvases);
// in mode 2 the page adapter's own serve. Then the adapter wraps the runtime callbacks, each
// calling any earlier definition first.
var runtimeMode = native.mode | 0;
var adapterStart = typeof native.performanceNow === 'function' ? native.performanceNow() : 0;

if (runtimeMode === 1) {
  (function () {
    frames.install(global);
    timers.install(global);
    var ownPromise = native.jsengine === 'jsc' ? promise : null;
    if (ownPromise) global.Promise = ownPromise.Promise;
    webgl.install();
    canvas2d.install();
    glbatch.install();
    canvasElements.install();
    native.onTick = frames.onTick;
    native.tickPendingReject = function () {
      if (ownPromise) ownPromise.tickPendingReject();
    };
    native.encodeArgs = consoleArgs.encodeArgs;
  })();
}

// The parsed option "wx.launchOptions", or {}.
function launchOptions() {
  var text = typeof native.getOption === 'function' ? native.getOption('wx.launchOptions') : null;
  if (typeof text !== 'string' || text === '') return {};
  try {
    var value = JSON.parse(text);
    return isObject(value) ? value : {};
  } catch (e) {
    return {};
  }
}

// Keeps the earlier definition of native[name] and calls it before the adapter's action.
function wrapCore(name, action) {
  var earlier = native[name];
  native[name] = function () {
    var result = typeof earlier === 'function' ? earlier.apply(native, arguments) : undefined;
    return action.apply(null, [result].concat(Array.prototype.slice.call(arguments)));
  };
}
// The same where an exception of the earlier definition is logged and the action still runs.
function wrapCoreGuarded(name, action) {
  var earlier = native[name];
  native[name] = function () {
    try {
      if (typeof earlier === 'function') earlier.apply(native, arguments);
    } catch (e) {
      console.error(name, e);
    }
    return action.apply(null, arguments);
  };
}

wrapCore('onResume', function () { globalEvents.emit('show', launchOptions()); });
wrapCore('onPause', function () { globalEvents.emit('hide'); });
wrapCore('onResize', function (result, width, height) {
  globalEvents.emit('windowResize', { windowWidth: width, windowHeight: height });
});
wrapCoreGuarded('onError', function (error) {
  var stack = error instanceof Error && error.stack ? error.stack : '';
  globalEvents.emit('error', { message: String(error), stack: stack });
});
wrapCoreGuarded('onUncaughtReject', function (p, reason) {
  globalEvents.emit('unhandledRejection', { promise: p, reason: reason });
});

// Touches become global events unless the page's canvases took them (mode 2: the page adapter
// answers how many canvas registrations it served) or the touch is a click.
var TOUCH_EVENTS = ['touchStart', 'touchEnd', 'touchMove', 'touchCancel'];
function touchRecord(id, x, y) {
  return { identifier: id, clientX: x, clientY: y, pageX: x, pageY: y };
}
wrapCore('onTouch', function (count, type, ids, xs, ys) {
  type = type | 0;
  if ((count | 0) !== 0 || type < 0 || type > 3) return count;
  var tracked = touch.track(type, ids, xs, ys, touchRecord);
  var now = typeof native.performanceNow === 'function' ? native.performanceNow() : adapterStart;
  globalEvents.emit(TOUCH_EVENTS[type], {
    type: TOUCH_EVENTS[type],
    touches: tracked.touches,
    changedTouches: tracked.changed,
    timeStamp: now - adapterStart
  });
  return count;
});

// The keyboard bar's notifications: 1 the keyboard's height, 2 the typed text, 3 confirmed, 4
// done (the keyboard went down). The keyboard members hear 1 and 4 through onKeyboardHeight
// (fn (height, code); height 0 for 4).
var keyboardHeightListeners = [];
function onKeyboardHeight(fn) { keyboardHeightListeners.push(fn); }
if (isObject(native.textInput)) {
  (function () {
    var textInput = native.textInput;
    var earlier = textInput.wxnotify;
    textInput.wxnotify = function (code, value) {
      if (typeof earlier === 'function') earlier.apply(textInput, arguments);
      code = code | 0;
      if (code === 1 || code === 4) {
        var list = keyboardHeightListeners.slice();
        for (var i = 0; i < list.length; i++) list[i](code === 1 ? value : 0, code);
      }
      if (code === 2) {
        globalEvents.emit('keyboardInput', { value: value });
      } else if (code === 3) {
        globalEvents.emit('keyboardConfirm', { value: value, inputId: 0 });
      } else if (code === 4) {
        globalEvents.emit('keyboardComplete', { value: value });
      }
    };
  })();
}
