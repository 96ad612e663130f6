// The game's modules. Each module file is wrapped as a function of (require, module, exports),
// evaluated once by the engine under "game:///" + its file, and called with its own require; a
// module asked for while it is being evaluated gives its exports as they stand (so a cycle sees
// them partial). velto_native's require and requireSource are taken from the game.
var requireSource = native.requireSource;
native.require = undefined;
native.requireSource = undefined;

var moduleRecords = Object.create(null);

// A name, relative to the module fromId: a trailing ".js" dropped, "/..." from the root, anything
// else after fromId's directory; "." and empty segments go, ".." takes the segment before it
// (one at the start stays).
function resolveModule(fromId, name) {
  name = String(name);
  if (name.slice(-3) === '.js') name = name.slice(0, -3);
  var path = name.charAt(0) === '/' ? name.slice(1) : String(fromId).slice(0, String(fromId).lastIndexOf('/') + 1) + name;
  var out = [];
  path.split('/').forEach(function (segment) {
    if (segment === '' || segment === '.') return;
    if (segment === '..' && out.length && out[out.length - 1] !== '..') out.pop();
    else out.push(segment);
  });
  return out.join('/');
}

// A file that cannot be read throws to the caller; nothing is evaluated and no record is kept,
// so a later require tries the file again.
function readModuleFile(file) {
  var text = null, read = false;
  if (fs && typeof fs.readFile === 'function') {
    fs.readFile(file, {
      onSuccess: function (data) {
        read = true;
        text = data;
      },
      onError: function () {}
    }, 0, false);
  }
  if (!read) throw new Error('module "' + file + '" is not defined');
  return typeof text === 'string' ? text : '';
}

function requireModule(fromId, name) {
  var id = resolveModule(fromId, name);
  var record = moduleRecords[id];
  if (record && record.state !== 0) return record.exports;
  var file = id + '.js';
  var text = readModuleFile(file);
  record = { id: id, file: file, exports: {}, state: 0 };
  moduleRecords[id] = record;
  record.state = 1;
  var fn = requireSource('(function (require, module, exports) { ' + text + '\n});', 'game:///' + file);
  if (typeof fn === 'function') {
    fn(function (next) { return requireModule(id, next); }, record, record.exports);
  }
  record.state = 2;
  return record.exports;
}
