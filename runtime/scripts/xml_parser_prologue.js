// The XML DOM parser: the published xmldom library, packaged at build time inside one function
// that is called with the global object. Its modules live in a private table; only DOMParser is
// left on the global object. Warnings are dropped; errors go to the console's error level, and
// fatal errors there too before they are thrown.
(function (window) {
  var console = {
    log: function () {},
    warn: function () {},
    error: function () {
      var c = window.console;
      if (c && typeof c.error === 'function') c.error.apply(c, arguments);
    }
  };
  var sources = {};
  var loaded = {};
  function require(name) {
    var key = name.replace(/^\.\//, '').replace(/\.js$/, '');
    if (loaded[key]) return loaded[key].exports;
    var module = loaded[key] = { exports: {} };
    sources[key](module, module.exports, require, console);
    return module.exports;
  }
