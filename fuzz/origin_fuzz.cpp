// The origin of arbitrary URL text (an entry, a redirect's Location, a page's own URL) and the
// folder name data are kept under by it. Besides memory safety it checks what the stores rely
// on: an http(s) origin read again from its own text is the same origin, its folder name is the
// one every spelling of it gets, and a folder name is one plain name that cannot climb out of the
// folder of roots or hold a byte a file system refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "port/net/web_origin.h"
#include "runtime/context/game_folders.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool plainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    const velto::port::WebOrigin origin = velto::port::webOrigin(url);
    const std::string name = velto::originFolderName(url);
    if (!name.empty()) {
        check(plainName(name));
        // Scheme, host and port pieces, then "-" and twelve digits of the digest.
        check(name.size() <= 16 + 1 + 40 + 1 + 8 + 1 + 12);
    }
    if (!origin.valid()) {
        check(name.empty());
        return 0;
    }
    check(!name.empty());
    if (origin.scheme != "http" && origin.scheme != "https") return 0;
    check(!origin.port.empty());
    const std::string text = origin.text();
    check(text == origin.scheme + "://" + origin.host + ":" + origin.port);
    const velto::port::WebOrigin again = velto::port::webOrigin(text + "/");
    check(again.scheme == origin.scheme && again.host == origin.host && again.port == origin.port);
    check(velto::originFolderName(text + "/") == name);
    return 0;
}
