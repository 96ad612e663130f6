#include "port/text/characters.h"

#include <unicode/ubrk.h>

namespace velto::port::text {

ComposedCharacters::ComposedCharacters(std::u16string_view units) : units_(units) {
    UErrorCode status = U_ZERO_ERROR;
    breaks_ = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(units.data()), int32_t(units.size()),
                        &status);
    if (U_FAILURE(status)) breaks_ = nullptr;
}

ComposedCharacters::~ComposedCharacters() {
    if (breaks_) ubrk_close(breaks_);
}

ComposedCharacters::Range ComposedCharacters::rangeAt(size_t index) const {
    const size_t n = units_.size();
    if (index >= n) return {n, n};
    if (!breaks_) return {index, index + 1};  // no iterator: every unit on its own
    const int32_t i = int32_t(index);
    // The boundary after the index, then the one before that: the sequence that holds it.
    int32_t end = ubrk_following(breaks_, i);
    if (end == UBRK_DONE) end = int32_t(n);
    const int32_t start = ubrk_preceding(breaks_, end);
    return {size_t(start == UBRK_DONE || start < 0 ? 0 : start), size_t(end)};
}

}  // namespace velto::port::text
