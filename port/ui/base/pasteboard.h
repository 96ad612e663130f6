#pragma once
// The general pasteboard: one text shared by the whole process (the runtime's clipboard
// services read and write it). Thread-safe.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace velto::port::ui {

class Pasteboard {
public:
    static Pasteboard& general();

    bool hasStrings() const;
    // Empty when it holds no text.
    std::string string() const;
    void setString(std::string text);
    void clear();
    // Counts every change.
    int64_t changeCount() const;

private:
    Pasteboard() = default;
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    int64_t changes_ = 0;
};

}  // namespace velto::port::ui
