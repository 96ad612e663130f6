// The global `wx` and GameGlobal, with the members over the frame's own events.
var fs = native.fs;
var wx = {};
var GameGlobal = global;
global.GameGlobal = global;
global.wx = wx;
wx.env = { USER_DATA_PATH: 'user://user' };

// Function members become read-only: assigning one logs instead.
function makeReadOnly(object) {
  Object.keys(object).forEach(function (name) {
    var value = object[name];
    if (typeof value !== 'function') return;
    Object.defineProperty(object, name, {
      get: function () { return value; },
      set: function () { console.error('try to set readonly', name); },
      enumerable: true,
      configurable: false
    });
  });
  return object;
}

// on<Name> and off<Name> over a global event.
function globalEventMembers(pairs) {
  Object.keys(pairs).forEach(function (name) {
    var event = pairs[name];
    wx['on' + name] = function (fn) { globalEvents.on(event, fn); };
    wx['off' + name] = function (fn) { globalEvents.off(event, fn); };
  });
}
globalEventMembers({
  Show: 'show', Hide: 'hide', Error: 'error', UnhandledRejection: 'unhandledRejection',
  AudioInterruptionBegin: 'AudioInterruptionBegin', AudioInterruptionEnd: 'AudioInterruptionEnd',
  TouchStart: 'touchStart', TouchMove: 'touchMove', TouchEnd: 'touchEnd', TouchCancel: 'touchCancel',
  WindowResize: 'windowResize', KeyboardInput: 'keyboardInput', KeyboardConfirm: 'keyboardConfirm',
  KeyboardComplete: 'keyboardComplete', ShareAppMessage: 'shareAppMessage'
});

wx.getLaunchOptionsSync = launchOptions;

// The host closes the runtime after the game heard of it.
wx.exitMiniProgram = function (options) {
  timers.setTimeout(function () {
    try {
      succeed('exitMiniProgram', options);
    } finally {
      timers.setTimeout(function () { sendToHost('exitRuntime', ''); }, 0);
    }
  }, 0);
};
