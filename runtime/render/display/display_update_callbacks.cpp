#include "runtime/render/display/display_update_callbacks.h"

#include <algorithm>
#include <vector>

namespace velto {

namespace {

struct Entry {
    NrDisplayObject* node;  // null: removed during a walk, erased when the walk ends
    std::function<void(float)> update;
};

struct CallbackList {
    std::vector<Entry> entries;
    int walking = 0;
};

CallbackList& list() {
    static CallbackList l;
    return l;
}

}  // namespace

void addUpdateCallback(NrDisplayObject* node, std::function<void(float)> update) {
    if (!node || !update) return;
    list().entries.push_back({node, std::move(update)});
}

void removeUpdateCallbacks(NrDisplayObject* node) {
    if (!node) return;
    CallbackList& l = list();
    auto it = std::find_if(l.entries.begin(), l.entries.end(), [node](const Entry& e) { return e.node == node; });
    if (it == l.entries.end()) return;
    // During a walk the entry (maybe the one running) stays in place so that indices hold.
    if (l.walking) {
        it->node = nullptr;
    } else {
        l.entries.erase(it);
    }
}

bool hasUpdateCallback(const NrDisplayObject* node) {
    const auto& e = list().entries;
    return node && std::any_of(e.begin(), e.end(), [node](const Entry& x) { return x.node == node; });
}

size_t updateCallbackCount() {
    const auto& e = list().entries;
    return size_t(std::count_if(e.begin(), e.end(), [](const Entry& x) { return x.node != nullptr; }));
}

void runUpdateCallbacks(float elapsedMs) {
    CallbackList& l = list();
    ++l.walking;
    // The size is read again after each call: a callback may append.
    for (size_t i = 0; i < l.entries.size(); ++i) {
        if (!l.entries[i].node) continue;
        // A copy: the call may append, moving the vector.
        std::function<void(float)> update = l.entries[i].update;
        update(elapsedMs);
    }
    if (--l.walking == 0) {
        std::erase_if(l.entries, [](const Entry& e) { return e.node == nullptr; });
    }
}

void clearUpdateCallbacks() {
    CallbackList& l = list();
    if (l.walking) {
        for (Entry& e : l.entries) e.node = nullptr;
    } else {
        l.entries.clear();
    }
}

}  // namespace velto
