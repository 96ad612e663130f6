// The host protocol over ExternalInterface. Script to host: velto_native.sendInfoToPlugin of the
// JSON text {functionName, value}, value itself JSON text; host to script: invokeCallback with
// the same shape. Host objects have ids from 1 that are never reused in this script context.
var hostObjects = Object.create(null);
var lastHostObjectId = 0;

function sendToHost(functionName, value) {
  native.sendInfoToPlugin(JSON.stringify({
    functionName: functionName,
    value: typeof value === 'string' ? value : JSON.stringify(value)
  }));
}

function HostObject(type, data) {
  this.type = type;
  this.id = ++lastHostObjectId;
  this.destroyed = false;
  this.events = makeEmitter();
  hostObjects[this.id] = this;
  sendToHost('RTObjCreate', { type: type, obj: this.id, data: isObject(data) ? data : {} });
}
HostObject.prototype.send = function (cmd, data) {
  if (this.destroyed) return;
  sendToHost('RTObjMsg', { obj: this.id, cmd: cmd, data: isObject(data) ? data : {} });
};
HostObject.prototype.on = function (cmd, fn) { this.events.on(cmd, fn); };
HostObject.prototype.off = function (cmd, fn) { this.events.off(cmd, fn); };
// The host hears of it once.
HostObject.prototype.destroy = function () {
  if (this.destroyed) return;
  this.destroyed = true;
  delete hostObjects[this.id];
  sendToHost('RTObjDestroy', { obj: this.id });
};

// A request: the host answers "success" or "fail" with a result; options.success or .fail, then
// .complete, then the object is destroyed.
function hostRequest(type, options, name) {
  var request = new HostObject(type, options);
  function settle(ok) {
    return function (result) {
      if (request.destroyed) return;
      try {
        callbackResult(name, options, ok, result);
      } finally {
        request.destroy();
      }
    };
  }
  request.on('success', settle(true));
  request.on('fail', settle(false));
  return request;
}

function parseText(text) {
  if (typeof text !== 'string') return text;
  try {
    return JSON.parse(text);
  } catch (e) {
    return undefined;
  }
}

// Messages from the host; names other than these are ignored, as are ids without an object.
native.invokeCallback = function (message) {
  var record = parseText(message);
  if (!isObject(record)) return;
  var value = parseText(record.value);
  if (!isObject(value)) return;
  if (record.functionName === 'RTObjMsg') {
    var object = hostObjects[value.obj];
    if (object) object.events.emit(value.cmd, value.data);
  } else if (record.functionName === 'RTGlobalEvent') {
    if (value.id === undefined) {
      globalEvents.emit(value.cmd, value.data);
    } else {
      var ret = globalEvents.emitCollect(value.cmd, value.data);
      sendToHost('RTGlobalCallback', { cmd: value.cmd, id: value.id, ret: ret });
    }
  }
};
