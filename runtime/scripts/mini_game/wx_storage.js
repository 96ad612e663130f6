// Storage over velto_native's localStorage rows: every value is kept as its JSON text (undefined
// as the JSON text of the empty text), in both the synchronous and the callback forms. A row
// answers false when the store could not write the change (a full disk, a home it may only read):
// the callback forms then fail with the reason, and what was stored stays.
(function () {
  // False when nothing was stored.
  function store(key, data) {
    return native.localStorageSetItem(String(key), JSON.stringify(data === undefined ? '' : data)) !== false;
  }
  // The result of a write: success, or failure saying why.
  function written(name, options, ok, why) {
    deferResult(name, options, ok, ok ? undefined : { errMsg: name + ':fail ' + why });
  }

  wx.setStorageSync = function (key, data) { store(key, data); };
  wx.removeStorageSync = function (key) { native.localStorageRemoveItem(String(key)); };
  wx.clearStorageSync = function () { native.localStorageClear(); };
  wx.getStorageSync = function (key) {
    var text = native.localStorageGetItem(String(key));
    if (text === null || text === undefined) return '';
    try {
      return JSON.parse(text);
    } catch (e) {
      console.error(e);
      return undefined;
    }
  };

  wx.setStorage = function (options) {
    if (!isObject(options) || typeof options.key !== 'string') {
      failWith('setStorage', options, { errMsg: 'setStorage:fail' });
      return;
    }
    written('setStorage', options, store(options.key, options.data),
      'nothing was stored (too large, or the store failed)');
  };
  wx.removeStorage = function (options) {
    if (!isObject(options) || typeof options.key !== 'string') {
      failWith('removeStorage', options, { errMsg: 'removeStorage:fail' });
      return;
    }
    written('removeStorage', options, native.localStorageRemoveItem(options.key) !== false,
      'the store could not be written; the item stays');
  };
  wx.clearStorage = function (options) {
    written('clearStorage', options, native.localStorageClear() !== false,
      'the store could not be written; the items stay');
  };
  wx.getStorage = function (options) {
    if (!isObject(options) || typeof options.key !== 'string') {
      failWith('getStorage', options, { errMsg: 'getStorage:fail' });
      return;
    }
    var text = native.localStorageGetItem(options.key);
    if (text === null || text === undefined) {
      deferResult('getStorage', options, false, { errMsg: 'getStorage:fail data not found' });
      return;
    }
    var data;
    try {
      data = JSON.parse(text);
    } catch (e) {
      deferResult('getStorage', options, false, { errMsg: 'getStorage:fail ' + e.message });
      return;
    }
    deferResult('getStorage', options, true, { errMsg: 'getStorage:ok', data: data });
  };

  // The storage information: the parsed key list. A store that keeps no list (the user-defaults
  // one answers the empty text) gives undefined rather than a parse error thrown at the game.
  wx.getStorageInfoSync = function () {
    try {
      return JSON.parse(native.localStorageGetItemKeyList());
    } catch (e) {
      return undefined;
    }
  };
  wx.getStorageInfo = function (options) {
    if (!isObject(options)) return;
    var text = native.localStorageGetItemKeyList();
    if (text === null || text === undefined || text === '') {
      deferResult('getStorageInfo', options, false, { errMsg: 'getStorageInfo:fail data not found' });
      return;
    }
    var info;
    try {
      info = JSON.parse(text);
    } catch (e) {
      deferResult('getStorageInfo', options, false, { errMsg: 'getStorageInfo:fail' + e.message });
      return;
    }
    deferResult('getStorageInfo', options, true, info);
  };
})();
