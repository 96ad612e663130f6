#include "runtime/render/gl/rendering_context.h"

#include <atomic>

namespace velto {

namespace {
std::atomic<uint32_t> gNextRenderingContextId{0};
}

RenderingContext::RenderingContext(RenderingContextOwner* canvas, uint32_t kind,
                                   NativeContext* context)
    : nativeContext_(context), canvas_(canvas), kind_(kind), id_(gNextRenderingContextId++) {}

RenderingContext::~RenderingContext() {
    // The element must never point at a destroyed context.
    if (canvas_) canvas_->clearRenderingContext(this);
    canvas_ = nullptr;
}

}  // namespace velto
