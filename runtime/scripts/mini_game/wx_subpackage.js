// wx.loadSubpackage: the sub-package's root from "game.json", its archive fetched from the option
// "wx.packHost" (the fs object keeps it in the sub-package root, so a later call makes no
// request), opened into the package list, and its root required from the module "s_" + name.
(function () {
  function option(name) {
    var value = native.getOption(name);
    return typeof value === 'string' ? value : '';
  }

  function readGameConfig() {
    var text = null;
    native.fs.readFile('game.json', {
      onSuccess: function (data) { text = data; },
      onError: function () {}
    }, 0, false);
    if (typeof text !== 'string' || text === '') return null;
    try {
      var config = JSON.parse(text);
      return isObject(config) ? config : null;
    } catch (e) {
      return null;
    }
  }

  function rootModule(root) {
    if (/\.js$/.test(root)) return root;
    return (root.charAt(root.length - 1) === '/' ? root : root + '/') + 'game.js';
  }

  wx.loadSubpackage = function (options) {
    var name = isObject(options) ? options.name : undefined;
    if (name === undefined || name === null || name === '') throw new Error('param.name is un defined');
    name = String(name);
    var events = makeEmitter();
    var task = {
      onProgressUpdate: function (fn) { events.on('progress', fn); },
      offProgressUpdate: function (fn) { events.off('progress', fn); }
    };
    function fail(text) { deferResult('loadSubpackage', options, false, { errMsg: text }); }

    var config = readGameConfig();
    if (!config) {
      fail('game.json not found');
      return task;
    }
    var list = Array.isArray(config.subpackages) ? config.subpackages : [];
    var entry = null;
    for (var i = 0; i < list.length; i++) {
      if (isObject(list[i]) && list[i].name === name) {
        entry = list[i];
        break;
      }
    }
    if (!entry || typeof entry.root !== 'string') {
      fail('subpackage(' + name + ') not found');
      return task;
    }
    var url = option('wx.packHost') + name + (option('wx.packExt') || '.zip');
    native.fs.downloadSubpack(url, {
      onProgress: function (loaded, total) {
        events.emit('progress', {
          totalBytesWritten: loaded,
          totalBytesExpectedToWrite: total,
          progress: 100 * loaded / total
        });
      },
      // The archive is checked whole on a worker (it inflates every entry) and answers in a
      // later frame.
      onSuccess: function (path) {
        native.loadArchive(path, {
          onSuccess: function () {
            requireModule('s_' + name, rootModule(entry.root));
            deferResult('loadSubpackage', options, true);
          },
          // The archive check has logged why; the game hears it too.
          onError: function (reason) {
            fail('download subpackage failed' + (typeof reason === 'string' && reason !== '' ? ': ' + reason : ''));
          }
        });
      },
      onError: function (reason) {
        var why = typeof reason === 'string' && reason !== '' ? reason : 'no reason given';
        console.error('loadSubpackage(' + name + ') could not get ' + url + ': ' + why);
        fail('download subpackage failed');
      }
    });
    return task;
  };
})();
