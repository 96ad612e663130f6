// Timers over velto_native.addTimer / removeTimer.
var timers = (function () {
  var exports = {};
  var slice = Array.prototype.slice;
  var globalEval = eval;

  function wrap(handler, args) {
    if (typeof handler === 'function') {
      return args.length ? function () { handler.apply(global, args); } : function () { handler.call(global); };
    }
    var code = String(handler);
    return function () { globalEval(code); };
  }

  exports.setTimeout = function (handler, delay) {
    return native.addTimer(wrap(handler, slice.call(arguments, 2)), delay, false);
  };
  exports.setInterval = function (handler, delay) {
    return native.addTimer(wrap(handler, slice.call(arguments, 2)), delay, true);
  };
  exports.clearTimeout = function (id) { native.removeTimer(id); };
  exports.clearInterval = exports.clearTimeout;
  // The four as globals of target.
  exports.install = function (target) {
    target.setTimeout = exports.setTimeout;
    target.setInterval = exports.setInterval;
    target.clearTimeout = exports.clearTimeout;
    target.clearInterval = exports.clearInterval;
  };
  return exports;
})();
