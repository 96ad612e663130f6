// Canvas elements: the main canvas and its style tied to the screen adapter, bounding
// rectangles, the listeners that register a canvas with the touch dispatch, and what texture
// uploads read of a canvas. Installed after the WebGL, 2D and batch layers (it wraps their
// getContext to know a canvas's context).
var canvasElements = (function () {
  var exports = {};
  var mainCanvas = null;   // recorded by createCanvas(true) or by the first canvas added
  var tiedCanvas = null;   // the canvas whose style the screen adapter holds
  var contexts = new WeakMap();

  function call(name, args) {
    var fn = native[name];
    return typeof fn === 'function' ? fn.apply(native, args || []) : undefined;
  }
  function styleNumber(name) {
    var v = Number(call(name));
    return isFinite(v) ? v : 0;
  }

  // Answers true only while no main canvas is recorded.
  function markMainCanvas(canvas) {
    if (mainCanvas !== null) return false;
    mainCanvas = canvas;
    return true;
  }

  // "rotate(Ndeg)": a quarter turn swaps the screen's axes; a half turn leaves the fit alone.
  // "matrix(a, b, c, d, tx, ty)": passed on as it is.
  function sendTransform(text) {
    text = String(text);
    if (text.indexOf('rotate(') === 0) {
      var end = text.indexOf('deg)');
      var angle = parseInt(text.slice(7, end < 0 ? text.length : end), 10);
      if (isNaN(angle)) return;
      if (angle < 0) angle += 360;
      if (angle % 180 !== 0) call('setCanvasStyleTransform', [0, 1, -1, 0, 0, 0]);
    } else if (text.indexOf('matrix') === 0) {
      var parts = text.slice(7, text.length - 1).split(',');
      if (parts.length < 6) return;
      call('setCanvasStyleTransform', parts.slice(0, 6).map(function (p) { return parseFloat(p); }));
    }
  }

  function tie(canvas) {
    tiedCanvas = canvas;
    style.attach(canvas);
    var s = canvas.style;
    s.sizeSource = function (name) {
      return styleNumber(name === 'width' ? 'getCanvasStyleWidth' : 'getCanvasStyleHeight');
    };
    canvas.onWidthChanged = function (v) { call('setCanvasStyleWidth', [v]); };
    canvas.onHeightChanged = function (v) { call('setCanvasStyleHeight', [v]); };
    canvas.onTopChanged = function (v) { call('setCanvasStyleTop', [v]); };
    canvas.onLeftChanged = function (v) { call('setCanvasStyleLeft', [v]); };
    canvas.onTransformChanged = sendTransform;
    // What the page set before the tie (often before appending the canvas, or before the
    // first getContext of a canvas in its markup) goes to the screen as well.
    if (typeof s.geometry === 'function') {
      var width = s.geometry('width'), height = s.geometry('height');
      if (width) call('setCanvasStyleWidth', [width]);
      if (height) call('setCanvasStyleHeight', [height]);
      if (s.geometry('left') !== undefined) call('setCanvasStyleLeft', [s.geometry('left')]);
      if (s.geometry('top') !== undefined) call('setCanvasStyleTop', [s.geometry('top')]);
      if (s.transform) sendTransform(s.transform);
    }
    // A WebGL context made before the canvas was added (often after a probe canvas took the
    // screen) shows its picture from now on.
    var context = contexts.get(canvas);
    if (context && typeof context.drawToDrawingBuffer === 'function') context.drawToDrawingBuffer();
    var parent = style.parentOf(canvas);
    canvas.parentElement = parent;
    if (parent && typeof parent.getBoundingClientRect === 'function') {
      var rect = parent.getBoundingClientRect() || {};
      try {
        parent.clientWidth = rect.width;
        parent.clientHeight = rect.height;
      } catch (e) { /* an element that keeps its own sizes */ }
    }
  }

  function installCanvas(cls) {
    var proto = cls.prototype;
    Object.defineProperty(proto, 'clientWidth', { get: function () { return this.width; }, configurable: true });
    Object.defineProperty(proto, 'clientHeight', { get: function () { return this.height; }, configurable: true });
    Object.defineProperty(proto, 'nativeTypeMarker', { value: 1, configurable: true });

    var getContext = proto.getContext;
    if (typeof getContext === 'function') {
      proto.getContext = function () {
        var context = getContext.apply(this, arguments);
        if (context !== null && typeof context === 'object') contexts.set(this, context);
        return context;
      };
    }
    // The rectangle of the main canvas's style as the screen adapter holds it.
    proto.getBoundingClientRect = function () {
      var left = styleNumber('getCanvasStyleLeft'), top = styleNumber('getCanvasStyleTop');
      var width = styleNumber('getCanvasStyleWidth'), height = styleNumber('getCanvasStyleHeight');
      return { x: left, y: top, left: left, top: top, width: width, height: height,
               right: left + width, bottom: top + height };
    };
    // The canvas's pixels (a rectangle, scaled to a size) saved as a temporary PNG or JPEG; its
    // path, or '' when the canvas has no context to read or the file could not be written.
    proto.toTempFilePathSync = function (options) {
      var o = options !== null && typeof options === 'object' ? options : {};
      var canvas = this;
      // 0, missing or not a number: the default.
      function option(name, fallback) {
        var v = Number(o[name]);
        return v ? v : fallback;
      }
      var context = contexts.get(this);
      if (!context || typeof context.toTempFilePathSync !== 'function') return '';
      var quality = Number(o.quality);
      if (!(quality > 0 && quality <= 1)) quality = 1;
      var path = context.toTempFilePathSync(option('x', 0), option('y', 0), option('width', canvas.width),
        option('height', canvas.height), option('destWidth', canvas.width), option('destHeight', canvas.height),
        o.fileType === 'jpg', quality);
      return typeof path === 'string' ? path : '';
    };
    proto.addEventListener = function (type, listener) {
      events.addEventListener(this, type, listener);
      if (touch.isTouchType(type) && events.hasListeners(this, type)) touch.register(this, type);
    };
    proto.removeEventListener = function (type, listener) {
      events.removeEventListener(this, type, listener);
      if (touch.isTouchType(type) && !events.hasListeners(this, type)) touch.unregister(this, type);
    };
    proto.focus = function () {};
    // Called by the document when the canvas is added; the first canvas added while no main
    // canvas is recorded becomes main and gets its style tied.
    proto.onAddToDocument = function () {
      if (tiedCanvas !== null) return;
      if (markMainCanvas(this)) tie(this);
    };
  }

  function isClass(cls) {
    return (typeof cls === 'function' || (typeof cls === 'object' && cls !== null)) &&
      cls.prototype !== null && typeof cls.prototype === 'object';
  }

  exports.install = function () {
    if (isClass(native.HTMLCanvasElement)) installCanvas(native.HTMLCanvasElement);
    // A canvas made as the main one keeps its own style: it is recorded, never tied.
    var createCanvas = native.createCanvas;
    if (typeof createCanvas === 'function') {
      native.createCanvas = function (isMain) {
        var canvas = createCanvas.call(native, isMain);
        style.attach(canvas);
        if (isMain) mainCanvas = canvas;
        return canvas;
      };
    }
  };
  exports.markMainCanvas = markMainCanvas;
  exports.sendTransform = sendTransform;
  return exports;
})();
