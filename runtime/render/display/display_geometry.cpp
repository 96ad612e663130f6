#include "runtime/render/display/display_geometry.h"
