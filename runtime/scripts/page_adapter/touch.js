// Touch dispatch: the core object's "onTouch"(type, ids, xs, ys) made into touch events and
// clicks on the canvases registered for them. A canvas is registered for a type once while it
// has a listener of that type, so each of its listeners runs once per event.
var touch = (function () {
  var exports = {};
  var TYPES = ['touchstart', 'touchend', 'touchmove', 'touchcancel', 'click'];
  var registered = Object.create(null);  // event type -> canvases, in registration order
  var active = Object.create(null);      // identifier -> the touch's latest record
  var activeCount = 0;

  function isTouchType(type) { return TYPES.indexOf(type) >= 0; }

  exports.isTouchType = isTouchType;
  exports.register = function (canvas, type) {
    if (!isTouchType(type)) return;
    var list = registered[type] || (registered[type] = []);
    if (list.indexOf(canvas) < 0) list.push(canvas);
  };
  exports.unregister = function (canvas, type) {
    var list = registered[type];
    if (!list) return;
    var i = list.indexOf(canvas);
    if (i >= 0) list.splice(i, 1);
  };

  function recordOf(id, x, y) {
    return {
      identifier: id, screenX: x, clientX: x, pageX: x, screenY: y, clientY: y, pageY: y,
      radiusX: 2, radiusY: 2, rotationAngle: 0, force: 1
    };
  }
  function number(list, i) {
    var v = list && typeof list === 'object' ? list[i] : undefined;
    return typeof v === 'number' ? v : Number(v);
  }
  function copy(record) {
    var out = {};
    for (var key in record) out[key] = record[key];
    return out;
  }
  // The recorded touches in ascending identifier order.
  function currentTouches() {
    return Object.keys(active).map(Number).sort(function (a, b) { return a - b; })
      .map(function (id) { return copy(active[id]); });
  }

  // Over a copy of the registrations: a listener may add or remove others.
  function deliver(type, event) {
    var list = registered[type];
    if (!list || list.length === 0) return 0;
    var count = list.length;
    var targets = list.slice();
    for (var i = 0; i < targets.length; i++) events.dispatch(targets[i], event, false);
    return count;
  }

  // Records this call's touches (makeRecord (id, x, y) gives a touch's record) and keeps the
  // active ones: a start adds, a move replaces, an end or a cancel forgets, and all are forgotten
  // once none is left. Answers {changed, touches}: this call's records and the active touches in
  // ascending identifier order. The mini-game adapter keeps its touches the same way.
  exports.track = function (type, ids, xs, ys, makeRecord) {
    var length = ids && typeof ids.length === 'number' ? ids.length : 0;
    var changed = [];
    for (var i = 0; i < length; i++) {
      var id = number(ids, i);
      var record = makeRecord(id, number(xs, i), number(ys, i));
      changed.push(record);
      if (type === 0) {
        activeCount++;
        active[id] = record;
      } else if (type === 2) {
        active[id] = record;
      } else {
        if (activeCount > 0) activeCount--;
        delete active[id];
      }
    }
    if (activeCount === 0) active = Object.create(null);
    return { changed: changed, touches: currentTouches() };
  };

  exports.onTouch = function (type, ids, xs, ys) {
    type = type | 0;
    if (type === 4) {
      var cx = number(xs, 0), cy = number(ys, 0);
      return deliver('click', new events.Event('click', {
        x: cx, clientX: cx, pageX: cx, y: cy, clientY: cy, pageY: cy
      }));
    }
    if (type < 0 || type > 3) return 0;
    var tracked = exports.track(type, ids, xs, ys, recordOf);
    var changed = tracked.changed;
    var touches = tracked.touches;
    var name = TYPES[type];
    return deliver(name, new events.Event(name, {
      touches: touches, targetTouches: touches, changedTouches: changed,
      pageX: number(xs, 0), pageY: number(ys, 0)
    }));
  };
  return exports;
})();
