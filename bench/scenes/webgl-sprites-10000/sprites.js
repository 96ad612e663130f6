// A sprite scene written the way browser games draw: one generated texture atlas, a dynamic
// vertex buffer refilled every frame, one draw call for every sprite, premultiplied blending.
// The page sets SPRITE_COUNT before this file runs.
(function () {
  var canvas = document.getElementById("screen");
  var gl = canvas.getContext("webgl", {alpha: false, antialias: false});
  canvas.width = window.innerWidth;
  canvas.height = window.innerHeight;
  var W = canvas.width, H = canvas.height;
  var COUNT = SPRITE_COUNT, SIZE = 32, CELLS = 4, ATLAS = SIZE * 2;

  function compiled(type, source) {
    var shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) console.log(gl.getShaderInfoLog(shader));
    return shader;
  }
  var program = gl.createProgram();
  gl.attachShader(program, compiled(gl.VERTEX_SHADER,
    "attribute vec2 a_pos; attribute vec2 a_uv; attribute vec4 a_tint;" +
    "uniform vec2 u_half; varying vec2 v_uv; varying vec4 v_tint;" +
    "void main() { v_uv = a_uv; v_tint = a_tint;" +
    "  gl_Position = vec4(a_pos.x / u_half.x - 1.0, 1.0 - a_pos.y / u_half.y, 0.0, 1.0); }"));
  gl.attachShader(program, compiled(gl.FRAGMENT_SHADER,
    "precision mediump float; uniform sampler2D u_atlas; varying vec2 v_uv; varying vec4 v_tint;" +
    "void main() { gl_FragColor = texture2D(u_atlas, v_uv) * v_tint; }"));
  gl.linkProgram(program);
  gl.useProgram(program);

  // The atlas: four 32 x 32 cells (a disc, a ring, a diamond, a square), premultiplied, with
  // soft edges so that blending matters.
  var pixels = new Uint8Array(ATLAS * ATLAS * 4);
  for (var y = 0; y < ATLAS; ++y) {
    for (var x = 0; x < ATLAS; ++x) {
      var cell = (y >= SIZE ? 2 : 0) + (x >= SIZE ? 1 : 0);
      var dx = (x % SIZE) - SIZE / 2 + 0.5, dy = (y % SIZE) - SIZE / 2 + 0.5;
      var r = Math.sqrt(dx * dx + dy * dy), d;
      if (cell === 0) d = 15 - r;
      else if (cell === 1) d = 4 - Math.abs(r - 11);
      else if (cell === 2) d = 15 - (Math.abs(dx) + Math.abs(dy));
      else d = 14 - Math.max(Math.abs(dx), Math.abs(dy));
      var a = Math.max(0, Math.min(1, d / 2));
      var i = (y * ATLAS + x) * 4;
      pixels[i] = 255 * a; pixels[i + 1] = (200 - 40 * cell) * a; pixels[i + 2] = (60 + 60 * cell) * a;
      pixels[i + 3] = 255 * a;
    }
  }
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, ATLAS, ATLAS, 0, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);

  // Sprites from a fixed seed, so that every run draws the same frames.
  var seed = 12345;
  function random() { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x7fffffff; }
  var px = new Float32Array(COUNT), py = new Float32Array(COUNT);
  var vx = new Float32Array(COUNT), vy = new Float32Array(COUNT);
  var kind = new Uint8Array(COUNT), tint = new Uint32Array(COUNT);
  for (var s = 0; s < COUNT; ++s) {
    px[s] = random() * (W - SIZE); py[s] = random() * (H - SIZE);
    vx[s] = (random() - 0.5) * 6; vy[s] = (random() - 0.5) * 6;
    kind[s] = (random() * CELLS) | 0;
    var shade = 160 + ((random() * 95) | 0);
    tint[s] = (255 << 24) | (shade << 16) | (255 << 8) | shade;  // little-endian RGBA bytes
  }

  // Per vertex: x, y, u, v as floats and the tint as four bytes: 20 bytes.
  var STRIDE = 20;
  var bytes = new ArrayBuffer(COUNT * 4 * STRIDE);
  var floats = new Float32Array(bytes), words = new Uint32Array(bytes);
  var indices = new Uint16Array(COUNT * 6);
  for (var q = 0; q < COUNT; ++q) {
    var v0 = q * 4;
    indices.set([v0, v0 + 1, v0 + 2, v0 + 2, v0 + 1, v0 + 3], q * 6);
  }
  var vertexBuffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, vertexBuffer);
  gl.bufferData(gl.ARRAY_BUFFER, bytes.byteLength, gl.DYNAMIC_DRAW);
  var indexBuffer = gl.createBuffer();
  gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, indexBuffer);
  gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, indices, gl.STATIC_DRAW);

  var aPos = gl.getAttribLocation(program, "a_pos");
  var aUv = gl.getAttribLocation(program, "a_uv");
  var aTint = gl.getAttribLocation(program, "a_tint");
  gl.uniform2f(gl.getUniformLocation(program, "u_half"), W / 2, H / 2);
  gl.uniform1i(gl.getUniformLocation(program, "u_atlas"), 0);
  gl.enable(gl.BLEND);
  gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
  gl.viewport(0, 0, W, H);
  gl.clearColor(0.08, 0.1, 0.16, 1);

  function frame() {
    var o = 0;
    for (var s = 0; s < COUNT; ++s) {
      var x = px[s] + vx[s], y = py[s] + vy[s];
      if (x < 0 || x > W - SIZE) { vx[s] = -vx[s]; x = px[s]; }
      if (y < 0 || y > H - SIZE) { vy[s] = -vy[s]; y = py[s]; }
      px[s] = x; py[s] = y;
      var u0 = (kind[s] & 1) * 0.5, v0 = (kind[s] >> 1) * 0.5, u1 = u0 + 0.5, v1 = v0 + 0.5;
      var x1 = x + SIZE, y1 = y + SIZE, t = tint[s];
      floats[o] = x;  floats[o + 1] = y;  floats[o + 2] = u0; floats[o + 3] = v0; words[o + 4] = t;
      floats[o + 5] = x1; floats[o + 6] = y;  floats[o + 7] = u1; floats[o + 8] = v0; words[o + 9] = t;
      floats[o + 10] = x; floats[o + 11] = y1; floats[o + 12] = u0; floats[o + 13] = v1; words[o + 14] = t;
      floats[o + 15] = x1; floats[o + 16] = y1; floats[o + 17] = u1; floats[o + 18] = v1; words[o + 19] = t;
      o += 20;
    }
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.bindBuffer(gl.ARRAY_BUFFER, vertexBuffer);
    gl.bufferSubData(gl.ARRAY_BUFFER, 0, floats);
    gl.enableVertexAttribArray(aPos);
    gl.vertexAttribPointer(aPos, 2, gl.FLOAT, false, STRIDE, 0);
    gl.enableVertexAttribArray(aUv);
    gl.vertexAttribPointer(aUv, 2, gl.FLOAT, false, STRIDE, 8);
    gl.enableVertexAttribArray(aTint);
    gl.vertexAttribPointer(aTint, 4, gl.UNSIGNED_BYTE, true, STRIDE, 16);
    gl.drawElements(gl.TRIANGLES, COUNT * 6, gl.UNSIGNED_SHORT, 0);
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
})();
