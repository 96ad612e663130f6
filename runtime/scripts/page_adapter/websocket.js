// WebSocket over the native class velto_native.WebSocket: readyState, the four events and
// binaryType "arraybuffer". Messages sent before the connection opens go out, in order, once it
// does. After "close" the socket lets go of its native socket and callbacks: later calls do
// nothing.
var webSocket = (function () {
  var CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3;

  function fire(socket, type, init) {
    events.dispatch(socket, new events.Event(type, init), false);
  }

  function WebSocket(url, protocols) {
    var socket = this;
    var NativeSocket = native.WebSocket;
    this.url = String(url);
    this.readyState = CONNECTING;
    this.binaryType = 'arraybuffer';
    this.protocol = '';
    this.extensions = '';
    this.bufferedAmount = 0;
    this._native = new NativeSocket();
    var protocolText = '';
    if (typeof protocols === 'string') protocolText = protocols;
    else if (Array.isArray(protocols) && protocols.length > 0) protocolText = protocols.join(',');
    var callbacks = {
      onOpen: function () {
        if (!socket._native) return;
        socket.readyState = OPEN;
        fire(socket, 'open');
      },
      onMsg: function (data) {
        if (!socket._native) return;
        fire(socket, 'message', { data: data, origin: 'local', ports: -1, source: socket });
      },
      onError: function (message) {
        if (!socket._native) return;
        socket.readyState = CLOSED;
        fire(socket, 'error', { message: message });
      },
      onClose: function (code, reason) {
        if (!socket._native) return;
        socket._native = null;
        socket._callbacks = null;
        socket.readyState = CLOSED;
        fire(socket, 'close', {
          code: typeof code === 'number' ? code : 1005,
          reason: typeof reason === 'string' ? reason : ''
        });
      }
    };
    this._callbacks = callbacks;
    this._native.open(this.url, protocolText, callbacks);
  }

  var proto = WebSocket.prototype;
  [WebSocket, proto].forEach(function (target) {
    target.CONNECTING = CONNECTING;
    target.OPEN = OPEN;
    target.CLOSING = CLOSING;
    target.CLOSED = CLOSED;
  });
  proto.addEventListener = function (type, listener) { events.addEventListener(this, type, listener); };
  proto.removeEventListener = function (type, listener) { events.removeEventListener(this, type, listener); };
  proto.dispatchEvent = function (event) { return events.dispatch(this, event, false); };

  proto.send = function (data) {
    if (!this._native) return;
    if (data instanceof DataView) data = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    this._native.send(data);
  };

  proto.close = function (code, reason) {
    if (!this._native) return;
    this._closeCode = code;
    this._closeReason = reason;
    if (this.readyState < CLOSING) this.readyState = CLOSING;
    this._native.close();
  };

  return { WebSocket: WebSocket };
})();
