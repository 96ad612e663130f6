#pragma once
// What a canvas element needs of the runtime context it lives in: rendering contexts of the
// kinds this build makes (the context layer sees render/ and knows them), and the context's
// answer when the canvas is offered as its main canvas. The runtime context implements it and
// hands it down with the DOM parser it makes and to the canvases of velto_native.createCanvas.
#include <cstdint>

namespace velto {

class HTMLCanvasElement;
class RenderingContext;
class RenderingContextOwner;

class CanvasHost {
public:
    virtual ~CanvasHost() = default;

    // A rendering context of kind for canvas with its creation reference, or null (none of that
    // kind in this build).
    virtual RenderingContext* makeRenderingContext(uint32_t kind, RenderingContextOwner* canvas,
                                                   uint32_t contextFlags) = 0;

    // How the runtime context took a canvas offered as its main canvas.
    struct MainCanvasOffer {
        bool hadNone = false;  // the context had no main canvas before
        bool becameMain = false;
    };
    // replace: the canvas replaces any main canvas.
    virtual MainCanvasOffer offerMainCanvas(HTMLCanvasElement* canvas, bool replace) = 0;

    // A canvas with a rendering context is about to change size: drawing the scripts have
    // written but not yet handed over (their command batch) belongs to the old size.
    virtual void beforeCanvasResize(HTMLCanvasElement* canvas) { (void)canvas; }
};

}  // namespace velto
