// The adapter's own Promise. Reactions are not microtasks: they wait in one queue that a
// 1 ms timer drains, so they run in a timer update of the frame loop.
var promise = (function () {
  var exports = {};
  var EnginePromise = global.Promise;

  var queue = new Array(1000);
  var queued = 0;
  function drain() {
    for (var i = 0; i < queued; i += 2) {
      var job = queue[i];
      var arg = queue[i + 1];
      queue[i] = undefined;
      queue[i + 1] = undefined;
      job(arg);
    }
    queued = 0;
  }
  function asap(job, arg) {
    queue[queued] = job;
    queue[queued + 1] = arg;
    queued += 2;
    if (queued === 2) native.addTimer(drain, 1, false);
  }

  var PENDING = 0, FULFILLED = 1, REJECTED = 2;
  function noop() {}

  // Rejections without a handler, reported by tickPendingReject.
  var records = [];
  function record(promise, reason) {
    promise._record = { promise: promise, reason: reason, stack: reason instanceof Error ? reason : new Error(reason) };
    records.push(promise._record);
  }
  function unrecord(promise) {
    var r = promise._record;
    if (!r) return;
    promise._record = null;
    var i = records.indexOf(r);
    if (i >= 0) records.splice(i, 1);
  }

  function Promise(resolver) {
    if (typeof resolver !== 'function') {
      throw new TypeError('You must pass a resolver function as the first argument to the promise constructor');
    }
    if (!(this instanceof Promise)) {
      throw new TypeError("Failed to construct 'Promise': Please use the 'new' operator, this object constructor cannot be called as a function.");
    }
    init(this);
    if (resolver === noop) return;
    var promise = this;
    var settled = false;
    try {
      resolver(function (value) {
        if (settled) return;
        settled = true;
        resolve(promise, value);
      }, function (reason) {
        if (settled) return;
        settled = true;
        reject(promise, reason);
      });
    } catch (e) {
      if (!settled) {
        settled = true;
        reject(promise, e);
      }
    }
  }
  function init(promise) {
    promise._state = PENDING;
    promise._result = undefined;
    promise._subscribers = [];
    promise._handled = false;
    promise._record = null;
  }
  function makeChild(Ctor) {
    if (Ctor === Promise || !Ctor) return new Promise(noop);
    var resolveFn, rejectFn;
    var child = new Ctor(function (res, rej) { resolveFn = res; rejectFn = rej; });
    child._foreign = { resolve: resolveFn, reject: rejectFn };
    return child;
  }

  function fulfill(promise, value) {
    if (promise._state !== PENDING) return;
    promise._state = FULFILLED;
    promise._result = value;
    if (promise._subscribers.length) asap(publish, promise);
  }
  function reject(promise, reason) {
    if (promise._state !== PENDING) return;
    promise._state = REJECTED;
    promise._result = reason;
    if (!promise._handled) record(promise, reason);
    if (promise._subscribers.length) asap(publish, promise);
  }
  function resolve(promise, value) {
    if (value === promise) {
      reject(promise, new TypeError('You cannot resolve a promise with itself'));
      return;
    }
    if (value === null || (typeof value !== 'object' && typeof value !== 'function')) {
      fulfill(promise, value);
      return;
    }
    var then;
    try {
      then = value.then;
    } catch (e) {
      reject(promise, e);
      return;
    }
    if (typeof then !== 'function') {
      fulfill(promise, value);
      return;
    }
    var called = false;
    try {
      then.call(value, function (y) {
        if (called) return;
        called = true;
        resolve(promise, y);
      }, function (r) {
        if (called) return;
        called = true;
        reject(promise, r);
      });
    } catch (e) {
      if (!called) {
        called = true;
        reject(promise, e);
      }
    }
  }
  function settleChild(child, ok, value) {
    if (child._foreign) {
      if (ok) child._foreign.resolve(value);
      else child._foreign.reject(value);
    } else if (ok) {
      resolve(child, value);
    } else {
      reject(child, value);
    }
  }
  function react(subscriber, state, result) {
    var callback = state === FULFILLED ? subscriber.onFulfilled : subscriber.onRejected;
    var child = subscriber.child;
    if (typeof callback !== 'function') {
      settleChild(child, state === FULFILLED, result);
      return;
    }
    var value;
    try {
      value = callback(result);
    } catch (e) {
      settleChild(child, false, e);
      return;
    }
    if (value === child) {
      settleChild(child, false, new TypeError('A promises callback cannot return that same promise.'));
      return;
    }
    settleChild(child, true, value);
  }
  function publish(promise) {
    var subscribers = promise._subscribers;
    promise._subscribers = [];
    for (var i = 0; i < subscribers.length; i++) react(subscribers[i], promise._state, promise._result);
  }
  function lateReaction(job) {
    react(job.subscriber, job.promise._state, job.promise._result);
  }

  // The prototype inherits from a resolved engine promise, so that ours are instances of the
  // engine's class as well.
  Promise.prototype = EnginePromise ? Object.create(EnginePromise.resolve()) : {};
  Object.defineProperty(Promise.prototype, 'constructor', { value: Promise, writable: true, configurable: true });
  Promise.prototype.then = function (onFulfilled, onRejected) {
    var Ctor = this && this.constructor;
    var child = makeChild(typeof Ctor === 'function' ? Ctor : Promise);
    var subscriber = { onFulfilled: onFulfilled, onRejected: onRejected, child: child };
    this._handled = true;
    unrecord(this);
    if (this._state === PENDING) this._subscribers.push(subscriber);
    else asap(lateReaction, { subscriber: subscriber, promise: this });
    return child;
  };
  Promise.prototype['catch'] = function (onRejected) {
    return this.then(undefined, onRejected);
  };
  Promise.prototype['finally'] = function (callback) {
    var Ctor = this.constructor;
    if (typeof callback !== 'function') return this.then(callback, callback);
    return this.then(function (value) {
      return Ctor.resolve(callback()).then(function () { return value; });
    }, function (reason) {
      return Ctor.resolve(callback()).then(function () { throw reason; });
    });
  };

  Promise.resolve = function (value) {
    var Ctor = this;
    if (value && typeof value === 'object' && value.constructor === Ctor) return value;
    var promise = makeChild(Ctor);
    settleChild(promise, true, value);
    return promise;
  };
  Promise.reject = function (reason) {
    var promise = makeChild(this);
    settleChild(promise, false, reason);
    return promise;
  };
  Promise.all = function (entries) {
    var Ctor = this;
    if (!Array.isArray(entries)) return Ctor.reject(new Error('Array Methods must be provided an Array'));
    return new Ctor(function (res, rej) {
      var remaining = entries.length;
      var results = new Array(remaining);
      if (remaining === 0) {
        res(results);
        return;
      }
      entries.forEach(function (entry, i) {
        Ctor.resolve(entry).then(function (value) {
          results[i] = value;
          if (--remaining === 0) res(results);
        }, rej);
      });
    });
  };
  Promise.race = function (entries) {
    var Ctor = this;
    if (!Array.isArray(entries)) return Ctor.reject(new TypeError('You must pass an array to race.'));
    return new Ctor(function (res, rej) {
      for (var i = 0; i < entries.length; i++) Ctor.resolve(entries[i]).then(res, rej);
    });
  };

  exports.Promise = Promise;
  exports.drain = drain;
  // The rejections still without a handler are reported once each.
  exports.tickPendingReject = function () {
    if (!records.length) return;
    var copy = records.slice();
    for (var i = 0; i < copy.length; i++) {
      var r = copy[i];
      if (r.promise._record !== r) continue;
      unrecord(r.promise);
      if (typeof native.uncaughtPromise === 'function') native.uncaughtPromise(r.promise, r.stack);
      if (typeof native.onUncaughtReject === 'function') native.onUncaughtReject(r.promise, r.reason);
    }
  };
  return exports;
})();
