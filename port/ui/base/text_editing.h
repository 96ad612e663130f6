#pragma once
// Internal to the editors: composed-character steps over UTF-16 text and the range clamps
// they share.
#include <string>

#include "port/ui/base/text_input.h"

namespace velto::port::ui::editing {

// The composed-character boundary at or before i (i clamped to the text).
size_t boundaryAtOrBefore(std::u16string_view text, size_t i);
size_t previousBoundary(std::u16string_view text, size_t i);
size_t nextBoundary(std::u16string_view text, size_t i);
// Inside the text, its ends on composed-character boundaries.
TextRange clampRange(std::u16string_view text, TextRange r);
// Replaces range (already clamped) in text.
void replaceRange(std::u16string& text, TextRange range, std::u16string_view with);

}  // namespace velto::port::ui::editing
