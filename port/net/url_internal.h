#pragma once
// Internals shared by the session objects (url_session.cpp) and the transfer engine
// (url_engine.cpp). The engine thread owns the libcurl side of a task; everything a delegate
// sees is handed to the session's delegate queue through the deliver* functions below.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/dispatch/clock.h"
#include "port/net/url_session.h"

namespace velto::port {

struct UrlSessionTask::Impl {
    // Fixed at creation.
    uint64_t id = 0;
    Kind kind = Kind::Data;
    std::shared_ptr<UrlSession> session;
    UrlRequest original;
    std::string uploadPath;  // upload from file
    bool bodyFromFile = false;
    std::optional<UrlResumeData> resumeFrom;  // download continued from resume data
    UrlSession::DataCompletion dataDone;
    UrlSession::DownloadCompletion downloadDone;

    mutable std::mutex mutex;
    // Guarded by mutex.
    UrlRequest current;
    State state = State::Suspended;
    bool activated = false;  // resumed or cancelled once: a completion will be delivered
    bool completed = false;  // didComplete (or the handler) has been delivered
    bool wantResumeData = false;
    std::function<void(std::optional<UrlResumeData>)> resumeDataDone;
    std::optional<UrlResponse> response;
    std::optional<UrlError> error;
    int64_t received = 0;
    int64_t expectedReceive = -1;
    int64_t sent = 0;
    int64_t expectedSend = 0;
    int redirects = 0;
    Clock::TimePoint startedAt{};
    std::string body;  // accumulated for a data completion handler

    // Body bytes handed to the delegate queue and not yet delivered: the engine stops reading
    // from the socket while too many wait, so a slow delegate cannot make memory grow.
    std::atomic<int64_t> pendingBytes{0};
    std::atomic<bool> backpressured{false};
    // What undoing the body's Content-Encoding produced, every stage's bytes (the engine's
    // ContentDecoder::produced() after each piece of the body).
    std::atomic<int64_t> decodedBytes{0};

    bool hasHandler() const { return static_cast<bool>(dataDone) || static_cast<bool>(downloadDone); }
};

struct UrlSession::Impl {
    UrlSessionConfiguration config;
    std::shared_ptr<SerialQueue> queue;
    std::weak_ptr<UrlSession> self;

    mutable std::mutex mutex;
    std::shared_ptr<UrlSessionDelegate> delegate;
    bool invalidated = false;
    bool invalidNotified = false;
    int outstanding = 0;  // activated tasks whose completion is not yet delivered
    std::vector<std::weak_ptr<UrlSessionTask>> tasks;

    std::shared_ptr<UrlSessionDelegate> currentDelegate() const {
        std::lock_guard lock(mutex);
        return delegate;
    }
};

namespace net_detail {

using TaskPtr = std::shared_ptr<UrlSessionTask>;

// Backpressure marks: reading stops above the high mark and starts again below the low one.
inline constexpr int64_t kPendingHigh = 4 << 20;
inline constexpr int64_t kPendingLow = 1 << 20;

// The transfer engine: one libcurl multi handle on its own thread for the whole process.
// Every call only queues a command for that thread; none waits.
class Engine {
public:
    static Engine& instance();
    void start(TaskPtr task);
    void pause(TaskPtr task);
    void unpause(TaskPtr task);
    void cancel(TaskPtr task);
    // The delegate's answer to a redirect: follow with request, or take the 3xx as final.
    void redirectDecision(TaskPtr task, bool follow, UrlRequest request);
    // The delegate caught up with the bytes handed to it.
    void relieve(TaskPtr task);

    struct Impl;

private:
    Engine();
    Impl* impl_;
};

// Run on the session's delegate queue (the engine posts them there through post()).
void post(const TaskPtr& task, std::function<void()> fn);
void deliverRedirect(const TaskPtr& task, UrlResponse response, UrlRequest next);
void deliverResponse(const TaskPtr& task, UrlResponse response, int64_t expected);
void deliverData(const TaskPtr& task, std::string bytes);
void deliverWritten(const TaskPtr& task, int64_t bytes, int64_t total, int64_t expected);
void deliverSent(const TaskPtr& task, int64_t bytes, int64_t total, int64_t expected);
// location: a finished download's file (removed after delivery). resumeData goes to a
// cancelByProducingResumeData caller.
void deliverComplete(const TaskPtr& task, std::optional<UrlError> error, std::string location,
                     std::optional<UrlResumeData> resumeData);

// Reads a response head line by line, as the transfer hands them over (status lines of interim
// 1xx heads included). Bytes come straight from the server, so every line is taken as untrusted.
class HeadParser {
public:
    enum class Result { Continue, HeadComplete, TooLarge };
    // A head larger than this is no HTTP server worth talking to.
    static constexpr size_t kMaxHeadBytes = 1 << 20;

    // One line, with or without its CR LF. HeadComplete once, after the final (non-1xx) head;
    // lines after it (trailers) are ignored.
    Result feed(std::string_view line);

    int status() const { return status_; }
    const HttpHeaderFields& fields() const { return fields_; }
    bool done() const { return done_; }

private:
    int status_ = 0;
    HttpHeaderFields fields_;
    bool inHead_ = false;
    bool done_ = false;
    size_t bytes_ = 0;
};

UrlError makeError(int code, std::string description);
// The bound on a request's response body: its own, else the session's; 0 for none.
int64_t bodyLimitFor(const UrlRequest& request, const UrlSessionConfiguration& config);
// The error of a body longer than its bound.
UrlError bodyTooLong(int64_t limit);
bool headerNameEquals(std::string_view a, std::string_view b);

// The origin of an http(s) URL as one text, "scheme://host:port", in webOrigin's canonical
// spelling (web_origin.h). Empty parts for anything else. The origin a
// local handler answers and the URL a task asks for are both read by it.
struct UrlOrigin {
    std::string scheme, host, port;
    bool valid() const { return !scheme.empty() && !host.empty(); }
    std::string text() const { return valid() ? scheme + "://" + host + ":" + port : std::string(); }
};
UrlOrigin urlOrigin(std::string_view url);
// Where a download task's body is written: the configuration's folder, the app's tmp, or /tmp.
std::string downloadFolder(const UrlSessionConfiguration& config);

// The handler of the origin that url names (setLocalOriginHandler), else of its host
// (setLocalHostHandler); empty when the process answers neither.
LocalHostHandler localHostHandlerFor(std::string_view url);
// Answers a started task with the handler, on the session's delegate queue, in place of a
// transfer (url_local.cpp).
void answerLocally(const TaskPtr& task, LocalHostHandler handler);

}  // namespace net_detail
}  // namespace velto::port
