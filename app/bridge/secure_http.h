#pragma once
// The bridge's outgoing requests (statistics, channel lock): https with certificates and host
// names verified against the configured trust anchors; http only when the settings allow it,
// otherwise refused with an ERROR line. A redirect that leaves https is refused (port/net's rule:
// the request fails as a transport failure, with an ERROR line naming the refused location).
// An answer body longer than kBridgeReplyBound fails the request the same way.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/bridge/bridge_settings.h"
#include "port/net/url_session.h"

namespace velto::app {

// Bound on one answer body, counted on the bytes as they come out of any Content-Encoding: the
// statistics host and the lock service answer with one small JSON object, so a body past it (one
// without end, or gzip that inflates to gigabytes) is no answer of theirs and fails the request
// with port::kUrlErrorDataLengthExceedsMaximum.
inline constexpr int64_t kBridgeReplyBound = int64_t(1) << 20;

// The URL without its query and fragment, for log lines (queries may carry signs).
std::string urlForLog(std::string_view url);

// Starts the data task, completion on the session's queue; false (and an ERROR line) when the
// URL is refused, and then nothing runs.
bool startSecureDataTask(const BridgeSettings& settings, port::UrlRequest request,
                         port::UrlSession::DataCompletion completion);

}  // namespace velto::app
