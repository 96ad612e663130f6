#pragma once
// Shared pieces of the app shell's tests: zip packages made with minizip (any entry name, links
// included), the bundle's Info.plist, a folder read back whole for byte-for-byte
// comparisons, and velto-app run as a child program.
#include <map>
#include <string>
#include <vector>

namespace velto::test {

struct ZipItem {
    std::string name;
    std::string content;
    bool link = false;  // a Unix symbolic link whose target is content
};

// Writes a zip with the items, in order.
bool makeZip(const std::string& path, const std::vector<ZipItem>& items);

// Writes a zip with one deflated entry of size zero bytes, fed a mebibyte at a time.
bool makeZipOfZeros(const std::string& path, const std::string& name, uint64_t size);

// A game package's files as items.
std::vector<ZipItem> itemsOf(const std::map<std::string, std::string>& files);

// Info.plist in bundleDir with string, boolean ("true"/"false" given as bool) and integer keys.
struct PlistEntry {
    std::string key;
    std::string text;
    enum class Kind { String, Bool, Integer } kind = Kind::String;
};
void writeInfoPlist(const std::string& bundleDir, const std::vector<PlistEntry>& entries);

// Every regular file under folder by its path relative to folder, with its bytes; links show
// as "-> target".
std::map<std::string, std::string> readTree(const std::string& folder);

// The file's bytes, or "" when it cannot be read.
std::string slurp(const std::string& path);

// The game folder of an entry URL on 127.0.0.1:port with path /game/index.html under home.
std::string gameFolderUnder(const std::string& home, int port);

// The settings that point the app at a content folder URL (plain http allowed), with the game's
// entry page on the same host.
std::vector<PlistEntry> loopbackSettings(const std::string& contentUrl, int port);

}  // namespace velto::test
