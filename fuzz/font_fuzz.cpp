// Font file bytes as a game package or a download brings them (a script hands the path to the
// text system): opened, made into fonts, measured, laid out and drawn into a small bitmap. No
// crash, no hang; a file that is no font is refused.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "port/text/text.h"

namespace {

// A fresh file for every input, unlinked after: the text system's caches keep faces mapped past
// their last use, and a file rewritten under a mapping faults (SIGBUS) instead of reading.
std::string writeScratch(const uint8_t* data, size_t size) {
    char name[] = "/tmp/velto-font-fuzz-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += size_t(n);
    }
    close(fd);
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velto::port::text;
    const std::string path = writeScratch(data, size);
    // Faces are read from the file when first drawn, so it stays until the input is done.
    struct Unlink {
        const std::string& path;
        ~Unlink() { unlink(path.c_str()); }
    } unlinkAtEnd{path};
    auto file = FontFile::open(path);
    if (!file) return 0;
    for (bool bold : {false, true}) {
        auto font = Font::fromFile(file, bold, !bold, 16);
        if (!font) continue;
        const double width = font->width("Hi, 汉字 e\xCC\x81 \xF0\x9F\x98\x80");
        if (std::isnan(width)) std::abort();
        auto line = font->layoutLine("Wg\xC3\xA9");
        if (!line || !line->hasGlyphs()) continue;
        std::vector<uint8_t> pixels(64 * 32 * 4);
        line->draw(pixels.data(), 64, 32, 1, 24, 0x336699, bold, 2);
    }
    return 0;
}
