// Location objects built from a URL text.
var Location = (function () {
  function Location(url) {
    var text = url === undefined || url === null ? '' : String(url);
    var rest = text;
    var hash = '', search = '';
    var i = rest.indexOf('#');
    if (i >= 0) {
      hash = rest.slice(i);
      rest = rest.slice(0, i);
    }
    i = rest.indexOf('?');
    if (i >= 0) {
      search = rest.slice(i);
      rest = rest.slice(0, i);
    }
    var scheme = rest.indexOf('://');
    var protocol = scheme >= 0 ? rest.slice(0, scheme + 1) : '';
    var slash = rest.indexOf('/', scheme >= 0 ? scheme + 3 : 0);
    var origin = slash >= 0 ? rest.slice(0, slash) : rest;
    var pathname = slash >= 0 ? rest.slice(slash) : '/';
    var host = scheme >= 0 ? origin.slice(scheme + 3) : origin;
    var colon = host.indexOf(':');
    this._href = text;
    this._hash = hash;
    this._search = search;
    this._protocol = protocol;
    this._origin = origin;
    this._pathname = pathname;
    this._host = host;
    this._hostname = colon >= 0 ? host.slice(0, colon) : host;
    this._port = colon >= 0 ? host.slice(colon + 1) : '';
  }

  function go(url) {
    console.log('game reload', url);
    native.reload(url);
  }

  function accessor(name, setter) {
    Object.defineProperty(Location.prototype, name, {
      get: function () { return this['_' + name]; },
      set: setter,
      enumerable: true,
      configurable: true
    });
  }
  accessor('href', function (url) { go(String(url)); });
  accessor('hash', function () {});
  accessor('origin', function () {});
  accessor('search', function (t) {
    t = String(t);
    if (t.charAt(0) !== '?') t = '?' + t;
    this.href = this._origin + this._pathname + t;
  });
  accessor('pathname', function (t) {
    t = String(t);
    if (t.charAt(0) !== '/') t = '/' + t;
    this.href = this._origin + t + this._search;
  });
  accessor('host', function (t) {
    this.href = this._protocol + '//' + String(t) + this._pathname + this._search;
  });
  accessor('hostname', function (t) {
    var host = String(t) + (this._port !== '' ? ':' + this._port : '');
    this.href = this._protocol + '//' + host + this._pathname + this._search;
  });
  accessor('port', function (t) {
    t = String(t);
    this.href = this._protocol + '//' + this._hostname + (t !== '' ? ':' + t : '') + this._pathname + this._search;
  });
  accessor('protocol', function (t) {
    t = String(t);
    var p;
    if (t.indexOf('https') === 0) p = 'https://';
    else if (t.indexOf('http') === 0) p = 'http://';
    else return;
    this.href = p + this._host + this._pathname + this._search;
  });
  Location.prototype.reload = function () { native.reload(''); };
  Location.prototype.replace = function (url) { this.href = url; };
  Location.prototype.assign = function (url) { this.href = url; };
  Location.prototype.toString = function () { return this._href; };

  return Location;
})();
