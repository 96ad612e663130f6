#pragma once
// The display list's script side: the classes NrNode, NativeBitmapData, NativeFilter and
// NativeRenderBuffer (each object owns its node or resource; what script drops goes through the
// release queue), and the velto_native "nr" rows that call NativeRender. The engine registers
// the classes through its NativeRenderClasses slot; the runtime context puts the rows into its
// function table. Main thread only.
#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <vector>

#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/js_util.h"
#include "runtime/render/display/model/display_node.h"
#include "runtime/render/display/model/display_resources.h"

namespace velto {

// The native of NrNode: owns its node (null for a type without a class, or once the node died).
class NrNodeHandle final : public BoundObject, public NrNodeLink {
public:
    explicit NrNodeHandle(int32_t type);
    // The node's id goes to the release queue (or the node dies now without a display list).
    ~NrNodeHandle() override;
    int32_t nativeId() const { return node ? int32_t(node->id) : -1; }
    uint32_t type;
};

// The native of NativeBitmapData: one count on its texture's cell.
class NrTextureResource final : public BoundObject, public NrTextureOwnerLink {
public:
    NrTextureResource();
    ~NrTextureResource() override;
    int32_t nativeId() const;
    NrTexture* texture() const { return textureRef ? textureRef->texture : nullptr; }
};

// The native of NativeFilter.
class NrFilterResource final : public BoundObject, public NrFilterOwnerLink {
public:
    NrFilterResource();
    ~NrFilterResource() override;
    int32_t nativeId() const { return filterData ? int32_t(filterData->id) : -1; }
};

// The native of NativeRenderBuffer: a render target when the renderer can make one.
class NrRenderTargetResource final : public BoundObject, public NrRenderTargetOwnerLink {
public:
    NrRenderTargetResource();
    ~NrRenderTargetResource() override;
    int32_t nativeId() const { return renderTarget ? int32_t(renderTarget->id) : -1; }
};

// Declares the four classes on target, in the order NrNode, NativeBitmapData, NativeFilter,
// NativeRenderBuffer.
void registerNativeRenderClasses(JSContextRef ctx, JSObjectRef target);

// The "nr" rows of velto_native that the display list answers (every one but nrInit and
// nrSetCanvasScaleFactor, which belong to the context and the screen).
std::vector<JsFunctionEntry> nativeRenderRows();

}  // namespace velto
