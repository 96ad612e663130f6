#pragma once
// Takes the logger's console sink for the scope of a test and keeps every line that reaches it,
// from any thread.
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/logger.h"

namespace velto::test {

struct ConsoleLine {
    int thread = 0;
    std::string tag;
    std::string text;
    bool operator==(const ConsoleLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ConsoleLine& l) {
    return os << ':' << l.thread << ':' << l.tag << ':' << l.text;
}

class LogCapture {
public:
    LogCapture() {
        setConsoleSink([this](int thread, std::string_view tag, std::string_view text) {
            std::lock_guard lock(mutex_);
            lines_.push_back({thread, std::string(tag), std::string(text)});
        });
    }
    ~LogCapture() { setConsoleSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line, thread announcements ("VeltoNative") included.
    std::vector<ConsoleLine> allLines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines without the thread announcements.
    std::vector<ConsoleLine> lines() const {
        std::vector<ConsoleLine> out;
        for (ConsoleLine& l : allLines())
            if (l.tag != "VeltoNative") out.push_back(std::move(l));
        return out;
    }
    // The texts of the lines with one tag, in order.
    std::vector<std::string> texts(std::string_view tag) const {
        std::vector<std::string> out;
        for (ConsoleLine& l : allLines())
            if (l.tag == tag) out.push_back(std::move(l.text));
        return out;
    }
    // Whether a line's text (thread announcements aside) starts with prefix.
    bool hasLine(std::string_view prefix) const {
        for (const ConsoleLine& l : lines())
            if (l.text.rfind(prefix, 0) == 0) return true;
        return false;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<ConsoleLine> lines_;
};

}  // namespace velto::test
