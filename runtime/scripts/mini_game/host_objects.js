// The members that the host application serves: plain requests, custom requests and events, and
// the long-lived host objects (the update manager, ads, buttons).

// Each settles through the host: success or fail, then complete.
var HOST_REQUESTS = {
  showToast: 'ShowToast@', hideToast: 'HideToast@', showModal: 'ShowModal@',
  showLoading: 'ShowLoading@', hideLoading: 'HideLoading@', showActionSheet: 'ShowActionSheet@',
  setMenuStyle: 'SetMenuStyle@', getLocation: 'GetLocation@', getShareInfo: 'GetShareInfo@',
  showShareMenu: 'ShowShareMenu@', hideShareMenu: 'HideShareMenu@',
  updateShareMenu: 'UpdateShareMenu@', shareAppMessage: 'ShareAppMessage@',
  requestMidasPayment: 'RequestPayment@', navigateToMiniProgram: 'NavigateToMiniProgram@',
  getUserInfo: 'GetUserInfo@', login: 'Login@', checkSession: 'CheckSession@',
  authorize: 'Authorize@', checkIsUserAdvisedToRest: 'CheckIsUserAdvisedToRest@',
  openSetting: 'OpenSetting@', getSetting: 'GetSetting@',
  openCustomerServiceConversation: 'OpenCustomerServiceConversation@', getWeRunData: 'GetRunData@',
  openCard: 'OpenCard@', addCard: 'AddCard@'
};
Object.keys(HOST_REQUESTS).forEach(function (name) {
  wx[name] = function (options) { hostRequest(HOST_REQUESTS[name], options, name); };
});

// Removed from wx at launch.
wx.customPromise = function (name, options) { hostRequest('custom.' + name, options, name); };
wx.onCustomEvent = function (name, fn) { globalEvents.on('custom.' + name, fn); };
wx.offCustomEvent = function (name, fn) { globalEvents.off('custom.' + name, fn); };

function promiseClass() { return global.Promise; }
function rejected(reason) { return promiseClass().reject(reason); }
function resolved() { return promiseClass().resolve(); }
// A promise with its settle functions.
function deferred() {
  var d = {};
  d.promise = new (promiseClass())(function (resolve, reject) {
    d.resolve = resolve;
    d.reject = reject;
  });
  return d;
}

// ---- the update manager: one per script context ----

function UpdateManager() {
  Object.defineProperty(this, 'host', { value: new HostObject('UpdateManager', {}) });
}
UpdateManager.prototype.applyUpdate = function () { this.host.send('apply'); };
UpdateManager.prototype.onCheckForUpdate = function (fn) { this.host.on('check', fn); };
UpdateManager.prototype.onUpdateReady = function (fn) { this.host.on('ready', fn); };
UpdateManager.prototype.onUpdateFailed = function (fn) { this.host.on('failed', fn); };
makeReadOnly(UpdateManager.prototype);
var updateManager = null;
wx.getUpdateManager = function () {
  return updateManager || (updateManager = new UpdateManager());
};

// ---- ads ----

// Handlers of the game: on<Name> and off<Name> over the ad's own table.
function adEventMembers(proto, names) {
  names.forEach(function (name) {
    var event = name.toLowerCase();
    proto['on' + name] = function (fn) { this.state.events.on(event, fn); };
    proto['off' + name] = function (fn) { this.state.events.off(event, fn); };
  });
}
function numberOr0(value) { return typeof value === 'number' ? value : 0; }

// Settles the promise waiting in state[key] (a show or a load), which is then dropped.
function settleWaiting(state, key, ok, data) {
  var waiting = state[key];
  if (!waiting) return;
  state[key] = null;
  if (ok) waiting.resolve(data);
  else waiting.reject(data);
}
// The host's "_error": not loaded, the waiting promise rejected, then the onError handlers.
function adErrorHandler(state, key) {
  return function (data) {
    state.loaded = false;
    settleWaiting(state, key, false, data);
    state.events.emit('error', data);
  };
}
// show (), where it answers at once: null while the ad is neither shown nor loaded.
function showNow(state) {
  if (state.host.destroyed) return rejected();
  if (state.shown) return resolved();
  if (!state.loaded) return null;
  state.host.send('show');
  state.shown = true;
  return resolved();
}

// A banner: shown once loaded and asked to show; its style follows the game and the host.
function BannerAd(options) {
  options = isObject(options) ? options : {};
  var given = isObject(options.style) ? options.style : {};
  var values = {
    left: numberOr0(given.left), top: numberOr0(given.top),
    width: numberOr0(given.width), height: numberOr0(given.height)
  };
  var host = new HostObject('BannerAd', { adUnitId: options.adUnitId, style: values });
  var state = { host: host, events: makeEmitter(), loaded: false, shown: false, pendingShow: null };
  var style = { realWidth: values.width, realHeight: values.height };
  ['left', 'top', 'width', 'height'].forEach(function (prop) {
    Object.defineProperty(style, prop, {
      get: function () { return values[prop]; },
      set: function (value) {
        if (value === values[prop]) return;
        values[prop] = value;
        if (!host.destroyed) host.send('style', { prop: prop, value: value });
      },
      enumerable: true
    });
  });
  host.on('load', function (data) {
    state.loaded = true;
    if (state.pendingShow) {
      host.send('show');
      state.shown = true;
      settleWaiting(state, 'pendingShow', true);
    }
    state.events.emit('load', data);
  });
  host.on('_error', adErrorHandler(state, 'pendingShow'));
  host.on('resize', function (data) {
    data = isObject(data) ? data : {};
    style.realWidth = data.width;
    style.realHeight = data.height;
    state.events.emit('resize', data);
  });
  Object.defineProperty(this, 'state', { value: state });
  this.adUnitId = options.adUnitId;
  this.style = style;
  Object.freeze(this);
}
BannerAd.prototype.show = function () {
  var state = this.state;
  var now = showNow(state);
  if (now) return now;
  if (!state.pendingShow) state.pendingShow = deferred();
  return state.pendingShow.promise;
};
BannerAd.prototype.hide = function () {
  var state = this.state;
  if (state.shown) {
    state.host.send('hide');
    state.shown = false;
  }
  state.pendingShow = null;
};
BannerAd.prototype.destroy = function () { this.state.host.destroy(); };
BannerAd.prototype.destory = BannerAd.prototype.destroy;
adEventMembers(BannerAd.prototype, ['Load', 'Error', 'Resize']);
makeReadOnly(BannerAd.prototype);
wx.createBannerAd = function (options) { return new BannerAd(options); };

// Full-screen ads: loaded at once, shown only when loaded, loaded again after each close.
function FullScreenAd(type, options, showingText) {
  options = isObject(options) ? options : {};
  var host = new HostObject(type, { adUnitId: options.adUnitId });
  var state = { host: host, events: makeEmitter(), loaded: false, shown: false, pendingLoad: null,
                showingText: showingText };
  Object.defineProperty(this, 'state', { value: state });
  this.adUnitId = options.adUnitId;
  var self = this;
  host.on('load', function (data) {
    state.loaded = true;
    settleWaiting(state, 'pendingLoad', true, data);
    state.events.emit('load', data);
  });
  host.on('_error', adErrorHandler(state, 'pendingLoad'));
  host.on('close', function (data) {
    state.shown = false;
    state.loaded = false;
    state.pendingLoad = null;
    self.load();
    state.events.emit('close', data);
  });
  this.load();
}
FullScreenAd.prototype.load = function () {
  var state = this.state;
  if (state.host.destroyed) return rejected();
  if (state.pendingLoad) return state.pendingLoad.promise;
  if (state.shown) return rejected({ errMsg: state.showingText });
  state.host.send('load');
  state.pendingLoad = deferred();
  return state.pendingLoad.promise;
};
FullScreenAd.prototype.show = function () {
  return showNow(this.state) || rejected({ errMsg: 'no advertisement data available, please invoke load()' });
};
adEventMembers(FullScreenAd.prototype, ['Load', 'Error', 'Close']);

function RewardedVideoAd(options) {
  FullScreenAd.call(this, 'RewardedVideoAd', options, "can't invoke load() while video-ad is showed");
}
RewardedVideoAd.prototype = Object.create(FullScreenAd.prototype);
RewardedVideoAd.prototype.isReady = function () { return this.state.loaded; };
makeReadOnly(FullScreenAd.prototype);
makeReadOnly(RewardedVideoAd.prototype);

function InterstitialAd(options) {
  FullScreenAd.call(this, 'InterstitialAd', options, "can't invoke load() while interstitial-ad is showed");
}
InterstitialAd.prototype = Object.create(FullScreenAd.prototype);
InterstitialAd.prototype.destroy = function () { this.state.host.destroy(); };
InterstitialAd.prototype.destory = InterstitialAd.prototype.destroy;
makeReadOnly(InterstitialAd.prototype);

var rewardedVideoAd = null;
wx.createRewardedVideoAd = function (options) {
  return rewardedVideoAd || (rewardedVideoAd = new RewardedVideoAd(options));
};
wx.createInterstitialAd = function (options) { return new InterstitialAd(options); };

// ---- buttons ----

var BUTTON_STYLE = ['left', 'top', 'width', 'height', 'color', 'backgroundColor', 'borderColor',
                    'borderWidth', 'borderRadius', 'textAlign', 'fontSize', 'lineHeight'];

// The disk path the host can show: at once for a local image, after a download otherwise.
function sendButtonImage(host, image) {
  var disk = fs && typeof fs.toDiskPath === 'function' ? fs.toDiskPath(image) : '';
  if (typeof disk === 'string' && disk !== '') {
    host.send('prop', { prop: 'image', value: disk });
    return;
  }
  if (!fs || typeof fs.downloadFile !== 'function') return;
  fs.downloadFile(image, '', '', {
    onSuccess: function (localPath) {
      if (!host.destroyed) host.send('prop', { prop: 'image', value: localPath });
    }
  });
}

function Button(options, tapType, tapData) {
  options = isObject(options) ? options : {};
  var given = isObject(options.style) ? options.style : {};
  var values = { type: options.type, text: options.text, image: options.image };
  var styleValues = {};
  BUTTON_STYLE.forEach(function (prop) { styleValues[prop] = given[prop]; });
  var image = options.image;
  var disk = image && fs && typeof fs.toDiskPath === 'function' ? fs.toDiskPath(image) : '';
  var host = new HostObject('Button', {
    type: options.type, text: options.text, image: typeof disk === 'string' ? disk : '', style: styleValues
  });
  var state = { host: host, taps: makeEmitter() };
  Object.defineProperty(this, 'state', { value: state });
  ['type', 'text'].forEach(function (prop) {
    Object.defineProperty(this, prop, {
      get: function () { return values[prop]; },
      set: function (value) {
        if (value === values[prop]) return;
        values[prop] = value;
        if (!host.destroyed) host.send('prop', { prop: prop, value: value });
      },
      enumerable: true
    });
  }, this);
  Object.defineProperty(this, 'image', {
    get: function () { return values.image; },
    set: function (value) {
      if (value === values.image) return;
      values.image = value;
      if (!host.destroyed) sendButtonImage(host, value);
    },
    enumerable: true
  });
  var style = {};
  BUTTON_STYLE.forEach(function (prop) {
    Object.defineProperty(style, prop, {
      get: function () { return styleValues[prop]; },
      set: function (value) {
        if (value === styleValues[prop]) return;
        styleValues[prop] = value;
        if (!host.destroyed) host.send('style', { prop: prop, value: value });
      },
      enumerable: true
    });
  });
  this.style = style;
  host.on('click', function () {
    var data = {};
    for (var key in tapData) data[key] = tapData[key];
    function toTaps(result) { state.taps.emit('tap', result); }
    data.success = toTaps;
    data.fail = toTaps;
    hostRequest(tapType, data, null);
  });
  if (image && (typeof disk !== 'string' || disk === '')) sendButtonImage(host, image);
}
Button.prototype.show = function () { this.state.host.send('show'); };
Button.prototype.hide = function () { this.state.host.send('hide'); };
Button.prototype.destroy = function () { this.state.host.destroy(); };
Button.prototype.onTap = function (fn) { this.state.taps.on('tap', fn); };
Button.prototype.offTap = function (fn) { this.state.taps.off('tap', fn); };
makeReadOnly(Button.prototype);

wx.createUserInfoButton = function (options) {
  options = isObject(options) ? options : {};
  return new Button(options, 'UserInfoButtonTap@', {
    withCredentials: options.withCredentials,
    lang: options.lang === undefined ? 'zh_CN' : options.lang
  });
};
wx.createOpenSettingButton = function (options) { return new Button(options, 'OpenSettingButtonTap@', {}); };
wx.createFeedbackButton = function (options) { return new Button(options, 'FeedbackButtonTap@', {}); };
wx.createGameClubButton = function (options) { return new Button(options, 'GameClubButtonTap@', {}); };
