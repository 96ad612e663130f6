#pragma once
// Private to port/gl: the EGL handles behind the public classes. Nothing outside port/gl includes
// this, so the rest of the tree never sees EGL's headers.
#ifndef EGL_NO_X11
#define EGL_NO_X11
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string>

namespace velto::port::gl::detail {

struct EglDisplay {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;  // EGL_NO_CONFIG_KHR when the driver takes configless contexts
};

// The initialised display, or nullptr with the reason.
const EglDisplay* eglDisplay(std::string* error = nullptr);

// Text for the calling thread's last EGL error, e.g. "EGL_BAD_ACCESS".
std::string eglErrorText();

}  // namespace velto::port::gl::detail
