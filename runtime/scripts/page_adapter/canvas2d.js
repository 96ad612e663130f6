// The Canvas 2D layer over the native CanvasRenderingContext2D class: the style properties a
// browser game sets (colours parsed to packed 0xRRGGBBAA, gradients encoded as the records the
// native side reads, line width and cap, font, text alignment, global alpha, composite names),
// image data, drawImage's checks and the font mapping. The native methods named native... take
// what these members send; the getters answer what the script last set.
var canvas2d = (function () {
  var exports = {};

  // ---- colours ----

  var NAMED_COLOURS = {
    aqua: [0, 255, 255], black: [0, 0, 0], blue: [0, 0, 255], fuchsia: [255, 0, 255],
    gray: [128, 128, 128], green: [0, 128, 0], lime: [0, 255, 0], magenta: [255, 0, 255],
    maroon: [128, 0, 0], navy: [0, 0, 128], olive: [128, 128, 0], orange: [255, 165, 0],
    purple: [128, 0, 128], red: [255, 0, 0], silver: [192, 192, 192], teal: [0, 128, 128],
    white: [255, 255, 255], yellow: [255, 255, 0]
  };
  var WHITE = -1;  // 0xFFFFFFFF as the signed number the shifts give

  // Red in the top byte, alpha in the bottom one; a red of 128 or more makes the number
  // negative (the receivers take its low 32 bits).
  function pack(r, g, b, a) {
    return (r << 24) | (g << 16) | (b << 8) | a;
  }
  function clamp(value, low, high) {
    return value < low ? low : value > high ? high : value;
  }
  function number(text) {
    var value = text === '' ? NaN : Number(text);
    if (!isFinite(value)) throw new Error('not a number: ' + text);
    return value;
  }
  // The comma-separated arguments of name(...), blanks removed; count of them required.
  function functionArguments(text, name, count) {
    var body = text.slice(name.length + 1, text.length - 1).replace(/\s+/g, '');
    var parts = body.split(',');
    if (parts.length !== count) throw new Error(name + ' takes ' + count + ' values');
    return parts;
  }
  function percent(text) {
    if (text.charAt(text.length - 1) !== '%') throw new Error('missing %: ' + text);
    return clamp(number(text.slice(0, -1)), 0, 100) / 100;
  }
  function hueToChannel(m1, m2, h) {
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
    if (h * 2 < 1) return m2;
    if (h * 3 < 2) return m1 + (m2 - m1) * (2 / 3 - h) * 6;
    return m1;
  }
  function unitByte(v) {
    return Math.floor(clamp(v, 0, 1) * 255);
  }
  function alphaByte(text) {
    return Math.floor(255 * clamp(number(text), 0, 1));
  }

  // A packed colour for the text, or undefined when it names no colour; throws on a colour
  // function or hex form it cannot read.
  function parse(text) {
    if (text.charAt(0) === '#') {
      var hex = text.slice(1);
      if (!/^[0-9a-f]+$/.test(hex)) throw new Error('not hexadecimal: ' + hex);
      if (hex.length === 3 || hex.length === 4) hex = hex.replace(/./g, '$&$&');
      if (hex.length === 6) return pack(parseInt(hex.slice(0, 2), 16), parseInt(hex.slice(2, 4), 16), parseInt(hex.slice(4, 6), 16), 255);
      if (hex.length === 8) return parseInt(hex, 16) | 0;
      throw new Error('bad length: ' + text);
    }
    var last = text.charAt(text.length - 1);
    if (/^rgba?\(/.test(text) && last === ')') {
      var withAlpha = text.charAt(3) === 'a';
      var rgb = functionArguments(text, withAlpha ? 'rgba' : 'rgb', withAlpha ? 4 : 3);
      var channels = rgb.slice(0, 3).map(function (v) { return Math.floor(clamp(number(v), 0, 255)); });
      return pack(channels[0], channels[1], channels[2], withAlpha ? alphaByte(rgb[3]) : 255);
    }
    if (/^hsla?\(/.test(text) && last === ')') {
      var hasAlpha = text.charAt(3) === 'a';
      var hsl = functionArguments(text, hasAlpha ? 'hsla' : 'hsl', hasAlpha ? 4 : 3);
      var h = clamp(number(hsl[0]), 0, 360) / 360;
      var s = percent(hsl[1]);
      var l = percent(hsl[2]);
      var m2 = l <= 0.5 ? l * (s + 1) : l + s - l * s;
      var m1 = l * 2 - m2;
      return pack(unitByte(hueToChannel(m1, m2, h + 1 / 3)), unitByte(hueToChannel(m1, m2, h)),
                  unitByte(hueToChannel(m1, m2, h - 1 / 3)), hasAlpha ? alphaByte(hsl[3]) : 255);
    }
    var named = Object.prototype.hasOwnProperty.call(NAMED_COLOURS, text) ? NAMED_COLOURS[text] : null;
    return named ? pack(named[0], named[1], named[2], 255) : undefined;
  }

  // The packed colour of a CSS colour text; opaque white, with a warning, for anything else.
  function parseColor(value) {
    var packed;
    if (typeof value === 'string') {
      var text = value.toLowerCase().trim();
      try {
        packed = parse(text);
      } catch (e) {
        console.error('parseColorString error: ' + value + ' ' + e.message);
      }
    }
    if (packed === undefined) {
      console.warn('parseColorString failed: (' + value + ')');
      return WHITE;
    }
    return packed;
  }

  // ---- gradients ----

  // kind 0 linear (x0, y0, x1, y1), 1 radial (x0, y0, r0, x1, y1, r1); stops in the order added.
  function CanvasGradient(kind, geometry) {
    this._kind = kind;
    this._geometry = geometry;
    this._stops = [];
  }
  CanvasGradient.prototype.addColorStop = function (offset, color) {
    this._stops.push({ offset: Number(offset), color: parseColor(color) });
  };
  // The record the native side reads: the geometry as little-endian 32-bit floats, then each
  // stop as its offset (float) and its packed colour (unsigned).
  function encodeGradient(gradient) {
    var geometry = gradient._geometry, stops = gradient._stops;
    var view = new DataView(new ArrayBuffer(4 * (geometry.length + 2 * stops.length)));
    var at = 0;
    for (var i = 0; i < geometry.length; i++, at += 4) view.setFloat32(at, geometry[i], true);
    for (var j = 0; j < stops.length; j++, at += 8) {
      view.setFloat32(at, stops[j].offset, true);
      view.setUint32(at + 4, stops[j].color >>> 0, true);
    }
    return view.buffer;
  }

  // ---- per-context state ----

  // What the getters answer and what "send only when changed" compares with. save and restore
  // keep a stack of it (saved), as the native context keeps its own state: after a restore
  // both hold the values from before the save. A game saves and restores around every sprite,
  // so a saved copy is one object of a fixed shape, written out field by field.
  var states = new WeakMap();
  function stateOf(context) {
    var state = states.get(context);
    if (!state) {
      state = {
        fillStyle: '#000000', strokeStyle: '#000', font: '10px sans-serif', fontFace: '',
        globalAlpha: 1, globalCompositeOperation: 'source-over', lineCap: 'butt', lineWidth: 1,
        textAlign: 'left', textBaseline: 'alphabetic', saved: []
      };
      states.set(context, state);
    }
    return state;
  }
  function savedCopy(s) {
    return {
      fillStyle: s.fillStyle, strokeStyle: s.strokeStyle, font: s.font, fontFace: s.fontFace,
      globalAlpha: s.globalAlpha, globalCompositeOperation: s.globalCompositeOperation,
      lineCap: s.lineCap, lineWidth: s.lineWidth, textAlign: s.textAlign, textBaseline: s.textBaseline
    };
  }
  function restoreFrom(from, to) {
    to.fillStyle = from.fillStyle;
    to.strokeStyle = from.strokeStyle;
    to.font = from.font;
    to.fontFace = from.fontFace;
    to.globalAlpha = from.globalAlpha;
    to.globalCompositeOperation = from.globalCompositeOperation;
    to.lineCap = from.lineCap;
    to.lineWidth = from.lineWidth;
    to.textAlign = from.textAlign;
    to.textBaseline = from.textBaseline;
  }

  var COMPOSITE_CODES = {
    'source-over': 1, 'source-in': 2, 'source-out': 3, 'source-atop': 4, 'destination-over': 5,
    'destination-in': 6, 'destination-out': 7, 'destination-atop': 8, lighter: 9, copy: 10, xor: 11
  };

  function fontMapping() {
    var map = native.fontMapping;
    if (map === null || typeof map !== 'object') map = native.fontMapping = {};
    return map;
  }
  // velto.registerFontMapping(name, path): the font face name draws with the font file, in the
  // native display list's text too once it is active.
  exports.registerFontMapping = function (name, path) {
    fontMapping()[name] = path;
    if (native.nativeRenderActive === true) native.nrSetCustomFont(name, path);
  };

  // The size and face of a font text: the first word before any comma that holds "px" gives
  // the size, the face is the rest of the text after that word and one more character.
  function parseFont(text) {
    var words = text.split(',')[0].split(/\s+/);
    for (var i = 0; i < words.length; i++) {
      var at = words[i].indexOf('px');
      if (at < 0) continue;
      var start = text.indexOf(words[i]) + words[i].length + 1;
      return { size: Number(words[i].slice(0, at)), face: text.slice(start) };
    }
    return { size: 10, face: '' };
  }

  function isCanvas(source) {
    if (source.nativeTypeMarker === 1) return true;
    var cls = native.HTMLCanvasElement;
    return (typeof cls === 'function' || (typeof cls === 'object' && cls !== null)) &&
      cls.prototype !== null && typeof cls.prototype === 'object' && source instanceof cls;
  }

  function sizeError(message) {
    var error = new Error("Failed to construct 'ImageData': " + message);
    error.name = 'IndexSizeError';
    return error;
  }
  // new ImageData(width, height): width x height transparent black pixels, 4 bytes each.
  // new ImageData(data, width[, height]), as a browser has it: over the given Uint8ClampedArray
  // (not a copy), whose length must be a whole number of rows of width pixels.
  function ImageData(dataOrWidth, width, height) {
    if (!(this instanceof ImageData)) {
      throw new TypeError("Failed to construct 'ImageData': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
    }
    if (dataOrWidth instanceof Uint8ClampedArray) {
      var data = dataOrWidth, w = width >>> 0;
      if (data.length === 0) throw sizeError('The input data has zero elements.');
      if (data.length % 4 !== 0) {
        var invalid = new Error("Failed to construct 'ImageData': The input data length is not a multiple of 4.");
        invalid.name = 'InvalidStateError';
        throw invalid;
      }
      if (w === 0) throw sizeError('The source width is zero or not a number.');
      var pixels = data.length / 4;
      if (pixels % w !== 0) throw sizeError('The input data length is not a multiple of (4 * width).');
      if (height !== undefined && (height >>> 0) !== pixels / w) {
        throw sizeError('The input data length is not equal to (4 * width * height).');
      }
      this.width = w;
      this.height = pixels / w;
      this.data = data;
      return;
    }
    var sw = dataOrWidth >>> 0, sh = width >>> 0;
    if (sw === 0) throw sizeError('The source width is zero or not a number.');
    if (sh === 0) throw sizeError('The source height is zero or not a number.');
    this.width = sw;
    this.height = sh;
    this.data = new Uint8ClampedArray(sw * sh * 4);
  }
  // What the context's image data calls give: ImageData objects, of the sizes they were given.
  function makeImageData(width, height) {
    var image = Object.create(ImageData.prototype);
    image.width = width;
    image.height = height;
    image.data = new Uint8ClampedArray(width * height * 4);
    return image;
  }

  function property(proto, name, set) {
    Object.defineProperty(proto, name, {
      get: function () { return stateOf(this)[name]; },
      set: set,
      enumerable: true,
      configurable: true
    });
  }

  function installContext(cls) {
    var proto = cls.prototype;

    function styleSetter(name, send) {
      return function (value) {
        var state = stateOf(this);
        if (value instanceof CanvasGradient) {
          this[send](value._kind, encodeGradient(value));
        } else {
          // Any other object is a colour that failed to parse.
          this[send](parseColor(value));
        }
        state[name] = value;
      };
    }
    property(proto, 'fillStyle', styleSetter('fillStyle', 'nativeSetFillStyle'));
    property(proto, 'strokeStyle', styleSetter('strokeStyle', 'nativeSetStrokeStyle'));

    property(proto, 'lineWidth', function (value) {
      var width = value;
      if (typeof width === 'string') width = Number(width);
      else if (Array.isArray(width)) width = Number(width[0]);
      else if (typeof width !== 'number') return;
      if (!(width > 0)) return;
      this.nativeSetLineWidth(width);
      stateOf(this).lineWidth = width;
    });
    property(proto, 'lineCap', function (value) {
      this.nativeSetLineCap(value === 'round' ? 1 : value === 'square' ? 2 : 0);
      stateOf(this).lineCap = value;
    });

    property(proto, 'font', function (value) {
      var state = stateOf(this);
      var text = String(value);
      state.font = text;
      var font = parseFont(text);
      if (!font.face) return;
      if (font.face !== state.fontFace) {
        state.fontFace = font.face;
        var map = fontMapping();
        var mapped = Object.prototype.hasOwnProperty.call(map, font.face) ? map[font.face] : undefined;
        this.nativeSetFontPath(mapped !== undefined ? mapped : font.face);
      }
      this.nativeSetFontInfo(font.size, text.indexOf('bold') >= 0, text.indexOf('italic') >= 0);
    });

    // Sent only when changed.
    [['textBaseline', 'nativeSetTextBaseline'], ['textAlign', 'nativeSetTextAlign'],
     ['globalAlpha', 'nativeSetGlobalAlpha']].forEach(function (pair) {
      property(proto, pair[0], function (value) {
        var state = stateOf(this);
        if (state[pair[0]] === value) return;
        state[pair[0]] = value;
        this[pair[1]](value);
      });
    });
    property(proto, 'globalCompositeOperation', function (value) {
      var state = stateOf(this);
      if (!Object.prototype.hasOwnProperty.call(COMPOSITE_CODES, value)) return;
      if (state.globalCompositeOperation === value) return;
      state.globalCompositeOperation = value;
      this.nativeSetComposite(COMPOSITE_CODES[value]);
    });

    // The natives save and restore move under names of their own (the batch writer replaces
    // those); save and restore keep the script's state with the native's.
    if (typeof proto.save === 'function') {
      proto.nativeSave = proto.save;
      proto.save = function () {
        var state = stateOf(this);
        state.saved.push(savedCopy(state));
        this.nativeSave();
      };
    }
    if (typeof proto.restore === 'function') {
      proto.nativeRestore = proto.restore;
      proto.restore = function () {
        var state = stateOf(this);
        if (state.saved.length > 0) restoreFrom(state.saved.pop(), state);
        this.nativeRestore();
      };
    }

    proto.imageSmoothingEnabled = true;
    proto.setLineDash = function () {};
    proto.arc = function (x, y, radius, startAngle, endAngle, anticlockwise) {
      this.nativeArc(x, y, radius, startAngle, endAngle, anticlockwise === undefined ? false : anticlockwise);
    };
    proto.createLinearGradient = function (x0, y0, x1, y1) {
      return new CanvasGradient(0, [x0, y0, x1, y1]);
    };
    proto.createRadialGradient = function (x0, y0, r0, x1, y1, r1) {
      return new CanvasGradient(1, [x0, y0, r0, x1, y1, r1]);
    };
    proto.measureText = function (text) {
      return { width: this.nativeGetTextWidth(text) };
    };
    proto.createImageData = function (width, height) {
      if (width !== null && typeof width === 'object') {
        height = width.height;
        width = width.width;
      }
      return makeImageData(Math.abs(width | 0) || 1, Math.abs(height | 0) || 1);
    };
    proto.getImageData = function (x, y, width, height) {
      var image = makeImageData(width, height);
      this.nativeGetImageData(x, y, width, height, image.data);
      return image;
    };
    proto.putImageData = function (imageData, dx, dy, dirtyX, dirtyY, dirtyWidth, dirtyHeight) {
      if (!imageData || !imageData.data) return;
      var width = imageData.width | 0, height = imageData.height | 0;
      this.nativePutImageData(imageData.data, width, height, dx | 0, dy | 0, dirtyX | 0, dirtyY | 0,
                              dirtyWidth === undefined ? width : dirtyWidth | 0,
                              dirtyHeight === undefined ? height : dirtyHeight | 0);
    };
    // The natives take the source and the call's own arguments, as many as it was given: each
    // form is called out rather than through an array, since a game draws thousands of
    // sprites a frame.
    proto.drawImage = function (source) {
      var count = arguments.length;
      if (source === undefined || source === null) throw new Error('INVALID_STATE_ERR');
      var a = arguments;
      // An image first: a source that carries a native image and is not marked as a canvas
      // (every canvas is, by its prototype) is drawn as one without the canvas class test.
      if (typeof source === 'object' && source.nativeTypeMarker !== 1 && source.nativeImage !== undefined) {
        var image = source.nativeImage;
        if (count === 3) this.nativeDrawImage(image, a[1], a[2]);
        else if (count === 5) this.nativeDrawImage(image, a[1], a[2], a[3], a[4]);
        else if (count === 9) this.nativeDrawImage(image, a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
        else throw new Error('ARGUMENTS_NUMBER_ERR');
        return;
      }
      if (typeof source === 'object' && isCanvas(source)) {
        if (count === 3) this.nativeDrawCanvas(source, a[1], a[2]);
        else if (count === 5) this.nativeDrawCanvas(source, a[1], a[2], a[3], a[4]);
        else if (count === 9) this.nativeDrawCanvas(source, a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
        return;
      }
    };
    proto.getContextAttributes = function () {
      return { alpha: true };
    };
  }

  exports.install = function () {
    var cls = native.CanvasRenderingContext2D;
    if ((typeof cls === 'function' || (typeof cls === 'object' && cls !== null)) &&
        cls.prototype !== null && typeof cls.prototype === 'object') {
      installContext(cls);
    }
  };
  exports.parseColor = parseColor;
  exports.ImageData = ImageData;
  exports.CanvasGradient = CanvasGradient;
  return exports;
})();
