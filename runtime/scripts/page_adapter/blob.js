// Blob: the parts joined into one ArrayBuffer `data`. An ArrayBuffer gives all its bytes, a
// typed array or DataView only the bytes it views, a string its UTF-8 form, a blob its data;
// anything else is taken as its string form.
var blob = (function () {
  function bytesOf(part) {
    if (part instanceof ArrayBuffer) return new Uint8Array(part);
    if (ArrayBuffer.isView(part)) return new Uint8Array(part.buffer, part.byteOffset, part.byteLength);
    if (part instanceof Blob) return new Uint8Array(part.data);
    return utf8.encode(String(part));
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

  return { Blob: Blob };
})();
