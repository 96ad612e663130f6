// The game framework's FPS display draws its own panel over the game; here its lines go to the
// runtime's FPS board instead. The first canvas initialised after the framework defined
// velto.FPSDisplay replaces that class, once per script context.
var fpsDisplay = (function () {
  var replaced = false;

  function makeReplacement(framework) {
    var Base = framework.DisplayObject;
    function FPSDisplay() {
      var self = this;
      if (typeof Base === 'function') {
        // Works for a constructor function and for a class alike.
        self = Reflect.construct(Base, [], new.target || FPSDisplay);
      }
      self.fpsValue = 0;
      return self;
    }
    if (typeof Base === 'function') {
      FPSDisplay.prototype = Object.create(Base.prototype);
      Object.setPrototypeOf(FPSDisplay, Base);
    }
    FPSDisplay.prototype.constructor = FPSDisplay;
    var proto = FPSDisplay.prototype;
    proto.updateInfo = function (text) { native.sendFpsLog(text, 0); };
    proto.updateWarn = function (text) { native.sendFpsLog(text, 1); };
    proto.updateError = function (text) { native.sendFpsLog(text, 2); };
    ['addFps', 'addLog', 'update', '$doAddChild', '$setParent', '$setFlags', '$propagateFlagsDown',
     '$onAddToStage', '$onRemoveFromStage', '$getRenderNode', 'dispatchEventWith'].forEach(function (name) {
      proto[name] = function () {};
    });
    proto.$getFilters = function () { return null; };
    proto.$hitTest = function () { return null; };
    proto.$hasFlags = function () { return false; };
    return FPSDisplay;
  }

  function installOnce() {
    if (replaced) return;
    var framework = global.velto;
    if (!framework || typeof framework.FPSDisplay !== 'function') return;
    replaced = true;
    framework.FPSDisplay = makeReplacement(framework);
  }

  // Canvases run nativeDomInit when created through the document and when a query returns one.
  function install() {
    var cls = native.HTMLCanvasElement;
    if (!cls || !cls.prototype || typeof cls.prototype !== 'object') return;
    var previous = cls.prototype.nativeDomInit;
    cls.prototype.nativeDomInit = function () {
      installOnce();
      if (typeof previous === 'function') return previous.apply(this, arguments);
      return undefined;
    };
  }

  return { install: install };
})();
