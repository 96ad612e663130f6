// minidisplay: a small display framework of our own, written the way a browser game's display
// framework drives a native display list. The game keeps its tree of display objects in script;
// each object owns a native node (velto_native.NativeDisplayObject) and writes every property
// change to it. Once a frame the framework runs its tickers, hands the written commands over
// (updateNativeRender) and asks for the frame to be drawn (nrRender).
(function (global) {
  'use strict';
  var native = global.velto_native;
  var md = global.minidisplay = {};
  if (!native || typeof native.initNativeRender !== 'function') {
    md.available = false;
    return;
  }
  md.available = true;
  var NDO = native.NativeDisplayObject;

  // The framework's own timer and ticker, as the adapter expects of it.
  var started = Date.now();
  var tickers = [];
  var velto = global.velto = global.velto || {};
  velto.getTimer = function () { return Date.now() - started; };
  velto.startTick = function (fn, thisObject) { tickers.push({ fn: fn, thisObject: thisObject }); };
  velto.stopTick = function (fn) {
    tickers = tickers.filter(function (t) { return t.fn !== fn; });
  };
  velto.error = function (text) { console.error('minidisplay: ' + text); };

  // ---- display objects ----

  function DisplayObject(type) {
    this.$nativeDisplayObject = new NDO(type);
    this.node = this.$nativeDisplayObject;
    this.parent = null;
    this._x = 0; this._y = 0; this._scaleX = 1; this._scaleY = 1;
    this._rotation = 0; this._alpha = 1; this._visible = true;
  }
  function property(name, setter, fallback) {
    Object.defineProperty(DisplayObject.prototype, name, {
      get: function () { var v = this['_' + name]; return v === undefined ? fallback : v; },
      set: function (v) {
        if (this['_' + name] === v) return;
        this['_' + name] = v;
        this.node[setter](v);
      }
    });
  }
  property('x', 'setX', 0);
  property('y', 'setY', 0);
  property('scaleX', 'setScaleX', 1);
  property('scaleY', 'setScaleY', 1);
  property('rotation', 'setRotation', 0);
  property('alpha', 'setAlpha', 1);
  property('visible', 'setVisible', true);
  property('anchorOffsetX', 'setAnchorOffsetX', 0);
  property('anchorOffsetY', 'setAnchorOffsetY', 0);
  property('tint', 'setTint', 0xffffff);
  DisplayObject.prototype.removeFromParent = function () {
    if (this.parent) this.parent.removeChild(this);
  };

  function Container(type) {
    DisplayObject.call(this, type === undefined ? 0 : type);
    this.children = [];
  }
  Container.prototype = Object.create(DisplayObject.prototype);
  Container.prototype.addChild = function (child) {
    if (child.parent) child.parent.removeChild(child);
    this.children.push(child);
    child.parent = this;
    this.node.addChildAt(child.node.id, this.children.length - 1);
    return child;
  };
  Container.prototype.removeChild = function (child) {
    var at = this.children.indexOf(child);
    if (at < 0) return child;
    this.children.splice(at, 1);
    child.parent = null;
    this.node.removeChild(child.node.id);
    return child;
  };

  // ---- textures ----

  // A whole image as the framework's texture: its bitmap data and the frame the adapter reads.
  function Texture(image, frame) {
    var data = Texture.dataOf(image);
    var f = frame || { x: 0, y: 0, width: image.width, height: image.height };
    this.bitmapData = data;
    this.$bitmapX = f.x; this.$bitmapY = f.y;
    this.$bitmapWidth = f.width; this.$bitmapHeight = f.height;
    this.$offsetX = 0; this.$offsetY = 0;
    this.$sourceWidth = image.width; this.$sourceHeight = image.height;
    this.$rotated = false;
    this.scale9Grid = null;
    this.textureWidth = f.width;
    this.textureHeight = f.height;
  }
  Texture.prototype.$getTextureWidth = function () { return this.textureWidth; };
  Texture.prototype.$getTextureHeight = function () { return this.textureHeight; };
  // One bitmap data per image, shared by every texture cut from it.
  Texture.dataOf = function (image) {
    if (!image.$minidisplayData) {
      var data = { source: image, $nativeBitmapData: new native.NativeBitmapData() };
      NDO.setSourceToNativeBitmapData(data, image);
      image.$minidisplayData = data;
    }
    return image.$minidisplayData;
  };

  function Bitmap(texture) {
    DisplayObject.call(this, 1);
    this.texture = null;
    if (texture) this.setTexture(texture);
  }
  Bitmap.prototype = Object.create(DisplayObject.prototype);
  Bitmap.prototype.setTexture = function (texture) {
    this.texture = texture;
    this.node.setTexture(texture);
  };

  // ---- text and vector graphics ----

  function TextField(text, size, color) {
    DisplayObject.call(this, 7);
    this.node.setFontSize(size || 24);
    this.node.setTextColor(color === undefined ? 0xffffff : color);
    this.text = text || '';
  }
  TextField.prototype = Object.create(DisplayObject.prototype);
  Object.defineProperty(TextField.prototype, 'text', {
    get: function () { return this._text; },
    set: function (v) {
      v = String(v);
      if (this._text === v) return;
      this._text = v;
      this.node.setText(v);
    }
  });

  function Shape() {
    DisplayObject.call(this, 8);
  }
  Shape.prototype = Object.create(DisplayObject.prototype);
  Shape.prototype.fillRect = function (color, alpha, x, y, width, height) {
    this.node.setBeginFill(color, alpha);
    this.node.setDrawRect(x, y, width, height);
    this.node.setEndFill();
  };
  Shape.prototype.fillCircle = function (color, alpha, x, y, radius) {
    this.node.setBeginFill(color, alpha);
    this.node.setDrawCircle(x, y, radius);
    this.node.setEndFill();
  };

  // ---- the stage and its frame loop ----

  // The stage is width x height in the page's units (CSS pixels). The native list draws into a
  // canvas of that size times the canvas scale (nrResize), so the page's canvas is told to show
  // it at the stage's size: without its style size the screen would show every canvas pixel as
  // one CSS pixel, and a @2x screen would show the stage twice as large.
  function Stage(width, height) {
    native.initNativeRender();
    Container.call(this, 13);
    this.stageWidth = width;
    this.stageHeight = height;
    var doc = global.document;
    var canvas = doc && doc.createElement('canvas');
    if (canvas) {
      doc.body.appendChild(canvas);
      canvas.style.left = '0px';
      canvas.style.top = '0px';
      canvas.style.width = width + 'px';
      canvas.style.height = height + 'px';
    }
    this.canvas = canvas;
    native.nrResize(width, height);
    var stage = this;
    function frame() {
      var now = velto.getTimer();
      var list = tickers.slice();
      for (var i = 0; i < list.length; i++) list[i].fn.call(list[i].thisObject, now);
      native.updateNativeRender();
      native.nrRender();
      stage.frames++;
      global.requestAnimationFrame(frame);
    }
    this.frames = 0;
    global.requestAnimationFrame(frame);
  }
  Stage.prototype = Object.create(Container.prototype);

  // Images by URL; done(images) once every one has loaded (an image that fails is reported and
  // left out).
  function loadImages(urls, done) {
    var images = {}, left = urls.length;
    if (left === 0) done(images);
    urls.forEach(function (url) {
      var image = new global.Image();
      function settle() { if (--left === 0) done(images); }
      image.addEventListener('load', function () { images[url] = image; settle(); });
      image.addEventListener('error', function () { velto.error('image ' + url + ' did not load'); settle(); });
      image.src = url;
    });
  }

  md.DisplayObject = DisplayObject;
  md.Container = Container;
  md.Texture = Texture;
  md.Bitmap = Bitmap;
  md.TextField = TextField;
  md.Shape = Shape;
  md.Stage = Stage;
  md.loadImages = loadImages;
})(this);
