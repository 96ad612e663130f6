// The GLBatch writer: with velto_native.nativeGLBatch on, the WebGL and Canvas 2D low-level
// methods append 32-bit command words to one shared buffer instead of crossing into the runtime
// one call at a time; the buffer goes to GLBatch.nativeFlushCmd in one crossing when the next
// command would not fit, before any call that needs a result or that the runtime performs at
// once, and at the end of every tick. Every batch begins with a context selection (4001).
var glbatch = (function () {
  var exports = {};
  var WORDS = 80000;
  var SELECT = 4001;
  var NO_LOCATION = 0xFFFFFFFF;  // a null uniform location: the decoder makes no call

  var batch = null;
  var buffer = null, U = null, F = null, B = null;
  var position = 0;      // words written since the last flush
  var selected = -1;     // the context id the buffered commands address
  var pool = [];         // [object, id, object, id, ...] from nativeCreateBatchObj
  var pendingDraw = false;
  var bindings = {};     // context id -> {target: native buffer of the last bindBuffer written}

  function flush() {
    var count = position;
    position = 0;
    selected = -1;
    batch.nativeFlushCmd(buffer, count);
  }
  function flushIfWritten() {
    if (position > 0) flush();
  }

  // A context's batch id, registered on first use (a canvas's getContext registers it at once).
  function contextId(context) {
    var id = context.nid;
    if (typeof id !== 'number') {
      id = batch.getContextBatchId(context);
      context.nid = id;
    }
    return id;
  }
  function select(c) {
    if (selected === c) return;
    if (position + 2 > WORDS) flush();
    U[position] = SELECT;
    U[position + 1] = c;
    position += 2;
    selected = c;
  }
  // Room for n words of context c's next command; returns where they start.
  function begin(c, n) {
    if (selected !== c) select(c);
    if (position + n > WORDS) {
      flush();
      select(c);
    }
    var at = position;
    position += n;
    return at;
  }
  // Select, then flush: what the runtime does next sees every command written before.
  function settle(context) {
    select(contextId(context));
    flush();
  }

  // Words of the kinds the direct bindings read: a float that is missing or NaN is 0, as their
  // float conversion gives; a flag is its truth as 1 or 0; an object its batch id, 0 for none.
  function float(v) {
    v = +v;
    return v === v ? v : 0;
  }
  function objectId(o) {
    return o === null || o === undefined ? 0 : o.batchId >>> 0;
  }
  function location(l) {
    return l !== null && typeof l === 'object' && typeof l.id === 'number' ? l.id : NO_LOCATION;
  }
  function imageId(image) {
    if (image === null || image === undefined) return 0;
    return image.imageId !== undefined ? image.imageId : image.nativeId;
  }

  // A command of fixed words followed by a string; false when it could not fit even an empty
  // buffer (the caller then makes the call directly).
  function beginString(c, fixed, text) {
    var words = fixed + (utf8.byteLength(text) >> 2) + 1;
    if (words + 2 > WORDS) return -1;
    var at = begin(c, words);
    utf8.write(B, (at + fixed) * 4, text);
    return at;
  }

  // Writers made from a layout: i integer, f float, b flag, o object id, l uniform location.
  function makeWriter(id, kinds) {
    var n = kinds.length;
    var params = [], body = ['var at = begin(contextId(this), ' + (n + 1) + ');', 'U[at] = ' + id + ';'];
    for (var k = 0; k < n; k++) {
      var a = 'a' + k, slot = 'at + ' + (k + 1);
      params.push(a);
      switch (kinds.charAt(k)) {
        case 'i': body.push('U[' + slot + '] = ' + a + ';'); break;
        case 'f': body.push(a + ' = +' + a + '; F[' + slot + '] = ' + a + ' === ' + a + ' ? ' + a + ' : 0;'); break;
        case 'b': body.push('U[' + slot + '] = ' + a + ' ? 1 : 0;'); break;
        case 'o': body.push('U[' + slot + '] = objectId(' + a + ');'); break;
        case 'l': body.push('U[' + slot + '] = location(' + a + ');'); break;
      }
    }
    var make = new Function('U', 'F', 'begin', 'contextId', 'objectId', 'location',
                            'return function (' + params.join(', ') + ') {\n' + body.join('\n') + '\n};');
    return make(U, F, begin, contextId, objectId, location);
  }

  var WEBGL_COMMANDS = {
    activeTexture: [1, 'i'], attachShader: [2, 'oo'], bindFramebuffer: [4, 'io'],
    bindRenderbuffer: [5, 'io'], bindTexture: [6, 'io'], blendColor: [7, 'ffff'],
    blendEquation: [8, 'i'], blendEquationSeparate: [9, 'ii'], blendFunc: [10, 'ii'],
    blendFuncSeparate: [11, 'iiii'], clear: [12, 'i'], clearColor: [13, 'ffff'], clearDepth: [14, 'f'],
    clearStencil: [15, 'i'], colorMask: [16, 'bbbb'], compileShader: [17, 'o'],
    copyTexImage2D: [18, 'iiiiiiii'], copyTexSubImage2D: [19, 'iiiiiiii'], cullFace: [20, 'i'],
    deleteBuffer: [21, 'o'], deleteFramebuffer: [22, 'o'], deleteProgram: [23, 'o'],
    deleteRenderbuffer: [24, 'o'], deleteShader: [25, 'o'], deleteTexture: [26, 'o'],
    depthFunc: [27, 'i'], depthMask: [28, 'b'], depthRange: [29, 'ff'], detachShader: [30, 'oo'],
    disable: [31, 'i'], disableVertexAttribArray: [32, 'i'], enable: [35, 'i'],
    enableVertexAttribArray: [36, 'i'], framebufferRenderbuffer: [39, 'iiio'],
    framebufferTexture2D: [40, 'iiioi'], frontFace: [41, 'i'], generateMipmap: [42, 'i'],
    hint: [43, 'ii'], lineWidth: [44, 'f'], linkProgram: [45, 'o'], pixelStorei: [46, 'ii'],
    polygonOffset: [47, 'ff'], renderbufferStorage: [48, 'iiii'], sampleCoverage: [49, 'fb'],
    scissor: [50, 'iiii'], stencilFunc: [51, 'iii'], stencilFuncSeparate: [52, 'iiii'],
    stencilMask: [53, 'i'], stencilMaskSeparate: [54, 'ii'], stencilOp: [55, 'iii'],
    stencilOpSeparate: [56, 'iiii'], texParameterf: [57, 'iif'], texParameteri: [58, 'iii'],
    uniform1f: [59, 'lf'], uniform1i: [61, 'li'], uniform2f: [63, 'lff'], uniform2i: [65, 'lii'],
    uniform3f: [67, 'lfff'], uniform3i: [69, 'liii'], uniform4f: [71, 'lffff'], uniform4i: [73, 'liiii'],
    useProgram: [78, 'o'], validateProgram: [79, 'o'], vertexAttrib1f: [80, 'if'],
    vertexAttrib2f: [82, 'iff'], vertexAttrib3f: [84, 'ifff'], vertexAttrib4f: [86, 'iffff'],
    vertexAttribPointer: [88, 'iiibii'], viewport: [89, 'iiii'], drawToDrawingBuffer: [4003, ''],
    copyTexImage2DToCurrentTexture: [4002, 'iii'], setCanvasWidth: [4004, 'i'], setCanvasHeight: [4005, 'i']
  };
  var CANVAS2D_COMMANDS = {
    rotate: [3001, 'f'], scale: [3002, 'ff'], translate: [3003, 'ff'], transform: [3004, 'ffffff'],
    setTransform: [3005, 'ffffff'], nativeSave: [3006, ''], nativeRestore: [3007, ''],
    copyTexImage2DToCurrentTexture: [3009, 'iii'], copyTexSubImage2DToCurrentTexture: [3010, 'iiii'],
    beginPath: [3011, ''], closePath: [3012, ''], moveTo: [3013, 'ff'], lineTo: [3014, 'ff'],
    fill: [3015, ''], stroke: [3017, ''], bezierCurveTo: [3018, 'ffffff'],
    quadraticCurveTo: [3019, 'ffff'], nativeArc: [3020, 'fffffb'], nativeSetGlobalAlpha: [3028, 'f'],
    nativeSetLineWidth: [3030, 'f'], nativeSetLineCap: [3031, 'i'], nativeSetFontInfo: [3033, 'fbb'],
    clearRect: [3034, 'iiii'], clip: [3035, ''], fillRect: [3036, 'ffff'], rect: [3037, 'ffff'],
    setCanvasWidth: [3041, 'i'], setCanvasHeight: [3042, 'i']
  };
  // Calls that answer a value or that the runtime performs at once: select, flush, then call.
  var WEBGL_DIRECT = ['checkFramebufferStatus', 'compressedTexImage2D', 'compressedTexSubImage2D',
    'finish', 'flush', 'getBufferParameter', 'getContextAttributes', 'getError', 'getExtension',
    'getFramebufferAttachmentParameter', 'getParameter', 'getRenderbufferParameter',
    'getShaderPrecisionFormat', 'getSupportedExtensions', 'getTexParameter', 'getVertexAttrib',
    'getVertexAttribOffset', 'isContextLost', 'isEnabled', 'readPixels', 'toDataURL',
    'toTempFilePathSync'];
  // globalCompositeOperation's native and drawImage from a canvas act at once, on what the
  // runtime has already drawn: the commands before them must have run.
  var CANVAS2D_DIRECT = ['nativeGetTextWidth', 'nativeGetImageData', 'toDataURL', 'toTempFilePathSync',
    'nativeSetComposite', 'nativeDrawCanvas'];

  function settled(original) {
    return function () {
      settle(this);
      return original.apply(this, arguments);
    };
  }

  function installCommands(proto, table) {
    Object.keys(table).forEach(function (name) {
      if (typeof proto[name] === 'function') proto[name] = makeWriter(table[name][0], table[name][1]);
    });
  }
  function installDirect(proto, names) {
    names.forEach(function (name) {
      if (typeof proto[name] === 'function') proto[name] = settled(proto[name]);
    });
  }

  function takeObject() {
    if (pool.length === 0) pool = batch.nativeCreateBatchObj(50);
    var id = pool.pop();
    return { batchId: id, batchObject: pool.pop() };
  }

  function installWebGL(proto) {
    var original = {};
    ['bufferData', 'bufferSubData', 'texImage2D', 'texSubImage2D', 'bindAttribLocation'].forEach(function (name) {
      original[name] = proto[name];
    });
    installCommands(proto, WEBGL_COMMANDS);
    installDirect(proto, WEBGL_DIRECT);

    [['createBuffer', 90], ['createFramebuffer', 91], ['createProgram', 92], ['createRenderbuffer', 93],
     ['createTexture', 95]].forEach(function (pair) {
      var id = pair[1];
      proto[pair[0]] = function () {
        var c = contextId(this);
        var object = takeObject();
        var at = begin(c, 2);
        U[at] = id;
        U[at + 1] = object.batchId;
        if (id === 90) pendingDraw = true;
        return object;
      };
    });
    proto.createShader = function (type) {
      var c = contextId(this);
      var object = takeObject();
      var at = begin(c, 3);
      U[at] = 94;
      U[at + 1] = object.batchId;
      U[at + 2] = type;
      return object;
    };
    proto.bindAttribLocation = function (program, index, name) {
      var text = String(name);
      var at = beginString(contextId(this), 3, text);
      if (at < 0) return;  // longer than any attribute name GL takes
      U[at] = 98;
      U[at + 1] = objectId(program);
      U[at + 2] = index;
    };
    proto.bindBuffer = function (target, buffer) {
      var c = contextId(this);
      var at = begin(c, 3);
      U[at] = 3;
      U[at + 1] = target;
      U[at + 2] = objectId(buffer);
      (bindings[c] || (bindings[c] = {}))[target >>> 0] = buffer ? buffer.batchObject : null;
    };
    proto.drawArrays = function (mode, first, count) {
      var at = begin(contextId(this), 4);
      U[at] = 33;
      U[at + 1] = mode;
      U[at + 2] = first;
      U[at + 3] = count;
      pendingDraw = true;
    };
    proto.drawElements = function (mode, count, type, offset) {
      var at = begin(contextId(this), 5);
      U[at] = 34;
      U[at + 1] = mode;
      U[at + 2] = count;
      U[at + 3] = type;
      U[at + 4] = offset;
      pendingDraw = true;
    };

    // Uploads go straight to the runtime: after a buffer creation or a draw the batch must run
    // first; otherwise only the binding the batch would have made is made ahead of it.
    function upload(method) {
      return function (target) {
        var c = contextId(this);
        select(c);
        if (pendingDraw) {
          flush();
          pendingDraw = false;
        } else {
          var bound = bindings[c];
          batch.bindBuffer(c, target, bound && bound[target >>> 0] || null);
        }
        return method.apply(this, arguments);
      };
    }
    if (typeof original.bufferData === 'function') proto.bufferData = upload(original.bufferData);
    if (typeof original.bufferSubData === 'function') proto.bufferSubData = upload(original.bufferSubData);

    // Vectors and matrices: the first n values; an array with fewer is dropped, as the direct
    // calls reject a count that does not fit.
    function vector(id, n, lead, isFloat) {
      return function (first, values) {
        if (values === null || values === undefined || !(values.length >= n)) return;
        var at = begin(contextId(this), n + 2);
        U[at] = id;
        U[at + 1] = lead === 'l' ? location(first) : first;
        for (var k = 0; k < n; k++) {
          if (isFloat) F[at + 2 + k] = float(values[k]);
          else U[at + 2 + k] = values[k];
        }
      };
    }
    function matrix(id, n) {
      return function (loc, transpose, values) {
        if (values === null || values === undefined || !(values.length >= n)) return;
        var at = begin(contextId(this), n + 3);
        U[at] = id;
        U[at + 1] = location(loc);
        U[at + 2] = transpose ? 1 : 0;
        for (var k = 0; k < n; k++) F[at + 3 + k] = float(values[k]);
      };
    }
    for (var n = 1; n <= 4; n++) {
      proto['uniform' + n + 'fv'] = vector(60 + 4 * (n - 1), n, 'l', true);
      proto['uniform' + n + 'iv'] = vector(62 + 4 * (n - 1), n, 'l', false);
      proto['vertexAttrib' + n + 'fv'] = vector(81 + 2 * (n - 1), n, 'i', true);
    }
    proto.uniformMatrix2fv = matrix(75, 4);
    proto.uniformMatrix3fv = matrix(76, 9);
    proto.uniformMatrix4fv = matrix(77, 16);

    // Texture uploads: an image source becomes 96/97 with its image id; a canvas source and
    // the pixel forms run directly after a flush, and so does a source without a native image,
    // which the layer below handles as it does without the batch.
    function isCanvas(source) {
      if (source === null || typeof source !== 'object') return false;
      if (source.nativeTypeMarker === 1) return true;
      var cls = native.HTMLCanvasElement;
      return (typeof cls === 'function' || (typeof cls === 'object' && cls !== null)) &&
        cls.prototype !== null && typeof cls.prototype === 'object' && source instanceof cls;
    }
    function nativeImageOf(source) {
      var image = source !== null && typeof source === 'object' ? source.nativeImage : undefined;
      return image !== null && typeof image === 'object' && imageId(image) !== undefined ? image : null;
    }
    function textureUpload(layered, imageCount, id, name) {
      return function () {
        var count = arguments.length;
        if (count !== imageCount && count !== 9) {
          console.error(name + ' numargs = ' + count);
          return;
        }
        var source = arguments[imageCount - 1];
        var image = count === imageCount && !isCanvas(source) ? nativeImageOf(source) : null;
        if (image === null) {
          settle(this);
          return layered.apply(this, arguments);
        }
        var at = begin(contextId(this), imageCount + 1);
        U[at] = id;
        for (var k = 0; k < imageCount - 1; k++) U[at + 1 + k] = arguments[k];
        U[at + imageCount] = imageId(image);
      };
    }
    if (typeof original.texImage2D === 'function') proto.texImage2D = textureUpload(original.texImage2D, 6, 96, 'texImage2D');
    if (typeof original.texSubImage2D === 'function') proto.texSubImage2D = textureUpload(original.texSubImage2D, 7, 97, 'texSubImage2D');

    // Queries about objects go to the GLBatch with the native object, once the batch has run.
    function query(name, settleOnNull) {
      return function (object) {
        if (object === null || object === undefined) {
          if (settleOnNull) settle(this);
          return null;
        }
        settle(this);
        var args = Array.prototype.slice.call(arguments);
        args[0] = object.batchObject;
        return batch[name].apply(batch, args);
      };
    }
    ['getActiveAttrib', 'getActiveUniform', 'getAttachedShaders', 'getAttribLocation', 'getProgramInfoLog',
     'getProgramParameter'].forEach(function (name) { proto[name] = query(name, true); });
    ['getShaderInfoLog', 'getShaderParameter', 'getShaderSource', 'getUniform'].forEach(function (name) {
      proto[name] = query(name, false);
    });
    proto.shaderSource = function (shader, source) {
      settle(this);
      if (shader === null || shader === undefined) return null;
      batch.shaderSource(shader.batchObject, source);
    };
    proto.getUniformLocation = function (program, name) {
      if (program === null || program === undefined) return null;
      settle(this);
      var answer = batch.getUniformLocation(program.batchObject, name);
      return answer === -1 ? null : { id: answer };
    };
    ['isBuffer', 'isFramebuffer', 'isProgram', 'isRenderbuffer', 'isShader', 'isTexture'].forEach(function (name) {
      proto[name] = function (object) {
        if (object === null || object === undefined) return false;
        settle(this);
        return batch[name](object.batchObject);
      };
    });
  }

  function installCanvas2D(proto) {
    var original = {};
    ['nativeSetFillStyle', 'nativeSetStrokeStyle', 'nativePutImageData', 'nativeSetFontPath',
     'nativeSetTextBaseline', 'nativeSetTextAlign', 'strokeText', 'fillText'].forEach(function (name) {
      original[name] = proto[name];
    });
    installCommands(proto, CANVAS2D_COMMANDS);
    installDirect(proto, CANVAS2D_DIRECT);

    // One argument: a packed colour; two: a gradient record, which the stream cannot carry.
    function style(id, method) {
      return function (colour) {
        var count = arguments.length;
        if (count === 1) {
          var at = begin(contextId(this), 2);
          U[at] = id;
          U[at + 1] = colour;
        } else if (count === 2) {
          settle(this);
          method.apply(this, arguments);
        }
      };
    }
    if (typeof original.nativeSetFillStyle === 'function') proto.nativeSetFillStyle = style(3029, original.nativeSetFillStyle);
    if (typeof original.nativeSetStrokeStyle === 'function') proto.nativeSetStrokeStyle = style(3032, original.nativeSetStrokeStyle);

    if (typeof original.nativePutImageData === 'function') {
      proto.nativePutImageData = function () {
        flush();
        return original.nativePutImageData.apply(this, arguments);
      };
    }

    function stringCommand(id, method) {
      return function (value) {
        var at = beginString(contextId(this), 1, String(value));
        if (at < 0) {
          settle(this);
          return method.apply(this, arguments);
        }
        U[at] = id;
      };
    }
    [['nativeSetFontPath', 3022], ['nativeSetTextBaseline', 3024], ['nativeSetTextAlign', 3025]].forEach(function (pair) {
      if (typeof original[pair[0]] === 'function') proto[pair[0]] = stringCommand(pair[1], original[pair[0]]);
    });
    function textCommand(id, method) {
      return function (text, x, y) {
        var at = beginString(contextId(this), 3, String(text));
        if (at < 0) {
          settle(this);
          return method.apply(this, arguments);
        }
        U[at] = id;
        F[at + 1] = float(x);
        F[at + 2] = float(y);
      };
    }
    if (typeof original.strokeText === 'function') proto.strokeText = textCommand(3038, original.strokeText);
    if (typeof original.fillText === 'function') proto.fillText = textCommand(3039, original.fillText);

    if (typeof proto.nativeDrawImage === 'function') {
      proto.nativeDrawImage = function (image) {
        var count = arguments.length;
        if (count !== 3 && count !== 5 && count !== 9) return;
        var at = begin(contextId(this), count + 2);
        U[at] = 3027;
        U[at + 1] = count;
        U[at + 2] = imageId(image);
        for (var k = 1; k < count; k++) F[at + 2 + k] = float(arguments[k]);
      };
    }
  }

  function isClass(cls) {
    return (typeof cls === 'function' || (typeof cls === 'object' && cls !== null)) &&
      cls.prototype !== null && typeof cls.prototype === 'object';
  }

  // Replaces the low-level methods; call after the WebGL and 2D layers are installed.
  exports.install = function () {
    if (native.nativeGLBatch !== true || !isClass(native.GLBatch)) return;
    batch = new native.GLBatch();
    buffer = new ArrayBuffer(WORDS * 4);
    U = new Uint32Array(buffer);
    F = new Float32Array(buffer);
    B = new Uint8Array(buffer);

    if (isClass(native.WebGLRenderingContext)) installWebGL(native.WebGLRenderingContext.prototype);
    if (isClass(native.CanvasRenderingContext2D)) installCanvas2D(native.CanvasRenderingContext2D.prototype);
    if (isClass(native.HTMLCanvasElement)) {
      var canvasProto = native.HTMLCanvasElement.prototype;
      var getContext = canvasProto.getContext;
      if (typeof getContext === 'function') {
        canvasProto.getContext = function () {
          var context = getContext.apply(this, arguments);
          if (context !== null && typeof context === 'object') contextId(context);
          return context;
        };
      }
      var toDataURL = canvasProto.toDataURL;
      if (typeof toDataURL === 'function') {
        canvasProto.toDataURL = function () {
          flushIfWritten();
          return toDataURL.apply(this, arguments);
        };
      }
    }

    frames.afterTick(flush);
    // The runtime asks for the batch before a canvas with a context changes size: what was
    // written belongs to the old size.
    native.flushGLBatch = flushIfWritten;
    // Timers and promise reactions run after the tick, before the main canvas reaches the
    // screen: what they wrote is flushed as each returns.
    var addTimer = native.addTimer;
    if (typeof addTimer === 'function') {
      native.addTimer = function (fn, delay, repeat) {
        if (typeof fn !== 'function') return addTimer.call(native, fn, delay, repeat);
        return addTimer.call(native, function () {
          try {
            return fn.apply(this, arguments);
          } finally {
            flushIfWritten();
          }
        }, delay, repeat);
      };
    }
  };
  return exports;
})();
