// The digest file a content server publishes beside the game package ("game.zip.sha256", as
// sha256sum writes it) over arbitrary text, and the game folder named after an arbitrary entry
// URL. Besides memory safety: a digest found is printed back as 64 lower-case hex digits that
// the text holds, and a game folder name never holds "://" and ends in "/" when not empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/shell/package_text.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto digest = velto::app::parseDigestFile(text, "game.zip")) {
        const std::string hex = velto::app::hexDigest(*digest);
        check(hex.size() == 64);
        std::string lower;
        for (char c : text) lower += (c >= 'A' && c <= 'F') ? char(c - 'A' + 'a') : c;
        check(lower.find(hex) != std::string::npos);
    }
    const std::string folder = velto::app::getFileDirByUrl(text);
    check(folder.find("://") == std::string::npos);
    check(folder.empty() || folder.back() == '/');
    return 0;
}
