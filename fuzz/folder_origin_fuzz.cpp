// The runner's answers for a game folder's origin over arbitrary request URLs (any bytes after
// the origin, escapes and all) and methods. Besides memory safety it checks the root: a 200 is
// only ever a regular file inside the folder (links resolved), never the file beside it or the
// one a link inside points to outside (also as a folder's index.html, or through a folder);
// everything else is a 404 that names what was asked, or a 405 for a method other than GET and
// HEAD.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/velto/folder_origin.h"

namespace {

namespace fs = std::filesystem;

void check(bool ok) {
    if (!ok) std::abort();
}

std::string gRoot;

void initOnce() {
    if (!gRoot.empty()) return;
    char name[] = "/tmp/velto-folder-origin-fuzz-XXXXXX";
    check(::mkdtemp(name) != nullptr);
    const fs::path base = name;
    fs::create_directories(base / "game" / "img");
    std::ofstream(base / "game" / "index.html") << "<html></html>";
    std::ofstream(base / "game" / "img" / "a b.png") << "png";
    std::ofstream(base / "secret.txt") << "outside";
    fs::create_symlink(base / "secret.txt", base / "game" / "out.txt");
    fs::create_symlink("img", base / "game" / "pictures");
    // A folder whose index.html leads out, and a link to a folder outside.
    fs::create_directories(base / "outside");
    std::ofstream(base / "outside" / "index.html") << "outside";
    fs::create_directories(base / "game" / "leak");
    fs::create_symlink(base / "secret.txt", base / "game" / "leak" / "index.html");
    fs::create_symlink(base / "outside", base / "game" / "outdir");
    gRoot = (base / "game").string();
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(fs::path(gRoot).parent_path(), ec);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    initOnce();
    if (size == 0) return 0;
    // The first byte picks the method (seeds: "D" GET, "E" HEAD, "F" POST).
    static const char* kMethods[] = {"GET", "HEAD", "POST", "PUT"};
    velto::port::UrlRequest request("http://game-0123456789ab.localhost" +
                                    std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    request.method = kMethods[data[0] % 4];
    std::string missing;
    const velto::port::LocalAnswer answer = velto::tools::answerFromFolder(gRoot, request, &missing);
    if (request.method != "GET" && request.method != "HEAD") {
        check(answer.statusCode == 405 && answer.bodyFile.empty());
        return 0;
    }
    if (answer.statusCode == 200) {
        const fs::path file = fs::canonical(answer.bodyFile);
        const fs::path inside = file.lexically_relative(fs::canonical(gRoot));
        check(!inside.empty() && *inside.begin() != ".." && fs::is_regular_file(file));
        check(file.filename() != "secret.txt" && file.parent_path().filename() != "outside");
        return 0;
    }
    check(answer.statusCode == 404 && answer.bodyFile.empty() && !missing.empty());
    return 0;
}
