// Callback-style results: options.success or options.fail with a result object, then
// options.complete; and the parameter checks that fail that way.

// "Number", "String", "Null", "Undefined", "Object", "Array"...
function typeName(value) {
  return Object.prototype.toString.call(value).slice(8, -1);
}

function isObject(value) {
  return value !== null && typeof value === 'object';
}

// The result object: a text t becomes {errMsg: t + ":ok"} (or ":fail"); anything else that is
// not an object becomes an empty object; an object without errMsg gets name + ":ok" (plain "ok"
// without a name).
function resultObject(name, ok, result) {
  var suffix = ok ? 'ok' : 'fail';
  if (typeof result === 'string') return { errMsg: result + ':' + suffix };
  var out = isObject(result) || typeof result === 'function' ? result : {};
  if (out.errMsg === undefined) {
    try {
      out.errMsg = name ? name + ':' + suffix : suffix;
    } catch (e) { /* a frozen result goes as it is */ }
  }
  return out;
}

function callbackResult(name, options, ok, result) {
  var value = resultObject(name, ok, result);
  if (!isObject(options) && typeof options !== 'function') return value;
  var handler = ok ? options.success : options.fail;
  try {
    if (typeof handler === 'function') handler.call(options, value);
  } finally {
    if (typeof options.complete === 'function') options.complete.call(options, value);
  }
  return value;
}

function succeed(name, options, result) { return callbackResult(name, options, true, result); }
function failWith(name, options, result) { return callbackResult(name, options, false, result); }

// In a 0 ms timer, and only when someone listens.
function deferResult(name, options, ok, result) {
  if (!isObject(options)) return;
  if (typeof options.success !== 'function' && typeof options.fail !== 'function' &&
      typeof options.complete !== 'function') {
    return;
  }
  timers.setTimeout(function () { callbackResult(name, options, ok, result); }, 0);
}

function checkString(name, options, param, value) {
  if (typeof value === 'string') return true;
  failWith(name, options, 'parameter.' + param + ' should be String instead of ' + typeName(value));
  return false;
}

function checkObject(name, options, param, value) {
  if (isObject(value)) return true;
  failWith(name, options, 'parameter.' + param + ' should be Object instead of ' + typeName(value));
  return false;
}
