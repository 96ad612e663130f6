/*
 * Reads whole files under a size limit and replaces files through a temporary and a rename. The
 * write functions all end in writeFileAtomicallyIn, which creates the temporary, lets fill write
 * it, syncs it, calls the test hook, renames it over the target and syncs the folder. Syncs,
 * renames and exchanges pass through small step functions that first ask the fault slot whether to
 * fail and, once the step is made, tell the observer. Those two slots share one mutex and the
 * write hook has another; callbacks are fetched under the lock and called without it. Failures
 * come back as return values, with errno kept where a caller may need the cause.
 */
#include "port/device/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velto::port {

namespace {

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
AtomicWriteHook& hookSlot() {
    static AtomicWriteHook hook;
    return hook;
}

std::string errnoText(const char* what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}


std::string baseOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Each of six bytes picks one of 36 characters; the -1 leaves out the string's terminating zero. A
// byte of 255 gives 255 % 36 = 3, the letter d.
std::string randomSuffix() {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint8_t raw[6];
    if (getrandom(raw, sizeof raw, 0) != ssize_t(sizeof raw)) {
        // Only uniqueness matters here (O_EXCL retries on a clash), not secrecy.
        static std::atomic<uint64_t> counter{0};
        // The process id sits above the low 20 bits, which the counter fills first, so two
        // processes, or two calls in one, start from different values. The loop below takes the
        // lowest 48 bits, a byte at a time.
        uint64_t v = (uint64_t(getpid()) << 20) ^ counter.fetch_add(1);
        for (auto& b : raw) { b = uint8_t(v); v >>= 8; }
    }
    std::string s;
    for (uint8_t b : raw) s += kAlphabet[b % (sizeof kAlphabet - 1)];
    return s;
}

// The longest name a directory entry takes on Linux's file systems.
constexpr size_t kNameLimit = 255;
// Must equal the number of characters randomSuffix makes: the length sum in temporaryStem and the
// test in isAtomicTemporaryName both rely on it.
constexpr size_t kSuffixLength = 6;

// The name of path's temporaries without their random characters: path's own name, cut so that
// the whole name fits, followed by tag.
std::string temporaryStem(const std::string& path, const std::string& tag) {
    std::string base = baseOf(path);
    // With the tag ".tmp-" the room is 255 - 5 - 6 = 244 bytes, so a name of 250 bytes loses its
    // last 6. The comparison keeps a very long tag from wrapping the unsigned subtraction.
    const size_t room = kNameLimit > tag.size() + kSuffixLength ? kNameLimit - tag.size() - kSuffixLength : 0;
    if (base.size() > room) base.resize(room);
    return base + tag;
}

// write may take fewer bytes than asked, so the loop advances by what was taken until nothing is
// left. On failure errno is still that of write, and part of the data may already be in the file.
bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

std::mutex& stepMutex() {
    static std::mutex m;
    return m;
}
// Held by shared_ptr so that a thread can take its own reference under the lock and call the
// function after releasing it, even if another thread replaces the slot meanwhile.
std::shared_ptr<const DiskStepObserver>& stepSlot() {
    static std::shared_ptr<const DiskStepObserver> observer;
    return observer;
}

std::shared_ptr<const DiskStepFault>& faultSlot() {
    static std::shared_ptr<const DiskStepFault> fault;
    return fault;
}

// True when a test has this step fail: errno is then its error and the step is not made.
bool faulted(DiskStep step, const std::string& path) {
    std::shared_ptr<const DiskStepFault> fault;
    {
        std::lock_guard lock(stepMutex());
        fault = faultSlot();
    }
    if (!fault) return false;
    const int err = (*fault)(step, path);
    if (err == 0) return false;
    errno = err;
    return true;
}

// Called only after a step has succeeded, so the observer's record holds no failed steps.
void reportStep(DiskStep step, const std::string& path, const std::string& to = {}) {
    std::shared_ptr<const DiskStepObserver> observer;
    {
        std::lock_guard lock(stepMutex());
        observer = stepSlot();
    }
    if (observer) (*observer)(step, path, to);
}

// fsync of a descriptor opened on a folder or file; a file system that cannot sync the kind
// (EINVAL) has nothing more to write.
bool fsyncHeld(int fd) {
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        return errno == EINVAL;
    }
    return true;
}

// The extra flags decide what may be opened: O_DIRECTORY refuses anything but a folder, and
// O_NOFOLLOW refuses a symbolic link as the last component.
bool syncOpened(const std::string& path, int flags, DiskStep step) {
    if (faulted(step, path)) return false;
    const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsyncHeld(fd);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (!ok) {
        errno = err;
        return false;
    }
    reportStep(step, path);
    return true;
}

}  // namespace

FileRead readWholeFile(const std::string& path, uint64_t maxSize) {
    FileRead r;
    // O_NONBLOCK: a FIFO planted at the path must not stall the open; it is refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int err = errno;
        r.status = err == ENOENT ? FileStatus::NotFound : FileStatus::IoError;
        r.error = errnoText("cannot open", path, err);
        return r;
    }
    struct stat st {};
    // Asks the open descriptor and not the path, so the answer is about the very file that will be
    // read. The status stays at its default, IoError.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.error = "not a regular file: " + path;
        ::close(fd);
        return r;
    }
    if (uint64_t(st.st_size) > maxSize) {
        r.status = FileStatus::TooLarge;
        r.error = path + " is " + std::to_string(uint64_t(st.st_size)) + " bytes, over the limit of " +
                  std::to_string(maxSize);
        ::close(fd);
        return r;
    }
    // The size from fstat is only a first guess. The loop reads until read answers 0, and the
    // buffer is cut to the bytes received at the end, which also covers a file that shrank.
    r.bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (true) {
        if (got == r.bytes.size()) {
            // The file may have grown since fstat; read past the end to notice, within the limit.
            if (uint64_t(got) >= maxSize) {
                // The buffer already holds maxSize bytes, so one more byte tells a file of exactly
                // that size from a larger one.
                uint8_t probe;
                ssize_t n = ::read(fd, &probe, 1);
                if (n > 0) {
                    r.status = FileStatus::TooLarge;
                    r.error = path + " grew over the limit while being read";
                    r.bytes.clear();
                    ::close(fd);
                    return r;
                }
                break;
            }
            // Since got is below maxSize here, the buffer gains at least one byte; a read of zero
            // bytes would answer 0 and look like the end of the file. After 1000 bytes the buffer
            // grows to 6096, or to maxSize if that is less.
            r.bytes.resize(size_t(std::min<uint64_t>(maxSize, uint64_t(got) * 2 + 4096)));
        }
        ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            r.error = errnoText("cannot read", path, errno);
            r.bytes.clear();
            ::close(fd);
            return r;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    ::close(fd);
    r.bytes.resize(got);
    r.status = FileStatus::Ok;
    return r;
}

int createTemporaryBeside(const std::string& path, const std::string& tag, mode_t mode,
                          std::string* temporary, std::string* error) {
    // A bare name keeps an empty folder, so its temporary is a bare name too. The root already
    // ends in a slash and must not get a second: "a" gives "a.tmp-", "/a" gives "/a.tmp-" and
    // "x/a" gives "x/a.tmp-", each before the random characters.
    const std::string folder = path.find('/') == std::string::npos ? std::string() : folderOfPath(path);
    const std::string stem = (folder.empty() ? std::string() : folder == "/" ? folder : folder + "/") +
                             temporaryStem(path, tag);
    // Only a name clash is worth another try with new characters; any other error ends the loop at
    // once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temp = stem + randomSuffix();
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            if (temporary) *temporary = std::move(temp);
            return fd;
        }
        if (errno != EEXIST) {
            // Callers that tell causes apart (a full disk from a refusal) read errno.
            const int err = errno;
            setError(error, errnoText("cannot create", temp, err));
            errno = err;
            return -1;
        }
    }
    setError(error, "cannot find a free temporary name beside " + path);
    return -1;
}

bool writeFileAtomically(const std::string& path, const void* data, size_t size, mode_t mode,
                         std::string* error) {
    // fill runs before this call returns, so the lambda may hold data and size by reference.
    return writeFileAtomicallyFrom(
        path, [&](const AtomicWriter& write) { return write(static_cast<const uint8_t*>(data), size); }, mode,
        error);
}

bool writeFileAtomicallyFrom(const std::string& path, const std::function<bool(const AtomicWriter&)>& fill,
                             mode_t mode, std::string* error, bool sync) {
    return writeFileAtomicallyIn({}, path, fill, mode, error, sync);
}

bool writeFileAtomicallyIn(const std::string& temporaryFolder, const std::string& path,
                           const std::function<bool(const AtomicWriter&)>& fill, mode_t mode, std::string* error,
                           bool sync) {
    std::string temp;
    // The temporary is named after path's own name wherever it is made.
    const std::string beside = temporaryFolder.empty() ? path
                               : temporaryFolder.back() == '/' ? temporaryFolder + baseOf(path)
                                                                : temporaryFolder + "/" + baseOf(path);
    int fd = createTemporaryBeside(beside, ".tmp-", mode, &temp, error);
    if (fd < 0) return false;
    // Shared way out for failures up to and including the rename: closes the descriptor if it is
    // still open, removes the temporary and sets the message. errno is put back last because close
    // and unlink may change it. A null what stands for a refusal by fill, which leaves an empty
    // message.
    auto fail = [&](const char* what, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        setError(error, what ? errnoText(what, temp, err) : std::string());
        // Callers that tell causes apart (a full disk from a refusal) read errno.
        if (err != 0) errno = err;
        return false;
    };
    int writeError = 0;
    const bool filled = fill([&](const uint8_t* data, size_t size) {
        // After the first failed write, further pieces are refused, so nothing is written after a
        // gap and the first error is the one kept.
        if (writeError != 0) return false;
        if (writeAll(fd, data, size)) return true;
        writeError = errno;
        return false;
    });
    // Tested before filled, so a write error counts even when fill ignored the writer's false
    // answer and returned true.
    if (writeError != 0) return fail("cannot write", writeError);
    if (!filled) return fail(nullptr, 0);
    if (sync && !syncDescriptor(fd, temp)) return fail("cannot sync", errno);
    // Some file systems report a write error only at close, so its result counts. Linux releases
    // the descriptor even when close fails, and its number may at once belong to another thread's
    // file; setting fd to -1 on both paths keeps fail from closing it again.
    if (::close(fd) != 0) {
        fd = -1;
        return fail("cannot close", errno);
    }
    fd = -1;

    AtomicWriteHook hook;
    {
        std::lock_guard lock(hookMutex());
        // Copied under the lock and called outside it, so a hook may itself set or remove the hook
        // without deadlock.
        hook = hookSlot();
    }
    if (hook) hook(temp);

    if (!renameEntry(temp, path)) return fail("cannot rename", errno);
    // The new name is in place for every reader; only a failed folder sync leaves it short of the
    // device, and the caller then hears that it was not saved.
    if (sync && !syncFolderOf(path)) {
        // Does not go through fail, because the temporary has already become path and there is
        // nothing left to remove.
        setError(error, errnoText("cannot sync the folder of", path, errno));
        return false;
    }
    return true;
}

bool isAtomicTemporaryName(std::string_view name) {
    constexpr std::string_view kTag = ".tmp-";
    // Everything is measured from the end of the name: "a.plist.tmp-x9k2b7" has the suffix
    // "x9k2b7" with ".tmp-" just before it. The shortest match is 5 + 6 = 11 characters, with
    // nothing in front of the tag.
    if (name.size() < kTag.size() + kSuffixLength) return false;
    const std::string_view suffix = name.substr(name.size() - kSuffixLength);
    if (name.substr(name.size() - kSuffixLength - kTag.size(), kTag.size()) != kTag) return false;
    for (char c : suffix)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Must not run while a write to the same path is under way: it would delete the live temporary and
// the rename would then fail. It looks only in path's own folder, so temporaries made in a
// separate temporaryFolder are not found.
void removeStrayTemporaries(const std::string& path) {
    const std::string folder = folderOfPath(path);
    // Built by the same function that names the temporaries, so names that were shortened match as
    // well.
    const std::string prefix = temporaryStem(path, ".tmp-");
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        // A longer name with this prefix is removed whatever its ending, so such names must not be
        // used for lasting files in this folder. A name equal to the prefix is kept.
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) {
            ::unlinkat(::dirfd(dir), e->d_name, 0);
        }
    }
    ::closedir(dir);
}

bool makeFolders(const std::string& folder, mode_t mode, std::string* error) {
    if (folder.empty()) {
        setError(error, "empty folder path");
        return false;
    }
    // Walk down from the root, creating each missing component.
    size_t pos = folder[0] == '/' ? 1 : 0;
    // For "/a/b" the first round makes "/a" and the second "/a/b", which reaches the end of the
    // text and so gets mode.
    while (pos <= folder.size()) {
        size_t next = folder.find('/', pos);
        if (next == std::string::npos) next = folder.size();
        std::string part = folder.substr(0, next);
        bool last = next >= folder.size();
        // A doubled or trailing slash gives an empty component, which is skipped.
        if (!part.empty() && next > pos) {
            // EEXIST is accepted for any kind of entry, so the stat after the loop is what makes
            // sure that the path is a folder.
            if (::mkdir(part.c_str(), last ? mode : 0755) != 0 && errno != EEXIST) {
                setError(error, errnoText("cannot create folder", part, errno));
                return false;
            }
        }
        pos = next + 1;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        setError(error, "not a folder: " + folder);
        return false;
    }
    const mode_t current = st.st_mode & 07777;
    // Bits are only taken away, never added: with mode 0700, a folder at 0755 has 0055 too many
    // and becomes 0700, while one at 0500 is left alone.
    if ((current & ~mode) != 0 && ::chmod(folder.c_str(), current & mode) != 0) {
        setError(error, errnoText("cannot set the mode of", folder, errno));
        return false;
    }
    return true;
}

std::string setAside(const std::string& path) {
    std::string aside = path + ".corrupt";
    if (!renameEntry(path, aside)) return {};
    // The result is not used: the move has been made, and the caller needs the new name even if
    // the sync failed.
    syncFolderOf(path);
    return aside;
}

std::string folderOfPath(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Does not close fd, which stays the caller's.
bool syncDescriptor(int fd, const std::string& path) {
    if (faulted(DiskStep::SyncFile, path)) return false;
    if (!fsyncHeld(fd)) return false;
    reportStep(DiskStep::SyncFile, path);
    return true;
}

bool syncFile(const std::string& path) { return syncOpened(path, O_NOFOLLOW, DiskStep::SyncFile); }

bool syncFolder(const std::string& folder) { return syncOpened(folder, O_DIRECTORY, DiskStep::SyncFolder); }

bool syncFolderOf(const std::string& path) { return syncFolder(folderOfPath(path)); }

bool syncFileSystemOf(const std::string& path) {
    if (faulted(DiskStep::SyncFileSystem, path)) return false;
    // syncfs works on the file system that holds the opened entry, so a file or folder anywhere on
    // it will serve as path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::syncfs(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) {
        errno = err;
        return false;
    }
    reportStep(DiskStep::SyncFileSystem, path);
    return true;
}

bool renameEntry(const std::string& from, const std::string& to) {
    if (faulted(DiskStep::Rename, from)) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    reportStep(DiskStep::Rename, from, to);
    return true;
}

bool exchangeEntries(const std::string& a, const std::string& b) {
    if (faulted(DiskStep::Exchange, a)) return false;
    // Both names must exist. The swap is a single step, so at no moment is either name absent.
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return false;
    reportStep(DiskStep::Exchange, a, b);
    return true;
}

void setDiskStepObserverForTesting(DiskStepObserver observer) {
    std::lock_guard lock(stepMutex());
    // An empty function is stored as null, so reportStep needs to test only the pointer. A step
    // under way on another thread may still call the previous observer after this returns, as it
    // holds its own reference.
    stepSlot() = observer ? std::make_shared<const DiskStepObserver>(std::move(observer)) : nullptr;
}

void setDiskStepFaultForTesting(DiskStepFault fault) {
    std::lock_guard lock(stepMutex());
    faultSlot() = fault ? std::make_shared<const DiskStepFault>(std::move(fault)) : nullptr;
}

void setAtomicWriteHookForTesting(AtomicWriteHook hook) {
    std::lock_guard lock(hookMutex());
    hookSlot() = std::move(hook);
}

void logDevice(const std::string& message) {
    std::string line = "[velto.device] " + message + "\n";
    // One write so that lines from several threads do not interleave.
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

}  // namespace velto::port
