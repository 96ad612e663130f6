// The page adapter's Promise against the Promises/A+ compliance suite, under Node: the adapter
// runs in a context of its own and its reactions are drained by velto_native.addTimer, which the
// shim backs with Node's timers.
'use strict';
const promisesAplusTests = require('promises-aplus-tests');
const { makeSandbox } = require('./adapter_sandbox');

(async () => {
  // The suite looks at what settled after fixed delays of its own timers (50 and 100 ms). A chain
  // of the adapter's zero-delay timers on Node's timers takes a turn of Node's loop a hop, and a
  // process held off the CPU for longer than the delay wakes to find the suite's timer due before
  // the chain's next hop: a loaded machine then fails a promise that settles as it should. As
  // jobs of the current turn, as the promise reactions of an engine are, the chain ends first.
  const { sandbox } = await makeSandbox({ zeroDelayAsJobs: true });
  const P = sandbox.Promise;
  if (!P || P === Promise) {
    console.error('the page adapter did not install its own Promise');
    process.exit(1);
  }
  const adapter = {
    resolved: (value) => P.resolve(value),
    rejected: (reason) => P.reject(reason),
    deferred() {
      let resolve, reject;
      const promise = new P((res, rej) => { resolve = res; reject = rej; });
      return { promise, resolve, reject };
    },
  };
  // The suite's own 200 ms limit per test is a guess about an idle machine; a loaded one (the
  // sanitizer tree's tests run beside it) can miss it while every promise still settles.
  promisesAplusTests(adapter, { reporter: 'dot', timeout: 5000 }, (err) => {
    if (err) {
      console.error('Promises/A+ failures:', err.failures !== undefined ? err.failures : err);
      process.exit(1);
    }
    process.exit(0);
  });
})();
