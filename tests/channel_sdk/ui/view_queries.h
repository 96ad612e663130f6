#pragma once
// Queries of the SDK screens' view trees that tests share: a view by name and the toasts on a view.
#include <string>
#include <string_view>
#include <vector>

#include "port/ui/core/view.h"
#include "port/ui/views/label.h"

namespace velto::test {

// The first view named name below root (depth first, root included), as T; null when there is
// none or it is not a T.
template <class T = port::ui::View>
T* find(port::ui::View& root, std::string_view name) {
    if (root.name() == name) return dynamic_cast<T*>(&root);
    for (const auto& sub : root.subviews())
        if (T* hit = find<T>(*sub, name)) return hit;
    return nullptr;
}

// The texts of the toasts on a view now (each toast is a black box holding one label).
inline std::vector<std::string> toastsOn(const port::ui::View& view) {
    std::vector<std::string> texts;
    for (const auto& sub : view.subviews()) {
        if (sub->backgroundColor() != port::ui::Color::black() || sub->subviews().size() != 1) continue;
        if (auto* label = dynamic_cast<port::ui::Label*>(sub->subviews()[0].get())) texts.push_back(label->text());
    }
    return texts;
}

}  // namespace velto::test
