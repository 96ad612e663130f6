#include "runtime/render/display/display_renderer.h"

namespace velto {

float OpenGLRenderer::measureTextWidth(NrDisplayObject*) { return -1; }

}  // namespace velto
