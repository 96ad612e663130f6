#include "runtime/render/display/display_bitmap.h"
