// Blob: the parts joined into one ArrayBuffer `data`. An ArrayBuffer gives all its bytes, a
// typed array or DataView only the bytes it views, a string its UTF-8 form, a blob its data;
// anything else is taken as its string form.
var blob = (function () {
  // UTF-8 of a script string; a lone surrogate becomes U+FFFD, as a browser's encoder does.
  function utf8(text) {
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
  }

  function bytesOf(part) {
    if (part instanceof ArrayBuffer) return new Uint8Array(part);
    if (ArrayBuffer.isView(part)) return new Uint8Array(part.buffer, part.byteOffset, part.byteLength);
    if (part instanceof Blob) return new Uint8Array(part.data);
    return utf8(String(part));
  }

  function Blob(parts, options) {
    var pieces = [];
    var total = 0;
    var count = parts !== undefined && parts !== null && typeof parts.length === 'number' ? parts.length : 0;
    for (var i = 0; i < count; i++) {
      var bytes = bytesOf(parts[i]);
      pieces.push(bytes);
      total += bytes.length;
    }
    var joined = new Uint8Array(total);
    var at = 0;
    for (var j = 0; j < pieces.length; j++) {
      joined.set(pieces[j], at);
      at += pieces[j].length;
    }
    this.data = joined.buffer;
    this.size = total;
    this.type = options && options.type !== undefined && options.type !== null ? String(options.type) : '';
  }

  return { Blob: Blob, utf8: utf8 };
})();
