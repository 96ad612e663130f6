#pragma once
// The script class WebGLRenderingContext: one static function per WebGL call, each taking the
// WebGLContext of its `this`, converting its arguments (enums and integers, floats, byte
// offsets, WebGL objects, strings, typed arrays), calling the one native operation and
// converting the result. registerWebGLClasses declares it on velto_native; the page adapter
// adds the constants and the texture-source dispatch on top; it calls WebGLContext.
#include <JavaScriptCore/JavaScript.h>

#include "runtime/core/script/class_registry.h"

namespace velto {

class WebGLContext;

// The class, created on first use and cached for the process.
BoundClass& webglRenderingContextClass();

// The native of a WebGLRenderingContext script object, or null for any other value.
WebGLContext* webglContextOf(JSContextRef ctx, JSValueRef value);

}  // namespace velto
