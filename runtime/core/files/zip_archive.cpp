#include "runtime/core/files/zip_archive.h"

#include <minizip/unzip.h>
#include <sys/stat.h>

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
        case ZLIB_FILEFUNC_SEEK_CUR: base = src->position; break;
        case ZLIB_FILEFUNC_SEEK_END: base = src->size; break;
        default: return -1;
    }
    if (offset > src->size - base) return -1;
    src->position = base + offset;
    return 0;
}

int ZCALLBACK memClose(voidpf, voidpf) { return 0; }
int ZCALLBACK memError(voidpf, voidpf) { return 0; }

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

// The block grows in steps of this size beyond it, so a header that overstates an entry's size
// costs what the entry really inflates to, not what it claims.
constexpr uint64_t kGrowthStep = uint64_t(16) << 20;
// unzReadCurrentFile takes an unsigned and answers an int.
constexpr uint64_t kMaxReadCall = uint64_t(1) << 30;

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

ZipReader::~ZipReader() { close(); }

bool ZipReader::open(const std::string& path) {
    close();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    unzFile file = unzOpen2_64(path.c_str(), &io);
    if (file == nullptr) return false;
    archive_ = file;
    archiveSize_ = uint64_t(st.st_size);
    buildIndex();
    return true;
}

bool ZipReader::openFromMemory(const uint8_t* data, uint64_t size) {
    close();
    if (data == nullptr || size == 0) return false;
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
    if (file == nullptr) {
        delete memory_;
        memory_ = nullptr;
        return false;
    }
    archive_ = file;
    archiveSize_ = size;
    buildIndex();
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

void ZipReader::buildIndex() {
    auto* file = static_cast<unzFile>(archive_);
    // One buffer for every name; a longer name (zip allows 65535 bytes) enlarges it.
    std::vector<char> name(2048 + 1, '\0');
    for (int rc = unzGoToFirstFile(file); rc == UNZ_OK; rc = unzGoToNextFile(file)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(file, &info, name.data(), uLong(name.size() - 1), nullptr, 0,
                                    nullptr, 0) != UNZ_OK)
            break;
        if (info.size_filename > name.size() - 1) {
            name.assign(info.size_filename + 1, '\0');
            if (unzGetCurrentFileInfo64(file, &info, name.data(), uLong(name.size() - 1), nullptr,
                                        0, nullptr, 0) != UNZ_OK)
                break;
        }
        size_t length = strnlen(name.data(), std::min<size_t>(info.size_filename, name.size() - 1));
        std::string key(name.data(), length);
        if (key.empty() || key.back() == '/') continue;
        if (index_.count(key)) continue;  // the first of a duplicated name wins
        unz64_file_pos pos{};
        if (unzGetFilePos64(file, &pos) != UNZ_OK) break;
        // Made on Unix (host 3): the high half of the external attributes is the file mode.
        const bool unixMode = (info.version >> 8) == 3;
        const bool isLink = unixMode && ((info.external_fa >> 16) & 0170000) == 0120000;
        index_.emplace(std::move(key),
                       ZipEntryInfo{pos.pos_in_zip_directory, pos.num_of_file,
                                    info.uncompressed_size, uint32_t(info.dosDate),
                                    uint32_t(info.crc), isLink});
    }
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

bool ZipReader::checkEntries(Fault* fault) {
    auto report = [fault](std::string entry, const char* reason) {
        if (fault) *fault = Fault{std::move(entry), reason};
        return false;
    };
    if (!archive_) return report({}, "is not an open archive");
    auto* file = static_cast<unzFile>(archive_);
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(file, &global) != UNZ_OK) return report({}, "has a damaged central directory");
    std::vector<char> name(2048 + 1, '\0');
    std::vector<uint8_t> scratch(size_t(1) << 16);
    uint64_t records = 0;
    int rc = unzGoToFirstFile(file);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(file)) {
        ++records;
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(file, &info, name.data(), uLong(name.size() - 1), nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return report({}, "has a damaged central directory");
        if (info.size_filename > name.size() - 1) {
            name.assign(info.size_filename + 1, '\0');
            if (unzGetCurrentFileInfo64(file, &info, name.data(), uLong(name.size() - 1), nullptr, 0, nullptr,
                                        0) != UNZ_OK)
                return report({}, "has a damaged central directory");
        }
        std::string entry(name.data(), size_t(info.size_filename));
        if (const char* why = zipEntryNameFault(entry)) return report(std::move(entry), why);
        if (entry.back() == '/' && info.uncompressed_size == 0 && info.compressed_size == 0) continue;
        if (!plausibleSizes(info, archiveSize_))
            return report(std::move(entry), "has sizes, flags or a method the reader refuses");
        if (unzOpenCurrentFile(file) != UNZ_OK) return report(std::move(entry), "has a damaged local header");
        const uint64_t dataPos = unzGetCurrentFileZStreamPos64(file);
        if (dataPos > archiveSize_ || info.compressed_size > archiveSize_ - dataPos) {
            unzCloseCurrentFile(file);
            return report(std::move(entry), "lies beyond the end of the archive");
        }
        uint64_t got = 0;
        int n = 0;
        while (got < info.uncompressed_size) {
            const uint64_t chunk = std::min<uint64_t>(scratch.size(), info.uncompressed_size - got);
            n = unzReadCurrentFile(file, scratch.data(), unsigned(chunk));
            if (n <= 0) break;
            got += uint64_t(n);
        }
        // Closing compares the CRC-32 once the stated size was read.
        const int closed = unzCloseCurrentFile(file);
        if (n < 0 || got != info.uncompressed_size) return report(std::move(entry), "does not inflate to its size");
        if (closed != UNZ_OK) return report(std::move(entry), "fails its CRC-32");
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE || records != global.number_entry)
        return report({}, "has a damaged central directory");
    return true;
}

bool ZipReader::openEntry(std::string_view name, uint64_t* size) {
    if (!archive_) return false;
    auto it = index_.find(name);
    if (it == index_.end()) return false;
    auto* file = static_cast<unzFile>(archive_);
    const ZipEntryInfo& entry = it->second;

    unz64_file_pos pos{entry.posInCentralDir, entry.fileNumber};
    if (unzGoToFilePos64(file, &pos) != UNZ_OK) return false;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    if (info.uncompressed_size != entry.uncompressedSize || !plausibleSizes(info, archiveSize_)) return false;
    if (unzOpenCurrentFile(file) != UNZ_OK) return false;
    // The local header is read now; its data must lie inside the archive.
    uint64_t dataPos = unzGetCurrentFileZStreamPos64(file);
    if (dataPos > archiveSize_ || info.compressed_size > archiveSize_ - dataPos) {
        unzCloseCurrentFile(file);
        return false;
    }
    *size = entry.uncompressedSize;
    return true;
}

bool ZipReader::streamEntry(std::string_view name,
                            const std::function<bool(const uint8_t* data, size_t size)>& sink) {
    uint64_t want = 0;
    if (!openEntry(name, &want)) return false;
    auto* file = static_cast<unzFile>(archive_);
    std::vector<uint8_t> piece(kStreamPiece);
    uint64_t got = 0;
    bool ok = true;
    while (got < want) {
        const int n = unzReadCurrentFile(file, piece.data(), unsigned(std::min<uint64_t>(piece.size(), want - got)));
        if (n <= 0) break;  // an error, or the stream ended before the size it claimed
        got += uint64_t(n);
        if (!sink(piece.data(), size_t(n))) {
            ok = false;
            break;
        }
    }
    // Closing checks the CRC-32 once everything was read.
    const int closed = unzCloseCurrentFile(file);
    return ok && closed == UNZ_OK && got == want;
}

uint8_t* ZipReader::readEntry(std::string_view name, uint64_t* outSize) {
    if (outSize) *outSize = 0;
    uint64_t want = 0;
    if (!openEntry(name, &want)) return nullptr;
    auto* file = static_cast<unzFile>(archive_);

    uint64_t capacity = std::min(want, kGrowthStep);
    auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(capacity) + 1));
    uint64_t got = 0;
    bool ok = buffer != nullptr;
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
        int n = unzReadCurrentFile(file, buffer + got, unsigned(chunk));
        if (n <= 0) break;  // an error, or the stream ended before the size it claimed
        got += uint64_t(n);
    }
    // Closing checks the CRC-32 once everything was read.
    int closed = unzCloseCurrentFile(file);
    if (!ok || closed != UNZ_OK || got != want) {
        std::free(buffer);
        return nullptr;
    }
    buffer[want] = 0;
    if (outSize) *outSize = want;
    return buffer;
}

}  // namespace velto
