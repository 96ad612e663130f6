#pragma once
// The script side of the WebGL benches: setUp(gl) builds a program with one uniform and one
// sampler, two 1 x 1 textures and a one-point buffer on a 1 x 1 viewport; frame(gl, rounds, draw)
// makes uniform1f and bindTexture (and drawArrays of one point) rounds times. The page adapter,
// which adds the constants, does not run in the benches, so C holds the few they use.

namespace velto::bench {

inline constexpr const char* kWebGLBenchScene = R"JS(
var C = {VERTEX_SHADER: 0x8B31, FRAGMENT_SHADER: 0x8B30, TEXTURE_2D: 0x0DE1, RGBA: 0x1908, UNSIGNED_BYTE: 0x1401,
         ARRAY_BUFFER: 0x8892, STATIC_DRAW: 0x88E4, FLOAT: 0x1406, POINTS: 0};
var program, location, textures, buffer;
function setUp(gl) {
  function shader(type, source) {
    var s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    return s;
  }
  program = gl.createProgram();
  gl.attachShader(program, shader(C.VERTEX_SHADER,
      'attribute vec2 a_pos; void main() { gl_PointSize = 1.0; gl_Position = vec4(a_pos, 0.0, 1.0); }'));
  gl.attachShader(program, shader(C.FRAGMENT_SHADER,
      'precision mediump float; uniform float u_v; uniform sampler2D u_t;' +
      'void main() { gl_FragColor = texture2D(u_t, vec2(0.5)) * u_v; }'));
  gl.bindAttribLocation(program, 0, 'a_pos');
  gl.linkProgram(program);
  gl.useProgram(program);
  location = gl.getUniformLocation(program, 'u_v');
  textures = [gl.createTexture(), gl.createTexture()];
  textures.forEach(function (t) {
    gl.bindTexture(C.TEXTURE_2D, t);
    gl.texImage2D(C.TEXTURE_2D, 0, C.RGBA, 1, 1, 0, C.RGBA, C.UNSIGNED_BYTE, new Uint8Array([255, 255, 255, 255]));
  });
  buffer = gl.createBuffer();
  gl.bindBuffer(C.ARRAY_BUFFER, buffer);
  gl.bufferData(C.ARRAY_BUFFER, new Float32Array([0, 0]), C.STATIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, C.FLOAT, false, 0, 0);
  gl.viewport(0, 0, 1, 1);
}
function frame(gl, rounds, draw) {
  for (var i = 0; i < rounds; ++i) {
    gl.uniform1f(location, (i & 255) / 255);
    gl.bindTexture(C.TEXTURE_2D, textures[i & 1]);
    if (draw) gl.drawArrays(C.POINTS, 0, 1);
  }
}
)JS";

}  // namespace velto::bench
