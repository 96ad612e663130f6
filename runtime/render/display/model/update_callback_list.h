#pragma once

#include <cstddef>
#include <vector>

namespace velto {

class NrDisplayObject;

// What the per-frame list calls: a node that advances itself with the time since the last
// frame (running particle systems).
class NrUpdateCallback {
public:
    virtual void onFrameUpdate(float elapsedMs) = 0;
    // The list is being destroyed while this entry is still in it: forget the list.
    virtual void onUpdateListGone() {}

protected:
    ~NrUpdateCallback() = default;
};

// The display list's per-frame callbacks (nrUpdateCallbackList). Entries are called in list
// order; an entry appended during a walk is called in the same walk, and an entry removed
// during a walk (a system that completes, a node that the script destroys from a callback) is
// neither called after its removal nor makes the walk skip the entry behind it.
class NrUpdateCallbackList {
public:
    NrUpdateCallbackList() = default;
    // Tells every remaining entry that the list is gone.
    ~NrUpdateCallbackList();
    NrUpdateCallbackList(const NrUpdateCallbackList&) = delete;
    NrUpdateCallbackList& operator=(const NrUpdateCallbackList&) = delete;

    void append(NrDisplayObject* node, NrUpdateCallback* callback);
    // Erases the first entry naming the node; false when there is none.
    bool removeFirst(const NrDisplayObject* node);
    bool contains(const NrDisplayObject* node) const;
    size_t size() const { return entries_.size(); }

    // Calls every entry with the elapsed time. A walk started from inside a callback is
    // refused (returns at once), so a script that calls nrUpdateCallbackList from
    // "oncomplete" cannot recurse.
    void run(float elapsedMs);

private:
    struct Entry {
        NrDisplayObject* node;
        NrUpdateCallback* callback;
    };
    std::vector<Entry> entries_;
    // Position of the running walk (the next entry to call), kept in step with removals.
    size_t walkNext_ = 0;
    bool walking_ = false;
};

}  // namespace velto
