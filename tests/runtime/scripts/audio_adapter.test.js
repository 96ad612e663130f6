// The page adapter's Audio under Node, over a recording stand-in for the native audio class:
// which downloads it starts and which paths it hands over, what a failed download does, a new
// source replacing the old one, clones, and the time-update listeners it reports.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { makeSandbox } = require('./adapter_sandbox');

function run(env, code) {
  return require('node:vm').runInContext(code, env.sandbox);
}

async function audioSandbox(t) {
  const natives = [];
  class NativeAudio {
    constructor() {
      this.log = [];
      this.paused = true;
      natives.push(this);
    }
    load(path) { this.log.push('load:' + path); }
    play() { this.log.push('play'); }
    pause() { this.log.push('pause'); }
    onLoadError() { this.log.push('onLoadError'); }
    setCallbackObject(callbacks) { this.callbacks = callbacks; }
    onSetTimeCallback(on) { this.log.push('time:' + on); }
    destroy() { this.log.push('destroy'); }
  }
  const env = await makeSandbox({ rows: { NativeAudio } });
  t.after(env.stopTimers);
  // The resource requests of url, in order.
  env.requests = (url) => env.calls.filter((c) => c[0] === 'loadResource' && c[1] === url).map((c) => c[2]);
  env.natives = natives;
  return env;
}

function deliver(request, path, status = 200) {
  request.onHeader('{}', status);
  request.onSuccess('http://localhost/x', path);
}

test('a source is downloaded and its local copy loaded; a failure tells the native audio and is logged', async (t) => {
  const env = await audioSandbox(t);
  run(env, "a = new Audio('s.mp3'); b = new Audio(); b.src = 'm.mp3'; c = new Audio('gone.mp3'); d = new Audio('x.mp3')");
  const [a, b, c, d] = env.natives;
  deliver(env.requests('s.mp3')[0], '/cache/s.mp3');
  deliver(env.requests('m.mp3')[0], '/cache/m.mp3');
  deliver(env.requests('gone.mp3')[0], '/cache/gone.mp3', 404);
  env.requests('x.mp3')[0].onError('{"url":"x.mp3","code":-1004}');
  assert.deepStrictEqual([a.log, b.log, c.log, d.log], [['load:/cache/s.mp3'], ['load:/cache/m.mp3'], ['onLoadError'], ['onLoadError']]);
  assert.deepStrictEqual(env.consoleLines.slice(-2), [
    ['log', 'Downloading gone.mp3 FAILED. errorCode: 404'],
    ['log', 'Downloading x.mp3 FAILED. errorCode: -1004'],
  ]);
  // The same source again starts nothing.
  run(env, "a.src = 's.mp3'");
  assert.strictEqual(env.requests('s.mp3').length, 1);
  assert.strictEqual(run(env, 'a.src'), 's.mp3');
});

test('the empty source lets the sound go and keeps the settings; a download under way is forgotten', async (t) => {
  const env = await audioSandbox(t);
  run(env, "a = new Audio('s.mp3'); a.ontimeupdate = function () {}");
  const [first] = env.natives;
  deliver(env.requests('s.mp3')[0], '/cache/s.mp3');
  first.volume = 0.25;
  first.loop = true;
  run(env, "a.src = 'next.mp3'; a.src = ''");
  assert.strictEqual(run(env, 'a.src'), '');
  assert.strictEqual(env.natives.length, 2);
  const fresh = env.natives[1];
  assert.deepStrictEqual(first.log, ['time:true', 'load:/cache/s.mp3', 'destroy']);
  assert.deepStrictEqual([fresh.volume, fresh.loop, fresh.log], [0.25, true, ['time:true']]);
  assert.strictEqual(fresh.callbacks, first.callbacks);
  // The forgotten download loads nothing; an empty source again does nothing; a new one loads.
  deliver(env.requests('next.mp3')[0], '/cache/next.mp3');
  run(env, "a.src = ''; a.src = 's.mp3'");
  assert.strictEqual(env.natives.length, 2);
  deliver(env.requests('s.mp3')[1], '/cache/s.mp3');
  assert.deepStrictEqual(fresh.log, ['time:true', 'load:/cache/s.mp3']);
});

test('a new source replaces the old one, and a play meanwhile belongs to the new sound', async (t) => {
  const env = await audioSandbox(t);
  run(env, "a = new Audio('one.mp3')");
  const [a] = env.natives;
  deliver(env.requests('one.mp3')[0], '/cache/one.mp3');
  // A source that changes again before its download ends: only the last one loads.
  run(env, "a.src = 'two.mp3'; a.src = 'three.mp3'; a.play()");
  assert.deepStrictEqual(a.log, ['load:/cache/one.mp3']);
  deliver(env.requests('two.mp3')[0], '/cache/two.mp3');
  deliver(env.requests('three.mp3')[0], '/cache/three.mp3');
  assert.deepStrictEqual(a.log, ['load:/cache/one.mp3', 'load:/cache/three.mp3', 'play']);
  // Paused meanwhile, the new sound does not play.
  run(env, "a.src = 'four.mp3'; a.play(); a.pause()");
  deliver(env.requests('four.mp3')[0], '/cache/four.mp3');
  assert.deepStrictEqual(a.log.slice(3), ['pause', 'load:/cache/four.mp3']);
  // A sound playing when its source changes goes on with the new one.
  a.paused = false;
  run(env, "a.src = 'five.mp3'");
  deliver(env.requests('five.mp3')[0], '/cache/five.mp3');
  assert.deepStrictEqual(a.log.slice(5), ['load:/cache/five.mp3', 'play']);
  // Before the first load a play goes straight to the native audio, which waits for the file.
  run(env, "b = new Audio('six.mp3'); b.play()");
  assert.deepStrictEqual(env.natives[1].log, ['play']);
});

test('clones share a finished download and make their own otherwise', async (t) => {
  const env = await audioSandbox(t);
  run(env, "a = new Audio('s.mp3'); early = a.cloneNode()");
  deliver(env.requests('s.mp3')[0], '/cache/s.mp3');
  run(env, 'late = a.cloneNode()');
  assert.strictEqual(env.requests('s.mp3').length, 2);
  const [, early, late] = env.natives;
  assert.deepStrictEqual(late.log, ['load:/cache/s.mp3']);
  // The early clone loads its own copy once it has it, never the URL.
  assert.deepStrictEqual(early.log, []);
  deliver(env.requests('s.mp3')[1], '/cache/s.mp3');
  assert.deepStrictEqual(early.log, ['load:/cache/s.mp3']);
  assert.strictEqual(run(env, "early.src + ' ' + late.src"), 's.mp3 s.mp3');
  assert.strictEqual(run(env, 'new Audio().cloneNode().src'), '');
});

test('callbacks become deferred events; time updates are asked for while someone listens', async (t) => {
  const env = await audioSandbox(t);
  run(env, "a = new Audio(); seen = []; a.addEventListener('ended', function () { seen.push('ended'); }); a.onplay = function () { seen.push('play'); }");
  const [a] = env.natives;
  a.callbacks.onPlay();
  a.callbacks.onEnd();
  assert.strictEqual(run(env, "seen.join(' ')"), '');
  await new Promise((resolve) => setTimeout(resolve, 5));
  assert.strictEqual(run(env, "seen.join(' ')"), 'play ended');

  run(env, "f = function () {}; g = function () {}; a.addEventListener('timeupdate', f); a.addEventListener('timeupdate', g); a.removeEventListener('timeupdate', f)");
  assert.deepStrictEqual(a.log, ['time:true']);
  run(env, "a.removeEventListener('timeupdate', g); a.ontimeupdate = f; a.ontimeupdate = g; a.ontimeupdate = null");
  assert.deepStrictEqual(a.log, ['time:true', 'time:false', 'time:true', 'time:false']);
});
