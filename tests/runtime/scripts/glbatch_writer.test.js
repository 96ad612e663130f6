// The page adapter's GLBatch writer under Node: the words it writes for WebGL and 2D calls, when
// it flushes, and what it calls directly, against a GLBatch that captures every flush.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const vm = require('node:vm');
const { makeSandbox } = require('./adapter_sandbox');

const WEBGL_METHODS = ['activeTexture', 'bindBuffer', 'bufferData', 'bufferSubData', 'clear', 'colorMask',
  'createBuffer', 'createProgram', 'createShader', 'createTexture', 'drawArrays', 'getContextAttributes',
  'getError', 'getUniformLocation', 'getProgramParameter', 'getShaderInfoLog', 'isBuffer', 'lineWidth',
  'scissor', 'shaderSource', 'texImage2D', 'texImage2D_canvas', 'texSubImage2D', 'texSubImage2D_canvas',
  'uniform1f', 'uniform2fv', 'uniform1iv', 'uniformMatrix4fv', 'useProgram', 'vertexAttrib2fv', 'viewport',
  'bindAttribLocation', 'drawToDrawingBuffer'];
const CANVAS2D_METHODS = ['fillRect', 'clearRect', 'beginPath', 'nativeArc', 'nativeDrawImage', 'nativeDrawCanvas',
  'nativeSetComposite', 'nativeSetFillStyle', 'nativeSetStrokeStyle', 'nativeSetLineWidth', 'nativeSetLineCap',
  'nativeSetFontPath', 'nativeSetFontInfo', 'nativeSetTextAlign', 'nativeSetTextBaseline', 'nativeSetGlobalAlpha',
  'nativeGetImageData', 'nativePutImageData', 'nativeGetTextWidth', 'fillText', 'strokeText', 'save'];

// A native class whose methods log their calls into events as ['name', ...args].
function nativeClass(methods, events) {
  function Native() {}
  for (const name of methods) {
    Native.prototype[name] = function (...args) {
      events.push([name, ...args]);
      return name === 'getContextAttributes' ? 0 : 'answer:' + name;
    };
  }
  return Native;
}

// events: ['flush', words...] for each nativeFlushCmd (the words as unsigned numbers) and the
// direct calls, in order.
async function batchEnv(t) {
  const events = [];
  let lastObject = 0, lastContext = 0;
  let created = 0;
  const GLBatch = function () {};
  GLBatch.prototype.nativeFlushCmd = function (buffer, count) {
    events.push(['flush', ...new Uint32Array(buffer, 0, count)]);
  };
  GLBatch.prototype.nativeCreateBatchObj = function (n) {
    created += 1;
    const out = [];
    for (let i = 0; i < n; i++) out.push({ native: ++lastObject }, lastObject);
    return out;
  };
  GLBatch.prototype.getContextBatchId = function () { return ++lastContext; };
  GLBatch.prototype.getUniformLocation = function (program, name) {
    events.push(['batch.getUniformLocation', program.native, name]);
    return name === 'absent' ? -1 : 0;
  };
  for (const name of ['bindBuffer', 'getProgramParameter', 'getShaderInfoLog', 'shaderSource', 'isBuffer']) {
    GLBatch.prototype[name] = function (...args) {
      events.push(['batch.' + name, ...args.map((a) => (a && typeof a === 'object' ? a.native : a))]);
      return name === 'isBuffer' ? true : 'answer';
    };
  }
  const WebGL = nativeClass(WEBGL_METHODS, events);
  const Canvas2D = nativeClass(CANVAS2D_METHODS, events);
  const Canvas = function () {};
  Canvas.prototype.toDataURL = function () { events.push(['canvas.toDataURL']); return 'data:,'; };
  const env = await makeSandbox({
    rows: {
      nativeGLBatch: true,
      GLBatch,
      WebGLRenderingContext: WebGL,
      CanvasRenderingContext2D: Canvas2D,
      HTMLCanvasElement: Canvas,
      getContext: (canvas, kind) => (kind === 1 ? new WebGL() : new Canvas2D()),
    },
  });
  t.after(env.stopTimers);
  env.events = events;
  env.createdBlocks = () => created;
  env.run = (code) => vm.runInContext(code, env.sandbox);
  env.tick = () => env.native.onTick(0);
  // The page's contexts: gl (context id 1), ctx (2), a second WebGL context gl2 (3).
  env.run(`var gl = new HTMLCanvasElement().getContext('webgl');
           var ctx = new HTMLCanvasElement().getContext('2d');
           var gl2 = new HTMLCanvasElement().getContext('webgl');`);
  return env;
}

const f32 = (v) => new Uint32Array(new Float32Array([v]).buffer)[0];
const NO_LOCATION = 0xFFFFFFFF;

test('each call is written as its command words', async (t) => {
  const env = await batchEnv(t);
  env.run('var loc = { id: 0 }; var img = { nativeImage: { imageId: 42 } };');
  const cases = [
    // The WebGL context is id 1, the 2D context id 2; every batch begins with its selection.
    ['gl.clear(16384)', [4001, 1, 12, 16384]],
    ['gl.scissor(0, 0)', [4001, 1, 50, 0, 0, 0, 0]],
    ['gl.viewport(-1, -2.7, 3.9, 4)', [4001, 1, 89, 0xFFFFFFFF, 0xFFFFFFFE, 3, 4]],
    ['gl.colorMask(0, 2, false, true)', [4001, 1, 16, 0, 1, 0, 1]],
    ['gl.lineWidth(undefined)', [4001, 1, 44, 0]],
    ['gl.uniform2fv(loc, [1, 2, 3, 4])', [4001, 1, 64, 0, f32(1), f32(2)]],
    ['gl.uniform2fv(loc, [1])', []],
    ['gl.uniform1iv(loc, new Int32Array([-5]))', [4001, 1, 62, 0, 0xFFFFFFFB]],
    ['gl.uniformMatrix4fv(loc, false, new Float32Array(9))', []],
    ['gl.uniformMatrix4fv(loc, 1, new Float32Array(16))', [4001, 1, 77, 0, 1, ...new Array(16).fill(0)]],
    ['gl.vertexAttrib2fv(3, [0.5])', []],
    // A null location: the decoder makes no call (0 is a real location).
    ['gl.uniform1f(null, 0.25)', [4001, 1, 59, NO_LOCATION, f32(0.25)]],
    ['gl.uniform2fv(null, [1, 2])', [4001, 1, 64, NO_LOCATION, f32(1), f32(2)]],
    ['gl.useProgram(null)', [4001, 1, 78, 0]],
    ['gl.drawToDrawingBuffer()', [4001, 1, 4003]],
    ['gl.texImage2D(3553, 0, 6408, 6408, 5121, img)', [4001, 1, 96, 3553, 0, 6408, 6408, 5121, 42]],
    ['gl.texSubImage2D(3553, 0, 1, 2, 6408, 5121, img)', [4001, 1, 97, 3553, 0, 1, 2, 6408, 5121, 42]],
    ['gl.texImage2D(3553, 0, 6408)', []],
    // A string takes floor(bytes / 4) + 1 words; 4 bytes need a second word for the NUL.
    ['gl.bindAttribLocation(null, 2, "abc")', [4001, 1, 98, 0, 2, 0x00636261]],
    ['gl.bindAttribLocation(null, 2, "abcd")', [4001, 1, 98, 0, 2, 0x64636261, 0]],
    ['ctx.fillText("\\u00e9\\ud83d\\ude00x\\u0000yz", 1.5)', [4001, 2, 3039, f32(1.5), 0, 0x9FF0A9C3, 0x00788098]],
    ['ctx.fillRect(1, 2, NaN, "4")', [4001, 2, 3036, f32(1), f32(2), 0, f32(4)]],
    ['ctx.clearRect(-1, 0.5, 10.9, 20)', [4001, 2, 3034, 0xFFFFFFFF, 0, 10, 20]],
    ['ctx.lineWidth = 2.5', [4001, 2, 3030, f32(2.5)]],
    ['ctx.lineWidth = 0.5', [4001, 2, 3030, f32(0.5)]],
    ['ctx.fillStyle = "#ff0000"', [4001, 2, 3029, 0xFF0000FF]],
    ['ctx.arc(1, 2, 3, 0, 1)', [4001, 2, 3020, f32(1), f32(2), f32(3), 0, f32(1), 0]],
    ['ctx.nativeArc(0, 0, 1, 0, 1, "yes")', [4001, 2, 3020, 0, 0, f32(1), 0, f32(1), 1]],
    ['ctx.font = "bold 20px Arial"', [4001, 2, 3022, 0x61697241, 0x0000006C, 3033, f32(20), 1, 0]],
    ['ctx.textAlign = "center"', [4001, 2, 3025, 0x746E6563, 0x00007265]],
    ['ctx.drawImage(img, 5, 6)', [4001, 2, 3027, 3, 42, f32(5), f32(6)]],
    ['ctx.drawImage(img, 1, 2, 3, 4)', [4001, 2, 3027, 5, 42, f32(1), f32(2), f32(3), f32(4)]],
    ['ctx.nativeDrawImage(img.nativeImage, 1, 2, 3)', []],
    ['ctx.save(); ctx.beginPath()', [4001, 2, 3006, 3011]],
  ];
  for (const [code, words] of cases) {
    env.tick();
    env.events.length = 0;
    env.run(code);
    env.tick();
    const expected = words.length ? [['flush', ...words]] : [['flush']];
    assert.deepStrictEqual(env.events, expected, code);
  }
  // A 6-argument upload from a source without a native image does what it does without the
  // batch: the layer passes the source itself to the native method.
  env.events.length = 0;
  env.run('gl.clear(1); var plain = { width: 1 }; gl.texImage2D(3553, 0, 6408, 6408, 5121, plain)');
  assert.deepStrictEqual(env.events[0], ['flush', 4001, 1, 12, 1]);
  assert.strictEqual(env.events[1][0], 'texImage2D');
  assert.strictEqual(env.events[1][6], env.run('plain'));
  assert.deepStrictEqual(env.consoleLines.filter((l) => l[0] === 'error').map((l) => l[1]), ['texImage2D numargs = 3']);
});

test('the buffer fills to its last word, then flushes and selects again', async (t) => {
  const env = await batchEnv(t);
  env.tick();
  env.events.length = 0;
  env.tick();
  assert.deepStrictEqual(env.events, [['flush']], 'a tick without commands flushes 0 words');
  env.events.length = 0;
  env.run('for (var i = 0; i < 39999; i++) gl.clear(i);');
  assert.deepStrictEqual(env.events, [], '2 + 39,999 x 2 words fit exactly');
  env.run('gl.clear(7)');
  assert.strictEqual(env.events.length, 1);
  const full = env.events[0];
  assert.strictEqual(full.length - 1, 80000);
  assert.deepStrictEqual(full.slice(1, 5), [4001, 1, 12, 0]);
  assert.deepStrictEqual(full.slice(-2), [12, 39998]);
  env.tick();
  assert.deepStrictEqual(env.events[1], ['flush', 4001, 1, 12, 7]);
  // A string command too long for any batch goes to the native method directly.
  env.events.length = 0;
  env.run('ctx.fillText(new Array(400001).join("x"), 1, 2)');
  assert.deepStrictEqual(env.events.map((e) => e[0]), ['flush', 'fillText']);
  assert.deepStrictEqual(env.events[0], ['flush', 4001, 2]);
});

test('contexts used alternately are selected before every switch', async (t) => {
  const env = await batchEnv(t);
  env.tick();
  env.events.length = 0;
  env.run('gl.clear(1); gl.clear(2); gl2.clear(3); ctx.save(); gl.clear(4); gl.clear(5)');
  env.tick();
  assert.deepStrictEqual(env.events, [['flush', 4001, 1, 12, 1, 12, 2, 4001, 3, 12, 3, 4001, 2, 3006, 4001, 1, 12, 4, 12, 5]]);
});

test('objects come from the pool and queries run after a flush', async (t) => {
  const env = await batchEnv(t);
  env.tick();
  env.events.length = 0;
  const ids = env.run(`var objects = [];
    for (var i = 0; i < 51; i++) objects.push(gl.createTexture());
    objects.map(function (o) { return o.batchId; })`);
  assert.strictEqual(env.createdBlocks(), 2, 'refilled 50 at a time');
  assert.deepStrictEqual([ids[0], ids[49], ids[50]], [50, 1, 100], 'pairs taken from the end of each block');
  env.tick();
  const words = env.events[0];
  assert.deepStrictEqual(words.slice(1, 5), [4001, 1, 95, 50]);
  env.events.length = 0;
  const answers = env.run(`var p = gl.createProgram(); var s = gl.createShader(35633); var n = p.batchObject.native;
    [gl.getUniformLocation(p, 'u'), gl.getUniformLocation(p, 'absent'), gl.getUniformLocation(null, 'u'),
     gl.getProgramParameter(p, 35714), gl.getShaderInfoLog(null), gl.isBuffer(null), gl.isBuffer(p), n]`);
  const program = answers[7];
  assert.strictEqual(program, 99);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(answers.slice(0, 7))), [{ id: 0 }, null, null, 'answer', null, false, true]);
  assert.deepStrictEqual(env.events, [
    ['flush', 4001, 1, 92, 99, 94, 98, 35633],
    ['batch.getUniformLocation', program, 'u'],
    ['flush', 4001, 1], ['batch.getUniformLocation', program, 'absent'],
    ['flush', 4001, 1], ['batch.getProgramParameter', program, 35714],
    ['flush', 4001, 1], ['batch.isBuffer', program],
  ]);
});

// Each case: the code, then the events it must give: the flush with the words written before
// the call that must see them, then that call.
test('flush points: the batch runs before whatever must see its effects', async (t) => {
  const env = await batchEnv(t);
  env.run(`var canvas = new HTMLCanvasElement(); var img = { nativeImage: { imageId: 9 } };
           var buf = gl.createBuffer();`);
  const cases = [
    // The composite operation's native acts at once, on what has been drawn.
    ['ctx.fillRect(0, 0, 1, 1); ctx.globalCompositeOperation = "lighter"',
      [['flush', 4001, 2, 3036, 0, 0, f32(1), f32(1)], ['nativeSetComposite', 9]]],
    // A canvas source is read as the runtime has it.
    ['ctx.save(); ctx.drawImage(canvas, 1, 2)', [['flush', 4001, 2, 3006], ['nativeDrawCanvas', 'canvas', 1, 2]]],
    ['gl.clear(1); gl.texSubImage2D(3553, 0, 0, 0, 6408, 5121, canvas)',
      [['flush', 4001, 1, 12, 1], ['texSubImage2D_canvas', 3553, 0, 0, 0, 6408, 5121, 'canvas']]],
    ['gl.clear(1); gl.texImage2D(3553, 0, 6408, 1, 1, 0, 6408, 5121, null)',
      [['flush', 4001, 1, 12, 1], ['texImage2D', 3553, 0, 6408, 1, 1, 0, 6408, 5121, null]]],
    ['ctx.save(); canvas.toDataURL()', [['flush', 4001, 2, 3006], ['canvas.toDataURL']]],
    ['ctx.save(); ctx.getImageData(0, 0, 1, 1)', [['flush', 4001, 2, 3006], ['nativeGetImageData', 0, 0, 1, 1, 'data']]],
    ['ctx.save(); ctx.measureText("a")', [['flush', 4001, 2, 3006], ['nativeGetTextWidth', 'a']]],
    // putImageData flushes without selecting.
    ['gl.clear(1); ctx.putImageData(ctx.createImageData(1, 1), 0, 0)',
      [['flush', 4001, 1, 12, 1], ['nativePutImageData', 'data', 1, 1, 0, 0, 0, 0, 1, 1]]],
    ['gl.clear(1); gl.getError()', [['flush', 4001, 1, 12, 1], ['getError']]],
    ['gl.clear(1); ctx.fillStyle = ctx.createLinearGradient(0, 0, 1, 1)',
      [['flush', 4001, 1, 12, 1, 4001, 2], ['nativeSetFillStyle', 0, 'record']]],
    // Buffer uploads: after a draw the batch runs first; otherwise only the binding written
    // last for that target is made ahead of it.
    ['gl.bindBuffer(34962, buf); gl.drawArrays(4, 0, 3); gl.bufferData(34962, 4, 35044)',
      [['flush', 4001, 1, 3, 34962, 50, 33, 4, 0, 3], ['bufferData', 34962, 4, 35044]]],
    ['gl.bindBuffer(34962, buf); gl.bufferSubData(34962, 0, 4)',
      [['batch.bindBuffer', 1, 34962, 50], ['bufferSubData', 34962, 0, 4]]],
    ['gl.bindBuffer(34962, null); gl.bufferData(34962, 4, 35044)',
      [['batch.bindBuffer', 1, 34962, null], ['bufferData', 34962, 4, 35044]]],
  ];
  const shown = (e) => e.map((v) => (v && typeof v === 'object' ? (v.data !== undefined || v.length !== undefined ? 'data' : v === env.run('canvas') ? 'canvas' : v.byteLength !== undefined ? 'record' : v) : v));
  for (const [code, expected] of cases) {
    env.tick();
    env.events.length = 0;
    env.run(code);
    assert.deepStrictEqual(env.events.map(shown), expected, code);
  }
  // Timers and promise reactions run after the tick's flush and before the frame is shown:
  // what each wrote is flushed when it returns.
  env.tick();
  env.events.length = 0;
  env.run('setTimeout(function () { ctx.save(); }, 0); Promise.resolve().then(function () { gl.clear(2); });');
  await new Promise((resolve) => setTimeout(resolve, 30));
  assert.deepStrictEqual(env.events.map((e) => e.join(' ')).sort(), ['flush 4001 1 12 2', 'flush 4001 2 3006']);
  env.events.length = 0;
  env.run('setTimeout(function () {}, 0)');
  await new Promise((resolve) => setTimeout(resolve, 30));
  assert.deepStrictEqual(env.events, [], 'a timer that wrote nothing does not cross');
  // The runtime asks for the batch before a canvas with a context changes size.
  env.tick();
  env.events.length = 0;
  env.run('ctx.save(); velto_native.flushGLBatch()');
  assert.deepStrictEqual(env.events.map(shown), [['flush', 4001, 2, 3006]]);
  env.events.length = 0;
  env.run('velto_native.flushGLBatch()');
  assert.deepStrictEqual(env.events, [], 'nothing written, nothing handed over');
});

test('without nativeGLBatch the native methods stay', async (t) => {
  const events = [];
  const WebGL = nativeClass(WEBGL_METHODS, events);
  const clear = WebGL.prototype.clear;
  const env = await makeSandbox({ rows: { nativeGLBatch: false, GLBatch: function () {}, WebGLRenderingContext: WebGL } });
  t.after(env.stopTimers);
  assert.strictEqual(WebGL.prototype.clear, clear);
  vm.runInContext('new WebGLRenderingContext().clear(1)', env.sandbox);
  assert.deepStrictEqual(events, [['clear', 1]]);
});
