// localStorage and sessionStorage: getItem, setItem, removeItem and clear over velto_native's
// storage functions (no length, no key). Keys and values are taken as their string forms, as a
// browser takes them; a local write that stores nothing throws "QuotaExceededError" and the old
// value stays. A local removal or clear that could not be stored (a full disk, a home it may not
// write) throws the same error, and the items stay: the page is never left believing in a
// removal that the next start would undo.
var storage = (function () {
  function quotaExceeded(message) {
    var error = new Error(message);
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
      if (local && stored === false) {
        throw quotaExceeded("Failed to set the item '" + key +
          "': nothing was stored (too large, or the store failed)");
      }
    };
    s.removeItem = function (key) {
      key = String(key);
      if (native[prefix + 'RemoveItem'](key) === false) {
        throw quotaExceeded("Failed to remove the item '" + key + "': the store could not be written; the item stays");
      }
    };
    s.clear = function () {
      if (native[prefix + 'Clear']() === false) {
        throw quotaExceeded('Failed to clear the storage: the store could not be written; the items stay');
      }
    };
    return s;
  }

  return {
    localStorage: make('localStorage', true),
    sessionStorage: make('sessionStorage', false)
  };
})();
