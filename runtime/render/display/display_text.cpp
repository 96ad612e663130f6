#include "runtime/render/display/display_text.h"
