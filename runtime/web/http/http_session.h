#pragma once
// HttpRequest_oc_impl: drives one launch of an HttpTask over a URL session of port/net (libcurl
// underneath): builds the request from the RequestInfo, opens a session whose delegate calls
// arrive on the network manager's delegate queue, and turns them into the task's onResponse,
// header lines, onData and onComplete. It also carries pause (cancel and keep the place), resume
// (continue with "Range"), abort and clean-up. The network manager's registry makes one per
// launch and holds it in an HttpRequestHolder.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "port/dispatch/serial_queue.h"
#include "runtime/web/http/request_info.h"

namespace velto {

class HttpTask;

class HttpRequest_oc_impl {
public:
    // Per-request idle time-out when the request names none: one day.
    static constexpr double kDefaultTimeoutSeconds = 86400;
    // Bounds on one response body, counted on the bytes after any Content-Encoding is undone; a
    // body that passes its bound fails the request (status 3) and its temporary file goes.
    // A request's own bound (RequestInfo::bodyBound, which the network manager sets from its
    // options) comes first. Without one, everything but a download ends up whole in memory: a cached GET's file is read back whole
    // by XMLHttpRequest, and its text becomes a script string of twice as many bytes (UTF-16) by
    // way of copies, some six times the body at the peak. At this bound such a load takes the
    // process to some 450 MB, an ArrayBuffer's to some 270 MB.
    static constexpr int64_t kMemoryBodyBound = int64_t(48) << 20;
    // A download (the fs object's) only streams to its file: a larger bound, small enough that
    // even the temporary file of an endless body never holds more than a few hundred megabytes.
    static constexpr int64_t kDownloadBodyBound = int64_t(256) << 20;
    // The bound of a request: its own, else by its type and readInPlace, with memoryBound for a
    // body held in memory and fileBound for one read from its file.
    static int64_t bodyBoundFor(const RequestInfo& request, int64_t memoryBound = kMemoryBodyBound,
                                int64_t fileBound = kDownloadBodyBound);

    HttpRequest_oc_impl();
    // clean() when not done yet.
    ~HttpRequest_oc_impl();
    HttpRequest_oc_impl(const HttpRequest_oc_impl&) = delete;
    HttpRequest_oc_impl& operator=(const HttpRequest_oc_impl&) = delete;

    // Builds and starts the transfer; delegate calls run on queue. Main thread.
    void download(HttpTask* task, std::shared_ptr<port::SerialQueue> queue);
    // Cancels the running transfer without a completion and keeps the place.
    void pause();
    // Starts the transfer again, from the bytes received so far ("Range") when there are any.
    void resume();
    // Cancels the running transfer; its completion is swallowed like a pause's.
    void cancel();
    // Ends the request with exactly one completion of status 4: at once when no transfer runs
    // (a paused request), else when the cancelled transfer reports back.
    void abort();
    // The current response's expected length (-1 unknown) while a transfer exists, else 0.
    int64_t getTotalLength() const;
    // Lets go of the task (no delegate call reaches it once this returns) and invalidates and
    // cancels the session.
    void clean();

    // For tests: whether a transfer is running (not paused, not finished).
    bool isRunning() const;
    // For tests: trust anchors (a PEM file) used instead of the system's for the transfers started
    // from now on, so that a test's own https server is trusted; empty restores the system's.
    static void setTrustAnchors(std::string caFile);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The box a task points to; deleting it cleans and frees the driver.
struct HttpRequestHolder {
    std::unique_ptr<HttpRequest_oc_impl> impl;
    ~HttpRequestHolder() {
        if (impl) impl->clean();
    }
};

}  // namespace velto
