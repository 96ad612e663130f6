#include "runtime/web/http/http_session.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

#include <rapidjson/document.h>

#include "port/net/url_session.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/core/logger.h"
#include "runtime/core/util/json_reader.h"
#include "runtime/core/util/url_path.h"
#include "runtime/web/http/http_header.h"
#include "runtime/web/http/http_task.h"

namespace velto {

namespace {

std::mutex gTrustMutex;
std::string gTrustAnchors;

std::string trustAnchors() {
    std::lock_guard lock(gTrustMutex);
    return gTrustAnchors;
}

}  // namespace

void HttpRequest_oc_impl::setTrustAnchors(std::string caFile) {
    std::lock_guard lock(gTrustMutex);
    gTrustAnchors = std::move(caFile);
}

struct HttpRequest_oc_impl::State {
    mutable std::mutex mutex;
    HttpTask* task = nullptr;  // cleared when its transfer completed or by clean()
    std::shared_ptr<port::UrlSession> session;
    std::shared_ptr<port::UrlSessionTask> dataTask;  // none while paused
    uint64_t transfer = 0;  // identifier of dataTask; calls of other transfers are stale
    port::UrlRequest request;
    std::shared_ptr<port::SerialQueue> queue;
    int64_t totalLength = 0;
    int64_t loadedLength = 0;
    int64_t contentLength = 0;
    int64_t code = 0;
    // The current response's body has a Content-Encoding: the lengths above count decoded bytes.
    bool encoded = false;
    bool isAbort = false;
    bool writeFailed = false;
    int64_t bodyBound = 0;
    // The body passed bodyBound: the transfer is stopped and the request fails.
    bool tooLong = false;

    // Ends the request: the task hears onComplete once, then is let go. Under mutex.
    void completeLocked(int32_t status) {
        HttpTask* t = task;
        task = nullptr;
        // The transfer still counts while the task finishes: it asks for the expected length.
        if (t) t->onComplete(status);
        dataTask.reset();
        transfer = 0;
    }

    std::shared_ptr<port::UrlSessionTask> startLocked() {
        dataTask = session->dataTask(request);
        transfer = dataTask->taskIdentifier();
        return dataTask;
    }
};

namespace {

using State = HttpRequest_oc_impl::State;

std::string tooLongCause(const State& s) {
    return "the body is longer than its bound of " + std::to_string(s.bodyBound) + " bytes";
}

// Why a transfer ended without its whole answer, as a log reader needs it: a response status of
// 200 alone reads like success.
std::string failureCause(const State& s, const port::UrlError& error) {
    if (error.isTimedOut()) {
        if (s.request.timeoutInterval > 0) {
            char text[96];
            std::snprintf(text, sizeof text, "no byte came for %g s", s.request.timeoutInterval);
            return text;
        }
        return "timed out";
    }
    if (error.code == port::kUrlErrorNetworkConnectionLost && s.code > 0) {
        // Whether the connection closed or the server ended the body where its compressed stream
        // had not, the stream is cut (the bytes counted are the decoded ones).
        if (s.encoded)
            return "the body ended after " + std::to_string(s.loadedLength) +
                   " bytes, before the end of its compressed stream";
        if (s.contentLength >= 0)
            return "the connection closed after " + std::to_string(s.loadedLength) + " of " +
                   std::to_string(s.totalLength) + " bytes";
        return "the connection closed after " + std::to_string(s.loadedLength) + " bytes, before the body's end";
    }
    return error.description.empty() ? "error " + std::to_string(error.code) : error.description;
}

class Delegate final : public port::UrlSessionDelegate {
public:
    explicit Delegate(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Redirects reach the task as they are: the task and the network manager follow them.
    bool willPerformRedirection(port::UrlSessionTask&, const port::UrlResponse&,
                                port::UrlRequest&) override {
        return false;
    }

    ResponseDisposition didReceiveResponse(port::UrlSessionTask& t,
                                           const port::UrlResponse& response) override {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        if (t.taskIdentifier() != s.transfer) return ResponseDisposition::Cancel;
        s.code = response.statusCode;
        s.contentLength = response.expectedContentLength;
        const std::string coding(trimHeaderSpace(response.value("Content-Encoding")));
        s.encoded = !coding.empty() && !headerNameEquals(coding, "identity");
        if (s.code != 206) s.loadedLength = 0;
        s.totalLength = s.loadedLength + s.contentLength;
        if (s.task) {
            s.task->onResponse(static_cast<int32_t>(s.code));
            if (s.loadedLength == 0) {
                // The platform's dictionary form: one field per name, repeats joined by ", ".
                for (const auto& [name, value] : response.allHeaderFields()) {
                    std::string line = name + ": " + value + "\r\n";
                    s.task->headers().parseLine(line);
                }
            }
        }
        return ResponseDisposition::Allow;
    }

    void didReceiveData(port::UrlSessionTask& t, const char* data, size_t size) override {
        std::shared_ptr<port::UrlSessionTask> stop;
        {
            std::lock_guard lock(state_->mutex);
            State& s = *state_;
            if (t.taskIdentifier() != s.transfer || s.writeFailed || s.tooLong) return;
            // The session bounds each transfer; this bounds the body a resumed one continues.
            if (s.bodyBound > 0 && static_cast<int64_t>(size) > s.bodyBound - s.loadedLength) {
                s.tooLong = true;
                stop = s.dataTask;
            } else {
                s.loadedLength += static_cast<int64_t>(size);
                if (s.task && s.task->onData(data, size, 1) < size) {
                    nativeLog(LogError, "HTTP body could not be stored: %s", s.request.url.c_str());
                    s.writeFailed = true;
                    stop = s.dataTask;
                }
            }
        }
        if (stop) stop->cancel();
    }

    void didComplete(port::UrlSessionTask& t, const std::optional<port::UrlError>& error) override {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        if (t.taskIdentifier() != s.transfer) return;  // a paused or replaced transfer
        int32_t status;
        if (s.writeFailed) {
            status = kCompletionFailed;
            if (s.task) s.task->setFailureCause("the body could not be stored");
        } else if (s.tooLong || (error && error->code == port::kUrlErrorDataLengthExceedsMaximum)) {
            // The network manager's error line names the URL and this cause; nothing more is
            // logged here.
            status = kCompletionFailed;
            if (s.task) s.task->setFailureCause(tooLongCause(s));
        } else if (!error) {
            status = kCompletionFinished;
        } else if (error->isCancelled()) {
            if (!s.isAbort) {
                // A pause: the task stays attached for a later resume.
                s.dataTask.reset();
                s.transfer = 0;
                return;
            }
            status = kCompletionAborted;
        } else if (error->isTimedOut()) {
            status = kCompletionTimedOut;
            if (s.task) s.task->setFailureCause(failureCause(s, *error));
        } else {
            nativeLog(LogInfo, "HTTP transfer failed (%d %s): %s", error->code,
                      error->description.c_str(), s.request.url.c_str());
            status = kCompletionFailed;
            if (s.task) s.task->setFailureCause(failureCause(s, *error));
        }
        s.completeLocked(status);
    }

private:
    std::shared_ptr<State> state_;
};

// Splits "name: value" request lines onto the platform request; a later line with the same
// name replaces the earlier value, a line without ':' is skipped.
void applyHeaderLines(port::UrlRequest& request, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        std::string_view name, value;
        if (splitHeaderLine(line, name, value)) request.setValue(name, value);
    }
}

std::string bodyText(const ByteBuffer& body) {
    if (body.isEmpty()) return {};
    return std::string(reinterpret_cast<const char*>(body.data()), body.size());
}

// Type 5: the file at savePath as the form field fieldName of a multipart/form-data POST, after
// the text fields of the form-data object in the body (JSON; a trailing NUL is allowed).
// nullopt when the file cannot be read.
std::optional<std::string> buildUpload(const RequestInfo& info, std::string& contentType) {
    ByteBuffer file = FileUtils::getFileData(info.savePath, true);
    if (file.data() == nullptr && !FileUtils::isFileExist(info.savePath)) return std::nullopt;
    std::string boundary = "----VeltoFormBoundary" + std::to_string(info.savePath.size()) +
                           "x" + std::to_string(reinterpret_cast<uintptr_t>(&info) & 0xffffff);
    contentType = "multipart/form-data; boundary=" + boundary;
    std::string out;
    auto field = [&](std::string_view name, std::string_view value) {
        out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"";
        out += name;
        out += "\"\r\n\r\n";
        out += value;
        out += "\r\n";
    };
    std::string form = bodyText(info.body);
    while (!form.empty() && form.back() == '\0') form.pop_back();
    if (!form.empty()) {
        rapidjson::Document doc;
        const JsonRead read = readJsonObject(form, doc);
        if (!read.ok()) {
            nativeLog(LogWarning, "upload form data ignored: %s (%zu bytes)", read.error.c_str(), form.size());
        } else {
            // Counted rather than compared with MemberEnd(): RapidJSON's iterator comparison is
            // ambiguous under C++20's reversed operators.
            auto it = doc.MemberBegin();
            for (rapidjson::SizeType i = 0; i < doc.MemberCount(); ++i, ++it) {
                if (!it->value.IsString()) continue;
                field({it->name.GetString(), it->name.GetStringLength()},
                      {it->value.GetString(), it->value.GetStringLength()});
            }
        }
    }
    std::string fieldName = info.fieldName.empty() ? "file" : info.fieldName;
    std::string fileName(getFileName(info.savePath));
    out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fieldName +
           "\"; filename=\"" + fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    if (!file.isEmpty()) out.append(reinterpret_cast<const char*>(file.data()), file.size());
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

}  // namespace

int64_t HttpRequest_oc_impl::bodyBoundFor(const RequestInfo& request, int64_t memoryBound, int64_t fileBound) {
    if (request.bodyBound > 0) return request.bodyBound;
    const bool toFile = request.type == RequestInfo::kDownload || (request.type == RequestInfo::kGetCached && request.readInPlace);
    return toFile ? fileBound : memoryBound;
}

HttpRequest_oc_impl::HttpRequest_oc_impl() : state_(std::make_shared<State>()) {}

HttpRequest_oc_impl::~HttpRequest_oc_impl() { clean(); }

void HttpRequest_oc_impl::download(HttpTask* task, std::shared_ptr<port::SerialQueue> queue) {
    const RequestInfo& info = task->request();
    port::UrlRequest request(info.url);
    int64_t bodyBound = bodyBoundFor(info);
    // A body meant to be read in place that could not have its file comes whole in memory.
    if (info.readInPlace && task->bodyInMemory()) bodyBound = std::min(bodyBound, kMemoryBodyBound);
    request.maximumBodyBytes = bodyBound;
    double timeout = static_cast<double>(info.timeout) * 0.001;
    if (!(timeout > 0)) timeout = kDefaultTimeoutSeconds;
    request.timeoutInterval = timeout;

    bool uploadFailed = false;
    std::string uploadType;
    switch (info.type) {
        case RequestInfo::kHead: request.method = "HEAD"; break;
        case RequestInfo::kPost: request.method = "POST"; request.body = bodyText(info.body); break;
        case RequestInfo::kPut: request.method = "PUT"; request.body = bodyText(info.body); break;
        case RequestInfo::kOther:
            request.method = info.method.empty() ? "GET" : info.method;
            request.body = bodyText(info.body);
            break;
        case RequestInfo::kUpload: {
            auto body = buildUpload(info, uploadType);
            if (body) {
                request.method = "POST";
                request.body = std::move(*body);
            } else {
                nativeLog(LogError, "upload file not found: %s", info.savePath.c_str());
                uploadFailed = true;
            }
            break;
        }
        default: request.method = "GET"; break;
    }
    applyHeaderLines(request, info.headers);
    if (!uploadType.empty()) request.setValue("Content-Type", uploadType);

    port::UrlSessionConfiguration config;
    config.timeoutIntervalForRequest = timeout;
    config.caFile = trustAnchors();
    auto delegate = std::make_shared<Delegate>(state_);

    std::shared_ptr<port::UrlSessionTask> start;
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        s.task = task;
        s.code = 0;
        s.bodyBound = bodyBound;
        s.queue = queue;
        s.request = std::move(request);
        s.session = port::UrlSession::create(std::move(config), delegate, queue);
        if (!uploadFailed) start = s.startLocked();
    }
    if (start) {
        start->resume();
    } else {
        // Reported on the delegate queue like every other completion.
        auto state = state_;
        queue->async([state] {
            std::lock_guard lock(state->mutex);
            state->completeLocked(kCompletionFailed);
        });
    }
}

void HttpRequest_oc_impl::pause() { cancel(); }

void HttpRequest_oc_impl::cancel() {
    std::shared_ptr<port::UrlSessionTask> running;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->task) return;
        running = std::move(state_->dataTask);
        // An abort keeps the transfer's identity so that its cancellation reports status 4;
        // anything else forgets it, and the late cancellation finds no transfer.
        if (!state_->isAbort) state_->transfer = 0;
    }
    if (running) running->cancel();
}

void HttpRequest_oc_impl::abort() {
    std::shared_ptr<port::UrlSessionTask> running;
    bool paused = false;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->task || state_->isAbort) return;
        state_->isAbort = true;
        running = state_->dataTask;
        paused = !running;
    }
    if (running) {
        running->cancel();
    } else if (paused && state_->queue) {
        auto state = state_;
        state_->queue->async([state] {
            std::lock_guard lock(state->mutex);
            state->completeLocked(kCompletionAborted);
        });
    }
}

void HttpRequest_oc_impl::resume() {
    std::shared_ptr<port::UrlSessionTask> start;
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        if (!s.task || s.dataTask || s.isAbort || !s.session) return;
        if (s.loadedLength > 0) {
            char range[48];
            std::snprintf(range, sizeof range, "bytes=%" PRId64 "-", s.loadedLength);
            s.request.setValue("Range", range);
        }
        start = s.startLocked();
    }
    start->resume();
}

int64_t HttpRequest_oc_impl::getTotalLength() const {
    // Called from the task inside a delegate call, which holds the mutex already.
    return state_->dataTask ? state_->contentLength : 0;
}

void HttpRequest_oc_impl::clean() {
    std::shared_ptr<port::UrlSession> session;
    std::shared_ptr<port::UrlSessionTask> running;
    {
        std::lock_guard lock(state_->mutex);
        state_->task = nullptr;
        state_->transfer = 0;
        running = std::move(state_->dataTask);
        session = std::move(state_->session);
    }
    if (running) running->cancel();
    if (session) session->invalidateAndCancel();
}

bool HttpRequest_oc_impl::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->task && state_->dataTask;
}

}  // namespace velto
