// Canvases: the first createCanvas makes the main canvas, sized to the window; the open-data
// context's canvas is an off-screen one (the global sharedCanvas).
var mainCanvasMade = false;

function windowSize(name) {
  var fn = native[name];
  var value = typeof fn === 'function' ? Number(fn.call(native)) : 0;
  return isFinite(value) ? value : 0;
}

function makeCanvas(isMain) {
  var canvas = native.createCanvas(isMain);
  if (!isObject(canvas)) return canvas;
  canvas.toTempFilePath = function (options) {
    var path = this.toTempFilePathSync(isObject(options) ? options : {});
    if (!path) {
      deferResult('canvasToTempFilePath', options, false, { errMsg: 'canvasToTempFilePath:fail' });
      return;
    }
    deferResult('canvasToTempFilePath', options, true, { errMsg: 'canvasToTempFilePath:ok', tempFilePath: path });
  };
  return canvas;
}

wx.createCanvas = function () {
  if (mainCanvasMade) return makeCanvas(false);
  mainCanvasMade = true;
  var canvas = makeCanvas(true);
  if (!isObject(canvas)) return canvas;
  var width = windowSize('getWindowInnerWidth');
  var height = windowSize('getWindowInnerHeight');
  canvas.width = width;
  canvas.height = height;
  if (isObject(canvas.style)) {
    canvas.style.width = width;
    canvas.style.height = height;
  }
  return canvas;
};

var openDataContext = null;
wx.getOpenDataContext = function () {
  if (!openDataContext) openDataContext = { canvas: makeCanvas(false), postMessage: function () {} };
  return openDataContext;
};
wx.onMessage = function () {};
wx.postMessage = function () {};
