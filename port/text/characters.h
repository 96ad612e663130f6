#pragma once
// Composed character sequences (user-perceived characters: a letter with its combining marks,
// an emoji with its modifiers and joiners) of a UTF-16 string, as ICU's character breaks give
// them. Indices are UTF-16 units.
#include <cstddef>
#include <string_view>

typedef struct UBreakIterator UBreakIterator;

namespace velto::port::text {

class ComposedCharacters {
public:
    // The units stay the caller's and must outlive this object.
    explicit ComposedCharacters(std::u16string_view units);
    ~ComposedCharacters();
    ComposedCharacters(const ComposedCharacters&) = delete;
    ComposedCharacters& operator=(const ComposedCharacters&) = delete;

    struct Range {
        size_t start = 0, end = 0;
    };
    // The sequence that holds unit index (index < length); {length, length} past the end.
    Range rangeAt(size_t index) const;

private:
    std::u16string_view units_;
    UBreakIterator* breaks_ = nullptr;
};

}  // namespace velto::port::text
