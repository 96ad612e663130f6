/*
 * Writes an nginx configuration of its own, runs nginx on it as a child process and stops it
 * again. The constructor finds the binary and calls startOnce up to five times; pid_ turns
 * positive once a server accepts connections, and both ok() and the destructor go by it. The
 * access log under prefix_ is the way back to the test: log() reads it from disk and waitForLog()
 * polls log().
 */
#include "tests/support/nginx_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/file_io.h"
#include "tests/support/loopback_port.h"

extern char** environ;

namespace velto::test {

namespace fs = std::filesystem;

namespace {

// Debian's nginx-light installs /usr/sbin/nginx; otherwise the first one on PATH.
std::string nginxBinary() {
    // These come before PATH and so win over it; /usr/sbin is found even where a user's PATH
    // leaves it out.
    std::vector<std::string> dirs = {"/usr/sbin", "/usr/bin"};
    if (const char* path = std::getenv("PATH")) {
        std::istringstream in(path);
        for (std::string dir; std::getline(in, dir, ':');) {
            if (!dir.empty()) dirs.push_back(dir);
        }
    }
    for (const auto& dir : dirs) {
        const std::string candidate = dir + "/nginx";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

NginxServer::NginxServer(Options options) : tls_(options.tls) {
    const std::string binary = nginxBinary();
    if (binary.empty()) {
        error_ = "nginx is not installed (tools/setup.sh installs nginx-light)";
        return;
    }
    // The free port may be taken by someone else before nginx binds it: try again on another.
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) startOnce(options, binary);
}

// Each attempt takes a new port and rewrites the configuration for it. A failed attempt leaves no
// child behind and pid_ at -1, which keeps the constructor's loop going.
bool NginxServer::startOnce(const Options& o, const std::string& binary) {
    port_ = freeLoopbackPort();
    const std::string p = prefix_.path();
    // nginx creates the last directory of a temp path itself, but neither its parents nor the
    // log's directory.
    for (const char* d : {"/tmp", "/logs"}) fs::create_directories(p + d);
    std::ostringstream conf;
    // With daemon and master process off, the forked process is the server itself, so waitpid sees
    // its exit and a signal to pid reaches it.
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << p << "/nginx.pid;\nerror_log stderr error;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "  log_format t escape=none '$request_method $request_uri $status range=$http_range "
            "inm=$http_if_none_match ims=$http_if_modified_since"
         << (o.logReferer ? " ref=$http_referer" : "") << "';\n"
         << "  access_log " << p << "/logs/access.log t;\n"
         << "  client_body_temp_path " << p << "/tmp/body;\n"
         << "  proxy_temp_path " << p << "/tmp/proxy;\n"
         << "  fastcgi_temp_path " << p << "/tmp/fastcgi;\n"
         << "  uwsgi_temp_path " << p << "/tmp/uwsgi;\n"
         << "  scgi_temp_path " << p << "/tmp/scgi;\n"
         << "  types { text/plain txt; text/html html; application/octet-stream bin; }\n"
         << "  default_type application/octet-stream;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port_ << (o.tls ? " ssl" : "") << ";\n";
    if (o.tls) {
        conf << "    ssl_certificate " << o.certFile << ";\n"
             << "    ssl_certificate_key " << o.keyFile << ";\n";
    }
    // alias drops the location's prefix: /nc/a.txt serves a.txt of the root. /dav/ has no alias,
    // so a PUT to /dav/a.txt lands in the root's dav folder.
    conf << "    root " << o.root << ";\n"
         << "    location /dav/ { dav_methods PUT DELETE; create_full_put_path on; "
            "client_max_body_size 64m; }\n"
         << "    location /nc/ { alias " << o.root << "/; add_header Cache-Control no-cache; }\n"
         << "    location /slow/ { alias " << o.root << "/; limit_rate 512k; }\n"
         << "    location /norange/ { alias " << o.root << "/; limit_rate 512k; max_ranges 0; }\n"
         << o.serverConfig << "\n  }\n}\n";
    writeFile(p + "/nginx.conf", conf.str());

    std::vector<std::string> args = {binary, "-e", "stderr", "-p", p + "/", "-c", p + "/nginx.conf"};
    // argv points into the strings of args, so args must not change before execve. Both are built
    // ahead of the fork, since the child of a threaded process should not allocate.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // nginx dies with the thread that started it: a test that ends without its destructors (a
    // sanitizer's report, a crash) must not leave a server holding the test's output open, which
    // keeps ctest waiting for it until the time-out.
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        error_ = "cannot start " + binary;
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal would come; a changed parent pid
        // reveals that case.
        if (getppid() != parent) _exit(127);
        execve(binary.c_str(), argv.data(), environ);
        _exit(127);
    }
    // Ready means accepting connections, not merely started.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            error_ = "nginx exited at start (port taken, or a bad configuration)";
            return false;
        }
        if (canConnectLoopback(port_)) {
            pid_ = pid;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    error_ = "nginx did not listen";
    return false;
}

NginxServer::~NginxServer() {
    if (pid_ > 0) {
        // Waiting after SIGTERM reaps the child and lets nginx finish before prefix_, destroyed
        // after this body, goes away.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string NginxServer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> NginxServer::log() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(prefix_.path() + "/logs/access.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool NginxServer::waitForLog(size_t count, std::chrono::milliseconds bound) const {
    const auto until = std::chrono::steady_clock::now() + bound;
    // nginx logs a request when it has finished with it, so a client can hold the answer before
    // the line is in the file.
    while (log().size() < count) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace velto::test
