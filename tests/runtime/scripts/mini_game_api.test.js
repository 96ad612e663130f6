// The wx members under Node, over recording stand-ins for the native rows: what wx.request,
// downloadFile and uploadFile hand the network (URL, method, headers, body) and what they answer;
// the file system manager's texts and checks; storage's JSON texts; the keyboard's batches; the
// sensors' one handler; sockets' states; audio events in later turns; and the member count.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const vm = require('node:vm');
const { makeSandbox } = require('./adapter_sandbox');

async function makeGame(t, rows = {}) {
  const env = await makeSandbox({ mode: 1, miniGame: true, rows });
  t.after(env.stopTimers);
  env.run = (code) => vm.runInContext(code, env.sandbox);
  env.json = (code) => JSON.parse(vm.runInContext(`JSON.stringify(${code})`, env.sandbox));
  env.settle = () => new Promise((resolve) => setTimeout(resolve, 25));
  env.run('var seen = []; function record(kind) { return function (r) { seen.push(kind + " " + JSON.stringify(r)); }; }' +
          'function both() { return { success: record("ok"), fail: record("fail") }; }');
  env.seen = () => { const s = env.json('seen'); env.run('seen = []'); return s; };
  return env;
}

// httpRequest recorded; the test answers through the callbacks it kept.
function httpRows(requests) {
  return {
    httpRequest(url, method, headers, body, binary, callbacks, timeout) {
      requests.push({ url, method, headers, body, binary, callbacks, timeout });
      return requests.length;
    },
  };
}

test('wx.request: the URL, method, headers and body sent for each kind of data', async (t) => {
  const requests = [];
  const env = await makeGame(t, httpRows(requests));
  const cases = [
    // options, then what goes out: url, method, body (text, or bytes as an array)
    [`{url: 'http://h/a'}`, 'http://h/a', 'GET', ''],
    [`{url: 'http://h/a', data: {q: 'a b', n: 1}}`, 'http://h/a?q=a%20b&n=1', 'GET', ''],
    [`{url: 'http://h/a?x=1', data: 'k=v'}`, 'http://h/a?x=1&k=v', 'GET', ''],
    [`{url: 'http://h/a', method: 'post', data: {q: [1, 2]}}`, 'http://h/a', 'POST', '{"q":[1,2]}'],
    [`{url: 'http://h/a', method: 'POST', data: {q: 'a&b'}, header: {'Content-Type': 'application/x-www-form-urlencoded'}}`,
     'http://h/a', 'POST', 'q=a%26b'],
    [`{url: 'http://h/a', method: 'PUT', data: {q: 1}}`, 'http://h/a', 'PUT', 'q=1'],
    [`{url: 'http://h/a', method: 'POST', data: 'raw text'}`, 'http://h/a', 'POST', 'raw text'],
    [`{url: 'http://h/a', method: 'POST', data: new Uint8Array([1, 2, 3]).buffer}`, 'http://h/a', 'POST', [1, 2, 3]],
    [`{url: 'http://h/a', method: 'POST', data: new DataView(new Uint8Array([9, 8, 7, 6]).buffer, 1, 2)}`, 'http://h/a', 'POST', [8, 7]],
  ];
  for (const [options, url, method, body] of cases) {
    env.run(`wx.request(${options})`);
    const r = requests[requests.length - 1];
    assert.deepStrictEqual([r.url, r.method, typeof r.body === 'string' ? r.body : Array.from(r.body)], [url, method, body], options);
    assert.strictEqual(r.timeout, 1000000);
  }
  // Without a URL nothing is sent.
  env.run(`wx.request({}); wx.request()`);
  assert.strictEqual(requests.length, cases.length);

  // Headers: numbers and booleans as their text, null and undefined left out, the content type
  // also under "content-type"; the options' object is changed in place.
  env.run(`var h = {n: 0, b: false, t: true, s: '', x: null, u: undefined, 'Content-Type': 'text/plain'};
           wx.request({url: 'http://h/h', header: h})`);
  const sent = JSON.parse(requests[requests.length - 1].headers);
  assert.deepStrictEqual(sent, { n: '0', b: 'false', t: 'true', s: '', 'Content-Type': 'text/plain', 'content-type': 'text/plain' });
  assert.deepStrictEqual(env.json('h'), sent);
  // A header whose text cannot be made sends none, and says so.
  env.run(`wx.request({url: 'http://h/bad', header: {a: {toString: function () { throw new Error('x'); }}}})`);
  assert.strictEqual(requests[requests.length - 1].headers, '');
  assert.deepStrictEqual(env.consoleLines[env.consoleLines.length - 1], ['error', 'parse header failed']);
});

test('wx.request: answers, JSON parsing, errors, timeouts and abort', async (t) => {
  const requests = [];
  const aborted = [];
  const env = await makeGame(t, { ...httpRows(requests), abortNetworkTask: (id) => aborted.push(id) });
  env.run(`var task = wx.request(Object.assign({url: 'http://h/json'}, both()));
           task.onHeadersReceived(record('header'))`);
  requests[0].callbacks.onHeader('{"Content-Type":"application/json"}', 201);
  requests[0].callbacks.onSuccess('http://h/json', '{"a":1}');
  // Success at once, inside the network's callback.
  assert.deepStrictEqual(env.seen(), [
    'header {"header":{"Content-Type":"application/json"},"cookies":[]}',
    'ok {"data":{"a":1},"statusCode":201,"header":{"Content-Type":"application/json"},"errMsg":"ok"}',
  ]);
  // Text content, dataType other than json, binary answers, and text that is not JSON stay as they are.
  const keep = [
    [`{url: 'http://h/t'}`, '{"Content-Type":"text/html"}', '{"a":1}'],
    [`{url: 'http://h/t', dataType: 'text'}`, '{}', '{"a":1}'],
    [`{url: 'http://h/t'}`, '{}', 'not json'],
  ];
  for (const [options, header, data] of keep) {
    env.run(`wx.request(Object.assign(${options}, both()))`);
    const r = requests[requests.length - 1];
    r.callbacks.onHeader(header, 200);
    r.callbacks.onSuccess('u', data);
    assert.strictEqual(env.json('seen.length && JSON.parse(seen[0].slice(3)).data'), data, options);
    env.seen();
  }
  env.run(`wx.request(Object.assign({url: 'http://h/b', responseType: 'arraybuffer'}, both()))`);
  assert.strictEqual(requests[requests.length - 1].binary, true);

  env.run(`wx.request(Object.assign({url: 'http://h/e'}, both()))`);
  requests[requests.length - 1].callbacks.onError('{"url":"http://h/e","code":-1004}');
  env.run(`wx.request(Object.assign({url: 'http://h/slow'}, both()))`);
  requests[requests.length - 1].callbacks.onTimeout('{"url":"http://h/slow","code":-1001}');
  env.run(`var gone = wx.request(Object.assign({url: 'http://h/gone'}, both())); gone.abort()`);
  assert.deepStrictEqual(aborted, [requests.length]);
  requests[requests.length - 1].callbacks.onAbort();
  // Failures come in a later turn.
  assert.deepStrictEqual(env.seen(), []);
  await env.settle();
  assert.deepStrictEqual(env.seen(), [
    'fail {"errMsg":"{\\"url\\":\\"http://h/e\\",\\"code\\":-1004}"}',
    'fail {"errMsg":"fail"}',
    'fail {"errMsg":"request:fail abort"}',
  ]);
});

test('downloadFile and uploadFile: checks, paths, status and events', async (t) => {
  const downloads = [];
  const uploads = [];
  const env = await makeGame(t, {
    fs: {
      downloadFile(url, path, headers, callbacks) { downloads.push({ url, path, headers, callbacks }); return 7; },
      uploadFile(url, path, name, headers, form, callbacks) { uploads.push({ url, path, name, headers, form, callbacks }); return 8; },
    },
  });
  env.run(`wx.downloadFile(Object.assign({url: 'ftp://h/x'}, both())); wx.downloadFile(both())`);
  assert.deepStrictEqual(env.seen(), [
    'fail {"errMsg":"downloadFile: fail protocol must be http or https"}',
    'fail {"errMsg":"parameter.url should be String instead of Undefined:fail"}',
  ]);
  assert.strictEqual(downloads.length, 0);

  env.run(`var d1 = wx.downloadFile(Object.assign({url: 'http://h/a.png', header: {n: 1}}, both()));
           d1.onProgressUpdate(record('progress'));
           wx.downloadFile(Object.assign({url: 'https://h/b.png', filePath: 'user://user/b.png'}, both()))`);
  assert.deepStrictEqual(downloads.map((d) => [d.url, d.path, d.headers]),
    [['http://h/a.png', '', '{"n":"1"}'], ['https://h/b.png', 'user://user/b.png', '{}']]);
  downloads[0].callbacks.onHeader('{"A":"1"}', 200);
  downloads[0].callbacks.onProgress(5, 20);
  downloads[0].callbacks.onSuccess('/disk/tmp/x.png', 'tmp://x.png');
  downloads[1].callbacks.onHeader('{}', 404);
  downloads[1].callbacks.onSuccess('/disk/user/b.png', 'user://user/b.png');
  await env.settle();
  assert.deepStrictEqual(env.seen(), [
    'progress {"totalBytesWritten":5,"totalBytesExpectedToWrite":20,"progress":25}',
    'ok {"cookies":[],"header":{"A":"1"},"statusCode":200,"tempFilePath":"tmp://x.png","errMsg":"downloadFile:ok"}',
    'ok {"cookies":[],"header":{},"statusCode":404,"filePath":"user://user/b.png","errMsg":"downloadFile:ok"}',
  ]);

  assert.strictEqual(env.run(`try { wx.uploadFile({url: 'http://h/u', name: 'f'}); 'none' } catch (e) { e.message }`),
    'uploadFile param incomplete');
  env.run(`wx.uploadFile(Object.assign({url: 'http://h/u', filePath: 'user://user/b.png', name: 'f', formData: {k: 'v'}}, both()));
           wx.uploadFile(Object.assign({url: 'http://h/u', filePath: 'user://user/b.png', name: 'f'}, both()))`);
  assert.deepStrictEqual(uploads.map((u) => [u.url, u.path, u.name, u.form]),
    [['http://h/u', 'user://user/b.png', 'f', '{"k":"v"}'], ['http://h/u', 'user://user/b.png', 'f', '']]);
  // The server's status, as the upload's header callback reports it.
  uploads[0].callbacks.onHeader('{"B":"2"}', 201);
  uploads[0].callbacks.onSuccess('stored');
  uploads[1].callbacks.onError('{"code":-1}');
  await env.settle();
  assert.deepStrictEqual(env.seen(), [
    'ok {"data":"stored","header":{"B":"2"},"cookies":[],"statusCode":201,"errMsg":"uploadFile:ok"}',
    'fail {"errMsg":"upload failed"}',
  ]);
});

// A stand-in fs object that answers every call with one error code (0: success with `answer`).
function failingFs(state) {
  const fs = {};
  for (const name of ['access', 'appendFileString', 'appendFileBin', 'writeFileString', 'writeFileBin', 'copyFile',
    'renameFile', 'mkdir', 'rmdir', 'readDir', 'readFile', 'statFile', 'saveFile', 'unlink', 'unzipFile',
    'removeSavedFile', 'getSavedFileList']) {
    fs[name] = (...args) => {
      state.calls.push([name, ...args.filter((a) => typeof a !== 'object' || a === null || ArrayBuffer.isView(a))]);
      const callbacks = args.find((a) => a && typeof a === 'object' && typeof a.onSuccess === 'function');
      if (state.code) callbacks.onError(state.code);
      else callbacks.onSuccess(...state.answer);
    };
  }
  return fs;
}

test('file system manager: error texts, the paths after them, and parameter checks', async (t) => {
  const state = { code: 0, answer: [], calls: [] };
  const env = await makeGame(t, { fs: failingFs(state) });
  const texts = ['ok', 'fail no such file or directory ', 'fail file not exist ', 'fail not a directory ',
    'fail directory not empty ', 'fail illegal operation on a directory ', 'fail permission denied ',
    'fail file already exists ', 'fail operation not permitted '];
  env.run('var fsm = wx.getFileSystemManager()');
  assert.strictEqual(env.run('fsm === wx.getFileSystemManager() && wx.readFile === fsm.readFile'), true);
  for (let code = 1; code <= 8; code++) {
    state.code = code;
    env.run(`fsm.unlink(Object.assign({filePath: 'user://user/f'}, both()))`);
    await env.settle();
    assert.deepStrictEqual(env.seen(), [`fail {"errMsg":"${texts[code]}user://user/f"}`]);
    assert.strictEqual(env.run(`try { fsm.unlinkSync('user://user/f'); 'none' } catch (e) { e.message }`), texts[code] + 'user://user/f');
  }
  state.code = 1;
  const details = [
    [`fsm.rename({oldPath: 'a', newPath: 'b'})`, ', rename a -> b'],
    [`fsm.copyFile({srcPath: 'a', destPath: 'b'})`, 'a -> b'],
    [`fsm.unzip({zipFilePath: 'z', targetPath: 't'})`, ', unzip z -> t'],
    [`fsm.getFileInfo({filePath: 'f'})`, ''],
    [`fsm.saveFile({tempFilePath: 'f'})`, ''],
  ];
  for (const [call, detail] of details) {
    env.run(call.replace('})', '}, both()))').replace('({', '(Object.assign({'));
    await env.settle();
    assert.deepStrictEqual(env.seen(), [`fail {"errMsg":"fail no such file or directory ${detail}"}`], call);
  }
  // Parameter checks fail at once, logged; synchronous forms throw.
  state.calls.length = 0;
  env.run(`fsm.readFile(both()); fsm.readFile(); fsm.mkdir(Object.assign({dirPath: ''}, both()))`);
  assert.deepStrictEqual(env.seen(), [
    'fail {"errMsg":"readFile:fail parameter error: parameter.filePath should be String instead of Undefined;"}',
    'fail {"errMsg":"mkdir:fail parameter error: parameter.dirPath should be String instead of String;"}',
  ]);
  assert.deepStrictEqual(env.consoleLines.slice(-3).map((l) => l[1]), [
    'readFile:fail parameter error: parameter.filePath should be String instead of Undefined;',
    'readFile:fail parameter error: parameter should be Object instead of Undefined;',
    'mkdir:fail parameter error: parameter.dirPath should be String instead of String;',
  ]);
  assert.strictEqual(env.run(`try { fsm.readdirSync(3) } catch (e) { e.message }`), 'dirPath must be a string');
  assert.strictEqual(env.run(`try { fsm.readFileSync('f', 'base64') } catch (e) { e.message }`), 'readFileSync with encoding(base64) not support');
  assert.deepStrictEqual(state.calls, []);

  // Successes: results, the native flags and modes.
  state.code = 0;
  state.answer = ['{"mode":16877,"size":0}', false];
  assert.strictEqual(env.run(`var s = fsm.statSync('user://user/d'); s.isDirectory() + ' ' + s.isFile()`), 'true false');
  state.answer = ['["a",{"mode":33188,"size":3},"/",{"mode":16877,"size":0}]', true];
  assert.strictEqual(env.run(`fsm.statSync('user://user/d', true).map(function (e) { return e.path + ':' + e.stats.isFile(); }).join()`),
    'a:true,/:false');
  state.answer = ['text'];
  assert.strictEqual(env.run(`fsm.readFileSync('user://user/f', 'utf8')`), 'text');
  env.run(`fsm.readFile(Object.assign({filePath: 'user://user/f'}, both())); fsm.readFile(Object.assign({filePath: 'user://user/f', encoding: 'utf8'}, both()))`);
  state.answer = ['["x","y"]'];
  assert.deepStrictEqual(env.json(`fsm.readdirSync('user://user/d')`), ['x', 'y']);
  env.run(`fsm.writeFileSync('user://user/w', 'hi'); fsm.writeFileSync('user://user/w', new Uint8Array([1])); fsm.mkdirSync('user://user/m', 1)`);
  await env.settle();
  assert.deepStrictEqual(env.seen(), ['ok {"data":"text","errMsg":"ok"}', 'ok {"data":"text","errMsg":"ok"}']);
  assert.deepStrictEqual(state.calls.map((c) => c.join(' ')), [
    'statFile user://user/d false false',
    'statFile user://user/d true false',
    'readFile user://user/f 0 false',
    'readFile user://user/f 1 true',
    'readFile user://user/f 0 true',
    'readDir user://user/d false',
    'writeFileString user://user/w hi false',
    'writeFileBin user://user/w 1 false',
    'mkdir user://user/m true false',
  ]);
});

test('storage keeps JSON texts; the callback forms check the key and report what is missing', async (t) => {
  const store = new Map();
  const env = await makeGame(t, {
    localStorageSetItem: (k, v) => { store.set(k, v); },
    localStorageGetItem: (k) => (store.has(k) ? store.get(k) : null),
    localStorageRemoveItem: (k) => { store.delete(k); },
    localStorageClear: () => store.clear(),
    localStorageGetItemKeyList: () => JSON.stringify({ keys: [...store.keys()] }),
  });
  env.run(`wx.setStorageSync('n', 1); wx.setStorageSync('o', {a: [1]}); wx.setStorageSync('u', undefined);
           wx.setStorage(Object.assign({key: 's', data: 'text'}, both()))`);
  assert.deepStrictEqual([...store], [['n', '1'], ['o', '{"a":[1]}'], ['u', '""'], ['s', '"text"']]);
  store.set('bad', '{not json');
  assert.deepStrictEqual(env.json(`[wx.getStorageSync('n'), wx.getStorageSync('o'), wx.getStorageSync('absent'), wx.getStorageSync('bad') === undefined]`),
    [1, { a: [1] }, '', true]);
  env.run(`wx.getStorage(Object.assign({key: 'o'}, both())); wx.getStorage(Object.assign({key: 'absent'}, both()));
           wx.getStorage(Object.assign({key: 1}, both())); wx.setStorage(both());
           wx.getStorageInfo(both())`);
  // The key checks fail at once, the rest in a later turn.
  assert.deepStrictEqual(env.seen(), ['fail {"errMsg":"getStorage:fail"}', 'fail {"errMsg":"setStorage:fail"}']);
  await env.settle();
  const later = env.seen();
  assert.deepStrictEqual(later.slice(0, 3), [
    'ok {"errMsg":"setStorage:ok"}',
    'ok {"errMsg":"getStorage:ok","data":{"a":[1]}}',
    'fail {"errMsg":"getStorage:fail data not found"}',
  ]);
  assert.deepStrictEqual(JSON.parse(later[3].slice(3)).keys, ['n', 'o', 'u', 's', 'bad']);
  assert.deepStrictEqual(env.json('wx.getStorageInfoSync().keys'), ['n', 'o', 'u', 's', 'bad']);
  env.run(`wx.removeStorageSync('n'); wx.clearStorage(both())`);
  assert.strictEqual(store.size, 0);
  // A store without a key list.
  env.native.localStorageGetItemKeyList = () => '';
  assert.strictEqual(env.run('wx.getStorageInfoSync()'), undefined);
  env.run('wx.getStorageInfo(both())');
  await env.settle();
  assert.deepStrictEqual(env.seen().slice(-1), ['fail {"errMsg":"getStorageInfo:fail data not found"}']);
  // Writes the store could not make (the rows answer false) fail with the reason, later; the
  // removal of a key and a clear that did write still succeed.
  env.native.localStorageSetItem = () => false;
  env.native.localStorageRemoveItem = (k) => (k === 'absent' ? undefined : false);
  env.native.localStorageClear = () => false;
  env.run(`wx.setStorage(Object.assign({key: 'k', data: 1}, both())); wx.removeStorage(Object.assign({key: 'k'}, both()));
           wx.clearStorage(both()); wx.removeStorage(Object.assign({key: 'absent'}, both()))`);
  assert.deepStrictEqual(env.seen(), []);
  await env.settle();
  assert.deepStrictEqual(env.seen(), [
    'fail {"errMsg":"setStorage:fail nothing was stored (too large, or the store failed)"}',
    'fail {"errMsg":"removeStorage:fail the store could not be written; the item stays"}',
    'fail {"errMsg":"clearStorage:fail the store could not be written; the items stay"}',
    'ok {"errMsg":"removeStorage:ok"}',
  ]);
});

test('keyboard: one bar for the waiting requests, answered with the height; a hide sets a batch aside', async (t) => {
  const env = await makeGame(t, { textInput: { show: (...a) => env.calls.push(['show', ...a]), hide: () => env.calls.push(['hide']), setText: (...a) => env.calls.push(['setText', ...a]) } });
  const shows = () => env.calls.filter((c) => c[0] === 'show');
  env.run(`wx.showKeyboard(Object.assign({defaultValue: 'a'}, both())); wx.showKeyboard(both())`);
  assert.strictEqual(shows().length, 1);
  assert.deepStrictEqual(shows()[0].slice(1, 3), [3, -1]);
  assert.strictEqual(JSON.parse(shows()[0][3]).defaultValue, 'a');
  env.run(`wx.onKeyboardInput(record('input'))`);
  env.native.textInput.wxnotify(1, 260);
  env.native.textInput.wxnotify(2, 'ab');
  await env.settle();
  assert.deepStrictEqual(env.seen(), ['input {"value":"ab"}', 'ok {"height":260,"errMsg":"showKeyboard:ok"}', 'ok {"height":260,"errMsg":"showKeyboard:ok"}']);
  // Up and nothing waiting: the known height, no new bar.
  env.run(`wx.showKeyboard(both())`);
  await env.settle();
  assert.deepStrictEqual(env.seen(), ['ok {"height":260,"errMsg":"showKeyboard:ok"}']);
  assert.strictEqual(shows().length, 1);
  // A request set aside by a hide hears the next report; the new one waits for the one after.
  env.run(`wx.hideKeyboard(); wx.showKeyboard({complete: record('first')}); wx.hideKeyboard(); wx.showKeyboard({complete: record('second')})`);
  assert.strictEqual(shows().length, 3);
  env.native.textInput.wxnotify(1, 0);
  await env.settle();
  assert.deepStrictEqual(env.seen(), ['first {"height":0,"errMsg":"showKeyboard:fail"}']);
  env.native.textInput.wxnotify(1, 300);
  await env.settle();
  assert.deepStrictEqual(env.seen(), ['second {"height":300,"errMsg":"showKeyboard:ok"}']);
  // Done: the keyboard is down, the next request opens the bar again.
  env.native.textInput.wxnotify(4, 'x');
  env.run(`wx.showKeyboard(both()); wx.updateKeyboard({value: 'v'})`);
  assert.strictEqual(shows().length, 4);
  assert.deepStrictEqual(env.calls.filter((c) => c[0] === 'setText'), [['setText', 'v', 0]]);
});

test('sensors: one handler an event, started once; misuse throws', async (t) => {
  const env = await makeGame(t);
  const sensorCalls = () => env.calls.filter((c) => c[0] === 'startSensor' || c[0] === 'stopSensor').map((c) => c.join(' '));
  env.run(`var got = []; wx.onAccelerometerChange(function (r) { got.push('f1 ' + r.x); });
           wx.onAccelerometerChange(function (r) { got.push('f2 ' + r.x); });
           wx.startAccelerometer({interval: 'game'}); wx.stopAccelerometer(); wx.stopAccelerometer();
           wx.startAccelerometer({interval: 'ui'}); wx.startGyroscope({interval: 'x'}); wx.startGyroscope();
           wx.onGyroscopeChange(function () {}); wx.startCompass(); wx.onCompassChange(function () {})`);
  env.native.invokeCallback(JSON.stringify({ functionName: 'RTGlobalEvent', value: JSON.stringify({ cmd: 'AccelerometerChange', data: { x: 0.5 } }) }));
  assert.deepStrictEqual(env.json('got'), ['f2 0.5']);
  assert.deepStrictEqual(sensorCalls(), ['startSensor 1 3', 'stopSensor 1', 'startSensor 1 2', 'startSensor 4 3',
    'startSensor 4 3', 'startSensor 2 3']);
  assert.strictEqual(env.run(`try { wx.onCompassChange(1) } catch (e) { e.message }`),
    'onCompassChange should accepts a function instead of Number');
});

test('sockets: states, the most recent task, send only when open, close codes', async (t) => {
  const natives = [];
  class WebSocket {
    constructor() { this.log = []; natives.push(this); }
    open(url, protocols, callbacks) { this.log.push(`open ${url} ${protocols}`); this.callbacks = callbacks; }
    send(data) { this.log.push('send ' + data); }
    close() { this.log.push('close'); }
  }
  const env = await makeGame(t, { WebSocket });
  env.run(`var task = wx.connectSocket(Object.assign({url: 'ws://h/s', protocols: ['a', 'b']}, both()));
           task.onOpen(record('open')); wx.onSocketMessage(record('message')); task.onClose(record('close'));
           wx.sendSocketMessage(Object.assign({data: 'early'}, both()))`);
  assert.deepStrictEqual(env.seen(), [
    'ok {"errMsg":"connectSocket:ok","socketTaskId":1}',
    'fail {"errMsg":"SocketTask.send:fail SocketTask.readState is not OPEN"}',
  ]);
  natives[0].callbacks.onOpen();
  env.run(`wx.sendSocketMessage(Object.assign({data: 'hi'}, both()))`);
  natives[0].callbacks.onMsg('back');
  env.run(`task.close(Object.assign({code: 4000, reason: 'done'}, both())); seen.push('state ' + task.readyState)`);
  natives[0].callbacks.onClose();
  assert.deepStrictEqual(env.seen(), ['open {}', 'ok {"errMsg":"sendSocket:ok"}', 'message {"data":"back"}',
    'ok {"errMsg":"closeSocket:ok"}', 'state 2', 'close {"code":4000,"reason":"done"}']);
  assert.deepStrictEqual(natives[0].log, ['open ws://h/s a,b', 'send hi', 'close']);
  // Closed, it is no longer the most recent task; a second socket is.
  env.run(`wx.closeSocket(); var second = wx.connectSocket({url: 'ws://h/2'}); wx.onSocketError(record('error')); second.close()`);
  assert.strictEqual(natives[0].log.length, 3);
  natives[1].callbacks.onClose();
  assert.deepStrictEqual(env.seen(), []);
  assert.strictEqual(env.run('second.readyState + " " + second.CLOSED'), '3 3');
});

test('audio: events in a later turn, the newest source wins, the error record', async (t) => {
  const natives = [];
  const loads = [];
  class NativeAudio {
    constructor() { this.log = []; this.paused = true; this.volume = 1; natives.push(this); }
    setCallbackObject(callbacks) { this.callbacks = callbacks; }
    load(path) { this.log.push('load ' + path); }
    onLoadError() { this.log.push('loadError'); }
    play() { this.log.push('play'); }
    destroy() { this.log.push('destroy'); }
    onSetTimeCallback(on) { this.log.push('time ' + on); }
  }
  const env = await makeGame(t, { NativeAudio, fs: { loadFileWithSrc: (src, callbacks, copy) => loads.push({ src, callbacks, copy }) } });
  env.run(`var a = wx.createInnerAudioContext(); a.onPlay(record('play')); a.onError(record('error')); a.onTimeUpdate(function () {});
           a.src = 'one.mp3'; a.src = 'two.mp3'; a.volume = 0.5; a.play()`);
  assert.deepStrictEqual(loads.map((l) => [l.src, l.copy]), [['one.mp3', true], ['two.mp3', true]]);
  loads[1].callbacks.onSuccess('/disk/two.mp3');
  loads[0].callbacks.onSuccess('/disk/one.mp3');
  assert.deepStrictEqual(natives[0].log, ['time true', 'play', 'load /disk/two.mp3']);
  assert.strictEqual(natives[0].volume, 0.5);
  natives[0].callbacks.onPlay();
  natives[0].callbacks.onError();
  assert.deepStrictEqual(env.seen(), []);
  await env.settle();
  assert.deepStrictEqual(env.seen(), ['play undefined', 'error {"errMsg":"未知错误","errCode":-1}']);
  // A source that cannot be had tells the native audio in a later turn; destroyed, it is not paused.
  env.run(`a.src = 'gone.mp3'`);
  loads[2].callbacks.onError('no file');
  assert.strictEqual(natives[0].log.includes('loadError'), false);
  await env.settle();
  assert.strictEqual(natives[0].log[natives[0].log.length - 1], 'loadError');
  env.run(`a.destroy(); a.play()`);
  assert.strictEqual(env.run('a.paused'), false);
  assert.deepStrictEqual(natives[0].log.slice(-2), ['loadError', 'destroy']);
});

test('wx has its function members, cloud and env; launch takes the three custom members away', async (t) => {
  const env = await makeGame(t, { requireSource: () => undefined, fs: { readFile: (f, cb) => cb.onSuccess('') } });
  const count = () => env.run(`Object.keys(wx).filter(function (k) { return typeof wx[k] === 'function'; }).length`);
  assert.strictEqual(count(), 155);
  assert.strictEqual(env.run(`typeof wx.cloud + ' ' + typeof wx.env + ' ' + typeof wx.cloud.callFunction`), 'object object function');
  env.native.launch();
  assert.strictEqual(count(), 152);
});

test('loadSubpackage: the root from game.json, progress, the module "s_" + name, and each failure text', async (t) => {
  const files = {
    'game.json': JSON.stringify({ subpackages: [{ name: 'one', root: 'one/' }, { name: 'two', root: 'two/main.js' }] }),
    'one/game.js': 'GameGlobal.loaded = (GameGlobal.loaded || []).concat("one");',
    'two/main.js': 'GameGlobal.loaded = (GameGlobal.loaded || []).concat("two");',
  };
  const subpacks = [];
  const archives = [];
  let answer = 'ok';
  const env = await makeGame(t, {
    fs: {
      readFile(file, callbacks) {
        if (Object.prototype.hasOwnProperty.call(files, file)) callbacks.onSuccess(files[file]);
        else callbacks.onError(1);
      },
      // Answers in a later turn, as the network does.
      downloadSubpack(url, callbacks) {
        subpacks.push(url);
        const ok = answer === 'ok';
        setTimeout(() => {
          callbacks.onProgress(50, 200);
          if (ok) callbacks.onSuccess('/disk/subpacks/' + url.slice(url.lastIndexOf('/') + 1));
          else callbacks.onError('{"code":404}');
        }, 0);
      },
    },
    // The check runs on a worker: the answer comes in a later turn.
    loadArchive: (path, callbacks) => {
      archives.push(path);
      setTimeout(() => {
        if (!path.endsWith('bad.zip')) callbacks.onSuccess();
        else callbacks.onError('archive ' + path + ' refused: entry "../x" climbs out of the archive');
      }, 0);
    },
    getOption: (key) => ({ 'wx.packHost': 'https://cdn.example/g/' }[key] ?? null),
    requireSource: (text, url) => vm.runInContext(text, env.sandbox, { filename: url }),
  });
  env.run(`wx.loadSubpackage(Object.assign({name: 'one'}, both())).onProgressUpdate(record('progress'));
           wx.loadSubpackage(Object.assign({name: 'two'}, both()));
           wx.loadSubpackage(Object.assign({name: 'three'}, both()))`);
  await env.settle();
  await env.settle();
  await env.settle();  // the download's turn, the archive check's, then the result's
  assert.deepStrictEqual(subpacks, ['https://cdn.example/g/one.zip', 'https://cdn.example/g/two.zip']);
  assert.deepStrictEqual(archives, ['/disk/subpacks/one.zip', '/disk/subpacks/two.zip']);
  assert.deepStrictEqual(env.json('GameGlobal.loaded'), ['one', 'two']);
  // The unknown name fails before the downloads answer.
  assert.deepStrictEqual(env.seen(), [
    'progress {"totalBytesWritten":50,"totalBytesExpectedToWrite":200,"progress":25}',
    'fail {"errMsg":"subpackage(three) not found"}',
    'ok {"errMsg":"loadSubpackage:ok"}',
    'ok {"errMsg":"loadSubpackage:ok"}',
  ]);
  // A download that fails, an archive that does not open, and no game.json.
  answer = 'error';
  env.run(`wx.loadSubpackage(Object.assign({name: 'one'}, both()))`);
  answer = 'ok';
  files['game.json'] = JSON.stringify({ subpackages: [{ name: 'bad', root: 'bad/' }] });
  env.run(`wx.loadSubpackage(Object.assign({name: 'bad'}, both()))`);
  delete files['game.json'];
  env.run(`wx.loadSubpackage(Object.assign({name: 'one'}, both()))`);
  await env.settle();
  await env.settle();
  await env.settle();  // the download's turn, the archive check's, then the result's
  assert.deepStrictEqual(env.seen(), [
    'fail {"errMsg":"game.json not found"}',
    'fail {"errMsg":"download subpackage failed"}',
    'fail {"errMsg":"download subpackage failed: archive /disk/subpacks/bad.zip refused: entry \\"../x\\" climbs out of the archive"}',
  ]);
  assert.strictEqual(env.run(`try { wx.loadSubpackage({}) } catch (e) { e.message }`), 'param.name is un defined');
});

test('device members: the menu button rectangle, battery, clipboard with its toast, vibration, the log manager', async (t) => {
  let clipboard = '';
  const env = await makeGame(t, {
    getBatteryInfo: (callbacks) => callbacks.onSuccess('{"level":87.0,"isCharging":true}'),
    setClipboardData: (text) => { clipboard = text; return true; },
    getClipboardData: () => clipboard,
  });
  assert.deepStrictEqual(env.json('wx.getMenuButtonBoundingClientRect()'),
    { width: 64, height: 25.6, top: 12.8, right: 12.8, bottom: 480 - 12.8 - 25.6, left: 320 - 12.8 - 64 });
  assert.deepStrictEqual(env.json('wx.getBatteryInfoSync()'), { isCharging: true, level: 87, errMsg: 'getBatteryInfoSync:ok' });
  env.run(`wx.getBatteryInfo(both()); wx.setClipboardData(Object.assign({data: 'copied'}, both()));
           wx.getClipboardData(both()); wx.vibrateShort(both()); wx.vibrateLong()`);
  await env.settle();
  assert.deepStrictEqual(env.seen(), [
    'ok {"isCharging":true,"level":87,"errMsg":"getBatteryInfo:ok"}',
    'ok {"errMsg":"setClipboardData:ok"}',
    'ok {"data":"copied","errMsg":"getClipboardData:ok"}',
    'ok {"errMsg":"vibrateShort:ok"}',
  ]);
  const toast = env.calls.filter((c) => c[0] === 'sendInfoToPlugin').map((c) => JSON.parse(JSON.parse(c[1]).value));
  assert.deepStrictEqual(toast.map((v) => [v.type, v.data && v.data.title]), [['ShowToast@', '内容已复制']]);
  assert.deepStrictEqual(env.calls.filter((c) => c[0] === 'vibrate'), [['vibrate', 15], ['vibrate', 400]]);
  // One console line a call with arguments: the local time, the level, then the arguments.
  env.run(`var m = wx.getLogManager(); m.info('n', 3, {a: 1}); m.warn(); m.debug(null)`);
  const lines = env.consoleLines.filter((l) => / \[(info|warn|debug)\] /.test(l[1]));
  assert.strictEqual(lines.length, 2);
  assert.match(lines[0][1], /^\d{4}-\d{1,2}-\d{1,2} \d{1,2}:\d{1,2}:\d{1,2} \[info\] n 3 \{"a":1\}$/);
  assert.match(lines[1][1], / \[debug\] null$/);
});

test('fonts: a loaded font maps its name to the file for line heights; defaults without a family or size', async (t) => {
  const env = await makeGame(t, {
    gameLoadFont: (path) => (path === 'fonts/a.ttf' ? '{"name":"Face A","path":"/disk/a.ttf"}' : '{"name":"","path":""}'),
    getTextHeight: (...args) => { env.calls.push(['getTextHeight', ...args]); return 21; },
  });
  assert.deepStrictEqual(env.json(`[wx.loadFont('fonts/a.ttf'), wx.loadFont('nothing.ttf')]`), ['Face A', null]);
  assert.deepStrictEqual(env.json(`[wx.getTextLineHeight({text: 'x', fontFamily: 'Face A', fontSize: 30, fontWeight: 'bold'}),
    wx.getTextLineHeight({text: 'y', fontStyle: 'italic'}), wx.getTextLineHeight({fontFamily: 'Face A'})]`), [21, 21, 0]);
  assert.deepStrictEqual(env.calls.filter((c) => c[0] === 'getTextHeight'),
    [['getTextHeight', 'fonts/a.ttf', 'x', 30, true, false], ['getTextHeight', 'Arial', 'y', 19, false, true]]);
});

test('images: one fetch for a source asked for meanwhile, data URLs straight to the native image, a new source kept apart from the picture until it loads, failures in a later turn', async (t) => {
  const natives = [];
  const loads = [];
  class NativeImage {
    constructor() { this.imageId = natives.length + 1; this.log = []; this.width = 0; this.height = 0; natives.push(this); }
    loadByPath(path) { this.log.push('path ' + path); this.width = 4; this.height = 2; this.onload(); }
    loadByBase64(url) { this.log.push('base64 ' + url.slice(0, 12)); }
    newSource() { this.log.push('new source'); }
  }
  const env = await makeGame(t, { Image: NativeImage, fs: { loadFileWithSrc: (src, callbacks, copy) => loads.push({ src, callbacks, copy }) } });
  env.run(`var a = wx.createImage(), b = wx.createImage(), c = wx.createImage(), d = wx.createImage();
           a.onload = record('a'); b.addEventListener('load', function (e) { seen.push('b ' + e.type + ' ' + (e.target === b) + ' ' + b.width + 'x' + b.height + ' ' + b.complete); });
           d.onerror = function (e) { seen.push('d ' + e.type); };
           a.src = 'p.png'; b.src = 'p.png'; c.src = 'data:image/png;base64,AAAA'; d.src = 'gone.png'`);
  assert.deepStrictEqual(loads.map((l) => [l.src, l.copy]), [['p.png', false], ['gone.png', false]]);
  // The picture an image has stays until a new source's outcome replaces it.
  assert.deepStrictEqual(natives[2].log, ['new source', 'base64 data:image/p']);
  assert.strictEqual(env.run('a.nativeId === a.nativeImage.imageId && a.src'), 'p.png');
  loads[0].callbacks.onSuccess('/disk/p.png');
  loads[1].callbacks.onError('no such file');
  assert.deepStrictEqual(env.seen().map((l) => l.replace(/ \{.*$/, '')), ['a', 'b load true 4x2 true']);
  assert.deepStrictEqual(env.consoleLines.slice(-1), [['error', 'Downloading gone.png FAILED. error: no such file']]);
  await env.settle();
  assert.deepStrictEqual(env.seen(), ['d error']);
});
