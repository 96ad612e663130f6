#pragma once
// The EAGL context scope: around every piece of runtime work on the main thread it makes the
// runtime's own GL context current and, on the way out, gives the thread back the context the
// host had current (one of ours, or an EGL context the host made itself). The player enters and
// leaves it; it calls port/gl's CurrentBinding.
#include "port/gl/context.h"

namespace velto {

class EAGLContextScope {
public:
    // Notes the host's current context; the runtime has none of its own yet.
    EAGLContextScope();
    EAGLContextScope(const EAGLContextScope&) = delete;
    EAGLContextScope& operator=(const EAGLContextScope&) = delete;

    // Saves the host's context and makes the runtime's current. Nested entries (a reload runs
    // stop and start inside its own) only count: the host's context is saved by the outermost.
    void enterNativeContext();
    // The outermost exit keeps what is current now as the runtime's context and restores the
    // host's.
    void exitNativeContext();

    int depth() const { return depth_; }
    const port::CurrentBinding& myContext() const { return myContext_; }

private:
    port::CurrentBinding otherContext_;
    port::CurrentBinding myContext_;
    int depth_ = 0;
};

}  // namespace velto
