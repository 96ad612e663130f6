#include "runtime/render/display/model/display_commands.h"

#include <cstring>

namespace velto {

namespace {

// Words of the fixed-size commands, 0 for the variable ones and the undefined ids.
constexpr uint8_t fixedWords(int32_t id) {
    switch (id) {
        case 140: case 142: case 148: case 149: case 154: case 165: case 172: case 177:
            return 2;
        case 2: case 5: case 101: case 102: case 103: case 104: case 105: case 106: case 107:
        case 108: case 114: case 115: case 116: case 117: case 118: case 126: case 131: case 135:
        case 137: case 150: case 168: case 169: case 170: case 176: case 178: case 179: case 180:
        case 903:
            return 3;
        case 3: case 4: case 152: case 160: case 161:
            return 4;
        case 155: case 158:
            return 5;
        case 124: case 127: case 128: case 136: case 156: case 159: case 162:
            return 6;
        case 125: case 157: case 163: case 164:
            return 8;
        case 167:
            return 13;
        default:
            return 0;
    }
}

DisplayCommandFrame malformed(int32_t id, const char* fault) {
    DisplayCommandFrame f;
    f.status = DisplayCommandFrame::kMalformed;
    f.id = id;
    f.fault = fault;
    return f;
}

}  // namespace

DisplayCommandFrame frameDisplayCommand(const uint32_t* words, uint64_t pos, uint64_t end) {
    DisplayCommandFrame f;
    f.id = int32_t(words[pos]);
    // A count word at pos + at; its value as a command length of base + per × count words.
    auto counted = [&](uint64_t at, uint64_t base, uint64_t per) -> bool {
        if (pos + at >= end) {
            f = malformed(f.id, "runs past the end");
            return false;
        }
        const int32_t n = int32_t(words[pos + at]);
        if (n < 0) {
            f = malformed(f.id, "has a negative count");
            return false;
        }
        f.words = base + per * uint64_t(n) + f.pad;
        return true;
    };

    if (uint8_t n = fixedWords(f.id)) {
        f.words = n;
    } else {
        switch (f.id) {
            case 134: case 144: case 145: case 146: case 901: case 904:
                if (!counted(2, 3, 1)) return f;
                break;
            case 151:
                if (!counted(2, 4, 1)) return f;
                break;
            case 153:
                if (!counted(3, 10, 2)) return f;
                break;
            case 171:
                if (!counted(3, 4, 10)) return f;
                break;
            case 175:
                // The doubles start at an even word of the buffer: after the count, a pad word
                // when the word after it is odd.
                f.pad = uint32_t((pos + 3) & 1);
                if (!counted(2, 3, 2)) return f;
                break;
            case 173:
                f.pad = uint32_t((pos + 4) & 1);
                if (!counted(3, 4, 2)) return f;
                break;
            case 166:
                if (pos + 2 >= end) return malformed(f.id, "runs past the end");
                f.words = int32_t(words[pos + 2]) == -1 ? 3 : 4;
                break;
            case 174: {
                // Three strings after the type word, each its bytes, a NUL, and the rest of its
                // last word.
                uint64_t at = pos + 3;
                const auto* bytes = reinterpret_cast<const unsigned char*>(words);
                for (int s = 0; s < 3; ++s) {
                    if (at >= end) return malformed(f.id, "runs past the end");
                    const void* nul = std::memchr(bytes + at * 4, 0, size_t((end - at) * 4));
                    if (!nul) return malformed(f.id, "has a string without its NUL");
                    const uint64_t length = uint64_t(static_cast<const unsigned char*>(nul) - (bytes + at * 4));
                    at += length / 4 + 1;
                }
                f.words = at - pos;
                break;
            }
            default:
                f.status = DisplayCommandFrame::kUndefined;
                return f;
        }
    }
    if (f.words > end - pos) return malformed(f.id, "runs past the end");
    return f;
}

}  // namespace velto
