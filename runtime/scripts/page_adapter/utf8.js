// UTF-8 for the command writers (GLBatch, the display list): text up to its first U+0000, as the
// native decoders read a NUL-terminated string. A lone surrogate becomes its three-byte form, as
// the engine's own conversion gives.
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
  return exports;
})();
