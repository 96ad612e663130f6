// Blend modes, display-object masks and filters around the walk's draws.
#include "runtime/render/display/display_renderer.h"

namespace velto {

// Placeholders until the compositing lands: the node is drawn plainly.
int32_t OpenGLRenderer::drawMaskedNode(NrDisplayObject* node, TargetState* state, float x,
                                       float y) {
    return drawNode(node, state, x, y);
}

int32_t OpenGLRenderer::drawFilteredNode(NrDisplayObject* node, TargetState* state, float x,
                                         float y) {
    return drawNode(node, state, x, y);
}

}  // namespace velto
