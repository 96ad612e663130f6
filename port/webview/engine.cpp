#include "port/webview/engine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "port/dispatch/run_loop.h"

namespace velto::port::webview::detail {

namespace {

// Starts Xvfb on a display number it picks itself (-displayfd) and points DISPLAY at it. The
// server dies with the thread that started it (the main thread), so it never outlives the
// process.
bool startPrivateXServer(std::string* reason) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *reason = "cannot make a pipe for the X server";
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        *reason = "cannot start Xvfb";
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        // The display number is written to fd 3; everything else goes nowhere.
        if (dup2(fds[1], 3) < 0) _exit(127);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24",
               "-nocursor", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        *reason = "Xvfb did not start (tools/setup.sh installs xvfb)";
        return false;
    }
    number.pop_back();
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

struct EngineState {
    bool tried = false;
    bool ok = false;
    std::string reason;
    WebKitWebContext* context = nullptr;
};

EngineState& state() {
    static EngineState s;
    return s;
}

// Wakes the main loop every few milliseconds while web views exist, so that the engine's
// messages (sockets watched by GLib) are handled however the main loop waits (on real time or on
// a virtual clock). The thread only posts; GLib runs on the main thread.
class Pump {
public:
    static Pump& instance() {
        static Pump* pump = new Pump;  // lives until the process ends
        return *pump;
    }

    void retain() {
        std::lock_guard lock(mutex_);
        if (users_++ > 0) return;
        loop_ = &MainLoop::main();
        stop_ = false;
        thread_ = std::thread([this] { tick(); });
    }

    void release() {
        std::thread joining;
        {
            std::lock_guard lock(mutex_);
            if (users_ == 0 || --users_ > 0) return;
            stop_ = true;
            joining = std::move(thread_);
        }
        cv_.notify_all();
        if (joining.joinable()) joining.join();
    }

private:
    static constexpr auto kTick = std::chrono::milliseconds(4);
    // A pump block that has not run after this long was dropped (a loop reset): post another.
    static constexpr auto kStale = std::chrono::milliseconds(200);

    void tick() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            cv_.wait_for(lock, kTick);
            if (stop_) break;
            const auto now = std::chrono::steady_clock::now();
            if (posted_.load() && now - postedAt_ < kStale) continue;
            posted_ = true;
            postedAt_ = now;
            loop_->post([this] { iterate(); });
        }
    }

    void iterate() {
        posted_ = false;
        if (inside_) return;  // a callback of the engine pumping the main loop
        inside_ = true;
        for (int i = 0; i < 256 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
        inside_ = false;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::thread thread_;
    MainLoop* loop_ = nullptr;
    int users_ = 0;
    bool stop_ = false;
    std::atomic<bool> posted_{false};
    std::chrono::steady_clock::time_point postedAt_{};
    bool inside_ = false;
};

}  // namespace

bool startEngine(std::string* reason) {
    EngineState& s = state();
    if (!s.tried) {
        s.tried = true;
        const char* x = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        bool privateServer = false;
        if ((!x || !*x) && (!wayland || !*wayland)) {
            privateServer = startPrivateXServer(&s.reason);
            if (!privateServer) {
                if (reason) *reason = s.reason;
                return false;
            }
        }
        // No accessibility bus: there is no session bus to find it on.
        setenv("NO_AT_BRIDGE", "1", 0);
        if (privateServer) gdk_set_allowed_backends("x11");
        if (!gtk_init_check(nullptr, nullptr)) {
            s.reason = "GTK could not open the display";
        } else {
            s.context = webkit_web_context_new_ephemeral();
            // The web processes run in the engine's sandbox (bubblewrap): a page reaches only
            // the network and what the engine passes it.
            webkit_web_context_set_sandbox_enabled(s.context, TRUE);
            webkit_web_context_set_cache_model(s.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
            s.ok = true;
        }
    }
    if (!s.ok && reason) *reason = s.reason;
    return s.ok;
}

WebKitWebContext* webContext() { return state().context; }

void retainPump() { Pump::instance().retain(); }
void releasePump() { Pump::instance().release(); }

}  // namespace velto::port::webview::detail
