#pragma once
// Helpers of the file-system tests: zip archives made by python3's zipfile (any entry name, so
// hostile ones too) and by Info-ZIP, and snapshots of folder trees, so a test can show that
// nothing outside the areas changed.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velto::fs_test {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A zip at out with the entries (name, bytes) in order, deflated, by python3's zipfile; a test
// failure when python fails.
void pythonZip(const std::string& out, const Entries& entries);
// A zip at out of everything under folder (names relative to it, folders recorded as entries),
// by Info-ZIP's zip.
void infoZip(const std::string& folder, const std::string& out);
bool haveInfoZip();
// A sub-package's archive at out, its entries under root: "<root>/game.js" holding script and a
// stored block "<root>/block.bin". kind "good" keeps it whole; "truncated" cuts its last 40 bytes,
// "crc" changes a byte of the block (its CRC-32 fails) and "climb" adds an entry "../x".
void subpackArchive(const std::string& out, const std::string& root, const std::string& kind,
                    const std::string& script);

// Every file, folder and link under root (relative name -> type, size, modification time and
// content hash), leaving out the subtrees in skip (relative names).
struct TreeEntry {
    char type = '?';
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    uint64_t hash = 0;
    bool operator==(const TreeEntry&) const = default;
};
using Tree = std::map<std::string, TreeEntry>;
Tree snapshot(const std::string& root, const std::set<std::string>& skip = {});
// The names that differ between two snapshots, one per line ("+" added, "-" gone, "~" changed).
std::string treeDiff(const Tree& before, const Tree& after);

}  // namespace velto::fs_test
