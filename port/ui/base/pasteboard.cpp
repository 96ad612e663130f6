/*
 * Holds one optional text and a change counter behind a single mutex, so each call sees both in
 * step.
 */
#include "port/ui/base/pasteboard.h"

namespace velto::port::ui {

Pasteboard& Pasteboard::general() {
    static Pasteboard board;
    return board;
}

bool Pasteboard::hasStrings() const {
    std::lock_guard lock(mutex_);
    return text_.has_value();
}

std::string Pasteboard::string() const {
    std::lock_guard lock(mutex_);
    return text_.value_or(std::string());
}

void Pasteboard::setString(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    ++changes_;
}

void Pasteboard::clear() {
    std::lock_guard lock(mutex_);
    // Clearing an empty board leaves the counter alone: set, clear, clear counts two changes.
    if (!text_) return;
    text_.reset();
    ++changes_;
}

int64_t Pasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

}  // namespace velto::port::ui
