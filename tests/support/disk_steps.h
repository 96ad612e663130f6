#pragma once
// Records the durable steps (syncs, renames, exchanges) that port/device's files layer makes, in
// order, while one of these lives: what a power cut keeps is what was synced before it, so a test
// checks that a store's data and the folder entries naming it were synced before the store said
// they were saved. Steps from every thread are recorded. A step can be made to fail, to show
// that its failure is reported.
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "port/device/files.h"

namespace velto::test {

struct DiskStepRecord {
    port::DiskStep step;
    std::string path;
    std::string to;
};

class DiskStepRecorder {
public:
    DiskStepRecorder() {
        port::setDiskStepObserverForTesting([this](port::DiskStep step, const std::string& path, const std::string& to) {
            std::lock_guard lock(mutex_);
            steps_.push_back({step, path, to});
        });
    }
    ~DiskStepRecorder() { port::setDiskStepObserverForTesting(nullptr); }
    DiskStepRecorder(const DiskStepRecorder&) = delete;
    DiskStepRecorder& operator=(const DiskStepRecorder&) = delete;

    std::vector<DiskStepRecord> steps() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return steps_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        steps_.clear();
    }
    // The index of the first step of that kind on that path (either name of a rename or
    // exchange) at or after from, or -1.
    long find(port::DiskStep step, const std::string& path, size_t from = 0) const {
        std::lock_guard lock(mutex_);
        for (size_t i = from; i < steps_.size(); ++i)
            if (steps_[i].step == step && (steps_[i].path == path || steps_[i].to == path)) return long(i);
        return -1;
    }
    // True when the file's data reached the device: its own fsync, or a syncfs of its file system
    // after it (the caller names the step it counts from).
    bool synced(const std::string& file, size_t from = 0) const {
        return find(port::DiskStep::SyncFile, file, from) >= 0 || anySyncFileSystem(from);
    }
    bool folderSynced(const std::string& folder, size_t from = 0) const {
        return find(port::DiskStep::SyncFolder, folder, from) >= 0;
    }

private:
    bool anySyncFileSystem(size_t from) const {
        std::lock_guard lock(mutex_);
        for (size_t i = from; i < steps_.size(); ++i)
            if (steps_[i].step == port::DiskStep::SyncFileSystem) return true;
        return false;
    }
    mutable std::mutex mutex_;
    std::vector<DiskStepRecord> steps_;
};

// While one lives, every step of that kind on that path fails with err (the device's I/O error
// by default), unmade: a test shows that the store reports the failure instead of success.
class DiskStepFailure {
public:
    DiskStepFailure(port::DiskStep step, std::string path, int err = EIO) {
        port::setDiskStepFaultForTesting([step, path = std::move(path), err](port::DiskStep made, const std::string& on) {
            return made == step && on == path ? err : 0;
        });
    }
    ~DiskStepFailure() { port::setDiskStepFaultForTesting(nullptr); }
    DiskStepFailure(const DiskStepFailure&) = delete;
    DiskStepFailure& operator=(const DiskStepFailure&) = delete;
};

}  // namespace velto::test
