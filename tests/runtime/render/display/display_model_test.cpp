#include <gtest/gtest.h>

#include "runtime/render/display/display_node.h"
