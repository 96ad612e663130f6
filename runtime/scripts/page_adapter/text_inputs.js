// The page's text inputs (input and text-area elements) over velto_native.textInput: the
// element keeps its text and input type, focus opens the native editor where the element sits
// on the page (its absolute position, padding, font size and alignment), and the native side's
// "notify" brings typed text back as "input" events and the end of editing as "blur".
var textInputs = (function () {
  var exports = {};
  var KIND_INPUT = 1, KIND_TEXT_AREA = 2;
  var DEFAULT_FONT_SIZE = 16;
  var states = new WeakMap();
  var focused = null;   // the element whose editor is up
  var sequence = 0;     // the id of the latest editor opened (the first is 1)

  function service() {
    var input = native.textInput;
    return input !== null && typeof input === 'object' ? input : null;
  }
  function ask(name, args) {
    var input = service();
    if (input && typeof input[name] === 'function') return input[name].apply(input, args);
    return undefined;
  }

  // What the element keeps besides its DOM node; the geometry of the latest focus is kept for
  // the text area's height hook.
  function stateOf(element) {
    var state = states.get(element);
    if (!state) {
      state = { text: '', inputType: 'text', y: 0, scaleY: 1 };
      states.set(element, state);
    }
    return state;
  }
  function kindOf(element) {
    var cls = native.HTMLTextAreaElement;
    return isClass(cls) && element instanceof cls ? KIND_TEXT_AREA : KIND_INPUT;
  }
  function styleOf(element) {
    return style.styleOf(style.attach(element));
  }

  // The page's texts are read as far as they go; what the page never set counts as nothing
  // (padding 0) or the browser's usual size (font 16).
  function paddingOf(s) {
    var text = s.padding;
    if (text === undefined || text === null) return 0;
    var parts = String(text).trim().split(/\s+/);
    var n = Number((parts.length >= 3 ? parts[2] : parts[0]).replace('px', ''));
    return isFinite(n) ? n : 0;
  }
  function fontSizeOf(s) {
    var text = s.fontSize;
    if (text === undefined || text === null) return DEFAULT_FONT_SIZE;
    var n = parseInt(String(text).replace('px', ''), 10);
    return isNaN(n) ? DEFAULT_FONT_SIZE : n;
  }
  // 0xRRGGBB of the style's colour; black when the page set none.
  function colourOf(s) {
    var text = s.color;
    if (text === undefined || text === null || text === '') return 0;
    return (canvas2d.parseColor(String(text)) >>> 8) & 0xffffff;
  }
  function textOf(value, fallback) {
    return typeof value === 'string' ? value : fallback;
  }

  // Vertical placement inside the parent (H, already scaled): "middle" centres, "bottom" puts
  // it at the parent's bottom.
  function aligned(element, s, y, h, scaleY) {
    var parent = style.parentOf(element);
    var parentStyle = parent ? style.styleOf(parent) : null;
    var H = (parent ? (parentStyle ? parentStyle.geometry('height') : 0) : s.geometry('height')) * scaleY;
    var code = s.verticalAlignCode;
    if (code === 2) return y + (H - h) / 2;
    if (code === 1) return y + H - h;
    return y;
  }

  function dispatch(element, type) {
    events.dispatch(element, new events.Event(type), false);
  }

  function focus(element) {
    if (focused !== null) blur(focused);
    focused = element;
    var state = stateOf(element);
    var s = styleOf(element);
    var p = paddingOf(s);
    var at = style.absolutePosition(element);
    var w = s.geometry('width') * at.scaleX;
    var h = (s.geometry('height') + p) * at.scaleY;
    state.y = at.y;
    state.scaleY = at.scaleY;
    var y = aligned(element, s, at.y, h, at.scaleY);
    sequence++;
    ask('show', [kindOf(element), sequence, JSON.stringify({
      inputType: state.inputType,
      text: state.text,
      maxLength: maxLengthOf(element),
      x: at.x, y: y, w: w, h: h,
      font_size: fontSizeOf(s) * at.scaleX,
      font_color: colourOf(s),
      textAlign: textOf(s.textAlign, 'left'),
      verticalAlign: s.verticalAlign
    })]);
    dispatch(element, 'focus');
  }

  // The element lets go of the focus before the editor goes, so that the editor's own report
  // of its end finds nothing left to blur.
  function blur(element) {
    if (focused !== element) return;
    focused = null;
    ask('hide', []);
    dispatch(element, 'blur');
  }

  function maxLengthOf(element) {
    var text = typeof element.getAttribute === 'function' ? element.getAttribute('maxlength') : null;
    if (text === null || text === undefined) return -1;
    var n = parseInt(text, 10);
    return isNaN(n) ? -1 : n;
  }

  // The native side: 1, the editor's text changed; 2, the editor with that id closed.
  function notify(code, value) {
    if (code === 1) {
      var element = focused;
      if (element === null) return;
      stateOf(element).text = value === undefined || value === null ? '' : String(value);
      dispatch(element, 'input');
    } else if (code === 2) {
      if (Number(value) === sequence && focused !== null) blur(focused);
    }
  }

  function isClass(cls) {
    return (typeof cls === 'function' || (typeof cls === 'object' && cls !== null)) &&
      cls.prototype !== null && typeof cls.prototype === 'object';
  }

  function installOn(cls, kind) {
    var proto = cls.prototype;
    Object.defineProperty(proto, 'value', {
      get: function () { return stateOf(this).text; },
      set: function (value) {
        var state = stateOf(this);
        state.text = value === undefined || value === null ? '' : String(value);
        if (focused === this) ask('setText', [state.text, colourOf(styleOf(this))]);
      },
      configurable: true
    });
    Object.defineProperty(proto, 'type', {
      get: function () { return stateOf(this).inputType; },
      set: function (value) { stateOf(this).inputType = String(value); },
      configurable: true
    });
    Object.defineProperty(proto, 'maxLength', {
      get: function () { return maxLengthOf(this); },
      set: function (value) {
        var n = Math.floor(Number(value));
        if (n >= 0 && typeof this.setAttribute === 'function') this.setAttribute('maxlength', String(n));
      },
      configurable: true
    });
    proto.focus = function () { focus(this); };
    proto.blur = function () { blur(this); };
    // Called by the document when it first gives the element its style.
    proto.onStyleAttached = function () {
      var s = style.styleOf(this);
      if (!s) return;
      s.textAlign = 'left';
      s.verticalAlign = kind === KIND_TEXT_AREA ? 'top' : 'middle';
    };
    if (kind === KIND_TEXT_AREA) {
      // The page resizes the focused area (it grows with its lines): the editor follows.
      proto.onHeightChanged = function (height) {
        if (focused !== this) return;
        var state = stateOf(this);
        var h = height * state.scaleY;
        var y = aligned(this, style.styleOf(this), state.y, h, state.scaleY);
        ask('setBound', [JSON.stringify({ y: y, height: h })]);
      };
    }
  }

  exports.install = function () {
    if (isClass(native.HTMLInputElement)) installOn(native.HTMLInputElement, KIND_INPUT);
    if (isClass(native.HTMLTextAreaElement)) installOn(native.HTMLTextAreaElement, KIND_TEXT_AREA);
    var input = service();
    if (input) input.notify = notify;
  };
  return exports;
})();
