// XMLHttpRequest over the resource requests. A GET goes through the resource cache: its answer is
// a local file, read back as text or bytes. Asynchronous GETs of one URL share one download while
// it loads: the later requests join the first one's and receive its status, headers and result
// (each read with its own responseType). Every other method is sent each time, with its body
// unless it is a HEAD, and its answer is the response itself.
var xhr = (function () {
  var Blob = blob.Blob;
  // URL -> the download that asynchronous GETs of it share while it loads.
  var loading = Object.create(null);

  var UNSENT = 0, OPENED = 1, HEADERS_RECEIVED = 2, LOADING = 3, DONE = 4;


  function parseJson(text, fallback) {
    try {
      var value = JSON.parse(text);
      return value !== null && typeof value === 'object' ? value : fallback;
    } catch (e) {
      return fallback;
    }
  }

  function setState(request, state) {
    request.readyState = state;
    events.dispatch(request, new events.Event('readystatechange'), false);
  }

  function fire(request, type, init) {
    events.dispatch(request, new events.Event(type, init), false);
  }

  // A handler may abort the request (or open it again) between the steps: then nothing follows.
  function deliver(request, value) {
    var download = request._download;
    request.response = value;
    request.responseText = typeof value === 'string' ? value : '';
    setState(request, LOADING);
    if (request._download !== download) return;
    fire(request, 'progress', { total: 1, loaded: 1 });
    if (request._download !== download) return;
    request._download = null;
    setState(request, DONE);
    fire(request, 'load');
  }

  // The event's message is the failure's cause when the network knows it (the status alone
  // may be the 200 of a body that was cut short).
  function fail(request, url, code, cause) {
    request._download = null;
    request.status = code;
    setState(request, DONE);
    fire(request, 'error', { colno: 0, error: code, filename: url, lineno: 0, message: cause || null });
  }

  // A GET's answer is the local copy of the resource; each request reads it as it asked.
  function readResult(request, url) {
    if (request.responseType === 'blob') {
      deliver(request, url);
      return;
    }
    var binary = request.responseType === 'arraybuffer';
    native.readResource(url, {
      onSuccess: function (content) {
        if (request._download !== null) deliver(request, content);
      },
      // A number is the status of a file that is there but could not be read; a body that is
      // not there keeps the answer's status and says why.
      onError: function (status, cause) {
        if (request._download === null) return;
        var code = typeof status === 'number' ? status : request.status;
        failures.log(url, code, cause);
        fail(request, url, code, cause);
      }
    }, binary ? 1 : 0, request._async);
  }

  // One request on the network and the XMLHttpRequests waiting on it (the first is its sender).
  function Download(url, method) {
    this.url = url;
    this.method = method;
    this.id = -1;
    this.members = [];
    this.ended = false;
  }
  // The members still listening, for one answer: a handler may abort another member.
  Download.prototype.live = function () {
    var download = this;
    return this.members.filter(function (request) { return request._download === download; });
  };
  Download.prototype.end = function () {
    this.ended = true;
    if (loading[this.url] === this) delete loading[this.url];
  };
  Download.prototype.callbacks = function () {
    var download = this;
    return {
      onHeader: function (headersText, status) {
        if (status >= 400) failures.log(download.url, status);
        var list = download.live();
        for (var i = 0; i < list.length; i++) {
          if (list[i]._download !== download) continue;
          list[i].status = status;
          list[i]._responseHeaders = parseJson(headersText, {});
          setState(list[i], HEADERS_RECEIVED);
        }
      },
      onSuccess: function (url, data) {
        download.end();
        var list = download.live();
        for (var i = 0; i < list.length; i++) {
          if (list[i]._download !== download) continue;
          // The body is kept under the URL that delivered it (after redirects, not the asked one).
          if (download.method === 'get') readResult(list[i], url);
          else deliver(list[i], data);
        }
      },
      onError: function (text) {
        download.end();
        var record = failures.record(text);
        var code = record.code !== undefined ? record.code : text;
        failures.log(download.url, code, record.error);
        var list = download.live();
        for (var i = 0; i < list.length; i++) {
          if (list[i]._download === download) fail(list[i], download.url, code, record.error);
        }
      },
      onTimeout: function () {
        download.end();
        var list = download.live();
        for (var i = 0; i < list.length; i++) {
          if (list[i]._download !== download) continue;
          list[i]._download = null;
          setState(list[i], DONE);
          fire(list[i], 'timeout');
        }
      },
      onAbort: function () { download.end(); }
    };
  };

  function hasHeader(headers, name) {
    var lower = name.toLowerCase();
    for (var key in headers) {
      if (key.toLowerCase() === lower) return true;
    }
    return false;
  }

  // The body as the request sends it: bytes stay bytes, a blob gives its data (and its type as
  // the content type when the page set none), anything else its string form.
  function bodyOf(request, body) {
    if (request._method === 'get' || request._method === 'head') return '';
    if (body === undefined || body === null) return '';
    if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) return body;
    if (body instanceof Blob) {
      if (body.type && !hasHeader(request._requestHeaders, 'content-type')) {
        request._requestHeaders['Content-type'] = body.type;
      }
      return body.data;
    }
    return String(body);
  }

  function XMLHttpRequest() {
    this.readyState = UNSENT;
    this.status = 0;
    this.response = '';
    this.responseText = '';
    this.responseType = '';
    this.timeout = 0;
    this.withCredentials = undefined;
    this.upload = {};
    this._method = 'get';
    this._url = '';
    this._async = false;
    this._requestHeaders = {};
    this._responseHeaders = {};
    this._download = null;
  }
  var proto = XMLHttpRequest.prototype;
  [XMLHttpRequest, proto].forEach(function (target) {
    target.UNSENT = UNSENT;
    target.OPENED = OPENED;
    target.HEADERS_RECEIVED = HEADERS_RECEIVED;
    target.LOADING = LOADING;
    target.DONE = DONE;
  });
  proto.addEventListener = function (type, listener) { events.addEventListener(this, type, listener); };
  proto.removeEventListener = function (type, listener) { events.removeEventListener(this, type, listener); };
  proto.dispatchEvent = function (event) { return events.dispatch(this, event, false); };

  proto.open = function (method, url, async) {
    this._method = String(method).toLowerCase();
    this._url = String(url);
    this._async = !!async;
    this._requestHeaders = {};
    this._responseHeaders = {};
    this._download = null;
    this.status = 0;
    setState(this, OPENED);
  };

  proto.setRequestHeader = function (name, value) {
    name = String(name);
    var headers = this._requestHeaders;
    headers[name] = Object.prototype.hasOwnProperty.call(headers, name) ? headers[name] + ', ' + value : String(value);
  };

  proto.send = function (body) {
    var url = this._url;
    var method = this._method;
    var data = bodyOf(this, body);
    if (this._async && method === 'get') {
      var shared = loading[url];
      if (shared && !shared.ended) {
        shared.members.push(this);
        this._download = shared;
        return;
      }
    }
    var download = new Download(url, method);
    download.members.push(this);
    this._download = download;
    if (this._async && method === 'get') loading[url] = download;
    var args = [url, method, JSON.stringify(this._requestHeaders), data,
                this.responseType === 'arraybuffer', download.callbacks(), Number(this.timeout) || 0];
    if (this._async) {
      var id = native.loadResource.apply(native, args);
      if (typeof id === 'number') download.id = id;
    } else {
      native.loadResourceSync.apply(native, args);
    }
  };

  // Stops listening at once; the download itself stops when no other request waits on it.
  proto.abort = function () {
    var download = this._download;
    if (!download) return;
    this._download = null;
    this.readyState = UNSENT;
    var others = download.live();
    if (others.length === 0 && !download.ended) {
      download.end();
      if (download.id >= 0) native.abortNetworkTask(download.id);
    }
  };

  proto.getResponseHeader = function (name) {
    var headers = this._responseHeaders;
    name = String(name);
    if (Object.prototype.hasOwnProperty.call(headers, name)) return headers[name];
    var lower = name.toLowerCase();
    for (var key in headers) {
      if (key.toLowerCase() === lower) return headers[key];
    }
    return null;
  };

  proto.getAllResponseHeaders = function () {
    var text = '';
    for (var key in this._responseHeaders) text += key + ':' + this._responseHeaders[key] + '\r\n';
    return text;
  };

  return { XMLHttpRequest: XMLHttpRequest };
})();
