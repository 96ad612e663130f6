#pragma once
// How the kit's views write numbers into the view-tree dump: as the dump writes frames ("1.5",
// "300"), so that their details read like the rest of the line.
#include <string>

#include "port/ui/base/geometry.h"

namespace velto::channel_sdk {

inline std::string dumpNumber(double v) {
    const std::string p = port::ui::toString(port::ui::Point{v, 0});  // "(v 0)"
    return p.substr(1, p.find(' ') - 1);
}

}  // namespace velto::channel_sdk
