/*
 * Runs a Node script as a child process for the object's lifetime: closing one pipe tells it to
 * end, the other brings back its ports.
 */
#include "tests/support/ws_peer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velto::test {

WsPeer::WsPeer(const std::string& certDir) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // If the child kept this write end of its own input, the parent's close would never reach
        // it as end of file.
        close(in[1]);
        close(out[0]);
        setenv("NODE_PATH", VELTO_NODE_MODULES, 1);
        execlp("node", "node", VELTO_WS_PEER, certDir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    // The script prints its two ports on one line once both listen.
    FILE* f = fdopen(out[0], "r");
    char line[256] = {};
    if (f && std::fgets(line, sizeof line, f)) std::sscanf(line, "{\"ws\":%d,\"wss\":%d}", &ws, &wss);
    if (f) std::fclose(f);
}

WsPeer::~WsPeer() {
    // It ends when its standard input closes.
    if (stdin_ >= 0) close(stdin_);
    if (pid_ <= 0) return;
    // Gives it about 2 s (200 polls of 10 ms) before the kill; waitpid also reaps it.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

}  // namespace velto::test
