#pragma once
// Files the process is about to read. A loader that is handed a path on the main thread and reads
// the file later (on a worker of the task pool, in a later frame) holds the path until it has
// read it, and the network manager holds the file of every load it has not finished; whatever
// removes files to keep a folder within a bound (the resource cache's) leaves a held path, and
// the folders above it, in place. A removal decides and removes under the registry's lock
// (removeUnlessHeld), so a path is either held before its file goes or gone before it is held: a
// holder that must have the file looks for it once it holds it. Paths are compared as text,
// as the holder and the remover name them. Any thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velto {

// One hold on a path, let go when released or destroyed. Movable; an empty hold holds nothing.
class FileHold {
public:
    FileHold() = default;
    explicit FileHold(std::string path);
    ~FileHold();
    FileHold(FileHold&& other) noexcept;
    FileHold& operator=(FileHold&& other) noexcept;
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    void release();
    bool holds() const { return held_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool held_ = false;
};

// Calls then once, as soon as one of paths is held no more: at once, on the calling thread, when
// one is not held now, else on the thread whose release let the last hold on it go (outside the
// registry's lock). Of ifHeld, only the paths held now are watched, the others left out: what
// was held only by the caller's own holds, just let go, asks for nothing. Decided under the
// registry's lock, so that no release between the look and the watch goes unseen. Destroying
// the watch first cancels it. Movable; an empty watch watches nothing.
class FileHoldWatch {
public:
    FileHoldWatch() = default;
    FileHoldWatch(const std::vector<std::string>& paths, std::function<void()> then)
        : FileHoldWatch(paths, {}, std::move(then)) {}
    FileHoldWatch(const std::vector<std::string>& paths, const std::vector<std::string>& ifHeld,
                  std::function<void()> then);
    ~FileHoldWatch();
    FileHoldWatch(FileHoldWatch&& other) noexcept;
    FileHoldWatch& operator=(FileHoldWatch&& other) noexcept;
    FileHoldWatch(const FileHoldWatch&) = delete;
    FileHoldWatch& operator=(const FileHoldWatch&) = delete;

    // Cancels a watch that has not fired.
    void cancel();

    struct State;

private:
    std::shared_ptr<State> state_;
};

class FileHolds {
public:
    // Runs remove under the registry's lock when no path of paths is held, and no held path lies
    // under any of them that ends in '/' (a folder); true when it ran.
    static bool removeUnlessHeld(const std::vector<std::string>& paths, const std::function<void()>& remove);
    static bool isHeld(const std::string& path);
    // Holds in the process (a path held twice counts twice).
    static size_t count();
};

}  // namespace velto
