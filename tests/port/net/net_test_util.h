#pragma once
// Fixtures for the URL session tests, beside the shared temporary folder, nginx launcher and
// certificate maker: a delegate that records what it was told,
// in order, and on which thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "port/net/url_session.h"
#include "tests/support/file_io.h"
#include "tests/support/nginx_server.h"
#include "tests/support/real_time_bound.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"

namespace velto::test {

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
    bool waitComplete(size_t count = 1, std::chrono::milliseconds bound = kRealTimeBound);
    bool waitFor(const std::function<bool()>& pred,
                 std::chrono::milliseconds bound = kRealTimeBound);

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

// What a data task ended with.
struct FetchResult {
    std::string body;
    std::optional<port::UrlResponse> response;
    std::optional<port::UrlError> error;
    // What every stage of undoing its coding produced (UrlSessionTask::countOfBytesDecoded).
    int64_t decoded = 0;
};

// Runs a data task and returns once it has completed: nothing of it reaches a server afterwards.
FetchResult fetch(port::UrlSession& session, port::UrlRequest request);

}  // namespace velto::test
