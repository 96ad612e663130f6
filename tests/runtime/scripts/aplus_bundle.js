// Build step of the tests: the Promises/A+ suite's test files (npm promises-aplus-tests) with a
// small describe/specify runner and the few assert and sinon calls they use, as one script that
// runs inside the runtime's engine against the page adapter's Promise. The runner keeps its
// results in the global __aplus.
// Usage: node aplus_bundle.js <promises-aplus-tests folder> <output .js>
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const [suiteRoot, output] = process.argv.slice(2);
if (!suiteRoot || !output) {
  console.error('usage: node aplus_bundle.js <promises-aplus-tests> <output.js>');
  process.exit(2);
}
const testsDir = path.join(suiteRoot, 'lib', 'tests');
const files = fs.readdirSync(testsDir).filter((f) => f.endsWith('.js')).sort();
const helpers = fs.readdirSync(path.join(testsDir, 'helpers')).filter((f) => f.endsWith('.js')).sort();

const modules = [];
for (const h of helpers) modules.push([`./helpers/${h.slice(0, -3)}`, fs.readFileSync(path.join(testsDir, 'helpers', h), 'utf8')]);
for (const f of files) modules.push([`./${f.slice(0, -3)}`, fs.readFileSync(path.join(testsDir, f), 'utf8')]);

const runtime = String.raw`
var __aplus = { passed: 0, failed: 0, finished: false, failures: [] };
(function (globalObject) {
  'use strict';
  // ---- assert and sinon: the calls the suite makes ----
  function fail(message) { throw new Error(message); }
  var assert = function (value, message) { if (!value) fail(message || 'assertion failed'); };
  assert.strictEqual = function (a, b, message) { if (a !== b) fail(message || (String(a) + ' !== ' + String(b))); };
  assert.notStrictEqual = function (a, b, message) { if (a === b) fail(message || (String(a) + ' === ' + String(b))); };

  var callCounter = 0;
  function spy(fn) {
    var behaviour = {};
    var proxy = function () {
      var args = Array.prototype.slice.call(arguments);
      proxy.calls.push({ args: args, order: ++callCounter });
      if (behaviour.throws) throw behaviour.error;
      if ('value' in behaviour) return behaviour.value;
      return fn ? fn.apply(this, args) : undefined;
    };
    proxy.calls = [];
    proxy.returns = function (v) { behaviour.value = v; return proxy; };
    proxy.throws = function (e) { behaviour.throws = true; behaviour.error = e; return proxy; };
    return proxy;
  }
  var sinon = {
    spy: spy,
    stub: function () { return spy(); },
    match: { same: function (v) { return { __same: true, value: v }; } },
    assert: {
      calledWith: function (s) {
        var expected = Array.prototype.slice.call(arguments, 1);
        var hit = s.calls.some(function (c) {
          return expected.every(function (m, i) { return m && m.__same ? c.args[i] === m.value : c.args[i] === m; });
        });
        if (!hit) fail('expected a call with the given arguments');
      },
      notCalled: function (s) { if (s.calls.length) fail('expected no call'); },
      callOrder: function () {
        var last = 0;
        for (var i = 0; i < arguments.length; i++) {
          var c = arguments[i].calls[0];
          if (!c || c.order < last) fail('calls out of order');
          last = c.order;
        }
      }
    }
  };

  // ---- a describe/specify runner, one test at a time, with mocha's 200 ms time-out ----
  var root = { title: '', children: [], beforeEach: [], afterEach: [], parent: null };
  var current = root;
  globalObject.describe = function (title, body) {
    var suite = { title: title, children: [], beforeEach: [], afterEach: [], parent: current };
    current.children.push({ suite: suite });
    current = suite;
    try { body(); } finally { current = suite.parent; }
  };
  globalObject.specify = globalObject.it = function (title, body) { current.children.push({ test: { title: title, body: body, suite: current } }); };
  globalObject.beforeEach = function (fn) { current.beforeEach.push(fn); };
  globalObject.afterEach = function (fn) { current.afterEach.push(fn); };

  function flatten(suite, out) {
    suite.children.forEach(function (child) { if (child.suite) flatten(child.suite, out); else out.push(child.test); });
    return out;
  }
  function chain(suite) { var list = []; for (var s = suite; s; s = s.parent) list.unshift(s); return list; }
  function fullTitle(test) { return chain(test.suite).map(function (s) { return s.title; }).concat(test.title).join(' ').trim(); }

  function runAll() {
    var tests = flatten(root, []);
    var index = 0;
    function next() {
      if (index >= tests.length) { __aplus.finished = true; return; }
      var test = tests[index++];
      var suites = chain(test.suite);
      var settled = false;
      var timer = null;
      function end(error) {
        if (settled) return;
        settled = true;
        if (timer !== null) clearTimeout(timer);
        try {
          suites.slice().reverse().forEach(function (s) { s.afterEach.forEach(function (fn) { fn(); }); });
        } catch (e) { error = error || e; }
        if (error) {
          __aplus.failed++;
          if (__aplus.failures.length < 20) __aplus.failures.push(fullTitle(test) + ': ' + (error && error.message));
        } else {
          __aplus.passed++;
        }
        setTimeout(next, 0);
      }
      try {
        suites.forEach(function (s) { s.beforeEach.forEach(function (fn) { fn(); }); });
        if (test.body.length > 0) {
          timer = setTimeout(function () { timer = null; end(new Error('timeout of 200ms exceeded')); }, 200);
          test.body(function (err) { end(err); });
        } else {
          test.body();
          end();
        }
      } catch (e) {
        end(e);
      }
    }
    next();
  }

  // ---- the suite's files as modules ----
  var sources = {};
  var cache = {};
  function require(name) {
    if (name === 'assert') return assert;
    if (name === 'sinon') return sinon;
    if (cache[name]) return cache[name].exports;
    if (!sources[name]) fail('no module ' + name);
    var module = cache[name] = { exports: {} };
    sources[name](module, module.exports, require, globalObject);
    return module.exports;
  }
  globalObject.__aplusDefine = function (name, fn) { sources[name] = fn; };
  globalObject.__aplusRun = function (adapter) {
    globalObject.adapter = adapter;
    Object.keys(sources).forEach(function (name) { if (name.indexOf('./helpers/') !== 0) require(name); });
    runAll();
  };
})(this);
`;

const parts = [runtime];
for (const [name, source] of modules) {
  parts.push(`__aplusDefine(${JSON.stringify(name)}, function (module, exports, require, global) {\n${source}\n});\n`);
}
parts.push(`
__aplusRun({
  resolved: function (value) { return Promise.resolve(value); },
  rejected: function (reason) { return Promise.reject(reason); },
  deferred: function () {
    var d = {};
    d.promise = new Promise(function (resolve, reject) { d.resolve = resolve; d.reject = reject; });
    return d;
  }
});
`);
fs.writeFileSync(output, parts.join(''));
