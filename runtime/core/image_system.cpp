/*
 * Maps image identifiers to image pointers for one runtime context. Registering and unregistering
 * are static and find their map through CurrentContext, while getImage searches the instance it is
 * called on. The map has no lock.
 */
#include "runtime/core/image_system.h"

#include "runtime/core/current_context.h"
#include "runtime/core/logger.h"

namespace velto {

ImageSystem::ImageSystem(NativeContext* context) : context_(context) {
    images_.max_load_factor(1.0f);
}

ImageSystem::~ImageSystem() { images_.clear(); }

void ImageSystem::registerImage(BoundObject* image, uint32_t identifier) {
    ImageSystem* self = CurrentContext::imageSystem();
    if (!image || !self) return;
    self->images_.emplace(identifier, image);  // an existing entry stays
}

void ImageSystem::unregisterImage(BoundObject* image, uint32_t identifier) {
    ImageSystem* self = CurrentContext::imageSystem();
    if (!image || !self) return;
    if (self->images_.erase(identifier) == 0)
        nativeLog(LogError, "Deleting image FAILED! Image object img is not in the cache. img:%p",
                  static_cast<void*>(image));
}

// The pointer is borrowed: the map counts no reference, so an image must be unregistered before it
// is destroyed.
BoundObject* ImageSystem::getImage(uint32_t identifier) const {
    auto it = images_.find(identifier);
    return it == images_.end() ? nullptr : it->second;
}

}  // namespace velto
