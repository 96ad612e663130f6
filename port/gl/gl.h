#pragma once
// port/gl stands in for the phone's GL context API: share groups and current contexts
// (context.h), the screen layer's drawable and present (drawable.h), where frames go
// (frame_sink.h), the driver's limits (display.h) and PNG files (png.h). Built on Mesa's
// surfaceless EGL with OpenGL ES 2; the runtime's screen context, WebGL and video call it.
#include "port/gl/context.h"
#include "port/gl/display.h"
#include "port/gl/drawable.h"
#include "port/gl/frame_sink.h"
#include "port/gl/png.h"
