#pragma once
// nginx-light on a free port of 127.0.0.1 with a configuration of its own, started by the test
// and stopped by the destructor; ready (accepting connections) once constructed with ok().
// Locations under the served root:
//   "/"         static files (ETag, Last-Modified, ranges, HEAD, 304)
//   "/dav/"     the same, plus PUT and DELETE (folders made on the way)
//   "/nc/"      the root's files with "Cache-Control: no-cache"
//   "/slow/"    the root's files at 512 KiB/s
//   "/norange/" the same, without ranges (a resume is answered 200)
// Every request goes to the access log as one line:
//   "<method> <request uri> <status> range=<Range> inm=<If-None-Match> ims=<If-Modified-Since>"
// with header values as sent (empty when absent), and " ref=<Referer>" after it when the options
// ask for it.
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/real_time_bound.h"
#include "tests/support/temp_dir.h"

namespace velto::test {

class NginxServer {
public:
    struct Options {
        std::string root{};
        bool tls = false;
        std::string certFile{};
        std::string keyFile{};
        // Log the Referer header too.
        bool logReferer = false;
        // More directives for the server block (locations of a test's own, "return 302 ...").
        std::string serverConfig{};
    };
    explicit NginxServer(Options options);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // False, with the reason in error(), when nginx is missing or did not come up listening.
    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    std::string url(const std::string& path) const;
    // The access-log lines so far.
    std::vector<std::string> log() const;
    // Waits (real time) until the log holds count lines.
    bool waitForLog(size_t count, std::chrono::milliseconds bound = kRealTimeBound) const;

private:
    bool startOnce(const Options& options, const std::string& binary);
    TempDir prefix_{"nginx"};
    int pid_ = -1;
    int port_ = 0;
    bool tls_ = false;
    std::string error_;
};

}  // namespace velto::test
