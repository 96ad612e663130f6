#include "runtime/core/files/zip_archive.h"

#include <minizip/unzip.h>
#include <sys/stat.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velto {
namespace {

// minizip's I/O over a ZipMemorySource. The "file name" handed to unzOpen2_64 is the source
// itself; reads and seeks never leave [0, size].
voidpf ZCALLBACK memOpen(voidpf, const void* source, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    auto* src = static_cast<ZipMemorySource*>(const_cast<void*>(source));
    src->position = 0;
    return src;
}

uLong ZCALLBACK memRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* src = static_cast<ZipMemorySource*>(stream);
    if (src->position >= src->size) return 0;
    uint64_t n = std::min<uint64_t>(size, src->size - src->position);
    std::memcpy(buf, src->data + src->position, size_t(n));
    src->position += n;
    return uLong(n);
}

uLong ZCALLBACK memWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream) {
    return static_cast<ZipMemorySource*>(stream)->position;
}

long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* src = static_cast<ZipMemorySource*>(stream);
    uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            // minizip steps back over a record's extra field with an offset that wrapped below
            // zero, as a signed file offset would be.
            if (int64_t(offset) < 0) {
                const uint64_t back = uint64_t(0) - offset;
                if (back > src->position) return -1;
                src->position -= back;
                return 0;
            }
            base = src->position;
            break;
        case ZLIB_FILEFUNC_SEEK_END: base = src->size; break;
        default: return -1;
    }
    if (offset > src->size - base) return -1;
    src->position = base + offset;
    return 0;
}

int ZCALLBACK memClose(voidpf, voidpf) { return 0; }
int ZCALLBACK memError(voidpf, voidpf) { return 0; }

constexpr uint64_t kMax32 = 0xFFFFFFFFu;

// A central record as the reader takes it: minizip's fields, with the sizes of a zip64 extra
// field put in where minizip left the 32-bit marks, and the name as stored (every byte of it).
struct Record {
    unz_file_info64 info{};
    std::string name;
    // minizip took a 32-bit mark for a size (see applyZip64Sizes): its reads of the entry would
    // stop at 4 GiB less one byte, or ask for data past the end of the archive.
    bool zip64Sizes = false;
};

uint64_t little(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// minizip 1.1 compares the record's 32-bit sizes with (unsigned long)-1, which on a 64-bit
// system never matches, so it never takes the sizes of a zip64 extra field and reads such an
// entry with the marks as its sizes. The reader takes the true sizes itself (for what it says of
// the entry) and refuses to read it. The field holds, in order, an 8-byte value for each size
// whose 32-bit field is the mark.
void applyZip64Sizes(Record& record, const uint8_t* extra, size_t length) {
    unz_file_info64& info = record.info;
    const bool wantUncompressed = info.uncompressed_size == kMax32;
    const bool wantCompressed = info.compressed_size == kMax32;
    if (!wantUncompressed && !wantCompressed) return;
    record.zip64Sizes = true;
    for (size_t at = 0; at + 4 <= length;) {
        const uint64_t id = little(extra + at, 2), size = little(extra + at + 2, 2);
        at += 4;
        if (size > length - at) return;
        if (id == 1) {
            size_t p = at;
            const size_t end = at + size_t(size);
            if (wantUncompressed && p + 8 <= end) {
                info.uncompressed_size = little(extra + p, 8);
                p += 8;
            }
            if (wantCompressed && p + 8 <= end) info.compressed_size = little(extra + p, 8);
            return;
        }
        at += size_t(size);
    }
}

// The current record of file. The buffers are reused from record to record; a name longer than
// its buffer (zip allows 65535 bytes) enlarges it.
bool readRecord(unzFile file, std::vector<char>& name, std::vector<uint8_t>& extra, Record& out) {
    out = Record{};
    if (unzGetCurrentFileInfo64(file, &out.info, name.data(), uLong(name.size()), extra.data(), uLong(extra.size()),
                                nullptr, 0) != UNZ_OK)
        return false;
    if (out.info.size_filename > name.size()) {
        name.assign(out.info.size_filename, '\0');
        if (unzGetCurrentFileInfo64(file, &out.info, name.data(), uLong(name.size()), extra.data(),
                                    uLong(extra.size()), nullptr, 0) != UNZ_OK)
            return false;
    }
    out.name.assign(name.data(), std::min<size_t>(out.info.size_filename, name.size()));
    applyZip64Sizes(out, extra.data(), std::min<size_t>(out.info.size_file_extra, extra.size()));
    return true;
}

struct RecordBuffers {
    std::vector<char> name = std::vector<char>(2048, '\0');
    std::vector<uint8_t> extra = std::vector<uint8_t>(65535);
};

bool isFolderRecord(const Record& r) {
    return !r.name.empty() && r.name.back() == '/' && r.info.uncompressed_size == 0 && r.info.compressed_size == 0;
}

// Whether the sizes of an entry's central record can be true of an archive of archiveSize
// bytes. Checked before anything is opened or allocated for the entry.
bool plausibleSizes(const unz_file_info64& info, uint64_t archiveSize) {
    if (info.flag & 1) return false;  // enciphered entry: packages carry no passwords
    if (info.compressed_size > archiveSize) return false;
    if (info.uncompressed_size >= SIZE_MAX) return false;
    switch (info.compression_method) {
        case 0:
            return info.uncompressed_size == info.compressed_size;
        case Z_DEFLATED: {
            uint64_t limit = (info.compressed_size > (UINT64_MAX - ZipReader::kDeflateSlack) /
                                                         ZipReader::kMaxDeflateRatio)
                                 ? UINT64_MAX
                                 : info.compressed_size * ZipReader::kMaxDeflateRatio +
                                       ZipReader::kDeflateSlack;
            return info.uncompressed_size <= limit;
        }
        default:
            return false;  // minizip inflates nothing else
    }
}

constexpr const char* kImplausible = "has sizes, flags or a method the reader refuses";
constexpr const char* kShort = "does not inflate to its size";
constexpr const char* kCrc = "fails its CRC-32";
constexpr const char* kLocalHeader = "has a damaged local header";
constexpr const char* kBeyondEnd = "lies beyond the end of the archive";

// The block grows in steps of this size beyond it, so a header that overstates an entry's size
// costs what the entry really inflates to, not what it claims.
constexpr uint64_t kGrowthStep = uint64_t(16) << 20;
// unzReadCurrentFile takes an unsigned and answers an int.
constexpr uint64_t kMaxReadCall = uint64_t(1) << 30;

std::string zip64Text(uint64_t size) {
    return "has zip64 sizes (" + std::to_string(size) + " bytes), which the reader does not take";
}

std::string bytesText(uint64_t n) {
    if (n >= (uint64_t(1) << 30) && n % (uint64_t(1) << 30) == 0) return std::to_string(n >> 30) + " GiB";
    if (n >= (uint64_t(1) << 20) && n % (uint64_t(1) << 20) == 0) return std::to_string(n >> 20) + " MiB";
    return std::to_string(n) + " bytes";
}

void setWhy(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

}  // namespace

// A stored name that is relative and never climbs: no leading separator, no ".." segment.
// Backslashes count as separators too, as the tools that unpack archives on other systems read
// them.
const char* zipEntryNameFault(std::string_view name) {
    if (name.empty()) return "has no name";
    if (name.find('\0') != std::string_view::npos) return "has a NUL in its name";
    if (name.front() == '/' || name.front() == '\\') return "has an absolute name";
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return "climbs out of the archive";
        start = end + 1;
    }
    return nullptr;
}

std::string zipEntryPath(std::string_view name) {
    std::string out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view segment = name.substr(start, end - start);
        if (!segment.empty() && segment != ".") {
            if (!out.empty()) out += '/';
            out += segment;
        }
        start = end + 1;
    }
    return out;
}

ZipReader::~ZipReader() { close(); }

bool ZipReader::open(const std::string& path, Fault* fault, uint64_t maxRecords) {
    close();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fault) *fault = Fault{{}, "is not a file that can be read"};
        return false;
    }
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    unzFile file = unzOpen2_64(path.c_str(), &io);
    return opened(file, uint64_t(st.st_size), maxRecords, fault);
}

bool ZipReader::openFromMemory(const uint8_t* data, uint64_t size, Fault* fault, uint64_t maxRecords) {
    close();
    if (data == nullptr || size == 0) {
        if (fault) *fault = Fault{{}, "is empty"};
        return false;
    }
    memory_ = new ZipMemorySource{data, size, 0};
    zlib_filefunc64_def io{};
    io.zopen64_file = memOpen;
    io.zread_file = memRead;
    io.zwrite_file = memWrite;
    io.ztell64_file = memTell;
    io.zseek64_file = memSeek;
    io.zclose_file = memClose;
    io.zerror_file = memError;
    io.opaque = nullptr;
    unzFile file = unzOpen2_64(memory_, &io);
    return opened(file, size, maxRecords, fault);
}

bool ZipReader::opened(void* handle, uint64_t size, uint64_t maxRecords, Fault* fault) {
    if (handle == nullptr) {
        if (fault) *fault = Fault{{}, "is not a zip archive"};
        close();
        return false;
    }
    archive_ = handle;
    archiveSize_ = size;
    if (!buildIndex(maxRecords, fault)) {
        close();
        return false;
    }
    return true;
}

void ZipReader::close() {
    index_.clear();
    if (archive_) unzClose(static_cast<unzFile>(archive_));
    archive_ = nullptr;
    archiveSize_ = 0;
    delete memory_;
    memory_ = nullptr;
}

bool ZipReader::buildIndex(uint64_t maxRecords, Fault* fault) {
    auto* file = static_cast<unzFile>(archive_);
    auto tooMany = [&] {
        if (fault) *fault = Fault{{}, "holds more than " + std::to_string(maxRecords) + " entries"};
        return false;
    };
    // The count the end of the central directory states bounds minizip's walk, so an archive that
    // states too many is refused before a record is read; one that states 65535 (the 16-bit mark)
    // is walked until the records end, and counted on the way.
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(file, &global) == UNZ_OK && global.number_entry > maxRecords) return tooMany();
    RecordBuffers buffers;
    Record record;
    uint64_t records = 0;
    for (int rc = unzGoToFirstFile(file); rc == UNZ_OK; rc = unzGoToNextFile(file)) {
        if (++records > maxRecords) return tooMany();
        if (!readRecord(file, buffers.name, buffers.extra, record)) break;
        if (record.name.empty() || record.name.back() == '/') continue;
        if (index_.count(record.name)) continue;  // the first of a duplicated name wins
        unz64_file_pos pos{};
        if (unzGetFilePos64(file, &pos) != UNZ_OK) break;
        const unz_file_info64& info = record.info;
        // Made on Unix (host 3): the high half of the external attributes is the file mode.
        const bool unixMode = (info.version >> 8) == 3;
        const bool isLink = unixMode && ((info.external_fa >> 16) & 0170000) == 0120000;
        index_.emplace(std::move(record.name),
                       ZipEntryInfo{pos.pos_in_zip_directory, pos.num_of_file, info.uncompressed_size,
                                    uint32_t(info.dosDate), uint32_t(info.crc), isLink, record.zip64Sizes});
    }
    return true;
}

std::vector<std::string> ZipReader::entryNames() const {
    std::vector<std::string> names;
    names.reserve(index_.size());
    for (const auto& [name, info] : index_) names.push_back(name);
    return names;
}

bool ZipReader::contains(std::string_view name) const { return index_.find(name) != index_.end(); }

ZipEntrySummary ZipReader::entryInfo(std::string_view name) const {
    if (!archive_) return {};
    auto it = index_.find(name);
    if (it == index_.end()) return {};
    return {it->second.uncompressedSize, it->second.dosDate, it->second.crc32, it->second.isLink};
}

bool ZipReader::checkLayout(Fault* fault) {
    if (!archive_) {
        if (fault) *fault = Fault{{}, "is not an open archive"};
        return false;
    }
    auto* file = static_cast<unzFile>(archive_);
    // Each record's path with "/" made the smallest byte (names hold no NUL once
    // zipEntryNameFault has passed them), so that sorted, whatever lies below a path comes right
    // after it: a file followed by a path that continues it with a separator, or by the same
    // path as a folder, is both.
    struct Key {
        std::string path;
        bool isFile;
        uint64_t record;
    };
    std::vector<Key> keys;
    std::vector<std::string> fileNames;
    RecordBuffers buffers;
    Record record;
    for (int rc = unzGoToFirstFile(file); rc == UNZ_OK; rc = unzGoToNextFile(file)) {
        if (!readRecord(file, buffers.name, buffers.extra, record)) break;
        if (zipEntryNameFault(record.name)) continue;
        const bool isFile = record.name.back() != '/';
        std::string path = zipEntryPath(record.name);
        if (isFile && path.empty()) {
            // "." or "./": a file where the folder itself is.
            if (fault) *fault = Fault{record.name, "is both a file and a folder"};
            return false;
        }
        for (char& c : path)
            if (c == '/') c = '\0';
        keys.push_back({std::move(path), isFile, fileNames.size()});
        fileNames.push_back(isFile ? std::move(record.name) : std::string());
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.path < b.path; });
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        const Key& a = keys[i];
        const Key& b = keys[i + 1];
        const bool same = a.path == b.path;
        const Key* clash = nullptr;
        if (same && a.isFile != b.isFile) clash = a.isFile ? &a : &b;
        if (!same && a.isFile && b.path.size() > a.path.size() && b.path[a.path.size()] == '\0' &&
            b.path.compare(0, a.path.size(), a.path) == 0)
            clash = &a;
        if (clash) {
            if (fault) *fault = Fault{fileNames[clash->record], "is both a file and a folder"};
            return false;
        }
    }
    return true;
}

bool ZipReader::checkNames(Fault* fault) {
    if (!archive_) {
        if (fault) *fault = Fault{{}, "is not an open archive"};
        return false;
    }
    auto* file = static_cast<unzFile>(archive_);
    RecordBuffers buffers;
    Record record;
    for (int rc = unzGoToFirstFile(file); rc == UNZ_OK; rc = unzGoToNextFile(file)) {
        if (!readRecord(file, buffers.name, buffers.extra, record)) break;
        if (const char* why = zipEntryNameFault(record.name)) {
            if (fault) *fault = Fault{record.name, why};
            return false;
        }
    }
    return checkLayout(fault);
}

bool ZipReader::checkEntries(Fault* fault) {
    auto report = [fault](std::string entry, std::string reason) {
        if (fault) *fault = Fault{std::move(entry), std::move(reason)};
        return false;
    };
    if (!archive_) return report({}, "is not an open archive");
    auto* file = static_cast<unzFile>(archive_);
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(file, &global) != UNZ_OK) return report({}, "has a damaged central directory");
    if (!checkNames(fault)) return false;
    RecordBuffers buffers;
    Record record;
    std::vector<uint8_t> scratch(kStreamPiece);
    uint64_t records = 0;
    int rc = unzGoToFirstFile(file);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(file)) {
        ++records;
        if (!readRecord(file, buffers.name, buffers.extra, record))
            return report({}, "has a damaged central directory");
        if (isFolderRecord(record)) continue;
        const unz_file_info64& info = record.info;
        if (record.zip64Sizes) return report(std::move(record.name), zip64Text(info.uncompressed_size));
        if (!plausibleSizes(info, archiveSize_)) return report(std::move(record.name), kImplausible);
        // Such an archive's entries are read whole later: one that could not be is refused now,
        // before it is inflated.
        if (info.uncompressed_size > kMaxWholeRead)
            return report(std::move(record.name), "is larger than " + bytesText(kMaxWholeRead) +
                                                      ", the most a file is read whole");
        if (unzOpenCurrentFile(file) != UNZ_OK) return report(std::move(record.name), kLocalHeader);
        const uint64_t dataPos = unzGetCurrentFileZStreamPos64(file);
        if (dataPos > archiveSize_ || info.compressed_size > archiveSize_ - dataPos) {
            unzCloseCurrentFile(file);
            return report(std::move(record.name), kBeyondEnd);
        }
        ZipEntryInfo entry;
        entry.uncompressedSize = info.uncompressed_size;
        entry.crc32 = uint32_t(info.crc);
        std::string why;
        if (!readOpenEntry(entry, scratch.data(), scratch.size(), [](const uint8_t*, size_t) { return true; }, &why))
            return report(std::move(record.name), why);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE || records != global.number_entry)
        return report({}, "has a damaged central directory");
    return true;
}

bool ZipReader::openEntry(std::string_view name, ZipEntryInfo* out, std::string* why) {
    if (!archive_) {
        setWhy(why, "is in no open archive");
        return false;
    }
    auto it = index_.find(name);
    if (it == index_.end()) {
        setWhy(why, "is not in the archive");
        return false;
    }
    auto* file = static_cast<unzFile>(archive_);
    const ZipEntryInfo& entry = it->second;
    if (entry.zip64Sizes) {
        setWhy(why, zip64Text(entry.uncompressedSize));
        return false;
    }
    unz64_file_pos pos{entry.posInCentralDir, entry.fileNumber};
    RecordBuffers buffers;
    Record record;
    if (unzGoToFilePos64(file, &pos) != UNZ_OK || !readRecord(file, buffers.name, buffers.extra, record) ||
        record.info.uncompressed_size != entry.uncompressedSize) {
        setWhy(why, "has a damaged central record");
        return false;
    }
    const unz_file_info64& info = record.info;
    if (!plausibleSizes(info, archiveSize_)) {
        setWhy(why, kImplausible);
        return false;
    }
    if (unzOpenCurrentFile(file) != UNZ_OK) {
        setWhy(why, kLocalHeader);
        return false;
    }
    // The local header is read now; its data must lie inside the archive.
    uint64_t dataPos = unzGetCurrentFileZStreamPos64(file);
    if (dataPos > archiveSize_ || info.compressed_size > archiveSize_ - dataPos) {
        unzCloseCurrentFile(file);
        setWhy(why, kBeyondEnd);
        return false;
    }
    *out = entry;
    return true;
}

bool ZipReader::readOpenEntry(const ZipEntryInfo& entry, uint8_t* piece, size_t pieceSize,
                              const std::function<bool(const uint8_t*, size_t)>& sink, std::string* why) {
    auto* file = static_cast<unzFile>(archive_);
    const uint64_t want = entry.uncompressedSize;
    uint64_t got = 0;
    uLong crc = crc32(0, nullptr, 0);
    int n = 0;
    bool refused = false;
    while (got < want) {
        n = unzReadCurrentFile(file, piece, unsigned(std::min<uint64_t>(pieceSize, want - got)));
        if (n <= 0) break;  // an error, or the stream ended before the size it claimed
        crc = crc32_z(crc, piece, size_t(n));
        got += uint64_t(n);
        if (!sink(piece, size_t(n))) {
            refused = true;
            break;
        }
    }
    // Closing checks the CRC-32 once everything was read; the reader checks it too, since
    // minizip skips its check when its own idea of the size is not the record's (zip64 records).
    const int closed = unzCloseCurrentFile(file);
    if (refused) {
        setWhy(why, {});
        return false;
    }
    if (n < 0 || got != want) {
        setWhy(why, kShort);
        return false;
    }
    if (closed != UNZ_OK || uint32_t(crc) != entry.crc32) {
        setWhy(why, kCrc);
        return false;
    }
    return true;
}

bool ZipReader::streamEntry(std::string_view name, const std::function<bool(const uint8_t* data, size_t size)>& sink,
                            std::string* why) {
    ZipEntryInfo entry;
    if (!openEntry(name, &entry, why)) return false;
    std::vector<uint8_t> piece(kStreamPiece);
    return readOpenEntry(entry, piece.data(), piece.size(), sink, why);
}

uint8_t* ZipReader::readEntry(std::string_view name, uint64_t* outSize, uint64_t maxSize, std::string* why) {
    if (outSize) *outSize = 0;
    auto it = index_.find(name);
    if (archive_ && it != index_.end() && it->second.uncompressedSize > maxSize && !it->second.zip64Sizes) {
        setWhy(why, "is " + std::to_string(it->second.uncompressedSize) + " bytes, more than the " +
                        bytesText(maxSize) + " a file is read whole");
        return nullptr;
    }
    ZipEntryInfo entry;
    if (!openEntry(name, &entry, why)) return nullptr;
    auto* file = static_cast<unzFile>(archive_);
    const uint64_t want = entry.uncompressedSize;

    uint64_t capacity = std::min(want, kGrowthStep);
    auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(capacity) + 1));
    uint64_t got = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool ok = buffer != nullptr;
    int n = 0;
    while (ok && got < want) {
        if (got == capacity) {
            uint64_t next = std::min(want, capacity + std::max(capacity, kGrowthStep));
            auto* grown = static_cast<uint8_t*>(std::realloc(buffer, size_t(next) + 1));
            if (!grown) {
                ok = false;
                break;
            }
            buffer = grown;
            capacity = next;
        }
        uint64_t chunk = std::min(capacity - got, kMaxReadCall);
        n = unzReadCurrentFile(file, buffer + got, unsigned(chunk));
        if (n <= 0) break;  // an error, or the stream ended before the size it claimed
        crc = crc32_z(crc, buffer + got, size_t(n));
        got += uint64_t(n);
    }
    // Closing checks the CRC-32 once everything was read; the reader checks it too (see
    // readOpenEntry).
    int closed = unzCloseCurrentFile(file);
    if (!ok || n < 0 || got != want || closed != UNZ_OK || uint32_t(crc) != entry.crc32) {
        setWhy(why, !ok ? "could not be given memory" : (n < 0 || got != want) ? kShort : kCrc);
        std::free(buffer);
        return nullptr;
    }
    buffer[want] = 0;
    if (outSize) *outSize = want;
    return buffer;
}

}  // namespace velto
