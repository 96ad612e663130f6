// The transfer engine: every task of every session runs as an easy handle on one libcurl multi
// handle, driven by one thread. Callers only queue commands; the thread runs them between polls,
// watches idle and resource time-outs on the process clock, and hands everything the delegate
// must see to the session's delegate queue in order.
#include <curl/curl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <unordered_map>

#include "port/device/app_paths.h"
#include "port/net/content_decoder.h"
#include "port/net/url_internal.h"

namespace velto::port::net_detail {

namespace {

using Clock_ = velto::port::Clock;
using TimePoint = Clock_::TimePoint;

Clock_::Duration seconds(double s) {
    return std::chrono::duration_cast<Clock_::Duration>(std::chrono::duration<double>(s));
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isMethod(const std::string& method, const char* name) {
    return headerNameEquals(method, name);
}

bool isHttpsUrl(std::string_view url) {
    return url.size() >= 8 && headerNameEquals(url.substr(0, 8), "https://");
}

// A URL for a log line: without its query and fragment, which may carry signs and names.
std::string urlWithoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

void logError(const std::function<void(std::string_view)>& errorLog, const std::string& line) {
    if (errorLog) {
        errorLog(line);
    } else {
        std::fprintf(stderr, "velto: ERROR: %s\n", line.c_str());
    }
}

UrlError errorFromCurl(CURLcode code, const char* detail) {
    int c = kUrlErrorUnknown;
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL: c = kUrlErrorUnsupportedURL; break;
        case CURLE_URL_MALFORMAT: c = kUrlErrorBadURL; break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: c = kUrlErrorCannotFindHost; break;
        case CURLE_COULDNT_CONNECT: c = kUrlErrorCannotConnectToHost; break;
        case CURLE_OPERATION_TIMEDOUT: c = kUrlErrorTimedOut; break;
        case CURLE_PEER_FAILED_VERIFICATION: c = kUrlErrorServerCertificateUntrusted; break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED: c = kUrlErrorSecureConnectionFailed; break;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE: c = kUrlErrorNetworkConnectionLost; break;
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: c = kUrlErrorBadServerResponse; break;
        case CURLE_BAD_CONTENT_ENCODING: c = kUrlErrorCannotDecodeContentData; break;
        case CURLE_TOO_MANY_REDIRECTS: c = kUrlErrorHTTPTooManyRedirects; break;
        default: break;
    }
    std::string text = curl_easy_strerror(code);
    if (detail && *detail) text += std::string(": ") + detail;
    return makeError(c, std::move(text));
}

}  // namespace

int64_t bodyLimitFor(const UrlRequest& request, const UrlSessionConfiguration& config) {
    if (request.maximumBodyBytes > 0) return request.maximumBodyBytes;
    return config.maximumBodyBytes > 0 ? config.maximumBodyBytes : 0;
}

UrlError bodyTooLong(int64_t limit) {
    return makeError(kUrlErrorDataLengthExceedsMaximum,
                     "the response body is longer than its bound of " + std::to_string(limit) + " bytes");
}

std::string downloadFolder(const UrlSessionConfiguration& config) {
    if (!config.downloadDirectory.empty()) return config.downloadDirectory;
    if (AppPaths::initialized()) return AppPaths::tmp();
    return "/tmp";
}

// One running attempt of a task (a redirect starts a new one). Engine thread only.
struct Transfer {
    Engine::Impl* engine = nullptr;
    TaskPtr task;
    UrlSessionConfiguration config;
    UrlRequest request;  // as sent (escaped URL)
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    bool inMulti = false;

    // Response head: being read, then the final one.
    HeadParser head;
    int status = 0;
    HttpHeaderFields fields;

    // Why reading is held: the delegate has not answered a redirect; the caller suspended;
    // the delegate lags behind.
    bool awaitingDecision = false;
    bool userPaused = false;
    bool backpressured = false;
    bool curlPaused = false;
    bool finishedWhileAwaiting = false;
    CURLcode finishResult = CURLE_OK;

    std::optional<UrlError> failure;  // a cause of our own that outranks curl's result
    TimePoint lastActivity{};
    double idleSeconds = 0;
    TimePoint resourceDeadline{};

    // Body to send.
    std::string body;
    size_t bodyOffset = 0;
    FILE* bodyFile = nullptr;
    int64_t bodySize = 0;
    int64_t reportedSent = 0;

    // Download sink.
    FILE* out = nullptr;
    std::string outPath;
    bool keepOut = false;  // the file was handed on (resume data or a finished download)
    int64_t written = 0;
    int64_t expected = -1;

    // The body's bound (0: none) and the bytes taken against it, decoded, a resumed download's
    // earlier bytes included.
    int64_t bodyLimit = 0;
    int64_t bodyBytes = 0;

    // The response's Content-Encoding, undone here rather than by libcurl, which takes a
    // compressed stream that stops short for a whole body.
    ContentDecoder decoder;

    ~Transfer() {
        if (headers) curl_slist_free_all(headers);
        if (easy) curl_easy_cleanup(easy);
        if (bodyFile) fclose(bodyFile);
        if (out) fclose(out);
        if (!outPath.empty() && !keepOut) std::remove(outPath.c_str());
    }

    bool held() const { return awaitingDecision || userPaused || backpressured; }
    void touch() { lastActivity = Clock_::current().now(); }
};

struct Engine::Impl {
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::deque<std::function<void()>> commands;
    std::unordered_map<uint64_t, std::unique_ptr<Transfer>> transfers;
    std::thread thread;
    std::thread::id threadId;

    // Process exit. OpenSSL frees its global tables in an exit handler of its own, on the thread
    // that calls exit(), while this thread may be inside OpenSSL (reading trust anchors, a
    // handshake). Before that handler runs, this thread stops between two rounds of work and
    // never takes up libcurl again.
    std::atomic<bool> exiting{false};
    std::mutex parkMutex;
    std::condition_variable parkCv;
    bool parked = false;
    void stopForExit();
    [[noreturn]] void park();

    void submit(std::function<void()> fn) {
        {
            std::lock_guard lock(mutex);
            commands.push_back(std::move(fn));
        }
        curl_multi_wakeup(multi);
    }

    void run();
    void startTransfer(const TaskPtr& task);
    void finish(Transfer* tr, CURLcode result);
    void drop(uint64_t id);
    void cancelTask(const TaskPtr& task);
    void decide(const TaskPtr& task, bool follow, UrlRequest next);
    void updatePause(Transfer* tr);
    void checkTimeouts();
    int pollWaitMs(long curlTimeout);
    void headComplete(Transfer* tr);
    bool beginFinalResponse(Transfer* tr);

    static size_t onHeader(char* buf, size_t size, size_t n, void* ud);
    static size_t onWrite(char* buf, size_t size, size_t n, void* ud);
    static size_t onRead(char* buf, size_t size, size_t n, void* ud);
    static int onSeek(void* ud, curl_off_t offset, int origin);
    static int onProgress(void* ud, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                          curl_off_t ulNow);
};

Engine& Engine::instance() {
    // The engine lives as long as the process, as the platform's loading thread does.
    static Engine* engine = new Engine();
    return *engine;
}

Engine::Engine() : impl_(new Impl) {
    curl_global_init(CURL_GLOBAL_ALL);
    impl_->multi = curl_multi_init();
    // Six connections per host for the whole process, the platform's figure; more requests
    // wait in libcurl's queue for one of them.
    curl_multi_setopt(impl_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    impl_->thread = std::thread([impl = impl_] { impl->run(); });
    impl_->threadId = impl_->thread.get_id();
    impl_->thread.detach();
    // Exit handlers run last registered first: this one, registered after curl_global_init set
    // up OpenSSL (and its handler), runs before OpenSSL's.
    std::atexit([] { instance().impl_->stopForExit(); });
}

void Engine::Impl::stopForExit() {
    if (std::this_thread::get_id() == threadId) return;  // nothing of ours calls exit there
    exiting.store(true);
    curl_multi_wakeup(multi);
    std::unique_lock lock(parkMutex);
    // A round of work is short (nothing in it blocks); the bound keeps a stuck one from
    // holding the exit up for ever.
    parkCv.wait_for(lock, std::chrono::seconds(5), [this] { return parked; });
}

void Engine::Impl::park() {
    std::unique_lock lock(parkMutex);
    parked = true;
    parkCv.notify_all();
    // The process ends around this thread; transfers and handles stay as they are, as freeing
    // them would be OpenSSL work too.
    for (;;) parkCv.wait(lock);
}

void Engine::start(TaskPtr task) {
    impl_->submit([impl = impl_, task] { impl->startTransfer(task); });
}

void Engine::pause(TaskPtr task) {
    impl_->submit([impl = impl_, task] {
        auto it = impl->transfers.find(task->taskIdentifier());
        if (it == impl->transfers.end()) return;
        it->second->userPaused = true;
        impl->updatePause(it->second.get());
    });
}

void Engine::unpause(TaskPtr task) {
    impl_->submit([impl = impl_, task] {
        auto it = impl->transfers.find(task->taskIdentifier());
        if (it == impl->transfers.end()) return;
        it->second->userPaused = false;
        impl->updatePause(it->second.get());
    });
}

void Engine::cancel(TaskPtr task) {
    impl_->submit([impl = impl_, task] { impl->cancelTask(task); });
}

void Engine::redirectDecision(TaskPtr task, bool follow, UrlRequest request) {
    impl_->submit([impl = impl_, task, follow, request = std::move(request)]() mutable {
        impl->decide(task, follow, std::move(request));
    });
}

void Engine::relieve(TaskPtr task) {
    impl_->submit([impl = impl_, task] {
        auto it = impl->transfers.find(task->taskIdentifier());
        if (it == impl->transfers.end()) return;
        it->second->backpressured = false;
        impl->updatePause(it->second.get());
    });
}

void Engine::Impl::run() {
    pthread_setname_np(pthread_self(), "com.velto.net");
    for (;;) {
        if (exiting.load()) park();
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex);
            batch.swap(commands);
        }
        for (auto& fn : batch) fn();
        batch.clear();

        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* tr = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &tr);
            const CURLcode result = msg->data.result;
            if (!tr) continue;
            curl_multi_remove_handle(multi, tr->easy);
            tr->inMulti = false;
            if (tr->awaitingDecision) {
                tr->finishedWhileAwaiting = true;
                tr->finishResult = result;
            } else {
                finish(tr, result);
            }
        }
        checkTimeouts();

        long curlTimeout = -1;
        curl_multi_timeout(multi, &curlTimeout);
        int wait = pollWaitMs(curlTimeout);
        {
            std::lock_guard lock(mutex);
            if (!commands.empty()) wait = 0;
        }
        curl_multi_poll(multi, nullptr, 0, wait, nullptr);
    }
}

int Engine::Impl::pollWaitMs(long curlTimeout) {
    int wait = curlTimeout < 0 ? 1000 : static_cast<int>(std::min<long>(curlTimeout, 1000));
    if (transfers.empty()) return wait;
    Clock_& clock = Clock_::current();
    if (clock.isVirtual()) return std::min(wait, 10);  // time moves when a test says so
    const TimePoint now = clock.now();
    for (auto& [id, tr] : transfers) {
        if (tr->held()) continue;
        if (tr->idleSeconds > 0) {
            auto left = tr->lastActivity + seconds(tr->idleSeconds) - now;
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
            wait = std::min<int>(wait, static_cast<int>(std::max<int64_t>(ms, 0)));
        }
        auto left = tr->resourceDeadline - now;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
        wait = std::min<int>(wait, static_cast<int>(std::max<int64_t>(ms, 0)));
    }
    return wait;
}

void Engine::Impl::checkTimeouts() {
    if (transfers.empty()) return;
    const TimePoint now = Clock_::current().now();
    std::vector<Transfer*> expired;
    for (auto& [id, tr] : transfers) {
        if (!tr->inMulti && !tr->finishedWhileAwaiting) continue;
        if (now >= tr->resourceDeadline) {
            tr->failure = makeError(kUrlErrorTimedOut, "the resource time-out passed");
            expired.push_back(tr.get());
        } else if (!tr->held() && tr->idleSeconds > 0 &&
                   now - tr->lastActivity >= seconds(tr->idleSeconds)) {
            tr->failure = makeError(kUrlErrorTimedOut, "no data for the time-out interval");
            expired.push_back(tr.get());
        }
    }
    for (Transfer* tr : expired) {
        if (tr->inMulti) {
            curl_multi_remove_handle(multi, tr->easy);
            tr->inMulti = false;
        }
        tr->awaitingDecision = false;
        finish(tr, CURLE_OPERATION_TIMEDOUT);
    }
}

void Engine::Impl::updatePause(Transfer* tr) {
    if (!tr->easy || !tr->inMulti) return;
    const bool hold = tr->held();
    if (hold == tr->curlPaused) return;
    tr->curlPaused = hold;
    if (!hold) tr->touch();
    // Both directions are held, as the platform's suspend holds an upload too.
    curl_easy_pause(tr->easy, hold ? CURLPAUSE_ALL : CURLPAUSE_CONT);
}

void Engine::Impl::drop(uint64_t id) {
    auto it = transfers.find(id);
    if (it == transfers.end()) return;
    Transfer* tr = it->second.get();
    if (tr->inMulti) curl_multi_remove_handle(multi, tr->easy);
    transfers.erase(it);
}

void Engine::Impl::startTransfer(const TaskPtr& task) {
    auto& t = task->impl();
    const uint64_t id = t.id;
    drop(id);  // a follow replaces the attempt before it

    auto tr = std::make_unique<Transfer>();
    tr->engine = this;
    tr->task = task;
    tr->config = t.session->configuration();
    {
        std::lock_guard lock(t.mutex);
        if (t.state == UrlSessionTask::State::Canceling ||
            t.state == UrlSessionTask::State::Completed) {
            return;  // the cancel command delivers the end
        }
        if (t.startedAt == TimePoint{}) t.startedAt = Clock_::current().now();
        tr->request = t.current;
        tr->userPaused = t.state == UrlSessionTask::State::Suspended;
    }
    const auto fail = [&](UrlError error) {
        post(task, [task, error] { deliverComplete(task, error, {}, std::nullopt); });
    };

    UrlRequest& req = tr->request;
    req.url = escapeRequestUrl(req.url);
    if (req.url.rfind("http://", 0) != 0 && req.url.rfind("https://", 0) != 0) {
        const bool hasScheme = req.url.find("://") != std::string::npos;
        return fail(makeError(hasScheme ? kUrlErrorUnsupportedURL : kUrlErrorBadURL,
                              "not an http(s) URL: " + req.url));
    }
    {
        CURLU* h = curl_url();
        const bool ok = h && curl_url_set(h, CURLUPART_URL, req.url.c_str(), 0) == CURLUE_OK;
        curl_url_cleanup(h);
        if (!ok) return fail(makeError(kUrlErrorBadURL, "bad URL: " + req.url));
    }

    const double reqTimeout = req.timeoutInterval > 0 ? req.timeoutInterval
                                                      : tr->config.timeoutIntervalForRequest;
    tr->idleSeconds = std::isfinite(reqTimeout) ? reqTimeout : 0;
    const double resTimeout = tr->config.timeoutIntervalForResource;
    tr->resourceDeadline = t.startedAt + (std::isfinite(resTimeout) && resTimeout > 0
                                              ? seconds(resTimeout)
                                              : seconds(1e9));
    tr->bodyLimit = bodyLimitFor(req, tr->config);

    // Body.
    const bool head = isMethod(req.method, "HEAD");
    const bool get = req.method.empty() || isMethod(req.method, "GET");
    bool sendsBody = false;
    if (t.bodyFromFile) {
        tr->bodyFile = fopen(t.uploadPath.c_str(), "rb");
        struct stat st {};
        if (!tr->bodyFile || fstat(fileno(tr->bodyFile), &st) != 0 || !S_ISREG(st.st_mode)) {
            return fail(makeError(kUrlErrorFileDoesNotExist, "cannot read " + t.uploadPath));
        }
        tr->bodySize = static_cast<int64_t>(st.st_size);
        sendsBody = !head && !get;
    } else if (!head && !get &&
               (!req.body.empty() || isMethod(req.method, "POST") || isMethod(req.method, "PUT") ||
                isMethod(req.method, "PATCH"))) {
        // An empty POST, PUT or PATCH still says "Content-Length: 0", as browsers send it:
        // without it servers refuse the request (400 or 411).
        tr->body = req.body;
        tr->bodySize = static_cast<int64_t>(tr->body.size());
        sendsBody = true;
    }

    CURL* e = curl_easy_init();
    if (!e) return fail(makeError(kUrlErrorUnknown, "out of transfer handles"));
    tr->easy = e;
    Transfer* raw = tr.get();
    curl_easy_setopt(e, CURLOPT_PRIVATE, raw);
    curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, raw->errbuf);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!tr->config.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, tr->config.caFile.c_str());
    // An empty proxy means none, whatever the environment says.
    curl_easy_setopt(e, CURLOPT_PROXY, tr->config.proxy.c_str());
    // The codings the engine undoes itself, every one libcurl knows: libcurl hands the body over
    // as it came.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, ContentDecoder::kAcceptEncoding);
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, raw);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, raw);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, raw);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    if (!tr->config.userAgent.empty()) {
        curl_easy_setopt(e, CURLOPT_USERAGENT, tr->config.userAgent.c_str());
    }

    if (head) {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(tr->bodySize));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &Impl::onRead);
        curl_easy_setopt(e, CURLOPT_READDATA, raw);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Impl::onSeek);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, raw);
        if (!isMethod(req.method, "POST")) {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        }
    } else if (!get) {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }

    // Header lines: the session's extras unless the request has its own, then the request's.
    // A field with a line break could smuggle a header of its own, so it is not sent.
    const auto addLine = [&](const std::string& name, const std::string& value) {
        if (name.empty() || name.find_first_of(":\r\n \t") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            return;
        }
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        raw->headers = curl_slist_append(raw->headers, line.c_str());
    };
    for (const auto& [n, v] : tr->config.httpAdditionalHeaders) {
        if (req.value(n).empty()) addLine(n, v);
    }
    for (const auto& [n, v] : req.headers) addLine(n, v);
    // No "Expect: 100-continue" round trip before a body.
    raw->headers = curl_slist_append(raw->headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, raw->headers);

    {
        std::lock_guard lock(t.mutex);
        t.expectedSend = sendsBody ? tr->bodySize : 0;
    }
    if (!sendsBody && tr->bodyFile) {
        fclose(tr->bodyFile);
        tr->bodyFile = nullptr;
    }

    tr->touch();
    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
        return fail(makeError(kUrlErrorUnknown, "cannot start the transfer"));
    }
    tr->inMulti = true;
    transfers[id] = std::move(tr);
    updatePause(raw);
}

size_t Engine::Impl::onHeader(char* buf, size_t size, size_t n, void* ud) {
    auto* tr = static_cast<Transfer*>(ud);
    const size_t len = size * n;
    tr->touch();
    switch (tr->head.feed(std::string_view(buf, len))) {
        case HeadParser::Result::TooLarge:
            tr->failure = makeError(kUrlErrorBadServerResponse, "response head too large");
            return 0;
        case HeadParser::Result::HeadComplete:
            tr->status = tr->head.status();
            tr->fields = tr->head.fields();
            tr->engine->headComplete(tr);
            return tr->failure ? 0 : len;
        case HeadParser::Result::Continue:
            break;
    }
    return len;
}

void Engine::Impl::headComplete(Transfer* tr) {
    auto& t = tr->task->impl();
    UrlResponse response;
    response.url = tr->request.url;
    response.statusCode = tr->status;
    response.headerFields = tr->fields;

    const std::string location = response.value("Location");
    if (isRedirectStatus(tr->status) && !location.empty()) {
        const std::string target = resolveUrl(tr->request.url, location);
        if (!target.empty()) {
            int redirects;
            {
                std::lock_guard lock(t.mutex);
                redirects = t.redirects;
            }
            if (redirects >= tr->config.maxRedirects) {
                tr->failure = makeError(kUrlErrorHTTPTooManyRedirects,
                                        "more than " + std::to_string(tr->config.maxRedirects) +
                                            " redirects");
                return;
            }
            if (tr->config.refuseRedirectsLeavingHttps && isHttpsUrl(tr->request.url) && !isHttpsUrl(target)) {
                // Decided here, on the engine's thread: the new location is never contacted.
                const std::string shown = urlWithoutQuery(target);
                tr->failure = makeError(kUrlErrorSecureConnectionRequired,
                                        "redirect to " + shown + " refused: it leaves https");
                TaskPtr task = tr->task;
                post(task, [errorLog = tr->config.errorLog, shown] {
                    logError(errorLog, "redirect refused, it leaves https: " + shown);
                });
                return;
            }
            UrlRequest next;
            {
                std::lock_guard lock(t.mutex);
                next = t.current;
            }
            const bool crossOrigin = urlOrigin(target).text() != urlOrigin(tr->request.url).text();
            next.url = target;
            const bool toGet = (tr->status == 303 && !isMethod(next.method, "HEAD")) ||
                               ((tr->status == 301 || tr->status == 302) &&
                                isMethod(next.method, "POST"));
            if (toGet) {
                next.method = "GET";
                next.body.clear();
                next.setValue("Content-Type", "");
                next.setValue("Content-Length", "");
            }
            if (crossOrigin) {
                // Credentials meant for one origin are not handed to another.
                next.setValue("Authorization", "");
                next.setValue("Cookie", "");
            }
            tr->awaitingDecision = true;
            TaskPtr task = tr->task;
            post(task, [task, response, next]() mutable {
                deliverRedirect(task, std::move(response), std::move(next));
            });
            return;
        }
    }
    beginFinalResponse(tr);
}

bool Engine::Impl::beginFinalResponse(Transfer* tr) {
    auto& t = tr->task->impl();
    UrlResponse response;
    response.url = tr->request.url;
    response.statusCode = tr->status;
    response.headerFields = tr->fields;
    const std::string encoding = response.value("Content-Encoding");
    const std::string length = response.value("Content-Length");
    if (!length.empty() && (encoding.empty() || headerNameEquals(encoding, "identity"))) {
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(length.c_str(), &end, 10);
        if (errno == 0 && end && *end == '\0' && v >= 0) response.expectedContentLength = v;
    }
    tr->expected = response.expectedContentLength;

    int64_t already = 0;
    if (t.kind == UrlSessionTask::Kind::Download) {
        if (t.resumeFrom && tr->status == 206) {
            // The server continues where the partial file ends, or the bytes would not line up.
            const std::string range = response.value("Content-Range");
            long long start = -1;
            if (std::sscanf(range.c_str(), "bytes %lld-", &start) != 1 ||
                start != t.resumeFrom->bytesReceived) {
                tr->failure = makeError(kUrlErrorBadServerResponse,
                                        "the range answered is not the one asked for");
                return false;
            }
            already = start;
        }
    }
    // A body announced longer than the bound is refused before a byte of it is read. A HEAD
    // answer, a 204 and a 304 name a length but carry no body.
    const bool bodiless = isMethod(tr->request.method, "HEAD") || tr->status == 204 || tr->status == 304;
    if (tr->bodyLimit > 0 && !bodiless && tr->expected >= 0 && tr->expected > tr->bodyLimit - already) {
        tr->failure = bodyTooLong(tr->bodyLimit);
        return false;
    }
    tr->bodyBytes = already;
    // What the decoding stages produce counts against the bound too, every stage's, so that a
    // body coded over and over costs no more than the bound however little it delivers.
    const uint64_t decodeBound = tr->bodyLimit > 0 ? uint64_t(std::max<int64_t>(tr->bodyLimit - already, 0))
                                                   : ContentDecoder::kNoBound;
    if (!bodiless && !tr->decoder.start(response.values("Content-Encoding"), decodeBound)) {
        tr->failure = makeError(kUrlErrorCannotDecodeContentData, tr->decoder.error());
        return false;
    }
    if (t.kind == UrlSessionTask::Kind::Download) {
        if (t.resumeFrom) {
            tr->outPath = t.resumeFrom->partialFile;
        } else {
            tr->outPath = downloadFolder(tr->config) + "/velto-download-" +
                          std::to_string(getpid()) + "-" + std::to_string(t.id) + ".tmp";
        }
        tr->out = fopen(tr->outPath.c_str(), already > 0 ? "ab" : "wb");
        if (!tr->out) {
            tr->failure = makeError(kUrlErrorCannotCreateFile, "cannot create " + tr->outPath);
            tr->outPath.clear();
            return false;
        }
        tr->written = already;
        if (tr->expected >= 0) tr->expected += already;
    }
    {
        std::lock_guard lock(t.mutex);
        t.current.url = tr->request.url;
    }
    TaskPtr task = tr->task;
    const int64_t expected = tr->expected;
    post(task, [task, response = std::move(response), expected]() mutable {
        deliverResponse(task, std::move(response), expected);
    });
    return true;
}

size_t Engine::Impl::onWrite(char* buf, size_t size, size_t n, void* ud) {
    auto* tr = static_cast<Transfer*>(ud);
    const size_t len = size * n;
    if (tr->awaitingDecision) {
        // libcurl keeps these bytes and hands them over again once reading goes on.
        tr->curlPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    auto& t = tr->task->impl();
    tr->touch();
    if (!tr->out && t.pendingBytes.load() > kPendingHigh) {
        tr->backpressured = true;
        tr->curlPaused = true;
        t.backpressured.store(true);
        // The delegate may have caught up between the check and the flag: look again.
        if (t.pendingBytes.load() < kPendingLow && t.backpressured.exchange(false)) {
            tr->backpressured = false;
            tr->curlPaused = false;
        } else {
            return CURL_WRITEFUNC_PAUSE;
        }
    }
    // Each decoded piece, counted against the bound before it is stored or queued.
    const auto take = [tr, &t](const char* bytes, size_t count) {
        if (tr->bodyLimit > 0 && int64_t(count) > tr->bodyLimit - tr->bodyBytes) {
            tr->failure = bodyTooLong(tr->bodyLimit);
            return false;
        }
        tr->bodyBytes += int64_t(count);
        TaskPtr task = tr->task;
        if (tr->out) {
            if (fwrite(bytes, 1, count, tr->out) != count) {
                tr->failure = makeError(kUrlErrorCannotWriteToFile, "cannot write " + tr->outPath);
                return false;
            }
            tr->written += static_cast<int64_t>(count);
            const int64_t total = tr->written, expected = tr->expected;
            post(task, [task, count, total, expected] {
                deliverWritten(task, static_cast<int64_t>(count), total, expected);
            });
            return true;
        }
        t.pendingBytes.fetch_add(static_cast<int64_t>(count));
        post(task, [task, piece = std::string(bytes, count)]() mutable { deliverData(task, std::move(piece)); });
        return true;
    };
    const bool fed = tr->decoder.feed(buf, len, take);
    t.decodedBytes.store(int64_t(tr->decoder.produced()));
    if (!fed) {
        if (tr->failure) return 0;
        if (tr->decoder.pastBound()) {
            tr->failure = bodyTooLong(tr->bodyLimit);
        } else {
            tr->failure = makeError(kUrlErrorCannotDecodeContentData,
                                    tr->decoder.error() + " (" + std::to_string(tr->decoder.produced()) +
                                        " bytes decoded)");
        }
        return 0;
    }
    return len;
}

size_t Engine::Impl::onRead(char* buf, size_t size, size_t n, void* ud) {
    auto* tr = static_cast<Transfer*>(ud);
    const size_t want = size * n;
    tr->touch();
    if (tr->bodyFile) {
        const size_t got = fread(buf, 1, want, tr->bodyFile);
        if (got == 0 && ferror(tr->bodyFile)) return CURL_READFUNC_ABORT;
        return got;
    }
    const size_t got = std::min(want, tr->body.size() - tr->bodyOffset);
    std::memcpy(buf, tr->body.data() + tr->bodyOffset, got);
    tr->bodyOffset += got;
    return got;
}

int Engine::Impl::onSeek(void* ud, curl_off_t offset, int origin) {
    auto* tr = static_cast<Transfer*>(ud);
    if (origin != SEEK_SET || offset < 0 || offset > tr->bodySize) return CURL_SEEKFUNC_FAIL;
    if (tr->bodyFile) {
        return fseeko(tr->bodyFile, static_cast<off_t>(offset), SEEK_SET) == 0
                   ? CURL_SEEKFUNC_OK
                   : CURL_SEEKFUNC_FAIL;
    }
    tr->bodyOffset = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

int Engine::Impl::onProgress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulNow) {
    auto* tr = static_cast<Transfer*>(ud);
    if (ulNow > tr->reportedSent && tr->bodySize > 0) {
        tr->touch();
        const int64_t delta = ulNow - tr->reportedSent;
        tr->reportedSent = ulNow;
        TaskPtr task = tr->task;
        const int64_t total = ulNow, expected = tr->bodySize;
        post(task, [task, delta, total, expected] { deliverSent(task, delta, total, expected); });
    }
    return 0;
}

void Engine::Impl::finish(Transfer* tr, CURLcode result) {
    TaskPtr task = tr->task;
    const uint64_t id = task->taskIdentifier();
    std::optional<UrlError> error;
    if (tr->failure) {
        error = tr->failure;
    } else if (result != CURLE_OK) {
        error = errorFromCurl(result, tr->errbuf);
    } else if (!tr->decoder.complete()) {
        // The transfer ended where the compressed stream did not: what came is part of a body.
        error = makeError(kUrlErrorNetworkConnectionLost,
                          "the body ended after " + std::to_string(tr->decoder.received()) +
                              " bytes, before the end of its compressed stream");
    }
    if (tr->out) {
        if (fclose(tr->out) != 0 && !error) {
            error = makeError(kUrlErrorCannotWriteToFile, "cannot write " + tr->outPath);
        }
        tr->out = nullptr;
    }
    std::string location;
    if (!error && !tr->outPath.empty()) {
        location = tr->outPath;
        tr->keepOut = true;  // handed to the delegate, removed after delivery
    }
    drop(id);
    post(task, [task, error, location] { deliverComplete(task, error, location, std::nullopt); });
}

void Engine::Impl::cancelTask(const TaskPtr& task) {
    auto& t = task->impl();
    bool wantResume;
    {
        std::lock_guard lock(t.mutex);
        wantResume = t.wantResumeData;
    }
    std::optional<UrlResumeData> resume;
    auto it = transfers.find(t.id);
    if (it != transfers.end()) {
        Transfer* tr = it->second.get();
        if (tr->out) {
            fclose(tr->out);
            tr->out = nullptr;
        }
        if (wantResume && tr->written > 0 && !tr->outPath.empty()) {
            UrlResponse r;
            r.headerFields = tr->fields;
            // The file holds decoded bytes, and a range counts the coded body's: a body with a
            // coding cannot be continued.
            const bool ranges = !tr->decoder.active() && !headerNameEquals(r.value("Accept-Ranges"), "none") &&
                                (tr->status == 200 || tr->status == 206);
            if (ranges) {
                UrlResumeData rd;
                rd.request = tr->request;
                rd.request.setValue("Range", "");
                rd.request.setValue("If-Range", "");
                rd.partialFile = tr->outPath;
                rd.bytesReceived = tr->written;
                rd.validator = r.value("ETag");
                if (rd.validator.empty()) rd.validator = r.value("Last-Modified");
                tr->keepOut = true;
                resume = std::move(rd);
            }
        }
        drop(t.id);
    }
    const UrlError error = makeError(kUrlErrorCancelled, "cancelled");
    post(task, [task, error, resume] { deliverComplete(task, error, {}, resume); });
}

void Engine::Impl::decide(const TaskPtr& task, bool follow, UrlRequest next) {
    auto it = transfers.find(task->taskIdentifier());
    if (it == transfers.end()) return;  // cancelled or timed out meanwhile
    Transfer* tr = it->second.get();
    if (!tr->awaitingDecision) return;
    if (follow) {
        auto& t = task->impl();
        {
            std::lock_guard lock(t.mutex);
            ++t.redirects;
            t.current = std::move(next);
        }
        startTransfer(task);  // drops this attempt first
        return;
    }
    tr->awaitingDecision = false;
    const bool ok = beginFinalResponse(tr);
    if (!ok) {
        // No file for the body: end now with the failure recorded.
        if (tr->inMulti) {
            curl_multi_remove_handle(multi, tr->easy);
            tr->inMulti = false;
        }
        finish(tr, CURLE_WRITE_ERROR);
        return;
    }
    if (tr->finishedWhileAwaiting) {
        finish(tr, tr->finishResult);
        return;
    }
    updatePause(tr);
}

}  // namespace velto::port::net_detail
