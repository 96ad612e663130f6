#include "app/bridge/secure_http.h"

#include <map>
#include <memory>
#include <mutex>

#include "app/shell/package_text.h"
#include "runtime/core/logger.h"

namespace velto::app {

namespace {

// One session per set of trust anchors, for the life of the process.
std::shared_ptr<port::UrlSession> sessionFor(const std::string& caFile) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<port::UrlSession>> sessions;
    std::lock_guard lock(mutex);
    std::shared_ptr<port::UrlSession>& s = sessions[caFile];
    if (!s) {
        port::UrlSessionConfiguration config;
        config.caFile = caFile;
        // A redirect never takes a request off https, whatever the settings allow for the
        // hosts they name.
        config.refuseRedirectsLeavingHttps = true;
        config.maximumBodyBytes = kBridgeReplyBound;
        config.errorLog = [](std::string_view line) {
            nativeLog(LogError, "%.*s", int(line.size()), line.data());
        };
        s = port::UrlSession::create(config);
    }
    return s;
}

}  // namespace

std::string urlForLog(std::string_view url) {
    const size_t cut = url.find_first_of("?#");
    return std::string(url.substr(0, cut));
}

bool startSecureDataTask(const BridgeSettings& settings, port::UrlRequest request,
                         port::UrlSession::DataCompletion completion) {
    const bool https = isHttps(request.url);
    const bool plain = isPlainHttp(request.url);
    if (!https && !(plain && settings.allowPlainHttp)) {
        nativeLog(LogError, "request refused, %s: %s",
                  plain ? "plain http is not allowed" : "not an https URL", urlForLog(request.url).c_str());
        return false;
    }
    sessionFor(settings.trustAnchors)->dataTask(std::move(request), std::move(completion))->resume();
    return true;
}

}  // namespace velto::app
