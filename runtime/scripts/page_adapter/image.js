// Image and HTMLImageElement over the native image class. A data URL is handed to the
// native image; any other source is downloaded through the resource requests (one download
// per URL however many images ask for it meanwhile) and the local copy loaded by path. The
// native image's onload / onerror become "load" / "error" on the wrapper. A new source, the
// empty one too, drops the old picture at once (and the hold on its file, so that the cache
// folder's bound may take the file): a download of an earlier source then loads nothing into the
// image and fires nothing on it, and the empty source loads nothing and fails in a later turn.
var Image = (function () {
  var NativeImage = native.Image;
  var downloads = Object.create(null);

  function fire(image, type) {
    if (type === 'load') image.complete = true;
    events.dispatch(image, new events.Event(type), false);
  }

  function failAll(url, list, code, cause) {
    failures.log(url, code, cause);
    for (var i = 0; i < list.length; i++) fire(list[i], 'error');
  }

  function download(image, url) {
    image._pending = url;
    var waiting = downloads[url];
    if (waiting) {
      if (waiting.indexOf(image) < 0) waiting.push(image);
      return;
    }
    downloads[url] = [image];
    var status = 0;
    // The images still waiting for this source.
    function take() {
      var list = (downloads[url] || []).filter(function (image) { return image._pending === url; });
      delete downloads[url];
      for (var i = 0; i < list.length; i++) list[i]._pending = null;
      return list;
    }
    function failed(text) {
      var record = failures.record(text);
      failAll(url, take(), record.code, record.error);
    }
    // The long form: a picture is read whole into memory, so its body keeps to the bound of
    // bodies held in memory (the short form's is that of files read in place).
    native.loadResource(url, 'get', '', '', false, {
      onHeader: function (headers, code) { status = code; },
      onSuccess: function (requestUrl, path) {
        var list = take();
        if (status !== 200) {
          failAll(url, list, status);
          return;
        }
        for (var i = 0; i < list.length; i++) list[i].nativeImage.loadByPath(path);
      },
      onError: failed,
      onTimeout: failed
    }, 0);
  }

  function blobUrl(blob) {
    var util = global.velto && global.velto.Base64Util;
    return 'data:' + (blob.type || 'image/png') + ';base64,' + util.encode(blob.data);
  }

  function Image() {
    var image = this;
    var nativeImage = new NativeImage();
    this.nativeImage = nativeImage;
    this.nativeId = nativeImage.imageId;
    this.$nrImageId = nativeImage.imageId;
    this.style = {};
    this.complete = false;
    this._src = '';
    this._pending = null;
    nativeImage.onload = function () { fire(image, 'load'); };
    nativeImage.onerror = function () { fire(image, 'error'); };
  }
  Image.prototype.setAttribute = function () {};
  Image.prototype.addEventListener = function (type, listener) { events.addEventListener(this, type, listener); };
  Image.prototype.removeEventListener = function (type, listener) { events.removeEventListener(this, type, listener); };
  Image.prototype.dispatchEvent = function (event) { return events.dispatch(this, event, false); };
  ['width', 'height'].forEach(function (name) {
    Object.defineProperty(Image.prototype, name, {
      get: function () { return this.nativeImage[name]; },
      set: function () {},
      enumerable: true,
      configurable: true
    });
  });
  Object.defineProperty(Image.prototype, 'src', {
    get: function () { return this._src; },
    set: function (value) {
      var image = this;
      this._src = value;
      this.complete = false;
      this._pending = null;
      this.nativeImage.dropPicture();
      var Blob = global.Blob;
      if (typeof Blob === 'function' && value instanceof Blob) {
        this.nativeImage.loadByBase64(blobUrl(value));
        return;
      }
      var text = String(value);
      if (text === '') {
        timers.setTimeout(function () { if (image._src === value && !image._pending) fire(image, 'error'); }, 0);
        return;
      }
      if (text.indexOf('base64,') >= 0) this.nativeImage.loadByBase64(text);
      else download(this, text);
    },
    enumerable: true,
    configurable: true
  });

  return Image;
})();
