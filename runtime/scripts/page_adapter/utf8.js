// UTF-8 for the command writers (GLBatch, the display list): text up to its first U+0000, as the
// native decoders read a NUL-terminated string. A lone surrogate becomes its three-byte form, as
// the engine's own conversion gives. `encode` is the page's form (Blob parts): every character,
// a lone surrogate as U+FFFD, as a browser's encoder gives.
var utf8 = (function () {
  var exports = {};

  exports.byteLength = function (text) {
    var bytes = 0;
    for (var i = 0; i < text.length; i++) {
      var u = text.charCodeAt(i);
      if (u === 0) break;
      if (u < 0x80) bytes += 1;
      else if (u < 0x800) bytes += 2;
      else if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.length &&
               (text.charCodeAt(i + 1) & 0xFC00) === 0xDC00) {
        bytes += 4;
        i++;
      } else bytes += 3;
    }
    return bytes;
  };

  // Writes the bytes of text and a NUL into B (a Uint8Array) from byte p; the caller has room
  // for byteLength(text) + 1 bytes.
  exports.write = function (B, p, text) {
    for (var i = 0; i < text.length; i++) {
      var u = text.charCodeAt(i);
      if (u === 0) break;
      if (u < 0x80) {
        B[p++] = u;
      } else if (u < 0x800) {
        B[p++] = 0xC0 | (u >> 6);
        B[p++] = 0x80 | (u & 63);
      } else if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.length &&
                 (text.charCodeAt(i + 1) & 0xFC00) === 0xDC00) {
        var cp = 0x10000 + ((u - 0xD800) << 10) + (text.charCodeAt(++i) - 0xDC00);
        B[p++] = 0xF0 | (cp >> 18);
        B[p++] = 0x80 | ((cp >> 12) & 63);
        B[p++] = 0x80 | ((cp >> 6) & 63);
        B[p++] = 0x80 | (cp & 63);
      } else {
        B[p++] = 0xE0 | (u >> 12);
        B[p++] = 0x80 | ((u >> 6) & 63);
        B[p++] = 0x80 | (u & 63);
      }
    }
    B[p] = 0;
  };

  exports.encode = function (text) {
    var out = [];
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
        var d = text.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) {
          c = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00);
          i++;
        }
      }
      if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
      if (c < 0x80) out.push(c);
      else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
      else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
      else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    }
    return new Uint8Array(out);
  };
  return exports;
})();
