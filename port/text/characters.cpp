#include "port/text/characters.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>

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

// ---- Utf8Pieces ----

Utf8Pieces::Utf8Pieces(std::string_view utf8, size_t maxBytes) : text_(utf8), maxBytes_(std::max<size_t>(maxBytes, 4)) {
    if (utf8.size() <= maxBytes_ || utf8.size() > size_t(INT32_MAX)) return;  // one piece, or cut by code points
    UErrorCode status = U_ZERO_ERROR;
    utext_ = utext_openUTF8(nullptr, utf8.data(), int64_t(utf8.size()), &status);
    if (U_FAILURE(status)) {
        utext_ = nullptr;
        return;
    }
    breaks_ = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (!U_FAILURE(status)) ubrk_setUText(breaks_, utext_, &status);
    if (U_FAILURE(status)) {
        if (breaks_) ubrk_close(breaks_);
        breaks_ = nullptr;
    }
}

Utf8Pieces::~Utf8Pieces() {
    if (breaks_) ubrk_close(breaks_);
    if (utext_) utext_close(utext_);
}

bool Utf8Pieces::isBoundary(size_t index) const {
    return breaks_ && ubrk_isBoundary(breaks_, int32_t(index));
}

size_t Utf8Pieces::endOf(size_t start) const {
    const size_t n = text_.size();
    if (start >= n || n - start <= maxBytes_) return n;
    const size_t limit = start + maxBytes_;
    // The last code point start at or before the limit (back over continuation bytes), but
    // never the piece's own start.
    size_t cut = limit;
    while (cut > start + 1 && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) --cut;
    if (breaks_) {
        // After a white space: nothing is shaped across it.
        for (size_t i = limit, floor = limit - maxBytes_ / 4; i > floor; --i) {
            const char c = text_[i - 1];
            if ((c == ' ' || c == '\t' || c == '\n') && isBoundary(i)) return i;
        }
        // (ICU takes an index inside a code point as that code point's start.)
        const int32_t before = isBoundary(cut) ? int32_t(cut) : ubrk_preceding(breaks_, int32_t(cut));
        if (before != UBRK_DONE && size_t(before) > start) return size_t(before);
    }
    return cut;
}

}  // namespace velto::port::text
