// The console's arguments as the host console shows them (velto_native.encodeArgs): values as
// JSON can carry them, objects as references into a list of descriptions. Both the number of
// descriptions and the properties described per object are bounded, so that logging a large
// typed array or a big object graph stays cheap.
var consoleArgs = (function () {
  var kMaxObjects = 100;
  var kMaxProperties = 100;
  var typedKinds = [
    ['Int8Array', 31], ['Uint8Array', 32], ['Uint8ClampedArray', 33], ['Int16Array', 34],
    ['Uint16Array', 35], ['Int32Array', 36], ['Uint32Array', 37], ['Float32Array', 38],
    ['Float64Array', 39]
  ];

  function is(value, name) {
    var cls = global[name];
    return typeof cls === 'function' && value instanceof cls;
  }

  function guarded(read) {
    try {
      return read();
    } catch (e) {
      return undefined;
    }
  }

  // The kind's own members of a description (t first, as the description lists them).
  function kindOf(value, d) {
    if (is(value, 'Error')) {
      d.t = 20;
      d.n = guarded(function () { return value.constructor.name; });
      d.m = guarded(function () { return value.message; });
      d.s = guarded(function () { return value.stack; });
      return;
    }
    if (Array.isArray(value)) { d.t = 10; d.l = value.length; return; }
    for (var i = 0; i < typedKinds.length; i++) {
      if (is(value, typedKinds[i][0])) { d.t = typedKinds[i][1]; d.l = value.length; return; }
    }
    if (is(value, 'ArrayBuffer')) { d.t = 30; d.l = value.byteLength; return; }
    if (is(value, 'DataView')) { d.t = 40; return; }
    if (is(value, 'Boolean')) { d.t = 1; d.v = Boolean.prototype.valueOf.call(value); return; }
    if (is(value, 'Number')) { d.t = 2; d.v = Number.prototype.valueOf.call(value); return; }
    if (is(value, 'String')) { d.t = 3; d.v = String.prototype.valueOf.call(value); return; }
    if (is(value, 'Date')) { d.t = 4; d.v = Date.prototype.getTime.call(value); return; }
    if (is(value, 'RegExp')) { d.t = 5; d.s = value.source; d.f = value.flags; return; }
    if (is(value, 'Set')) { d.t = 11; d.s = value.size; return; }
    if (is(value, 'Map')) { d.t = 12; d.s = value.size; return; }
    if (is(value, 'WeakSet')) { d.t = 13; return; }
    if (is(value, 'WeakMap')) { d.t = 14; return; }
    var name = guarded(function () {
      var ctor = value.constructor;
      return typeof ctor === 'function' ? ctor.name : undefined;
    });
    if (typeof name === 'string' && name !== '' && name !== 'Object') d.n = name;
  }

  function encodeArgs() {
    var seen = new Map();
    var o = [];

    function encode(value) {
      switch (typeof value) {
        case 'boolean':
        case 'number':
        case 'string':
          return value;
        case 'undefined':
          return { t: 0 };
        case 'function':
          return { t: 4, v: guarded(function () { return value.name; }) };
        case 'bigint':
          return { t: 7, v: String(value) };
        case 'symbol':
          return { t: 8, v: Symbol.keyFor(value) };
        case 'object':
          return value === null ? null : reference(value);
        default:
          return { t: -1, v: String(value) };
      }
    }

    function reference(object) {
      if (seen.has(object)) return { t: 6, v: seen.get(object) };
      if (o.length >= kMaxObjects) return -1;
      var index = o.length;
      var d = {};
      seen.set(object, index);
      o.push(d);
      kindOf(object, d);
      var p = properties(object, d.t === 3, d.t === 10 || (d.t >= 31 && d.t <= 39));
      if (p) d.p = p;
      return { t: 6, v: index };
    }

    // Name to encoded value for what a for-in loop visits (null when nothing); a throwing read
    // becomes the text of its exception. The map has no prototype, so "__proto__" is a name.
    function properties(object, writableOwnOnly, indexed) {
      var names = [];
      try {
        // A for-in loop lists every index of a long array before it yields the first, so the
        // first indices, which it would visit first, are taken directly.
        if (indexed && object.length > kMaxProperties) {
          var end = Math.min(object.length, kMaxProperties * 1000);
          for (var at = 0; at < end && names.length < kMaxProperties; at++) {
            if (at in object) names.push(String(at));
          }
          if (names.length < kMaxProperties) names = [];
        }
        if (!names.length) for (var key in object) {
          if (names.length >= kMaxProperties) break;
          if (writableOwnOnly) {
            var desc = Object.getOwnPropertyDescriptor(object, key);
            if (!desc || !desc.writable) continue;
          }
          names.push(key);
        }
      } catch (e) {
        /* an exotic object that cannot be enumerated describes what it gave */
      }
      if (!names.length) return null;
      var p = Object.create(null);
      for (var i = 0; i < names.length; i++) {
        var value;
        try {
          value = encode(object[names[i]]);
        } catch (e) {
          value = encode('[Exception: ' + (e && e.message !== undefined ? e.message : e) + ']');
        }
        p[names[i]] = value;
      }
      return p;
    }

    var a = [];
    for (var i = 0; i < arguments.length; i++) a.push(encode(arguments[i]));
    var out = { a: a };
    if (o.length) out.o = o;
    return out;
  }

  return { encodeArgs: encodeArgs };
})();
