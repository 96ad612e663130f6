// The native display list's script side: with the global nativeRender on, the game framework
// keeps its display tree in script and mirrors it into native nodes. Every property change of a
// node, its graphics, text, textures or filters becomes a command of 32-bit words in one buffer
// that goes to velto_native.nrUpdate in one crossing when the framework asks for an update, and
// before a command that would not fit. The framework reaches this module through the hooks set on
// velto_native (initNativeRender, updateNativeRender, activateBuffer, addModuleCallback) and the
// classes NativeDisplayObject and NativeRenderSurface.
var nativeDisplay = (function () {
  var exports = {};
  var WORDS = 800000;   // the buffer's size in words; words 0 and 1 are the header
  var SOURCE_ERROR = '-----bitmapData source error-----';
  var OLD_PARTICLES = '粒子库版本过低，在原生渲染加速中不能播放，请升级粒子库版本';

  var buffer = null, I = null, F = null, B = null, D = null;
  var position = 2;     // next word to write
  var count = 0;        // commands written since the last flush
  var active = false;
  var initialised = false;
  var moduleCallbacks = [];
  var prepared = new WeakSet();   // custom filters that have their uniforms object

  // ---- the buffer ----

  function allocate() {
    buffer = new ArrayBuffer(WORDS * 4);
    I = new Int32Array(buffer);
    F = new Float32Array(buffer);
    B = new Uint8Array(buffer);
    D = new Float64Array(buffer);
    I[0] = 0;
    I[1] = 2;
  }

  function activate() {
    if (active) return;
    active = true;
    native.nativeRenderActive = true;
    native.nrInit();
    if (I === null) allocate();
  }

  function flush() {
    if (position === 2) return;
    I[0] = count;
    I[1] = position;
    position = 2;
    count = 0;
    native.nrUpdate(I);
  }

  function updateNativeRender() {
    activate();
    flush();
  }

  function report(text) {
    var velto = global.velto;
    if (velto && typeof velto.error === 'function') velto.error(text);
    else console.error(text);
  }

  // Room for one command: `words` long here, `wordsAtStart` long when it starts the buffer (the
  // two differ only by a pad word before 64-bit values). A command that could not fit even an
  // empty buffer is refused rather than written past its end. Returns where it starts, or -1.
  function room(words, wordsAtStart) {
    if (!(wordsAtStart <= WORDS - 2)) {
      report('native render: a command of ' + wordsAtStart + ' words does not fit the command buffer of ' +
             WORDS + ' words; it is dropped');
      return -1;
    }
    if (I === null) allocate();
    if (position + words > WORDS) {
      updateNativeRender();
      words = wordsAtStart;
    }
    var at = position;
    position += words;
    count += 1;
    return at;
  }
  function begin(words) {
    return room(words, words);
  }
  // A command of `fixed` words followed by n 64-bit values, which start at an even word: a zero
  // pad word goes before them when the fixed words end at an odd one. Returns the command's start.
  function beginDoubles(fixed, n) {
    return room(fixed + ((position + fixed) & 1) + 2 * n, fixed + ((2 + fixed) & 1) + 2 * n);
  }
  // The word of the first value of a command at `at` with `fixed` words before its values.
  function doublesAt(at, fixed) {
    var p = at + fixed;
    if (p & 1) I[p++] = 0;
    return p;
  }

  function lengthOf(list) {
    if (list === null || list === undefined) return 0;
    var n = list.length;
    return typeof n === 'number' && n > 0 ? Math.floor(Math.min(n, 0xFFFFFFFF)) : 0;
  }
  function isArray(v) {
    return Array.isArray(v) || (ArrayBuffer.isView(v) && !(v instanceof DataView));
  }
  function textOf(v) {
    return v === undefined || v === null ? '' : String(v);
  }
  // The words of a NUL-terminated string of `bytes` UTF-8 bytes.
  function stringWords(bytes) {
    return (bytes >> 2) + 1;
  }
  // Writes text at word p; returns the word after it. The last word is cleared first so that the
  // bytes after the NUL are not what an earlier buffer left there.
  function writeString(p, text, bytes) {
    var end = p + stringWords(bytes);
    I[end - 1] = 0;
    utf8.write(B, p * 4, text);
    return end;
  }

  // ---- ids of the framework's objects ----

  function bitmapDataId(bitmapData) {
    var nbd = bitmapData !== null && bitmapData !== undefined ? bitmapData.$nativeBitmapData : undefined;
    return nbd !== null && nbd !== undefined ? nbd.$id : 0;
  }
  function nodeIdOf(owner) {
    var node = owner !== null && owner !== undefined ? owner.$nativeDisplayObject : undefined;
    return node !== null && node !== undefined ? node.id : undefined;
  }
  function hasSource(texture) {
    var bitmapData = texture !== null && texture !== undefined ? texture.bitmapData : undefined;
    return bitmapData !== null && bitmapData !== undefined && bitmapData.source !== null &&
      bitmapData.source !== undefined;
  }

  // ---- the node proxy ----

  function NativeDisplayObject(type) {
    this.nrNode = new native.NrNode(type);
    this.id = this.nrNode.nativeId;
    this.callbacks = {};
  }
  var proto = NativeDisplayObject.prototype;

  // Writers of the node's own commands from a layout: f float, i integer, b flag (1 or 0).
  function makeWriter(id, kinds) {
    var n = kinds.length;
    var params = [];
    var body = ['var at = begin(' + (n + 2) + ');', 'if (at < 0) return;', 'I[at] = ' + id + ';',
                'I[at + 1] = this.id;'];
    for (var k = 0; k < n; k++) {
      var a = 'a' + k, slot = 'at + ' + (k + 2);
      params.push(a);
      switch (kinds.charAt(k)) {
        case 'f': body.push('F[' + slot + '] = ' + a + ';'); break;
        case 'i': body.push('I[' + slot + '] = ' + a + ';'); break;
        case 'b': body.push('I[' + slot + '] = ' + a + ' ? 1 : 0;'); break;
      }
    }
    var make = new Function('begin', 'words',
      'return function (' + params.join(', ') + ') {\nvar I = words.I, F = words.F;\n' + body.join('\n') + '\n};');
    return make(begin, views);
  }
  // The writers read the views through this record: the buffer is made on first use.
  var views = {};
  Object.defineProperty(views, 'I', { get: function () { return I; } });
  Object.defineProperty(views, 'F', { get: function () { return F; } });

  var NODE_COMMANDS = {
    removeChild: [2, 'i'], addChildAt: [3, 'ii'], swapChild: [4, 'ii'],
    setX: [101, 'f'], setY: [102, 'f'], setRotation: [103, 'f'], setScaleX: [104, 'f'],
    setScaleY: [105, 'f'], setSkewX: [106, 'f'], setSkewY: [107, 'f'], setAlpha: [108, 'f'],
    setWidth: [114, 'f'], setHeight: [115, 'f'], setAnchorOffsetX: [116, 'f'], setAnchorOffsetY: [117, 'f'],
    setVisible: [118, 'b'], setScale9Grid: [124, 'ffff'], setMatrix: [125, 'ffffff'], setBlendMode: [126, 'i'],
    setMaskRect: [127, 'ffff'], setScrollRect: [128, 'ffff'], setMask: [131, 'i'], setCacheAsBitmap: [135, 'b'],
    setIsTyping: [137, 'b'], setEndFill: [154, ''], setDrawRect: [156, 'ffff'], setDrawRoundRect: [157, 'ffffff'],
    setDrawCircle: [158, 'fff'], setDrawEllipse: [159, 'ffff'], setMoveTo: [160, 'ff'], setLineTo: [161, 'ff'],
    setCurveTo: [162, 'ffff'], setCubicCurveTo: [163, 'ffffff'], setDrawArc: [164, 'fffffb'],
    setGraphicsClear: [165, ''], setZIndex: [176, 'f'], sortChildren: [177, ''], setSortableChildren: [178, 'b'],
    setTint: [179, 'i'], setSmoothing: [180, 'b'], setStopToParticle: [903, 'b']
  };
  Object.keys(NODE_COMMANDS).forEach(function (name) {
    proto[name] = makeWriter(NODE_COMMANDS[name][0], NODE_COMMANDS[name][1]);
  });

  function code(table, value) {
    var c = table[value];
    return typeof c === 'number' && Object.prototype.hasOwnProperty.call(table, value) ? c : 0;
  }
  var SORT_MODES = { increaseY: 1, decreaseY: 2 };
  var FILL_MODES = { repeat: 1, clip: 2 };

  proto.setChildrenSortMode = function (mode) {
    var at = begin(3);
    if (at < 0) return;
    I[at] = 5;
    I[at + 1] = this.id;
    I[at + 2] = code(SORT_MODES, mode);
  };
  proto.setBitmapFillMode = function (mode) {
    var at = begin(3);
    if (at < 0) return;
    I[at] = 150;
    I[at + 1] = this.id;
    I[at + 2] = code(FILL_MODES, mode);
  };
  proto.setBeginFill = function (colour, alpha) {
    var at = begin(4);
    if (at < 0) return;
    I[at] = 152;
    I[at + 1] = this.id;
    I[at + 2] = colour;
    F[at + 3] = alpha === undefined ? 1 : alpha;
  };
  proto.setLineStyle = function (thickness, colour, alpha) {
    var at = begin(5);
    if (at < 0) return;
    I[at] = 155;
    I[at + 1] = this.id;
    // Thickness is a whole number: not a number or below 0 is 0, and it saturates rather than
    // wrapping into a negative word.
    I[at + 2] = typeof thickness === 'number' && thickness > 0 ? Math.min(Math.floor(thickness), 0x7FFFFFFF) : 0;
    I[at + 3] = colour === undefined ? 0 : colour;
    F[at + 4] = alpha === undefined ? 1 : alpha;
  };
  proto.setBeginGradientFill = function (type, colours, alphas, ratios, matrix) {
    var n = lengthOf(colours);
    var at = begin(10 + 2 * n);
    if (at < 0) return;
    var m = matrix !== null && typeof matrix === 'object' ? matrix : { a: 1, b: 0, c: 0, d: 1, tx: 0, ty: 0 };
    alphas = alphas || [];
    ratios = ratios || [];
    I[at] = 153;
    I[at + 1] = this.id;
    I[at + 2] = type === 'linear' ? 0 : 1;
    I[at + 3] = n;
    F[at + 4] = 819.2 * m.a;
    F[at + 5] = 819.2 * m.b;
    F[at + 6] = 819.2 * m.c;
    F[at + 7] = 819.2 * m.d;
    F[at + 8] = m.tx;
    F[at + 9] = m.ty;
    for (var k = 0, p = at + 10; k < n; k++, p += 2) {
      F[p] = ratios[k] / 255;
      I[p + 1] = ((colours[k] & 0xFFFFFF) << 8) | ((255 * alphas[k]) & 0xFF);
    }
  };

  // The ids a filter contributes to a node's filter list: a blur filter its two passes, the one
  // whose amount is not zero, or none.
  function filterIdCount(filter) {
    if (filter === null || filter === undefined) return 1;
    if (filter.type !== 'blur') return 1;
    return (+filter.$blurX ? 1 : 0) + (+filter.$blurY ? 1 : 0);
  }
  function writeFilterIds(filter, p) {
    if (filter === null || filter === undefined) {
      I[p] = 0;
      return p + 1;
    }
    if (filter.type !== 'blur') {
      I[p] = filter.$id;
      return p + 1;
    }
    if (+filter.$blurX) I[p++] = filter.blurXFilter ? filter.blurXFilter.$id : 0;
    if (+filter.$blurY) I[p++] = filter.blurYFilter ? filter.blurYFilter.$id : 0;
    return p;
  }
  proto.setFilters = function (list) {
    var n = 0, length = lengthOf(list), k;
    for (k = 0; k < length; k++) n += filterIdCount(list[k]);
    var at = begin(3 + n);
    if (at < 0) return;
    I[at] = 134;
    I[at + 1] = this.id;
    I[at + 2] = n;
    for (var p = at + 3, j = 0; j < length; j++) p = writeFilterIds(list[j], p);
  };

  // id, count, then the floats of list.
  function writeFloats(command, id, list) {
    var n = lengthOf(list);
    var at = begin(3 + n);
    if (at < 0) return;
    I[at] = command;
    I[at + 1] = id;
    I[at + 2] = n;
    for (var k = 0; k < n; k++) F[at + 3 + k] = list[k];
  }
  proto.setDataToMesh = function (vertices, indices, uvs) {
    writeFloats(144, this.id, vertices);
    writeFloats(146, this.id, indices);
    writeFloats(145, this.id, uvs);
  };
  proto.setParticleConfig = function (values) { writeFloats(901, this.id, values); };
  proto.setStartToParticle = function (values) { writeFloats(904, this.id, values); };

  // A texture's bitmap-data id after its frame values (167) for node id, or 0 without a source.
  function textureValues(texture, id) {
    return NativeDisplayObject.setValuesToNativeBitmapData(texture, id) ? bitmapDataId(texture.bitmapData) : 0;
  }
  function writeTextureCommand(command, id, bitmapId) {
    var at = begin(3);
    if (at < 0) return;
    I[at] = command;
    I[at + 1] = id;
    I[at + 2] = bitmapId;
  }
  proto.setTexture = function (texture) {
    writeTextureCommand(168, this.id, textureValues(texture, this.id));
    var grid = texture !== null && texture !== undefined ? texture.scale9Grid : undefined;
    if (grid !== null && grid !== undefined) this.setScale9Grid(grid.x, grid.y, grid.width, grid.height);
  };
  proto.setBitmapDataToMesh = function (texture) {
    writeTextureCommand(169, this.id, textureValues(texture, this.id));
  };
  proto.setBitmapDataToParticle = function (texture) {
    writeTextureCommand(170, this.id, textureValues(texture, this.id));
  };
  proto.setDataToBitmapNode = function (x, texture, data) {
    var bitmapId = textureValues(texture, this.id);
    var n = Math.floor(lengthOf(data) / 10);
    var at = begin(4 + 10 * n);
    if (at < 0) return;
    I[at] = 171;
    I[at + 1] = this.id;
    I[at + 2] = bitmapId;
    I[at + 3] = n;
    for (var k = 0; k < 10 * n; k++) F[at + 4 + k] = data[k];
  };

  proto.setCustomData = function () { console.warn(OLD_PARTICLES); };
  proto.addCallBack = function () {};

  // ---- text properties: 151, id, n, property code, n words ----

  function textWord(property, kind) {
    return function (v) {
      var at = begin(5);
      if (at < 0) return;
      I[at] = 151;
      I[at + 1] = this.id;
      I[at + 2] = 1;
      I[at + 3] = property;
      switch (kind) {
        case 'f': F[at + 4] = v; break;
        case 'i': I[at + 4] = v; break;
        case 'b': I[at + 4] = v ? 1 : 0; break;
        case 'size': v = +v; F[at + 4] = v === v ? v : -1; break;
        default: I[at + 4] = code(kind, v); break;
      }
    };
  }
  function textString(property, skipEmpty) {
    return function (v) {
      var text = textOf(v);
      if (skipEmpty && text === '') return;
      var bytes = utf8.byteLength(text);
      var n = stringWords(bytes);
      var at = begin(4 + n);
      if (at < 0) return;
      I[at] = 151;
      I[at + 1] = this.id;
      I[at + 2] = n;
      I[at + 3] = property;
      writeString(at + 4, text, bytes);
    };
  }
  var ALIGN = { left: 0, right: 1, center: 2, justify: 3, contentJustify: 4 };
  var VERTICAL_ALIGN = { top: 0, bottom: 1, middle: 2, justify: 3, contentJustify: 4 };
  var TEXT_PROPERTIES = {
    setFontSize: [0, 'f'], setLineSpacing: [1, 'i'], setTextColor: [2, 'i'], setTextFieldWidth: [3, 'size'],
    setTextFieldHeight: [4, 'size'], setTextAlign: [8, ALIGN], setVerticalAlign: [9, VERTICAL_ALIGN],
    setBold: [11, 'b'], setItalic: [12, 'b'], setWordWrap: [13, 'b'], setMaxChars: [15, 'i'],
    setType: [16, { input: 1 }], setStrokeColor: [17, 'i'], setStroke: [18, 'f'], setScrollV: [19, 'i'],
    setMultiline: [21, 'b'], setBorder: [22, 'b'], setBorderColor: [23, 'i'], setBackground: [24, 'b'],
    setBackgroundColor: [25, 'i'], setInputType: [26, { tel: 1, password: 2 }]
  };
  Object.keys(TEXT_PROPERTIES).forEach(function (name) {
    proto[name] = textWord(TEXT_PROPERTIES[name][0], TEXT_PROPERTIES[name][1]);
  });
  proto.setFontFamily = textString(7, true);
  proto.setText = textString(10, false);

  function present(v) {
    return v !== undefined && v !== null;
  }
  function tristate(v) {
    return present(v) ? (v ? 1 : 0) : -1;
  }
  // Runs: [{text, style}]; the style's members each -1 (or empty) when absent.
  proto.setTextFlow = function (runs) {
    var length = lengthOf(runs), n = 1, k, run, style;
    for (k = 0; k < length; k++) {
      run = runs[k] || {};
      style = run.style;
      n += 1 + stringWords(utf8.byteLength(textOf(run.text)));
      if (present(style)) n += 7 + stringWords(utf8.byteLength(textOf(style.fontFamily)));
    }
    var at = begin(4 + n);
    if (at < 0) return;
    I[at] = 151;
    I[at + 1] = this.id;
    I[at + 2] = n;
    I[at + 3] = 27;
    I[at + 4] = length;
    var p = at + 5;
    for (k = 0; k < length; k++) {
      run = runs[k] || {};
      style = run.style;
      if (present(style)) {
        I[p] = 1;
        I[p + 1] = present(style.textColor) ? style.textColor : -1;
        I[p + 2] = present(style.strokeColor) ? style.strokeColor : -1;
        F[p + 3] = present(style.size) ? style.size : -1;
        F[p + 4] = present(style.stroke) ? style.stroke : -1;
        I[p + 5] = tristate(style.bold);
        I[p + 6] = tristate(style.italic);
        I[p + 7] = style.underline ? 1 : 0;
        var family = textOf(style.fontFamily);
        p = writeString(p + 8, family, utf8.byteLength(family));
      } else {
        I[p++] = 0;
      }
      var text = textOf(run.text);
      p = writeString(p, text, utf8.byteLength(text));
    }
  };

  // ---- commands that name a bitmap data, a filter or another node ----

  NativeDisplayObject.createFilter = function (filter) {
    var nativeFilter = new native.NativeFilter();
    filter.$obj = nativeFilter;
    filter.$id = nativeFilter.nativeId;
  };

  NativeDisplayObject.setFilterPadding = function (filterId, top, bottom, left, right) {
    var at = begin(6);
    if (at < 0) return;
    I[at] = 136;
    I[at + 1] = filterId;
    F[at + 2] = top;
    F[at + 3] = bottom;
    F[at + 4] = left;
    F[at + 5] = right;
  };

  NativeDisplayObject.setSourceToNativeBitmapData = function (bitmapData, source) {
    var id = bitmapDataId(bitmapData), kind, sourceId;
    if (source === null || source === undefined) {
      var at = begin(3);
      if (at < 0) return;
      I[at] = 166;
      I[at + 1] = id;
      I[at + 2] = -1;
      return;
    }
    if (source.$nrImageId !== undefined) {
      kind = 0;
      sourceId = source.$nrImageId;
    } else if (source.$nrRenderTextureId !== undefined && source.$nrRenderTextureId !== 0) {
      kind = 1;
      sourceId = source.$nrRenderTextureId;
    } else if (source.glInternalFormat !== undefined) {
      // Compressed data does not travel in the buffer: what was written before must have run.
      updateNativeRender();
      bitmapData.$nativeBitmapData.addCompressTextureData(source.byteArray, source.width, source.height,
                                                          source.level, source.glInternalFormat);
      return;
    } else if (source.$nativeBitmapData !== undefined) {
      kind = 3;
      sourceId = bitmapDataId(source);
    } else if (Object.prototype.toString.call(source) === '[object ArrayBuffer]') {
      return;
    } else {
      report(SOURCE_ERROR);
      return;
    }
    var at4 = begin(4);
    if (at4 < 0) return;
    I[at4] = 166;
    I[at4 + 1] = id;
    I[at4 + 2] = kind;
    I[at4 + 3] = sourceId;
  };

  NativeDisplayObject.setValuesToNativeBitmapData = function (texture, nodeId) {
    if (!hasSource(texture)) return false;
    var at = begin(13);
    if (at < 0) return false;
    I[at] = 167;
    I[at + 1] = nodeId;
    F[at + 2] = texture.$bitmapX;
    F[at + 3] = texture.$bitmapY;
    F[at + 4] = texture.$bitmapWidth;
    F[at + 5] = texture.$bitmapHeight;
    F[at + 6] = texture.$offsetX;
    F[at + 7] = texture.$offsetY;
    F[at + 8] = texture.$getTextureWidth();
    F[at + 9] = texture.$getTextureHeight();
    F[at + 10] = texture.$sourceWidth;
    F[at + 11] = texture.$sourceHeight;
    I[at + 12] = texture.$rotated ? 1 : 0;
    return true;
  };

  function writeIdCommand(command, id) {
    if (id === undefined) return;
    var at = begin(2);
    if (at < 0) return;
    I[at] = command;
    I[at + 1] = id;
  }
  NativeDisplayObject.disposeNativeBitmapData = function (bitmapData) {
    writeIdCommand(172, bitmapDataId(bitmapData));
  };
  NativeDisplayObject.disposeGraphicData = function (graphics) {
    writeIdCommand(148, nodeIdOf(graphics !== null && graphics !== undefined ? graphics.$targetDisplay : undefined));
  };
  NativeDisplayObject.disposeTextData = function (text) {
    writeIdCommand(149, nodeIdOf(text));
  };

  // ---- filter data and custom uniforms ----

  var FILTER_KINDS = { colorTransform: 1, blur: 2, glow: 3, custom: 4 };
  var VECTOR = ['x', 'y', 'z', 'w'];

  // The 64-bit values of one uniform: a number or flag is 1 value, an array its elements, an
  // object its numeric x, y, z and w.
  function valueCount(v) {
    if (typeof v === 'number' || typeof v === 'boolean') return 1;
    if (isArray(v)) return lengthOf(v);
    var k = 0;
    if (v !== null && typeof v === 'object') {
      for (var i = 0; i < 4; i++) if (typeof v[VECTOR[i]] === 'number') k++;
    }
    return k;
  }
  function writeValues(v, p) {
    if (typeof v === 'number' || typeof v === 'boolean') {
      D[p >> 1] = +v;
      return p + 2;
    }
    if (isArray(v)) {
      for (var k = 0, n = lengthOf(v); k < n; k++, p += 2) D[p >> 1] = +v[k];
      return p;
    }
    if (v !== null && typeof v === 'object') {
      for (var i = 0; i < 4; i++) {
        var c = v[VECTOR[i]];
        if (typeof c === 'number') {
          D[p >> 1] = c;
          p += 2;
        }
      }
    }
    return p;
  }

  NativeDisplayObject.setDataToFilter = function (filter) {
    var custom = filter.type === 'custom';
    var vertex = custom ? textOf(filter.$vertexSrc) : '';
    var fragment = custom ? textOf(filter.$fragmentSrc) : '';
    var values = filter.$uniforms !== null && typeof filter.$uniforms === 'object' ? filter.$uniforms : {};
    var names = Object.keys(values);
    var list = '';
    for (var k = 0; k < names.length; k++) list += names[k] + ' ';
    var vBytes = utf8.byteLength(vertex), fBytes = utf8.byteLength(fragment), nBytes = utf8.byteLength(list);
    var at = begin(3 + stringWords(vBytes) + stringWords(fBytes) + stringWords(nBytes));
    if (at < 0) return;
    I[at] = 174;
    I[at + 1] = filter.$id;
    I[at + 2] = code(FILTER_KINDS, filter.type);
    var p = writeString(at + 3, vertex, vBytes);
    p = writeString(p, fragment, fBytes);
    writeString(p, list, nBytes);

    // 175: every uniform as its count and its values.
    var n = 0;
    for (k = 0; k < names.length; k++) n += 1 + valueCount(values[names[k]]);
    var at2 = beginDoubles(3, n);
    if (at2 >= 0) {
      I[at2] = 175;
      I[at2 + 1] = filter.$id;
      I[at2 + 2] = n;
      for (k = 0, p = doublesAt(at2, 3); k < names.length; k++) {
        var v = values[names[k]];
        D[p >> 1] = valueCount(v);
        p = writeValues(v, p + 2);
      }
    }
    if (custom) prepareUniforms(filter, names);
  };

  // 173: one uniform's new values (a number, or an array's elements).
  function writeUniform(filter, index, v) {
    var n = typeof v === 'number' ? 1 : lengthOf(v);
    var at = beginDoubles(4, n);
    if (at < 0) return;
    I[at] = 173;
    I[at + 1] = filter.$id;
    I[at + 2] = index;
    I[at + 3] = n;
    writeValues(v, doublesAt(at, 4));
  }

  // An array member read through `uniforms`: its elements read and write the array, and a change
  // sends the whole array.
  function arrayView(filter, index, array) {
    var view = {};
    for (var i = 0, n = lengthOf(array); i < n; i++) {
      (function (i) {
        Object.defineProperty(view, i, {
          enumerable: true,
          get: function () { return array[i]; },
          set: function (v) {
            if (array[i] === v) return;
            array[i] = v;
            writeUniform(filter, index, array);
          }
        });
      })(i);
    }
    Object.defineProperty(view, 'length', { value: lengthOf(array) });
    return view;
  }

  // A custom filter's `uniforms`: one member per uniform name, numbered as setDataToFilter sent
  // the names.
  function prepareUniforms(filter, names) {
    if (prepared.has(filter)) return;
    prepared.add(filter);
    var uniforms = {};
    names.forEach(function (name, index) {
      Object.defineProperty(uniforms, name, {
        enumerable: true,
        get: function () {
          var v = filter.$uniforms[name];
          return isArray(v) ? arrayView(filter, index, v) : v;
        },
        set: function (v) {
          filter.$uniforms[name] = v;
          if (typeof v === 'number' || isArray(v)) writeUniform(filter, index, v);
        }
      });
    });
    filter.uniforms = uniforms;
  }

  // ---- render surfaces ----

  function NativeRenderSurface(webGLRenderBuffer, width, height, isRoot) {
    this.webGLRenderBuffer = webGLRenderBuffer;
    this.width = width === undefined ? 1 : width;
    this.height = height === undefined ? 1 : height;
    this.isRoot = !!isRoot;
    // The native target lives as long as the surface holds it.
    this.renderBuffer = this.isRoot ? null : new native.NativeRenderBuffer();
    this.$nrRenderTextureId = this.isRoot ? 0 : this.renderBuffer.nativeId;
  }
  NativeRenderSurface.prototype.resize = function (width, height) {
    this.width = width;
    this.height = height;
  };

  // ---- the hooks on velto_native ----

  function initNativeRender() {
    if (initialised) return;
    initialised = true;
    activate();
    var velto = global.velto || {};
    var previous = typeof velto.getTimer === 'function' ? velto.getTimer() : 0;
    var queued = moduleCallbacks;
    moduleCallbacks = [];
    for (var i = 0; i < queued.length; i++) queued[i].fn.call(queued[i].thisObject);
    if (typeof velto.startTick === 'function') {
      // Running particle systems advance by the framework's own clock.
      velto.startTick(function (time) {
        var elapsed = time - previous;
        previous = time;
        native.nrUpdateCallbackList(elapsed);
        return false;
      }, null);
    }
  }

  function activateBuffer(target) {
    if (target !== null && target !== undefined) {
      var surface = target.surface;
      var id = surface !== null && surface !== undefined && surface.$nrRenderTextureId !== undefined ?
        surface.$nrRenderTextureId : 0;
      native.nrActiveBuffer(id, target.width, target.height);
      return;
    }
    var root = native.rootWebGLBuffer || {};
    native.nrActiveBuffer(0, root.width, root.height);
  }

  exports.install = function () {
    if (global.nativeRender !== true) return;
    native.NativeDisplayObject = NativeDisplayObject;
    native.NativeRenderSurface = NativeRenderSurface;
    native.nrCreateArmatureDisplay = function () { return new NativeDisplayObject(14); };
    native.forHitTest = false;
    native.nativeRenderActive = false;
    native.nrABIVersion = 5;
    native.nrMinVeltoVersion = '5.2.14';
    native.nrParticleABIVersion = 1;
    native.addModuleCallback = function (fn, thisObject) {
      moduleCallbacks.push({ fn: fn, thisObject: thisObject });
    };
    native.initNativeRender = initNativeRender;
    native.updateNativeRender = updateNativeRender;
    native.activateBuffer = activateBuffer;

    // Bitmap data is named in commands by the id it had when made.
    // (The engine's bound classes are constructor objects: typeof gives "object".)
    var NativeBitmapData = native.NativeBitmapData;
    if ((typeof NativeBitmapData === 'function' || typeof NativeBitmapData === 'object') &&
        NativeBitmapData !== null && typeof NativeBitmapData.prototype === 'object') {
      var made = function () {
        var data = new NativeBitmapData();
        data.$id = data.nativeId;
        return data;
      };
      made.prototype = NativeBitmapData.prototype;
      native.NativeBitmapData = made;
    }
  };

  return exports;
})();
