// Event tables of the mini-game adapter (global events, host objects, tasks): handlers by event
// name, called in registration order over a copy of the list.
function makeEmitter() {
  var table = Object.create(null);

  function checkName(name) {
    if (typeof name === 'function') throw new Error('event type undefined');
  }
  function on(name, fn) {
    checkName(name);
    if (typeof fn !== 'function') throw new Error('on only accepts instances of Function');
    (table[name] || (table[name] = [])).push(fn);
  }
  // Without a handler: every handler of the event goes.
  function off(name, fn) {
    checkName(name);
    if (fn === undefined) {
      delete table[name];
      return;
    }
    if (typeof fn !== 'function') throw new Error('off only takes instances of Function');
    var list = table[name];
    if (!list) return;
    var i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
    if (!list.length) delete table[name];
  }
  function handlers(name) {
    checkName(name);
    var list = table[name];
    return list ? list.slice() : [];
  }
  function emit(name, data) {
    var list = handlers(name);
    if (!list.length && name === 'error') console.error('unhandled error event', name);
    for (var i = 0; i < list.length; i++) list[i](data);
  }
  // Every handler's return value (undefined for one that throws).
  function emitCollect(name, data) {
    var list = handlers(name);
    var out = [];
    for (var i = 0; i < list.length; i++) {
      var value;
      try {
        value = list[i](data);
      } catch (e) {
        value = undefined;
      }
      out.push(value);
    }
    return out;
  }
  function has(name) { return !!table[name]; }

  return { on: on, off: off, emit: emit, emitCollect: emitCollect, has: has };
}

// The global events: fed by the host's "RTGlobalEvent" and by the runtime callbacks.
var globalEvents = makeEmitter();
