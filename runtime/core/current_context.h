#pragma once
// The process's one runtime context as the code below the player reaches it: the context itself
// (opaque here), the script host it is to the engine and ExternalInterface, and its image system.
// The runtime context writes these from its constructor, its destructor and where it makes and
// deletes its image system; services of core, render and web read them. Main thread only.
namespace velto {

class ImageSystem;
class NativeContext;
class ScriptHost;

class CurrentContext {
public:
    static NativeContext* context();
    static ScriptHost* host();
    static ImageSystem* imageSystem();

    // Both null, or both the same object seen two ways; the image system is cleared as well.
    static void set(NativeContext* context, ScriptHost* host);
    static void setImageSystem(ImageSystem* images);

private:
    CurrentContext() = delete;
};

}  // namespace velto
