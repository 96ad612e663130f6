#pragma once
// Composed character sequences (user-perceived characters: a letter with its combining marks,
// an emoji with its modifiers and joiners) of a UTF-16 string, as ICU's character breaks give
// them (indices are UTF-16 units); and the pieces a long UTF-8 string is cut into between them.
#include <cstddef>
#include <string_view>

typedef struct UBreakIterator UBreakIterator;
typedef struct UText UText;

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

// A long UTF-8 string in pieces of at most maxBytes that end between composed characters, after
// a white space where one lies in a piece's last quarter, so that each piece is shaped as it is
// within the whole string (but for kerning across a cut that is no white space). A composed
// character longer than a piece is cut between code points. Invalid UTF-8 is cut anywhere.
class Utf8Pieces {
public:
    // The text stays the caller's and must outlive this object. maxBytes is at least 4.
    Utf8Pieces(std::string_view utf8, size_t maxBytes);
    ~Utf8Pieces();
    Utf8Pieces(const Utf8Pieces&) = delete;
    Utf8Pieces& operator=(const Utf8Pieces&) = delete;

    // The end of the piece that starts at start (a piece's end, or 0): past start, and the
    // text's size for the last piece.
    size_t endOf(size_t start) const;

private:
    bool isBoundary(size_t index) const;
    std::string_view text_;
    size_t maxBytes_;
    UText* utext_ = nullptr;
    UBreakIterator* breaks_ = nullptr;
};

}  // namespace velto::port::text
