#pragma once
// Chinese and Windows family names that games ask for, mapped to the families this system's
// font set answers (port/text aliases the phone's names to its own faces).
#include <string>
#include <string_view>

namespace velto {

std::string mapFontFamily(std::string_view family);

}  // namespace velto
