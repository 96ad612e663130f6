#include "runtime/render/display/display_node.h"
