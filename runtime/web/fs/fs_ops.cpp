// The fs operations: one task per script call, run at once on the script thread (async false) or
// on a worker of the async task pool with its result delivered in a later frame's drain. A task
// copies its arguments when it is made, resolves its paths in run(), touches files only at real
// paths the resolver accepted, and calls the callback's "onSuccess" / "onError" only in
// deliver(), on the script thread.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "port/device/files.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/files/zip_archive.h"
#include "runtime/core/logger.h"
#include "runtime/core/script/bound_object.h"
#include "runtime/core/script/class_registry.h"
#include "runtime/core/script/js_util.h"
#include "runtime/core/script/script_args.h"
#include "runtime/core/script/script_value.h"
#include "runtime/core/util/async_task.h"
#include "runtime/core/util/json_writer.h"
#include "runtime/web/fs/file_system.h"

namespace velto {

namespace {

// The area roots themselves are never moved or removed by a script: the areas would be gone
// until the next start.
bool isAreaRoot(const FsPath& path) {
    // An Invalid path belongs to no area, so there is no root to compare it with. Callers refuse
    // that kind through their own tests.
    if (path.kind == FsPathKind::Invalid) return false;
    // Trailing slashes are cut from both sides before comparing, so "/d/user/" and "/d/user" count
    // as the same directory. The size test leaves a lone "/" as it is, so neither string can
    // become empty here.
    std::string real = path.realPath;
    while (real.size() > 1 && real.back() == '/') real.pop_back();
    std::string root = FileSystem::rootOf(path.kind);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return real == root;
}

// The entries of a directory other than "." and "..", in listing order; false when it cannot be
// opened. Every one is the game's: the runtime's write temporaries are made outside the areas.
bool listDirectory(const std::string& realPath, std::vector<std::string>& names) {
    DIR* dir = ::opendir(realPath.c_str());
    if (!dir) return false;
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // Names are appended, so the caller passes an empty vector. The copy is needed because
        // readdir may reuse the entry's storage on its next call.
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return true;
}

// A path through a symbolic link that leads out of its area: every operation refuses it as a
// matter of permission, before looking at what is there.
bool leavesArea(const FsPath& path, int32_t& code) {
    // The code is written only when the answer is true. A caller can therefore pass its code_
    // directly and return on true, and code_ keeps kFsOk for the checks that follow.
    if (!path.leavesArea) return false;
    code = kFsPermissionDenied;
    return true;
}

// Syncs the bytes of the file at realPath (a link inside the area followed, as every operation
// follows it).
bool syncFileData(const std::string& realPath) {
    // Read-only access is enough, since nothing is written through this descriptor. O_CLOEXEC
    // keeps it from being inherited by a program started from another thread in the meantime.
    const int fd = ::open(realPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = port::syncDescriptor(fd, realPath);
    ::close(fd);
    return synced;
}

// The JSON object a script receives for one file or directory. FsStatTask uses it both for a
// single answer and for each entry of a listing, so a key changed here changes both.
std::string statusText(const FsStat& s) {
    JsonObject o;
    o.add("mode", int64_t(s.mode));
    o.add("size", s.size);
    o.add("lastAccessedTime", s.lastAccessedTime);
    o.add("lastModifiedTime", s.lastModifiedTime);
    return o.text();
}

// Builds a script path in the cache area, not a disk path: the result still has to go through
// FileSystem::resolvePath before a file is touched. The separating slash is added here, so name is
// taken relative to the cache root.
std::string cachePathOf(std::string_view name) {
    return std::string(kFsScheme) + std::string(kFsCacheHost) + "/" + std::string(name);
}

// ---- tasks ---------------------------------------------------------------------------------

class FsTask {
public:
    // The task holds its own reference to the callback, which keeps the object alive while the
    // work waits or runs on a worker.
    explicit FsTask(ObjectRef<BoundObject> callback) : callback_(std::move(callback)) {}
    // submit() deletes tasks through FsTask pointers, so the destructor has to be virtual for the
    // paths and buffers of the derived tasks to be freed.
    virtual ~FsTask() = default;
    // A task has one owner at a time and travels through the pool as a raw pointer, so a copy
    // would have no place in that handover.
    FsTask(const FsTask&) = delete;
    FsTask& operator=(const FsTask&) = delete;

    // On the script thread: code 0 calls "onSuccess" without arguments, any other "onError"
    // with the code.
    virtual void deliver() {
        // This suits the operations that have nothing to hand back. Tasks with a result override
        // deliver() and must test code_ themselves before they call success().
        if (code_ == kFsOk) {
            success(0, nullptr);
        } else {
            error();
        }
    }
    // The work, on whichever thread the task was submitted to; never calls script code.
    virtual void run() = 0;

protected:
    // args points at values owned by the caller, in practice locals of deliver(), so they have to
    // outlive this call.
    void success(size_t count, const ScriptValue* args) {
        if (callback_)
            BoundObject::callEvent(callback_.get(), kIgnoreResult, InternedNames::kOnSuccess, count, args).release();
    }
    // Reads code_ at the time of the call, so an override that finds its failure only in deliver()
    // sets code_ first, as FsSavedFileListTask does.
    void error() {
        ScriptValue code = ScriptValue::number(code_);
        if (callback_)
            BoundObject::callEvent(callback_.get(), kIgnoreResult, InternedNames::kOnError, 1, &code).release();
    }

    ObjectRef<BoundObject> callback_;
    // The outcome handed from run() to deliver(). It starts as kFsOk, so a run() that returns
    // without setting it reports success; every failing branch has to assign a code.
    int32_t code_ = kFsOk;
};

// Tests only that something is there; permissions and mode are not looked at.
class FsAccessTask final : public FsTask {
public:
    FsAccessTask(ObjectRef<BoundObject> cb, std::string path) : FsTask(std::move(cb)), path_(std::move(path)) {}
    void run() override {
        const FsPath p = FileSystem::resolvePath(path_);
        if (leavesArea(p, code_)) return;
        // Both questions are needed, because exists() can be false for a directory. The path fails
        // only when it is neither a file nor a directory.
        if (!FileSystem::exists(p) && !FileSystem::isDirectory(p)) code_ = kFsNoEntry;
    }

private:
    std::string path_;
};

// Adds bytes to the end of a file that is already there. A missing file is an error here and is
// not created, unlike in FsWriteFileTask.
class FsAppendFileTask final : public FsTask {
public:
    FsAppendFileTask(ObjectRef<BoundObject> cb, std::string path, ByteBuffer data)
        : FsTask(std::move(cb)), path_(std::move(path)), data_(std::move(data)) {}
    void run() override {
        const FsPath p = FileSystem::resolvePath(path_);
        if (leavesArea(p, code_)) return;
        // Directories are sorted out first so that they get their own code; after the exists()
        // test below they could pass for a missing entry.
        if (FileSystem::isDirectory(p)) {
            code_ = kFsIsDirectory;
        } else if (!FileSystem::exists(p)) {
            code_ = kFsNoEntry;
        } else if (const int err = FileSystem::appendBytes(p.realPath, data_.data(), data_.size())) {
            // appendBytes returns 0 on success and otherwise an errno value, which is turned into
            // a script code here.
            code_ = fsWriteFailureCode(err);
        }
    }

private:
    std::string path_;
    ByteBuffer data_;
};

// Replaces the whole content of a file with the given bytes; whatever the file held before is not
// kept.
class FsWriteFileTask final : public FsTask {
public:
    FsWriteFileTask(ObjectRef<BoundObject> cb, std::string path, ByteBuffer data)
        : FsTask(std::move(cb)), path_(std::move(path)), data_(std::move(data)) {}
    void run() override {
        const FsPath p = FileSystem::resolvePath(path_);
        if (leavesArea(p, code_)) return;
        // replaceFile reports failure as false and leaves the cause in errno. The code is taken
        // from errno straight after it, and a call put between the two could overwrite the cause.
        if (p.kind == FsPathKind::Invalid)
            code_ = kFsPermissionDenied;
        else if (!FileSystem::replaceFile(p.realPath, data_.data(), data_.size()))
            code_ = fsWriteFailureCode(errno);
    }

private:
    std::string path_;
    ByteBuffer data_;
};

// Creates a directory in the user area. The order of the tests decides the code when several
// things are wrong: area first, then a missing parent, then an existing entry, then the creation
// itself.
class FsMkdirTask final : public FsTask {
public:
    FsMkdirTask(ObjectRef<BoundObject> cb, bool recursive, std::string path)
        : FsTask(std::move(cb)), recursive_(recursive), path_(std::move(path)) {}
    void run() override {
        const FsPath p = FileSystem::resolvePath(path_);
        if (leavesArea(p, code_)) return;
        if (p.kind != FsPathKind::User) {
            // Since this branch has turned away the other areas, the tests below may ask FileUtils
            // about the real path directly.
            code_ = kFsPermissionDenied;
        } else if (!recursive_ && !FileUtils::isDirectoryExist(FileSystem::parentDirectory(p.realPath))) {
            // Only a non-recursive call insists on the parent. For "a/b/c" with "a/b" missing it
            // stops here, while a recursive call goes on and leaves the parents to makeDirectory.
            code_ = kFsNoEntry;
        } else if (FileUtils::isFileExist(p.realPath) || FileUtils::isDirectoryExist(p.realPath)) {
            // An existing entry is an error even for a recursive call, and a plain file of that
            // name counts as much as a directory.
            code_ = kFsAlreadyExists;
        } else if (const int err = FileSystem::makeDirectory(p.realPath)) {
            code_ = fsWriteFailureCode(err);
        }
    }

private:
    bool recursive_;
    std::string path_;
};

// Removes a directory of the user area, with its content if recursive is set. Existence is tested
// before the area, so a missing directory gives kFsNoEntry wherever the path points.
class FsRmdirTask final : public FsTask {
public:
    FsRmdirTask(ObjectRef<BoundObject> cb, bool recursive, std::string path)
        : FsTask(std::move(cb)), recursive_(recursive), path_(std::move(path)) {}
    void run() override {
        const FsPath p = FileSystem::resolvePath(path_);
        if (leavesArea(p, code_)) return;
        if (!FileSystem::isDirectory(p)) {
            code_ = kFsNoEntry;
        } else if (p.kind != FsPathKind::User || isAreaRoot(p)) {
            code_ = kFsPermissionDenied;
        } else if (!FileSystem::removePath(p.realPath, recursive_)) {
            code_ = kFsDirectoryNotEmpty;
        } else if (const int err = FileSystem::keepRemoval(p.realPath)) {
            // keepRemoval runs only once the removal has succeeded. A failure reported from here
            // therefore concerns an entry that is already gone from its directory, and a second
            // call would answer kFsNoEntry.
            code_ = fsWriteFailureCode(err);
        }
    }

private:
    bool recursive_;
    std::string path_;
};

// Lists a directory of the user area as the text of a JSON array. The script gets one string and
// has to parse it.
class FsReadDirTask final : public FsTask {
public:
    FsReadDirTask(ObjectRef<BoundObject> cb, std::string path) : FsTask(std::move(cb)), path_(std::move(path)) {}
    void run() override {
        const FsPath p = FileSystem::resolvePath(path_);
        if (leavesArea(p, code_)) return;
        std::vector<std::string> names;
        if (!FileSystem::isDirectory(p)) {
            // A path that is no directory gets one of two codes: kFsNotDirectory if a file lies
            // there, kFsNoEntry if nothing does.
            code_ = FileSystem::exists(p) ? kFsNotDirectory : kFsNoEntry;
        } else if (p.kind != FsPathKind::User) {
            // The directory exists at this point, but only the user area may be listed.
            code_ = kFsPermissionDenied;
        } else if (!listDirectory(p.realPath, names)) {
            code_ = kFsNoEntry;
        } else {
            // Names a and b become ["a","b"], and an empty directory becomes []. Each name goes
            // through jsonQuote because a file name may itself contain quotes or backslashes.
            result_ = "[";
            for (size_t i = 0; i < names.size(); ++i) {
                if (i) result_ += ',';
                result_ += jsonQuote(names[i]);
            }
            result_ += ']';
        }
    }
    void deliver() override {
        if (code_ != kFsOk) return error();
        // The script value is created here and not in run(), which may be on a worker where script
        // values must not be touched.
        ScriptValue text = ScriptValue::fromString(std::string_view(result_));
        success(1, &text);
    }

private:
    std::string path_;
    std::string result_;
};

// Reads a whole file into memory and delivers it as an ArrayBuffer when encoding_ is 1, and as
// text for every other value.
class FsReadFileTask final : public FsTask {
public:
    FsReadFileTask(ObjectRef<BoundObject> cb, std::string path, int32_t encoding)
        : FsTask(std::move(cb)), path_(std::move(path)), encoding_(encoding) {}
    void run() override {
        const FsPath p = FileSystem::resolvePath(path_);
        if (leavesArea(p, code_)) return;
        // A directory that exists() does not report ends here too, as kFsNoEntry; there is no
        // separate code for it as there is in FsAppendFileTask.
        if (!FileSystem::exists(p)) {
            code_ = kFsNoEntry;
            return;
        }
        // A package entry that cannot be read is a failed read (the package list logged why),
        // never an empty file.
        bool damaged = false;
        // The flag is true when the script wants bytes; copying and unzipping pass true as well,
        // since they need the content exactly as stored.
        data_ = FileSystem::readBytes(p, encoding_ == 1, &damaged);
        if (damaged) code_ = kFsPermissionDenied;
    }
    void deliver() override {
        if (code_ != kFsOk) return error();
        ScriptValue value;
        if (encoding_ == 1) {
            // An empty file stays a success in this branch and gives a buffer of length 0.
            value = ScriptValue::fromTypedData(ScriptValueType::ArrayBuffer, data_.data(), data_.size());
        } else if (data_.isEmpty()) {
            // Empty data is split off before the branch below, because strnlen must not be given a
            // null pointer.
            value = ScriptValue::fromString(nullptr);
        } else {
            const char* text = reinterpret_cast<const char*>(data_.data());
            // Text ends at the first zero byte, or at the end of the data if there is none. Five
            // bytes "ab", 0, "cd" are delivered as "ab". The size limit matters, as the buffer is
            // not known to be terminated.
            value = ScriptValue::fromBytes(text, strnlen(text, size_t(data_.size())));
        }
        success(1, &value);
    }

private:
    std::string path_;
    int32_t encoding_;
    ByteBuffer data_;
};

// Moves a file or a directory to a path in the user area. Both paths are resolved first, and a
// link leading out of an area on either side stops the task before anything is looked at.
class FsRenameTask final : public FsTask {
public:
    FsRenameTask(ObjectRef<BoundObject> cb, std::string from, std::string to)
        : FsTask(std::move(cb)), from_(std::move(from)), to_(std::move(to)) {}
    void run() override {
        const FsPath from = FileSystem::resolvePath(from_);
        const FsPath to = FileSystem::resolvePath(to_);
        if (leavesArea(from, code_) || leavesArea(to, code_)) return;
        if (!FileSystem::exists(from) && !FileSystem::isDirectory(from)) {
            // The source is tested before the target's area, so a missing source gives kFsNoEntry
            // even if the target would have been refused.
            code_ = kFsNoEntry;
        } else if (to.kind != FsPathKind::User || isAreaRoot(from) || isAreaRoot(to)) {
            // Neither end may be an area root: moving the root away would take the area with it,
            // and moving onto it would replace it.
            code_ = kFsPermissionDenied;
        } else if (const int err = FileSystem::moveEntry(from.realPath, to.realPath)) {
            code_ = fsWriteFailureCode(err);
        }
    }

private:
    std::string from_;
    std::string to_;
};

// Moves a finished file out of the temporary area, either to a user path the script names or into
// the cache area. The script gets back the path under which the file now lies.
class FsSaveFileTask final : public FsTask {
public:
    FsSaveFileTask(ObjectRef<BoundObject> cb, std::string tempPath, std::string filePath)
        : FsTask(std::move(cb)), tempPath_(std::move(tempPath)), filePath_(std::move(filePath)) {}
    void run() override {
        const FsPath temp = FileSystem::resolvePath(tempPath_);
        if (leavesArea(temp, code_)) return;
        if (!FileSystem::exists(temp)) {
            code_ = kFsFileNotExist;
            return;
        }
        // Only files of the temporary area can be saved. Anything else would let this call move
        // files that belong to another area.
        if (temp.kind != FsPathKind::Tmp) {
            code_ = kFsPermissionDenied;
            return;
        }
        // A saved file is on the device before the game hears so: its bytes (a download's are
        // not synced as they come), then its new name.
        const bool synced = syncFileData(temp.realPath);
        // The result of the sync is held back until a move is due, so a refused target is reported
        // by its own code. A file that did not sync is not moved.
        if (!filePath_.empty()) {
            const FsPath target = FileSystem::resolvePath(filePath_);
            if (leavesArea(target, code_)) return;
            if (target.kind == FsPathKind::User) {
                // With a user target filePath_ stays as the script gave it, and deliver() hands
                // that same string back.
                if (!synced || FileSystem::moveEntry(temp.realPath, target.realPath) != 0) code_ = kFsPermissionDenied;
                return;
            }
            // A cache target falls through to the code below, which an empty filePath_ also
            // reaches. The name in the cache is then derived from the temporary path, not from the
            // path given.
            if (target.kind != FsPathKind::Cache) {
                code_ = kFsPermissionDenied;
                return;
            }
        }
        const std::string tmpRoot = FileSystem::tmpRoot();
        // Keeps the part of the path below the temporary root: with root "/d/tmp/" the file
        // "/d/tmp/s/a.bin" gives "s/a.bin". This relies on the real path of a Tmp file starting
        // with tmpRoot. filePath_ is overwritten because deliver() returns it.
        filePath_ = cachePathOf(std::string_view(temp.realPath).substr(tmpRoot.size()));
        const FsPath saved = FileSystem::resolvePath(filePath_);
        // The three conditions are tested from left to right, so the move is not tried unless the
        // sync worked and the new path really resolved into the cache. Failures here give
        // kFsNoEntry, those of a user target kFsPermissionDenied.
        if (!synced || saved.kind != FsPathKind::Cache || FileSystem::moveEntry(temp.realPath, saved.realPath) != 0)
            code_ = kFsNoEntry;
    }
    void deliver() override {
        if (code_ != kFsOk) return error();
        ScriptValue path = ScriptValue::fromString(std::string_view(filePath_));
        success(1, &path);
    }

private:
    std::string tempPath_;
    std::string filePath_;
};

// Answers with the status of one path, or, for a recursive call in the user area, with the status
// of each entry directly inside a directory. It does not descend into subdirectories.
class FsStatTask final : public FsTask {
public:
    FsStatTask(ObjectRef<BoundObject> cb, std::string path, bool recursive)
        : FsTask(std::move(cb)), path_(std::move(path)), recursive_(recursive) {}
    void run() override {
        const FsPath p = FileSystem::resolvePath(path_);
        if (leavesArea(p, code_)) return;
        // Outside the user area the recursive flag has no effect: the script gets a single status,
        // and listing_ stays false to tell it so.
        if (!recursive_ || p.kind != FsPathKind::User) {
            std::optional<FsStat> s = FileSystem::statPath(p);
            if (!s) {
                code_ = kFsNoEntry;
            } else {
                result_ = statusText(*s);
            }
            return;
        }
        std::vector<std::string> names;
        if (!listDirectory(p.realPath, names)) {
            code_ = kFsNoEntry;
            return;
        }
        listing_ = true;
        // The listing is one flat array of names and statuses in turn, closed by the directory
        // itself under the name "/". A directory holding only a.txt gives
        // ["a.txt",{...},"/",{...}].
        result_ = "[";
        for (const std::string& name : names) {
            // Each entry is resolved from its script path again, not joined to the real path, so
            // the resolver judges it like any path a script passes in.
            std::optional<FsStat> s = FileSystem::statPath(FileSystem::resolvePath(path_ + "/" + name));
            // An entry without a status, for instance one deleted since the listing was read, is
            // left out together with its name so that the pairs stay aligned.
            if (!s) continue;
            // The comma after each pair is valid because the "/" pair always follows.
            result_ += jsonQuote(name) + "," + statusText(*s) + ",";
        }
        std::optional<FsStat> own = FileSystem::statPath(p);
        result_ += "\"/\",";
        // null fills the place of a missing status, which keeps the array well formed and its
        // length even.
        result_ += own ? statusText(*own) : std::string("null");
        result_ += "]";
    }
    void deliver() override {
        if (code_ != kFsOk) return error();
        // The second argument tells the script which of the two shapes the text has: true for the
        // array, false for a single status object.
        ScriptValue args[2] = {ScriptValue::fromString(std::string_view(result_)), ScriptValue::boolean(listing_)};
        success(2, args);
    }

private:
    std::string result_;
    std::string path_;
    bool recursive_;
    bool listing_ = false;
};

// Deletes one file. Directories are left to FsRmdirTask.
class FsUnlinkTask final : public FsTask {
public:
    FsUnlinkTask(ObjectRef<BoundObject> cb, std::string path) : FsTask(std::move(cb)), path_(std::move(path)) {}
    void run() override {
        const FsPath p = FileSystem::resolvePath(path_);
        if (leavesArea(p, code_)) return;
        if (!FileSystem::exists(p)) {
            // A directory gets kFsNotPermitted, so a script can tell the wrong kind of entry from
            // a missing one.
            code_ = FileSystem::isDirectory(p) ? kFsNotPermitted : kFsNoEntry;
        } else if (p.kind == FsPathKind::Package || p.kind == FsPathKind::Invalid ||
                   !FileUtils::removeFile(p.realPath)) {
            // The conditions are tested in order, so removeFile is never called for a Package or
            // Invalid path; all three cases share this code.
            code_ = kFsPermissionDenied;
        } else if (const int err = FileSystem::keepRemoval(p.realPath)) {
            code_ = fsWriteFailureCode(err);
        }
    }

private:
    std::string path_;
};

// Describes the entries directly inside the cache area, where FsSaveFileTask puts files without a
// user target, as the text of a JSON array of records.
class FsSavedFileListTask final : public FsTask {
public:
    explicit FsSavedFileListTask(ObjectRef<BoundObject> cb) : FsTask(std::move(cb)) {}
    void run() override {
        std::vector<std::string> names;
        const std::string root = FileSystem::cacheRoot();
        // Returning here leaves result_ empty, which deliver() reads as failure. A cache without
        // entries still succeeds, since its text is "[]" and not empty.
        if (root.empty() || !listDirectory(root, names)) return;
        std::string records;
        for (const std::string& name : names) {
            // The record carries the script path, which can be passed straight to removeSavedFile
            // or readFile.
            const std::string path = cachePathOf(name);
            std::optional<FsStat> s = FileSystem::statPath(FileSystem::resolvePath(path));
            if (!s) continue;
            JsonObject record;
            record.add("filePath", path);
            record.add("size", s->size);
            record.add("createTime", s->lastAccessedTime);
            // The separator is put before every record but the first. Testing records instead of a
            // loop index keeps this right when entries are skipped above.
            if (!records.empty()) records += ',';
            records += record.text();
        }
        result_ = "[" + records + "]";
    }
    void deliver() override {
        if (result_.empty()) {
            code_ = kFsNoEntry;
            return error();
        }
        ScriptValue text = ScriptValue::fromString(std::string_view(result_));
        success(1, &text);
    }

private:
    std::string result_;
};

// Deletes a file of the cache area only; a path in any other area is answered as if the file did
// not exist.
class FsRemoveSavedFileTask final : public FsTask {
public:
    FsRemoveSavedFileTask(ObjectRef<BoundObject> cb, std::string path)
        : FsTask(std::move(cb)), path_(std::move(path)) {}
    void run() override {
        const FsPath p = FileSystem::resolvePath(path_);
        if (leavesArea(p, code_)) return;
        // Wrong area, missing file and failed removal share one code. The order matters:
        // removeFile is reached only for an existing file in the cache.
        if (p.kind != FsPathKind::Cache || !FileSystem::exists(p) || !FileUtils::removeFile(p.realPath))
            code_ = kFsFileNotExist;
        else if (const int err = FileSystem::keepRemoval(p.realPath))
            code_ = fsWriteFailureCode(err);
    }

private:
    std::string path_;
};

// Copies a file into the user area by reading it whole and writing it out again. This also works
// for a source in the package, which readBytes can read; the price is that the whole content is in
// memory at once.
class FsCopyFileTask final : public FsTask {
public:
    FsCopyFileTask(ObjectRef<BoundObject> cb, std::string from, std::string to)
        : FsTask(std::move(cb)), from_(std::move(from)), to_(std::move(to)) {}
    void run() override {
        const FsPath from = FileSystem::resolvePath(from_);
        const FsPath to = FileSystem::resolvePath(to_);
        if (leavesArea(from, code_) || leavesArea(to, code_)) return;
        if (!FileSystem::exists(from)) {
            code_ = kFsNoEntry;
        } else if (to.kind != FsPathKind::User) {
            // The target's folder has to be there already; unlike a recursive mkdir, a copy does
            // not create it. The parent is taken from the script path and resolved, whereas
            // FsMkdirTask takes it from the real path.
            code_ = kFsPermissionDenied;
        } else if (!FileSystem::isDirectory(FileSystem::resolvePath(FileSystem::parentDirectory(to_)))) {
            code_ = kFsNoEntry;
        } else {
            // A package entry that cannot be read copies as nothing: no empty file stands for it.
            bool damaged = false;
            ByteBuffer bytes = FileSystem::readBytes(from, true, &damaged);
            if (damaged)
                code_ = kFsPermissionDenied;
            else if (!FileSystem::replaceFile(to.realPath, bytes.data(), bytes.size()))
                code_ = fsWriteFailureCode(errno);
        }
    }

private:
    std::string from_;
    std::string to_;
};

// Every refusal is one ERROR line with its cause: an archive that does not extract is otherwise
// only a code to the game.
class FsUnzipTask final : public FsTask {
public:
    // Extracts an archive into an existing folder of the user area. run() changes target_, and
    // logs through refuse().
    FsUnzipTask(ObjectRef<BoundObject> cb, std::string archive, std::string target)
        : FsTask(std::move(cb)), archive_(std::move(archive)), target_(std::move(target)) {}
    void run() override {
        // Kept because target_ may get a slash below, and the log should show the path as the
        // script passed it.
        const std::string given = target_;
        // Sets the code and logs in one step, so that no refusal goes without its line. It returns
        // nothing, which is why "return refuse(...)" can end run(). It captures locals by
        // reference and must not outlive this call.
        auto refuse = [&](int32_t code, const std::string& cause) {
            code_ = code;
            nativeLog(LogError, "unzipFile(%s, %s) refused: %s", FileUtils::printableName(archive_).c_str(),
                      FileUtils::printableName(given).c_str(), cause.c_str());
        };
        const FsPath archive = FileSystem::resolvePath(archive_);
        if (archive.leavesArea)
            return refuse(kFsPermissionDenied, "the archive's path passes a symbolic link that leads out of its area");
        if (!FileSystem::exists(archive)) return refuse(kFsNoEntry, "there is no such archive");
        // Makes the target read as a folder: "x/y" becomes "x/y/", and a path already ending in a
        // slash is left alone.
        if (target_.empty() || target_.back() != '/') target_ += '/';
        const FsPath target = FileSystem::resolvePath(target_);
        if (target.leavesArea)
            return refuse(kFsPermissionDenied, "the target's path passes a symbolic link that leads out of its area");
        if (target.kind != FsPathKind::User)
            return refuse(kFsPermissionDenied, "the target is not in the user area");
        if (!FileSystem::isDirectory(target)) return refuse(kFsNoEntry, "the target is not a folder");

        // An archive on disk is read where it lies; one in the game package is read out of it
        // (whole, as every package entry), and the reader points into those bytes.
        ByteBuffer bytes;
        // Declared after bytes on purpose: locals are destroyed in reverse order, so the reader is
        // gone before the memory it points into. Swapping the two would leave it pointing at freed
        // bytes for a moment.
        ZipReader reader;
        ZipReader::Fault fault;
        bool opened = false;
        if (archive.kind == FsPathKind::Package) {
            bool damaged = false;
            bytes = FileSystem::readBytes(archive, true, &damaged);
            if (damaged)
                return refuse(kFsPermissionDenied, "the archive cannot be read from the game package");
            // Empty bytes are never given to the reader, so it sets no reason for them; the line
            // after this supplies one, and the log then says "the archive is empty".
            opened = !bytes.isEmpty() &&
                     reader.openFromMemory(bytes.data(), bytes.size(), &fault, FileSystem::kUnzipMaxEntries);
            if (bytes.isEmpty()) fault.reason = "is empty";
        } else {
            // The same limit on the number of entries applies to archives on disk and in memory.
            opened = reader.open(archive.realPath, &fault, FileSystem::kUnzipMaxEntries);
        }
        if (!opened) return refuse(kFsPermissionDenied, "the archive " + fault.reason);
        std::string why;
        int writeError = 0;
        // A non-zero writeError means the device failed, and it is translated like any other write
        // failure. If it is still 0, the refusal came from something other than a write and is
        // given as kFsPermissionDenied, with why as its text.
        if (!FileSystem::extractArchive(reader, target.realPath, FileSystem::rootOf(FsPathKind::User), &why,
                                        &writeError))
            refuse(writeError != 0 ? fsWriteFailureCode(writeError) : kFsPermissionDenied, why);
    }

private:
    std::string archive_;
    std::string target_;
};

// ---- submission ----------------------------------------------------------------------------

void submit(std::unique_ptr<FsTask> task, bool async) {
    // Without async the callback has already been called when the script's own call returns.
    if (!async) {
        task->run();
        task->deliver();
        return;
    }
    // From here the pool holds the only pointer to the task. The first and the last function
    // passed to it both delete the task, so only one of them may run for a given task, and the
    // work must be over by then.
    FsTask* raw = task.release();
    AsyncTaskPool::post(
        [](void* t) {
            // Takes ownership before delivering, so the task is freed when this function ends. Its
            // reference to the callback is then dropped on the script thread as well.
            std::unique_ptr<FsTask> done(static_cast<FsTask*>(t));
            done->deliver();
        },
        raw, [raw] { raw->run(); }, [](void* t) { delete static_cast<FsTask*>(t); });
}

// Creates the task and submits it. The members are passed on in the order of the task's
// constructor, after the callback.
template <typename Task, typename... Members>
JSValueRef start(JSContextRef ctx, ObjectRef<BoundObject> callback, bool async, Members&&... members) {
    // Without a callback object nothing is started at all: the operation is not carried out, and
    // no file is touched. The script gets undefined in either case.
    if (callback) submit(std::make_unique<Task>(std::move(callback), std::forward<Members>(members)...), async);
    return JsUtil::makeUndefined(ctx);
}

// Copies by length, so zero bytes inside the text are kept and no terminator is added to the file.
ByteBuffer textBytes(const std::string& text) {
    ByteBuffer bytes;
    bytes.assign(text.data(), text.size());
    return bytes;
}

// The bytes of a typed array or ArrayBuffer, copied; anything else gives none.
ByteBuffer viewBytes(const ScriptArgs& args, size_t index) {
    ByteBuffer bytes;
    TypedArrayView view = args.view<TypedArrayView>(index);
    // A view with no data or a length of 0 leaves the buffer empty. The copy lets a worker use the
    // bytes while the script goes on changing its array.
    if (view.kind != TypedArrayView::kOther && view.data && view.byteLength) bytes.assign(view.data, view.byteLength);
    return bytes;
}

// The signature JavaScriptCore expects of a native function. The function object, the this object
// and the exception slot are left unnamed, so they cannot be used in a body: failures reach the
// script through the callback's "onError", not as exceptions.
#define FS_FUNCTION(name) \
    JSValueRef name(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*)

// Script arguments: path, callback, async.
FS_FUNCTION(fsAccess) {
    ScriptArgs a(ctx, argc, argv);
    std::string path = a.string(0);
    return start<FsAccessTask>(ctx, retainObjectValue(ctx, a.raw(1)), a.boolean(2), std::move(path));
}

// Script arguments: path, text, callback, async. The binary variant below takes its bytes in the
// place of the text and runs the same task.
FS_FUNCTION(fsAppendFileString) {
    ScriptArgs a(ctx, argc, argv);
    std::string path = a.string(0);
    std::string text = a.string(1);
    return start<FsAppendFileTask>(ctx, retainObjectValue(ctx, a.raw(2)), a.boolean(3), std::move(path), textBytes(text));
}

FS_FUNCTION(fsAppendFileBin) {
    ScriptArgs a(ctx, argc, argv);
    std::string path = a.string(0);
    ObjectRef<BoundObject> cb = retainObjectValue(ctx, a.raw(2));
    const bool async = a.boolean(3);
    // The bytes are copied only if there is a callback, since start() would drop the task
    // otherwise. This has to come before cb is moved from in the next statement.
    ByteBuffer data = cb ? viewBytes(a, 1) : ByteBuffer();
    return start<FsAppendFileTask>(ctx, std::move(cb), async, std::move(path), std::move(data));
}

FS_FUNCTION(fsWriteFileString) {
    ScriptArgs a(ctx, argc, argv);
    std::string path = a.string(0);
    std::string text = a.string(1);
    return start<FsWriteFileTask>(ctx, retainObjectValue(ctx, a.raw(2)), a.boolean(3), std::move(path), textBytes(text));
}

FS_FUNCTION(fsWriteFileBin) {
    ScriptArgs a(ctx, argc, argv);
    std::string path = a.string(0);
    ObjectRef<BoundObject> cb = retainObjectValue(ctx, a.raw(2));
    const bool async = a.boolean(3);
    // As in fsAppendFileBin, the test of cb must stay ahead of the move, or a valid callback would
    // look empty and the data would be lost.
    ByteBuffer data = cb ? viewBytes(a, 1) : ByteBuffer();
    return start<FsWriteFileTask>(ctx, std::move(cb), async, std::move(path), std::move(data));
}

// Script arguments: path, callback, encoding, async. The callback comes before the encoding here,
// unlike in the write functions, where it follows the data.
FS_FUNCTION(fsReadFile) {
    ScriptArgs a(ctx, argc, argv);
    std::string path = a.string(0);
    const int32_t encoding = a.int32(2);
    return start<FsReadFileTask>(ctx, retainObjectValue(ctx, a.raw(1)), a.boolean(3), std::move(path), encoding);
}

FS_FUNCTION(fsRenameFile) {
    ScriptArgs a(ctx, argc, argv);
    std::string from = a.string(0);
    std::string to = a.string(1);
    return start<FsRenameTask>(ctx, retainObjectValue(ctx, a.raw(2)), a.boolean(3), std::move(from), std::move(to));
}

// Script arguments: temporary path, target path, callback, async. An empty target path chooses the
// cache area.
FS_FUNCTION(fsSaveFile) {
    ScriptArgs a(ctx, argc, argv);
    std::string temp = a.string(0);
    std::string path = a.string(1);
    return start<FsSaveFileTask>(ctx, retainObjectValue(ctx, a.raw(2)), a.boolean(3), std::move(temp), std::move(path));
}

FS_FUNCTION(fsStatFile) {
    ScriptArgs a(ctx, argc, argv);
    std::string path = a.string(0);
    const bool recursive = a.boolean(1);
    // FsStatTask takes the path before the flag, while FsMkdirTask and FsRmdirTask take the flag
    // first.
    return start<FsStatTask>(ctx, retainObjectValue(ctx, a.raw(2)), a.boolean(3), std::move(path), recursive);
}

FS_FUNCTION(fsUnlink) {
    ScriptArgs a(ctx, argc, argv);
    std::string path = a.string(0);
    return start<FsUnlinkTask>(ctx, retainObjectValue(ctx, a.raw(1)), a.boolean(2), std::move(path));
}

FS_FUNCTION(fsMkdir) {
    ScriptArgs a(ctx, argc, argv);
    std::string path = a.string(0);
    const bool recursive = a.boolean(1);
    return start<FsMkdirTask>(ctx, retainObjectValue(ctx, a.raw(2)), a.boolean(3), recursive, std::move(path));
}

FS_FUNCTION(fsRmdir) {
    ScriptArgs a(ctx, argc, argv);
    std::string path = a.string(0);
    const bool recursive = a.boolean(1);
    return start<FsRmdirTask>(ctx, retainObjectValue(ctx, a.raw(2)), a.boolean(3), recursive, std::move(path));
}

FS_FUNCTION(fsReadDir) {
    ScriptArgs a(ctx, argc, argv);
    std::string path = a.string(0);
    return start<FsReadDirTask>(ctx, retainObjectValue(ctx, a.raw(1)), a.boolean(2), std::move(path));
}

FS_FUNCTION(fsGetSavedFileList) {
    ScriptArgs a(ctx, argc, argv);
    // No async argument is read: this operation, removeSavedFile and unzipFile always run on the
    // pool, so their callbacks come after the call has returned.
    return start<FsSavedFileListTask>(ctx, retainObjectValue(ctx, a.raw(0)), true);
}

FS_FUNCTION(fsRemoveSavedFile) {
    ScriptArgs a(ctx, argc, argv);
    std::string path = a.string(0);
    return start<FsRemoveSavedFileTask>(ctx, retainObjectValue(ctx, a.raw(1)), true, std::move(path));
}

FS_FUNCTION(fsUnzipFile) {
    ScriptArgs a(ctx, argc, argv);
    std::string archive = a.string(0);
    std::string target = a.string(1);
    return start<FsUnzipTask>(ctx, retainObjectValue(ctx, a.raw(2)), true, std::move(archive), std::move(target));
}

FS_FUNCTION(fsCopyFile) {
    ScriptArgs a(ctx, argc, argv);
    std::string from = a.string(0);
    std::string to = a.string(1);
    return start<FsCopyFileTask>(ctx, retainObjectValue(ctx, a.raw(2)), a.boolean(3), std::move(from), std::move(to));
}

// The one function here that makes no task and takes no callback: it only converts a path and
// returns the string directly.
FS_FUNCTION(fsToDiskPath) {
    ScriptArgs a(ctx, argc, argv);
    return JsUtil::makeStringValue(ctx, FileSystem::toDiskPath(a.string(0)));
}

#undef FS_FUNCTION

// The names a script finds on the fs object. A new operation needs an entry here besides its
// function, or scripts cannot reach it.
constexpr JsFunctionEntry kFsFunctions[] = {
    {"access", fsAccess},
    {"appendFileString", fsAppendFileString},
    {"appendFileBin", fsAppendFileBin},
    {"writeFileString", fsWriteFileString},
    {"writeFileBin", fsWriteFileBin},
    {"readFile", fsReadFile},
    {"renameFile", fsRenameFile},
    {"saveFile", fsSaveFile},
    {"statFile", fsStatFile},
    {"unlink", fsUnlink},
    {"mkdir", fsMkdir},
    {"rmdir", fsRmdir},
    {"readDir", fsReadDir},
    {"getSavedFileList", fsGetSavedFileList},
    {"removeSavedFile", fsRemoveSavedFile},
    {"unzipFile", fsUnzipFile},
    {"copyFile", fsCopyFile},
    {"toDiskPath", fsToDiskPath},
};

}  // namespace

// Builds the object completely, with the functions of installFsTransfers added to the same one,
// before it is attached to target as "fs".
void installFsObject(JSContextRef ctx, JSObjectRef target) {
    JsHandle fs = JsHandle::makeObject(ctx);
    fs.addFunctions(kFsFunctions, sizeof kFsFunctions / sizeof kFsFunctions[0]);
    installFsTransfers(ctx, fs.object());
    setObjectPropertyByName(JsHandle(ctx, target), "fs", fs);
}

}  // namespace velto
