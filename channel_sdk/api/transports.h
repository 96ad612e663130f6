#pragma once
// The three ways the SDK reaches its server, on port/net's URL sessions: NetWorkManager posts
// coded bodies (codec.h) for the account and payment calls, BRVVizNetTool sends form bodies or
// queries and reads JSON for the lists, BRVNetTool posts coded bodies and reads light-form
// replies for the few calls that use it. The API calls and screens call them from the main
// thread; every callback runs on the main queue. They take their server, key table and trust
// settings from a TransportConfig that the SDK fills from its settings (no built-in values).
// Only https goes out (certificates and host names verified against the system's anchors or
// the configured ones) unless plain http is allowed; a redirect that leaves https fails as a
// transport failure (port/net's rule, with an ERROR line naming the refused location without its
// query) whatever is allowed. Log lines name the path and the size only.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "channel_sdk/api/codec.h"
#include "port/base/value.h"
#include "port/net/url_session.h"

namespace velto::channel_sdk {

struct TransportConfig {
    // The server's base URL ("https://host/sdkapicoupon2/"); relative paths are appended to it.
    std::string baseUrl;
    // The codec's key table; nothing when the setting is missing or malformed, and then coded
    // calls send nothing and fail.
    std::optional<CodecKeys> codecKeys;
    // A PEM file of trust anchors used instead of the system's; empty: the system's.
    std::string trustAnchors;
    // Plain http URLs are refused (with an ERROR line) unless this is set.
    bool allowHttp = false;
};

using ReplySuccess = std::function<void(const port::Value& reply)>;
using ReplyFailure = std::function<void(const port::UrlError& error)>;

// Time without a byte moving after which a coded request fails (on the process Clock).
inline constexpr double kCodedRequestTimeout = 10;

// Bound on one reply body of any of the three transports, counted on the bytes as they come out
// of any Content-Encoding: the longest reply is a page of a list, and one of a hundred thousand
// rows is some 5 MB of JSON (a coded reply inflates to at most 32 MiB). A body that passes it (one
// without end, or gzip that inflates to gigabytes) fails the call with
// port::kUrlErrorDataLengthExceedsMaximum, whatever part of it arrived.
inline constexpr int64_t kReplyBodyBound = int64_t(8) << 20;

// Errors the transports make themselves (beside those of the URL session).
inline constexpr int kUrlErrorSecureConnectionRequired = port::kUrlErrorSecureConnectionRequired;  // plain http refused

namespace detail {
struct TransportCore;
}

// Coded requests whose decodable reply counts, whatever the status: a body that decodes goes
// to success, anything else (no body, an undecodable one, no connection, the time-out, a body
// past kReplyBodyBound) to failure.
class NetWorkManager {
public:
    explicit NetWorkManager(TransportConfig config);
    // Pending calls are cancelled and their callbacks dropped.
    ~NetWorkManager();
    NetWorkManager(const NetWorkManager&) = delete;
    NetWorkManager& operator=(const NetWorkManager&) = delete;

    void POST(const std::string& url, const port::Value& parameters, ReplySuccess success, ReplyFailure failure);
    // The same at base URL + path.
    void PostCouponURL(std::string_view path, const port::Value& parameters, ReplySuccess success,
                       ReplyFailure failure);

private:
    std::shared_ptr<detail::TransportCore> core_;
};

// Form requests with JSON replies: success only for a 2xx reply of an accepted type holding a
// JSON object or array; every other outcome is logged ("error = ...") and goes to failure.
class BRVVizNetTool {
public:
    explicit BRVVizNetTool(TransportConfig config);
    ~BRVVizNetTool();
    BRVVizNetTool(const BRVVizNetTool&) = delete;
    BRVVizNetTool& operator=(const BRVVizNetTool&) = delete;

    // method 0: POST with a form body; 1: GET with the parameters in the query; any other
    // value sends nothing and calls nothing.
    void requestWithURLString(const std::string& url, const port::Value& parameters, long method,
                              ReplySuccess success, ReplyFailure failure);
    // POST at base URL + path.
    void PostWithURLString(std::string_view path, const port::Value& parameters, ReplySuccess success,
                           ReplyFailure failure);

private:
    std::shared_ptr<detail::TransportCore> core_;
};

// Coded requests with light-form replies, the whole body decoded once it has arrived. The
// callbacks are the instance's: a request started before the last one answered reports to the
// newer request's callbacks.
class BRVNetTool : public std::enable_shared_from_this<BRVNetTool> {
public:
    // The process's instance, made by the first call after start or distroyInstance (later
    // calls' config is not read).
    static std::shared_ptr<BRVNetTool> sharedInstance(const TransportConfig& config);
    static void distroyInstance();
    // An instance of its own (tests, or an owner that keeps one).
    static std::shared_ptr<BRVNetTool> create(TransportConfig config);
    ~BRVNetTool();

    void POST(const std::string& url, const port::Value& parameters, ReplySuccess success, ReplyFailure failure);

    ReplySuccess successBlock;
    ReplyFailure failureBlock;

private:
    explicit BRVNetTool(TransportConfig config);
    std::shared_ptr<detail::TransportCore> core_;
};

}  // namespace velto::channel_sdk
