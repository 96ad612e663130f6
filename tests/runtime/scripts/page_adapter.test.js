// The page adapter's pure-script parts under Node: location parsing and setters, the event
// core, the empty page's document and the mode-0 globals; and the build's joining of its module
// files.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { makeSandbox } = require('./adapter_sandbox');

function run(env, code) {
  return require('node:vm').runInContext(code, env.sandbox);
}

test('location parts and setters', async (t) => {
  const env = await makeSandbox();
  t.after(env.stopTimers);
  const cases = [
    ['http://h.example:81/a/b.html?q=1#frag', 'http:|h.example:81|h.example|81|/a/b.html|?q=1|#frag|http://h.example:81'],
    ['https://h.example', 'https:|h.example|h.example||/||||https://h.example'.replace('||||', '|||'),],
    ['file:///data/index.html', 'file:||||/data/index.html|||file://'],
    ['', '||||/|||'],
  ];
  for (const [url, expected] of cases) {
    env.native.launch(url);
    const got = run(env, "[location.protocol, location.host, location.hostname, location.port, location.pathname, location.search, location.hash, location.origin].join('|')");
    assert.strictEqual(got, expected, url);
    assert.strictEqual(run(env, 'location.href'), url);
  }
  env.native.launch('http://h.example:81/a/b.html?q=1#frag');
  const setters = [
    ["location.search = 'z=2'", 'http://h.example:81/a/b.html?z=2'],
    ["location.pathname = 'c.html'", 'http://h.example:81/c.html?q=1'],
    ["location.host = 'o.example'", 'http://o.example/a/b.html?q=1'],
    ["location.hostname = 'o.example'", 'http://o.example:81/a/b.html?q=1'],
    ["location.port = ''", 'http://h.example/a/b.html?q=1'],
    ["location.protocol = 'https:'", 'https://h.example:81/a/b.html?q=1'],
    ["location.href = 'http://x/'", 'http://x/'],
  ];
  for (const [code, url] of setters) {
    env.calls.length = 0;
    run(env, code);
    assert.deepStrictEqual(env.calls, [['reload', url]], code);
  }
  env.calls.length = 0;
  run(env, "location.protocol = 'ftp'; location.reload();");
  assert.deepStrictEqual(env.calls, [['reload', '']]);
  assert.strictEqual(run(env, 'location.href'), 'http://h.example:81/a/b.html?q=1#frag');
});

test('event core', async (t) => {
  const env = await makeSandbox();
  t.after(env.stopTimers);
  const out = run(env, `
    var log = [];
    function f(e) { log.push('f:' + e.type + ':' + (e.target === window)); }
    var obj = { handleEvent: function (e) { log.push('obj:' + (this === obj)); } };
    addEventListener('x', f);
    addEventListener('x', f);            // twice is twice
    addEventListener('x', obj);
    addEventListener('x', null);         // ignored
    addEventListener('x', function () { removeEventListener('x', obj); log.push('remover'); });
    dispatchEvent(new Event('x'));
    removeEventListener('x', f);         // the first equal entry only
    dispatchEvent(new Event('x'));
    var ce = document.createEvent('CUSTOMEVENT');
    ce.initCustomEvent('named');
    log.push(ce instanceof CustomEvent, ce instanceof Event, ce.type, document.createEvent('Events') instanceof CustomEvent);
    log.join(' ');
  `);
  assert.strictEqual(out, 'f:x:true f:x:true obj:true remover f:x:true remover true true named false');
  run(env, "dispatchEvent(new Event('error', { message: 'm' }))");
  assert.deepStrictEqual(env.consoleLines.at(-1).slice(0, 2), ['error', 'unhandled error event']);
  assert.strictEqual(run(env, "(function () { try { addEventListener('y', 'text'); } catch (e) { return e.message; } })()"), 'TypeError: Type error');
  // onError: window.onerror gets the parts, listeners get the record.
  const err = run(env, `
    var seen = [];
    window.onerror = function (m, s, l, c, e) { seen.push([m, s, l, c, e && e.message].join(',')); };
    addEventListener('error', function (e) { seen.push('listener:' + e.message + ':' + e.filename + ':' + e.lineno); });
    velto_native.onError({ message: 'boom', sourceURL: 'game.js', line: 3, column: 7 });
    seen.join(' | ');
  `);
  assert.strictEqual(err, 'boom,game.js,3,7,boom | listener:boom:game.js:3');
});

test('the empty page and the globals of mode 0', async (t) => {
  const env = await makeSandbox();
  t.after(env.stopTimers);
  assert.strictEqual(run(env, "[document.readyState, document.body, document.getElementById('a'), document.querySelector('canvas'), document.getElementsByTagName('div').length, document.querySelectorAll('p').item(0), document.cookie].join('|')"), 'loading||||0||');
  assert.strictEqual(run(env, '[innerWidth, innerHeight, devicePixelRatio, screen.availWidth, navigator.appVersion, navigator.vendor].join()'), '320,480,2,320,5.0 (Velto),Velto Technology Inc.');
  assert.strictEqual(run(env, 'getSystemInfo().brand + velto_native.getSystemInfo().brand'), 'xx');
  env.calls.length = 0;
  run(env, "ExternalInterface.call('buy', { id: 3 }); velto.ExternalInterface = { call: function (n, v) { velto_native.sendInfoToPlugin(n + '=' + v); } }; closeLoadingView(); alert('hi')");
  assert.deepStrictEqual(env.calls, [
    ['sendInfoToPlugin', '{"functionName":"buy","value":{"id":3}}'],
    ['sendInfoToPlugin', '@veltoCustomGameStarted=1'],
    ['alert', 'hi'],
  ]);
  run(env, 'velto_native.receivedPluginInfo = function (m) { velto_native.got(m); }; velto_native.invokeCallback("msg")');
  assert.deepStrictEqual(env.calls.at(-1), ['got', 'msg']);
  // addCallback goes to the framework's; without one, a single warning names the callback.
  const warnings = () => env.consoleLines.filter((l) => l[0] === 'warn');
  run(env, "delete velto.ExternalInterface; ExternalInterface.addCallback('loginCallBack', function () {})");
  assert.strictEqual(warnings().length, 1);
  assert.match(warnings()[0][1], /^ExternalInterface\.addCallback\("loginCallBack"\): the page has no velto\.ExternalInterface\.addCallback/);
  run(env, "velto.ExternalInterface = { addCallback: function (n, f) { velto_native.added(n, f()); } }; ExternalInterface.addCallback('loginCallBack', function () { return 'fn'; })");
  assert.deepStrictEqual(env.calls.at(-1), ['added', 'loginCallBack', 'fn']);
  assert.strictEqual(warnings().length, 1);

  // nativeLoadArchive: a downloaded package is opened; a failure names its code.
  env.calls.length = 0;
  run(env, "var got = []; nativeLoadArchive('http://x/p.zip', { success: function () { got.push('ok'); }, error: function (c) { got.push('error:' + c); } });");
  const [name, url, callbacks] = env.calls[0];
  assert.deepStrictEqual([name, url], ['loadResource', 'http://x/p.zip']);
  // The archive is checked on a worker: its answer comes through the callbacks it is given.
  callbacks.onHeader('{}', 200);
  callbacks.onSuccess('http://x/p.zip', '/cache/p.zip');
  assert.strictEqual(run(env, "got.join(' ')"), '');
  const [archiveCall, archivePath, archiveCallbacks] = env.calls[1];
  assert.deepStrictEqual([archiveCall, archivePath], ['loadArchive', '/cache/p.zip']);
  archiveCallbacks.onError('archive /cache/p.zip refused: it is not a zip archive');
  archiveCallbacks.onSuccess();
  callbacks.onError('{"url":"http://x/p.zip","code":404}');
  assert.strictEqual(run(env, "got.join(' ')"), 'error:undefined ok error:404');
  assert.deepStrictEqual(env.consoleLines.at(-1), ['log', 'Downloading http://x/p.zip FAILED. errorCode: 404']);
  // A server's error page arrives as a body too: it is the failure, never opened as an archive.
  env.calls.length = 0;
  run(env, "got = []; nativeLoadArchive('http://x/q.zip', { success: function () { got.push('ok'); }, error: function (c) { got.push('error:' + c); } });");
  env.calls[0][2].onHeader('{}', 404);
  env.calls[0][2].onSuccess('http://x/q.zip', '/cache/q.zip');
  assert.strictEqual(env.calls.length, 1);
  assert.strictEqual(run(env, "got.join(' ')"), 'error:404');
  assert.deepStrictEqual(env.consoleLines.at(-1), ['log', 'Downloading http://x/q.zip FAILED. errorCode: 404']);

  const mode1 = await makeSandbox({ mode: 2 });
  t.after(mode1.stopTimers);
  assert.strictEqual(run(mode1, 'typeof ExternalInterface + typeof getSystemInfo + typeof velto'), 'undefinedundefinedobject');
});

test('the build joins the listed modules in order and refuses a list that misses a file', async () => {
  const fs = require('node:fs');
  const os = require('node:os');
  const path = require('node:path');
  const { pathToFileURL } = require('node:url');
  const { scripts } = require('./adapter_sandbox');
  const { joinPageAdapter } = await import(pathToFileURL(path.join(scripts, 'bundle.mjs')).href);
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'velto-adapter-'));
  try {
    const folder = path.join(root, 'page_adapter');
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, 'a.js'), 'var a = 1;\n');
    fs.writeFileSync(path.join(folder, 'b.js'), 'var b = a + 1;\n');
    const cases = [
      ['# comment\nb.js\n\na.js\n', null],
      ['a.js\n', /does not list b\.js/],
      ['a.js\nb.js\na.js\n', /a\.js is listed twice/],
      ['a.js\n b.js\n', /" b\.js" is not a module file name/],
      ['a.js\nb.js\nc.js\n', /ENOENT/],
    ];
    for (const [list, error] of cases) {
      fs.writeFileSync(path.join(folder, 'modules.txt'), list);
      if (error) {
        assert.throws(() => joinPageAdapter(root), error, list);
        continue;
      }
      const text = joinPageAdapter(root);
      assert.ok(text.indexOf('var b = a + 1;') < text.indexOf('var a = 1;'), text);
      // One function over the global object, with velto_native at hand for every module.
      const sandbox = { velto_native: { marker: 7 } };
      require('node:vm').runInNewContext(text.replace('})(this);', 'global.seen = native.marker + \':\' + typeof a;\n})(this);'), sandbox);
      assert.strictEqual(sandbox.seen, '7:number');
      assert.strictEqual(sandbox.a, undefined);
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('absolute positions of styled elements', async (t) => {
  const env = await makeSandbox({ expose: ['style'] });
  t.after(env.stopTimers);
  // Elements as the DOM gives them to the style module: a style each, a parent chain.
  const got = run(env, `
    var style = adapterModules.style;
    function element(parent) { return style.attach({ parentNode: parent || null }); }
    function at(e) { var p = style.absolutePosition(e); return [p.x, p.y, p.scaleX, p.scaleY].join(); }
    var out = [];
    // Its own scale applies to what its descendants add, not to its own offsets.
    var parent = element(); parent.style.left = '5px';
    var child = element(parent); child.style.left = '10'; child.style.transform = 'scale(2, 2)';
    out.push(at(child));
    var grandchild = element(child); grandchild.style.left = 3; grandchild.style.top = 4;
    out.push(at(grandchild));
    // Placed by its right edge inside a parent 200 wide.
    var box = element(); box.style.width = 200;
    var right = element(box); right.style.right = 10; right.style.width = 50;
    out.push(at(right));
    // By its bottom edge (100 - 20 - 10), doubled by the scale above it; 0 is a set edge.
    var tall = element(); tall.style.height = 100; tall.style.transform = 'scale(1, 2)';
    var low = element(tall); low.style.bottom = 10; low.style.height = 20;
    out.push(at(low));
    var zero = element(box); zero.style.left = 0; zero.style.right = 10; zero.style.width = 50;
    out.push(at(zero));
    // A matrix's offsets are added after the edges.
    var moved = element(); moved.style.left = 1; moved.style.transform = 'matrix(1, 0, 0, 1, 7, 9)';
    out.push(at(moved));
    out.join(' | ');
  `);
  assert.strictEqual(got, '15,0,2,2 | 21,8,2,2 | 140,0,1,1 | 0,140,1,2 | 0,0,1,1 | 8,9,1,1');
});
