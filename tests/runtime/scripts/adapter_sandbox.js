// Runs the page adapter under Node in a context of its own, over a velto_native shim: the rows
// it calls are recorded or answered, addTimer is backed by Node's timers, and every other row
// answers undefined. The adapter's text is joined by the build step's own code (bundle.mjs), as
// the engine gets it. Used by the Node tests of the built-in scripts.
'use strict';
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const vm = require('node:vm');

const scripts = path.join(__dirname, '..', '..', '..', 'runtime', 'scripts');

async function makeSandbox(options = {}) {
  const { joinPageAdapter, joinMiniGameAdapter } = await import(pathToFileURL(path.join(scripts, 'bundle.mjs')).href);
  const calls = [];
  const timers = new Map();
  let lastTimer = 0;
  const rows = {
    jsengine: 'jsc',
    mode: options.mode || 0,
    getWindowInnerWidth: () => 320,
    getWindowInnerHeight: () => 480,
    getDevicePixelRatio: () => 2,
    getUserAgent: () => 'Mozilla/5.0 (Velto)',
    getPlatform: () => 'TestPhone',
    getSystemInfo: () => '{"brand":"x"}',
    performanceNow: () => 0,
    btoa_atob: (s, encode) => (encode ? Buffer.from(String(s), 'latin1').toString('base64') : Buffer.from(String(s), 'base64').toString('latin1')),
    addTimer(fn, delay, repeat) {
      if (typeof fn !== 'function') return 0;
      const id = ++lastTimer;
      const ms = Math.max(0, Number(delay) || 0);
      if (options.zeroDelayAsJobs && ms === 0 && !repeat) {
        // A job of the current turn: cancelled by removeTimer until it runs.
        timers.set(id, 'job');
        queueMicrotask(() => { if (timers.delete(id)) fn(); });
        return id;
      }
      timers.set(id, repeat ? setInterval(fn, ms) : setTimeout(() => { timers.delete(id); fn(); }, ms));
      return id;
    },
    removeTimer(id) {
      const t = timers.get(id);
      if (t === 'job') {
        timers.delete(id);
      } else if (t) {
        clearTimeout(t);
        clearInterval(t);
        timers.delete(id);
      }
    },
    // Rows a test adds or replaces (classes too, which the shim otherwise leaves absent).
    ...options.rows,
  };
  const native = new Proxy(rows, {
    get(target, name) {
      if (name in target) return target[name];
      // Classes and members the adapter probes for are absent, as in a build without them.
      if (typeof name !== 'string' || /^[A-Z]/.test(name) || name === 'receivedPluginInfo') return undefined;
      return (...args) => { calls.push([name, ...args]); };
    },
  });
  const consoleLines = [];
  const sandbox = {
    velto_native: native,
    // The suite checks reasons with its own realm's classes.
    TypeError,
    Error,
    console: {
      log: (...a) => consoleLines.push(['log', ...a]),
      error: (...a) => consoleLines.push(['error', ...a]),
      warn: (...a) => consoleLines.push(['warn', ...a]),
    },
    // Globals the engine sets before the adapter runs (nativeRender) or the game defines (velto).
    ...options.globals,
  };
  vm.createContext(sandbox);
  if (options.xml) vm.runInContext(options.xml, sandbox, { filename: 'velto://native/ZXMLParser.js' });
  // Modules a test reaches directly (options.expose: their names), published on the global as
  // `adapterModules` from inside the adapter's scope.
  function exposed(adapter) {
    if (!options.expose) return adapter;
    const publish = `global.adapterModules = { ${options.expose.map((n) => `${n}: ${n}`).join(', ')} };\n`;
    return adapter.replace(/\}\)\(this\);\n$/, `${publish}})(this);\n`);
  }
  // The page adapter runs in modes 0 and 2, the mini-game adapter (options.miniGame) in modes 1
  // and 2, after the page adapter; the modules exposed are the last adapter's.
  const mode = options.mode || 0;
  if (mode !== 1) {
    const page = joinPageAdapter(scripts);
    vm.runInContext(options.miniGame ? page : exposed(page), sandbox, { filename: 'velto://native/WebGame.js' });
  }
  if (options.miniGame) {
    vm.runInContext(exposed(joinMiniGameAdapter(scripts)), sandbox, { filename: 'velto://native/WAGame.js' });
  }
  return { sandbox, native, calls, consoleLines, stopTimers: () => timers.forEach((t) => { clearTimeout(t); clearInterval(t); }) };
}

module.exports = { makeSandbox, scripts };
