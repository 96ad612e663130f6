// The page adapter's display-list writer under Node: the words each NativeDisplayObject call
// writes, when the buffer goes to nrUpdate, and the hooks the game framework calls, against a
// velto_native whose nrUpdate captures every buffer and whose classes hand out ids.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const vm = require('node:vm');
const { makeSandbox } = require('./adapter_sandbox');

const WORDS = 800000;

// A bound class stand-in: each object gets the next id of its kind.
function idClass(events, name) {
  let last = 0;
  function Native(...args) {
    this.nativeId = ++last;
    events.push([name, ...args]);
  }
  return Native;
}

// events: ['nrUpdate', count, used, words 2..used-1 as unsigned] for each flush, and the other
// rows the module calls, in order.
async function writerEnv(t, options = {}) {
  const events = [];
  const errors = [];
  const ticks = [];
  let timer = 1000;
  const NativeBitmapData = idClass(events, 'NativeBitmapData');
  NativeBitmapData.prototype.addCompressTextureData = function (...args) {
    events.push(['addCompressTextureData', this.nativeId, ...args]);
  };
  const env = await makeSandbox({
    globals: {
      nativeRender: options.nativeRender === undefined ? true : options.nativeRender,
      // The framework's side: its timer, its ticker and its error report.
      velto: {
        getTimer: () => timer,
        startTick: (fn, thisObject) => ticks.push([fn, thisObject]),
        error: (text) => errors.push(text),
      },
    },
    rows: {
      NrNode: idClass(events, 'NrNode'),
      NativeBitmapData,
      NativeFilter: idClass(events, 'NativeFilter'),
      NativeRenderBuffer: idClass(events, 'NativeRenderBuffer'),
      nrInit: () => events.push(['nrInit']),
      nrUpdate: (array) => {
        const words = new Uint32Array(array.buffer, array.byteOffset, array.length);
        assert.ok(words.length === WORDS, 'the whole buffer is handed over');
        events.push(['nrUpdate', words[0], words[1], ...words.slice(2, words[1])]);
      },
      nrUpdateCallbackList: (dt) => events.push(['nrUpdateCallbackList', dt]),
      nrActiveBuffer: (...args) => events.push(['nrActiveBuffer', ...args]),
      nrSetCustomFont: (...args) => events.push(['nrSetCustomFont', ...args]),
    },
  });
  t.after(env.stopTimers);
  env.events = events;
  env.errors = errors;
  env.ticks = ticks;
  env.setTimer = (ms) => { timer = ms; };
  env.run = (code) => vm.runInContext(code, env.sandbox);
  return env;
}

const f32 = (v) => new Uint32Array(new Float32Array([v]).buffer)[0];
const f64 = (v) => [...new Uint32Array(new Float64Array([v]).buffer)];
// A NUL-terminated UTF-8 string as words, as the decoder reads it.
function str(text) {
  const bytes = Buffer.from(text, 'utf8');
  const words = new Uint32Array((bytes.length >> 2) + 1);
  new Uint8Array(words.buffer).set(bytes);
  return [...words];
}
const u32 = (v) => v >>> 0;

// The scene every case writes against: ids in creation order.
const SCENE = `
  var NDO = velto_native.NativeDisplayObject;
  velto_native.initNativeRender();
  var node = new NDO(0);               // node id 1
  var shape = new NDO(8);              // 2
  var text = new NDO(7);               // 3
  var image = { $nrImageId: 42 };
  var bitmapData = { source: image, $nativeBitmapData: new velto_native.NativeBitmapData() };   // $id 1
  var emptyData = { source: null, $nativeBitmapData: new velto_native.NativeBitmapData() };     // $id 2
  function texture(data, grid) {
    return { bitmapData: data, $bitmapX: 1, $bitmapY: 2, $bitmapWidth: 3, $bitmapHeight: 4, $offsetX: 5,
             $offsetY: 6, $getTextureWidth: function () { return 7; }, $getTextureHeight: function () { return 8; },
             $sourceWidth: 9, $sourceHeight: 10, $rotated: true, scale9Grid: grid };
  }
  function filter(type, props) {
    var f = { type: type, $uniforms: {} };
    for (var k in props) f[k] = props[k];
    NDO.createFilter(f);
    return f;
  }
  var colour = filter('colorTransform', {});                        // filter id 1
  var blurX = filter('blur', {}), blurY = filter('blur', {});         // 2, 3
  function blur(x, y) { return filter('blur', { $blurX: x, $blurY: y, blurXFilter: blurX, blurYFilter: blurY }); }
  var custom = filter('custom', { $vertexSrc: 'v', $fragmentSrc: 'f',
                                  $uniforms: { a: 0.5, v: { x: 1, y: 2, z: 3 }, m: [1, 2], on: true } });
  velto_native.updateNativeRender();
`;

test('each call is written as its command words', async (t) => {
  const env = await writerEnv(t);
  env.run(SCENE);
  const TEX = [167, 1, f32(1), f32(2), f32(3), f32(4), f32(5), f32(6), f32(7), f32(8), f32(9), f32(10), 1];
  // [code, words of the one buffer it flushes (none: no flush), how many commands it counts].
  const cases = [
    ['node.setX(1.5)', [101, 1, f32(1.5)]],
    ['node.setAlpha(0.25); node.setVisible("yes")', [108, 1, f32(0.25), 118, 1, 1], 2],
    ['node.addChildAt(2, -1); node.removeChild(2); node.swapChild(3, 4)', [3, 1, 2, u32(-1), 2, 1, 2, 4, 1, 3, 4], 3],
    ['node.setMatrix(1, 0, 0, 1, 10, 20)', [125, 1, f32(1), 0, 0, f32(1), f32(10), f32(20)]],
    ['node.setBlendMode(2.9); node.setMask(-1); node.setTint(0xff8800)', [126, 1, 2, 131, 1, u32(-1), 179, 1, 0xff8800], 3],
    ['node.setChildrenSortMode("decreaseY"); node.setChildrenSortMode("increaseY"); node.setChildrenSortMode("toString")',
      [5, 1, 2, 5, 1, 1, 5, 1, 0], 3],
    ['node.setBitmapFillMode("clip"); node.setBitmapFillMode("stretch")', [150, 1, 2, 150, 1, 0], 2],
    ['node.setZIndex(3); node.sortChildren(); node.setSortableChildren(0)', [176, 1, f32(3), 177, 1, 178, 1, 0], 3],
    // Line style: a whole, non-negative thickness that saturates; colour 0 and alpha 1 by default.
    ['shape.setLineStyle(2.5)', [155, 2, 2, 0, f32(1)]],
    ['shape.setLineStyle(-3, 0xff, 0.5)', [155, 2, 0, 0xff, f32(0.5)]],
    ['shape.setLineStyle("4", 1, 1)', [155, 2, 0, 1, f32(1)]],
    ['shape.setLineStyle(1e12, 1, 1)', [155, 2, 0x7FFFFFFF, 1, f32(1)]],
    ['shape.setBeginFill(0x123456)', [152, 2, 0x123456, f32(1)]],
    ['shape.setBeginGradientFill("radial", [0xff0000, 0x1000ff], [1, 0.5], [0, 255], {a: 1, b: 0, c: 0, d: 2, tx: 3, ty: 4})',
      [153, 2, 1, 2, f32(819.2), 0, 0, f32(1638.4), f32(3), f32(4), 0, 0xff0000ff, f32(1), 0x1000ff7f]],
    ['shape.setBeginGradientFill("linear", [], [], [], null)', [153, 2, 0, 0, f32(819.2), 0, 0, f32(819.2), 0, 0]],
    ['shape.setDrawArc(1, 2, 3, 0, 6.5, 1); shape.setEndFill()', [164, 2, f32(1), f32(2), f32(3), 0, f32(6.5), 1, 154, 2], 2],
    ['shape.setDrawCircle(1, 2, 3); shape.setGraphicsClear()', [158, 2, f32(1), f32(2), f32(3), 165, 2], 2],
    ['NDO.disposeGraphicData({ $targetDisplay: { $nativeDisplayObject: shape } })', [148, 2]],
    ['NDO.disposeGraphicData({})', null],
    // Filters: a blur contributes the passes whose amount is not zero.
    ['node.setFilters([blur(0, 0)])', [134, 1, 0]],
    ['node.setFilters([blur(4, 0), colour])', [134, 1, 2, 2, 1]],
    ['node.setFilters([blur(0, 4)])', [134, 1, 1, 3]],
    ['node.setFilters([colour, blur(2, 2)])', [134, 1, 3, 1, 2, 3]],
    ['node.setFilters(null)', [134, 1, 0]],
    ['NDO.setFilterPadding(1, 1, 2, 3, 4)', [136, 1, f32(1), f32(2), f32(3), f32(4)]],
    ['NDO.setDataToFilter(colour)', [174, 1, 1, 0, 0, 0, 175, 1, 0, 0], 2],
    // Every uniform as its count and values; {x, y, z} is three values. The doubles start at an
    // even word: 174 ends at word 10, so 175's would start at 13 and a pad word goes first.
    ['NDO.setDataToFilter(custom)',
      [174, 4, 4, ...str('v'), ...str('f'), ...str('a v m on '),
       175, 4, 11, 0, ...f64(1), ...f64(0.5), ...f64(3), ...f64(1), ...f64(2), ...f64(3), ...f64(2), ...f64(1), ...f64(2),
       ...f64(1), ...f64(1)], 2],
    // Text properties: 151, id, word count, property, value.
    ['text.setFontSize(24); text.setTextColor(0xff0000)', [151, 3, 1, 0, f32(24), 151, 3, 1, 2, 0xff0000], 2],
    ['text.setTextFieldWidth(NaN); text.setTextFieldHeight(12)', [151, 3, 1, 3, f32(-1), 151, 3, 1, 4, f32(12)], 2],
    ['text.setTextAlign("contentJustify"); text.setVerticalAlign("middle"); text.setTextAlign("centre")',
      [151, 3, 1, 8, 4, 151, 3, 1, 9, 2, 151, 3, 1, 8, 0], 3],
    ['text.setType("input"); text.setInputType("password"); text.setBold(1)', [151, 3, 1, 16, 1, 151, 3, 1, 26, 2, 151, 3, 1, 11, 1], 3],
    ['text.setFontFamily("")', null],
    ['text.setFontFamily("Sans")', [151, 3, 2, 7, ...str('Sans')]],
    ['text.setText("h\\u00e9")', [151, 3, 1, 10, ...str('hé')]],
    ['text.setText(undefined)', [151, 3, 1, 10, 0]],
    ['text.setTextFlow([{ text: "ab" }, { text: "c", style: { textColor: 0xff, bold: false, underline: true, fontFamily: "X" } }])',
      [151, 3, 13, 27, 2, 0, ...str('ab'), 1, 0xff, u32(-1), f32(-1), f32(-1), 0, u32(-1), 1, ...str('X'), ...str('c')]],
    ['text.setIsTyping(true); NDO.disposeTextData({ $nativeDisplayObject: text })', [137, 3, 1, 149, 3], 2],
    // Textures: the frame values (for the node itself) before the texture, then the scale-9 grid.
    ['node.setTexture(texture(bitmapData, { x: 1, y: 2, width: 3, height: 4 }))',
      [...TEX, 168, 1, 1, 124, 1, f32(1), f32(2), f32(3), f32(4)], 3],
    ['node.setTexture(texture(emptyData))', [168, 1, 0]],
    ['node.setTexture(null)', [168, 1, 0]],
    ['node.setBitmapDataToMesh(texture(bitmapData)); node.setBitmapDataToParticle(null)', [...TEX, 169, 1, 1, 170, 1, 0], 3],
    ['node.setDataToBitmapNode(0, texture(bitmapData), [1,2,3,4,5,6,7,8,9,10, 11,12,13,14,15,16,17,18,19,20, 21])',
      [...TEX, 171, 1, 1, 2, ...[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20].map(f32)], 2],
    ['node.setDataToMesh([0, 1, 2, 3], new Uint16Array([0, 1]), [0.5])',
      [144, 1, 4, 0, f32(1), f32(2), f32(3), 146, 1, 2, 0, f32(1), 145, 1, 1, f32(0.5)], 3],
    ['node.setParticleConfig([1, 2]); node.setStopToParticle(1); node.setStartToParticle([])',
      [901, 1, 2, f32(1), f32(2), 903, 1, 1, 904, 1, 0], 3],
    // Bitmap-data sources, told apart by their first member.
    ['NDO.setSourceToNativeBitmapData(bitmapData, null)', [166, 1, u32(-1)]],
    ['NDO.setSourceToNativeBitmapData(bitmapData, image)', [166, 1, 0, 42]],
    ['NDO.setSourceToNativeBitmapData(bitmapData, new velto_native.NativeRenderSurface(null, 4, 4, false))', [166, 1, 1, 1]],
    ['NDO.setSourceToNativeBitmapData(bitmapData, emptyData)', [166, 1, 3, 2]],
    ['NDO.setSourceToNativeBitmapData(bitmapData, new ArrayBuffer(4))', null],
    ['NDO.disposeNativeBitmapData(emptyData)', [172, 2]],
  ];
  for (const [code, words, commands = 1] of cases) {
    env.events.length = 0;
    env.run(code);
    env.run('velto_native.updateNativeRender()');
    const flushes = env.events.filter((e) => e[0] === 'nrUpdate');
    const expected = words === null ? [] : [['nrUpdate', commands, 2 + words.length, ...words]];
    assert.deepStrictEqual(flushes, expected, code);
  }
  assert.deepStrictEqual(env.errors, []);
});

test('custom uniforms send what changes, numbered as the names were sent', async (t) => {
  const env = await writerEnv(t);
  env.run(SCENE + 'NDO.setDataToFilter(custom); velto_native.updateNativeRender();');
  const cases = [
    // 173's doubles also start at an even word: at word 2 the four fixed words end at 6, no pad.
    ['custom.uniforms.a = 2', [173, 4, 0, 1, ...f64(2)]],
    // After a three-word command the next 173 starts at word 5 and pads.
    ['node.setX(1); custom.uniforms.a = 3', [101, 1, f32(1), 173, 4, 0, 1, 0, ...f64(3)], 2],
    ['custom.uniforms.m[1] = 5', [173, 4, 2, 2, ...f64(1), ...f64(5)]],
    ['custom.uniforms.m[1] = 5', null],
    ['custom.uniforms.m = [7, 8, 9]', [173, 4, 2, 3, ...f64(7), ...f64(8), ...f64(9)]],
    // Objects and other values are kept without a command.
    ['custom.uniforms.v = { x: 4 }; custom.uniforms.on = false', null],
  ];
  for (const [code, words, commands = 1] of cases) {
    env.events.length = 0;
    env.run(code);
    env.run('velto_native.updateNativeRender()');
    const flushes = env.events.filter((e) => e[0] === 'nrUpdate');
    const expected = words === null ? [] : [['nrUpdate', commands, 2 + words.length, ...words]];
    assert.deepStrictEqual(flushes, expected, code);
  }
  assert.strictEqual(env.run('custom.uniforms.m[2] + custom.$uniforms.v.x + String(custom.uniforms.on)'), '13false');
  assert.strictEqual(env.run('custom.uniforms.a === custom.$uniforms.a && custom.uniforms.m.length'), 3);
  // Prepared once: a second setDataToFilter keeps the same object.
  assert.strictEqual(env.run('var u = custom.uniforms; NDO.setDataToFilter(custom); u === custom.uniforms'), true);
  // Only custom filters get one.
  assert.strictEqual(env.run('NDO.setDataToFilter(colour); colour.uniforms'), undefined);
});

test('the buffer flushes before a command that would not fit and refuses one longer than itself', async (t) => {
  const env = await writerEnv(t);
  env.run(SCENE);
  // setParticleConfig of n values is 3 + n words: leave 10 words free.
  env.events.length = 0;
  env.run(`node.setParticleConfig(new Float32Array(${WORDS - 2 - 3 - 10}));
           node.setDrawRect(1, 2, 3, 4);   // 6 words: fits, 4 left
           node.setMatrix(1, 0, 0, 1, 0, 0);  // 8 words: flushes first`);
  let flushes = env.events.filter((e) => e[0] === 'nrUpdate');
  assert.strictEqual(flushes.length, 1);
  assert.deepStrictEqual(flushes[0].slice(0, 3), ['nrUpdate', 2, WORDS - 4]);
  assert.deepStrictEqual(flushes[0].slice(-6), [156, 1, f32(1), f32(2), f32(3), f32(4)]);
  env.events.length = 0;
  env.run('velto_native.updateNativeRender()');
  assert.deepStrictEqual(env.events, [['nrUpdate', 1, 10, 125, 1, f32(1), 0, 0, f32(1), 0, 0]]);

  // A command that exactly fills the buffer is written; one word more is refused with the
  // framework's error and nothing is written, not even a flush of what waits.
  env.events.length = 0;
  env.run(`node.setX(1); node.setParticleConfig(new Float32Array(${WORDS - 4}));`);
  assert.deepStrictEqual(env.events, []);
  assert.strictEqual(env.errors.length, 1);
  assert.match(env.errors[0], /799999 words/);
  env.run(`node.setParticleConfig(new Float32Array(${WORDS - 5}))`);
  flushes = env.events.filter((e) => e[0] === 'nrUpdate');
  assert.deepStrictEqual(flushes.map((e) => e.slice(0, 5)), [['nrUpdate', 1, 5, 101, 1]]);
  env.events.length = 0;
  env.run('velto_native.updateNativeRender()');
  assert.deepStrictEqual(env.events.map((e) => e.slice(0, 6)), [['nrUpdate', 1, WORDS, 901, 1, WORDS - 5]]);

  // Text and the 64-bit runs count their words the same way: a string that cannot fit is refused.
  env.errors.length = 0;
  env.events.length = 0;
  env.run(`text.setText("x".repeat(${(WORDS - 6) * 4}))`);
  assert.strictEqual(env.errors.length, 1);
  env.run(`text.setText("x".repeat(${(WORDS - 6) * 4 - 1})); velto_native.updateNativeRender()`);
  assert.deepStrictEqual(env.events.map((e) => e.slice(0, 7)), [['nrUpdate', 1, WORDS, 151, 3, WORDS - 6, 10]]);
  // A 175 that fills the buffer exactly once its pad is counted.
  env.events.length = 0;
  env.run(`var big = filter('custom', { $uniforms: { m: new Float64Array(${(WORDS - 2 - 3 - 1) / 2 - 1}) } });
           NDO.setDataToFilter(big); velto_native.updateNativeRender();`);
  assert.deepStrictEqual(env.events.filter((e) => e[0] === 'nrUpdate').map((e) => e.slice(0, 7)),
    [['nrUpdate', 1, 8, 174, 5, 4, 0], ['nrUpdate', 1, WORDS, 175, 5, (WORDS - 6) / 2, 0]]);
  assert.strictEqual(env.errors.length, 1);
});

test('the framework hooks: activation, module callbacks, the particle tick and the render buffer', async (t) => {
  const env = await writerEnv(t);
  env.run(`var order = [];
           velto_native.addModuleCallback(function () { order.push(this.name); }, { name: 'first' });
           velto_native.addModuleCallback(function () { order.push(this.name); }, { name: 'second' });`);
  assert.strictEqual(env.run('velto_native.nativeRenderActive'), false);
  assert.strictEqual(env.run('velto_native.nrABIVersion + velto_native.nrMinVeltoVersion + velto_native.nrParticleABIVersion'), '55.2.141');
  assert.strictEqual(env.run('velto_native.forHitTest'), false);
  // Nothing waits: updateNativeRender activates but hands nothing over.
  env.run('velto_native.updateNativeRender(); velto_native.initNativeRender(); velto_native.initNativeRender()');
  assert.deepStrictEqual(env.events, [['nrInit']]);
  assert.strictEqual(env.run('velto_native.nativeRenderActive && order.join()'), 'first,second');

  // The framework's ticks advance the particle systems by the time since the previous tick,
  // starting from the timer at activation; the tick never asks for a redraw.
  assert.strictEqual(env.ticks.length, 1);
  const [tick] = env.ticks[0];
  assert.strictEqual(tick(1016), false);
  assert.strictEqual(tick(1050), false);
  assert.deepStrictEqual(env.events.slice(1), [['nrUpdateCallbackList', 16], ['nrUpdateCallbackList', 34]]);

  env.events.length = 0;
  env.run(`var surface = new velto_native.NativeRenderSurface({}, 8, 9, false);
           var root = new velto_native.NativeRenderSurface({}, undefined, undefined, true);
           velto_native.rootWebGLBuffer = { width: 320, height: 480 };
           velto_native.activateBuffer({ surface: surface, width: 64, height: 32 });
           velto_native.activateBuffer(null);
           surface.resize(3, 4);
           var armature = velto_native.nrCreateArmatureDisplay();
           var data = new velto_native.NativeBitmapData();`);
  assert.deepStrictEqual(env.events, [['NativeRenderBuffer'], ['nrActiveBuffer', 1, 64, 32], ['nrActiveBuffer', 0, 320, 480],
    ['NrNode', 14], ['NativeBitmapData']]);
  assert.strictEqual(env.run('[root.width, root.height, root.$nrRenderTextureId, surface.width, surface.$nrRenderTextureId].join()'),
    '1,1,0,3,1');
  assert.strictEqual(env.run('armature.id === 1 && data.$id === 1 && data instanceof velto_native.NativeBitmapData'), true);
  // Compressed data goes straight to the bitmap data, after what was written has run.
  env.events.length = 0;
  env.run(`armature.setX(1);
           velto_native.NativeDisplayObject.setSourceToNativeBitmapData({ $nativeBitmapData: data },
             { glInternalFormat: 0x8D64, byteArray: 'bytes', width: 4, height: 8, level: 0 });`);
  assert.deepStrictEqual(env.events, [['nrUpdate', 1, 5, 101, 1, f32(1)], ['addCompressTextureData', 1, 'bytes', 4, 8, 0, 0x8D64]]);
  // A source it cannot name (the root surface's id 0 does not count) is the framework's error.
  env.events.length = 0;
  env.run('velto_native.NativeDisplayObject.setSourceToNativeBitmapData({ $nativeBitmapData: data }, root); velto_native.updateNativeRender()');
  assert.deepStrictEqual(env.events, []);
  assert.deepStrictEqual(env.errors, ['-----bitmapData source error-----']);

  // Fonts registered while the display list is active reach its text too.
  env.run('velto.registerFontMapping("Title", "fonts/title.ttf")');
  assert.deepStrictEqual(env.events, [['nrSetCustomFont', 'Title', 'fonts/title.ttf']]);
  env.run('armature.setCustomData({}); armature.addCallBack("x", function () {})');
  assert.strictEqual(env.consoleLines.filter((l) => l[0] === 'warn').length, 1);
});

test('without nativeRender the module adds nothing', async (t) => {
  const env = await writerEnv(t, { nativeRender: false });
  for (const name of ['NativeDisplayObject', 'NativeRenderSurface', 'nrCreateArmatureDisplay', 'initNativeRender',
    'updateNativeRender', 'activateBuffer', 'nativeRenderActive']) {
    assert.strictEqual(env.run(`'${name}' in velto_native`), false, name);
  }
  env.run('velto.registerFontMapping("Title", "fonts/title.ttf")');
  assert.deepStrictEqual(env.events, []);
});
