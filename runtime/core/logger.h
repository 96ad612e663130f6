#pragma once
// The runtime's one log: nativeLog for native code and logJs for the game's scripts, each line
// going to the console sink (standard error unless a test replaces it) with the writer's thread
// number, and to the log file while LogFileSink is open. Every module of the runtime calls it;
// it calls the process Clock for file stamps and RuntimeOptions for "logToFile".
#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

namespace velto {

// Native levels index the tag table directly; script levels 0 to 3 use the tags 5 to 8.
enum LogLevel : int {
    LogDebug = 0,
    LogInfo = 1,
    LogWarning = 2,
    LogError = 3,
    LogAlways = 4,
};

// Writes one native line when level is at or above the minimum level; the text is formatted
// printf-style and has no length limit. Levels outside 0 to 4 are dropped: there is no tag for
// them, and a caller that passes one has a bug we would rather not turn into a bad read.
void nativeLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void nativeLogV(int level, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// Writes one script line ("JS:DEBUG" to "JS:ERROR"); script lines ignore the minimum level.
// Levels outside 0 to 3 are ignored, as velto_native.log ignores them.
void logJs(int level, std::string_view text);

// The minimum level of nativeLog: WARNING when the process starts, DEBUG in debug mode.
void setLogLevel(int level);
int getLogLevel();

// The tag of a level of the table (0 to 8), or "" outside it.
std::string_view logTag(int level);

// The calling thread's number: 1 for the first thread that logs, then 2, 3, ... A thread's first
// call writes "thread_attached" to the console, and its end writes "thread_destroyed".
int getThreadId();

// One platform log line, ":%d:%s:%s\n" (thread number, tag, text), to the console sink.
void logToConsole(int thread, std::string_view tag, std::string_view text);

// The console sink receives every console line. Installing an empty function puts the default
// back: one write(2) to standard error per line, so lines from threads never interleave. The
// sink may be called from any thread, also after it was replaced (a call in flight keeps the old
// one alive), and must not log itself.
using ConsoleSink = std::function<void(int thread, std::string_view tag, std::string_view text)>;
void setConsoleSink(ConsoleSink sink);

// The log file. Opened once per start of the runtime, closed when it stops; every line opens,
// appends and closes the file, so nothing is lost when the process ends abruptly.
class LogFileSink {
public:
    // Does nothing while open. In debug mode the file is
    // documentsDir + "/games/log/" + local time "%Y%m%d_%H-%M-%S" + "-log.txt"; otherwise it is
    // workDirectory + "log/log.txt", only when the option "logToFile" is exactly "true" (a
    // work directory without its trailing "/" gets one, as the file utilities keep it). Both
    // create the folder with its parents. A folder that cannot be made leaves the sink enabled;
    // its lines are then lost quietly.
    static void open(bool debugMode, std::string_view documentsDir, std::string_view workDirectory);
    // Appends "[YYYY-MM-DD hh:mm:ss.mmm]tag:text\n" in local time when open.
    static void write(std::string_view tag, std::string_view text);
    static void close();

    static bool isEnabled();
    static std::string path();
};

}  // namespace velto
