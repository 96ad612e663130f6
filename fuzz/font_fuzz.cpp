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

// Pango matches fonts on short-lived glib threads; each one leaves the sanitizer's own thread
// bookkeeping and glib allocations behind that cannot be unwound, which the per-input leak check
// reports as leaks of whichever input started the thread. The check at exit sees the same when
// such a thread is still ending as the process ends (glib's per-thread slice memory, 2 KB, seen
// now and then on two busy cores). Leaks of the text code itself are checked by the instrumented
// suite at exit, so this target checks none, per input or at exit, unless the command line asks.
namespace {
bool leaksChecked = false;
}  // namespace

extern "C" int __lsan_is_turned_off() { return leaksChecked ? 0 : 1; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        if (std::string((*argv)[i]).rfind("-detect_leaks=", 0) == 0) {
            leaksChecked = true;
            return 0;
        }
    }
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    static char noLeakCheck[] = "-detect_leaks=0";
    args.insert(args.begin() + 1, noLeakCheck);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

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
