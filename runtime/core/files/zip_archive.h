#pragma once
// ZipReader: random access by name to the files of a zip archive, opened from its file or from
// bytes in memory (a deciphered game package). The package list of file_utils.h, the script file
// API and the app shell's package installer call it; it indexes the central directory once
// through minizip's unzip interface and then inflates one whole entry per read, or streams it
// through a small buffer, verified against its CRC-32. Sizes and counts come from the archive, so
// each is checked before it costs anything: a whole read is bounded (kMaxWholeRead), and an
// archive may be opened only up to a number of records.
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
    // Its central record holds its sizes in a zip64 field, which minizip (1.1 on a 64-bit
    // system) reads wrong: the sizes above are the true ones, and every read refuses the entry.
    bool zip64Sizes = false;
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
// and hold no NUL. The one rule for every archive from outside: ZipReader::checkEntries, the
// script API's extraction and the package installer all ask it.
const char* zipEntryNameFault(std::string_view name);

// The path a stored name unpacks to under a folder, with empty and "." segments dropped ("a//./b/"
// is "a/b"); names are compared by it when the archive's files are laid out as one tree.
std::string zipEntryPath(std::string_view name);

class ZipReader {
public:
    ZipReader() = default;
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Why an archive or one of its entries cannot be read: the entry's name as stored (empty when
    // the archive as a whole is at fault) and what is wrong, as words that follow "it".
    struct Fault {
        std::string entry;
        std::string reason;
    };

    // Both close any open archive first; true when an archive is open (and indexed) afterwards.
    // An archive whose central directory holds more than maxRecords records (folders and repeated
    // names count) is refused before it is indexed; fault says why an open failed.
    static constexpr uint64_t kAnyRecordCount = UINT64_MAX;
    bool open(const std::string& path, Fault* fault = nullptr, uint64_t maxRecords = kAnyRecordCount);
    bool openFromMemory(const uint8_t* data, uint64_t size, Fault* fault = nullptr,
                        uint64_t maxRecords = kAnyRecordCount);
    void close();
    bool isOpen() const { return archive_ != nullptr; }

    // Exact, case-sensitive match of the name as stored; directories are not entries.
    bool contains(std::string_view name) const;
    // The whole entry in a malloc'ed block with a NUL after the data (the caller frees it), or
    // null when the entry is missing, damaged, fails its CRC, claims sizes the archive cannot
    // hold or states more than maxSize bytes (refused before anything is allocated); why, when
    // given, then says which. Never partial data.
    uint8_t* readEntry(std::string_view name, uint64_t* outSize, uint64_t maxSize = kMaxWholeRead,
                       std::string* why = nullptr);
    // The largest entry read whole: no file of a game is read into memory at once beyond this,
    // whatever a header says.
    static constexpr uint64_t kMaxWholeRead = uint64_t(1) << 30;
    // The entry's bytes in order, handed to sink a piece at a time from one buffer of
    // kStreamPiece bytes: memory stays bounded whatever the entry's size (the buffer, zlib's
    // 32 KiB window and minizip's read buffer, some 120 KiB). True once the entry inflated to
    // exactly its stated size with a matching CRC-32. False when the entry is missing or damaged
    // or sink returned false (why, when given, says which, empty for the sink); sink may then have
    // had part of the data, and must drop it.
    bool streamEntry(std::string_view name, const std::function<bool(const uint8_t* data, size_t size)>& sink,
                     std::string* why = nullptr);
    static constexpr size_t kStreamPiece = size_t(64) << 10;
    ZipEntrySummary entryInfo(std::string_view name) const;
    size_t entryCount() const { return index_.size(); }
    // The indexed names, in no particular order.
    std::vector<std::string> entryNames() const;

    // Whether the archive's records lay out as one tree of files: no path (zipEntryPath) is both
    // a file and a folder (a file "data" beside "data/inner.txt" or a folder record "data/"), so
    // that unpacking it never has to drop one for the other. Names that zipEntryNameFault
    // refuses are left out (callers refuse or skip them on their own). True when it does;
    // otherwise false with the first clash in fault (the file's name).
    bool checkLayout(Fault* fault);
    // Every record's name by zipEntryNameFault (folders and repeated names too), then the layout:
    // the rule for an archive unpacked whole into a folder.
    bool checkNames(Fault* fault);
    // The names, then every record's data, in order: each file's data must inflate to exactly the
    // size its record states, with a matching CRC-32, and be no larger than a whole read may be
    // (such an archive is read whole later). True when all do; otherwise false with the first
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
    bool buildIndex(uint64_t maxRecords, Fault* fault);
    bool opened(void* file, uint64_t size, uint64_t maxRecords, Fault* fault);
    // Goes to the indexed entry and opens its data (records that agree with the index and lie
    // inside the archive); info gets its record. False, with nothing open and why set, otherwise.
    bool openEntry(std::string_view name, ZipEntryInfo* info, std::string* why);
    // Reads the open entry's data to its end through sink, checks its size and CRC-32 and closes
    // it; false with why set (empty when sink refused) otherwise.
    bool readOpenEntry(const ZipEntryInfo& info, uint8_t* piece, size_t pieceSize,
                       const std::function<bool(const uint8_t*, size_t)>& sink, std::string* why);

    ZipMemorySource* memory_ = nullptr;
    std::unordered_map<std::string, ZipEntryInfo, NameHash, std::equal_to<>> index_;
    void* archive_ = nullptr;  // minizip's unzFile
    uint64_t archiveSize_ = 0;
};

}  // namespace velto
