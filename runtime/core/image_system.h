#pragma once
// The image system: the runtime context's registry from image identifiers to the live decoded
// images, so that GLBatch commands and the display list can name an image by number. Images
// register themselves when they are made and unregister when they go; the runtime context owns
// the registry (made at init, deleted last at stop); the decoders and renderers look images up.
// It calls the logger and reaches the registry of the current context through CurrentContext.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace velto {

class BoundObject;
class NativeContext;

class ImageSystem {
public:
    explicit ImageSystem(NativeContext* context);
    // Empties the map; the images are not owned.
    virtual ~ImageSystem();
    ImageSystem(const ImageSystem&) = delete;
    ImageSystem& operator=(const ImageSystem&) = delete;

    // Nothing to prepare.
    virtual bool init() { return true; }
    virtual void update() {}
    virtual void pause() {}
    virtual void resume() {}

    // Images live above the core: each registers as the bound object it is (the layers that
    // look one up know its class), with its own identifier.
    // Without a current context with an image system nothing is stored; an identifier that is
    // already registered keeps its first image.
    static void registerImage(BoundObject* image, uint32_t identifier);
    // Removes the entry of the identifier (whichever image it holds); logs the failure line when
    // there is none and a current context with an image system exists.
    static void unregisterImage(BoundObject* image, uint32_t identifier);

    BoundObject* getImage(uint32_t identifier) const;
    size_t size() const { return images_.size(); }
    NativeContext* context() const { return context_; }

private:
    NativeContext* context_;
    std::unordered_map<uint32_t, BoundObject*> images_;
};

}  // namespace velto
