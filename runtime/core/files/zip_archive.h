#pragma once
// ZipReader: random access by name to the files of a zip archive, opened from its file or from
// bytes in memory (a deciphered game package). The package list of file_utils.h, the script file
// API and the app shell's package installer call it; it indexes the central directory once
// through minizip's unzip interface and then inflates one whole entry per read, or streams it
// through a small buffer, verified against its CRC-32.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velto {

// Where an entry's record sits in the central directory (minizip's two-word file position), so a
// read goes straight to it.
struct ZipEntryInfo {
    uint64_t posInCentralDir = 0;
    uint64_t fileNumber = 0;
    uint64_t uncompressedSize = 0;
    uint32_t dosDate = 0;
    uint32_t crc32 = 0;
    // Stored with Unix file attributes that mark a symbolic link (the entry's data is the target).
    bool isLink = false;
};

// What callers see of an entry: zeros when there is no such entry.
struct ZipEntrySummary {
    uint64_t uncompressedSize = 0;
    uint32_t dosDate = 0;
    uint32_t crc32 = 0;
    bool isLink = false;
    bool operator==(const ZipEntrySummary&) const = default;
};

// The bytes of an archive opened from memory; not copied, the caller keeps them alive.
struct ZipMemorySource {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
};

// Why an entry's stored name may not be unpacked under a folder, or null when it may: the name
// must be relative and never climb ("/" and "\\" both separate segments, as the tools that
// unpack archives on other systems read them; none may be ".." and the first may not be empty)
// and hold no NUL. The one rule for every archive from outside: ZipReader::checkEntries and the
// package installer both ask it.
const char* zipEntryNameFault(std::string_view name);

class ZipReader {
public:
    ZipReader() = default;
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Both close any open archive first; true when an archive is open (and indexed) afterwards.
    bool open(const std::string& path);
    bool openFromMemory(const uint8_t* data, uint64_t size);
    void close();
    bool isOpen() const { return archive_ != nullptr; }

    // Exact, case-sensitive match of the name as stored; directories are not entries.
    bool contains(std::string_view name) const;
    // The whole entry in a malloc'ed block with a NUL after the data (the caller frees it), or
    // null when the entry is missing, damaged, fails its CRC or claims sizes the archive cannot
    // hold. Never partial data.
    uint8_t* readEntry(std::string_view name, uint64_t* outSize);
    // The entry's bytes in order, handed to sink a piece at a time from one buffer of
    // kStreamPiece bytes: memory stays bounded whatever the entry's size (the buffer, zlib's
    // 32 KiB window and minizip's read buffer, some 120 KiB). True once the entry inflated to
    // exactly its stated size with a matching CRC-32. False when the entry is missing or damaged
    // or sink returned false; sink may then have had part of the data, and must drop it.
    bool streamEntry(std::string_view name, const std::function<bool(const uint8_t* data, size_t size)>& sink);
    static constexpr size_t kStreamPiece = size_t(64) << 10;
    ZipEntrySummary entryInfo(std::string_view name) const;
    size_t entryCount() const { return index_.size(); }
    // The indexed names, in no particular order.
    std::vector<std::string> entryNames() const;

    // Why an archive does not read whole: the first record of its central directory that fails
    // (its name as stored, empty when the directory itself is damaged) and what is wrong with it.
    struct Fault {
        std::string entry;
        std::string reason;
    };
    // Walks every record of the central directory, in order, folders and repeated names too:
    // each name must be relative ("/" and "\\" separate segments; none may be ".." and the first
    // may not be empty) and hold no NUL; each file's data must inflate to exactly the size its
    // record states, with a matching CRC-32. True when all do; otherwise false with the first
    // fault in fault. Reads through one small buffer: nothing is kept of the data.
    bool checkEntries(Fault* fault);

    // The largest ratio of inflated to deflated bytes that deflate can reach (a run of
    // 258-byte matches at two bits each), plus slack for block headers. A header that claims more
    // is corrupt, and is refused before anything is allocated for it.
    static constexpr uint64_t kMaxDeflateRatio = 1032;
    static constexpr uint64_t kDeflateSlack = 4096;

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    void buildIndex();
    // Goes to the indexed entry and opens its data (records that agree with the index and lie
    // inside the archive); size gets its inflated size. False, with nothing open, otherwise.
    bool openEntry(std::string_view name, uint64_t* size);

    ZipMemorySource* memory_ = nullptr;
    std::unordered_map<std::string, ZipEntryInfo, NameHash, std::equal_to<>> index_;
    void* archive_ = nullptr;  // minizip's unzFile
    uint64_t archiveSize_ = 0;
};

}  // namespace velto
