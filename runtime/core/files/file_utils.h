#pragma once
// FileUtils: the runtime's process-wide file front. It keeps the work directory, the package key
// and the list of opened game packages, and resolves every read: a relative path is looked up in
// the opened packages first and then in the app bundle, an absolute one goes to the disk; text
// reads lose a byte-order mark and become UTF-8. The player, the script services, the file API
// and the workers of the task pool call it; it calls ZipReader, Rc4, IOSPlatform, the text
// encodings and the logger.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/files/byte_buffer.h"
#include "runtime/core/files/zip_archive.h"

namespace velto {

// One opened game package. bytes holds the (deciphered) archive when it was opened from memory
// and stays empty when the reader works on the file. The reader points into bytes, so it is
// declared after them and destroyed first.
struct Package {
    std::string path;
    ByteBuffer bytes;
    ZipReader reader;
};

// The opened packages, in the order they were opened. The one structure shared between the main
// thread and the workers: every operation holds the mutex for its whole duration, archive reads
// included, so reads from packages are serialised.
class PackageList {
public:
    PackageList() = default;
    ~PackageList();
    PackageList(const PackageList&) = delete;
    PackageList& operator=(const PackageList&) = delete;

    // Opens the archive at path and appends it. With an empty key and an absolute path the
    // reader works on the file; otherwise the whole file is read (FileUtils::getFileData, so a
    // relative path may come from an already opened package or the bundle), deciphered with RC4
    // under key when key is not empty, and opened from memory. False, and nothing appended, when
    // the file cannot be read or is not an archive.
    bool open(std::string_view path, std::string_view key);
    bool openWithoutKey(std::string_view path) { return open(path, {}); }
    // The same, but the archive joins the list only when every entry reads whole
    // (ZipReader::checkEntries); otherwise false with the first fault (an empty entry name when
    // the file cannot be read or is no archive at all).
    bool openChecked(std::string_view path, std::string_view key, ZipReader::Fault* fault);
    void clear();
    bool contains(std::string_view name);
    // The entry from the first package, in opening order, whose read succeeds; the block has a
    // NUL after its data. Empty when none. When a package holds the entry but it cannot be read
    // (damaged, or larger than a whole read may be) and none other gives it, damaged is set and
    // one ERROR line names the package, the entry and the cause: an empty answer is then never
    // taken for an empty file.
    ByteBuffer read(std::string_view name, bool* damaged = nullptr);
    // From the first package that holds the entry; zeros when none does.
    ZipEntrySummary entryInfo(std::string_view name);
    size_t size();

private:
    static std::unique_ptr<Package> load(std::string_view path, std::string_view key);
    void append(std::unique_ptr<Package> package);

    std::mutex mutex_;
    std::vector<std::unique_ptr<Package>> packages_;
};

// Where the file front reads a name from. The readers of the runtime and the page's areas take a
// name this one way, so that what a check let through is what a reader opens.
struct FileLocation {
    enum class Where { Nowhere, Package, Disk };
    Where where = Where::Nowhere;
    // The entry's name in the opened packages, or the file's path on disk.
    std::string path;
};

class FileUtils {
public:
    // Logs "work directory: %s" at WARNING and stores the directory with a trailing "/" (an empty
    // directory becomes "/").
    static void setWorkDirectory(std::string_view directory);
    static std::string getWorkDirectory();
    // The key of enciphered packages: the option "encKey", stored by the player at start.
    static void setPackageKey(std::string_view key);
    static std::string getPackageKey();
    // Work directory and key become empty (the packages stay; closePackages closes them).
    static void reset();

    // Reads a whole file: absolute paths from disk; relative ones from the packages (returned
    // as stored, whatever the mode) and then from the bundle. In text mode (binary false) a
    // UTF-8 byte-order mark is dropped, UTF-16 with a mark and any other charset (default UTF-8)
    // become UTF-8; a conversion that fails is logged and the raw bytes are returned. Empty when
    // the file is not found.
    // damaged, when given, is set when a package holds the path but its entry cannot be read
    // (PackageList::read has logged why); the answer is then empty and the bundle is not tried.
    static ByteBuffer getFileData(std::string_view path, bool binary,
                                  std::string_view charset = {}, bool* damaged = nullptr);
    static ByteBuffer readFromPackage(std::string_view path, bool* damaged = nullptr);
    // Where getFileData looks for path: an absolute path ("/...") on disk as it stands; a relative
    // one in the opened packages when one holds it, else in the bundle
    // (IOSPlatform::bundleFilePath). Nowhere for an empty name, one with a NUL, and a relative name
    // the bundle cannot hold. Nothing is read.
    static FileLocation locate(std::string_view path);
    static bool isFileExist(std::string_view path);
    static bool isInPackage(std::string_view path);
    static bool isDirectoryExist(std::string_view path);
    static ZipEntrySummary getPackageEntryInfo(std::string_view path);

    static bool writeFile(std::string_view path, const void* bytes, uint64_t size);
    static bool appendFile(std::string_view path, const void* bytes, uint64_t size);
    static bool removeFile(std::string_view path);
    static bool renameFile(std::string_view from, std::string_view to);
    // Creates the directory with every missing parent.
    static bool createDirectory(std::string_view path);
    // Creates the directory that holds path (the text before its last "/"); false when path has
    // no "/" or that text is empty.
    static bool createParentDirectory(std::string_view path);

    static bool openPackage(std::string_view path);  // under the package key
    // Archives that come from outside the game package (sub-packages, archives a page loads):
    // opened under the package key only when every entry reads whole; otherwise an ERROR line
    // names the archive and its first bad entry, and nothing of it is opened. why, when given,
    // receives the line's text.
    static bool openCheckedPackage(std::string_view path, std::string* why = nullptr);
    static void closePackages();
    static PackageList& packages();
    // A name from an archive as it may go into a log line: control bytes become '?'.
    static std::string printableName(std::string_view name);
};

}  // namespace velto
