// The sprite scene of webgl-sprites-1000 written as a mini-game: the main canvas from
// wx.createCanvas, the atlas an image of the package loaded with wx.createImage, frames from
// requestAnimationFrame. Each frame does the same work as the page's: 1,000 sprites moved,
// their quads written into one dynamic vertex buffer, one draw call, premultiplied blending.
var COUNT = 1000, SIZE = 32, CELLS = 4;

var canvas = wx.createCanvas();
var gl = canvas.getContext('webgl', { alpha: false, antialias: false });
var W = canvas.width, H = canvas.height;

var VERTEX_SHADER = [
  'attribute vec2 a_pos; attribute vec2 a_uv; attribute vec4 a_tint;',
  'uniform vec2 u_half; varying vec2 v_uv; varying vec4 v_tint;',
  'void main() { v_uv = a_uv; v_tint = a_tint;',
  '  gl_Position = vec4(a_pos.x / u_half.x - 1.0, 1.0 - a_pos.y / u_half.y, 0.0, 1.0); }'
].join('\n');
var FRAGMENT_SHADER = [
  'precision mediump float; uniform sampler2D u_atlas; varying vec2 v_uv; varying vec4 v_tint;',
  'void main() { gl_FragColor = texture2D(u_atlas, v_uv) * v_tint; }'
].join('\n');

function makeProgram() {
  var program = gl.createProgram();
  [[gl.VERTEX_SHADER, VERTEX_SHADER], [gl.FRAGMENT_SHADER, FRAGMENT_SHADER]].forEach(function (part) {
    var s = gl.createShader(part[0]);
    gl.shaderSource(s, part[1]);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) console.log(gl.getShaderInfoLog(s));
    gl.attachShader(program, s);
  });
  gl.linkProgram(program);
  return program;
}

// The sprites: positions, speeds, atlas cells and tints from a fixed seed.
function makeSprites() {
  var seed = 12345;
  function random() { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x7fffffff; }
  var sprites = {
    x: new Float32Array(COUNT), y: new Float32Array(COUNT),
    dx: new Float32Array(COUNT), dy: new Float32Array(COUNT),
    cell: new Uint8Array(COUNT), tint: new Uint32Array(COUNT)
  };
  for (var i = 0; i < COUNT; i++) {
    sprites.x[i] = random() * (W - SIZE);
    sprites.y[i] = random() * (H - SIZE);
    sprites.dx[i] = (random() - 0.5) * 6;
    sprites.dy[i] = (random() - 0.5) * 6;
    sprites.cell[i] = (random() * CELLS) | 0;
    var grey = 160 + ((random() * 95) | 0);
    sprites.tint[i] = (255 << 24) | (grey << 16) | (255 << 8) | grey;  // RGBA bytes, little-endian
  }
  return sprites;
}

function start(atlas) {
  var program = makeProgram();
  gl.useProgram(program);
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, atlas);
  [[gl.TEXTURE_MIN_FILTER, gl.LINEAR], [gl.TEXTURE_MAG_FILTER, gl.LINEAR],
   [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]].forEach(function (p) {
    gl.texParameteri(gl.TEXTURE_2D, p[0], p[1]);
  });

  var sprites = makeSprites();
  // A vertex: x, y, u, v (floats) and the tint (four bytes), 20 bytes.
  var STRIDE = 20, WORDS = STRIDE / 4;
  var vertices = new ArrayBuffer(COUNT * 4 * STRIDE);
  var f32 = new Float32Array(vertices), u32 = new Uint32Array(vertices);
  var quads = new Uint16Array(COUNT * 6);
  for (var q = 0, v = 0; q < COUNT; q++, v += 4) {
    quads[q * 6] = v; quads[q * 6 + 1] = v + 1; quads[q * 6 + 2] = v + 2;
    quads[q * 6 + 3] = v + 2; quads[q * 6 + 4] = v + 1; quads[q * 6 + 5] = v + 3;
  }
  var vbo = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, vbo);
  gl.bufferData(gl.ARRAY_BUFFER, vertices.byteLength, gl.DYNAMIC_DRAW);
  gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, quads, gl.STATIC_DRAW);

  var attributes = [['a_pos', 2, gl.FLOAT, false, 0], ['a_uv', 2, gl.FLOAT, false, 8],
                    ['a_tint', 4, gl.UNSIGNED_BYTE, true, 16]].map(function (a) {
    return { at: gl.getAttribLocation(program, a[0]), size: a[1], type: a[2], normalized: a[3], offset: a[4] };
  });
  gl.uniform2f(gl.getUniformLocation(program, 'u_half'), W / 2, H / 2);
  gl.uniform1i(gl.getUniformLocation(program, 'u_atlas'), 0);
  gl.enable(gl.BLEND);
  gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
  gl.viewport(0, 0, W, H);
  gl.clearColor(0.08, 0.1, 0.16, 1);

  // Moves sprite i one step, bouncing off the edges, and writes its quad at word w.
  function step(i, w) {
    var x = sprites.x[i] + sprites.dx[i], y = sprites.y[i] + sprites.dy[i];
    if (x < 0 || x > W - SIZE) { sprites.dx[i] = -sprites.dx[i]; x = sprites.x[i]; }
    if (y < 0 || y > H - SIZE) { sprites.dy[i] = -sprites.dy[i]; y = sprites.y[i]; }
    sprites.x[i] = x; sprites.y[i] = y;
    var c = sprites.cell[i], t = sprites.tint[i];
    var left = (c & 1) * 0.5, top = (c >> 1) * 0.5;
    for (var corner = 0; corner < 4; corner++, w += WORDS) {
      var right = corner & 1, bottom = corner >> 1;
      f32[w] = x + SIZE * right; f32[w + 1] = y + SIZE * bottom;
      f32[w + 2] = left + 0.5 * right; f32[w + 3] = top + 0.5 * bottom;
      u32[w + 4] = t;
    }
  }

  var frames = 0;
  function frame() {
    for (var i = 0; i < COUNT; i++) step(i, i * 4 * WORDS);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.bindBuffer(gl.ARRAY_BUFFER, vbo);
    gl.bufferSubData(gl.ARRAY_BUFFER, 0, f32);
    attributes.forEach(function (a) {
      gl.enableVertexAttribArray(a.at);
      gl.vertexAttribPointer(a.at, a.size, a.type, a.normalized, STRIDE, a.offset);
    });
    gl.drawElements(gl.TRIANGLES, COUNT * 6, gl.UNSIGNED_SHORT, 0);
    // The bench times frames from here on.
    if (++frames === 1) console.log('minigame-sprites: drawing ' + COUNT + ' sprites');
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
}

var atlas = wx.createImage();
atlas.onload = function () { start(atlas); };
atlas.onerror = function () { console.error('minigame-sprites: the atlas did not load'); };
atlas.src = 'atlas.png';
