#include "tests/port/net/net_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace velto::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    const char* base = std::getenv("VELTO_TEST_TMP");
    fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path() / "velto-test-tmp";
    std::error_code ec;
    fs::create_directories(root, ec);
    std::string templ = (root / "net-XXXXXX").string();
    if (mkdtemp(templ.data())) path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    fs::path p = fs::path(path_) / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool makeSelfSignedCertificate(const std::string& dir, const std::string& subjectAltName) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("velto test"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, subjectAltName},
                                  std::pair{NID_basic_constraints, std::string("critical,CA:TRUE")}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
            ok = ok && ext && X509_add_ext(cert, ext, -1) == 1;
            X509_EXTENSION_free(ext);
        }
        ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
        FILE* c = fopen((dir + "/cert.pem").c_str(), "wb");
        FILE* k = fopen((dir + "/key.pem").c_str(), "wb");
        ok = c && k && PEM_write_X509(c, cert) == 1 &&
             PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (c) fclose(c);
        if (k) fclose(k);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

// ---- nginx ------------------------------------------------------------------------------------

namespace {

int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    close(s);
    return port;
}

bool canConnect(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

}  // namespace

NginxServer::NginxServer(Options options) : tls_(options.tls) {
    for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) startOnce(options);
}

bool NginxServer::startOnce(const Options& o) {
    port_ = freePort();
    const std::string p = prefix_.path();
    for (const char* d : {"/tmp", "/logs"}) fs::create_directories(p + d);
    std::ofstream conf(p + "/nginx.conf");
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << p << "/nginx.pid;\nerror_log stderr error;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "  log_format t escape=none '$request_method $request_uri $status range=$http_range "
            "inm=$http_if_none_match ims=$http_if_modified_since';\n"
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
    conf << "    root " << o.root << ";\n"
         << "    location /dav/ { dav_methods PUT DELETE; create_full_put_path on; "
            "client_max_body_size 64m; }\n"
         << "  }\n}\n";
    conf.close();

    const char* bin = fileExists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
    std::string confPath = p + "/nginx.conf", prefix = p + "/";
    std::vector<std::string> args = {bin, "-e", "stderr", "-p", prefix, "-c", confPath};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, bin, nullptr, nullptr, argv.data(), environ) != 0) {
        error_ = "cannot start nginx";
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            error_ = "nginx exited at start";
            return false;
        }
        if (canConnect(port_)) {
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
    while (log().size() < count) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// ---- recording delegate -----------------------------------------------------------------------

void RecordingDelegate::record(port::UrlSessionTask* task, std::string line) {
    // Called with mutex_ held.
    if (task && task->session() && !task->session()->delegateQueue().isCurrent()) offQueue_ = true;
    events_.push_back(std::move(line));
    cv_.notify_all();
}

bool RecordingDelegate::willPerformRedirection(port::UrlSessionTask& task,
                                               const port::UrlResponse& response,
                                               port::UrlRequest& next) {
    std::lock_guard lock(mutex_);
    record(&task, "redirect " + std::to_string(response.statusCode) + " " + next.method);
    return followRedirects;
}

RecordingDelegate::ResponseDisposition RecordingDelegate::didReceiveResponse(
    port::UrlSessionTask& task, const port::UrlResponse& response) {
    std::lock_guard lock(mutex_);
    response_ = response;
    record(&task, "response " + std::to_string(response.statusCode));
    return disposition;
}

void RecordingDelegate::didReceiveData(port::UrlSessionTask& task, const char* data, size_t size) {
    if (onData) onData(size);
    std::lock_guard lock(mutex_);
    body_.append(data, size);
    if (events_.empty() || events_.back() != "data") record(&task, "data");
}

void RecordingDelegate::didSendBodyData(port::UrlSessionTask& task, int64_t, int64_t total,
                                        int64_t) {
    std::lock_guard lock(mutex_);
    totalSent_ = total;
    if (events_.empty() || events_.back() != "sent") record(&task, "sent");
}

void RecordingDelegate::didWriteData(port::UrlSessionTask& task, int64_t, int64_t total,
                                     int64_t) {
    std::lock_guard lock(mutex_);
    totalWritten_ = total;
    if (events_.empty() || events_.back() != "write") record(&task, "write");
}

void RecordingDelegate::didFinishDownloading(port::UrlSessionTask& task,
                                             const std::string& location) {
    std::string bytes = readFile(location);
    std::lock_guard lock(mutex_);
    downloaded_ = std::move(bytes);
    record(&task, "finish");
}

void RecordingDelegate::didComplete(port::UrlSessionTask& task,
                                    const std::optional<port::UrlError>& error) {
    std::lock_guard lock(mutex_);
    completions_.push_back(error);
    record(&task, "complete " + std::to_string(error ? error->code : 0));
}

void RecordingDelegate::didBecomeInvalid(port::UrlSession& session) {
    std::lock_guard lock(mutex_);
    if (!session.delegateQueue().isCurrent()) offQueue_ = true;
    invalid_ = true;
    record(nullptr, "invalid");
}

bool RecordingDelegate::waitComplete(size_t count, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, bound, [&] { return completions_.size() >= count; });
}

bool RecordingDelegate::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<std::string> RecordingDelegate::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}
std::string RecordingDelegate::body() const {
    std::lock_guard lock(mutex_);
    return body_;
}
std::optional<port::UrlResponse> RecordingDelegate::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}
std::vector<std::optional<port::UrlError>> RecordingDelegate::completions() const {
    std::lock_guard lock(mutex_);
    return completions_;
}
std::string RecordingDelegate::downloaded() const {
    std::lock_guard lock(mutex_);
    return downloaded_;
}
int64_t RecordingDelegate::lastTotalSent() const {
    std::lock_guard lock(mutex_);
    return totalSent_;
}
int64_t RecordingDelegate::lastTotalWritten() const {
    std::lock_guard lock(mutex_);
    return totalWritten_;
}
bool RecordingDelegate::allOnQueue() const {
    std::lock_guard lock(mutex_);
    return !offQueue_;
}
size_t RecordingDelegate::dataBytes() const {
    std::lock_guard lock(mutex_);
    return body_.size();
}
bool RecordingDelegate::invalidated() const {
    std::lock_guard lock(mutex_);
    return invalid_;
}

}  // namespace velto::test
