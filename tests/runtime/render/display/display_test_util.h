#pragma once
// Small helpers of the display-list model tests: float words, owned nodes, a current holder.
#include <cstring>
#include <memory>

#include "runtime/render/display/model/display_node.h"
#include "runtime/render/display/model/display_resources.h"

namespace velto::test {

inline uint32_t fw(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

template <class T = NrContainer>
std::unique_ptr<T> node() {
    return std::make_unique<T>();
}

// A holder that is current for the test's lifetime.
struct CurrentHolder {
    CurrentHolder() : holder(new DisplayListHolder()) { DisplayListHolder::setCurrent(holder); }
    ~CurrentHolder() { delete holder; }
    DisplayListHolder* operator->() { return holder; }
    DisplayListHolder* holder;
};

inline void clearDirty(std::initializer_list<NrDisplayObject*> nodes) {
    for (auto* n : nodes) n->dirty = 0;
}

}  // namespace velto::test
