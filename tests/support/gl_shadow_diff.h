#pragma once
// The GL state shadow against GL itself: what a GL state record holds compared with what glGet
// reports for the current GL context. Apart from the render harness so that tests on a whole
// runtime context (with their own log capture) can check the shadow too.
#include <string>
#include <vector>

#include "runtime/render/gl/gl_state.h"

namespace velto::test {

// Differences between record and what GL reports for the current GL context, one line each.
// lenient skips what a switch onto a shared GL context deliberately leaves alone: texture
// slots whose recorded name is 0 (a switch never unbinds).
std::vector<std::string> diffWithGL(const GLStateRecord& record, bool lenient = false);

}  // namespace velto::test
