// Animation frames, driven by onTick.
var frames = (function () {
  var exports = {};
  var list = [];
  var lastId = 0;
  var afterTick = [];

  exports.requestAnimationFrame = function (callback) {
    var id = ++lastId;
    list.push({ id: id, callback: callback });
    return id;
  };
  exports.cancelAnimationFrame = function (id) {
    for (var i = 0; i < list.length; i++) {
      if (list[i].id === id) {
        list.splice(i, 1);
        return;
      }
    }
  };
  exports.install = function (target) {
    target.requestAnimationFrame = exports.requestAnimationFrame;
    target.cancelAnimationFrame = exports.cancelAnimationFrame;
  };
  // Work at the end of every tick (the GLBatch flush when nativeGLBatch is on).
  exports.afterTick = function (fn) { afterTick.push(fn); };

  exports.onTick = function (time) {
    var ran = list.length > 0;
    if (ran) {
      var taken = list;
      list = [];
      for (var i = 0; i < taken.length; i++) {
        var cb = taken[i].callback;
        // One throwing callback must not cost the others their frame: the error is rethrown
        // from a 0 ms timer, where the engine reports it in this frame's timer update.
        try {
          if (typeof cb === 'function') cb(time);
        } catch (e) {
          native.addTimer(function () { throw e; }, 0, false);
        }
      }
    }
    for (var j = 0; j < afterTick.length; j++) afterTick[j]();
    return ran;
  };
  return exports;
})();
