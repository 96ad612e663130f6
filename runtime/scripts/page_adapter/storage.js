// localStorage and sessionStorage: getItem, setItem, removeItem and clear over velto_native's
// storage functions (no length, no key). Keys and values are taken as their string forms, as a
// browser takes them; a local write that stores nothing throws "QuotaExceededError" and the old
// value stays.
var storage = (function () {
  function quotaExceeded(key) {
    var error = new Error("Failed to set the item '" + key + "': nothing was stored (too large, or the store failed)");
    error.name = 'QuotaExceededError';
    error.code = 22;
    return error;
  }

  function make(prefix, local) {
    var s = {};
    s.getItem = function (key) {
      return native[prefix + 'GetItem'](String(key));
    };
    s.setItem = function (key, value) {
      key = String(key);
      var stored = native[prefix + 'SetItem'](key, String(value));
      if (local && stored === false) throw quotaExceeded(key);
    };
    s.removeItem = function (key) {
      native[prefix + 'RemoveItem'](String(key));
    };
    s.clear = function () {
      native[prefix + 'Clear']();
    };
    return s;
  }

  return {
    localStorage: make('localStorage', true),
    sessionStorage: make('sessionStorage', false)
  };
})();
