#pragma once
// Script shared by the WebSocket tests' pages that take the peer's /flood path.

namespace velto::test {

// whole(data, kind, size, i): whether data is message i of a flood of kind "text" or "binary"
// and that size. It checks the length, the index and a byte in every 1021 (and the last), which a
// lost, doubled or misplaced piece of the message changes.
inline constexpr const char* kWholeFloodMessage = R"JS(
function whole(data, kind, size, i) {
  if (kind === 'text') {
    var head = i + ':', fill = String.fromCharCode(97 + i % 26);
    if (typeof data !== 'string' || data.length !== Math.max(size, head.length) || data.slice(0, head.length) !== head) return false;
    for (var k = head.length; k < data.length; k += 1021) if (data[k] !== fill) return false;
    return data.length === head.length || data[data.length - 1] === fill;
  }
  if (!(data instanceof ArrayBuffer) || data.byteLength !== size) return false;
  var bytes = new Uint8Array(data);
  if (size >= 4 && new DataView(data).getUint32(0, true) !== i) return false;
  for (var k = 4; k < size; k += 1021) if (bytes[k] !== ((i + k) & 255)) return false;
  return size <= 4 || bytes[size - 1] === ((i + size - 1) & 255);
}
)JS";

}  // namespace velto::test
