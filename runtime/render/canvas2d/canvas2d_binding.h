#pragma once
// The script class CanvasRenderingContext2D: 38 static functions, each taking the
// Canvas2DContext of its `this`, converting its arguments (floats, integers, packed colours,
// strings, byte views, Image and canvas natives through the context's host) and calling the one
// native operation. The page adapter builds the browser's canvas API on top (styles, font
// parsing, gradients, image data, drawImage's checks). Scripts cannot construct it: contexts
// come from a canvas's getContext. Called by the script engine; calls Canvas2DContext.
#include <JavaScriptCore/JavaScript.h>

#include "runtime/core/script/class_registry.h"

namespace velto {

class Canvas2DContext;

// The class, created on first use and cached for the process.
BoundClass& canvasRenderingContext2DClass();

// The native of a CanvasRenderingContext2D script object, or null for any other value.
Canvas2DContext* canvas2dContextOf(JSContextRef ctx, JSValueRef value);

// Sets target.CanvasRenderingContext2D to the class's constructor (which throws when called
// with new) and lets 2D contexts wrap themselves in the class.
void registerCanvas2DClass(JSContextRef ctx, JSObjectRef target);

}  // namespace velto
