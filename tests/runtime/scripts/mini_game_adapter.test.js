// The mini-game adapter's frame under Node: the host protocol and host objects, callback-style
// results, the launch, the module loader and touches, over the velto_native shim.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const vm = require('node:vm');
const { makeSandbox } = require('./adapter_sandbox');

// A mini-game sandbox over an in-memory package: fs.readFile answers synchronously from files.
async function makeGame(options = {}) {
  const files = options.files || {};
  let sandbox = null;
  const env = await makeSandbox({
    mode: options.mode || 1,
    miniGame: true,
    expose: options.expose,
    rows: {
      fs: {
        readFile(file, callbacks, encoding, async) {
          assert.strictEqual(async, false);
          if (Object.prototype.hasOwnProperty.call(files, file)) callbacks.onSuccess(files[file]);
          else callbacks.onError('no such file');
        },
        toDiskPath: (p) => (String(p).startsWith('http') ? '' : '/disk/' + p),
        downloadFile(url, path, headers, callbacks) { callbacks.onSuccess('/disk/tmp/dl.png', 'tmp://dl.png'); },
      },
      requireSource: (text, url) => vm.runInContext(text, sandbox, { filename: url }),
      getOption: (key) => (key === 'wx.launchOptions' ? '{"scene":1001}' : null),
      ...options.rows,
    },
  });
  sandbox = env.sandbox;
  env.files = files;
  env.run = (code) => vm.runInContext(code, sandbox);
  // Values of the sandbox's realm, as this realm's.
  env.json = (code) => JSON.parse(vm.runInContext(`JSON.stringify(${code})`, sandbox));
  // What the adapter sent to the host: [functionName, parsed value].
  env.sent = () => env.calls.filter((c) => c[0] === 'sendInfoToPlugin').map((c) => {
    const record = JSON.parse(c[1]);
    return [record.functionName, record.value === '' ? '' : JSON.parse(record.value)];
  });
  env.fromHost = (functionName, value) => env.native.invokeCallback(JSON.stringify({ functionName, value: JSON.stringify(value) }));
  // Timers run on Node's: until done () answers true (bounded).
  env.until = async (done) => {
    for (let i = 0; i < 400 && !done(); i++) await new Promise((resolve) => setTimeout(resolve, 5));
  };
  return env;
}

test('host requests settle once: success or fail, then complete, then one destroy', async (t) => {
  const env = await makeGame();
  t.after(env.stopTimers);
  env.run(`
    var seen = [];
    function record(kind) { return function (r) { seen.push(kind + ' ' + r.errMsg); }; }
    wx.showToast({ title: 'hi', success: record('success'), fail: record('fail'), complete: record('complete') });
    wx.showModal({ title: 'q', success: record('success'), fail: record('fail'), complete: record('complete') });
    wx.login({ complete: record('complete') });
  `);
  assert.deepStrictEqual(env.sent(), [
    ['RTObjCreate', { type: 'ShowToast@', obj: 1, data: { title: 'hi' } }],
    ['RTObjCreate', { type: 'ShowModal@', obj: 2, data: { title: 'q' } }],
    ['RTObjCreate', { type: 'Login@', obj: 3, data: {} }],
  ]);
  env.fromHost('RTObjMsg', { obj: 1, cmd: 'success', data: {} });
  env.fromHost('RTObjMsg', { obj: 1, cmd: 'fail', data: {} });        // destroyed: ignored
  env.fromHost('RTObjMsg', { obj: 2, cmd: 'fail', data: { errMsg: 'showModal:fail cancel' } });
  env.fromHost('RTObjMsg', { obj: 3, cmd: 'success', data: 5 });      // not an object
  env.fromHost('RTObjMsg', { obj: 99, cmd: 'success', data: {} });    // no such object
  env.fromHost('SomethingElse', { obj: 3 });
  assert.deepStrictEqual(env.json('seen'), [
    'success showToast:ok', 'complete showToast:ok',
    'fail showModal:fail cancel', 'complete showModal:fail cancel',
    'complete login:ok',
  ]);
  assert.deepStrictEqual(env.sent().slice(3), [
    ['RTObjDestroy', { obj: 1 }], ['RTObjDestroy', { obj: 2 }], ['RTObjDestroy', { obj: 3 }],
  ]);
});

test('global events from the host, with and without an id', async (t) => {
  const env = await makeGame({ expose: ['globalEvents'] });
  t.after(env.stopTimers);
  env.fromHost('RTGlobalEvent', { cmd: 'shareAppMessage', data: {}, id: 7 });
  env.run(`
    var got = [];
    wx.onShareAppMessage(function (d) { got.push(d.n); return { title: 't' + d.n }; });
    wx.onShareAppMessage(function () { throw new Error('x'); });
    wx.onAudioInterruptionBegin(function (d) { got.push('begin ' + d.n); });
  `);
  env.fromHost('RTGlobalEvent', { cmd: 'shareAppMessage', data: { n: 1 }, id: 8 });
  env.fromHost('RTGlobalEvent', { cmd: 'AudioInterruptionBegin', data: { n: 2 } });
  assert.deepStrictEqual(env.sent(), [
    ['RTGlobalCallback', { cmd: 'shareAppMessage', id: 7, ret: [] }],
    ['RTGlobalCallback', { cmd: 'shareAppMessage', id: 8, ret: [{ title: 't1' }, null] }],
  ]);
  assert.strictEqual(env.run('got.join()'), '1,begin 2');
  // Misuse of an event table throws the adapter's texts.
  for (const [code, message] of [
    ['wx.onShow(1)', 'on only accepts instances of Function'],
    ['wx.offShow(1)', 'off only takes instances of Function'],
    ['globalEvents.on(function () {}, function () {})', 'event type undefined'],
  ]) {
    assert.throws(() => env.run(code.replace('globalEvents', 'adapterModules.globalEvents')), { message }, code);
  }
});

test('ads: shows wait for or need a load, loads are refused while shown', async (t) => {
  const env = await makeGame({ expose: ['globalEvents'] });
  t.after(env.stopTimers);
  env.run(`
    var log = [];
    function watch(p, label) { p.then(function () { log.push(label + ' ok'); }, function (e) { log.push(label + ' ' + (e && e.errMsg)); }); }
    var video = wx.createRewardedVideoAd({ adUnitId: 'v1' });
    var same = wx.createRewardedVideoAd({ adUnitId: 'v2' }) === video;
    watch(video.load(), 'pending load');
    watch(video.show(), 'early show');
    var banner = wx.createBannerAd({ adUnitId: 'b1', style: { left: 5, width: 300 } });
    banner.onLoad(function () { log.push('banner onLoad'); });
    var pendingShow = banner.show();
    var sameShow = banner.show() === pendingShow;
    watch(pendingShow, 'banner show');
    banner.style.left = 5;
    banner.style.top = 9;
  `);
  assert.strictEqual(env.run('same && sameShow'), true);
  env.fromHost('RTObjMsg', { obj: 1, cmd: 'load', data: {} });
  env.fromHost('RTObjMsg', { obj: 2, cmd: 'load', data: {} });
  await env.until(() => env.json('log').length === 4);
  env.run(`
    watch(video.show(), 'loaded show');
    video.load().then(null, function (e) { log.push('load while shown ' + e.errMsg); });
  `);
  env.fromHost('RTObjMsg', { obj: 1, cmd: 'close', data: {} });
  env.run(`
    var banner2 = wx.createBannerAd({ adUnitId: 'b2' });
    var late = banner2.show();
    late.then(null, function (e) { log.push('banner2 ' + e.errMsg); });
    var inter = wx.createInterstitialAd({ adUnitId: 'i1' });
    inter.destroy();
    inter.show().then(null, function () { log.push('destroyed show rejected'); });
    log.push('frozen ' + Object.isFrozen(banner));
    banner.show = null;
  `);
  env.fromHost('RTObjMsg', { obj: 3, cmd: '_error', data: { errMsg: 'no fill' } });
  await env.until(() => env.json('log').length === 9);
  assert.deepStrictEqual(env.json('log').sort(), [
    'banner onLoad', 'banner show ok', 'banner2 no fill', 'destroyed show rejected',
    'early show no advertisement data available, please invoke load()', 'frozen true',
    "load while shown can't invoke load() while video-ad is showed", 'loaded show ok', 'pending load ok',
  ]);
  const sent = env.sent();
  assert.deepStrictEqual(sent.slice(0, 4), [
    ['RTObjCreate', { type: 'RewardedVideoAd', obj: 1, data: { adUnitId: 'v1' } }],
    ['RTObjMsg', { obj: 1, cmd: 'load', data: {} }],
    ['RTObjCreate', { type: 'BannerAd', obj: 2, data: { adUnitId: 'b1', style: { left: 5, top: 0, width: 300, height: 0 } } }],
    ['RTObjMsg', { obj: 2, cmd: 'style', data: { prop: 'top', value: 9 } }],
  ]);
  const rest = sent.slice(4).map((s) => JSON.stringify(s));
  assert.deepStrictEqual(rest, [
    ['RTObjMsg', { obj: 2, cmd: 'show', data: {} }],             // the pending show, once
    ['RTObjMsg', { obj: 1, cmd: 'show', data: {} }],
    ['RTObjMsg', { obj: 1, cmd: 'load', data: {} }],             // loaded again after the close
    ['RTObjCreate', { type: 'BannerAd', obj: 3, data: { adUnitId: 'b2', style: { left: 0, top: 0, width: 0, height: 0 } } }],
    ['RTObjCreate', { type: 'InterstitialAd', obj: 4, data: { adUnitId: 'i1' } }],
    ['RTObjMsg', { obj: 4, cmd: 'load', data: {} }],
    ['RTObjDestroy', { obj: 4 }],
  ].map((s) => JSON.stringify(s)));
  assert.ok(env.consoleLines.some((l) => l[0] === 'error' && l[1] === 'try to set readonly' && l[2] === 'show'));
});

test('callback-style results and the text parameter check', async (t) => {
  const env = await makeGame({ expose: ['callbackResult', 'checkString', 'checkObject'] });
  t.after(env.stopTimers);
  const cases = [
    ['callbackResult("getX", o, true, "getX")', 'success', 'getX:ok'],
    ['callbackResult("getX", o, false, "getX:fail boom")', 'fail', 'getX:fail boom:fail'],
    ['callbackResult("getX", o, true, 5)', 'success', 'getX:ok'],
    ['callbackResult("getX", o, false, { errMsg: "own" })', 'fail', 'own'],
    ['callbackResult("", o, false, {})', 'fail', 'fail'],
    ['checkString("readFile", o, "filePath", 3)', 'fail', 'parameter.filePath should be String instead of Number:fail'],
    ['checkObject("stat", o, "options", null)', 'fail', 'parameter.options should be Object instead of Null:fail'],
  ];
  for (const [call, kind, errMsg] of cases) {
    const got = env.run(`(function () {
      var seen = [];
      var o = { success: function (r) { seen.push('success ' + r.errMsg); }, fail: function (r) { seen.push('fail ' + r.errMsg); },
                complete: function (r) { seen.push('complete ' + r.errMsg); } };
      with (adapterModules) { ${call}; }
      return seen.join('|');
    })()`);
    assert.strictEqual(got, `${kind} ${errMsg}|complete ${errMsg}`, call);
  }
  assert.strictEqual(env.run('adapterModules.checkString("x", undefined, "a", "text")'), true);
});

test('launch in mode 1: velto_native goes, wx is read-only, game.js runs from the launcher', async (t) => {
  const env = await makeGame({
    files: { 'game.js': 'GameGlobal.ran = [typeof velto_native, typeof wx.customPromise, wx.env.USER_DATA_PATH, typeof sharedCanvas].join();' },
  });
  t.after(env.stopTimers);
  env.run('wx.onShow(function (o) { GameGlobal.shown = o.scene; }); var before = typeof wx.customPromise;');
  env.native.launch();
  assert.strictEqual(env.run('before'), 'function');
  assert.strictEqual(env.run('ran'), 'undefined,undefined,user://user,undefined');
  assert.strictEqual(env.run('shown'), 1001);
  assert.strictEqual(env.run('GameGlobal === this && typeof velto_native'), 'undefined');
  const login = env.run('wx.login');
  env.run('wx.login = null; wx.exitMiniProgram = 1;');
  assert.strictEqual(env.run('wx.login'), login);
  const errors = env.consoleLines.filter((l) => l[0] === 'error').map((l) => l.slice(1).join(' '));
  assert.deepStrictEqual(errors, ['try to set readonly login', 'try to set readonly exitMiniProgram']);

  // The game may close the runtime: success first, the host's message after.
  env.run('wx.exitMiniProgram({ success: function (r) { GameGlobal.exitMsg = r.errMsg; } });');
  await env.until(() => env.sent().length > 0);
  assert.strictEqual(env.run('exitMsg'), 'exitMiniProgram:ok');
  assert.deepStrictEqual(env.sent().slice(-1), [['exitRuntime', '']]);
});

test('the module loader: paths, cycles, and a missing file thrown to the caller', async (t) => {
  const env = await makeGame({
    files: {
      'game.js': `
        var a = require('./lib/a.js');
        GameGlobal.order = a.order;
        GameGlobal.cycle = a.bSawA;
        GameGlobal.fromRoot = require('/lib/b').name + ' ' + require('lib/../lib/./b.js').name;
        try { require('./missing'); } catch (e) { GameGlobal.missing = e.message; }
        GameGlobal.retry = function () { return require('./missing').value; };
        GameGlobal.up = require('./lib/deep/c').up;
      `,
      'lib/a.js': `exports.order = ['a']; exports.early = 'partial'; var b = require('./b'); exports.bSawA = b.sawA; exports.order.push('a done');`,
      'lib/b.js': `var a = require('./a'); exports.sawA = a.early + ' ' + (a.bSawA === undefined); exports.name = 'b';`,
      'lib/deep/c.js': `module.exports = { up: require('../../lib/b').name + require('../b').name };`,
    },
  });
  t.after(env.stopTimers);
  env.native.launch();
  assert.deepStrictEqual(env.json('order'), ['a', 'a done']);
  assert.strictEqual(env.run('cycle'), 'partial true');
  assert.strictEqual(env.run('fromRoot'), 'b b');
  assert.strictEqual(env.run('up'), 'bb');
  assert.strictEqual(env.run('missing'), 'module "missing.js" is not defined');
  // No record was kept: once the file is there it is evaluated.
  env.files['missing.js'] = 'exports.value = 42;';
  assert.strictEqual(env.run('retry()'), 42);
});

test('module names resolve as written', async (t) => {
  const env = await makeGame({ expose: ['resolveModule'] });
  t.after(env.stopTimers);
  const cases = [
    ['launcher', 'game.js', 'game'],
    ['s_pack', 'pack/game.js', 'pack/game'],
    ['a/b/c', './d', 'a/b/d'],
    ['a/b/c', '../d.js', 'a/d'],
    ['a/b/c', '/x//y/./z', 'x/y/z'],
    ['a', '../../x', '../../x'],
    ['a/b', '../../x', '../x'],
  ];
  for (const [from, name, id] of cases) {
    assert.strictEqual(env.run(`adapterModules.resolveModule(${JSON.stringify(from)}, ${JSON.stringify(name)})`), id, `${from} + ${name}`);
  }
});

test('touches become global events with the active touches in identifier order', async (t) => {
  for (const mode of [1, 2]) {
    const env = await makeGame({ mode });
    t.after(env.stopTimers);
    env.run(`
      var events = [];
      function note(e) { events.push([e.type, e.touches.map(function (t) { return t.identifier; }).join(','),
                                      e.changedTouches.map(function (t) { return t.identifier + '@' + t.clientX + ',' + t.pageY; }).join(';')].join(' ')); }
      wx.onTouchStart(note); wx.onTouchMove(note); wx.onTouchEnd(note); wx.onTouchCancel(note);
    `);
    env.native.onTouch(0, [7], [10], [20]);
    env.native.onTouch(0, [3], [30], [40]);
    env.native.onTouch(2, [7, 3], [11, 31], [21, 41]);
    env.native.onTouch(4, [0], [1], [1]);  // a click is no touch event
    env.native.onTouch(1, [7], [12], [22]);
    env.native.onTouch(3, [3], [32], [42]);
    assert.deepStrictEqual(env.json('events'), [
      'touchStart 7 7@10,20', 'touchStart 3,7 3@30,40', 'touchMove 3,7 7@11,21;3@31,41',
      'touchEnd 3 7@12,22', 'touchCancel  3@32,42',
    ], `mode ${mode}`);
    assert.deepStrictEqual(Object.keys(env.json('(function () { var r; wx.onTouchStart(function (e) { r = e.touches[0]; }); velto_native.onTouch(0, [1], [2], [3]); return r; })()')).sort(),
      ['clientX', 'clientY', 'identifier', 'pageX', 'pageY']);
  }
});

test('runtime callbacks become global events, each after the earlier definition', async (t) => {
  const env = await makeGame({
    mode: 2,
    rows: { textInput: { wxnotify() {} } },
    expose: ['onKeyboardHeight'],
  });
  t.after(env.stopTimers);
  env.run(`
    var got = [];
    function note(name) { return function (d) { got.push(name + ' ' + JSON.stringify(d)); }; }
    wx.onHide(note('hide')); wx.onWindowResize(note('resize'));
    wx.onError(function (d) { got.push('error ' + d.message + ' ' + (d.stack !== '')); });
    wx.onUnhandledRejection(function (d) { got.push('rejection ' + d.reason); });
    wx.onKeyboardInput(note('input')); wx.onKeyboardConfirm(note('confirm')); wx.onKeyboardComplete(note('complete'));
    adapterModules.onKeyboardHeight(function (h, code) { got.push('height ' + h + ' ' + code); });
    window.addEventListener('resize', function () { got.push('page resize ' + innerWidth); });
    window.onerror = function () { throw new Error('page handler fails'); };
  `);
  env.native.onPause();
  env.native.onResize(100, 50);
  env.native.onError(new Error('boom'));
  env.native.onUncaughtReject({}, 'why');
  const notify = env.native.textInput.wxnotify;
  notify(1, 260);
  notify(2, 'ab');
  notify(3, 'abc');
  notify(4, 'abc');
  assert.deepStrictEqual(env.json('got'), [
    'hide undefined', 'page resize 100', 'resize {"windowWidth":100,"windowHeight":50}',
    'error Error: boom true', 'rejection why', 'height 260 1', 'input {"value":"ab"}',
    'confirm {"value":"abc","inputId":0}', 'height 0 4', 'complete {"value":"abc"}',
  ]);
  // The page's failing error handler was logged and did not stop the event.
  assert.ok(env.consoleLines.some((l) => l[0] === 'error' && l[1] === 'onError'));
});

test('the update manager and buttons as host objects', async (t) => {
  const env = await makeGame();
  t.after(env.stopTimers);
  env.run(`
    var got = [];
    var manager = wx.getUpdateManager();
    var sameManager = wx.getUpdateManager() === manager;
    manager.onUpdateReady(function (d) { got.push('ready ' + d.v); });
    manager.applyUpdate();
    var button = wx.createUserInfoButton({ type: 'text', text: 'Go', withCredentials: true, style: { left: 3, color: '#fff' } });
    button.onTap(function (r) { got.push('tap ' + r.errMsg + ' ' + r.userInfo); });
    button.text = 'Go';
    button.text = 'Now';
    button.style.left = 4;
    button.image = 'img/b.png';
    var remote = wx.createGameClubButton({ image: 'https://example.org/i.png' });
    remote.show();
    remote.destroy();
    remote.hide();
  `);
  assert.strictEqual(env.run('sameManager'), true);
  env.fromHost('RTObjMsg', { obj: 1, cmd: 'ready', data: { v: 2 } });
  env.fromHost('RTObjMsg', { obj: 2, cmd: 'click', data: {} });
  env.fromHost('RTObjMsg', { obj: 4, cmd: 'success', data: { userInfo: 'u' } });
  assert.deepStrictEqual(env.json('got'), ['ready 2', 'tap ok u']);
  const style = { left: 3, top: undefined, color: '#fff' };
  assert.deepStrictEqual(env.sent().map((s) => JSON.stringify(s)), [
    ['RTObjCreate', { type: 'UpdateManager', obj: 1, data: {} }],
    ['RTObjMsg', { obj: 1, cmd: 'apply', data: {} }],
    ['RTObjCreate', { type: 'Button', obj: 2, data: { type: 'text', text: 'Go', image: '', style } }],
    ['RTObjMsg', { obj: 2, cmd: 'prop', data: { prop: 'text', value: 'Now' } }],
    ['RTObjMsg', { obj: 2, cmd: 'style', data: { prop: 'left', value: 4 } }],
    ['RTObjMsg', { obj: 2, cmd: 'prop', data: { prop: 'image', value: '/disk/img/b.png' } }],
    ['RTObjCreate', { type: 'Button', obj: 3, data: { image: '', style: {} } }],
    // A remote image is downloaded, and its local path goes to the host.
    ['RTObjMsg', { obj: 3, cmd: 'prop', data: { prop: 'image', value: '/disk/tmp/dl.png' } }],
    ['RTObjMsg', { obj: 3, cmd: 'show', data: {} }],
    ['RTObjDestroy', { obj: 3 }],
    ['RTObjCreate', { type: 'UserInfoButtonTap@', obj: 4, data: { withCredentials: true, lang: 'zh_CN' } }],
    ['RTObjDestroy', { obj: 4 }],
  ].map((s) => JSON.stringify(s)));
});

test('the build joins the mini-game list with the page adapter modules it names', async () => {
  const fs = require('node:fs');
  const os = require('node:os');
  const path = require('node:path');
  const { pathToFileURL } = require('node:url');
  const { scripts } = require('./adapter_sandbox');
  const { joinMiniGameAdapter } = await import(pathToFileURL(path.join(scripts, 'bundle.mjs')).href);
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'velto-mini-game-'));
  try {
    fs.mkdirSync(path.join(root, 'page_adapter'));
    fs.mkdirSync(path.join(root, 'mini_game'));
    fs.writeFileSync(path.join(root, 'page_adapter', 'shared.js'), 'var shared = 2;\n');
    fs.writeFileSync(path.join(root, 'mini_game', 'own.js'), 'var own = shared * 3;\n');
    const cases = [
      ['../page_adapter/shared.js\nown.js\n', null],
      ['own.js\n', /does not list|shared is not defined/],
      ['../page_adapter/shared.js\n', /does not list own\.js/],
      ['../other/shared.js\nown.js\n', /"\.\.\/other\/shared\.js" is not a module file name/],
      ['../page_adapter/missing.js\nown.js\n', /ENOENT/],
    ];
    for (const [list, error] of cases) {
      fs.writeFileSync(path.join(root, 'mini_game', 'modules.txt'), list);
      if (error) {
        assert.throws(() => new Function(joinMiniGameAdapter(root))(), error, list);
        continue;
      }
      const text = joinMiniGameAdapter(root);
      assert.match(text, /\/\/ ---- page_adapter\/shared\.js\n[^]*\/\/ ---- mini_game\/own\.js/);
      const sandbox = { velto_native: {} };
      vm.runInNewContext(text.replace('})(this);', 'global.seen = own;\n})(this);'), sandbox);
      assert.strictEqual(sandbox.seen, 6);
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
