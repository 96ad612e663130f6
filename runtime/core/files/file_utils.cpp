/*
 * Resolves file names for the process and reads them, with packages in front of the bundle and
 * absolute paths straight from disk. getFileData passes what came from disk or the bundle through
 * decodeText in text mode. Opening runs load() without the list's mutex, because load() may itself
 * call getFileData and so read from that same list; append() locks only to add the finished
 * package. The work directory and package key sit behind a second mutex, and their getters return
 * copies. Opening a package uses the key stored at that moment, so the key must be set first.
 */
#include "runtime/core/files/file_utils.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>

#include "runtime/core/files/platform_files.h"
#include "runtime/core/files/rc4.h"
#include "runtime/core/logger.h"
#include "runtime/core/util/text_encoding.h"

namespace velto {
namespace {

struct Settings {
    std::mutex mutex;  // written at the player's start only, but read from workers
    std::string workDirectory;
    std::string packageKey;
};

Settings& settings() {
    static Settings s;
    return s;
}

// Replaces data with text in a block of its own with a NUL after it, as text reads promise.
void adoptText(ByteBuffer& data, const std::string& text) {
    // One byte more than the text, for the NUL; the size given to adopt leaves it out.
    auto* block = static_cast<char*>(std::malloc(text.size() + 1));
    if (!block) {
        data.free();
        return;
    }
    std::memcpy(block, text.data(), text.size());
    block[text.size()] = 0;
    data.adopt(block, text.size());
}

// Text mode: byte-order marks and charsets. data came from the disk or the bundle, so its block
// has room for a NUL after the bytes (IOSPlatform::readFile).
void decodeText(ByteBuffer& data, std::string_view path, std::string_view charset) {
    std::string_view effective = charset.empty() ? std::string_view("utf-8") : charset;
    const uint8_t* p = data.data();
    const uint64_t size = data.size();
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        data.consumeFront(3);
        // consumeFront does not move the NUL along, so it is written again: 10 bytes become 7 and
        // the NUL goes to index 7. A file that is only the mark has been freed by then, hence the
        // null test.
        if (data.data()) data.data()[data.size()] = 0;
        effective = "utf-8";
    } else if (size >= 3 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        const bool bigEndian = p[0] == 0xFE;
        // An odd last byte is dropped and the mark is not counted: 7 bytes give (6 - 2) / 2 = 2
        // units, and 3 bytes give 0, which ends as an empty buffer below.
        const uint64_t count = ((size & ~uint64_t(1)) - 2) / 2;
        std::vector<char16_t> units(size_t(count) + 1, 0);
        for (uint64_t n = 0; n < count; ++n) {
            uint8_t a = p[2 + 2 * n], b = p[3 + 2 * n];
            // After FE FF the high byte comes first, so 00 41 gives 0x0041, as 41 00 does after FF
            // FE.
            units[n] = bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
        }
        adoptText(data, utf16ToUtf8(units.data(), size_t(count)));
        effective = "utf-8";
    } else if (size == 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        data.free();
    }
    // A buffer can have a block and still a size of 0; free() turns that into a null pointer, so
    // empty text has one form.
    if (data.isEmpty()) {
        data.free();
        return;
    }
    // effective need not end in a NUL, so its length bounds the compare; the length test then
    // rejects a prefix such as "utf", which matches over its 3 characters.
    if (strncasecmp(effective.data(), "utf-8", effective.size()) == 0 && effective.size() == 5)
        return;
    if (strncasecmp(effective.data(), "utf8", effective.size()) == 0 && effective.size() == 4)
        return;
    std::optional<std::string> converted =
        convertCharset(data.data(), size_t(data.size()), effective);
    if (!converted) {
        std::string p(path), name(effective);
        nativeLog(LogError, "File %s Covert to charset \"%s\" failed", p.c_str(), name.c_str());
        return;
    }
    adoptText(data, *converted);
}

}  // namespace

// ---- PackageList ----

PackageList::~PackageList() { clear(); }

std::unique_ptr<Package> PackageList::load(std::string_view path, std::string_view key) {
    // Built on the heap, so the reader and the bytes it points into stay where they are when the
    // list grows.
    auto package = std::make_unique<Package>();
    package->path = std::string(path);
    if (key.empty() && IOSPlatform::isAbsolutePath(path)) {
        if (!package->reader.open(std::string(path))) return nullptr;
    } else {
        package->bytes = FileUtils::getFileData(path, true);
        if (package->bytes.isEmpty()) return nullptr;
        // Deciphered in place before the reader opens it. The reader goes on using this block, so
        // package->bytes must not change while the package lives.
        if (!key.empty()) rc4Apply(key, package->bytes.data(), size_t(package->bytes.size()));
        if (!package->reader.openFromMemory(package->bytes.data(), package->bytes.size()))
            return nullptr;
    }
    return package;
}

void PackageList::append(std::unique_ptr<Package> package) {
    std::lock_guard lock(mutex_);
    packages_.push_back(std::move(package));
}

bool PackageList::open(std::string_view path, std::string_view key) {
    std::unique_ptr<Package> package = load(path, key);
    if (!package) return false;
    append(std::move(package));
    return true;
}

bool PackageList::openChecked(std::string_view path, std::string_view key, ZipReader::Fault* fault) {
    std::unique_ptr<Package> package = load(path, key);
    if (!package) {
        if (fault) *fault = ZipReader::Fault{{}, "cannot be read as an archive"};
        return false;
    }
    // The check runs before the package is listed: no worker reads from it meanwhile.
    if (!package->reader.checkEntries(fault)) return false;
    append(std::move(package));
    return true;
}

void PackageList::clear() {
    std::lock_guard lock(mutex_);
    packages_.clear();
    packages_.shrink_to_fit();
}

bool PackageList::contains(std::string_view name) {
    std::lock_guard lock(mutex_);
    for (auto& package : packages_)
        if (package->reader.contains(name)) return true;
    return false;
}

ByteBuffer PackageList::read(std::string_view name, bool* damaged) {
    ByteBuffer out;
    if (damaged) *damaged = false;
    std::string firstFault;
    {
        std::lock_guard lock(mutex_);
        for (auto& package : packages_) {
            if (!package->reader.contains(name)) continue;
            uint64_t size = 0;
            std::string why;
            // A null result does not end the search: a later package may hold a readable copy.
            // Only the first cause is kept for the log.
            if (uint8_t* bytes = package->reader.readEntry(name, &size, ZipReader::kMaxWholeRead, &why)) {
                out.adopt(bytes, size);
                return out;
            }
            if (firstFault.empty())
                firstFault = "package " + package->path + ": entry \"" + FileUtils::printableName(name) + "\" " + why;
        }
    }
    // Reached only when no package gave the entry, and after the mutex is let go, so logging does
    // not hold up other readers.
    if (!firstFault.empty()) {
        if (damaged) *damaged = true;
        nativeLog(LogError, "%s", firstFault.c_str());
    }
    return out;
}

// Describes the first package that lists the name, while read() passes over an entry it cannot
// read and may take the bytes from a later package.
ZipEntrySummary PackageList::entryInfo(std::string_view name) {
    std::lock_guard lock(mutex_);
    for (auto& package : packages_)
        if (package->reader.contains(name)) return package->reader.entryInfo(name);
    return {};
}

size_t PackageList::size() {
    std::lock_guard lock(mutex_);
    return packages_.size();
}

// ---- FileUtils ----

PackageList& FileUtils::packages() {
    static PackageList list;
    return list;
}

void FileUtils::setWorkDirectory(std::string_view directory) {
    std::string dir(directory);
    // Named as the file system resolves it (a home reached through a link): the paths made from
    // it are then the very text that the readers' checks resolve a path to, and what one part
    // holds by name another finds by the same name.
    if (char* real = ::realpath(dir.c_str(), nullptr)) {
        // realpath returns a malloc'ed string, freed here once copied; when it fails, the
        // directory is kept as given.
        dir = real;
        std::free(real);
    }
    nativeLog(LogWarning, "work directory: %s", dir.c_str());
    // The empty test comes first because back() needs a character. /data becomes /data/, and /
    // stays as it is.
    if (dir.empty() || dir.back() != '/') dir += '/';
    std::lock_guard lock(settings().mutex);
    settings().workDirectory = std::move(dir);
}

std::string FileUtils::getWorkDirectory() {
    std::lock_guard lock(settings().mutex);
    return settings().workDirectory;
}

void FileUtils::setPackageKey(std::string_view key) {
    std::lock_guard lock(settings().mutex);
    settings().packageKey = std::string(key);
}

std::string FileUtils::getPackageKey() {
    std::lock_guard lock(settings().mutex);
    return settings().packageKey;
}

void FileUtils::reset() {
    std::lock_guard lock(settings().mutex);
    settings().workDirectory.clear();
    settings().packageKey.clear();
}

ByteBuffer FileUtils::getFileData(std::string_view path, bool binary, std::string_view charset, bool* damaged) {
    ByteBuffer data;
    if (damaged) *damaged = false;
    if (path.empty()) return data;
    if (IOSPlatform::isAbsolutePath(path)) {
        data = IOSPlatform::readFile(path);
    } else {
        // A local flag, because the choice below depends on it even when the caller passes no
        // damaged pointer.
        bool unreadable = false;
        data = packages().read(path, &unreadable);
        if (unreadable) {
            if (damaged) *damaged = true;
            return data;
        }
        // Empty but not unreadable means that no package holds the name or that its entry read as
        // zero bytes; both go on to the bundle.
        if (!data.isEmpty()) return data;
        data = IOSPlatform::readBundleFile(path);
    }
    if (binary) return data;
    decodeText(data, path, charset);
    return data;
}

ByteBuffer FileUtils::readFromPackage(std::string_view path, bool* damaged) { return packages().read(path, damaged); }

FileLocation FileUtils::locate(std::string_view path) {
    FileLocation at;
    // A C call would take a name with a NUL inside as ending there, so the name checked and the
    // name opened could differ.
    if (path.empty() || path.find('\0') != std::string_view::npos) return at;
    if (IOSPlatform::isAbsolutePath(path)) {
        at.where = FileLocation::Where::Disk;
        at.path.assign(path);
    } else if (packages().contains(path)) {
        at.where = FileLocation::Where::Package;
        at.path.assign(path);
    } else if (std::optional<std::string> file = IOSPlatform::bundleFilePath(path)) {
        at.where = FileLocation::Where::Disk;
        at.path = std::move(*file);
    }
    return at;
}

bool FileUtils::isFileExist(std::string_view path) {
    if (path.empty()) return false;
    if (IOSPlatform::isAbsolutePath(path)) return IOSPlatform::isRegularFile(path);
    return packages().contains(path) || IOSPlatform::isBundleFileExist(path);
}

bool FileUtils::isInPackage(std::string_view path) { return packages().contains(path); }

bool FileUtils::isDirectoryExist(std::string_view path) {
    if (path.empty()) return false;
    if (IOSPlatform::isAbsolutePath(path)) return IOSPlatform::isDirectory(path);
    // Packages are not asked, so a folder that exists only inside one gives false.
    return IOSPlatform::isBundleDirectoryExist(path);
}

ZipEntrySummary FileUtils::getPackageEntryInfo(std::string_view path) {
    return packages().entryInfo(path);
}

bool FileUtils::writeFile(std::string_view path, const void* bytes, uint64_t size) {
    return IOSPlatform::writeFile(path, bytes, size);
}

bool FileUtils::appendFile(std::string_view path, const void* bytes, uint64_t size) {
    return IOSPlatform::appendFile(path, bytes, size);
}

bool FileUtils::removeFile(std::string_view path) { return IOSPlatform::removeFile(path); }

bool FileUtils::renameFile(std::string_view from, std::string_view to) {
    return IOSPlatform::renameFile(from, to);
}

bool FileUtils::createDirectory(std::string_view path) {
    return IOSPlatform::createDirectories(path);
}

bool FileUtils::createParentDirectory(std::string_view path) {
    size_t slash = path.rfind('/');
    // a/b/c.txt gives a/b, while c.txt has no slash and /c.txt has its only one at 0, so both
    // return false.
    if (slash == std::string_view::npos || slash == 0) return false;
    std::string_view dir = path.substr(0, slash);
    if (IOSPlatform::isDirectory(dir)) return true;
    return IOSPlatform::createDirectories(dir);
}

bool FileUtils::openPackage(std::string_view path) {
    return packages().open(path, getPackageKey());
}

bool FileUtils::openCheckedPackage(std::string_view path, std::string* why) {
    ZipReader::Fault fault;
    if (packages().openChecked(path, getPackageKey(), &fault)) return true;
    const std::string p(path);
    // Names come from outside: control bytes are not written into the log.
    fault.entry = printableName(fault.entry);
    // An empty entry name is how openChecked marks an archive that did not open at all, so the
    // text then speaks of the archive alone.
    const std::string text = fault.entry.empty()
                                 ? "archive " + p + " refused: it " + fault.reason
                                 : "archive " + p + " refused: entry \"" + fault.entry + "\" " + fault.reason;
    // Passed through "%s" because a name may hold a percent sign, which would otherwise be read as
    // a format.
    nativeLog(LogError, "%s", text.c_str());
    if (why) *why = text;
    return false;
}

void FileUtils::closePackages() { packages().clear(); }

std::string FileUtils::printableName(std::string_view name) {
    std::string out(name);
    // The cast matters where char is signed: byte 0xC3 of a UTF-8 letter would be -61, below 0x20,
    // and become '?'. As 195 it is kept.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

}  // namespace velto
