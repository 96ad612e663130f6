#include "runtime/core/logger.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "port/dispatch/clock.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"

namespace velto {

namespace {

constexpr std::string_view kTags[] = {
    "DEBUG", "INFO", "WARNING", "ERROR", "ALWAYS", "JS:DEBUG", "JS:INFO", "JS:WARNING", "JS:ERROR",
};
constexpr int kTagCount = int(sizeof(kTags) / sizeof(kTags[0]));
constexpr int kScriptTagBase = 5;

std::atomic<int> gMinimumLevel{LogWarning};

// Writes all of a buffer with as few writes as the kernel allows; logging never reports.
void writeFully(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= size_t(n);
    }
}

void writeToStandardError(int thread, std::string_view tag, std::string_view text) {
    std::string line;
    line.reserve(text.size() + tag.size() + 16);
    line += ':';
    line += std::to_string(thread);
    line += ':';
    line += tag;
    line += ':';
    line += text;
    line += '\n';
    writeFully(STDERR_FILENO, line.data(), line.size());
}

// Never destroyed: threads may log (and end, logging "thread_destroyed") while the process
// runs its exit handlers.
struct ConsoleState {
    std::mutex mutex;
    std::shared_ptr<const ConsoleSink> sink;
};
ConsoleState& consoleState() {
    static ConsoleState* state = new ConsoleState;
    return *state;
}

struct FileState {
    std::mutex mutex;
    bool enabled = false;
    std::string path;
};
FileState& fileState() {
    static FileState* state = new FileState;
    return *state;
}

// Thread numbers: an atomic counter and a thread-specific key whose destructor reports the end.
std::atomic<int> gThreadCounter{0};
pthread_key_t gThreadKey;
pthread_once_t gThreadKeyOnce = PTHREAD_ONCE_INIT;

void onThreadEnd(void* value) {
    int number = int(reinterpret_cast<intptr_t>(value));
    logToConsole(number, "VeltoNative", "thread_destroyed");
}

void createThreadKey() { pthread_key_create(&gThreadKey, onThreadEnd); }

struct LocalTime {
    struct tm tm;
    int milliseconds;
};

LocalTime localWallTime() {
    using namespace std::chrono;
    auto wall = port::Clock::current().wallNow();
    auto since = wall.time_since_epoch();
    auto secs = floor<seconds>(since);
    auto micros = duration_cast<microseconds>(since - secs).count();
    LocalTime out{};
    time_t t = time_t(secs.count());
    if (!localtime_r(&t, &out.tm)) std::memset(&out.tm, 0, sizeof out.tm);
    out.milliseconds = int(micros / 1000);
    return out;
}

// Mirrors the file utilities' work directory, which always ends with "/" (an empty one is "/").
std::string withTrailingSlash(std::string_view dir) {
    std::string out(dir);
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

}  // namespace

void setLogLevel(int level) { gMinimumLevel.store(level, std::memory_order_relaxed); }

int getLogLevel() { return gMinimumLevel.load(std::memory_order_relaxed); }

std::string_view logTag(int level) {
    if (level < 0 || level >= kTagCount) return {};
    return kTags[level];
}

void nativeLogV(int level, const char* format, va_list args) {
    // The level test comes first so that dropped lines cost no formatting.
    if (getLogLevel() > level) return;
    if (level < LogDebug || level > LogAlways) return;
    std::string_view tag = kTags[level];

    char inlineBuffer[512];
    std::unique_ptr<char[]> heap;
    const char* text = inlineBuffer;
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(inlineBuffer, sizeof inlineBuffer, format, copy);
    va_end(copy);
    if (needed < 0) {
        text = "";
    } else if (size_t(needed) >= sizeof inlineBuffer) {
        heap.reset(new char[size_t(needed) + 1]);
        std::vsnprintf(heap.get(), size_t(needed) + 1, format, args);
        text = heap.get();
    }
    std::string_view body(text, needed < 0 ? 0 : size_t(needed));
    logToConsole(getThreadId(), tag, body);
    LogFileSink::write(tag, body);
}

void nativeLog(int level, const char* format, ...) {
    if (getLogLevel() > level) return;
    va_list args;
    va_start(args, format);
    nativeLogV(level, format, args);
    va_end(args);
}

void logJs(int level, std::string_view text) {
    if (level < 0 || level > 3) return;
    std::string_view tag = kTags[level + kScriptTagBase];
    logToConsole(getThreadId(), tag, text);
    LogFileSink::write(tag, text);
}

int getThreadId() {
    pthread_once(&gThreadKeyOnce, createThreadKey);
    if (void* value = pthread_getspecific(gThreadKey)) return int(reinterpret_cast<intptr_t>(value));
    int number = gThreadCounter.fetch_add(1) + 1;
    logToConsole(number, "VeltoNative", "thread_attached");
    pthread_setspecific(gThreadKey, reinterpret_cast<void*>(intptr_t(number)));
    return number;
}

void logToConsole(int thread, std::string_view tag, std::string_view text) {
    std::shared_ptr<const ConsoleSink> sink;
    {
        ConsoleState& state = consoleState();
        std::lock_guard lock(state.mutex);
        sink = state.sink;
    }
    if (sink) {
        (*sink)(thread, tag, text);
    } else {
        writeToStandardError(thread, tag, text);
    }
}

void setConsoleSink(ConsoleSink sink) {
    std::shared_ptr<const ConsoleSink> next;
    if (sink) next = std::make_shared<const ConsoleSink>(std::move(sink));
    ConsoleState& state = consoleState();
    // `next` outlives the guard, so the previous sink is destroyed after the lock is released;
    // lines in flight hold their own reference to it.
    std::lock_guard lock(state.mutex);
    state.sink.swap(next);
}

void LogFileSink::open(bool debugMode, std::string_view documentsDir, std::string_view workDirectory) {
    FileState& state = fileState();
    {
        std::lock_guard lock(state.mutex);
        if (state.enabled) return;
    }
    std::string folder;
    std::string path;
    if (debugMode) {
        folder = std::string(documentsDir) + "/games/log";
        LocalTime now = localWallTime();
        char name[64];
        if (std::strftime(name, sizeof name, "%Y%m%d_%H-%M-%S", &now.tm) == 0) name[0] = '\0';
        path = folder + "/" + name + "-" + "log.txt";
    } else {
        folder = withTrailingSlash(workDirectory) + "log";
        // Only the exact text counts; "TRUE" or "1" leave the file closed.
        if (RuntimeOptions::get(option_keys::kLogToFile, "") != "true") return;
        path = folder + "/" + "log.txt";
    }
    // The option branch also makes its folder: without it the file would be written only when
    // someone had made the folder by hand.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);

    std::lock_guard lock(state.mutex);
    if (state.enabled) return;
    state.path = std::move(path);
    state.enabled = true;
}

void LogFileSink::write(std::string_view tag, std::string_view text) {
    std::string path;
    {
        FileState& state = fileState();
        std::lock_guard lock(state.mutex);
        if (!state.enabled) return;
        path = state.path;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;  // the line is lost; logging has nobody to report to

    LocalTime now = localWallTime();
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d.%03d]", now.tm.tm_year + 1900,
                  now.tm.tm_mon + 1, now.tm.tm_mday, now.tm.tm_hour, now.tm.tm_min, now.tm.tm_sec,
                  now.milliseconds);
    std::string line;
    line.reserve(std::strlen(stamp) + tag.size() + text.size() + 2);
    line += stamp;
    line += tag;
    line += ':';
    line += text;
    line += '\n';
    // One write per line on an append-mode file: lines from threads stay whole.
    writeFully(fd, line.data(), line.size());
    ::close(fd);
}

void LogFileSink::close() {
    FileState& state = fileState();
    std::lock_guard lock(state.mutex);
    state.enabled = false;
    state.path.clear();
}

bool LogFileSink::isEnabled() {
    FileState& state = fileState();
    std::lock_guard lock(state.mutex);
    return state.enabled;
}

std::string LogFileSink::path() {
    FileState& state = fileState();
    std::lock_guard lock(state.mutex);
    return state.path;
}

}  // namespace velto
