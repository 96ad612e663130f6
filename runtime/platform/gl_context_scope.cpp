/*
 * Swaps two saved GL bindings around runtime work; a depth counter lets just the outermost enter
 * and exit switch, so the calls must come in pairs.
 */
#include "runtime/platform/gl_context_scope.h"

#include <string>

#include "runtime/core/logger.h"

namespace velto {

EAGLContextScope::EAGLContextScope() : otherContext_(port::CurrentBinding::save()) {}

void EAGLContextScope::enterNativeContext() {
    if (depth_++ > 0) return;
    otherContext_ = port::CurrentBinding::save();
    if (otherContext_ == myContext_) return;
    std::string error;
    if (!myContext_.restore(&error)) nativeLog(LogError, "EAGLContextScope: %s", error.c_str());
}

void EAGLContextScope::exitNativeContext() {
    if (depth_ == 0) return;  // an exit without its entry
    if (--depth_ > 0) return;
    // Saved afresh here, so a context made current during the work is the one the next entry
    // restores.
    myContext_ = port::CurrentBinding::save();
    std::string error;
    if (!otherContext_.restore(&error)) nativeLog(LogError, "EAGLContextScope: %s", error.c_str());
}

}  // namespace velto
