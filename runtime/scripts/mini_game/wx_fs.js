// The file system manager (wx.getFileSystemManager: one shared object) over velto_native.fs, and
// the wx members of the same names (its asynchronous forms). The fs object answers through
// {onSuccess, onError (code)}; codes 1 to 9 become the texts below, followed by the path or
// paths the member names.
(function () {
  var ERROR_TEXTS = [
    'ok',
    'fail no such file or directory ',
    'fail file not exist ',
    'fail not a directory ',
    'fail directory not empty ',
    'fail illegal operation on a directory ',
    'fail permission denied ',
    'fail file already exists ',
    'fail operation not permitted ',
    'fail no space left on device '
  ];

  function errorText(code, detail) {
    var text = ERROR_TEXTS[code];
    return (text === undefined ? 'fail ' : text) + detail;
  }

  // A stats record with the two type tests over the POSIX mode's file-type bits.
  function Stats(record) {
    if (isObject(record)) {
      var names = Object.keys(record);
      for (var i = 0; i < names.length; i++) this[names[i]] = record[names[i]];
    }
  }
  Stats.prototype.isDirectory = function () { return (this.mode & 0xF000) === 0x4000; };
  Stats.prototype.isFile = function () { return (this.mode & 0xF000) === 0x8000; };

  function statsOf(text, isList) {
    var parsed = JSON.parse(text);
    if (!isList) return new Stats(parsed);
    var list = [];
    for (var i = 0; i + 1 < parsed.length; i += 2) list.push({ path: parsed[i], stats: new Stats(parsed[i + 1]) });
    return list;
  }

  function dataCall(name, path, data, callbacks, async) {
    if (typeof data === 'string') return native.fs[name + 'String'](path, data, callbacks, async);
    if (data instanceof ArrayBuffer || ArrayBuffer.isView(data)) {
      if (data instanceof DataView) data = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
      return native.fs[name + 'Bin'](path, data, callbacks, async);
    }
    return native.fs[name + 'String'](path, String(data), callbacks, async);
  }

  // Each member: its options' path members, the native call (args: the options' values, then
  // callbacks and the async flag), what a success answers, and the text after an error code.
  var MEMBERS = {
    access: {
      paths: ['path'],
      call: function (o, cb, async) { native.fs.access(o.path, cb, async); },
      sync: function () { return true; },
      detail: function (o) { return o.path; }
    },
    appendFile: {
      paths: ['filePath'],
      call: function (o, cb, async) { dataCall('appendFile', o.filePath, o.data, cb, async); },
      detail: function (o) { return o.filePath; }
    },
    writeFile: {
      paths: ['filePath'],
      call: function (o, cb, async) { dataCall('writeFile', o.filePath, o.data, cb, async); },
      detail: function (o) { return o.filePath; }
    },
    copyFile: {
      paths: ['srcPath', 'destPath'],
      call: function (o, cb, async) { native.fs.copyFile(o.srcPath, o.destPath, cb, async); },
      detail: function (o) { return o.srcPath + ' -> ' + o.destPath; }
    },
    rename: {
      paths: ['oldPath', 'newPath'],
      call: function (o, cb, async) { native.fs.renameFile(o.oldPath, o.newPath, cb, async); },
      detail: function (o) { return ', rename ' + o.oldPath + ' -> ' + o.newPath; }
    },
    mkdir: {
      paths: ['dirPath'],
      call: function (o, cb, async) { native.fs.mkdir(o.dirPath, !!o.recursive, cb, async); },
      detail: function (o) { return o.dirPath; }
    },
    rmdir: {
      paths: ['dirPath'],
      call: function (o, cb, async) { native.fs.rmdir(o.dirPath, !!o.recursive, cb, async); },
      detail: function (o) { return o.dirPath; }
    },
    readdir: {
      paths: ['dirPath'],
      call: function (o, cb, async) { native.fs.readDir(o.dirPath, cb, async); },
      result: function (text) { return { files: JSON.parse(text) }; },
      sync: function (text) { return JSON.parse(text); },
      detail: function (o) { return o.dirPath; }
    },
    readFile: {
      paths: ['filePath'],
      call: function (o, cb, async) { native.fs.readFile(o.filePath, cb, o.mode, async); },
      result: function (data) { return { data: data }; },
      sync: function (data) { return data; },
      detail: function (o) { return o.filePath; }
    },
    stat: {
      paths: ['path'],
      call: function (o, cb, async) { native.fs.statFile(o.path, !!o.recursive, cb, async); },
      result: function (text, isList) { return { stats: statsOf(text, isList) }; },
      sync: function (text, isList) { return statsOf(text, isList); },
      detail: function (o) { return o.path; }
    },
    getFileInfo: {
      paths: ['filePath'],
      call: function (o, cb) { native.fs.statFile(o.filePath, false, cb, true); },
      result: function (text) { return { size: JSON.parse(text).size }; },
      detail: function () { return ''; }
    },
    saveFile: {
      paths: ['tempFilePath'],
      call: function (o, cb, async) {
        native.fs.saveFile(o.tempFilePath, typeof o.filePath === 'string' ? o.filePath : '', cb, async);
      },
      result: function (path) { return { savedFilePath: path }; },
      sync: function (path) { return path; },
      detail: function () { return ''; }
    },
    removeSavedFile: {
      paths: ['filePath'],
      call: function (o, cb) { native.fs.removeSavedFile(o.filePath, cb); },
      detail: function (o) { return o.filePath; }
    },
    unlink: {
      paths: ['filePath'],
      call: function (o, cb, async) { native.fs.unlink(o.filePath, cb, async); },
      detail: function (o) { return o.filePath; }
    },
    unzip: {
      paths: ['zipFilePath', 'targetPath'],
      call: function (o, cb) { native.fs.unzipFile(o.zipFilePath, o.targetPath, cb); },
      detail: function (o) { return ', unzip ' + o.zipFilePath + ' -> ' + o.targetPath; }
    }
  };

  function parameterError(name, options, text) {
    var message = name + ':fail parameter error: ' + text + ';';
    console.error(message);
    failWith(name, options, { errMsg: message });
  }

  // The asynchronous form: the options checked, the native call made with async true, the answer
  // delivered in a 0 ms timer.
  function asyncMember(name) {
    var member = MEMBERS[name];
    return function (options) {
      if (!isObject(options)) {
        parameterError(name, options, 'parameter should be Object instead of ' + typeName(options));
        return;
      }
      for (var i = 0; i < member.paths.length; i++) {
        var value = options[member.paths[i]];
        if (typeof value !== 'string' || value === '') {
          parameterError(name, options,
            'parameter.' + member.paths[i] + ' should be String instead of ' + typeName(value));
          return;
        }
      }
      var args = Object.create(options);
      if (name === 'readFile') args.mode = options.encoding ? 0 : 1;
      member.call(args, {
        onSuccess: function (a, b) {
          var result;
          try {
            result = member.result ? member.result(a, b) : {};
          } catch (e) {
            deferResult(name, options, false, { errMsg: 'fail ' + e.message });
            return;
          }
          if (result.errMsg === undefined) result.errMsg = 'ok';
          deferResult(name, options, true, result);
        },
        onError: function (code) {
          deferResult(name, options, false, { errMsg: errorText(code, member.detail(options)) });
        }
      }, true);
    };
  }

  // The synchronous form: positional arguments named as the options' members; the native
  // callbacks run before the call returns; a failure throws the asynchronous failure's text.
  function syncMember(name, argNames, prepare) {
    var member = MEMBERS[name];
    return function () {
      var o = {};
      for (var i = 0; i < argNames.length; i++) o[argNames[i]] = arguments[i];
      for (var j = 0; j < member.paths.length; j++) {
        var value = o[member.paths[j]];
        if (typeof value !== 'string' || value === '') throw new Error(member.paths[j] + ' must be a string');
      }
      if (prepare) prepare(o);
      var outcome = null;
      member.call(o, {
        onSuccess: function (a, b) { outcome = { ok: true, a: a, b: b }; },
        onError: function (code) { outcome = { ok: false, code: code }; }
      }, false);
      if (!outcome) return undefined;
      if (!outcome.ok) throw new Error(errorText(outcome.code, member.detail(o)));
      return member.sync ? member.sync(outcome.a, outcome.b) : undefined;
    };
  }

  var manager = {};
  Object.keys(MEMBERS).forEach(function (name) { manager[name] = asyncMember(name); });
  manager.accessSync = syncMember('access', ['path']);
  manager.appendFileSync = syncMember('appendFile', ['filePath', 'data']);
  manager.writeFileSync = syncMember('writeFile', ['filePath', 'data']);
  manager.copyFileSync = syncMember('copyFile', ['srcPath', 'destPath']);
  manager.renameSync = syncMember('rename', ['oldPath', 'newPath']);
  manager.mkdirSync = syncMember('mkdir', ['dirPath', 'recursive']);
  manager.rmdirSync = syncMember('rmdir', ['dirPath', 'recursive']);
  manager.readdirSync = syncMember('readdir', ['dirPath']);
  manager.readFileSync = syncMember('readFile', ['filePath', 'encoding'], function (o) {
    if (o.encoding === 'utf-8' || o.encoding === 'utf8') o.mode = 0;
    else if (o.encoding === 'binary') o.mode = 1;
    else throw new Error('readFileSync with encoding(' + o.encoding + ') not support');
  });
  manager.statSync = syncMember('stat', ['path', 'recursive']);
  manager.saveFileSync = syncMember('saveFile', ['tempFilePath', 'filePath']);
  manager.unlinkSync = syncMember('unlink', ['filePath']);

  manager.getSavedFileList = function (options) {
    if (!isObject(options)) {
      parameterError('getSavedFileList', options, 'parameter should be Object instead of ' + typeName(options));
      return;
    }
    native.fs.getSavedFileList({
      onSuccess: function (text) {
        var list;
        try {
          list = JSON.parse(text);
        } catch (e) {
          deferResult('getSavedFileList', options, false, { errMsg: '' });
          return;
        }
        deferResult('getSavedFileList', options, true, { errMsg: 'getSavedFileList:ok', fileList: list });
      },
      onError: function () { deferResult('getSavedFileList', options, false, { errMsg: '' }); }
    });
  };

  wx.getFileSystemManager = function () { return manager; };
  ['access', 'getFileInfo', 'getSavedFileList', 'mkdir', 'readdir', 'readFile', 'removeSavedFile', 'rmdir',
   'saveFile', 'stat', 'unlink', 'writeFile'].forEach(function (name) {
    wx[name] = manager[name];
  });
  wx.getSavedFileInfo = function () { console.error('getSavedFileInfo'); };

})();
