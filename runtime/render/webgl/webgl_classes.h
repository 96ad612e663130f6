#pragma once
// The script classes of WebGL's objects and extensions: classes without behaviour of their own
// that carry a native and give scripts prototype chains for instanceof and for constants, and
// registerWebGLClasses, which the script engine runs at start to put their constructors (none of
// which scripts may call) and WebGLRenderingContext's on velto_native. Natives reach their class
// through webglClass when they make their script objects; the classes are JavaScriptCore's.
#include <JavaScriptCore/JavaScript.h>

#include "runtime/core/script/class_registry.h"

namespace velto {

// In registration order: a parent always comes before its children. The batch classes of the
// command stream are not built.
enum class WebGLClassId : int {
    Object,
    Buffer,
    Framebuffer,
    Program,
    Renderbuffer,
    Shader,
    Texture,
    Extension,
    CompressedTextureETC1,
    CompressedTexturePVRTC,
    OESTextureFloat,
    OESStandardDerivatives,
    RenderingContext,
    Count,
};

// The class of an id, created on first use and cached for the process.
BoundClass& webglClass(WebGLClassId id);

// Creates every class (once per process) and, with a target, sets a constructor for each on it
// under the class name. Also points the WebGL object natives at their classes.
void registerWebGLClasses(JSContextRef ctx, JSObjectRef target);

}  // namespace velto
