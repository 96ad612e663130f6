#pragma once
// Runs other programs for the tests: the system's own tools (md5sum, base64, iconv, pngcheck,
// ImageMagick, zip, python3) on files the tests write, so that our results are checked against
// independent implementations; the built `velto` runner as a user runs it; and a piece of the
// test in a forked child that may die.
#include <functional>
#include <string>
#include <string_view>

namespace velto::test {

// Quotes text for /bin/sh.
std::string shellQuote(std::string_view text);

// The command that starts python3: Debian's interpreter when there is one (a version manager's
// shim found first in PATH costs seconds a call), else "python3" from PATH.
std::string pythonCommand();

// Runs command through /bin/sh and returns its standard output (add "2>&1" for both); exitCode
// gets its exit status, -1 when it could not start or died of a signal.
std::string runTool(const std::string& command, int* exitCode = nullptr);

// Runs a command that writes one file, output (quoted into the command as shellQuote(output)),
// from nothing but its arguments, such as ffmpeg making a fixture from a generated source. The
// file is kept in a cache shared by the test programs of the machine, keyed by the command with
// the output's place left out and by version (say, the tool's version line): a command run
// before is not run again, its file is copied to output. Only a run that succeeds and writes the
// file is kept. Returns what runTool returns; a file from the cache gives "" and exit code 0.
std::string runToolMakingFile(const std::string& command, const std::string& output,
                              const std::string& version, int* exitCode = nullptr);

// How many lines of text hold needle.
size_t countLinesWith(std::string_view text, std::string_view needle);

// What a program printed (standard output and error together) and its exit status (-1 as above).
struct ProgramRun {
    int status = -1;
    std::string output;
};
// Runs "environment program args" through /bin/sh; environment is "NAME=value ..." or empty.
ProgramRun runProgram(const std::string& program, const std::string& args,
                      const std::string& environment = {});

// A program running beside the test ("program args" through /bin/sh, its output with its
// errors), for the cases that need it alive: waitFor reads its output until a text shows (false
// when the program ended first or kRealTimeBound passed), kill ends it with SIGKILL and waits.
// The destructor kills it when the test did not.
class StartedProgram {
public:
    StartedProgram(const std::string& program, const std::string& args);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    bool waitFor(std::string_view text);
    void kill();
    const std::string& output() const { return output_; }

private:
    int pid_ = -1;
    int fd_ = -1;
    std::string output_;
};

// Runs body in a forked child and returns its wait status. The child leaves with _exit(0) if
// body returns, so nothing of the parent's test state runs twice.
int runInChild(const std::function<void()>& body);
// True when the wait status says the child was killed by signal.
bool killedBy(int status, int signal);

}  // namespace velto::test
