/*
 * Builds zip packages and an Info.plist on disk, and reads folders back as maps from relative path
 * to bytes, so that a test can compare a whole tree with one equality. itemsOf turns such a map
 * into the items makeZip writes, so one kind of map describes both a package and the tree expected
 * from it. The functions share no state; the zip writers report a failed step through their return
 * value.
 */
#include "tests/app/shell/shell_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <minizip/zip.h>
#include <zlib.h>

#include "tests/support/file_io.h"

namespace velto::test {

namespace fs = std::filesystem;

namespace {

// Each input character is handled once, so the ampersands it produces are not escaped again: "a&<"
// becomes "a&amp;&lt;". Quotes stay as they are, which suits element text but not attribute
// values.
std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

}  // namespace

bool makeZip(const std::string& path, const std::vector<ZipItem>& items) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    bool ok = true;
    for (const ZipItem& item : items) {
        zip_fileinfo info{};
        // Made on Unix: the mode in the high half of the external attributes.
        info.external_fa = uLong(item.link ? 0120777u : 0100644u) << 16;
        // Negative window bits ask for raw deflate, the form zip entries hold. The high byte 3 of
        // the made-by value marks a Unix host, so readers take the attributes above as a file
        // mode. Once a step fails, ok skips the later ones.
        ok = ok && zipOpenNewFileInZip4_64(zf, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                           Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                           nullptr, 0, (3 << 8) | 20, 0, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zf, item.content.data(), unsigned(item.content.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
    }
    // zipClose comes first in the condition so that the archive is closed even after an entry
    // failed.
    return zipClose(zf, nullptr) == ZIP_OK && ok;
}

bool makeZipOfZeros(const std::string& path, const std::string& name, uint64_t size) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    zip_fileinfo info{};
    info.external_fa = uLong(0100644u) << 16;
    // The last argument turns on zip64 fields from 0xffffffff bytes up, where the 32-bit sizes no
    // longer serve; a 256 MiB entry goes without them.
    bool ok = zipOpenNewFileInZip4_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                      nullptr, 0, (3 << 8) | 20, 0, size >= 0xffffffffu ? 1 : 0) == ZIP_OK;
    const std::string zeros(size_t(1) << 20, '\0');
    // A size of 2.5 MiB goes out as 1 MiB, 1 MiB and 512 KiB; size 0 leaves an empty entry.
    for (uint64_t left = size; ok && left > 0;) {
        const unsigned n = unsigned(std::min<uint64_t>(left, zeros.size()));
        ok = zipWriteInFileInZip(zf, zeros.data(), n) == ZIP_OK;
        left -= n;
    }
    ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
    return zipClose(zf, nullptr) == ZIP_OK && ok;
}

std::vector<ZipItem> itemsOf(const std::map<std::string, std::string>& files) {
    std::vector<ZipItem> items;
    for (const auto& [name, content] : files) items.push_back({name, content});
    return items;
}

void writeInfoPlist(const std::string& bundleDir, const std::vector<PlistEntry>& entries) {
    fs::create_directories(bundleDir);
    std::ofstream out(bundleDir + "/Info.plist", std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>\n";
    for (const PlistEntry& e : entries) {
        out << "<key>" << xmlEscape(e.key) << "</key>";
        // For Bool, text other than "true" counts as false. Integer text goes out unescaped, so it
        // must already be plain digits.
        switch (e.kind) {
        case PlistEntry::Kind::String: out << "<string>" << xmlEscape(e.text) << "</string>\n"; break;
        case PlistEntry::Kind::Bool: out << (e.text == "true" ? "<true/>" : "<false/>") << "\n"; break;
        case PlistEntry::Kind::Integer: out << "<integer>" << e.text << "</integer>\n"; break;
        }
    }
    out << "</dict></plist>\n";
}

std::string slurp(const std::string& path) { return readFile(path); }

std::map<std::string, std::string> readTree(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    // A folder that does not exist gives an empty map instead of throwing. Folders themselves are
    // not recorded, so an empty one does not show in a comparison.
    if (!fs::is_directory(folder, ec)) return files;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string rel = fs::relative(p, folder, ec).string();
        // symlink_status does not follow links, so a link is caught here before its target could
        // be read as a regular file.
        if (fs::is_symlink(it->symlink_status(ec)))
            files[rel] = "-> " + fs::read_symlink(p, ec).string();
        else if (fs::is_regular_file(it->symlink_status(ec)))
            files[rel] = slurp(p.string());
    }
    return files;
}

std::string gameFolderUnder(const std::string& home, int port) {
    return home + "/Documents/sdcard/veltoGame/http/127.0.0.1#0A" + std::to_string(port) + "/game/";
}

std::vector<PlistEntry> loopbackSettings(const std::string& contentUrl, int port) {
    // The host, port and /game/ path match those spelled out in gameFolderUnder, so pass both the
    // same port and change them together.
    return {
        {"VeltoGameEntryURL", "http://127.0.0.1:" + std::to_string(port) + "/game/index.html"},
        {"VeltoGameContentURL", contentUrl},
        {"VeltoAllowPlainHttp", "true", PlistEntry::Kind::Bool},
    };
}

}  // namespace velto::test
