// Element style objects and the absolute position of an element. Geometry members hold integers
// and read back as strings; left, right, top and bottom stay unset until the page assigns them,
// so that the position computation tells "not placed by this edge" from 0.
var style = (function () {
  var exports = {};
  var HOOKS = { width: 'onWidthChanged', height: 'onHeightChanged', left: 'onLeftChanged', top: 'onTopChanged' };
  var GEOMETRY = ['width', 'height', 'paddingLeft', 'paddingBottom', 'left', 'right', 'top', 'bottom'];
  var ALIGN_CODES = { middle: 2, bottom: 1 };

  function toInt(value) {
    var n = parseInt(value, 10);
    return isNaN(n) ? 0 : n;
  }
  // The numbers of a transform text between its name and its closing parenthesis.
  function transformValues(text, nameLength) {
    return text.slice(nameLength, text.length - 1).split(',').map(function (part) { return parseFloat(part); });
  }
  function finiteOr(value, fallback) {
    return typeof value === 'number' && isFinite(value) ? value : fallback;
  }

  function Style(element) {
    var values = { width: 0, height: 0, paddingLeft: 0, paddingBottom: 0 };
    var self = this;
    // The main canvas's style reads its size through the screen adapter (canvas.js sets this).
    Object.defineProperty(this, 'sizeSource', { value: null, writable: true, enumerable: false });
    GEOMETRY.forEach(function (name) {
      Object.defineProperty(self, name, {
        get: function () {
          if (self.sizeSource && (name === 'width' || name === 'height')) return String(self.sizeSource(name));
          return values[name] === undefined ? '' : String(values[name]);
        },
        set: function (value) {
          var n = toInt(value);
          var changed = values[name] !== n;
          values[name] = n;
          var hook = HOOKS[name];
          if (changed && hook && element && typeof element[hook] === 'function') element[hook](n);
        },
        enumerable: true, configurable: true
      });
    });
    Object.defineProperty(this, 'geometry', {
      value: function (name) { return values[name]; }, enumerable: false
    });

    var transform = '', scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
    Object.defineProperty(this, 'transform', {
      get: function () { return transform; },
      set: function (value) {
        var text = String(value);
        if (text === transform) return;
        transform = text;
        if (element && typeof element.onTransformChanged === 'function') element.onTransformChanged(text);
        var v;
        if (text.indexOf('matrix') === 0) {
          v = transformValues(text, 7);
          scaleX = finiteOr(v[0], 1); scaleY = finiteOr(v[3], 1);
          offsetX = finiteOr(v[4], 0); offsetY = finiteOr(v[5], 0);
        } else if (text.indexOf('scale') === 0) {
          v = transformValues(text, 6);
          scaleX = finiteOr(v[0], 1); scaleY = finiteOr(v[1], scaleX);
          offsetX = 0; offsetY = 0;
        }
      },
      enumerable: true, configurable: true
    });
    Object.defineProperty(this, 'scaleAndOffset', {
      value: function () { return { scaleX: scaleX, scaleY: scaleY, offsetX: offsetX, offsetY: offsetY }; },
      enumerable: false
    });

    var verticalAlign = 'top', alignCode = 0;
    Object.defineProperty(this, 'verticalAlign', {
      get: function () { return verticalAlign; },
      set: function (value) {
        verticalAlign = String(value);
        alignCode = ALIGN_CODES[verticalAlign] || 0;
      },
      enumerable: true, configurable: true
    });
    Object.defineProperty(this, 'verticalAlignCode', { get: function () { return alignCode; }, enumerable: false });
    this['transform-origin'] = '';
  }

  function styleOf(element) {
    var s = element && typeof element === 'object' ? element.style : null;
    return s instanceof Style ? s : null;
  }
  function parentOf(element) {
    var parent = null;
    try { parent = element.parentNode; } catch (e) { parent = null; }
    return parent && typeof parent === 'object' ? parent : null;
  }

  // Gives an element its style object, once; an element with initial style values of its own
  // (the text inputs) sets them in its onStyleAttached.
  exports.attach = function (element) {
    if (element && typeof element === 'object' && !(element.style instanceof Style)) {
      try { element.style = new Style(element); } catch (e) { /* a frozen object keeps what it has */ }
      if (element.style instanceof Style && typeof element.onStyleAttached === 'function') element.onStyleAttached();
    }
    return element;
  };
  exports.Style = Style;
  exports.styleOf = styleOf;
  exports.parentOf = parentOf;

  // Where an element sits on the page: its own scale applies to what its descendants add, not
  // to its own offsets; an edge it is placed by (right, bottom) is measured in its parent.
  exports.absolutePosition = function (element) {
    var x = 0, y = 0, scaleX = 1, scaleY = 1;
    for (var e = element, depth = 0; e && depth < 1000; e = parentOf(e), depth++) {
      var s = styleOf(e);
      if (!s) break;
      var t = s.scaleAndOffset();
      x *= t.scaleX; scaleX *= t.scaleX;
      y *= t.scaleY; scaleY *= t.scaleY;
      var parentStyle = styleOf(parentOf(e));
      var parentWidth = parentStyle ? parentStyle.geometry('width') : 0;
      var parentHeight = parentStyle ? parentStyle.geometry('height') : 0;
      var left = s.geometry('left'), right = s.geometry('right');
      var top = s.geometry('top'), bottom = s.geometry('bottom');
      if (left !== undefined) x += left;
      else if (right !== undefined) x += parentWidth - s.geometry('width') * scaleX - right;
      if (top !== undefined) y += top;
      else if (bottom !== undefined) y += parentHeight - s.geometry('height') * scaleY - bottom;
      x += t.offsetX;
      y += t.offsetY;
    }
    return { x: x, y: y, scaleX: scaleX, scaleY: scaleY };
  };
  return exports;
})();
