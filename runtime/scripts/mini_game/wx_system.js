// System information and the device services: battery, clipboard, network status, screen,
// vibration, memory warnings, performance, the log manager, fonts, the frame rate, the menu
// button's rectangle, the user cloud storage and the cloud object.
(function () {
  // The native record is read once, when the adapter starts; sizes and the ratio on every call.
  var systemRecord = (function () {
    try {
      var record = JSON.parse(native.getSystemInfo());
      return isObject(record) ? record : {};
    } catch (e) {
      return {};
    }
  })();

  function systemInfo() {
    var ratio = native.getDevicePixelRatio();
    var width = native.getWindowInnerWidth();
    var height = native.getWindowInnerHeight();
    return {
      statusBarHeight: 0,
      language: systemRecord.language,
      version: native.getOption('app.verName'),
      fontSizeSetting: '',
      SDKVersion: '2.6.2',
      benchmarkLevel: 100,
      battery: 100,
      wifiSignal: 0,
      vendor: 'velto',
      brand: systemRecord.brand,
      model: systemRecord.model,
      system: systemRecord.system,
      platform: systemRecord.platform,
      devicePixelRatio: ratio,
      pixelRatio: ratio,
      screenWidth: width,
      windowWidth: width,
      screenHeight: height,
      windowHeight: height
    };
  }
  wx.getSystemInfoSync = systemInfo;
  wx.getSystemInfo = function (options) { succeed('getSystemInfo', options, systemInfo()); };

  wx.getMenuButtonBoundingClientRect = function () {
    var info = systemInfo();
    var width = info.screenWidth / 5;
    var height = width / 2.5;
    var margin = height / 2;
    return {
      width: width,
      height: height,
      top: margin,
      right: margin,
      bottom: info.screenHeight - margin - height,
      left: info.screenWidth - margin - width
    };
  };

  // ---- battery, clipboard, network, screen, vibration ----

  function batteryRecord() {
    var record = null;
    native.getBatteryInfo({ onSuccess: function (text) { record = text; } }, true);
    try {
      var parsed = JSON.parse(record);
      return isObject(parsed) ? parsed : {};
    } catch (e) {
      return {};
    }
  }
  wx.getBatteryInfo = function (options) {
    var record = batteryRecord();
    deferResult('getBatteryInfo', options, true, { isCharging: record.isCharging, level: record.level });
  };
  wx.getBatteryInfoSync = function () {
    var record = batteryRecord();
    return { isCharging: record.isCharging, level: record.level, errMsg: 'getBatteryInfoSync:ok' };
  };

  wx.setClipboardData = function (options) {
    var data = isObject(options) ? options.data : undefined;
    if (native.setClipboardData(String(data)) === false) {
      deferResult('setClipboardData', options, false);
      return;
    }
    deferResult('setClipboardData', options, true);
    wx.showToast({ title: '内容已复制' });
  };
  wx.getClipboardData = function (options) {
    deferResult('getClipboardData', options, true, { data: native.getClipboardData() });
  };

  var networkRegistered = false;
  wx.onNetworkStatusChange = function (fn) {
    globalEvents.on('networkChange', fn);
    if (networkRegistered) return;
    networkRegistered = true;
    native.onNetworkStatusChange(function (isConnected, networkType) {
      globalEvents.emit('networkChange', { isConnected: isConnected, networkType: networkType });
    });
  };
  wx.offNetworkStatusChange = function (fn) { globalEvents.off('networkChange', fn); };
  wx.getNetworkType = function (options) {
    deferResult('getNetworkType', options, true, { networkType: native.getNetworkType() });
  };

  wx.setKeepScreenOn = function (options) {
    native.setKeepScreenOn(isObject(options) ? !!options.keepScreenOn : false);
    deferResult('setKeepScreenOn', options, true);
  };
  wx.setScreenBrightness = function (options) {
    var value = isObject(options) && options.value !== undefined ? options.value : 0;
    native.setScreenBrightness(value);
    deferResult('setScreenBrightness', options, true);
  };
  wx.getScreenBrightness = function (options) {
    deferResult('getScreenBrightness', options, true, { value: native.getScreenBrightness() });
  };

  wx.vibrateShort = function (options) {
    native.vibrate(15);
    deferResult('vibrateShort', options, true);
  };
  wx.vibrateLong = function (options) {
    native.vibrate(400);
    deferResult('vibrateLong', options, true);
  };

  wx.onMemoryWarning = function () {};
  wx.offMemoryWarning = function () {};

  // ---- runtime ----

  wx.triggerGC = function () { native.gc(); };
  wx.getPerformance = function () {
    return { now: function () { return 1000 * native.performanceNow(); } };
  };
  wx.setPreferredFramesPerSecond = function (fps) { native.setFrameRate(fps); };

  // One console line a call: the local time, the level in brackets, then the arguments (numbers
  // and strings as they are, others as JSON).
  function logLine(level, args) {
    if (!args.length) return;
    var d = new Date();
    var parts = [d.getFullYear() + '-' + (d.getMonth() + 1) + '-' + d.getDate() + ' ' +
                 d.getHours() + ':' + d.getMinutes() + ':' + d.getSeconds(), '[' + level + ']'];
    for (var i = 0; i < args.length; i++) {
      var a = args[i];
      parts.push(typeof a === 'number' || typeof a === 'string' ? a : JSON.stringify(a));
    }
    var line = parts.join(' ');
    var write = console[level] || console.log;
    write.call(console, line);
  }
  var logManager = {};
  ['debug', 'info', 'log', 'warn'].forEach(function (level) {
    logManager[level] = function () { logLine(level, Array.prototype.slice.call(arguments)); };
  });
  wx.getLogManager = function () { return logManager; };
  wx.setEnableDebug = function (options) {
    native.enableConsole(isObject(options) ? !!options.enableDebug : false);
    deferResult('setEnableDebug', options, true);
  };

  // ---- fonts (the 2D layer's font mapping) ----

  wx.loadFont = function (path) {
    var record;
    try {
      record = JSON.parse(native.gameLoadFont(path));
    } catch (e) {
      record = null;
    }
    if (!isObject(record) || !record.name) return null;
    canvas2d.registerFontMapping(record.name, path);
    return record.name;
  };
  wx.getTextLineHeight = function (options) {
    if (!isObject(options) || !options.text) return 0;
    var family = options.fontFamily || 'Arial';
    var map = native.fontMapping;
    if (isObject(map) && Object.prototype.hasOwnProperty.call(map, family)) family = map[family];
    return native.getTextHeight(family, String(options.text), options.fontSize || 19,
      options.fontWeight === 'bold', options.fontStyle === 'italic');
  };

  // ---- cloud ----

  wx.setUserCloudStorage = function (options) { succeed('setUserCloudStorage', options); };
  wx.removeUserCloudStorage = function (options) { succeed('removeUserCloudStorage', options); };
  var cloud = {};
  ['init', 'callFunction', 'callContainer', 'uploadFile', 'downloadFile', 'deleteFile', 'getTempFileURL',
   'Cloud', 'getWXContext', 'logger', 'CDN', 'getCloudCallSign', 'openapi', 'CloudID', 'getOpenData',
   'getVoIPSign', 'database'].forEach(function (name) {
    cloud[name] = function () {};
  });
  wx.cloud = cloud;
})();
