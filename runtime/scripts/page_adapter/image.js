// Image and HTMLImageElement over the native image class. A data URL is handed to the
// native image; any other source is downloaded through the resource requests (one download
// per URL however many images ask for it meanwhile) and the local copy loaded by path. The
// native image's onload / onerror become "load" / "error" on the wrapper. A new source keeps the
// picture (and its size) until a load has an outcome, which replaces it: a success with its
// picture, a failure with none. Loads go on when the source changes, so that an image whose
// source changes every frame still shows each picture that loads, each with its event; an
// outcome of a source set before the one whose outcome the image already took is no one's (it
// loads nothing and fires nothing), so the last source set is the one that stays. The empty source drops the picture at once (and
// the hold on its file, so that the cache folder's bound may take the file), forgets the loads
// begun before, loads nothing and fails in a later turn.
var Image = (function () {
  var NativeImage = native.Image;
  // URL -> the images waiting for its download, each with its count of drops and the source
  // setting it came from.
  var downloads = Object.create(null);

  // Hands a setting's load to the native image unless a later setting's already went.
  function hand(image, set, load) {
    if (set < image._handed) return;
    image._handed = set;
    load();
  }

  function fire(image, type) {
    if (type === 'load') image.complete = true;
    events.dispatch(image, new events.Event(type), false);
  }

  // A source that failed leaves its images without a picture.
  function failAll(url, list, code, cause) {
    failures.log(url, code, cause);
    for (var i = 0; i < list.length; i++) {
      var image = list[i].image;
      image._handed = list[i].set;
      image.nativeImage.dropPicture();
      fire(image, 'error');
    }
  }

  function download(image, url, set) {
    var waiter = { image: image, drops: image._drops, set: set };
    var waiting = downloads[url];
    if (waiting) {
      waiting.push(waiter);
      return;
    }
    downloads[url] = [waiter];
    var status = 0;
    // The images still waiting for this source: not emptied since they asked, and no later
    // setting's load handed over meanwhile.
    function take() {
      var list = (downloads[url] || []).filter(function (w) {
        return w.image._drops === w.drops && w.set >= w.image._handed;
      });
      delete downloads[url];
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
        list.forEach(function (w) {
          hand(w.image, w.set, function () { w.image.nativeImage.loadByPath(path); });
        });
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
    this._drops = 0;
    this._sets = 0;
    this._handed = 0;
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
      var Blob = global.Blob;
      var blob = typeof Blob === 'function' && value instanceof Blob;
      var text = blob ? '' : String(value);
      var set = ++this._sets;
      this._src = value;
      this.complete = false;
      if (!blob && text === '') {
        this._drops++;
        this.nativeImage.dropPicture();
        timers.setTimeout(function () { if (image._sets === set) fire(image, 'error'); }, 0);
        return;
      }
      // The picture stays until a load's outcome replaces it.
      this.nativeImage.newSource();
      var nativeImage = this.nativeImage;
      if (blob) hand(this, set, function () { nativeImage.loadByBase64(blobUrl(value)); });
      else if (text.indexOf('base64,') >= 0) hand(this, set, function () { nativeImage.loadByBase64(text); });
      else download(this, text, set);
    },
    enumerable: true,
    configurable: true
  });

  return Image;
})();
