// wx.request, wx.downloadFile, wx.uploadFile and the socket members: HTTP over
// velto_native.httpRequest and the fs object's transfers, sockets over velto_native.WebSocket.
(function () {
  // The options' header object, changed in place into what is sent (an absent one is an empty
  // object of our own): a "content-type" member in any case is also kept under "content-type";
  // numbers and booleans go as their text, null and undefined leave the header out. Answers
  // {header, text}: the JSON text, or '' when it cannot be made.
  function requestHeaders(options) {
    var header = isObject(options.header) ? options.header : {};
    try {
      var names = Object.keys(header);
      for (var i = 0; i < names.length; i++) {
        var name = names[i];
        var value = header[name];
        if (value === null || value === undefined) {
          delete header[name];
          continue;
        }
        header[name] = String(value);
        if (name.toLowerCase() === 'content-type') header['content-type'] = header[name];
      }
      return { header: header, text: JSON.stringify(header) };
    } catch (e) {
      console.error('parse header failed');
      return { header: header, text: '' };
    }
  }

  function parseHeaders(text) {
    try {
      var parsed = JSON.parse(text);
      return isObject(parsed) ? parsed : {};
    } catch (e) {
      return {};
    }
  }

  function contentTypeOf(headers) {
    var names = Object.keys(headers);
    for (var i = 0; i < names.length; i++) {
      if (names[i].toLowerCase() === 'content-type') return String(headers[names[i]]);
    }
    return undefined;
  }

  // key=value pairs joined by "&", each side URL-encoded.
  function formEncode(data) {
    return Object.keys(data).map(function (key) {
      return encodeURIComponent(key) + '=' + encodeURIComponent(String(data[key]));
    }).join('&');
  }

  // A string as it is, an ArrayBuffer or view as its bytes, an object as JSON for POST (unless
  // the content type asks for a form) and as a form text otherwise.
  function requestBody(data, method, contentType) {
    if (data === undefined || data === null) return '';
    if (typeof data === 'string') return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (typeof data === 'object') {
      if (method === 'POST' && contentType !== 'application/x-www-form-urlencoded') return JSON.stringify(data);
      return formEncode(data);
    }
    return String(data);
  }

  function withQuery(url, query) {
    if (query === '') return url;
    return url + (url.indexOf('?') >= 0 ? '&' : '?') + query;
  }

  // A task's header and progress events: {header, cookies: []} and the progress records.
  function taskEvents(task, events, withProgress) {
    task.onHeadersReceived = function (fn) { events.on('header', fn); };
    task.offHeadersReceived = function (fn) { events.off('header', fn); };
    if (withProgress) {
      task.onProgressUpdate = function (fn) { events.on('progress', fn); };
      task.offProgressUpdate = function (fn) { events.off('progress', fn); };
    }
  }

  // What a transfer keeps of the answer's head: "onHeader" (text, status) keeps the status and
  // the parsed headers and emits "header"; "onProgress" emits "progress" under the given names.
  function transferState(events, doneName, expectedName) {
    var state = { status: 0, header: {} };
    state.onHeader = function (text, code) {
      state.status = code;
      state.header = parseHeaders(text);
      events.emit('header', { header: state.header, cookies: [] });
    };
    state.onProgress = function (done, expected) {
      var record = {};
      record[doneName] = done;
      record[expectedName] = expected;
      record.progress = 100 * done / expected;
      events.emit('progress', record);
    };
    return state;
  }

  wx.request = function (options) {
    if (!isObject(options) || !options.url) return undefined;
    var url = String(options.url);
    var method = options.method ? String(options.method).toUpperCase() : 'GET';
    var headers = requestHeaders(options);
    var body = requestBody(options.data, method, headers.header['content-type']);
    if (method === 'GET') {
      if (typeof body === 'string') url = withQuery(url, body);
      body = '';
    }
    var binary = options.responseType === 'arraybuffer';
    var events = makeEmitter();
    var task = {};
    var answer = transferState(events);
    var id = native.httpRequest(url, method, headers.text, body, binary, {
      onHeader: answer.onHeader,
      onSuccess: function (requestUrl, data) {
        var dataType = options.dataType === undefined ? 'json' : options.dataType;
        var type = contentTypeOf(answer.header);
        var jsonContent = type === undefined || type.indexOf('json') >= 0;
        if (dataType === 'json' && !binary && typeof data === 'string' && data !== '' && jsonContent) {
          try {
            data = JSON.parse(data);
          } catch (e) { /* not JSON after all: the text */ }
        }
        callbackResult('', options, true, { data: data, statusCode: answer.status, header: answer.header });
      },
      onError: function (text) { deferResult('', options, false, { errMsg: text }); },
      onTimeout: function () { deferResult('', options, false, {}); },
      onAbort: function () { deferResult('', options, false, { errMsg: 'request:fail abort' }); }
    }, 1000000);
    task.abort = function () { native.abortNetworkTask(id); };
    taskEvents(task, events, false);
    return task;
  };

  wx.downloadFile = function (options) {
    var url = isObject(options) ? options.url : undefined;
    if (!checkString('downloadFile', options, 'url', url)) return undefined;
    var header = requestHeaders(options).text;
    if (url.indexOf('http://') !== 0 && url.indexOf('https://') !== 0) {
      failWith('downloadFile', options, { errMsg: 'downloadFile: fail protocol must be http or https' });
      return undefined;
    }
    var filePath = typeof options.filePath === 'string' ? options.filePath : '';
    var events = makeEmitter();
    var answer = transferState(events, 'totalBytesWritten', 'totalBytesExpectedToWrite');
    var id = native.fs.downloadFile(url, filePath, header, {
      onHeader: answer.onHeader,
      onProgress: answer.onProgress,
      // (disk path, script path): the game sees the second.
      onSuccess: function (diskPath, path) {
        var result = { cookies: [], header: answer.header, statusCode: answer.status };
        if (filePath) result.filePath = path;
        else result.tempFilePath = path;
        deferResult('downloadFile', options, true, result);
      },
      onError: function (text) { deferResult('downloadFile', options, false, { errMsg: text }); },
      onAbort: function () { deferResult('downloadFile', options, false, { errMsg: 'downloadFile:fail abort' }); }
    });
    var task = { abort: function () { native.abortNetworkTask(id); } };
    taskEvents(task, events, true);
    return task;
  };

  wx.uploadFile = function (options) {
    if (!isObject(options) || !options.url || !options.filePath || !options.name) {
      throw new Error('uploadFile param incomplete');
    }
    var header = requestHeaders(options).text;
    var form = '';
    try {
      form = options.formData === undefined ? '' : JSON.stringify(options.formData);
      if (typeof form !== 'string') form = '';
    } catch (e) {
      console.error('parse formData failed');
      form = '';
    }
    var events = makeEmitter();
    var answer = transferState(events, 'totalBytesSent', 'totalBytesExpectedToSend');
    var id = native.fs.uploadFile(String(options.url), String(options.filePath), String(options.name), header, form, {
      onHeader: answer.onHeader,
      onProgress: answer.onProgress,
      onSuccess: function (data) {
        deferResult('uploadFile', options, true,
          { data: data, header: answer.header, cookies: [], statusCode: answer.status, errMsg: 'uploadFile:ok' });
      },
      onError: function () { deferResult('uploadFile', options, false, { errMsg: 'upload failed' }); },
      onAbort: function () { deferResult('uploadFile', options, false, { errMsg: 'uploadFile:fail abort' }); }
    });
    var task = { abort: function () { native.abortNetworkTask(id); } };
    taskEvents(task, events, true);
    return task;
  };

  // ---- sockets ----

  var lastSocketId = 0;
  var currentSocket = null;

  function SocketTask(url, protocols) {
    var task = this;
    this.socketTaskId = ++lastSocketId;
    this.readyState = 0;
    this._events = makeEmitter();
    this._closeCode = undefined;
    this._closeReason = undefined;
    var NativeSocket = native.WebSocket;
    this._native = new NativeSocket();
    var protocolText = Array.isArray(protocols) && protocols.length > 0 ? protocols.join(',') : '';
    this._native.open(String(url), protocolText, {
      onOpen: function () {
        task.readyState = 1;
        task._events.emit('open', {});
      },
      onMsg: function (data) { task._events.emit('message', { data: data }); },
      onError: function () {
        task.readyState = 3;
        task._native = null;
        task._events.emit('error', { errMsg: '' });
      },
      onClose: function () {
        task.readyState = 3;
        if (currentSocket === task) currentSocket = null;
        task._events.emit('close', {
          code: task._closeCode === undefined ? 1005 : task._closeCode,
          reason: task._closeReason === undefined ? '' : task._closeReason
        });
      }
    });
  }
  SocketTask.prototype.CONNECTING = 0;
  SocketTask.prototype.OPEN = 1;
  SocketTask.prototype.CLOSING = 2;
  SocketTask.prototype.CLOSED = 3;
  SocketTask.prototype.send = function (options) {
    if (this.readyState !== 1 || !this._native) {
      failWith('', options, { errMsg: 'SocketTask.send:fail SocketTask.readState is not OPEN' });
      return;
    }
    this._native.send(isObject(options) ? options.data : undefined);
    succeed('sendSocket', options);
  };
  SocketTask.prototype.close = function (options) {
    if (isObject(options)) {
      this._closeCode = options.code;
      this._closeReason = options.reason;
    } else {
      this._closeCode = 1005;
    }
    if (this.readyState < 3) {
      this.readyState = 2;
      if (this._native) this._native.close();
    }
    succeed('closeSocket', options);
  };
  ['Open', 'Close', 'Error', 'Message'].forEach(function (name) {
    SocketTask.prototype['on' + name] = function (fn) { this._events.on(name.toLowerCase(), fn); };
  });

  wx.connectSocket = function (options) {
    var url = isObject(options) ? options.url : undefined;
    var task = new SocketTask(url, isObject(options) ? options.protocols : undefined);
    currentSocket = task;
    succeed('connectSocket', options, { errMsg: 'connectSocket:ok', socketTaskId: task.socketTaskId });
    return task;
  };
  // The other members act on the most recent socket.
  wx.closeSocket = function (options) { if (currentSocket) currentSocket.close(options); };
  wx.sendSocketMessage = function (options) { if (currentSocket) currentSocket.send(options); };
  wx.onSocketOpen = function (fn) { if (currentSocket) currentSocket.onOpen(fn); };
  wx.onSocketError = function (fn) { if (currentSocket) currentSocket.onError(fn); };
  wx.onSocketMessage = function (fn) { if (currentSocket) currentSocket.onMessage(fn); };
  wx.onSocketClose = function (fn) { if (currentSocket) currentSocket.onClose(fn); };

})();
