// Script elements that a page adds to the document, and anchors that save their link.
var scriptElements = (function () {
  function isClass(cls) {
    return (typeof cls === 'function' || (typeof cls === 'object' && cls !== null)) &&
      cls.prototype !== null && typeof cls.prototype === 'object';
  }
  function attribute(element, name) {
    var value = typeof element.getAttribute === 'function' ? element.getAttribute(name) : null;
    return value === null || value === undefined ? undefined : value;
  }
  function fire(element, type) {
    events.dispatch(element, new events.Event(type), false);
  }

  // Downloads the script and runs the cached copy; "load" after it ran, "error" for any status
  // but 200 or a failed download.
  function load(element, url) {
    var status = 0;
    function fail(code, cause) {
      failures.log(url, code, cause);
      fire(element, 'error');
    }
    // The long form: a script is read whole into memory, so its body keeps to the bound of
    // bodies held in memory (the short form's is that of files read in place).
    native.loadResource(url, 'get', '', '', false, {
      onHeader: function (headers, code) { status = code; },
      onSuccess: function (requestUrl) {
        if (status !== 200) {
          fail(status);
          return;
        }
        native.require(requestUrl);
        fire(element, 'load');
      },
      onError: function (text) {
        var record = failures.record(text);
        fail(record.code, record.error);
      }
    }, 0);
  }

  function run(element, text) {
    native.requireSource(String(text), 'index');
    timers.setTimeout(function () { fire(element, 'load'); }, 0);
  }

  // An element added with neither a source nor a text runs what is assigned to it later.
  function waitForContent(element) {
    var src;
    Object.defineProperty(element, 'src', {
      get: function () { return src; },
      set: function (value) {
        src = value;
        load(element, String(value));
      },
      enumerable: true,
      configurable: true
    });
    Object.defineProperty(element, 'innerHTML', {
      get: function () { return element.text; },
      set: function (value) {
        element.text = value;
        run(element, value);
      },
      enumerable: true,
      configurable: true
    });
  }

  function onAddToDocument() {
    var src = this.src !== undefined && this.src !== null && this.src !== '' ? this.src : attribute(this, 'src');
    if (src !== undefined && src !== '') {
      load(this, String(src));
      return;
    }
    var text = this.text !== undefined && this.text !== null ? this.text : attribute(this, 'text');
    if (text !== undefined) {
      run(this, text);
      return;
    }
    waitForContent(this);
  }

  // document.createEvent('MouseEvents') names its kind, which an anchor's dispatchEvent reads.
  function markMouseEvents(document) {
    var createEvent = document.createEvent;
    document.createEvent = function (kind) {
      var event = createEvent.apply(this, arguments);
      if (String(kind) === 'MouseEvents' && event && typeof event === 'object') event.$kind = 'MouseEvents';
      return event;
    };
  }

  function install(document) {
    if (isClass(native.HTMLScriptElement)) native.HTMLScriptElement.prototype.onAddToDocument = onAddToDocument;
    if (isClass(native.HTMLAnchorElement)) {
      var anchor = native.HTMLAnchorElement.prototype;
      anchor.pathname = '';
      anchor.dispatchEvent = function (event) {
        if (event && (event.type === 'MouseEvents' || event.$kind === 'MouseEvents')) {
          var name = this.download !== undefined ? this.download : attribute(this, 'download');
          var href = this.href !== undefined ? this.href : attribute(this, 'href');
          native.saveToFile(name, href);
          return true;
        }
        return events.dispatch(this, event, false);
      };
      markMouseEvents(document);
    }
  }

  return { install: install };
})();
