#pragma once
// The game's sandboxed file system: the areas under the storage root (package, user, cache, tmp
// and the sub-package root), the resolver that turns a script's path ("user://user/a.txt" or a
// plain package path) into an FsPath, the small file functions that the fs operations, fonts,
// NativeAudio and the canvas's temporary-file export share, and the script object "fs".
// Every real path handed to a file call lies under its area's root: the resolver refuses what
// would climb out (kind Invalid), and while the roots are empty (no initRoots in this runtime
// mode) every path is Invalid. Called on the script thread and on the async task workers; the
// roots are written once before scripts run.
#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/core/files/byte_buffer.h"

namespace velto {

class ZipReader;

enum class FsPathKind : int32_t { Package = 0, User = 1, Cache = 2, Tmp = 3, Invalid = 4 };

struct FsPath {
    FsPathKind kind = FsPathKind::Invalid;
    // Package paths: the package-relative name; other kinds: the path as given.
    std::string relPath;
    // The path on disk; for Invalid paths the path as given (never used for a file call).
    std::string realPath;
    // Set (with kind Invalid) when the path names a place inside an area but a symbolic link
    // on the way there leads out of that area's root: the operations refuse it with
    // kFsPermissionDenied.
    bool leavesArea = false;
};

struct FsStat {
    uint64_t mode = 0;
    int64_t size = 0;
    // Seconds since 1970 for disk files; a package entry's MS-DOS date-time word.
    int64_t lastAccessedTime = 0;
    int64_t lastModifiedTime = 0;
    bool isDirectory = false;
};

// The result codes of the fs operations (0 success).
enum FsResult : int32_t {
    kFsOk = 0,
    kFsNoEntry = 1,           // no such file or directory
    kFsFileNotExist = 2,      // saved and temporary files
    kFsNotDirectory = 3,
    kFsDirectoryNotEmpty = 4,
    kFsIsDirectory = 5,       // operation not allowed on a directory
    kFsPermissionDenied = 6,  // wrong area, or the platform call failed
    kFsAlreadyExists = 7,
    kFsNotPermitted = 8,      // unlink of a directory
    kFsNoSpace = 9,           // a write the disk (or the user's quota) had no room for
};

// The code of a write that failed with the platform's errno: a full disk says so, every other
// failure is kFsPermissionDenied.
int32_t fsWriteFailureCode(int err);

inline constexpr std::string_view kFsScheme = "user://";
inline constexpr std::string_view kFsUserHost = "user";
inline constexpr std::string_view kFsCacheHost = "cache";
inline constexpr std::string_view kFsTmpHost = "tmp";
// Whole paths longer than this are refused by the resolver (no platform call could take them).
inline constexpr size_t kFsMaxPathLength = 4095;

class FileSystem {
public:
    // Sets the roots from FileUtils' work directory (user, cache, tmp, package, subpacks, and
    // the writes' own folder) and creates their directories; creation failures are ignored. The
    // temporaries that writes of an earlier run left when it was killed are removed: they are
    // all in the writes' folder, so nothing of the game's is ever taken for one.
    static void initRoots();
    // Every root empty again, as in a runtime mode that never calls initRoots.
    static void clearRoots();
    static bool hasRoots();

    // Roots end with "/"; empty before initRoots.
    static std::string userRoot();
    static std::string cacheRoot();
    static std::string tmpRoot();
    static std::string packageRoot();
    static std::string subpackRoot();
    // Where whole-file writes make their temporaries before renaming them into place: storage
    // root + "writing/", beside the areas, so that no path a script gives names one, and no name
    // a game chose is ever hidden or swept for one.
    static std::string writingRoot();
    // The root of a kind's area; empty for Invalid.
    static std::string rootOf(FsPathKind kind);

    // A symbolic link inside an area is followed only where its target, and every link after
    // it, resolves inside the same area's root; a path through a link that leads out of it (or
    // through a loop of links) is Invalid with leavesArea set.
    static FsPath resolvePath(std::string_view path);
    // The real path of a resolved path of kinds Package to Tmp lies under its area's root (the
    // root itself included) and climbs nowhere; Invalid paths give false.
    static bool isInsideRoot(const FsPath& path);

    static bool exists(const FsPath& path);
    static bool isDirectory(const FsPath& path);
    // damaged, when given, is set when a package entry is there but cannot be read (its cause
    // logged by the package list): the answer is then empty and must not be taken for a file.
    static ByteBuffer readBytes(const FsPath& path, bool raw, bool* damaged = nullptr);
    static std::optional<FsStat> statPath(const FsPath& path);
    // Recursive removal never follows a symbolic link: the link itself is removed.
    static bool removePath(const std::string& realPath, bool recursive);
    static std::string parentDirectory(std::string_view path);
    static bool makeParentDirectory(std::string_view path);
    static bool extractPackageFile(std::string_view name, std::string* outDiskPath);
    static std::string toDiskPath(std::string_view path);
    static std::string packageFileToDiskPath(std::string_view path);
    // A fresh name in the tmp area with extension appended; false (outputs untouched) while the
    // roots are empty. Nothing is created on disk.
    static bool makeTempFilePath(std::string* outRealPath, std::string* outVirtualPath,
                                 std::string_view extension);

    // Writes a whole file through a fresh temporary in writingRoot(), synced and renamed into
    // place, its folder synced (port::writeFileAtomicallyIn): a failed or cut write leaves the
    // earlier file as it was. A replaced file keeps its mode. False on any failure (the temporary
    // is removed). errno tells the cause on false.
    static bool replaceFile(const std::string& realPath, const void* bytes, uint64_t size);
    // Appends bytes to the existing file at realPath, whole or not at all, and synced before it
    // answers 0: a write or sync that fails or comes short cuts the file back to its length
    // before, and that cut is synced too (appends in this process go one at a time). 0, or the
    // errno of the failure.
    static int appendBytes(const std::string& realPath, const void* bytes, uint64_t size);
    // Makes the folder at realPath and its missing ancestors, and syncs the folder that holds
    // each new one's entry before it answers. 0, or the errno of the first failure.
    static int makeDirectory(const std::string& realPath);
    // Renames an entry (a file or a folder) and syncs the folders that hold its new and its old
    // name before it answers. 0, or the errno of the first failure.
    static int moveEntry(const std::string& from, const std::string& to);
    // Syncs the folder that held the name of an entry just removed (a file, or a folder and
    // everything under it): until then a power cut can bring back what the game was told is gone
    // (a deleted save, a spent item). Called after the removal and before the answer. 0, or the
    // errno of the failed sync.
    static int keepRemoval(const std::string& realPath);
    // What one extraction takes at most, bounds no game's archive comes near: the records of its
    // central directory (checked before it is indexed) and the bytes of its files together (the
    // sizes its records state, checked before anything is written; a file never gets more than
    // its record states).
    static constexpr uint64_t kUnzipMaxEntries = 100000;
    static constexpr uint64_t kUnzipMaxBytes = uint64_t(1) << 30;
    // Extracts the files of an open archive into targetDirectory (an existing folder), each
    // streamed through a temporary that is renamed into place (the whole-file rule of
    // replaceFile, never more than one 64 KiB piece in memory), making their folders. Entries
    // that zipEntryNameFault refuses are skipped with a WARNING. Refused before anything is
    // written: files that come to more than kUnzipMaxBytes, a path that is both a file and a
    // folder, and an entry whose path passes a symbolic link that leads out from under areaRoot
    // (the rule of the resolver). An entry that is damaged or cannot be written fails the whole
    // and writes nothing of itself; the others are still extracted. What was written is synced
    // once, at the end. False with why (the first cause, as words for a log line) on any
    // failure, and writeError, when given, set to the errno of the first write, folder or sync
    // that failed (0 when the cause was none of these).
    static bool extractArchive(ZipReader& reader, const std::string& targetDirectory, const std::string& areaRoot,
                               std::string* why, int* writeError = nullptr);
    // The same for an archive in memory, under its target folder as the area.
    static bool extractArchive(const void* bytes, uint64_t size, const std::string& targetDirectory,
                               std::string* why = nullptr);
    // Removes path when it names a regular file directly inside the sub-package root (a
    // downloaded sub-package that did not open, so that the next download replaces it); true
    // when it removed one.
    static bool removeFromSubpackRoot(std::string_view path);
};

// Adds the fs object (its functions) as the property "fs" of target.
void installFsObject(JSContextRef ctx, JSObjectRef target);
// Adds the network-backed functions (downloadFile, downloadSubpack, uploadFile,
// loadFileWithSrc) to the fs object; installFsObject calls it. Defined in fs_transfer.cpp.
void installFsTransfers(JSContextRef ctx, JSObjectRef fs);

}  // namespace velto
