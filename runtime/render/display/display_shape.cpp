#include "runtime/render/display/display_shape.h"
