// The launch (mode 1: the runtime calls it right after this adapter and the plug-in; mode 2: the
// entry page loader, after the page's own launch).
(function () {
  var earlier = native.launch;
  native.launch = function () {
    if (typeof earlier === 'function') earlier.apply(native, arguments);
    if (runtimeMode === 1) {
      // Only the adapter keeps velto_native from here on.
      try {
        delete global.velto_native;
      } catch (e) {
        global.velto_native = undefined;
      }
    }
    delete wx.customPromise;
    delete wx.onCustomEvent;
    delete wx.offCustomEvent;
    makeReadOnly(wx);
    global.sharedCanvas = wx.getOpenDataContext().canvas;
    try {
      if (runtimeMode === 1) requireModule('launcher', 'game.js');
    } finally {
      native.onResume();
    }
  };
})();
