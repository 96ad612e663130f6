// indexedDB: browser-style requests, databases, transactions, object stores, indexes and
// cursors over the native velto_native.indexedDB (databases of class indexedDB, whose
// db_/trans_/store_ functions answer later through a callbacks object). A request is completed
// only when its handler is set at the moment the answer comes; errors are {code, message, name}.
var indexedDb = (function () {
  function later(fn) { timers.setTimeout(fn, 0); }

  function makeRequest(source, transaction) {
    return {
      onsuccess: null, onerror: null, error: null, result: undefined, source: source || null,
      readyState: 'pending', transaction: transaction || null
    };
  }

  function succeed(request, result) {
    if (typeof request.onsuccess !== 'function') return;
    request.readyState = 'done';
    request.result = result;
    request.onsuccess({ target: request });
  }

  function fail(request, code, name, message) {
    if (typeof request.onerror !== 'function') return;
    request.readyState = 'done';
    request.error = { code: code > 0 ? code : 0, message: message || 'The operation failed', name: name || 'UnknownError' };
    request.onerror({ target: request });
  }

  // The native callbacks object of a request: onSuccess(payload) maps the payload to the result.
  function answer(request, toResult) {
    return {
      onSuccess: function (payload) {
        var result;
        try {
          result = toResult ? toResult(payload) : payload;
        } catch (e) {
          fail(request, 0, 'UnknownError', 'Unreadable answer: ' + e);
          return;
        }
        succeed(request, result);
      },
      onError: function (code) {
        if (code === 'QuotaExceededError') {
          fail(request, 22, 'QuotaExceededError', 'There is no room left on the disk: nothing was written');
        } else {
          fail(request, typeof code === 'number' ? code : 0);
        }
      }
    };
  }

  function dataError(request, message) {
    later(function () { fail(request, 0, 'DataError', message); });
    return request;
  }

  function isKey(key) {
    return typeof key === 'string' || (typeof key === 'number' && isFinite(key));
  }

  function parseRows(text) { return text ? JSON.parse(text) : []; }

  function nameList(names, contains) {
    var list = {
      get length() { return names.length; },
      item: function (i) { return i >= 0 && i < names.length ? names[i] : ''; },
      contains: contains || function (name) { return names.indexOf(name) >= 0; }
    };
    return list;
  }

  // ---- cursors ----
  function openCursorRequest(store, source, keyOnly, keyPath) {
    var request = makeRequest(source, null);
    var rows = [];
    var position = 0;
    var delivering = false;
    var again = false;
    var cursor = {
      source: source,
      direction: 'next',
      get key() { return position < rows.length ? rows[position][keyPath] : undefined; },
      get primaryKey() { return position < rows.length ? rows[position][store.keyPath] : undefined; },
      continue: function () { position += 1; deliver(); },
      advance: function (n) { position += Math.max(1, n | 0); deliver(); },
      continuePrimaryKey: function () {},
      update: function (value) {
        var key = value !== null && typeof value === 'object' ? value[store.keyPath] : undefined;
        if (position >= rows.length || !isKey(key) || key !== rows[position][store.keyPath]) {
          return dataError(makeRequest(cursor, null), 'The value does not carry the record\'s key');
        }
        rows[position] = value;
        return store.put(value);
      },
      delete: function () {
        if (position >= rows.length) return dataError(makeRequest(cursor, null), 'No current record');
        return store.delete(rows[position][store.keyPath]);
      }
    };
    if (!keyOnly) {
      Object.defineProperty(cursor, 'value', {
        get: function () { return position < rows.length ? rows[position] : undefined; }, enumerable: true
      });
    }
    // continue() inside onsuccess loops here instead of nesting a call per record.
    function deliver() {
      if (delivering) { again = true; return; }
      delivering = true;
      try {
        do {
          again = false;
          succeed(request, position < rows.length ? cursor : null);
        } while (again);
      } finally {
        delivering = false;
      }
    }
    var callbacks = {
      onSuccess: function (text) {
        try {
          rows = parseRows(text);
        } catch (e) {
          fail(request, 0, 'UnknownError', 'Unreadable answer: ' + e);
          return;
        }
        deliver();
      },
      onError: function (code) { fail(request, typeof code === 'number' ? code : 0); }
    };
    if (keyOnly) store._db._native.store_openKeyCursor(store.name, callbacks, keyPath);
    else store._db._native.store_openCursor(store.name, callbacks);
    return request;
  }

  // ---- object stores and indexes ----
  function ObjectStore(db, name, keyPath, autoIncrement) {
    this._db = db;
    this._indexes = {};
    this._indexList = [];
    this.name = name;
    this.keyPath = typeof keyPath === 'string' ? keyPath : db._native.store_getKeyPath(name);
    this.autoIncrement = !!autoIncrement;
    this.indexNames = nameList(this._indexList);
  }

  ObjectStore.prototype = {
    _call: function (fn, args, toResult) {
      var request = makeRequest(this, this._db._transaction);
      var native = this._db._native;
      native[fn].apply(native, [this.name, answer(request, toResult)].concat(args));
      return request;
    },
    add: function (value, key) {
      var k = value !== null && typeof value === 'object' ? value[this.keyPath] : undefined;
      if (!isKey(k)) return dataError(makeRequest(this, null), 'The value has no key at "' + this.keyPath + '"');
      return this._call('store_add', [value, String(k)], function () { return k; });
    },
    put: function (value, key) {
      var k = value !== null && typeof value === 'object' ? value[this.keyPath] : undefined;
      if (!isKey(k)) return dataError(makeRequest(this, null), 'The value has no key at "' + this.keyPath + '"');
      return this._call('store_put', [this.keyPath, value, key === undefined ? '' : String(key)]);
    },
    get: function (key) {
      return this._call('store_get', [this.keyPath, key], function (text) {
        return text ? JSON.parse(text) : undefined;
      });
    },
    getKey: function (key) {
      var keyPath = this.keyPath;
      return this._call('store_get', [keyPath, key], function (text) {
        return text ? JSON.parse(text)[keyPath] : undefined;
      });
    },
    getAll: function (query, count) { return this._all(query, count, false); },
    getAllKeys: function (query, count) { return this._all(query, count, true); },
    _all: function (query, count, keys) {
      var keyPath = this.keyPath;
      var limit = count > 0 ? count : Infinity;
      return this._call('store_openCursor', [], function (text) {
        var out = [];
        var rows = parseRows(text);
        for (var i = 0; i < rows.length && out.length < limit; i++) {
          if (query !== undefined && query !== null && rows[i][keyPath] !== query) continue;
          out.push(keys ? rows[i][keyPath] : rows[i]);
        }
        return out;
      });
    },
    delete: function (key) { return this._call('store_delete', [key]); },
    clear: function () { return this._call('store_clear', []); },
    count: function (key) { return this._call('store_count', [key === undefined ? '' : String(key)]); },
    createIndex: function (name, keyPath, options) {
      var path = keyPath === undefined || keyPath === null ? this.keyPath : String(keyPath);
      var unique = !!(options && options.unique);
      this._db._native.store_createIndex(this.name, name, path, unique);
      var index = new Index(this, name, path, unique);
      if (this._indexList.indexOf(name) < 0) this._indexList.push(name);
      this._indexes[name] = index;
      return index;
    },
    deleteIndex: function (name) {
      var at = this._indexList.indexOf(name);
      if (at >= 0) this._indexList.splice(at, 1);
      delete this._indexes[name];
      this._db._native.store_deleteIndex(this.name, name);
    },
    index: function (name) {
      // An index made in an earlier session is known by its name in the database.
      if (!this._indexes[name] && this._db._native.trans_objectStore(name)) {
        this._indexes[name] = new Index(this, name, this.keyPath, false);
      }
      return this._indexes[name] || null;
    },
    openCursor: function () { return openCursorRequest(this, this, false, this.keyPath); },
    openKeyCursor: function () { return openCursorRequest(this, this, true, this.keyPath); }
  };

  function Index(store, name, keyPath, unique) {
    this.objectStore = store;
    this.name = name;
    this.keyPath = keyPath;
    this.unique = unique;
    this.multiEntry = false;
  }

  Index.prototype = {
    count: function (key) { return this.objectStore.count(key); },
    get: function (key) { return this.objectStore.get(key); },
    getKey: function (key) { return this.objectStore.getKey(key); },
    getAll: function (query, count) { return this.objectStore.getAll(query, count); },
    getAllKeys: function (query, count) { return this.objectStore.getAllKeys(query, count); },
    openCursor: function () { return openCursorRequest(this.objectStore, this, false, this.objectStore.keyPath); },
    openKeyCursor: function () { return openCursorRequest(this.objectStore, this, true, this.keyPath); }
  };

  // ---- transactions and databases ----
  function Transaction(db, storeNames, mode) {
    this.db = db;
    this.mode = mode || 'readonly';
    this.error = null;
    this._names = storeNames;  // null: every store (an upgrade)
    this.objectStoreNames = nameList(storeNames || []);
  }

  Transaction.prototype = {
    objectStore: function (name) {
      name = String(name);
      if (this._names && this._names.indexOf(name) < 0) return null;
      var db = this.db;
      if (!db._stores[name]) {
        if (!db._native.trans_objectStore(name, this.mode)) return null;
        db._stores[name] = new ObjectStore(db, name);
      }
      return db._stores[name];
    },
    abort: function () {}
  };

  function Database(nativeDb, name, version) {
    var self = this;
    this._native = nativeDb;
    this._stores = {};
    this._storeList = [];
    this._transaction = null;
    this.name = name;
    this.version = version;
    this.onversionchange = null;
    this.onclose = null;
    this.onerror = null;
    this.objectStoreNames = nameList(this._storeList, function (store) {
      return !!self._native.trans_objectStore(String(store));
    });
  }

  Database.prototype = {
    createObjectStore: function (name, options) {
      name = String(name);
      this._native.db_createObjectStore(name, options);
      var store = new ObjectStore(this, name, options && options.keyPath, options && options.autoIncrement);
      this._stores[name] = store;
      if (this._storeList.indexOf(name) < 0) this._storeList.push(name);
      return store;
    },
    deleteObjectStore: function (name) {
      name = String(name);
      this._native.db_deleteObjectStore(name);
      delete this._stores[name];
      var at = this._storeList.indexOf(name);
      if (at >= 0) this._storeList.splice(at, 1);
    },
    transaction: function (storeNames, mode) {
      var names = typeof storeNames === 'string' ? [storeNames] : Array.prototype.slice.call(storeNames || []);
      this._transaction = new Transaction(this, names.map(String), mode);
      return this._transaction;
    },
    close: function () { this._native.db_close(); }
  };

  var factory = {
    open: function (name, version) {
      name = String(name);
      // A new database without a version starts at 1, with its upgrade.
      var asked = version === undefined ? 1 : version;
      var request = makeRequest(null, null);
      request.onupgradeneeded = null;
      request.onblocked = null;
      function database(nativeDb) {
        if (!(request.result instanceof Database)) request.result = new Database(nativeDb, name, asked);
        return request.result;
      }
      native.indexedDB.open(name, asked, {
        onUpgradeNeeded: function (nativeDb) {
          var db = database(nativeDb);
          db._transaction = new Transaction(db, null, 'versionchange');
          request.transaction = db._transaction;
          if (typeof request.onupgradeneeded === 'function') {
            request.onupgradeneeded({ target: request, oldVersion: 0, newVersion: asked });
          }
          if (typeof db.onversionchange === 'function') db.onversionchange({ target: db });
        },
        onSuccess: function (nativeDb) {
          var db = database(nativeDb);
          db._transaction = null;
          request.transaction = null;
          succeed(request, db);
        },
        onError: function (code) {
          if (code === -1) {
            if (typeof request.onblocked === 'function') request.onblocked({ target: request });
            return;
          }
          fail(request, typeof code === 'number' ? code : 0);
        }
      });
      return request;
    },
    deleteDatabase: function (name) {
      // False when the deletion could not be made or kept on the device: a power cut could
      // bring the database back, so the page is not told it is gone.
      var deleted = native.indexedDB.deleteDatabase(String(name)) !== false;
      var request = makeRequest(null, null);
      later(function () {
        if (deleted) succeed(request, undefined);
        else fail(request, 0, 'UnknownError', 'The database could not be deleted');
      });
      return request;
    },
    cmp: function (a, b) { return native.indexedDB.cmp(a, b); }
  };

  return { factory: factory };
})();
