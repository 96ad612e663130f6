/*
 * Turns URL session callbacks into state that a test thread can wait for and inspect, and offers a
 * blocking one-shot data task. The delegate methods store what they were given under one mutex and
 * then append an event line, which wakes waiters on the condition variable. The accessors take the
 * same mutex and return copies, so a test may read them while callbacks still arrive. fetch needs
 * none of this: it starts a task with a completion handler and blocks until that handler has
 * delivered the result.
 */
#include "tests/port/net/net_test_util.h"

#include <cstdio>
#include <future>
#include <thread>

namespace velto::test {

// ---- recording delegate -----------------------------------------------------------------------

void RecordingDelegate::record(port::UrlSessionTask* task, std::string line) {
    // Called with mutex_ held.
    if (task && task->session() && !task->session()->delegateQueue().isCurrent()) offQueue_ = true;
    // Callers store their payload before they get here, so a waiter woken below finds the state
    // that belongs to the event.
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
    // Called before the lock is taken: a hook that blocks here holds up the delegate queue but
    // leaves the accessors usable. The chunk is not yet in body_ at this point.
    if (onData) onData(size);
    std::lock_guard lock(mutex_);
    body_.append(data, size);
    // Consecutive chunks share one "data" line, so the event list does not depend on how the body
    // was split.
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
    // Read while the callback is still running, and outside the lock so that file access does not
    // hold up readers.
    std::string bytes = readFile(location);
    std::lock_guard lock(mutex_);
    downloaded_ = std::move(bytes);
    record(&task, "finish");
}

void RecordingDelegate::didComplete(port::UrlSessionTask& task,
                                    const std::optional<port::UrlError>& error) {
    std::lock_guard lock(mutex_);
    // A success is stored as an empty optional, so the vector's size counts completions of both
    // kinds, which is what waitComplete compares.
    completions_.push_back(error);
    record(&task, "complete " + std::to_string(error ? error->code : 0));
}

void RecordingDelegate::didBecomeInvalid(port::UrlSession& session) {
    std::lock_guard lock(mutex_);
    // There is no task to pass to record, which skips its queue check for null, so the check is
    // made here on the session.
    if (!session.delegateQueue().isCurrent()) offQueue_ = true;
    invalid_ = true;
    record(nullptr, "invalid");
}

bool RecordingDelegate::waitComplete(size_t count, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before the first sleep, so completions that came in earlier count
    // too. A timeout gives false.
    return cv_.wait_for(lock, bound, [&] { return completions_.size() >= count; });
}

// Polls instead of using cv_, because pred may depend on state outside this delegate. It runs
// without mutex_ held, so it can call the accessors, which lock that non-recursive mutex. It is
// tested before the deadline, so even a zero bound gets one try.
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

FetchResult fetch(port::UrlSession& session, port::UrlRequest request) {
    std::promise<FetchResult> done;
    std::shared_ptr<port::UrlSessionTask> task;
    // The handler captures locals by reference, which holds because fetch blocks until the result
    // is set. task is assigned before resume(), so the handler can ask it for its decoded count.
    // Calling fetch on the queue that runs the handler would deadlock.
    task = session.dataTask(std::move(request), [&](std::string body, std::optional<port::UrlResponse> r,
                                                    std::optional<port::UrlError> e) {
        done.set_value({std::move(body), std::move(r), std::move(e), task->countOfBytesDecoded()});
    });
    task->resume();
    return done.get_future().get();
}

}  // namespace velto::test
