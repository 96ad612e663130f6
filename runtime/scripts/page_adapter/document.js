// Document, over the DOM parser object; without one it answers as an empty page does.
var document = (function () {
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
    return style.attach(element);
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

  return document;
})();
