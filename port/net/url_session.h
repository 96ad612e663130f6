#pragma once
// The platform's URL loading system: sessions with data, download and upload tasks over HTTP(S),
// with idle time-outs, redirects, suspend/resume/cancel and error codes. The runtime's HTTP
// session driver, the app shell and the SDK call it; it runs every transfer on one libcurl multi
// handle on its own thread and delivers delegate calls and completion handlers on each session's
// serial delegate queue (port/dispatch SerialQueue), one at a time and in order. It asks for
// gzip, deflate, brotli and zstd bodies and undoes them itself: a compressed stream that stops
// before its end (however the transfer ended) fails the task with
// kUrlErrorNetworkConnectionLost, as a cut transfer does, and a coding it cannot undo, or bytes
// that are not what their coding says, with kUrlErrorCannotDecodeContentData.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "port/dispatch/serial_queue.h"

namespace velto::port {

// Header fields in order; a name may occur more than once. Names compare without regard to case.
using HttpHeaderFields = std::vector<std::pair<std::string, std::string>>;

// The domain of every error the session itself reports.
inline constexpr std::string_view kUrlErrorDomain = "URLErrorDomain";

// Error codes, the values the platform's URL loading system uses.
enum UrlErrorCode : int {
    kUrlErrorUnknown = -1,
    kUrlErrorCancelled = -999,
    kUrlErrorBadURL = -1000,
    kUrlErrorTimedOut = -1001,
    kUrlErrorUnsupportedURL = -1002,
    kUrlErrorCannotFindHost = -1003,
    kUrlErrorCannotConnectToHost = -1004,
    kUrlErrorNetworkConnectionLost = -1005,
    kUrlErrorHTTPTooManyRedirects = -1007,
    kUrlErrorResourceUnavailable = -1008,
    kUrlErrorNotConnectedToInternet = -1009,
    kUrlErrorBadServerResponse = -1011,
    // A request that must use a secure connection would not (a redirect that leaves https).
    kUrlErrorSecureConnectionRequired = -1022,
    kUrlErrorCannotDecodeContentData = -1016,
    kUrlErrorFileDoesNotExist = -1100,
    // The response body is longer than the request's bound (maximumBodyBytes).
    kUrlErrorDataLengthExceedsMaximum = -1103,
    kUrlErrorSecureConnectionFailed = -1200,
    kUrlErrorServerCertificateUntrusted = -1202,
    kUrlErrorCannotCreateFile = -3000,
    kUrlErrorCannotWriteToFile = -3003,
};

struct UrlError {
    std::string domain{kUrlErrorDomain};
    int code = kUrlErrorUnknown;
    // Human-readable; for logs, never parsed.
    std::string description;

    bool isCancelled() const { return domain == kUrlErrorDomain && code == kUrlErrorCancelled; }
    bool isTimedOut() const { return domain == kUrlErrorDomain && code == kUrlErrorTimedOut; }
};

// Escapes what may not stand in a request URL as %XX (blanks, controls, bytes above 0x7f and
// "<>\"\\^`{|}"), keeps everything else, and keeps a '%' that starts a %XX escape: an already
// encoded URL is fetched as given. A '%' not followed by two hex digits becomes "%25". The
// fragment ('#' and what follows) is never sent. The session applies this to every request.
std::string escapeRequestUrl(std::string_view url);

// Resolves a (possibly relative) reference such as a "Location" value against base; empty when
// either cannot be parsed as an http(s) URL.
std::string resolveUrl(std::string_view base, std::string_view reference);

struct UrlRequest {
    std::string url;
    // Any token: "GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", ... sent as given.
    std::string method = "GET";
    HttpHeaderFields headers;
    // Request body, sent for every method but GET and HEAD when not empty.
    std::string body;
    // Idle time-out in seconds: the transfer fails with kUrlErrorTimedOut when no byte moved
    // for this long (connecting included). Not above 0: the session's configured value.
    double timeoutInterval = 0;
    // Bound on the response body in bytes; 0: the session's (maximumBodyBytes).
    int64_t maximumBodyBytes = 0;

    UrlRequest() = default;
    explicit UrlRequest(std::string u) : url(std::move(u)) {}

    // Sets a field, replacing every earlier value of that name (case-insensitive); the stored
    // name keeps the first spelling. An empty value removes the field.
    void setValue(std::string_view name, std::string_view value);
    // Appends a field even when the name is already present.
    void addValue(std::string_view name, std::string_view value);
    // The first value of a field, or "".
    std::string value(std::string_view name) const;
};

struct UrlResponse {
    // The URL that answered (after the redirects the session followed).
    std::string url;
    int statusCode = 0;
    // Content-Length of this response; -1 when the server gives none, or when the body is
    // transfer-decoded (Content-Encoding), whose decoded length is unknown in advance.
    int64_t expectedContentLength = -1;
    // Every response header line in order of arrival, duplicates kept, names as sent.
    HttpHeaderFields headerFields;

    // The first value of a field, or "".
    std::string value(std::string_view name) const;
    // Every value of a field, in order.
    std::vector<std::string> values(std::string_view name) const;
    // The platform's dictionary form: one entry per name (the first spelling, in order of first
    // arrival), repeated fields joined with ", ".
    HttpHeaderFields allHeaderFields() const;
};

struct UrlSessionConfiguration {
    // Idle time-out for requests that do not set their own (seconds).
    double timeoutIntervalForRequest = 60;
    // Limit on a whole task, redirects included (seconds); the platform's default is 7 days.
    double timeoutIntervalForResource = 7 * 24 * 3600;
    // Added to every request that does not set the field itself.
    HttpHeaderFields httpAdditionalHeaders;
    std::string userAgent = "Velto/1.0";
    // Trust anchors (PEM file) used instead of the system's; empty: the system's. Certificates
    // and host names are always verified.
    std::string caFile;
    // Proxy URL; empty: connect directly (the environment's proxy variables are not read).
    std::string proxy;
    // Folder for download tasks' files; empty: the app's tmp folder (AppPaths), else /tmp.
    std::string downloadDirectory;
    // Redirects followed for one task before it fails with kUrlErrorHTTPTooManyRedirects.
    int maxRedirects = 10;
    // Bound on one response body in bytes for requests that set none; 0: none. Counted as the
    // body is handed over, after any Content-Encoding is undone (a few megabytes of gzip can
    // inflate to gigabytes): the byte that would pass it fails the task with
    // kUrlErrorDataLengthExceedsMaximum, and nothing past the bound reaches the delegate, the
    // completion handler's body or a download's file (which is removed). A Content-Length above
    // the bound fails the task as soon as the head arrives. A download continued from resume
    // data counts the bytes it continues from.
    int64_t maximumBodyBytes = 0;
    // For callers whose requests must stay on https: a redirect from an https URL to any other
    // scheme fails the task with kUrlErrorSecureConnectionRequired, before anything (a request
    // body least of all) goes to the new location and before the delegate is asked, and
    // errorLog gets one line naming that location (without its query). Redirects from https to
    // https, and those of a plain http request, are followed as usual.
    bool refuseRedirectsLeavingHttps = false;
    // Where the session's error lines go (any thread); empty: standard error.
    std::function<void(std::string_view line)> errorLog;
};

// A host this process answers itself, as an app answers a URL scheme of its own: every task of
// every session whose URL names the host (http or https, any port; the name compared without
// regard to case) is answered by the host's handler instead of a transfer, and its delegate
// hears the answer as it would a server's, on the session's queue: the response, the body, the
// end. The handler runs there, once a task, and nothing of the request leaves the process. The
// runner answers a game folder's origin this way.
struct LocalAnswer {
    int statusCode = 200;
    // Sent as given; Content-Length is set from the body.
    HttpHeaderFields headerFields;
    std::string body;
    // When not empty, the body is this file's bytes instead, read in pieces as they are delivered.
    std::string bodyFile;
};
using LocalHostHandler = std::function<LocalAnswer(const UrlRequest& request)>;
// Sets the host's handler for the tasks started from now on; an empty handler lets the host go
// to the network again. Any thread.
void setLocalHostHandler(const std::string& host, LocalHostHandler handler);
// The same for one origin of a host alone, given as a URL ("http://localhost", or with its
// port): its scheme, host and port (the scheme's own when none is named). The host's other ports
// and schemes are other origins, and go to the network as any URL does. An origin's handler
// comes before its host's. False (nothing set) for text that names no http(s) origin.
bool setLocalOriginHandler(const std::string& origin, LocalHostHandler handler);

class UrlSession;
class UrlSessionTask;

// What a download task needs to continue where a cancelled one stopped: the bytes already in
// partialFile and the validator that makes the server answer 206 only for the same entity.
struct UrlResumeData {
    UrlRequest request;  // the request as last sent (after redirects)
    std::string partialFile;
    int64_t bytesReceived = 0;
    std::string validator;  // ETag, else Last-Modified; "" when the server gave neither
};

// Delegate calls all run on the session's delegate queue, one at a time, in this order for a
// task: willPerformRedirection* (once per redirect), didReceiveResponse, didReceiveData* /
// didWriteData*, didSendBodyData* (uploads, before the response), didFinishDownloading
// (download tasks that ended well), didComplete (exactly once per task).
class UrlSessionDelegate {
public:
    enum class ResponseDisposition { Cancel, Allow };

    virtual ~UrlSessionDelegate() = default;

    // A 301, 302, 303, 307 or 308 answer with a "Location": return true to follow with
    // newRequest (which the delegate may change), false to deliver the 3xx response itself as
    // the task's response and body. newRequest's URL is already resolved against the old one;
    // 303 (and 301/302 after a POST) turn into a bodiless GET, as browsers do.
    virtual bool willPerformRedirection(UrlSessionTask& task, const UrlResponse& response,
                                        UrlRequest& newRequest);
    // The head of the final response arrived. Cancel ends the task with kUrlErrorCancelled.
    virtual ResponseDisposition didReceiveResponse(UrlSessionTask& task,
                                                   const UrlResponse& response);
    // Body bytes of a data or upload task.
    virtual void didReceiveData(UrlSessionTask& task, const char* data, size_t size);
    // Upload progress: this call's bytes, the total so far and the total to send.
    virtual void didSendBodyData(UrlSessionTask& task, int64_t bytesSent, int64_t totalSent,
                                 int64_t totalExpected);
    // Download progress: bytes written now, so far (resumed bytes included), and the expected
    // total (-1 unknown).
    virtual void didWriteData(UrlSessionTask& task, int64_t bytesWritten, int64_t totalWritten,
                              int64_t totalExpected);
    // A download task's body is complete in location; the file is removed when this returns, so
    // move or copy it here.
    virtual void didFinishDownloading(UrlSessionTask& task, const std::string& location);
    // The task ended: no error, or the error (cancelled, timed out, transport failure, ...).
    virtual void didComplete(UrlSessionTask& task, const std::optional<UrlError>& error);
    // After invalidate: every task has completed and the session lets go of the delegate.
    virtual void didBecomeInvalid(UrlSession& session);
};

class UrlSessionTask : public std::enable_shared_from_this<UrlSessionTask> {
public:
    enum class Kind { Data, Download, Upload };
    enum class State { Suspended, Running, Canceling, Completed };

    virtual ~UrlSessionTask();
    UrlSessionTask(const UrlSessionTask&) = delete;
    UrlSessionTask& operator=(const UrlSessionTask&) = delete;

    // Unique within the process, from 1.
    uint64_t taskIdentifier() const;
    Kind kind() const;
    UrlSession* session() const;

    // Starts a new task, or continues a suspended one. Tasks are made suspended. Any thread.
    void resume();
    // Holds a running transfer where it is (the connection stays open and no time-out runs)
    // until resume(). Any thread.
    void suspend();
    // Ends the task: didComplete with kUrlErrorCancelled follows unless it already completed.
    // Any thread; never waits for the delegate queue.
    void cancel();
    // Download tasks: cancel, and hand what a new task needs to continue (on the delegate
    // queue, before didComplete); nullopt when nothing can be resumed (no byte arrived yet,
    // the answer was neither 200 nor 206, or the server said "Accept-Ranges: none").
    void cancelByProducingResumeData(std::function<void(std::optional<UrlResumeData>)> done);

    State state() const;
    UrlRequest originalRequest() const;
    UrlRequest currentRequest() const;
    // The final response once its head arrived.
    std::optional<UrlResponse> response() const;
    std::optional<UrlError> error() const;
    int64_t countOfBytesReceived() const;
    // The bytes every stage of undoing the body's Content-Encoding produced, handed on to the
    // next stage or delivered (0 for a body without a coding): what decoding it cost. Whatever
    // the coding, it passes the body's bound by at most the one piece that ended the task.
    int64_t countOfBytesDecoded() const;
    int64_t countOfBytesExpectedToReceive() const;
    int64_t countOfBytesSent() const;
    int64_t countOfBytesExpectedToSend() const;

    struct Impl;
    explicit UrlSessionTask(std::shared_ptr<Impl> impl);  // made by UrlSession only
    Impl& impl() const { return *impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

class UrlSession : public std::enable_shared_from_this<UrlSession> {
public:
    using DataCompletion = std::function<void(std::string body,
                                              std::optional<UrlResponse> response,
                                              std::optional<UrlError> error)>;
    // location is removed after the handler returns; empty when the task failed.
    using DownloadCompletion = std::function<void(const std::string& location,
                                                  std::optional<UrlResponse> response,
                                                  std::optional<UrlError> error)>;

    // delegate may be null (completion handlers only); the session holds it until it becomes
    // invalid. delegateQueue may be shared by many sessions; null makes one for this session.
    static std::shared_ptr<UrlSession> create(UrlSessionConfiguration configuration,
                                              std::shared_ptr<UrlSessionDelegate> delegate = {},
                                              std::shared_ptr<SerialQueue> delegateQueue = {});
    // The process's shared session: default configuration, no delegate, its own queue.
    static UrlSession& shared();

    ~UrlSession();
    UrlSession(const UrlSession&) = delete;
    UrlSession& operator=(const UrlSession&) = delete;

    const UrlSessionConfiguration& configuration() const;
    SerialQueue& delegateQueue() const;

    // Tasks are made suspended: call resume(). A task made after invalidation completes at once
    // with kUrlErrorCancelled when resumed. With a completion handler the delegate sees only
    // redirects and the handler replaces didReceiveData/didFinishDownloading/didComplete.
    std::shared_ptr<UrlSessionTask> dataTask(UrlRequest request, DataCompletion completion = {});
    // The body goes to a file of its own in the download folder.
    std::shared_ptr<UrlSessionTask> downloadTask(UrlRequest request,
                                                 DownloadCompletion completion = {});
    // Continues a download: "Range" from the bytes already there and "If-Range" with the
    // validator; a 206 answer appends, a 200 starts the file again.
    std::shared_ptr<UrlSessionTask> downloadTask(UrlResumeData resumeData,
                                                 DownloadCompletion completion = {});
    // The body comes from a file (read as it is sent) or from memory; method defaults to the
    // request's (set it to "POST" or "PUT").
    std::shared_ptr<UrlSessionTask> uploadTaskFromFile(UrlRequest request, std::string path,
                                                       DataCompletion completion = {});
    std::shared_ptr<UrlSessionTask> uploadTask(UrlRequest request, std::string body,
                                               DataCompletion completion = {});

    // Running tasks finish; new tasks are refused; then didBecomeInvalid.
    void finishTasksAndInvalidate();
    // Every task is cancelled (each gets didComplete with kUrlErrorCancelled), then
    // didBecomeInvalid, and the delegate is let go. Any thread; never waits.
    void invalidateAndCancel();
    bool isInvalidated() const;

    // Tasks made and not yet completed.
    std::vector<std::shared_ptr<UrlSessionTask>> allTasks() const;
    // Tasks of every session in the process that were resumed (or cancelled) and whose end has
    // not been delivered yet: counted from resume() until the completion handler or didComplete
    // has returned. At zero, no delegate call, handler or anything they post is still to come
    // from the network. Any thread.
    static size_t liveTaskCount();

    struct Impl;
    explicit UrlSession(std::shared_ptr<Impl> impl);  // made by create() only
    Impl& impl() const { return *impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace velto::port
