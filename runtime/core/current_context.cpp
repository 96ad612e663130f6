/*
 * Holds three plain pointers that the getters hand out and that nothing here deletes. set comes
 * before setImageSystem: it clears the image pointer, and while no context is set setImageSystem
 * stores null.
 */
#include "runtime/core/current_context.h"

namespace velto {

namespace {

NativeContext* gContext = nullptr;
ScriptHost* gHost = nullptr;
ImageSystem* gImages = nullptr;

}  // namespace

NativeContext* CurrentContext::context() { return gContext; }
ScriptHost* CurrentContext::host() { return gHost; }
ImageSystem* CurrentContext::imageSystem() { return gImages; }

void CurrentContext::set(NativeContext* context, ScriptHost* host) {
    gContext = context;
    gHost = context ? host : nullptr;
    gImages = nullptr;
}

void CurrentContext::setImageSystem(ImageSystem* images) { gImages = gContext ? images : nullptr; }

}  // namespace velto
