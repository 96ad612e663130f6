#include "tests/runtime/web/http/web_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "port/device/app_paths.h"
#include "port/dispatch/run_loop.h"
#include "runtime/core/util/async_task.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/runtime_options.h"

extern char** environ;

namespace velto::web_test {

namespace fs = std::filesystem;

std::string makeTempDir() {
    const char* base = std::getenv("VELTO_TEST_TMP");
    fs::path dir = base && *base ? fs::path(base) : fs::temp_directory_path() / "velto-test-tmp";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "web";
    if (info) name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    static std::atomic<int> counter{0};
    dir /= name + "." + std::to_string(getpid()) + "." + std::to_string(counter++);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool exists(const std::string& path) { return fs::exists(path); }

int64_t mtimeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return st.st_mtime;
}

bool ListenerLog::finished() const {
    for (const auto& e : events) {
        if (e.rfind("success", 0) == 0 || e.rfind("data", 0) == 0 || e.rfind("error", 0) == 0 ||
            e.rfind("timeout", 0) == 0 || e == "abort") {
            return true;
        }
    }
    return false;
}

std::vector<std::string> ListenerLog::of(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (e.rfind(kind, 0) == 0) out.push_back(e);
    }
    return out;
}

std::string ListenerLog::final() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (*it != "deleted") return *it;
    }
    return {};
}

RecordingListener::~RecordingListener() {
    log_->deleted = true;
    log_->events.push_back("deleted");
}

void RecordingListener::add(std::string event) {
    if (!port::MainLoop::isMainThread()) ++log_->offMain;
    log_->events.push_back(std::move(event));
}

void RecordingListener::onSuccess(const std::string& url, const std::string& path) {
    add("success " + url + " " + path);
}
void RecordingListener::onSuccessData(const std::string& url, const uint8_t* data, uint64_t length,
                                      bool) {
    add("data " + url + " " + std::string(reinterpret_cast<const char*>(data), length));
}
void RecordingListener::onError(const std::string& record) { add("error " + record); }
void RecordingListener::onTimeout(const std::string& record) { add("timeout " + record); }
void RecordingListener::onHeader(const std::string& json, int32_t status) {
    add("header " + std::to_string(status) + " " + json);
}
void RecordingListener::onProgress(int64_t loaded, int64_t total) {
    add("progress " + std::to_string(loaded) + "/" + std::to_string(total));
}
void RecordingListener::onAbort() { add("abort"); }

std::unique_ptr<RequestInfo> makeRequest(const std::string& url, int32_t type, uint64_t timeoutMs) {
    auto r = std::make_unique<RequestInfo>();
    r->url = url;
    r->type = type;
    r->timeout = timeoutMs;
    return r;
}

void WebFixture::SetUp() {
    root = makeTempDir();
    home = root + "/home";
    work = root + "/work/";
    RuntimeOptions::clear();
    ASSERT_TRUE(port::AppPaths::init(home));
    fs::create_directories(work);
    FileUtils::setWorkDirectory(work);
    AsyncTaskPool::create();
}

void WebFixture::TearDown() {
    AsyncTaskPool::destroy();
    FileUtils::closePackages();
    FileUtils::reset();
    RuntimeOptions::clear();
    port::AppPaths::reset();
}

bool WebFixture::pump(const std::function<bool()>& pred, std::chrono::milliseconds bound) {
    return driver.pumpUntil(
        [&] {
            AsyncTaskPool::drainMainThread();
            return pred();
        },
        bound);
}

void WebFixture::settle(std::chrono::milliseconds span) {
    pump([] { return false; }, span);
}

std::unique_ptr<Network> WebFixture::makeNetwork() {
    auto n = std::make_unique<Network>(nullptr);
    n->setFpsLogSink([this](std::string_view text, int type) {
        fpsLines.push_back(std::to_string(type) + ":" + std::string(text));
        return boardShown;
    });
    n->start();
    return n;
}

// ---------------------------------------------------------------------------------------------

namespace {

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

bool canConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

const char* nginxBinary() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (access(p, X_OK) == 0) return p;
    }
    return nullptr;
}

}  // namespace

Nginx::Nginx(const std::string& root) {
    const char* bin = nginxBinary();
    if (!bin) return;
    prefix_ = makeTempDir();
    fs::create_directories(prefix_ + "/tmp");
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        int port = freePort();
        std::ostringstream conf;
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "error_log " << prefix_ << "/error.log;\npid " << prefix_ << "/nginx.pid;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n"
             << "  log_format velto '$request_method $uri $status \"$http_range\" "
                "\"$http_if_none_match\"';\n"
             << "  access_log " << prefix_ << "/access.log velto;\n"
             << "  client_body_temp_path " << prefix_ << "/tmp;\n"
             << "  proxy_temp_path " << prefix_ << "/tmp;\n"
             << "  fastcgi_temp_path " << prefix_ << "/tmp;\n"
             << "  types { text/plain txt; text/html html; application/octet-stream bin; }\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port << ";\n"
             << "    root " << root << ";\n"
             << "    location /nc/ { alias " << root << "/; add_header Cache-Control no-cache; }\n"
             << "    location /slow/ { alias " << root << "/; limit_rate 512k; }\n"
             << "    location /norange/ { alias " << root << "/; limit_rate 512k; max_ranges 0; }\n"
             << "  }\n}\n";
        writeFile(prefix_ + "/nginx.conf", conf.str());
        std::string confPath = prefix_ + "/nginx.conf";
        std::vector<std::string> args = {bin, "-p", prefix_ + "/", "-c", confPath};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, bin, nullptr, nullptr, argv.data(), environ) != 0) return;
        bool up = false;
        bool exited = false;
        for (int i = 0; i < 500 && !up && !exited; ++i) {
            int status = 0;
            exited = waitpid(pid, &status, WNOHANG) == pid;  // port taken, bad configuration
            up = !exited && canConnect(port);
            if (!up && !exited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (up) {
            pid_ = pid;
            port_ = port;
        } else if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
}

Nginx::~Nginx() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string Nginx::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> Nginx::accessLog() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(prefix_ + "/access.log"));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace velto::web_test
