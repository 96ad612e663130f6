// The records an earlier build's work folder holds of the pages that ran there, read from cache
// copies whose headers and names come from servers: the first line is the entry, then each block
// (after a line "--") a copy's URL on its first line and its side file's text after it. The
// copies are written under a folder of the process's own and read back. Besides memory safety it
// checks what the moves rely on: every origin the records name is a canonical http(s) origin, a
// chain of stored redirects ends however they loop, and the page the records say ran is one of
// theirs.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "port/device/files.h"
#include "port/net/web_origin.h"
#include "runtime/context/page_folders.h"
#include "runtime/core/util/url_path.h"
#include "runtime/web/http/resource_cache.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

const std::string& scratch() {
    static const std::string folder = [] {
        std::string f = std::filesystem::temp_directory_path().string() + "/page-records-fuzz-" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string work = scratch() + "games/";
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    const size_t firstLine = text.find('\n');
    const std::string entry(text.substr(0, firstLine));
    std::string_view rest = firstLine == std::string_view::npos ? std::string_view() : text.substr(firstLine + 1);
    int blocks = 0;
    while (!rest.empty() && blocks++ < 16) {
        const size_t end = rest.find("\n--\n");
        std::string_view block = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 4);
        const size_t urlEnd = block.find('\n');
        const std::string url(block.substr(0, urlEnd));
        const std::string headers(urlEnd == std::string_view::npos ? std::string_view() : block.substr(urlEnd + 1));
        const velto::UrlPath parsed(url);
        if (!parsed.scheme() || !parsed.host()) continue;
        const std::string name =
            velto::ResourceCache::cacheFileName(velto::urlToCachePath(parsed, velto::CacheNaming::kEveryByte));
        // Names a file system refuses (too long, a climb) are no copy any build could have kept.
        if (name.empty() || name.size() > 3000 || name.find("..") != std::string::npos) continue;
        std::filesystem::create_directories(std::filesystem::path(work + name).parent_path(), ignored);
        velto::port::writeFileAtomically(work + name, "body", 4, 0644);
        velto::port::writeFileAtomically(work + name + "#header", headers.data(), headers.size(), 0644);
    }
    const velto::PageRecords records = velto::readPageRecords(work, entry);
    for (const std::string& origin : records.origins()) {
        const velto::port::WebOrigin o = velto::port::webOrigin(origin + "/");
        check(o.valid() && o.text() == origin);
        check(o.scheme == "http" || o.scheme == "https");
    }
    for (const auto& [copy, origin] : records.pages) check(records.origins().count(origin) == 1);
    if (!records.redirectEnd.empty()) check(records.ran(records.redirectEnd));
    return 0;
}
