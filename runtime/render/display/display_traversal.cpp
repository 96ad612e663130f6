/*
 * The node walk's entry points: render returns at once and drawNode reports 0.
 */
#include "runtime/render/display/display_renderer.h"

namespace velto {

void OpenGLRenderer::render(NrDisplayObject*, const DisplayMatrix&) {}

int32_t OpenGLRenderer::drawNode(NrDisplayObject*, TargetState*, float, float) { return 0; }

}  // namespace velto
