#include "runtime/render/display/display_renderer.h"

namespace velto {

float OpenGLRenderer::measureTextWidth(NrDisplayObject*) { return -1; }

}  // namespace velto

namespace velto {

// Placeholders until the text and vector-graphics rasters land: nothing is rasterised.
bool OpenGLRenderer::rasterizeText(NrTextField*) { return false; }
bool OpenGLRenderer::rasterizeGraphics(NrShape*) { return false; }

}  // namespace velto
