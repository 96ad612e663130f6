// What a failed resource download says on the console, the same for every kind of load:
// "Downloading URL FAILED. errorCode: CODE", where the code is the response's status (0 when no
// answer came), and the cause in parentheses when the network knows it: a connection that
// closed before the body's end still answered 200, which alone reads like success.
var failures = (function () {
  // The record of a failed request ({url, path, code} and perhaps error), or the text itself as
  // its code.
  function record(text) {
    try {
      var value = JSON.parse(text);
      if (value !== null && typeof value === 'object') return value;
    } catch (e) { /* not a record: the text is the code */ }
    return { code: text };
  }
  function log(url, code, cause) {
    console.log('Downloading ' + url + ' FAILED. errorCode: ' + code + (cause ? ' (' + cause + ')' : ''));
  }
  return { record: record, log: log };
})();
