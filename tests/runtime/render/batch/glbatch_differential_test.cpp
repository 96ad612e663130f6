// The command batch against the direct bindings: each scene below is a small game page run in the
// real player (product services, JavaScriptCore, Mesa) twice, once with the option
// "nativeGLBatch" off and once on, and the frames it presents must be byte for byte the same.
// A scene draws from its own frame counter and a fixed seed, and starts only once its images have
// loaded, so that both runs present the same pictures on the virtual clock.
#include <GLES2/gl2.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/runtime_options.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_engine.h"
#include "runtime/platform/facade.h"
#include "runtime/web/image/image_codec.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

// The harness script repeats this size as its literals W = 80 and H = 60, so both places have to
// change together. Pixel positions in the tests, such as (1, 58), also depend on it.
constexpr int kWidth = 80;
constexpr int kHeight = 60;

// What every scene page runs first: the main canvas, a seeded random, the frame loop and the
// error list. A scene defines setup(ready) and draw(n, ctxOrGl); sceneInput is what a run is
// given (0 unless the test says otherwise).
const char* const kHarness = R"JS(
var W = 80, H = 60;
var screen = document.getElementById('screen');
screen.width = W; screen.height = H;
var sceneReady = false, sceneFrame = 0, sceneInput = 0, sceneErrors = [];
var seed = 4242;
function random() { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x7fffffff; }
function guarded(what, f) {
  return function () {
    try { f.apply(null, arguments); } catch (e) { sceneErrors.push(what + ': ' + e + (e && e.stack ? ' ' + e.stack : '')); }
  };
}
var loop = guarded('frame', function () {
  sceneFrame++;
  draw(sceneFrame);
  requestAnimationFrame(loop);
});
// The 2D context has no strokeRect; a rectangle path stroked draws the same.
function strokeBox(c, x, y, w, h) { c.beginPath(); c.rect(x, y, w, h); c.stroke(); }
// For each drawing context of the scene, whether its drawing method is still the native one
// (the batch off) or a script writer (the batch on): a native function's text says so.
function directMethods() {
  var found = [];
  [typeof ctx === 'object' && ctx, typeof a === 'object' && a, typeof octx === 'object' && octx].forEach(function (c) {
    if (c) found.push(/\[native code\]/.test(String(c.fillRect)));
  });
  if (typeof gl === 'object' && gl) found.push(/\[native code\]/.test(String(gl.clear)));
  return found.join(',');
}
function startScene(input) { sceneInput = input; requestAnimationFrame(loop); }
setTimeout(guarded('setup', function () { setup(function () { sceneReady = true; }); }), 0);
)JS";

// Sprite: a 16 x 16 picture with four coloured quadrants and a translucent border.
std::string spritePng() {
    // Four bytes a pixel in the order red, green, blue, alpha, rows from the top, 1024 bytes in
    // all.
    std::vector<uint8_t> rgba(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Pixel (3, 2), for example, starts at byte (2 * 16 + 3) * 4 = 140.
            uint8_t* p = &rgba[size_t(y * 16 + x) * 4];
            // Numbers the quadrants 0 and 1 across the top, 2 and 3 across the bottom: pixel (9,
            // 3) gives 0 + 1 = 1.
            const int q = (y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0);
            // Quadrants 1 and 2 get a ramp along x instead of a flat red, so a picture that is
            // shifted or mirrored shows up in the pixels. The ramp peaks at 20 + 10 * 15 = 170 and
            // so fits a byte.
            p[0] = uint8_t(q == 0 || q == 3 ? 230 : 20 + 10 * x);
            // Green ramps down the rows in the two left quadrants, up to 15 * 15 = 225 in the last
            // row, which still fits a byte.
            p[1] = uint8_t(q == 1 || q == 3 ? 200 : 15 * y);
            p[2] = uint8_t(q == 2 ? 240 : 40);
            // The one-pixel rim at alpha 128 brings the handling of translucent image pixels into
            // the comparison; an opaque sprite would leave it out.
            p[3] = uint8_t(x == 0 || y == 0 || x == 15 || y == 15 ? 128 : 255);
        }
    uint64_t length = 0;
    uint8_t* png = encodePng(false, rgba.data(), 16, 16, &length);
    // The length is passed explicitly because PNG data contains zero bytes, at which a string
    // built from the pointer alone would end.
    std::string bytes(reinterpret_cast<char*>(png), size_t(length));
    // The encoder's buffer belongs to this function and is released only after its bytes have been
    // copied into the string.
    free(png);
    return bytes;
}

// ---- the scenes ----------------------------------------------------------------------------

// Shared WebGL helpers for the scenes that draw with WebGL on the main canvas.
const char* const kWebGLHelpers = R"JS(
function compiled(gl, type, source) {
  var s = gl.createShader(type); gl.shaderSource(s, source); gl.compileShader(s);
  if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) sceneErrors.push('shader: ' + gl.getShaderInfoLog(s));
  return s;
}
function texturedProgram(gl) {
  var p = gl.createProgram();
  gl.attachShader(p, compiled(gl, gl.VERTEX_SHADER,
    'attribute vec2 a_pos; attribute vec2 a_uv; uniform vec2 u_offset; uniform float u_scale; uniform mat2 u_turn;' +
    'varying vec2 v_uv;' +
    'void main() { v_uv = a_uv; gl_Position = vec4(u_turn * a_pos * u_scale + u_offset, 0.0, 1.0); }'));
  gl.attachShader(p, compiled(gl, gl.FRAGMENT_SHADER,
    'precision mediump float; uniform sampler2D u_tex; uniform vec4 u_tint; varying vec2 v_uv;' +
    'void main() { gl_FragColor = texture2D(u_tex, v_uv) * u_tint; }'));
  gl.bindAttribLocation(p, 0, 'a_pos'); gl.bindAttribLocation(p, 1, 'a_uv');
  gl.linkProgram(p);
  gl.useProgram(p);
  gl.uniformMatrix2fv(gl.getUniformLocation(p, 'u_turn'), false, new Float32Array([1, 0, 0, 1]));
  if (!gl.getProgramParameter(p, gl.LINK_STATUS)) sceneErrors.push('link: ' + gl.getProgramInfoLog(p));
  return {program: p, offset: gl.getUniformLocation(p, 'u_offset'), scale: gl.getUniformLocation(p, 'u_scale'),
          tint: gl.getUniformLocation(p, 'u_tint'), turn: gl.getUniformLocation(p, 'u_turn'), tex: gl.getUniformLocation(p, 'u_tex'),
          missing: gl.getUniformLocation(p, 'u_not_there')};
}
// x, y, u, v per vertex; two triangles over the unit square around 0.
var QUAD = new Float32Array([-1, -1, 0, 0,  1, -1, 1, 0,  -1, 1, 0, 1,  -1, 1, 0, 1,  1, -1, 1, 0,  1, 1, 1, 1]);
function bindQuad(gl, buffer) {
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.enableVertexAttribArray(0); gl.enableVertexAttribArray(1);
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 16, 0);
  gl.vertexAttribPointer(1, 2, gl.FLOAT, false, 16, 8);
}
function pixelTexture(gl, w, h, pixels, filter) {
  var t = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, t);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, filter);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, filter);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  return t;
}
)JS";

// Textured, blended triangles; a framebuffer drawn into and then sampled; uniforms of several
// kinds (and a location that names nothing, which must do nothing); buffers and textures made
// and deleted within a frame; an image uploaded as a texture.
const char* const kWebGLScene = R"JS(
var gl, P, quad, checker, target, fbo, sprite = new Image();
function setup(ready) {
  gl = screen.getContext('webgl', {alpha: false, antialias: false});
  P = texturedProgram(gl);
  quad = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, quad); gl.bufferData(gl.ARRAY_BUFFER, QUAD, gl.STATIC_DRAW);
  var px = new Uint8Array(8 * 8 * 4);
  for (var i = 0; i < 64; ++i) {
    var on = ((i & 7) ^ (i >> 3)) & 1;
    px.set(on ? [250, 220, 40, 255] : [30, 60, 200, 160], i * 4);
  }
  checker = pixelTexture(gl, 8, 8, px, gl.NEAREST);
  target = pixelTexture(gl, 32, 32, null, gl.LINEAR);
  fbo = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, fbo);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);
  if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) sceneErrors.push('fbo incomplete');
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  sprite.onload = function () { ready(); };
  sprite.src = 'sprite.png';
}
function draw(n) {
  gl.useProgram(P.program);
  gl.uniform1i(P.tex, 0);
  gl.activeTexture(gl.TEXTURE0);
  bindQuad(gl, quad);
  // Into the framebuffer: a cleared 32 x 32 with the checker turning over it.
  gl.bindFramebuffer(gl.FRAMEBUFFER, fbo);
  gl.viewport(0, 0, 32, 32);
  gl.clearColor(0.1 * (n % 5), 0.3, 0.2, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.disable(gl.BLEND);
  gl.bindTexture(gl.TEXTURE_2D, checker);
  gl.uniform2f(P.offset, 0.25 - 0.1 * n, 0.1);
  gl.uniform1f(P.scale, 0.6);
  gl.uniform4fv(P.tint, new Float32Array([1, 1, 1, 1]));
  gl.drawArrays(gl.TRIANGLES, 0, 6);
  // The screen: the framebuffer's picture, then blended sprites and triangles over it.
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  gl.viewport(0, 0, W, H);
  gl.clearColor(0.05, 0.07, 0.12 + 0.02 * n, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.bindTexture(gl.TEXTURE_2D, target);
  gl.uniform2f(P.offset, -0.4, 0);
  gl.uniform1f(P.scale, 0.55);
  gl.drawArrays(gl.TRIANGLES, 0, 6);
  gl.enable(gl.BLEND);
  gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
  gl.uniform1f(P.missing, 7);  // a null location: nothing happens
  gl.uniform4f(P.missing, 1, 0, 0, 1);
  var spriteTex = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, spriteTex);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, sprite);
  for (var k = 0; k < 4; ++k) {
    gl.uniform2f(P.offset, 0.2 + 0.18 * k, -0.5 + 0.3 * Math.sin(n + k));
    gl.uniform1f(P.scale, 0.2 + 0.05 * k);
    gl.uniform4f(P.tint, 1, 0.5 + 0.1 * k, 1, 0.4 + 0.15 * k);
    gl.drawArrays(gl.TRIANGLES, 0, 6);
  }
  gl.deleteTexture(spriteTex);
  // An upload from an image that has not loaded (no pixels behind it yet) leaves the texture
  // as it was, and the script goes on.
  var pending = new Image();
  var empty = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, empty);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, pending);
  gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA, gl.UNSIGNED_BYTE, pending);
  gl.deleteTexture(empty);
  // A triangle from a buffer of this frame only, over a 2 x 2 texture of this frame only.
  var tri = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, tri);
  var a = 0.3 * n;
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([
    Math.cos(a), Math.sin(a), 0, 0,  Math.cos(a + 2.1), Math.sin(a + 2.1), 1, 0,  Math.cos(a + 4.2), Math.sin(a + 4.2), 1, 1]),
    gl.DYNAMIC_DRAW);
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 16, 0);
  gl.vertexAttribPointer(1, 2, gl.FLOAT, false, 16, 8);
  var small = pixelTexture(gl, 2, 2, new Uint8Array([255, 0, 0, 200, 0, 255, 0, 200, 0, 0, 255, 200, 255, 255, 255, 90]), gl.LINEAR);
  gl.uniform2f(P.offset, 0.5, 0.5);
  gl.uniform1f(P.scale, 0.4);
  gl.uniform4f(P.tint, 1, 1, 1, 0.8);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  gl.deleteBuffer(tri);
  gl.deleteTexture(small);
  // An indexed draw of the quad, turned, its index buffer filled after this frame's draws.
  bindQuad(gl, quad);
  var indices = gl.createBuffer();
  gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, indices);
  gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, new Uint16Array([0, 1, 2, 3, 4, 5]), gl.STATIC_DRAW);
  var c = Math.cos(0.4 * n), s = Math.sin(0.4 * n);
  gl.uniformMatrix2fv(P.turn, false, new Float32Array([c, s, -s, c]));
  gl.bindTexture(gl.TEXTURE_2D, checker);
  gl.uniform2f(P.offset, -0.7, 0.6);
  gl.uniform1f(P.scale, 0.25);
  gl.uniform4f(P.tint, 1, 1, 1, 0.9);
  gl.drawElements(gl.TRIANGLES, 6, gl.UNSIGNED_SHORT, 0);
  gl.uniformMatrix2fv(P.turn, false, new Float32Array([1, 0, 0, 1]));
  gl.deleteBuffer(indices);
  if (sceneInput) {
    gl.enable(gl.SCISSOR_TEST); gl.scissor(1, 1, 1, 1); gl.clearColor(1, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT);
    gl.disable(gl.SCISSOR_TEST);
  }
}
)JS";

// Paths, gradients, text, fractional line widths, image draws in their three forms, composite
// changes, a canvas drawn into the main one (changed between two draws in one frame, and resized),
// and pixels read back in the middle of the frame and drawn again.
const char* const kCanvas2DScene = R"JS(
var ctx, off, octx, sprite = new Image();
function setup(ready) {
  ctx = screen.getContext('2d');
  off = document.createElement('canvas'); off.width = 24; off.height = 24;
  octx = off.getContext('2d');
  sprite.onload = function () { ready(); };
  sprite.src = 'sprite.png';
}
function draw(n) {
  ctx.globalCompositeOperation = 'source-over';
  ctx.globalAlpha = 1;
  ctx.fillStyle = '#203040';
  ctx.fillRect(0, 0, W, H);
  var g = ctx.createLinearGradient(0, 0, W, 0);
  g.addColorStop(0, 'rgba(255, 80, 0, 0.9)'); g.addColorStop(0.5, '#30c060'); g.addColorStop(1, 'rgb(40, 60, 250)');
  ctx.fillStyle = g;
  ctx.fillRect(2, 2, W - 4, 10);
  var r = ctx.createRadialGradient(60, 40, 2, 60, 40, 16);
  r.addColorStop(0, 'white'); r.addColorStop(1, 'rgba(0, 0, 255, 0)');
  ctx.fillStyle = r;
  ctx.beginPath(); ctx.arc(60, 40, 16, 0, Math.PI * 2); ctx.fill();
  // A path with curves, filled and then stroked at three fractional widths.
  ctx.save();
  ctx.translate(20 + n, 30); ctx.rotate(0.2 * n);
  ctx.beginPath();
  ctx.moveTo(-12, -8); ctx.lineTo(10, -10); ctx.quadraticCurveTo(16, 0, 8, 10);
  ctx.bezierCurveTo(0, 16, -10, 12, -12, 2); ctx.closePath();
  ctx.fillStyle = 'rgba(200, 120, 40, 0.7)'; ctx.fill();
  ctx.strokeStyle = '#e0e0ff';
  [0.5, 1.5, 2.25].forEach(function (w, i) { ctx.lineWidth = w; strokeBox(ctx, -14 + 3 * i, -14 + 3 * i, 6, 6); });
  ctx.restore();
  // A clip, the transform calls, a clearRect at fractional places, round caps.
  ctx.save();
  ctx.beginPath(); ctx.rect(30, 30, 20, 14); ctx.clip();
  ctx.transform(1, 0.2, 0, 1, 0, 0); ctx.scale(1.5, 1); ctx.fillStyle = 'rgba(120, 0, 200, 0.6)';
  ctx.fillRect(18 + n, 28, 10, 10);
  ctx.setTransform(1, 0, 0, 1, 0.5, 0.5);
  ctx.clearRect(34.5, 32.25, 6.5, 5.75);
  ctx.restore();
  ctx.lineCap = 'round'; ctx.lineWidth = 3.5; ctx.strokeStyle = '#0c8';
  ctx.beginPath(); ctx.moveTo(44, 52); ctx.lineTo(52 + n, 56); ctx.stroke();
  ctx.lineCap = 'butt';
  ctx.lineWidth = 0.5; ctx.strokeStyle = 'yellow';
  ctx.beginPath(); ctx.moveTo(0, 58.5); ctx.lineTo(W, 50.5 - n); ctx.stroke();
  // Text (one without its y: it draws at y 0).
  ctx.font = '10px sans-serif'; ctx.textBaseline = 'top'; ctx.fillStyle = '#ffe';
  ctx.fillText('Go ' + n, 3, 46);
  ctx.textBaseline = 'alphabetic';
  ctx.fillText('x', 40);
  ctx.strokeStyle = '#f0f'; ctx.lineWidth = 1;
  ctx.strokeText('ab', 50, 58);
  // Images, at a translucent alpha, then under two composite operations.
  ctx.globalAlpha = 0.75;
  ctx.drawImage(sprite, 4 + n, 14);
  ctx.drawImage(sprite, 22, 14, 10, 14);
  ctx.drawImage(sprite, 4, 4, 8, 8, 34, 14, 12, 12);
  ctx.globalAlpha = 1;
  ctx.globalCompositeOperation = 'lighter';
  ctx.fillStyle = 'rgba(0, 90, 0, 1)'; ctx.fillRect(10, 20, 30, 8);
  ctx.globalCompositeOperation = 'destination-out';
  ctx.fillStyle = 'rgba(0, 0, 0, 0.5)'; ctx.fillRect(48, 2, 10, 30);
  ctx.globalCompositeOperation = 'source-over';
  // Another canvas: drawn in, drawn into the main one, changed, drawn again; then resized
  // (which clears it) and drawn once more.
  octx.fillStyle = 'rgb(' + (40 * n % 255) + ', 200, 100)'; octx.fillRect(0, 0, 24, 24);
  octx.fillStyle = 'black'; octx.fillRect(4, 4, 8, 8);
  ctx.drawImage(off, 56, 2, 12, 12);
  octx.fillStyle = 'red'; octx.fillRect(12, 12, 12, 12);
  ctx.drawImage(off, 66, 2, 12, 12);
  off.width = 24;
  octx.fillStyle = 'rgba(0, 0, 255, 0.5)'; octx.fillRect(0, 0, 12, 24);
  ctx.drawImage(off, 66, 16, 12, 12);
  // Pixels read in the middle of the frame decide what comes next.
  var d = ctx.getImageData(70, 6, 1, 1).data;
  ctx.fillStyle = 'rgb(' + d[0] + ',' + d[1] + ',' + d[2] + ')';
  ctx.fillRect(0, 36, 8, 8);
  var block = ctx.getImageData(56, 2, 8, 8);
  ctx.putImageData(block, 70, 48);
  if (sceneInput) { ctx.fillStyle = 'rgb(255, 0, 255)'; ctx.fillRect(1, 58, 1, 1); }
}
)JS";

// WebGL on the main canvas and a 2D canvas used as its texture, the two contexts taking turns
// several times within each frame.
const char* const kAlternatingScene = R"JS(
var gl, P, quad, tex, off, octx;
function setup(ready) {
  gl = screen.getContext('webgl', {alpha: false, antialias: false});
  P = texturedProgram(gl);
  quad = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, quad); gl.bufferData(gl.ARRAY_BUFFER, QUAD, gl.STATIC_DRAW);
  off = document.createElement('canvas'); off.width = 32; off.height = 32;
  octx = off.getContext('2d');
  tex = pixelTexture(gl, 1, 1, new Uint8Array([0, 0, 0, 255]), gl.NEAREST);
  ready();
}
function draw(n) {
  gl.viewport(0, 0, W, H);
  gl.clearColor(0.2, 0.1, 0.1, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  gl.useProgram(P.program); gl.uniform1i(P.tex, 0); bindQuad(gl, quad);
  gl.enable(gl.BLEND); gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
  gl.uniform4f(P.tint, 1, 1, 1, 1); gl.uniform1f(P.scale, 0.35);
  for (var k = 0; k < 3; ++k) {
    octx.fillStyle = ['#c33', '#3c3', '#33c'][k]; octx.fillRect(0, 0, 32, 32);
    octx.fillStyle = 'rgba(255, 255, 255, 0.6)';
    octx.beginPath(); octx.arc(16, 16, 6 + 3 * k + (n % 4), 0, Math.PI * 2); octx.fill();
    octx.font = '12px sans-serif'; octx.fillStyle = 'black'; octx.fillText(String(n + k), 4, 28);
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, off);
    gl.uniform2f(P.offset, -0.6 + 0.6 * k, 0.1 * Math.sin(n + k));
    gl.drawArrays(gl.TRIANGLES, 0, 6);
  }
  // The canvas changed again and written over part of the texture.
  octx.fillStyle = 'rgba(255, 200, 0, 0.8)'; octx.fillRect(0, 0, 16, 32);
  gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA, gl.UNSIGNED_BYTE, off);
  gl.uniform2f(P.offset, 0, -0.6);
  gl.uniform1f(P.scale, 0.25);
  gl.drawArrays(gl.TRIANGLES, 0, 6);
}
)JS";

// Two 2D canvases whose calls interleave one by one, the other canvas drawn into the main one
// in between.
const char* const kTwo2DScene = R"JS(
var a, b, bc;
function setup(ready) {
  a = screen.getContext('2d');
  bc = document.createElement('canvas'); bc.width = 40; bc.height = 30; b = bc.getContext('2d');
  ready();
}
function draw(n) {
  a.fillStyle = '#111'; b.fillStyle = '#eed';
  a.fillRect(0, 0, W, H); b.fillRect(0, 0, 40, 30);
  for (var k = 0; k < 6; ++k) {
    var x = (random() * 30) | 0, y = (random() * 20) | 0;
    a.fillStyle = 'hsl(' + (60 * k) + ', 80%, 50%)'; b.fillStyle = 'hsla(' + (60 * k + 30) + ', 70%, 40%, 0.7)';
    a.fillRect(x, y, 10, 10); b.fillRect(y, x % 20, 8, 8);
    a.lineWidth = 0.5 + k * 0.25; b.lineWidth = 2.5 - k * 0.25;
    a.strokeStyle = 'white'; b.strokeStyle = 'black';
    strokeBox(a, x + 2.5, y + 2.5, 5, 5); strokeBox(b, k * 5 + 0.5, 2.5, 4, 20);
    if (k % 2) a.drawImage(bc, 40, 30);
  }
  a.drawImage(bc, 0, 30, 20, 15);
}
)JS";

// Drawing outside requestAnimationFrame: from timers and promise reactions that run after the
// frame's callbacks (a 2D main canvas), and from a timer alone (WebGL).
const char* const kTimers2DScene = R"JS(
var ctx;
function setup(ready) { ctx = screen.getContext('2d'); ready(); }
function draw(n) {
  ctx.fillStyle = '#234'; ctx.fillRect(0, 0, W, H);
  ctx.fillStyle = 'orange'; ctx.fillRect(n * 3, 5, 10, 10);
  setTimeout(guarded('timer', function () {
    ctx.fillStyle = 'rgba(0, 255, 200, 0.8)';
    ctx.beginPath(); ctx.arc(40, 30 + n, 9, 0, Math.PI * 2); ctx.fill();
    Promise.resolve().then(guarded('promise', function () {
      ctx.strokeStyle = 'white'; ctx.lineWidth = 1.5; strokeBox(ctx, 5.5, 35.5, 20, 12 + n);
    }));
  }), 0);
}
)JS";

// Drawn with scissored clears alone, so it needs no shader or buffer. A clear obeys the scissor
// test, which is why draw turns the test off before its full clear and why draw and the timer both
// leave it off when they end. In frame 1 the white box is at (50, 39), and the timer adds boxes at
// (14, 10) and (4, 31).
const char* const kTimersWebGLScene = R"JS(
var gl;
function setup(ready) { gl = screen.getContext('webgl', {alpha: false, antialias: false}); ready(); }
function draw(n) {
  gl.disable(gl.SCISSOR_TEST);
  gl.clearColor(0.1, 0.1, 0.3, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  setTimeout(guarded('timer', function () {
    gl.enable(gl.SCISSOR_TEST); gl.scissor(10 + 4 * n, 10, 20, 15);
    gl.clearColor(0.9, 0.6, 0.1, 1); gl.clear(gl.COLOR_BUFFER_BIT);
    gl.scissor(4, 30 + n, 12, 12);
    gl.clearColor(0.2, 0.9, 0.4, 1); gl.clear(gl.COLOR_BUFFER_BIT);
    gl.disable(gl.SCISSOR_TEST);
  }), 0);
  gl.enable(gl.SCISSOR_TEST); gl.scissor(50, 40 - n, 8, 8);
  gl.clearColor(1, 1, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  gl.disable(gl.SCISSOR_TEST);
}
)JS";

// save and restore as games use them: a save in one frame restored in the next, state set and
// taken back inside a frame, the same value set again after a restore, 40 levels deep; the
// natives behind save and restore are the batch writer's when it is on.
const char* const kSaveRestoreScene = R"JS(
var ctx;
function setup(ready) { ctx = screen.getContext('2d'); ready(); }
function draw(n) {
  ctx.fillStyle = '#203040'; ctx.fillRect(0, 0, W, H);
  if (n % 2) {
    ctx.save(); ctx.globalAlpha = 0.4; ctx.globalCompositeOperation = 'lighter'; ctx.fillStyle = 'red';
    ctx.translate(4 * n, 0); ctx.lineWidth = 5;
  } else {
    ctx.restore();
  }
  ctx.fillRect(30, 30, 20, 20);
  ctx.strokeStyle = 'white'; strokeBox(ctx, 2.5, 40.5, 16, 12);
  ctx.save(); ctx.globalAlpha = 0.3; ctx.restore(); ctx.globalAlpha = 0.3;
  ctx.fillStyle = 'cyan'; ctx.fillRect(56, 4, 20, 20); ctx.globalAlpha = 1;
  for (var i = 0; i < 40; i++) { ctx.save(); ctx.translate(1, 0.5); ctx.globalAlpha = 0.9; ctx.fillStyle = i % 2 ? 'yellow' : 'blue'; }
  ctx.fillRect(0, 0, 6, 6);
  for (i = 0; i < 40; i++) ctx.restore();
  ctx.fillRect(60, 40, 8, 8);
}
)JS";

// One page to play. The name only labels failures through SCOPED_TRACE and is held as a bare
// pointer, so it has to be a string literal or something else that outlives the scene.
struct Scene {
    const char* name;
    // Becomes scene.js, and has to define setup and draw as globals because the harness calls them
    // by name. It is an owned string since some scenes are joined from two pieces at run time.
    std::string script;
};

// The order matters: AOnePixelChangeIsFound takes the first two entries, which are the ones whose
// draw looks at sceneInput. A new scene is best added at the end. Each scene here also has to pass
// the moving-picture test, so it needs at least four colours and a last frame that differs from
// its first.
std::vector<Scene> scenes() {
    // A std::string, so that + joins it to a scene's literal. Only scenes that use the shader,
    // quad or texture helpers need it in front; the scene that draws WebGL from a timer does
    // without.
    const std::string webgl = kWebGLHelpers;
    return {
        {"webgl: textured blended triangles, a framebuffer, uniforms, deletes", webgl + kWebGLScene},
        {"canvas 2d: paths, gradients, text, images, composites, canvases, getImageData", kCanvas2DScene},
        {"a 2d canvas and webgl taking turns (the canvas as a texture)", webgl + kAlternatingScene},
        {"two 2d canvases interleaved", kTwo2DScene},
        {"2d drawing from a timer and a promise reaction", kTimers2DScene},
        {"webgl drawing from a timer", kTimersWebGLScene},
        {"2d save and restore within and across frames", kSaveRestoreScene},
    };
}

// ---- the fixture ---------------------------------------------------------------------------

struct SceneRun {
    std::vector<std::vector<uint8_t>> frames;  // the presented pixels, one per scene frame
    // Taken from the latest presented frame, and still 0 when no frame was presented.
    int width = 0, height = 0;
    std::string errors;  // script errors and the log's ERROR lines
    // A comma-separated list with one entry for each context the harness finds, "true" standing
    // for a native method. The canvas 2d scene, with ctx and octx, gives "true,true" when the
    // batch is off. It stays empty if the scene never became ready.
    std::string direct;  // directMethods() of the page
};

// Plays scenes one at a time. Each play builds a new player, page folder contents and view, then
// takes the player down again, so that a run with the batch and one without start from the same
// state. The sink, the log and the driver are shared by the runs, which is why play clears the log
// and compares the sink's count with an earlier value instead of with zero.
class GLBatchDifferentialTest : public PlatformTest {
protected:
    // The screen has the size of the harness canvas, so one canvas pixel is one frame pixel and
    // the tests can name pixels by their page position.
    GLBatchDifferentialTest() : PlatformTest(kWidth, kHeight, 1) {}
    void SetUp() override {
        PlatformTest::SetUp();
        // Set after the base set-up, so that nothing done there can replace it. Every player that
        // play builds in this test is given these same services.
        services = RuntimeServices::standard();
    }
    void TearDown() override {
        // Both ways out of play already end the run, so this matters when play is left early, by
        // an exception for instance. It has to come before the base class takes down the driver
        // that endRun uses.
        endRun();
        PlatformTest::TearDown();
    }

    // The scene's page as a host starts it, its frames once its setup is ready.
    SceneRun play(const Scene& scene, bool batch, int input = 0, int frameCount = 4) {
        SceneRun r;
        // The options are static and so outlive a player. Without this, a setting from the
        // previous run could reach the next one, and the off and on runs would no longer differ in
        // the batch alone. It has to come before the new player is configured below.
        RuntimeOptions::clear();
        // The log's ERROR lines are copied into the result at the end, so lines left from an
        // earlier run would be blamed on this one.
        log.clear();
        facade = std::make_unique<VeltoNativeIOS>(services);
        const std::string folder = writePage();
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete on disk before startGame. harness.js comes first because scenes use its W, H
        // and guarded, and may override its canvas size as the saved boxes scene does. The harness
        // puts its call of setup off to a timer, since setup is defined only by scene.js.
        std::ofstream(folder + "/index.html", std::ios::trunc)
            << "<!DOCTYPE html><html><body><canvas id=\"screen\"></canvas>"
               "<script src=\"harness.js\"></script><script src=\"scene.js\"></script></body></html>";
        std::ofstream(folder + "/harness.js", std::ios::trunc) << kHarness;
        std::ofstream(folder + "/scene.js", std::ios::trunc) << scene.script;
        // Binary mode keeps the PNG bytes untranslated. The file name is the one that scenes
        // assign to sprite.src; it is written for every scene, also those that load no image.
        std::ofstream(folder + "/sprite.png", std::ios::trunc | std::ios::binary) << spritePng();
        facade->config().setPreloadPath(folder);
        // The only setting in which two plays of the same scene with the same input differ. It is
        // made before the view is created and the game started, and the page's own view of it is
        // checked below.
        facade->config().setEnableGLBatch(batch);
        root = facade->createEAGLView();
        controller = std::make_shared<port::ui::ViewController>();
        controller->setView(root);
        facade->initWithViewController(controller);
        // Attached before the game starts so that no presented frame can be missed. The same sink
        // serves every run, so its count carries on from the run before.
        root->getGLView()->eaglLayer().setFrameSink(sink);
        facade->startGame("http://localhost/index.html");
        layout();

        bool ready = false;
        // At most 600 turns, each handing the pump a limit of 5 ms, so about 3 seconds of such
        // waits before the scene is given up. How many turns loading takes may vary between runs
        // without changing the pictures: sceneFrame stays 0 and draw is not called until
        // startScene.
        for (int i = 0; i < 600 && !ready; ++i) {
            tick();
            // The predicate stores its answer as well as returning it, so the loop ends on the
            // same probe that ended the pump.
            driver.pumpUntil([&] { return (ready = probe("sceneReady") == "true"); }, std::chrono::milliseconds(5));
        }
        // The result goes back with no frames, so the caller's check of the frame count fails, and
        // the errors carry the page's own list and the whole console to show why.
        if (!ready) {
            r.errors = "the scene never became ready: " + probe("sceneErrors.join('\\n')");
            for (const ConsoleLine& l : log.lines()) r.errors += "\n" + l.tag + " " + l.text;
            endRun();
            return r;
        }
        // Guards against a comparison of a mode with itself: if the option did not reach the page,
        // both runs would draw the same way and their frames would agree without proving anything.
        EXPECT_EQ(probe("velto_native.nativeGLBatch"), batch ? "true" : "false");
        // Only requests the first animation frame; draw(1) runs when the frame loop next turns, in
        // the ticks below.
        evaluate("startScene(" + std::to_string(input) + ")");
        for (int f = 0; f < frameCount; ++f) {
            // The sink keeps its last picture, so the count is what tells a new frame from the old
            // one. Without it, a tick that presented nothing would add the previous picture a
            // second time.
            const int before = sink->count;
            tick();
            if (sink->count == before) {
                r.errors += "frame " + std::to_string(f + 1) + " was not presented\n";
                // A missed frame is left out, not filled in, so the later ones move down a place:
                // with frame 2 missing, frames holds 1, 3 and 4. That is why the tests check the
                // number of frames before comparing by index.
                continue;
            }
            r.width = sink->last.width;
            r.height = sink->last.height;
            // A copy, because the sink's picture is replaced by the next frame. If one tick
            // presents more than once, only the last picture is kept.
            r.frames.push_back(sink->last.rgba);
        }
        // The page can be asked only while its engine is alive, so both probes come before endRun.
        // A run without script errors adds an empty string here, which lets the tests compare
        // errors with "".
        r.errors += probe("sceneErrors.join('\\n')");
        r.direct = probe("directMethods()");
        for (const std::string& e : log.texts("ERROR")) r.errors += "\nERROR " + e;
        endRun();
        return r;
    }

    // Evaluates an expression in the page and returns its value as text, so a boolean comes back
    // as "true" or "false". Until harness.js has run, sceneReady is undefined and the wrapper
    // yields an empty string without evaluating the expression, which could otherwise throw on a
    // name that does not exist yet.
    std::string probe(const std::string& expression) {
        // Polling begins right after startGame, so every link from the player to its engine is
        // checked before it is followed.
        ScriptEngine* engine = facade && facade->player() && facade->player()->getContext()
                                   ? facade->player()->getContext()->scriptEngine()
                                   : nullptr;
        // Empty is not "true", so the ready loop simply tries again.
        if (!engine) return {};
        const ScriptValue value = engine->evaluateWithResult(
            "String(typeof sceneReady === 'undefined' ? '' : (" + expression + "))", "probe.js");
        return JsUtil::toStdString(engine->context(), value.engineValue());
    }
    // Checks none of the pointers on the way to the engine, unlike probe, so it may be called only
    // while a page is running. play calls it after a probe has answered "true", which shows that
    // the engine exists.
    void evaluate(const std::string& script) {
        facade->player()->getContext()->scriptEngine()->evaluate(script, "test.js", 0);
    }
    // Can be called twice in a row: the second time there is no player to destroy and the resets
    // do nothing, which is what happens when TearDown follows a finished play.
    void endRun() {
        // The player is shut down while its view and controller are still held here, and only then
        // are these let go.
        if (facade) facade->destroy();
        facade.reset();
        root.reset();
        controller.reset();
        // Lets work that is already due, including any queued by the shutdown, run now and not in
        // the middle of the next run.
        driver.runDue();
    }

    // At most one player at a time. Assigning a new one would drop the old without calling
    // destroy, so a run has to be closed with endRun first.
    std::unique_ptr<VeltoNativeIOS> facade;
    // Kept beside the player so that play can reach the GL layer through it to attach the sink.
    std::shared_ptr<VeltoRTRootView> root;
};

// Pixels whose four bytes differ, and where the first one is.
struct Difference {
    // SIZE_MAX marks pictures of different sizes, which cannot be compared pixel by pixel.
    size_t pixels = 0;
    // Empty when the pictures are equal. Otherwise it begins with the position as "(x, y)", a form
    // that AOnePixelChangeIsFound compares as text.
    std::string first;
};
// The width serves only to turn an index into a position, and it is a divisor, so it must not be 0
// when a pixel differs.
Difference difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width) {
    Difference d;
    // The loop below reads b at indices bounded by the size of a, so unequal sizes have to be
    // turned away first.
    if (a.size() != b.size()) {
        d.pixels = SIZE_MAX;
        d.first = "sizes differ";
        return d;
    }
    // Written as i + 3 < size because size - 3 would wrap round to a huge number for an empty
    // picture.
    for (size_t i = 0; i + 3 < a.size(); i += 4) {
        if (std::equal(&a[i], &a[i] + 4, &b[i])) continue;
        // Every differing pixel is counted, but only the first, in row order, is described.
        if (d.pixels++ == 0) {
            std::ostringstream s;
            const size_t p = i / 4;
            // With width 80, byte 18564 is pixel 4641, which gives 4641 % 80 = 1 and 4641 / 80 =
            // 58, so "(1, 58)". The channels are cast to int because a stream would print a
            // uint8_t as a character.
            s << "(" << p % size_t(width) << ", " << p / size_t(width) << "): " << int(a[i]) << " " << int(a[i + 1])
              << " " << int(a[i + 2]) << " " << int(a[i + 3]) << " vs " << int(b[i]) << " " << int(b[i + 1]) << " "
              << int(b[i + 2]) << " " << int(b[i + 3]);
            d.first = s.str();
        }
    }
    return d;
}

// Counts whole RGBA values, so two pixels of the same colour but different alpha count as two.
size_t distinctColours(const std::vector<uint8_t>& rgba) {
    std::set<uint32_t> colours;
    // Packs a pixel into one number with red in the low byte: opaque red becomes 0xFF0000FF. Each
    // channel is widened to uint32_t first, since a byte would be promoted to a signed int and an
    // alpha of 128 or more shifted by 24 would not fit it.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        colours.insert(uint32_t(rgba[i]) | uint32_t(rgba[i + 1]) << 8 | uint32_t(rgba[i + 2]) << 16 |
                       uint32_t(rgba[i + 3]) << 24);
    return colours.size();
}

// Without the batch every scene draws real, moving pictures: a blank or frozen scene would make
// the comparison below prove nothing.
TEST_F(GLBatchDifferentialTest, ScenesDrawMovingPicturesWithoutTheBatch) {
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        const SceneRun off = play(scene, false);
        EXPECT_EQ(off.errors, "");
        // An assertion, not an expectation, because front and back below need a frame to refer to.
        // A failure here ends the whole test, so the scenes after this one are not played.
        ASSERT_EQ(off.frames.size(), 4u);
        EXPECT_EQ(off.width, kWidth);
        EXPECT_EQ(off.height, kHeight);
        // Four is exactly the number of clear colours in the scene that draws WebGL from a timer:
        // background, white and the timer's two. That scene passes only if what its timer draws is
        // in each frame.
        for (const auto& frame : off.frames) EXPECT_GE(distinctColours(frame), 4u);
        // Compares frame 1 with frame 4 only, so a scene that came back to its first picture on
        // the fourth frame would fail even though it moves in between.
        EXPECT_NE(off.frames.front(), off.frames.back()) << "the scene does not move";
    }
}

TEST_F(GLBatchDifferentialTest, TheBatchPresentsTheSameFramesAsTheDirectBindings) {
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        const SceneRun off = play(scene, false);
        // The runs follow one another, each with a new page, so the frame counter and the random
        // seed start from the same values in both.
        const SceneRun on = play(scene, true);
        EXPECT_EQ(off.errors, "");
        EXPECT_EQ(on.errors, "");
        ASSERT_EQ(off.frames.size(), 4u);
        // The frames are paired by index below, so the two runs must have presented equally many.
        ASSERT_EQ(on.frames.size(), off.frames.size());
        for (size_t f = 0; f < off.frames.size(); ++f) {
            const Difference d = difference(off.frames[f], on.frames[f], off.width);
            // An expectation, so that all frames of a scene are compared and the trace shows
            // whether a difference starts at one frame or is in all of them.
            EXPECT_EQ(d.pixels, 0u) << "frame " << f + 1 << " differs, first at " << d.first;
        }
    }
}

// The comparison above means something only when the batch draws: with the option on, the
// scenes' contexts draw through the script writers, with it off through the natives.
TEST_F(GLBatchDifferentialTest, TheOptionSwitchesTheContextsToTheWriter) {
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        // One frame is enough, because the methods are looked at once, after the frames have been
        // played.
        const SceneRun off = play(scene, false, 0, 1);
        const SceneRun on = play(scene, true, 0, 1);
        // An empty list would pass both searches below without a context having been looked at.
        ASSERT_FALSE(off.direct.empty());
        // A single writer among several contexts is enough to fail, since the search covers the
        // whole list. For the canvas 2d scene the expected texts are "true,true" here and
        // "false,false" with the batch on.
        EXPECT_EQ(off.direct.find("false"), std::string::npos) << off.direct;
        EXPECT_EQ(on.direct.find("true"), std::string::npos) << on.direct;
    }
}

// The comparison itself: one pixel changed by the run's input, with the batch on against off,
// is found in every frame and nowhere else.
TEST_F(GLBatchDifferentialTest, AOnePixelChangeIsFound) {
    // Held in a named vector because the loop takes pointers to its elements, which would dangle
    // if they pointed into the temporary that scenes() returns.
    const std::vector<Scene> all = scenes();
    // These two scenes paint a magenta pixel at the end of draw when sceneInput is not 0; the
    // others ignore the input.
    for (const Scene* scene : {&all[0], &all[1]}) {
        SCOPED_TRACE(scene->name);
        const SceneRun off = play(*scene, false, 0);
        // Changes the input and the batch together, so exactly one differing pixel also shows that
        // switching the batch on adds no difference of its own.
        const SceneRun changed = play(*scene, true, 1);
        ASSERT_EQ(off.frames.size(), 4u);
        ASSERT_EQ(changed.frames.size(), 4u);
        for (size_t f = 0; f < off.frames.size(); ++f) {
            const Difference d = difference(off.frames[f], changed.frames[f], off.width);
            EXPECT_EQ(d.pixels, 1u) << "frame " << f + 1 << ", first at " << d.first;
            // Both scenes mark the same frame pixel by different routes. The 2D scene fills (1,
            // 58) counted from the top, while the WebGL scene clears scissor box (1, 1), counted
            // from the bottom, which is row 60 - 1 - 1 = 58. The expected text is seven characters
            // long, and with no difference the empty string simply fails to match.
            EXPECT_EQ(d.first.substr(0, 7), "(1, 58)") << d.first;
        }
    }
}

// The viewport and scissor box through the batch as through the bindings: a 40 x 30 main canvas
// shown at its own size in the top-left corner of the 80 x 60 screen reads both back in its own
// pixels, and a box saved from them and set again lands where the page put it.
const char* const kSavedBoxesScene = R"JS(
screen.width = 40; screen.height = 30;
var gl;
function setup(ready) { gl = screen.getContext('webgl', {alpha: false, antialias: false}); ready(); }
function draw(n) {
  gl.disable(gl.SCISSOR_TEST);
  gl.clearColor(0, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  gl.viewport(5, 7, 6, 4); gl.scissor(2, 3, 5, 4);
  var v = gl.getParameter(gl.VIEWPORT), s = gl.getParameter(gl.SCISSOR_BOX);
  var read = Array.prototype.join.call(v) + '/' + Array.prototype.join.call(s);
  if (read !== '5,7,6,4/2,3,5,4') sceneErrors.push('read ' + read);
  gl.viewport(0, 0, 1, 1); gl.scissor(30, 20, 1, 1);
  gl.viewport(v[0], v[1], v[2], v[3]); gl.scissor(s[0], s[1], s[2], s[3]);
  gl.enable(gl.SCISSOR_TEST);
  gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);
}
)JS";

// Checks each mode against known pixels instead of against the other mode, so a mistake that both
// share is found too. The scene is not in scenes() because its picture is the same in every frame
// and would fail the test for movement.
TEST_F(GLBatchDifferentialTest, SavedViewportAndScissorBoxesLandWhereThePagePutThem) {
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "through the batch" : "through the bindings");
        const SceneRun run = play({"saved boxes", kSavedBoxesScene}, batch, 0, 1);
        // The values the page reads back are checked in the script, and a mismatch arrives here as
        // a scene error. This is what tests the viewport, since a clear ignores it; the pixels
        // below test the scissor box.
        EXPECT_EQ(run.errors, "");
        ASSERT_EQ(run.frames.size(), 1u);
        // The offsets below use kWidth as the row length, so a frame of another width would be
        // read at the wrong places.
        ASSERT_EQ(run.width, kWidth);
        // Canvas pixel (x, y), rows up from its bottom, is frame pixel (x, 29 - y), rows down.
        auto red = [&](int x, int y) {
            // Canvas pixel (2, 3), a corner of the box, is in frame row 26 and starts at byte (26
            // * 80 + 2) * 4 = 8328.
            const uint8_t* p = &run.frames[0][size_t((29 - y) * kWidth + x) * 4];
            return p[0] == 255 && p[1] == 0 && p[2] == 0;
        };
        size_t wrong = 0;
        std::string first;
        // Looks at all of the 40 x 30 canvas, so red outside the box counts as much as red missing
        // inside it. The box (2, 3, 5, 4) covers x 2 to 6 and y 3 to 6, 20 pixels. Had the saved
        // box not been set again, the clear would have hit only (30, 20): 20 pixels missing and
        // one too many, so 21 wrong and the first at "2,3".
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                if (red(x, y) != (x >= 2 && x < 7 && y >= 3 && y < 7) && wrong++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y);
        EXPECT_EQ(wrong, 0u) << "first at canvas " << first;
    }
}

}  // namespace
}  // namespace velto::test
