// The event core: listener tables, dispatch, Event and CustomEvent.
var events = (function () {
  var exports = {};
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
  return exports;
})();
