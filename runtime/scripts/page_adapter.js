// The page adapter: turns velto_native's flat services and bound classes into what a browser game
// expects of a web page (window, document, location, events, timers, animation frames, promises),
// and defines the callbacks that the native side calls on the core object (velto_native itself).
// Evaluated by the runtime in modes 0 and 2, after the XML parser and before any game script.
(function (global) {
  'use strict';

  // A small module table: each module gets its record, its exports and the loader; a module is
  // evaluated on first request and its exports are cached.
  var modules = [];
  var cache = [];
  function load(index) {
    var record = cache[index];
    if (record) return record.exports;
    record = cache[index] = { exports: {} };
    modules[index](record, record.exports, load);
    return record.exports;
  }

  var NATIVE = 0, EVENTS = 1, TIMERS = 2, PROMISE = 3, FRAMES = 4, LOCATION = 5, DOCUMENT = 6, ENTRY = 7;

  // 0: velto_native, as the engine installed it.
  modules[NATIVE] = function (module) {
    module.exports = global.velto_native;
  };

  // 1: the event core: listener tables, dispatch, Event and CustomEvent.
  modules[EVENTS] = function (module, exports) {
    var tables = new WeakMap();

    function tableOf(target, create) {
      var table = tables.get(target);
      if (!table && create) {
        table = Object.create(null);
        tables.set(target, table);
      }
      return table;
    }

    function checkListener(listener) {
      if (listener === null || listener === undefined) return false;
      var kind = typeof listener;
      if (kind !== 'function' && kind !== 'object') throw new Error('TypeError: Type error');
      return true;
    }

    function addEventListener(target, type, listener) {
      if (!checkListener(listener)) return;
      var table = tableOf(target, true);
      var entry = table[type];
      if (entry === undefined) table[type] = listener;
      else if (Array.isArray(entry)) entry.push(listener);
      else table[type] = [entry, listener];
    }

    function removeEventListener(target, type, listener) {
      if (!checkListener(listener)) return;
      var table = tableOf(target, false);
      if (!table) return;
      var entry = table[type];
      if (entry === undefined) return;
      if (!Array.isArray(entry)) {
        if (entry === listener) delete table[type];
        return;
      }
      var i = entry.indexOf(listener);
      if (i < 0) return;
      entry.splice(i, 1);
      if (entry.length === 0) delete table[type];
      else if (entry.length === 1) table[type] = entry[0];
    }

    // A bound class's constructor is an object (typeof 'object'), a script class's a function.
    function isClass(cls) {
      return (typeof cls === 'function' || (typeof cls === 'object' && cls !== null)) &&
        cls.prototype !== null && typeof cls.prototype === 'object';
    }
    function isHtmlElement(target) {
      var cls = global.velto_native && global.velto_native.HTMLElement;
      return isClass(cls) && target instanceof cls && typeof target.getAttribute === 'function';
    }

    // There is no capture or bubbling phase: the target's handler, then its listeners.
    function dispatch(target, event, listenersOnly) {
      var type = event.type;
      try { event.target = target; } catch (e) { /* frozen event objects keep their target */ }
      if (!listenersOnly) {
        var handler = target['on' + type];
        if (handler !== undefined && handler !== null) {
          if (typeof handler === 'function') handler.call(target, event);
        } else if (isHtmlElement(target)) {
          var code = target.getAttribute('on' + type);
          if (typeof code === 'string') new Function('event', code).call(target, event);
        }
      }
      var table = tableOf(target, false);
      if (!table) return true;
      var entry = table[type];
      if (entry === undefined) {
        if (type === 'error') console.error('unhandled error event', event);
        return true;
      }
      var list = Array.isArray(entry) ? entry.slice() : [entry];
      for (var i = 0; i < list.length; i++) {
        var listener = list[i];
        if (typeof listener === 'function') listener.call(target, event);
        else if (listener && typeof listener.handleEvent === 'function') listener.handleEvent(event);
      }
      return true;
    }

    function Event(type, init) {
      this.bubbles = false;
      this.cancelBubble = false;
      this.cancelable = false;
      this.target = null;
      this.timeStamp = null;
      this.type = type;
      if (init && typeof init === 'object') {
        for (var key in init) this[key] = init[key];
      }
    }
    Event.prototype.initEvent = function (type, bubbles, cancelable) {
      this.type = type;
      this.bubbles = bubbles;
      this.cancelable = cancelable;
      this.timeStamp = null;
    };
    Event.prototype.preventDefault = function () {};
    Event.prototype.stopPropagation = function () {};
    Event.prototype.stopImmediatePropagation = function () {};
    Event.prototype.initMouseEvent = function () {};

    function CustomEvent(type, init) {
      Event.call(this, type, init);
    }
    CustomEvent.prototype = Object.create(Event.prototype);
    CustomEvent.prototype.constructor = CustomEvent;
    CustomEvent.prototype.initCustomEvent = function (type) {
      if (type) this.type = type;
    };

    // Gives an object the three EventTarget methods over its own listener table.
    // Called bare (addEventListener(...) on the global object), `this` is undefined.
    function makeTarget(object) {
      function self(that) { return that === undefined || that === null ? object : that; }
      object.addEventListener = function (type, listener) { addEventListener(self(this), type, listener); };
      object.removeEventListener = function (type, listener) { removeEventListener(self(this), type, listener); };
      object.dispatchEvent = function (event) { return dispatch(self(this), event, false); };
      return object;
    }

    exports.addEventListener = addEventListener;
    exports.removeEventListener = removeEventListener;
    exports.dispatch = dispatch;
    exports.makeTarget = makeTarget;
    exports.Event = Event;
    exports.CustomEvent = CustomEvent;
    exports.hasListeners = function (target, type) {
      var table = tableOf(target, false);
      return !!table && table[type] !== undefined;
    };
  };

  // 2: timers over velto_native.addTimer / removeTimer.
  modules[TIMERS] = function (module, exports, require) {
    var native = require(NATIVE);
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
  };

  // 3: the adapter's own Promise. Reactions are not microtasks: they wait in one queue that a
  // 1 ms timer drains, so they run in a timer update of the frame loop.
  modules[PROMISE] = function (module, exports, require) {
    var native = require(NATIVE);
    var EnginePromise = global.Promise;

    var queue = new Array(1000);
    var queued = 0;
    function drain() {
      for (var i = 0; i < queued; i += 2) {
        var job = queue[i];
        var arg = queue[i + 1];
        queue[i] = undefined;
        queue[i + 1] = undefined;
        job(arg);
      }
      queued = 0;
    }
    function asap(job, arg) {
      queue[queued] = job;
      queue[queued + 1] = arg;
      queued += 2;
      if (queued === 2) native.addTimer(drain, 1, false);
    }

    var PENDING = 0, FULFILLED = 1, REJECTED = 2;
    function noop() {}

    // Rejections without a handler, reported by tickPendingReject.
    var records = [];
    function record(promise, reason) {
      promise._record = { promise: promise, reason: reason, stack: reason instanceof Error ? reason : new Error(reason) };
      records.push(promise._record);
    }
    function unrecord(promise) {
      var r = promise._record;
      if (!r) return;
      promise._record = null;
      var i = records.indexOf(r);
      if (i >= 0) records.splice(i, 1);
    }

    function Promise(resolver) {
      if (typeof resolver !== 'function') {
        throw new TypeError('You must pass a resolver function as the first argument to the promise constructor');
      }
      if (!(this instanceof Promise)) {
        throw new TypeError("Failed to construct 'Promise': Please use the 'new' operator, this object constructor cannot be called as a function.");
      }
      init(this);
      if (resolver === noop) return;
      var promise = this;
      var settled = false;
      try {
        resolver(function (value) {
          if (settled) return;
          settled = true;
          resolve(promise, value);
        }, function (reason) {
          if (settled) return;
          settled = true;
          reject(promise, reason);
        });
      } catch (e) {
        if (!settled) {
          settled = true;
          reject(promise, e);
        }
      }
    }
    function init(promise) {
      promise._state = PENDING;
      promise._result = undefined;
      promise._subscribers = [];
      promise._handled = false;
      promise._record = null;
    }
    function makeChild(Ctor) {
      if (Ctor === Promise || !Ctor) return new Promise(noop);
      var resolveFn, rejectFn;
      var child = new Ctor(function (res, rej) { resolveFn = res; rejectFn = rej; });
      child._foreign = { resolve: resolveFn, reject: rejectFn };
      return child;
    }

    function fulfill(promise, value) {
      if (promise._state !== PENDING) return;
      promise._state = FULFILLED;
      promise._result = value;
      if (promise._subscribers.length) asap(publish, promise);
    }
    function reject(promise, reason) {
      if (promise._state !== PENDING) return;
      promise._state = REJECTED;
      promise._result = reason;
      if (!promise._handled) record(promise, reason);
      if (promise._subscribers.length) asap(publish, promise);
    }
    function resolve(promise, value) {
      if (value === promise) {
        reject(promise, new TypeError('You cannot resolve a promise with itself'));
        return;
      }
      if (value === null || (typeof value !== 'object' && typeof value !== 'function')) {
        fulfill(promise, value);
        return;
      }
      var then;
      try {
        then = value.then;
      } catch (e) {
        reject(promise, e);
        return;
      }
      if (typeof then !== 'function') {
        fulfill(promise, value);
        return;
      }
      var called = false;
      try {
        then.call(value, function (y) {
          if (called) return;
          called = true;
          resolve(promise, y);
        }, function (r) {
          if (called) return;
          called = true;
          reject(promise, r);
        });
      } catch (e) {
        if (!called) {
          called = true;
          reject(promise, e);
        }
      }
    }
    function settleChild(child, ok, value) {
      if (child._foreign) {
        if (ok) child._foreign.resolve(value);
        else child._foreign.reject(value);
      } else if (ok) {
        resolve(child, value);
      } else {
        reject(child, value);
      }
    }
    function react(subscriber, state, result) {
      var callback = state === FULFILLED ? subscriber.onFulfilled : subscriber.onRejected;
      var child = subscriber.child;
      if (typeof callback !== 'function') {
        settleChild(child, state === FULFILLED, result);
        return;
      }
      var value;
      try {
        value = callback(result);
      } catch (e) {
        settleChild(child, false, e);
        return;
      }
      if (value === child) {
        settleChild(child, false, new TypeError('A promises callback cannot return that same promise.'));
        return;
      }
      settleChild(child, true, value);
    }
    function publish(promise) {
      var subscribers = promise._subscribers;
      promise._subscribers = [];
      for (var i = 0; i < subscribers.length; i++) react(subscribers[i], promise._state, promise._result);
    }
    function lateReaction(job) {
      react(job.subscriber, job.promise._state, job.promise._result);
    }

    // The prototype inherits from a resolved engine promise, so that ours are instances of the
    // engine's class as well.
    Promise.prototype = EnginePromise ? Object.create(EnginePromise.resolve()) : {};
    Object.defineProperty(Promise.prototype, 'constructor', { value: Promise, writable: true, configurable: true });
    Promise.prototype.then = function (onFulfilled, onRejected) {
      var Ctor = this && this.constructor;
      var child = makeChild(typeof Ctor === 'function' ? Ctor : Promise);
      var subscriber = { onFulfilled: onFulfilled, onRejected: onRejected, child: child };
      this._handled = true;
      unrecord(this);
      if (this._state === PENDING) this._subscribers.push(subscriber);
      else asap(lateReaction, { subscriber: subscriber, promise: this });
      return child;
    };
    Promise.prototype['catch'] = function (onRejected) {
      return this.then(undefined, onRejected);
    };
    Promise.prototype['finally'] = function (callback) {
      var Ctor = this.constructor;
      if (typeof callback !== 'function') return this.then(callback, callback);
      return this.then(function (value) {
        return Ctor.resolve(callback()).then(function () { return value; });
      }, function (reason) {
        return Ctor.resolve(callback()).then(function () { throw reason; });
      });
    };

    Promise.resolve = function (value) {
      var Ctor = this;
      if (value && typeof value === 'object' && value.constructor === Ctor) return value;
      var promise = makeChild(Ctor);
      settleChild(promise, true, value);
      return promise;
    };
    Promise.reject = function (reason) {
      var promise = makeChild(this);
      settleChild(promise, false, reason);
      return promise;
    };
    Promise.all = function (entries) {
      var Ctor = this;
      if (!Array.isArray(entries)) return Ctor.reject(new Error('Array Methods must be provided an Array'));
      return new Ctor(function (res, rej) {
        var remaining = entries.length;
        var results = new Array(remaining);
        if (remaining === 0) {
          res(results);
          return;
        }
        entries.forEach(function (entry, i) {
          Ctor.resolve(entry).then(function (value) {
            results[i] = value;
            if (--remaining === 0) res(results);
          }, rej);
        });
      });
    };
    Promise.race = function (entries) {
      var Ctor = this;
      if (!Array.isArray(entries)) return Ctor.reject(new TypeError('You must pass an array to race.'));
      return new Ctor(function (res, rej) {
        for (var i = 0; i < entries.length; i++) Ctor.resolve(entries[i]).then(res, rej);
      });
    };

    exports.Promise = Promise;
    exports.drain = drain;
    // The rejections still without a handler are reported once each.
    exports.tickPendingReject = function () {
      if (!records.length) return;
      var copy = records.slice();
      for (var i = 0; i < copy.length; i++) {
        var r = copy[i];
        if (r.promise._record !== r) continue;
        unrecord(r.promise);
        if (typeof native.uncaughtPromise === 'function') native.uncaughtPromise(r.promise, r.stack);
        if (typeof native.onUncaughtReject === 'function') native.onUncaughtReject(r.promise, r.reason);
      }
    };
  };

  // 4: animation frames, driven by onTick.
  modules[FRAMES] = function (module, exports, require) {
    var native = require(NATIVE);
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
  };

  // 5: location objects built from a URL text.
  modules[LOCATION] = function (module, exports, require) {
    var native = require(NATIVE);

    function Location(url) {
      var text = url === undefined || url === null ? '' : String(url);
      var rest = text;
      var hash = '', search = '';
      var i = rest.indexOf('#');
      if (i >= 0) {
        hash = rest.slice(i);
        rest = rest.slice(0, i);
      }
      i = rest.indexOf('?');
      if (i >= 0) {
        search = rest.slice(i);
        rest = rest.slice(0, i);
      }
      var scheme = rest.indexOf('://');
      var protocol = scheme >= 0 ? rest.slice(0, scheme + 1) : '';
      var slash = rest.indexOf('/', scheme >= 0 ? scheme + 3 : 0);
      var origin = slash >= 0 ? rest.slice(0, slash) : rest;
      var pathname = slash >= 0 ? rest.slice(slash) : '/';
      var host = scheme >= 0 ? origin.slice(scheme + 3) : origin;
      var colon = host.indexOf(':');
      this._href = text;
      this._hash = hash;
      this._search = search;
      this._protocol = protocol;
      this._origin = origin;
      this._pathname = pathname;
      this._host = host;
      this._hostname = colon >= 0 ? host.slice(0, colon) : host;
      this._port = colon >= 0 ? host.slice(colon + 1) : '';
    }

    function go(url) {
      console.log('game reload', url);
      native.reload(url);
    }

    function accessor(name, setter) {
      Object.defineProperty(Location.prototype, name, {
        get: function () { return this['_' + name]; },
        set: setter,
        enumerable: true,
        configurable: true
      });
    }
    accessor('href', function (url) { go(String(url)); });
    accessor('hash', function () {});
    accessor('origin', function () {});
    accessor('search', function (t) {
      t = String(t);
      if (t.charAt(0) !== '?') t = '?' + t;
      this.href = this._origin + this._pathname + t;
    });
    accessor('pathname', function (t) {
      t = String(t);
      if (t.charAt(0) !== '/') t = '/' + t;
      this.href = this._origin + t + this._search;
    });
    accessor('host', function (t) {
      this.href = this._protocol + '//' + String(t) + this._pathname + this._search;
    });
    accessor('hostname', function (t) {
      var host = String(t) + (this._port !== '' ? ':' + this._port : '');
      this.href = this._protocol + '//' + host + this._pathname + this._search;
    });
    accessor('port', function (t) {
      t = String(t);
      this.href = this._protocol + '//' + this._hostname + (t !== '' ? ':' + t : '') + this._pathname + this._search;
    });
    accessor('protocol', function (t) {
      t = String(t);
      var p;
      if (t.indexOf('https') === 0) p = 'https://';
      else if (t.indexOf('http') === 0) p = 'http://';
      else return;
      this.href = p + this._host + this._pathname + this._search;
    });
    Location.prototype.reload = function () { native.reload(''); };
    Location.prototype.replace = function (url) { this.href = url; };
    Location.prototype.assign = function (url) { this.href = url; };
    Location.prototype.toString = function () { return this._href; };

    exports.Location = Location;
  };

  // 6: document, over the DOM parser object; without one it answers as an empty page does.
  modules[DOCUMENT] = function (module, exports, require) {
    var native = require(NATIVE);
    var events = require(EVENTS);

    function parser() {
      var dom = native.DomParser;
      return dom && typeof dom === 'object' ? dom : null;
    }
    function ask(name, args) {
      var dom = parser();
      if (dom && typeof dom[name] === 'function') return dom[name].apply(dom, args);
      return undefined;
    }
    function styled(element) {
      if (element && typeof element === 'object' && !element.style) element.style = {};
      return element;
    }
    function domInit(element) {
      if (element && typeof element.nativeDomInit === 'function') element.nativeDomInit();
      return element;
    }
    function arrayLike(list) {
      var out = { length: 0 };
      if (list && typeof list.length === 'number') {
        for (var i = 0; i < list.length; i++) out[i] = styled(list[i]);
        out.length = list.length;
      }
      out.item = function (i) { return i >= 0 && i < this.length ? this[i] : null; };
      return out;
    }
    function isCanvas(element) {
      var cls = native.HTMLCanvasElement;
      return typeof cls === 'function' && cls.prototype !== null && typeof cls.prototype === 'object' &&
        element instanceof cls;
    }

    // Nodes are event targets; elements answer hasAttribute and the scrolling calls. A bound
    // class's constructor is an object (typeof 'object'), not a function.
    function isClass(cls) {
      return (typeof cls === 'function' || (typeof cls === 'object' && cls !== null)) &&
        cls.prototype !== null && typeof cls.prototype === 'object';
    }
    if (isClass(native.Node)) {
      var nodeProto = native.Node.prototype;
      nodeProto.addEventListener = function (type, listener) { events.addEventListener(this, type, listener); };
      nodeProto.removeEventListener = function (type, listener) { events.removeEventListener(this, type, listener); };
      nodeProto.dispatchEvent = function (event) { return events.dispatch(this, event, false); };
      nodeProto.hasAttribute = function (name) {
        return typeof this.getAttribute === 'function' && this.getAttribute(name) !== null;
      };
    }
    if (isClass(native.HTMLElement)) {
      native.HTMLElement.prototype.scrollIntoView = function () {};
      native.HTMLElement.prototype.scrollIntoViewIfNeeded = function () {};
    }

    var document = events.makeTarget({});
    var headElement = null, bodyElement = null;
    // The first element of the tag; the native querySelector matches ids only. Looked up until
    // found, since a script in the head runs before the body exists.
    function firstOfTag(tag) {
      var list = ask('getElementsByTagName', [tag]);
      return list && list.length ? styled(list[0]) : null;
    }
    function lookUp() {
      if (!parser()) return;
      if (!headElement) headElement = firstOfTag('head');
      if (!bodyElement) bodyElement = firstOfTag('body');
    }
    document.readyState = 'loading';
    document.documentElement = global;
    document.visibilityState = 'visible';
    document.hidden = false;
    document.style = {};
    document.cookie = '';
    Object.defineProperty(document, 'head', { get: function () { lookUp(); return headElement || null; }, enumerable: true });
    Object.defineProperty(document, 'body', { get: function () { lookUp(); return bodyElement || null; }, enumerable: true });
    Object.defineProperty(document, 'URL', { get: function () { return this.location ? this.location.href : ''; }, enumerable: true });
    Object.defineProperty(document, 'scripts', { get: function () { return arrayLike(ask('getElementsByTagName', ['script'])); }, enumerable: true });
    document.location = null;

    document.querySelector = function (selector) {
      var element = styled(ask('querySelector', [selector]) || null);
      if (isCanvas(element)) domInit(element);
      return element;
    };
    document.querySelectorAll = function (selector) { return arrayLike(ask('querySelectorAll', [selector])); };
    document.getElementById = function (id) { return styled(ask('getElementById', [id]) || null); };
    document.getElementsByTagName = function (tag) { return arrayLike(ask('getElementsByTagName', [tag])); };
    document.getElementsByName = function (name) { return arrayLike(ask('getElementsByName', [name])); };
    document.getElementsByClassName = function (name) { return arrayLike(ask('getElementsByClassName', [name])); };
    document.createElement = function (tag) {
      var element = ask('createElement', [String(tag).toLowerCase()]);
      return domInit(styled(element || null));
    };
    document.createElementNS = function (ns, tag) { return document.createElement(tag); };
    document.write = function (text) {
      if (text === undefined || text === null || String(text) === '') return;
      ask('write', [String(text)]);
    };
    document.createEvent = function (kind) {
      if (String(kind).toLowerCase() === 'customevent') return new events.CustomEvent('');
      return new events.Event('');
    };

    exports.document = document;
  };

  // 8: the WebGL layer over the native WebGLRenderingContext class: the constants of WebGL 1,
  // the extension constants, the drawing-buffer size, the attributes object, texture sources
  // (images and canvases), and the context flags a canvas's getContext passes.
  var WEBGL = 8;
  modules[WEBGL] = function (module, exports, require) {
    var native = require(NATIVE);

    var CONSTANTS = {
      DEPTH_BUFFER_BIT: 256, STENCIL_BUFFER_BIT: 1024, COLOR_BUFFER_BIT: 16384, POINTS: 0,
      LINES: 1, LINE_LOOP: 2, LINE_STRIP: 3, TRIANGLES: 4, TRIANGLE_STRIP: 5, TRIANGLE_FAN: 6,
      ZERO: 0, ONE: 1, SRC_COLOR: 768, ONE_MINUS_SRC_COLOR: 769, SRC_ALPHA: 770,
      ONE_MINUS_SRC_ALPHA: 771, DST_ALPHA: 772, ONE_MINUS_DST_ALPHA: 773, DST_COLOR: 774,
      ONE_MINUS_DST_COLOR: 775, SRC_ALPHA_SATURATE: 776, FUNC_ADD: 32774, BLEND_EQUATION: 32777,
      BLEND_EQUATION_RGB: 32777, BLEND_EQUATION_ALPHA: 34877, FUNC_SUBTRACT: 32778,
      FUNC_REVERSE_SUBTRACT: 32779, BLEND_DST_RGB: 32968, BLEND_SRC_RGB: 32969,
      BLEND_DST_ALPHA: 32970, BLEND_SRC_ALPHA: 32971, CONSTANT_COLOR: 32769,
      ONE_MINUS_CONSTANT_COLOR: 32770, CONSTANT_ALPHA: 32771, ONE_MINUS_CONSTANT_ALPHA: 32772,
      BLEND_COLOR: 32773, ARRAY_BUFFER: 34962, ELEMENT_ARRAY_BUFFER: 34963,
      ARRAY_BUFFER_BINDING: 34964, ELEMENT_ARRAY_BUFFER_BINDING: 34965, STREAM_DRAW: 35040,
      STATIC_DRAW: 35044, DYNAMIC_DRAW: 35048, BUFFER_SIZE: 34660, BUFFER_USAGE: 34661,
      CURRENT_VERTEX_ATTRIB: 34342, FRONT: 1028, BACK: 1029, FRONT_AND_BACK: 1032, CULL_FACE: 2884,
      BLEND: 3042, DITHER: 3024, STENCIL_TEST: 2960, DEPTH_TEST: 2929, SCISSOR_TEST: 3089,
      POLYGON_OFFSET_FILL: 32823, SAMPLE_ALPHA_TO_COVERAGE: 32926, SAMPLE_COVERAGE: 32928,
      NO_ERROR: 0, INVALID_ENUM: 1280, INVALID_VALUE: 1281, INVALID_OPERATION: 1282,
      OUT_OF_MEMORY: 1285, CW: 2304, CCW: 2305, LINE_WIDTH: 2849, ALIASED_POINT_SIZE_RANGE: 33901,
      ALIASED_LINE_WIDTH_RANGE: 33902, CULL_FACE_MODE: 2885, FRONT_FACE: 2886, DEPTH_RANGE: 2928,
      DEPTH_WRITEMASK: 2930, DEPTH_CLEAR_VALUE: 2931, DEPTH_FUNC: 2932, STENCIL_CLEAR_VALUE: 2961,
      STENCIL_FUNC: 2962, STENCIL_FAIL: 2964, STENCIL_PASS_DEPTH_FAIL: 2965,
      STENCIL_PASS_DEPTH_PASS: 2966, STENCIL_REF: 2967, STENCIL_VALUE_MASK: 2963,
      STENCIL_WRITEMASK: 2968, STENCIL_BACK_FUNC: 34816, STENCIL_BACK_FAIL: 34817,
      STENCIL_BACK_PASS_DEPTH_FAIL: 34818, STENCIL_BACK_PASS_DEPTH_PASS: 34819,
      STENCIL_BACK_REF: 36003, STENCIL_BACK_VALUE_MASK: 36004, STENCIL_BACK_WRITEMASK: 36005,
      VIEWPORT: 2978, SCISSOR_BOX: 3088, COLOR_CLEAR_VALUE: 3106, COLOR_WRITEMASK: 3107,
      UNPACK_ALIGNMENT: 3317, PACK_ALIGNMENT: 3333, MAX_TEXTURE_SIZE: 3379,
      MAX_VIEWPORT_DIMS: 3386, SUBPIXEL_BITS: 3408, RED_BITS: 3410, GREEN_BITS: 3411,
      BLUE_BITS: 3412, ALPHA_BITS: 3413, DEPTH_BITS: 3414, STENCIL_BITS: 3415,
      POLYGON_OFFSET_UNITS: 10752, POLYGON_OFFSET_FACTOR: 32824, TEXTURE_BINDING_2D: 32873,
      SAMPLE_BUFFERS: 32936, SAMPLES: 32937, SAMPLE_COVERAGE_VALUE: 32938,
      SAMPLE_COVERAGE_INVERT: 32939, COMPRESSED_TEXTURE_FORMATS: 34467, DONT_CARE: 4352,
      FASTEST: 4353, NICEST: 4354, GENERATE_MIPMAP_HINT: 33170, BYTE: 5120, UNSIGNED_BYTE: 5121,
      SHORT: 5122, UNSIGNED_SHORT: 5123, INT: 5124, UNSIGNED_INT: 5125, FLOAT: 5126,
      DEPTH_COMPONENT: 6402, ALPHA: 6406, RGB: 6407, RGBA: 6408, LUMINANCE: 6409,
      LUMINANCE_ALPHA: 6410, UNSIGNED_SHORT_4_4_4_4: 32819, UNSIGNED_SHORT_5_5_5_1: 32820,
      UNSIGNED_SHORT_5_6_5: 33635, FRAGMENT_SHADER: 35632, VERTEX_SHADER: 35633,
      MAX_VERTEX_ATTRIBS: 34921, MAX_VERTEX_UNIFORM_VECTORS: 36347, MAX_VARYING_VECTORS: 36348,
      MAX_COMBINED_TEXTURE_IMAGE_UNITS: 35661, MAX_VERTEX_TEXTURE_IMAGE_UNITS: 35660,
      MAX_TEXTURE_IMAGE_UNITS: 34930, MAX_FRAGMENT_UNIFORM_VECTORS: 36349, SHADER_TYPE: 35663,
      DELETE_STATUS: 35712, LINK_STATUS: 35714, VALIDATE_STATUS: 35715, ATTACHED_SHADERS: 35717,
      ACTIVE_UNIFORMS: 35718, ACTIVE_ATTRIBUTES: 35721, SHADING_LANGUAGE_VERSION: 35724,
      CURRENT_PROGRAM: 35725, NEVER: 512, LESS: 513, EQUAL: 514, LEQUAL: 515, GREATER: 516,
      NOTEQUAL: 517, GEQUAL: 518, ALWAYS: 519, KEEP: 7680, REPLACE: 7681, INCR: 7682, DECR: 7683,
      INVERT: 5386, INCR_WRAP: 34055, DECR_WRAP: 34056, VENDOR: 7936, RENDERER: 7937,
      VERSION: 7938, NEAREST: 9728, LINEAR: 9729, NEAREST_MIPMAP_NEAREST: 9984,
      LINEAR_MIPMAP_NEAREST: 9985, NEAREST_MIPMAP_LINEAR: 9986, LINEAR_MIPMAP_LINEAR: 9987,
      TEXTURE_MAG_FILTER: 10240, TEXTURE_MIN_FILTER: 10241, TEXTURE_WRAP_S: 10242,
      TEXTURE_WRAP_T: 10243, TEXTURE_2D: 3553, TEXTURE: 5890, TEXTURE_CUBE_MAP: 34067,
      TEXTURE_BINDING_CUBE_MAP: 34068, TEXTURE_CUBE_MAP_POSITIVE_X: 34069,
      TEXTURE_CUBE_MAP_NEGATIVE_X: 34070, TEXTURE_CUBE_MAP_POSITIVE_Y: 34071,
      TEXTURE_CUBE_MAP_NEGATIVE_Y: 34072, TEXTURE_CUBE_MAP_POSITIVE_Z: 34073,
      TEXTURE_CUBE_MAP_NEGATIVE_Z: 34074, MAX_CUBE_MAP_TEXTURE_SIZE: 34076, ACTIVE_TEXTURE: 34016,
      REPEAT: 10497, CLAMP_TO_EDGE: 33071, MIRRORED_REPEAT: 33648, FLOAT_VEC2: 35664,
      FLOAT_VEC3: 35665, FLOAT_VEC4: 35666, INT_VEC2: 35667, INT_VEC3: 35668, INT_VEC4: 35669,
      BOOL: 35670, BOOL_VEC2: 35671, BOOL_VEC3: 35672, BOOL_VEC4: 35673, FLOAT_MAT2: 35674,
      FLOAT_MAT3: 35675, FLOAT_MAT4: 35676, SAMPLER_2D: 35678, SAMPLER_CUBE: 35680,
      VERTEX_ATTRIB_ARRAY_ENABLED: 34338, VERTEX_ATTRIB_ARRAY_SIZE: 34339,
      VERTEX_ATTRIB_ARRAY_STRIDE: 34340, VERTEX_ATTRIB_ARRAY_TYPE: 34341,
      VERTEX_ATTRIB_ARRAY_NORMALIZED: 34922, VERTEX_ATTRIB_ARRAY_POINTER: 34373,
      VERTEX_ATTRIB_ARRAY_BUFFER_BINDING: 34975, IMPLEMENTATION_COLOR_READ_TYPE: 35738,
      IMPLEMENTATION_COLOR_READ_FORMAT: 35739, COMPILE_STATUS: 35713, LOW_FLOAT: 36336,
      MEDIUM_FLOAT: 36337, HIGH_FLOAT: 36338, LOW_INT: 36339, MEDIUM_INT: 36340, HIGH_INT: 36341,
      FRAMEBUFFER: 36160, RENDERBUFFER: 36161, RGBA4: 32854, RGB5_A1: 32855, RGB565: 36194,
      DEPTH_COMPONENT16: 33189, STENCIL_INDEX: 6401, STENCIL_INDEX8: 36168, DEPTH_STENCIL: 34041,
      RENDERBUFFER_WIDTH: 36162, RENDERBUFFER_HEIGHT: 36163, RENDERBUFFER_INTERNAL_FORMAT: 36164,
      RENDERBUFFER_RED_SIZE: 36176, RENDERBUFFER_GREEN_SIZE: 36177, RENDERBUFFER_BLUE_SIZE: 36178,
      RENDERBUFFER_ALPHA_SIZE: 36179, RENDERBUFFER_DEPTH_SIZE: 36180,
      RENDERBUFFER_STENCIL_SIZE: 36181, FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE: 36048,
      FRAMEBUFFER_ATTACHMENT_OBJECT_NAME: 36049, FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL: 36050,
      FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE: 36051, COLOR_ATTACHMENT0: 36064,
      DEPTH_ATTACHMENT: 36096, STENCIL_ATTACHMENT: 36128, DEPTH_STENCIL_ATTACHMENT: 33306, NONE: 0,
      FRAMEBUFFER_COMPLETE: 36053, FRAMEBUFFER_INCOMPLETE_ATTACHMENT: 36054,
      FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: 36055, FRAMEBUFFER_INCOMPLETE_DIMENSIONS: 36057,
      FRAMEBUFFER_UNSUPPORTED: 36061, FRAMEBUFFER_BINDING: 36006, RENDERBUFFER_BINDING: 36007,
      MAX_RENDERBUFFER_SIZE: 34024, INVALID_FRAMEBUFFER_OPERATION: 1286,
      UNPACK_FLIP_Y_WEBGL: 37440, UNPACK_PREMULTIPLY_ALPHA_WEBGL: 37441, CONTEXT_LOST_WEBGL: 37442,
      UNPACK_COLORSPACE_CONVERSION_WEBGL: 37443, BROWSER_DEFAULT_WEBGL: 37444
    };
    for (var unit = 0; unit < 32; unit++) CONSTANTS['TEXTURE' + unit] = 33984 + unit;

    var EXTENSION_CONSTANTS = {
      OES_standard_derivatives: { FRAGMENT_SHADER_DERIVATIVE_HINT_OES: 35723 },
      WebGLCompressedTexturePVRTC: {
        COMPRESSED_RGB_PVRTC_4BPPV1_IMG: 35840, COMPRESSED_RGB_PVRTC_2BPPV1_IMG: 35841,
        COMPRESSED_RGBA_PVRTC_4BPPV1_IMG: 35842, COMPRESSED_RGBA_PVRTC_2BPPV1_IMG: 35843
      },
      WebGLCompressedTextureETC1: { COMPRESSED_RGB_ETC1_WEBGL: 36196 }
    };

    // Native classes' constructors are objects that cannot be called, so typeof says "object".
    function isClass(cls) {
      return (typeof cls === 'function' || (typeof cls === 'object' && cls !== null)) &&
        cls.prototype !== null && typeof cls.prototype === 'object';
    }
    function defineConstants(target, table) {
      Object.keys(table).forEach(function (name) {
        Object.defineProperty(target, name, { value: table[name], enumerable: true });
      });
    }

    // Context flags of getContext's attributes object: bit 0 alpha, 1 antialias, 2 depth (each
    // set unless turned off), 3 stencil (only when asked for); 7 without an object.
    function contextFlags(attributes) {
      if (attributes === null || typeof attributes !== 'object') return 7;
      var bits = 0;
      if (attributes.alpha !== false) bits |= 1;
      if (attributes.antialias !== false) bits |= 2;
      if (attributes.depth !== false) bits |= 4;
      if (attributes.stencil === true) bits |= 8;
      return bits;
    }

    function isCanvas(source) {
      if (source === null || typeof source !== 'object') return false;
      if (source.nativeTypeMarker === 1) return true;
      return isClass(native.HTMLCanvasElement) && source instanceof native.HTMLCanvasElement;
    }
    // An image source: the Image object's native image when it carries one, else the object.
    function imageOf(source) {
      if (source !== null && typeof source === 'object' && source.nativeImage !== undefined) return source.nativeImage;
      return source;
    }

    function installContext(cls) {
      var proto = cls.prototype;
      defineConstants(proto, CONSTANTS);
      defineConstants(cls, CONSTANTS);

      Object.defineProperty(proto, 'drawingBufferWidth', {
        get: function () { return this.canvas ? this.canvas.width : 0; }, configurable: true
      });
      Object.defineProperty(proto, 'drawingBufferHeight', {
        get: function () { return this.canvas ? this.canvas.height : 0; }, configurable: true
      });

      var attributes = proto.getContextAttributes;
      proto.getContextAttributes = function () {
        var bits = attributes.call(this) | 0;
        return {
          alpha: true, antialias: true, depth: (bits & 4) !== 0, failIfMajorPerformanceCaveat: false,
          powerPreference: 'default', premultipliedAlpha: true, preserveDrawingBuffer: false,
          stencil: (bits & 8) !== 0, desynchronized: false
        };
      };

      var texImage2D = proto.texImage2D;
      proto.texImage2D = function (target, level, internalformat, a, b, c, d, e, f) {
        var count = arguments.length;
        if (count === 6) {
          if (isCanvas(c)) return this.texImage2D_canvas(target, level, internalformat, a, b, c);
          return texImage2D.call(this, target, level, internalformat, a, b, imageOf(c));
        }
        if (count === 9) return texImage2D.call(this, target, level, internalformat, a, b, c, d, e, f);
        console.error('texImage2D numargs = ' + count);
      };

      var texSubImage2D = proto.texSubImage2D;
      proto.texSubImage2D = function (target, level, xoffset, yoffset, a, b, c, d, e) {
        var count = arguments.length;
        if (count === 7) {
          if (isCanvas(c)) return this.texSubImage2D_canvas(target, level, xoffset, yoffset, a, b, c);
          return texSubImage2D.call(this, target, level, xoffset, yoffset, a, b, imageOf(c));
        }
        if (count === 9) return texSubImage2D.call(this, target, level, xoffset, yoffset, a, b, c, d, e);
        console.error('texSubImage2D numargs = ' + count);
      };
    }

    // A canvas element's getContext: the kind and flags go to velto_native.getContext, which
    // keeps the canvas's first context; the context learns its canvas.
    function installCanvas(cls) {
      cls.prototype.getContext = function (type, attributes) {
        var kind = type === 'webgl' || type === 'experimental-webgl' ? 1 : type === '2d' ? 0 : -1;
        if (kind < 0 || typeof native.getContext !== 'function') return null;
        var context = native.getContext(this, kind, contextFlags(attributes));
        if (context === null || typeof context !== 'object') return null;
        context.canvas = this;
        return context;
      };
    }

    exports.install = function () {
      if (isClass(native.WebGLRenderingContext)) installContext(native.WebGLRenderingContext);
      Object.keys(EXTENSION_CONSTANTS).forEach(function (name) {
        if (isClass(native[name])) defineConstants(native[name].prototype, EXTENSION_CONSTANTS[name]);
      });
      if (isClass(native.HTMLCanvasElement)) installCanvas(native.HTMLCanvasElement);
    };
    exports.contextFlags = contextFlags;
  };

  // 9: Image and HTMLImageElement over the native image class. A data URL is handed to the
  // native image; any other source is downloaded through the resource requests (one download
  // per URL however many images ask for it meanwhile) and the local copy loaded by path. The
  // native image's onload / onerror become "load" / "error" on the wrapper.
  var IMAGES = 9;
  modules[IMAGES] = function (module, exports, require) {
    var native = require(NATIVE);
    var events = require(EVENTS);
    var NativeImage = native.Image;
    var downloads = Object.create(null);

    function fire(image, type) {
      if (type === 'load') image.complete = true;
      events.dispatch(image, new events.Event(type), false);
    }

    function failAll(url, list, code) {
      console.log('Downloading ' + url + ' FAILED. errorCode: ' + code);
      for (var i = 0; i < list.length; i++) fire(list[i], 'error');
    }

    function download(image, url) {
      var waiting = downloads[url];
      if (waiting) {
        waiting.push(image);
        return;
      }
      downloads[url] = [image];
      var status = 0;
      function take() {
        var list = downloads[url] || [];
        delete downloads[url];
        return list;
      }
      function codeOf(record) {
        try { return JSON.parse(record).code; } catch (e) { return record; }
      }
      native.loadResource(url, {
        onHeader: function (headers, code) { status = code; },
        onSuccess: function (requestUrl, path) {
          var list = take();
          if (status !== 200) {
            failAll(url, list, status);
            return;
          }
          for (var i = 0; i < list.length; i++) list[i].nativeImage.loadByPath(path);
        },
        onError: function (record) { failAll(url, take(), codeOf(record)); },
        onTimeout: function (record) { failAll(url, take(), codeOf(record)); }
      });
    }

    function blobUrl(blob) {
      var util = global.velto && global.velto.Base64Util;
      return 'data:' + (blob.type || 'image/png') + ';base64,' + util.encode(blob.data);
    }

    function Image() {
      var image = this;
      var nativeImage = new NativeImage();
      this.nativeImage = nativeImage;
      this.nativeId = nativeImage.imageId;
      this.$nrImageId = nativeImage.imageId;
      this.style = {};
      this.complete = false;
      this._src = '';
      nativeImage.onload = function () { fire(image, 'load'); };
      nativeImage.onerror = function () { fire(image, 'error'); };
    }
    Image.prototype.setAttribute = function () {};
    Image.prototype.addEventListener = function (type, listener) { events.addEventListener(this, type, listener); };
    Image.prototype.removeEventListener = function (type, listener) { events.removeEventListener(this, type, listener); };
    Image.prototype.dispatchEvent = function (event) { return events.dispatch(this, event, false); };
    ['width', 'height'].forEach(function (name) {
      Object.defineProperty(Image.prototype, name, {
        get: function () { return this.nativeImage[name]; },
        set: function () {},
        enumerable: true,
        configurable: true
      });
    });
    Object.defineProperty(Image.prototype, 'src', {
      get: function () { return this._src; },
      set: function (value) {
        this._src = value;
        this.complete = false;
        var Blob = global.Blob;
        if (typeof Blob === 'function' && value instanceof Blob) {
          this.nativeImage.loadByBase64(blobUrl(value));
          return;
        }
        var text = String(value);
        if (text.indexOf('base64,') >= 0) this.nativeImage.loadByBase64(text);
        else download(this, text);
      },
      enumerable: true,
      configurable: true
    });

    exports.Image = Image;
  };

  // 7: the entry module wires everything onto the global object and the core object.
  modules[ENTRY] = function (module, exports, require) {
    var native = require(NATIVE);
    var events = require(EVENTS);
    var timers = require(TIMERS);
    var frames = require(FRAMES);
    var Location = require(LOCATION).Location;
    var document = require(DOCUMENT).document;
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

    window.requestAnimationFrame = frames.requestAnimationFrame;
    window.cancelAnimationFrame = frames.cancelAnimationFrame;
    window.setTimeout = timers.setTimeout;
    window.setInterval = timers.setInterval;
    window.clearTimeout = timers.clearTimeout;
    window.clearInterval = timers.clearInterval;

    var promise = null;
    if (native.jsengine === 'jsc') {
      promise = require(PROMISE);
      window.Promise = promise.Promise;
    }

    window.Event = events.Event;
    window.CustomEvent = events.CustomEvent;

    // The bound classes that exist in this build become globals under their names.
    ['Node', 'Text', 'HTMLElement', 'HTMLAnchorElement', 'HTMLCanvasElement', 'HTMLVideoElement',
     'HTMLInputElement', 'HTMLTextAreaElement', 'HTMLScriptElement', 'WebSocket', 'indexedDB',
     'WebGLRenderingContext', 'CanvasRenderingContext2D'].forEach(function (name) {
      if (native[name] !== undefined) window[name] = native[name];
    });
    require(WEBGL).install();
    if (native.Image !== undefined) {
      window.Image = require(IMAGES).Image;
      window.HTMLImageElement = window.Image;
    }

    // The page's main canvas is remembered when created.
    var createCanvas = native.createCanvas;
    var mainCanvas = null;
    if (typeof createCanvas === 'function') {
      native.createCanvas = function (isMain) {
        var canvas = createCanvas.call(native, isMain);
        if (isMain) mainCanvas = canvas;
        return canvas;
      };
    }

    if (window.velto === undefined || window.velto === null) window.velto = {};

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
        function fail(code) {
          console.log('Downloading ' + url + ' FAILED. errorCode: ' + code);
          if (typeof handlers.error === 'function') handlers.error(code);
        }
        // The resource request answers onSuccess(url, local path) for a 200, else
        // onError with the network's {"url", "code"} record.
        call('loadResource', [url, {
          onSuccess: function (requestUrl, localPath) {
            if (native.loadArchive(localPath)) {
              if (typeof handlers.success === 'function') handlers.success();
            } else if (typeof handlers.error === 'function') {
              handlers.error();
            }
          },
          onError: function (record) {
            var code = record;
            try { code = JSON.parse(record).code; } catch (e) { /* not a record: keep the text */ }
            fail(code);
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
        addCallback: function (name, fn) {
          var ei = window.velto && window.velto.ExternalInterface;
          if (ei && typeof ei.addCallback === 'function') ei.addCallback(name, fn);
        }
      };
    }

    // ---- the core object's callbacks ----
    native.onTick = frames.onTick;
    native.onTouch = function () {};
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
      if (promise) promise.tickPendingReject();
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
    native.encodeArgs = function () {
      var out = [];
      for (var i = 0; i < arguments.length; i++) {
        var a = arguments[i];
        var kind = typeof a;
        if (kind === 'string' || kind === 'number' || kind === 'boolean') out.push(a);
        else if (a === null || a === undefined) out.push(String(a));
        else {
          try { out.push(JSON.stringify(a)); } catch (err) { out.push(String(a)); }
        }
      }
      return out;
    };

    exports.mainCanvas = function () { return mainCanvas; };
  };

  load(ENTRY);
})(this);
