#pragma once
// Fixtures for the URL session tests: a scratch folder, a real nginx on 127.0.0.1 with its own
// configuration (ETag, Last-Modified, ranges, HEAD, PUT, TLS), a self-signed certificate maker,
// and a delegate that records what it was told, in order, and on which thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "port/net/url_session.h"

namespace velto::test {

// A fresh folder under $VELTO_TEST_TMP (or the system temp folder), removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// Writes cert.pem and key.pem into dir for a self-signed certificate whose subject alternative
// name is subjectAltName ("IP:127.0.0.1", "DNS:other.example"). False on failure.
bool makeSelfSignedCertificate(const std::string& dir, const std::string& subjectAltName);

// nginx-light serving root on a free port of 127.0.0.1, started by the test and stopped by the
// destructor. Its access log tells which requests really reached it.
class NginxServer {
public:
    struct Options {
        std::string root{};
        bool tls = false;
        std::string certFile{};
        std::string keyFile{};
    };
    explicit NginxServer(Options options);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    std::string url(const std::string& path) const;
    // Access-log lines: "METHOD URI STATUS range=... inm=... ims=...".
    std::vector<std::string> log() const;
    // Waits (real time) until the log holds count lines.
    bool waitForLog(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5)) const;

private:
    bool startOnce(const Options& options);
    TempDir prefix_;
    int pid_ = -1;
    int port_ = 0;
    bool tls_ = false;
    std::string error_;
};

// Records every delegate call as one text line and checks that each ran on the session's queue.
class RecordingDelegate : public port::UrlSessionDelegate {
public:
    bool followRedirects = true;
    ResponseDisposition disposition = ResponseDisposition::Allow;
    // Runs inside didReceiveData (tests hold the delegate queue with it).
    std::function<void(size_t)> onData;

    bool willPerformRedirection(port::UrlSessionTask& task, const port::UrlResponse& response,
                                port::UrlRequest& next) override;
    ResponseDisposition didReceiveResponse(port::UrlSessionTask& task,
                                           const port::UrlResponse& response) override;
    void didReceiveData(port::UrlSessionTask& task, const char* data, size_t size) override;
    void didSendBodyData(port::UrlSessionTask& task, int64_t sent, int64_t total,
                         int64_t expected) override;
    void didWriteData(port::UrlSessionTask& task, int64_t written, int64_t total,
                      int64_t expected) override;
    void didFinishDownloading(port::UrlSessionTask& task, const std::string& location) override;
    void didComplete(port::UrlSessionTask& task,
                     const std::optional<port::UrlError>& error) override;
    void didBecomeInvalid(port::UrlSession& session) override;

    // Waits (real time) for count didComplete calls.
    bool waitComplete(size_t count = 1, std::chrono::milliseconds bound = std::chrono::seconds(10));
    bool waitFor(const std::function<bool()>& pred,
                 std::chrono::milliseconds bound = std::chrono::seconds(10));

    // Snapshot accessors.
    std::vector<std::string> events() const;
    std::string body() const;
    std::optional<port::UrlResponse> response() const;
    std::vector<std::optional<port::UrlError>> completions() const;
    std::string downloaded() const;  // the file's bytes as seen in didFinishDownloading
    int64_t lastTotalSent() const;
    int64_t lastTotalWritten() const;
    bool allOnQueue() const;
    size_t dataBytes() const;
    bool invalidated() const;

private:
    void record(port::UrlSessionTask* task, std::string line);
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
    std::string body_;
    std::optional<port::UrlResponse> response_;
    std::vector<std::optional<port::UrlError>> completions_;
    std::string downloaded_;
    int64_t totalSent_ = 0;
    int64_t totalWritten_ = 0;
    bool offQueue_ = false;
    bool invalid_ = false;
};

}  // namespace velto::test
