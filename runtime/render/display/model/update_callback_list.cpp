#include "runtime/render/display/model/update_callback_list.h"

namespace velto {

NrUpdateCallbackList::~NrUpdateCallbackList() {
    std::vector<Entry> entries;
    entries.swap(entries_);
    for (const Entry& e : entries) e.callback->onUpdateListGone();
}

void NrUpdateCallbackList::append(NrDisplayObject* node, NrUpdateCallback* callback) {
    if (!callback) return;
    entries_.push_back(Entry{node, callback});
}

bool NrUpdateCallbackList::removeFirst(const NrDisplayObject* node) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].node != node) continue;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        // The walk's next entry moved up by one when the removed one was before it.
        if (walking_ && i < walkNext_) --walkNext_;
        return true;
    }
    return false;
}

bool NrUpdateCallbackList::contains(const NrDisplayObject* node) const {
    for (const Entry& e : entries_) {
        if (e.node == node) return true;
    }
    return false;
}

void NrUpdateCallbackList::run(float elapsedMs) {
    if (walking_) return;
    walking_ = true;
    walkNext_ = 0;
    // The length is read again after every call: entries appended by a callback run in this walk.
    while (walkNext_ < entries_.size()) {
        NrUpdateCallback* callback = entries_[walkNext_].callback;
        ++walkNext_;
        callback->onFrameUpdate(elapsedMs);
    }
    walking_ = false;
    walkNext_ = 0;
}

}  // namespace velto
