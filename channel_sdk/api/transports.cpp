/*
 * Sends requests through three clients, each owning a TransportCore with its own session and
 * settings. NetWorkManager and BRVNetTool post bodies coded with the codec's key table, while
 * BRVVizNetTool sends plain forms and reads plain JSON. A URL first passes admit, then send hands
 * the request to the session, and the reply comes back through the main loop. A refused request
 * also fails through the main loop instead of calling back from inside the call. Callbacks are
 * dropped once the core is gone, but a BRVNetTool request keeps its instance, and so its core,
 * until it is answered.
 */
#include "channel_sdk/api/transports.h"

#include <utility>

#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/api/transport_forms.h"
#include "port/dispatch/run_loop.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {
namespace detail {

namespace {

// The URL's path without scheme, host, query or fragment: what log lines may name of a request
// (queries carry user names and signs).
std::string pathOf(std::string_view url) {
    // Once the scheme is off, "host/a?u=1" becomes "/a", and "host?u=1" or "host" alone becomes
    // "/". Text without "://" is kept up to its first "?" or "#".
    const size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
        const size_t slash = url.find_first_of("/?#");
        url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    }
    url = url.substr(0, url.find_first_of("?#"));
    return url.empty() ? std::string("/") : std::string(url);
}

port::UrlError makeError(int code, std::string description) {
    port::UrlError e;
    e.code = code;
    e.description = std::move(description);
    return e;
}

}  // namespace

// What a log line may say of an error: its domain and code (descriptions can quote the URL).
std::string errorForLog(const port::UrlError& e) {
    return "Error Domain=" + e.domain + " Code=" + std::to_string(e.code);
}

// body and error can both be filled: NetWorkManager::POST still tries to decode such a body, while
// the other two clients go by the error.
struct Reply {
    std::string body;
    std::optional<port::UrlResponse> response;
    std::optional<port::UrlError> error;
};

// One transport's session and settings. Callbacks go through the main queue and are dropped
// once the transport that owns this is gone.
struct TransportCore : std::enable_shared_from_this<TransportCore> {
    // Has to be owned by a shared_ptr, since later and send take weak_from_this(). The body reads
    // the member config because c has been moved from.
    explicit TransportCore(TransportConfig c) : config(std::move(c)) {
        port::MainLoop::main();  // made by the calling (main) thread before any worker posts to it
        port::UrlSessionConfiguration sc;
        sc.caFile = config.trustAnchors;
        // Plain http is for the hosts the settings name; a redirect never takes a request there.
        sc.refuseRedirectsLeavingHttps = true;
        sc.maximumBodyBytes = kReplyBodyBound;
        sc.errorLog = [](std::string_view line) { nativeLog(LogError, "%.*s", int(line.size()), line.data()); };
        session = port::UrlSession::create(std::move(sc));
    }
    // Stops what is in flight. Callbacks already posted to the main loop find their weak pointer
    // empty and do nothing.
    ~TransportCore() { session->invalidateAndCancel(); }

    // True when the URL may be fetched: https, or plain http where allowed. Otherwise an ERROR
    // line and the error to fail with.
    bool admit(const std::string& url, port::UrlError* error) const {
        // *error is written only on refusal and must not be null then; a true result leaves it as
        // it was.
        if (hasScheme(url, "https://")) return true;
        const bool plain = hasScheme(url, "http://");
        if (plain && config.allowHttp) return true;
        nativeLog(LogError, "request refused, %s: %s", plain ? "plain http is not allowed" : "not an https URL",
                  pathOf(url).c_str());
        *error = makeError(plain ? kUrlErrorSecureConnectionRequired : port::kUrlErrorUnsupportedURL,
                           plain ? "The resource could not be loaded because a secure connection is required."
                                 : "unsupported URL");
        return false;
    }

    // The test is made when the block runs, not when it is posted, so a transport dropped in
    // between gets no callback. The locked pointer is a temporary and does not keep the core alive
    // while fn runs.
    void later(std::function<void()> fn) {
        std::weak_ptr<TransportCore> weak = weak_from_this();
        port::MainLoop::main().post([weak, fn = std::move(fn)] {
            if (weak.lock()) fn();
        });
    }

    void send(port::UrlRequest request, std::function<void(Reply)> done) {
        // Taken now because request is moved into the task below, while the reply's log line still
        // needs the path.
        const std::string path = pathOf(request.url);
        nativeLog(LogInfo, "%s %s, %zu bytes", request.method.c_str(), path.c_str(), request.body.size());
        std::weak_ptr<TransportCore> weak = weak_from_this();
        session
            ->dataTask(std::move(request),
                       [weak, path, done = std::move(done)](std::string body, std::optional<port::UrlResponse> response,
                                                            std::optional<port::UrlError> error) mutable {
                           // The session's callback only forwards: the liveness test, the logging
                           // and done all run on the main loop. The lambdas are mutable so that
                           // body, response and error can be moved on into Reply.
                           port::MainLoop::main().post([weak, path, done = std::move(done), body = std::move(body),
                                                        response = std::move(response),
                                                        error = std::move(error)]() mutable {
                               if (!weak.lock()) return;
                               if (error)
                                   nativeLog(LogInfo, "reply %s: %s", path.c_str(), errorForLog(*error).c_str());
                               else
                                   nativeLog(LogInfo, "reply %s: status %d, %zu bytes", path.c_str(),
                                             response ? response->statusCode : 0, body.size());
                               done(Reply{std::move(body), std::move(response), std::move(error)});
                           });
                       })
            ->resume();
    }

    // The coded request for parameters, or nothing (a WARNING) when there is no key table or
    // the parameters do not code: such a call sends nothing and fails.
    std::optional<port::UrlRequest> codedRequest(const std::string& url, const port::Value& parameters,
                                                 port::UrlError* error) const {
        // The URL is judged before anything is coded, so a refused scheme keeps its own error
        // code. A missing key table and parameters that do not code share kUrlErrorUnknown and
        // differ only in the log line.
        if (!admit(url, error)) return std::nullopt;
        std::optional<std::string> body;
        if (config.codecKeys) body = DecodeGzipBase64::codingJSON(parameters, *config.codecKeys);
        if (!body) {
            nativeLog(LogWarning, "request not sent, %s: %s", config.codecKeys ? "its body could not be coded" : "no codec key table",
                      pathOf(url).c_str());
            *error = makeError(port::kUrlErrorUnknown, "the request could not be coded");
            return std::nullopt;
        }
        port::UrlRequest request(url);
        request.method = "POST";
        request.setValue("Content-Type", "text/html");
        request.body = std::move(*body);
        request.timeoutInterval = kCodedRequestTimeout;
        return request;
    }

    TransportConfig config;
    std::shared_ptr<port::UrlSession> session;
};

}  // namespace detail

using detail::Reply;
using detail::TransportCore;

namespace {

port::UrlError undecodable() {
    port::UrlError e;
    e.code = port::kUrlErrorCannotDecodeContentData;
    e.description = "the reply could not be decoded";
    return e;
}

}  // namespace

// NetWorkManager

NetWorkManager::NetWorkManager(TransportConfig config) : core_(std::make_shared<TransportCore>(std::move(config))) {}

NetWorkManager::~NetWorkManager() = default;

void NetWorkManager::POST(const std::string& url, const port::Value& parameters, ReplySuccess success,
                          ReplyFailure failure) {
    port::UrlError refused;
    std::optional<port::UrlRequest> request = core_->codedRequest(url, parameters, &refused);
    if (!request) {
        core_->later([failure = std::move(failure), refused] {
            if (failure) failure(refused);
        });
        return;
    }
    // Copied into the handler so that it does not have to reach the core. The dereference holds
    // because codedRequest returns a request only when the key table is present.
    const CodecKeys keys = *core_->config.codecKeys;
    core_->send(std::move(*request), [keys, success = std::move(success), failure = std::move(failure)](Reply r) {
        // A body that decodes wins over the status and over a transport error that came with it,
        // but not over the bound: what arrived of an overlong body is not the reply.
        const bool overBound = r.error && r.error->code == port::kUrlErrorDataLengthExceedsMaximum;
        // The status is not looked at: a 500 whose body decodes is a success. Without a usable
        // body the failure gets the transport error if there is one, else the decoding error.
        if (!r.body.empty() && !overBound) {
            if (std::optional<port::Value> reply = DecodeGzipBase64::decodingJSON(r.body, keys)) {
                if (success) success(*reply);
                return;
            }
        }
        if (failure) failure(r.error ? *r.error : undecodable());
    });
}

void NetWorkManager::PostCouponURL(std::string_view path, const port::Value& parameters, ReplySuccess success,
                                   ReplyFailure failure) {
    // path is put straight after baseUrl with no separator added, so one of them has to bring the
    // "/".
    POST(core_->config.baseUrl + std::string(path), parameters, std::move(success), std::move(failure));
}

// BRVVizNetTool

BRVVizNetTool::BRVVizNetTool(TransportConfig config) : core_(std::make_shared<TransportCore>(std::move(config))) {}

BRVVizNetTool::~BRVVizNetTool() = default;

void BRVVizNetTool::requestWithURLString(const std::string& url, const port::Value& parameters, long method,
                                         ReplySuccess success, ReplyFailure failure) {
    // 0 is POST with the form as body; 1 puts the form in the query and keeps the request's
    // default method. Any other value returns at once and calls neither callback.
    if (method != 0 && method != 1) return;
    const bool post = method == 0;
    // The log line of each method's failure, as the list screens have always printed it.
    auto fail = [post, failure = std::move(failure)](const port::UrlError& e) {
        if (post)
            nativeLog(LogWarning, "error = %s", detail::errorForLog(e).c_str());
        else
            nativeLog(LogWarning, "%s", detail::errorForLog(e).c_str());
        if (failure) failure(e);
    };
    port::UrlError refused;
    if (!core_->admit(url, &refused)) {
        core_->later([fail = std::move(fail), refused] { fail(refused); });
        return;
    }
    const std::string form = formEncode(parameters);
    port::UrlRequest request(url);
    if (post) {
        request.method = "POST";
        request.setValue("Content-Type", "application/x-www-form-urlencoded");
        request.body = form;
    } else if (!form.empty()) {
        // A URL that already has a query is extended: "list?page=1" with {"id": 7} becomes
        // "list?page=1&id=7", while "list" becomes "list?id=7".
        request.url += (url.find('?') == std::string::npos ? "?" : "&") + form;
    }
    core_->send(std::move(request), [success = std::move(success), fail = std::move(fail)](Reply r) {
        if (r.error) {
            fail(*r.error);
            return;
        }
        std::string why;
        std::optional<port::Value> reply =
            readFormReply(r.response ? r.response->statusCode : 0,
                          r.response ? r.response->value("Content-Type") : std::string(), r.body, &why);
        if (!reply) {
            port::UrlError e;
            // A 404 gives kUrlErrorBadServerResponse. A 200 with an unaccepted content type or bad
            // JSON gives kUrlErrorCannotDecodeContentData, and so does a missing response, which
            // was read as status 0.
            e.code = r.response && (r.response->statusCode < 200 || r.response->statusCode > 299)
                         ? port::kUrlErrorBadServerResponse
                         : port::kUrlErrorCannotDecodeContentData;
            e.description = why;
            fail(e);
            return;
        }
        if (success) success(*reply);
    });
}

void BRVVizNetTool::PostWithURLString(std::string_view path, const port::Value& parameters, ReplySuccess success,
                                      ReplyFailure failure) {
    requestWithURLString(core_->config.baseUrl + std::string(path), parameters, 0, std::move(success),
                         [failure = std::move(failure)](const port::UrlError& e) {
                             nativeLog(LogWarning, "error = %s", detail::errorForLog(e).c_str());
                             if (failure) failure(e);
                         });
}

// BRVNetTool

namespace {
std::mutex gBrvNetToolLock;
std::shared_ptr<BRVNetTool> gBrvNetTool;
}  // namespace

BRVNetTool::BRVNetTool(TransportConfig config) : core_(std::make_shared<TransportCore>(std::move(config))) {}

BRVNetTool::~BRVNetTool() = default;

std::shared_ptr<BRVNetTool> BRVNetTool::create(TransportConfig config) {
    // The instance has to be owned by a shared_ptr, because POST calls shared_from_this().
    return std::shared_ptr<BRVNetTool>(new BRVNetTool(std::move(config)));
}

std::shared_ptr<BRVNetTool> BRVNetTool::sharedInstance(const TransportConfig& config) {
    std::lock_guard lock(gBrvNetToolLock);
    // config counts only when the instance is made; while one exists, a later caller's config is
    // ignored until distroyInstance() has dropped it.
    if (!gBrvNetTool) gBrvNetTool = create(config);
    return gBrvNetTool;
}

void BRVNetTool::distroyInstance() {
    std::lock_guard lock(gBrvNetToolLock);
    // Drops only this reference. Callers that hold the instance and requests in flight keep it, so
    // those requests can still finish and call their blocks.
    gBrvNetTool.reset();
}

void BRVNetTool::POST(const std::string& url, const port::Value& parameters, ReplySuccess success,
                      ReplyFailure failure) {
    // The blocks are kept on the instance, and the handlers below read them when they run, not
    // when the request is sent.
    successBlock = std::move(success);
    failureBlock = std::move(failure);
    // The request in flight keeps the instance, as a connection keeps its delegate.
    std::shared_ptr<BRVNetTool> self = shared_from_this();
    auto failed = [self](const port::UrlError& e) {
        nativeLog(LogWarning, "***********************请求失败**************");
        nativeLog(LogWarning, "失败信息: %s", detail::errorForLog(e).c_str());
        if (self->failureBlock) self->failureBlock(e);
    };
    port::UrlError refused;
    std::optional<port::UrlRequest> request = core_->codedRequest(url, parameters, &refused);
    if (!request) {
        core_->later([failed, refused] { failed(refused); });
        return;
    }
    core_->send(std::move(*request), [self, failed](Reply r) {
        if (r.response) nativeLog(LogInfo, "*********************请求开始*********************");
        // The error is tested before decoding, so a body that came with one is not used; the HTTP
        // status is not tested.
        if (r.error) {
            failed(*r.error);
            return;
        }
        std::optional<port::Value> reply = DecodeGzipBase64::brv_decodingJSON(r.body);
        if (!reply) {
            failed(undecodable());
            return;
        }
        if (self->successBlock) self->successBlock(*reply);
    });
}

}  // namespace velto::channel_sdk
