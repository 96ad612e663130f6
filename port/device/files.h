#pragma once
// Whole-file reads and crash-safe whole-file writes for the stores of port/device (user
// defaults, the secure store, identifiers, property lists). A write goes to a temporary beside
// the target, is synced, and is renamed over it, so a crash leaves the old file or the new one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace velto::port {

enum class FileStatus {
    Ok,
    NotFound,  // no such file: a store that was never written
    TooLarge,  // larger than the caller's limit; nothing was read
    IoError,   // could not be opened or read for another reason (see the message)
};

struct FileRead {
    FileStatus status = FileStatus::IoError;
    std::vector<uint8_t> bytes;
    std::string error;  // empty when status is Ok
    bool ok() const { return status == FileStatus::Ok; }
};

// Reads a regular file of at most maxSize bytes.
FileRead readWholeFile(const std::string& path, uint64_t maxSize);

// Creates a new empty file beside path, named path's own name followed by tag and six random
// characters, with O_EXCL (never an existing file, so two writers of one path never share one)
// and mode (less the umask). When that name would pass the file system's limit of 255 bytes, the
// part taken from path's name is shortened (always the same way for one path and tag), so that
// every name that fits can have its temporary. Returns the open descriptor and sets *temporary,
// or returns -1 with error saying why.
int createTemporaryBeside(const std::string& path, const std::string& tag, mode_t mode,
                          std::string* temporary, std::string* error = nullptr);

// Replaces path with bytes: writes a temporary createTemporaryBeside(path, ".tmp-") made with mode
// (O_EXCL, so it is never looser than mode, whatever was there before), fsyncs it, renames it over
// path and fsyncs the folder. On failure the old file is untouched, the temporary is removed, and
// error says why.
bool writeFileAtomically(const std::string& path, const void* data, size_t size, mode_t mode,
                         std::string* error = nullptr);

// The same for bytes that come a piece at a time: fill is handed a writer (false once a write
// failed) and says whether all its bytes came whole. Only when fill and every write succeeded is
// the temporary renamed over path; otherwise it is removed and path is untouched, and error says
// why (empty when fill alone said no). With sync false neither the file nor its folder is synced:
// the rename still makes the file old or whole for every reader, and a caller that writes many
// files syncs once when it is done.
using AtomicWriter = std::function<bool(const uint8_t* data, size_t size)>;
bool writeFileAtomicallyFrom(const std::string& path, const std::function<bool(const AtomicWriter&)>& fill,
                             mode_t mode, std::string* error = nullptr, bool sync = true);

// The same with the temporary made in temporaryFolder (which must lie on path's file system)
// instead of beside path: for a folder whose every name belongs to someone else (a game's own
// files), where a name of the writer's own must never appear, not even for a moment. Synced as
// above: the temporary, then path's folder after the rename. What a cut write leaves is in
// temporaryFolder, for its owner to clear. An empty temporaryFolder is beside path.
bool writeFileAtomicallyIn(const std::string& temporaryFolder, const std::string& path,
                           const std::function<bool(const AtomicWriter&)>& fill, mode_t mode,
                           std::string* error = nullptr, bool sync = true);

// True for a name writeFileAtomically gives its temporaries (the target's name, ".tmp-" and six
// letters or digits): what a write cut short by the process's end leaves, never a file of its own.
bool isAtomicTemporaryName(std::string_view name);

// Deletes temporaries that an interrupted writeFileAtomically(path, ...) left behind. Stores call
// it when they load; only one store may own a given path (and, for names past 244 bytes, the
// names that agree with it in their first 244 bytes, whose temporaries look the same).
void removeStrayTemporaries(const std::string& path);

// Creates folder and its missing parents. A new folder gets mode; an existing one loses any
// permission bits outside mode, so a secure folder that was loosened is tightened again. Parents
// get 0755 less the umask.
bool makeFolders(const std::string& folder, mode_t mode, std::string* error = nullptr);

// Moves a file that could not be parsed to "<path>.corrupt" (replacing an older one) so that the
// store can start afresh without destroying what may still be recovered by hand. Returns the new
// path, or empty if the rename failed.
std::string setAside(const std::string& path);

// Durable steps. What a caller is told is saved must be on the device, not only in the page
// cache, before it is told: a power cut keeps only what was synced. Each step below does its one
// system call, says whether it held (errno set when not), and is heard by the test observer in the
// order made, so that tests can check that a store synced its data and its folder before it
// answered. A folder whose file system cannot sync folders (EINVAL) counts as synced.
enum class DiskStep {
    SyncFile,        // fsync of a file's data and size
    SyncFolder,      // fsync of a folder: the entries made, renamed or removed in it
    SyncFileSystem,  // syncfs: everything written on the file system of a path
    Rename,          // rename(path, to)
    Exchange,        // the two names swapped at once (renameat2 RENAME_EXCHANGE)
};
bool syncDescriptor(int fd, const std::string& path);  // fsync(fd); path names it for the observer
bool syncFile(const std::string& path);
bool syncFolder(const std::string& folder);
bool syncFolderOf(const std::string& path);  // the folder that holds path's entry
bool syncFileSystemOf(const std::string& path);
bool renameEntry(const std::string& from, const std::string& to);
bool exchangeEntries(const std::string& a, const std::string& b);

// The folder that holds path's entry ("." for a bare name, "/" for an entry of the root).
std::string folderOfPath(const std::string& path);

// Tests only: hears every step above as it is made (to is empty but for Rename and Exchange).
// Called on the thread that made the step; an empty observer removes it.
using DiskStepObserver = std::function<void(DiskStep step, const std::string& path, const std::string& to)>;
void setDiskStepObserverForTesting(DiskStepObserver observer);

// Tests only: asked before each step above is made, with the step and its path (the first name
// of a Rename or Exchange). An errno it answers makes the step fail with that error, unmade and
// unheard, as a device that reports an I/O error would; 0 lets it be made. Empty to remove.
using DiskStepFault = std::function<int(DiskStep step, const std::string& path)>;
void setDiskStepFaultForTesting(DiskStepFault fault);

// Test hook: called with the temporary's path after it is fully written and synced and before it
// is renamed over the target (the moment a crash test kills the process). Empty to remove.
using AtomicWriteHook = std::function<void(const std::string& temporaryPath)>;
void setAtomicWriteHookForTesting(AtomicWriteHook hook);

// One line on stderr for the device layer. Never pass secrets here.
void logDevice(const std::string& message);

}  // namespace velto::port
