
  // Where the library's answers are not what our scripts rely on, its parser is mended here,
  // around the published code rather than inside it.
  var parserModule = require('./dom-parser');
  var DOMHandler = parserModule.__DOMHandler;
  var DOMImplementation = require('./dom').DOMImplementation;

  function position(locator) {
    if (!locator) return undefined;
    return '\n@' + (locator.systemId || '') + '#[line:' + locator.lineNumber + ',col:' + locator.columnNumber + ']';
  }

  // A fatal error is logged as the other levels are, then thrown: a game that catches it and
  // carries on still leaves the reason in the log.
  var fatalError = DOMHandler.prototype.fatalError;
  DOMHandler.prototype.fatalError = function (error) {
    console.error('[xmldom fatalError]\t' + error, position(this.locator));
    return fatalError.call(this, error);
  };

  // A source that is not a non-empty string is reported as "invalid doc source" and builds no
  // document; the caller still gets one, empty, as from a text with no element.
  var parseFromString = parserModule.DOMParser.prototype.parseFromString;
  parserModule.DOMParser.prototype.parseFromString = function (source, mimeType) {
    var doc = parseFromString.call(this, source, mimeType);
    var options = this.options || {};
    if (doc === undefined && !options.domBuilder) {
      doc = new DOMImplementation().createDocument(null, null, null);
      if (options.locator) doc.documentURI = options.locator.systemId;
    }
    return doc;
  };

  window.DOMParser = require('./dom-parser').DOMParser;
})(this);
