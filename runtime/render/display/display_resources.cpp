#include "runtime/render/display/display_resources.h"
