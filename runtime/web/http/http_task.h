#pragma once
// HttpTask: one request in flight. The network manager creates it around a RequestInfo and an
// IUrlTaskCallback; the platform session driver (HttpRequest_oc_impl) feeds it the response
// status, header lines, body bytes and the end of each transfer. The task streams file-bound
// bodies to a temporary of its own beside filePath ("#temp-" and six random characters after the
// file's name) and renames it into place at the end (a cache copy whose temporary cannot be
// made comes in memory instead), keeps other bodies in memory, turns 301-303 into a new URL,
// stamps the headers for the resource cache and reports through its callback. Also here: the
// readers of single response headers and the header-object parser of the script bindings. It
// calls the file utilities, the resource cache, NSPR and the logger.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/util/id_table.h"
#include "runtime/web/http/http_header.h"
#include "runtime/web/http/request_info.h"

namespace velto {

class HttpTask;
struct HttpRequestHolder;

// Completion statuses of a task (and of the network manager's listeners).
enum CompletionStatus : int32_t {
    kCompletionFinished = 0,
    kCompletionRedirected = 1,
    kCompletionTimedOut = 2,
    kCompletionFailed = 3,
    kCompletionAborted = 4,
};

// The sink of a task. Called on the session's delegate queue, one call at a time.
class IUrlTaskCallback {
public:
    virtual ~IUrlTaskCallback() = default;
    virtual void onHeader(const std::string& json, int32_t status) = 0;
    virtual void saveHeaders(const std::string& cachePath, const HttpResponseHeader& headers,
                             int32_t status) = 0;
    virtual void onProgress(int64_t loaded, int64_t total) = 0;
    virtual void onComplete(int32_t status, HttpTask* task) = 0;
};

class HttpTask {
public:
    // Redirects followed for one request before it fails.
    static constexpr int kMaxRedirects = 10;

    // Takes an id from requestIds(); a request naming a save path writes its body there.
    HttpTask(std::unique_ptr<RequestInfo> request, std::unique_ptr<IUrlTaskCallback> callback);
    // Gives the id back, closes and removes a temporary file left open, frees request and callback.
    ~HttpTask();
    HttpTask(const HttpTask&) = delete;
    HttpTask& operator=(const HttpTask&) = delete;

    // Before each launch (main thread). File-bound requests create a new temporary beside
    // filePath (never one another task writes), creating its folders. When that fails ("Could
    // not create file: %s" logged), a request for the cache takes its body in memory
    // (bodyInMemory()); one that names its own save path gets false and has to fail.
    bool prepare(HttpRequestHolder* holder);
    // After each cache lookup, for requests without a save path of their own: the cache file
    // becomes filePath, and its stored Last-Modified and ETag become "If-Modified-Since" and
    // "If-None-Match" lines (appended; a redirect appends again). withHeaders false only sets
    // the file: for a request a local copy answers, where no request will carry them.
    void setValidators(const std::string& cachePath, bool withHeaders = true);

    // Session driver calls, on the delegate queue.
    void onResponse(int32_t httpStatus);
    // Returns the bytes taken; fewer than size * count makes the driver stop with an error.
    size_t onData(const void* bytes, size_t size, size_t count);
    // errorStatus is 0 (ended normally), 2 (timed out), 3 (failed) or 4 (aborted). A 304 answers
    // with the copy the request's validators named (its header reported as 200); to a request
    // that sent none, or whose copy is not there, it is a failure with status 304.
    void onComplete(int32_t errorStatus);

    RequestInfo& request() { return *request_; }
    const RequestInfo& request() const { return *request_; }
    HttpResponseHeader& headers() { return headers_; }
    const HttpResponseHeader& headers() const { return headers_; }
    const std::string& filePath() const { return filePath_; }
    const std::string& tempPath() const { return tempPath_; }
    int32_t status() const { return status_; }
    const std::vector<uint8_t>& body() const { return body_; }
    // A file-bound request whose file could not be made: body() holds the answer's body, and a
    // normal end has removed the superseded copy at filePath without writing headers for it.
    // Not after a 304, whose answer is the copy at filePath.
    bool bodyInMemory() const { return inMemory_ && status_ != 304; }
    int64_t received() const { return received_; }
    int64_t expected() const { return expected_; }
    int32_t completionStatus() const { return completionStatus_; }
    // Why the transfer failed or timed out, in words (the connection closed after so many bytes,
    // no byte came for so long, what the connection's layer said): set by the session driver
    // before onComplete; "" when the transfer ended normally or was aborted.
    const std::string& failureCause() const { return failureCause_; }
    void setFailureCause(std::string cause) { failureCause_ = std::move(cause); }
    // The request ends with no answer of the server's to give (a redirect past the cap): status
    // 0, as for a transfer that failed, and the cause. Main thread, no transfer running.
    void endWithoutAnswer(std::string cause) {
        status_ = 0;
        failureCause_ = std::move(cause);
    }
    uint32_t id() const { return id_; }
    bool headersDelivered() const { return headersDelivered_; }
    HttpRequestHolder* holder() const { return holder_; }
    void setHolder(HttpRequestHolder* holder) { holder_ = holder; }
    IUrlTaskCallback* callback() const { return callback_.get(); }

    // Raised while a synchronous caller waits (guarded by the network manager's lock).
    bool waiting = false;
    // Redirects followed so far.
    int redirects = 0;
    // A per-process serial number: posted closures find their task by it, so that a closure of
    // a task that was freed meanwhile finds nothing instead of a new task at the same address.
    uint64_t serial() const { return serial_; }

    // The process-wide table of request ids (main thread).
    static IdTable& requestIds();

private:
    std::string bodiless304Cause() const;
    void closeFile();
    void removeTemp();
    bool openTemp();

    std::unique_ptr<RequestInfo> request_;
    std::string filePath_;
    int32_t status_ = 0;
    std::vector<uint8_t> body_;
    int64_t received_ = 0;
    int64_t expected_ = 0;
    int32_t completionStatus_ = 0;
    std::string failureCause_;
    uint32_t id_ = 0;
    bool headersDelivered_ = false;
    HttpRequestHolder* holder_ = nullptr;
    HttpResponseHeader headers_;
    std::unique_ptr<IUrlTaskCallback> callback_;
    std::string tempPath_;
    FILE* file_ = nullptr;
    bool ownsTemp_ = false;  // the temporary file is ours to remove
    bool inMemory_ = false;  // a file-bound body that could not have its file
    uint64_t serial_ = 0;
};

// Readers of single headers; names match without regard to case and a missing header is "".
// "Velto-Response-Code" as a number; 200 when absent or empty.
int32_t getResponseCode(const HttpResponseHeader& list);
std::string getLocation(const HttpResponseHeader& list);
// An HTTP date (NSPR's reader; dates naming no zone are local time) in seconds since 1970.
// An empty value gives false and leaves seconds alone; a value that does not parse gives false
// with seconds 0.
bool getHeaderTime(const HttpResponseHeader& list, std::string_view name, int64_t& seconds);
bool getDate(const HttpResponseHeader& list, int64_t& seconds);
bool getExpires(const HttpResponseHeader& list, int64_t& seconds);
bool getLastModified(const HttpResponseHeader& list, int64_t& seconds);
// "Velto-Response-Time" and "Velto-Save-Time", decimal seconds; true when present and not empty.
bool getResponseTime(const HttpResponseHeader& list, int64_t& seconds);
bool getSaveTime(const HttpResponseHeader& list, int64_t& seconds);
std::string getContentTypeCharset(const HttpResponseHeader& list);
// The "charset" parameter of one Content-Type value, trimmed (quotes kept); "" when none.
std::string parseCharset(std::string_view contentType);

// Appends "name: value" request lines from a JSON object text, in member order. Strings are
// taken as they are, numbers and booleans in their JSON form; other values are skipped, and so
// are names or values holding CR, LF or NUL (they would forge further header lines). Text that
// is not a JSON object (or nests past the JSON reader's bound) adds nothing and is logged.
void parseHeaderText(RequestInfo& request, std::string_view text);

// Seconds since 1970 on the process clock (the virtual clock in tests).
int64_t wallSecondsNow();

}  // namespace velto
