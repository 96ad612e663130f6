/*
 * Runs shell commands and child processes for tests and hands back their output and status.
 * runTool is the base: runProgram adds an environment and error output to it, and
 * runToolMakingFile puts a file cache in front of it. StartedProgram forks a program that keeps
 * running and collects its output only while waitFor is reading. runInChild forks without starting
 * another program, and killedBy decodes the status it returns.
 */
#include "tests/support/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tests/support/real_time_bound.h"

namespace velto::test {

std::string pythonCommand() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

size_t countLinesWith(std::string_view text, std::string_view needle) {
    size_t n = 0, start = 0;
    // A final newline adds no empty line, because start then equals the size: "a\nb\n" is two
    // lines.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (text.substr(start, end - start).find(needle) != std::string_view::npos) ++n;
        start = end + 1;
    }
    return n;
}

std::string shellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so this closes the quote, adds an
            // escaped one and opens it again: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string runTool(const std::string& command, int* exitCode) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (exitCode) *exitCode = -1;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    // The output is read to its end first; closing the pipe early could end the command with
    // SIGPIPE and change its status.
    const int status = pclose(pipe);
    // A command the shell cannot find is still a normal exit, with 127 and not -1.
    if (exitCode) *exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

namespace {

// 64-bit FNV-1a, as text: a cache file's name.
std::string cacheKey(std::string_view text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen hex digits and the terminator.
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
    return name;
}

}  // namespace

std::string runToolMakingFile(const std::string& command, const std::string& output,
                              const std::string& version, int* exitCode) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The command without the output's place, so that every test's own folder finds the entry.
    std::string key = command;
    const std::string quoted = shellQuote(output);
    // The search resumes at the replacement, which holds no quote and so cannot match again. An
    // output path written into the command in any other form stays in the key, and the entry is
    // then found only for that path.
    for (size_t at = key.find(quoted); at != std::string::npos; at = key.find(quoted, at))
        key.replace(at, quoted.size(), "{output}");
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return runTool(command, exitCode);  // no temporary folder: nothing is kept
    // The user id keeps users who share a temporary folder out of each other's entries.
    const fs::path folder = temp / ("velto-test-files-" + std::to_string(::getuid()));
    const fs::path cached = folder / (cacheKey(version + "\n" + key) + fs::path(output).extension().string());
    // A copy that fails is treated like a missing entry: the command runs.
    if (fs::is_regular_file(cached, ec) &&
        fs::copy_file(cached, output, fs::copy_options::overwrite_existing, ec)) {
        if (exitCode) *exitCode = 0;
        return {};
    }
    int code = -1;
    std::string out = runTool(command, &code);
    if (exitCode) *exitCode = code;
    if (code == 0 && fs::is_regular_file(output, ec)) {
        // Copied under a name of this process's own and renamed into place, so that programs
        // running at once never see a part of an entry.
        fs::create_directories(folder, ec);
        // The part file lies in the same folder as the entry, so the rename stays within one file
        // system and replaces the entry in one step.
        const fs::path part = folder / (cached.filename().string() + "." + std::to_string(::getpid()) + ".part");
        if (fs::copy_file(output, part, fs::copy_options::overwrite_existing, ec)) fs::rename(part, cached, ec);
        // Failing to store the entry changes nothing for the caller, whose output file and exit
        // code are already settled.
        if (ec) fs::remove(part, ec);
    }
    return out;
}

ProgramRun runProgram(const std::string& program, const std::string& args,
                      const std::string& environment) {
    ProgramRun run;
    // Nothing is quoted here; the caller quotes what the shell must not split.
    const std::string command =
        (environment.empty() ? "" : environment + " ") + program + " " + args + " 2>&1";
    run.output = runTool(command, &run.status);
    return run;
}

StartedProgram::StartedProgram(const std::string& program, const std::string& args) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the new program; the copy that dup2 makes as its
    // standard output does not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // With exec the program takes the shell's place, so pid_ is the program itself and SIGKILL
    // reaches it.
    const std::string command = "exec " + program + " " + args + " 2>&1";
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], 1);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its write end by now, else read would never report the end of the
    // output.
    fd_ = fds[0];
}

StartedProgram::~StartedProgram() {
    kill();
    if (fd_ >= 0) ::close(fd_);
}

bool StartedProgram::waitFor(std::string_view text) {
    const auto until = std::chrono::steady_clock::now() + kRealTimeBound;
    // All output so far is searched each time, so a text split over two reads is found, and one
    // read earlier succeeds even after the program has ended.
    while (output_.find(text) == std::string::npos) {
        if (fd_ < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the deadline is checked.
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        output_.append(buf, size_t(n));
    }
    return true;
}

void StartedProgram::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Forgetting the pid makes a second call, such as the destructor's, do nothing instead of
    // signalling a process that has since been given the same number.
    pid_ = -1;
}

int runInChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    // -1 stands for having no wait status, which is why killedBy tests for it before decoding.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

bool killedBy(int status, int signal) {
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

}  // namespace velto::test
