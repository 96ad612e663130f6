// The keyboard (showKeyboard, hideKeyboard, updateKeyboard over textInput's keyboard bar, kind
// 3) and the sensors (start and stop over velto_native.startSensor / stopSensor; readings arrive
// as the global events "AccelerometerChange", "CompassChange", "DeviceMotionChange",
// "GyroscopeChange").
(function () {
  // ---- keyboard ----

  var keyboardHeight = 0;  // 0 while down or not yet measured
  var waiting = [];        // showKeyboard requests for the bar being opened
  var setAside = [];       // earlier batches that a hideKeyboard moved away, oldest first

  function textInput() { return native.textInput; }

  wx.showKeyboard = function (options) {
    if (keyboardHeight > 0 && waiting.length === 0) {
      deferResult('showKeyboard', options, true, { height: keyboardHeight });
      return;
    }
    waiting.push(options);
    if (waiting.length === 1) {
      var input = textInput();
      if (input) input.show(3, -1, JSON.stringify(isObject(options) ? options : {}));
    }
  };

  wx.hideKeyboard = function (options) {
    if (waiting.length) {
      setAside.push(waiting);
      waiting = [];
    }
    var input = textInput();
    if (input) input.hide();
    keyboardHeight = 0;
    deferResult('hideKeyboard', options, true);
  };

  wx.updateKeyboard = function (options) {
    var input = textInput();
    if (input) input.setText(isObject(options) ? options.value : undefined, 0);
    deferResult('updateKeyboard', options, true);
  };

  // The keyboard's height as the bar reports it (code 1): the oldest batch set aside, or else the
  // waiting one, learns it. Done (code 4): the keyboard is down.
  onKeyboardHeight(function (height, code) {
    if (code !== 1) {
      keyboardHeight = 0;
      return;
    }
    var batch;
    if (setAside.length) {
      batch = setAside.shift();
    } else {
      batch = waiting;
      waiting = [];
    }
    keyboardHeight = height;
    for (var i = 0; i < batch.length; i++) {
      deferResult('showKeyboard', batch[i], height > 0, { height: height });
    }
  });

  // ---- sensors ----

  var ACCELEROMETER = 1, COMPASS = 2, DEVICE_MOTION = 3, GYROSCOPE = 4;
  var started = {};

  function rate(interval) {
    if (interval === 'game') return 1;
    if (interval === 'ui') return 2;
    return 3;
  }
  function start(type, r) {
    native.startSensor(type, r);
    started[type] = true;
  }
  function stop(type) {
    native.stopSensor(type);
    started[type] = false;
  }
  // The accelerometer and the compass start and stop only when that changes something.
  function startOnce(type, r) { if (!started[type]) start(type, r); }
  function stopOnce(type) { if (started[type]) stop(type); }
  function interval(options) { return isObject(options) ? options.interval : undefined; }

  // A start or stop member: its action, then success.
  function sensorMember(name, action) {
    wx[name] = function (options) {
      action(interval(options));
      succeed(name, options);
    };
  }
  sensorMember('startAccelerometer', function (i) { startOnce(ACCELEROMETER, rate(i)); });
  sensorMember('stopAccelerometer', function () { stopOnce(ACCELEROMETER); });
  sensorMember('startCompass', function () { startOnce(COMPASS, 3); });
  sensorMember('stopCompass', function () { stopOnce(COMPASS); });
  sensorMember('startDeviceMotionListening', function (i) { start(DEVICE_MOTION, rate(i)); });
  sensorMember('stopDeviceMotionListening', function () { stop(DEVICE_MOTION); });
  sensorMember('startGyroscope', function (i) { start(GYROSCOPE, rate(i)); });
  sensorMember('stopGyroscope', function () { stop(GYROSCOPE); });

  // One handler an event: a new one replaces the earlier ones.
  function onChange(member, event, startType) {
    wx['on' + member] = function (fn) {
      if (typeof fn !== 'function') throw new Error('on' + member + ' should accepts a function instead of ' + typeName(fn));
      globalEvents.off(event);
      globalEvents.on(event, fn);
      if (startType) startOnce(startType, 3);
    };
    wx['off' + member] = function (fn) { globalEvents.off(event, fn); };
  }
  onChange('AccelerometerChange', 'AccelerometerChange', ACCELEROMETER);
  onChange('CompassChange', 'CompassChange', COMPASS);
  onChange('DeviceMotionChange', 'DeviceMotionChange', 0);
  onChange('GyroscopeChange', 'GyroscopeChange', 0);
})();
