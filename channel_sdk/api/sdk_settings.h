#pragma once
// The channel SDK's build settings beside the game's four configuration keys: the server host,
// the box app's scheme and identifier, the codec's key table, the web-page and task sign keys,
// the trust anchors, the plain-http switch and the web-chat page. They are keys of "QN.plist" with no built-in
// values; readSdkSettings checks each and names every missing or malformed one (by key, never
// by value: several are secrets), so that the facade can report them in one line at launch.
// Read by ShareVale, the transports, the codec and the sign helpers.
#include <string>
#include <string_view>
#include <vector>

#include "channel_sdk/api/endpoints.h"
#include "port/base/value.h"

namespace velto::channel_sdk {

namespace sdk_setting_keys {
inline constexpr const char* kApiHost = "QIRNEL_API_HOST";
inline constexpr const char* kBoxScheme = "QIRNEL_BOX_SCHEME";
inline constexpr const char* kBoxApp = "QIRNEL_BOX_APP";
inline constexpr const char* kCodecKeys = "QIRNEL_CODEC_KEYS";
inline constexpr const char* kWebKey = "QIRNEL_WEB_KEY";
inline constexpr const char* kTaskKey = "QIRNEL_TASK_KEY";
inline constexpr const char* kTrustAnchors = "QIRNEL_TRUST_ANCHORS";
inline constexpr const char* kAllowHttp = "QIRNEL_ALLOW_HTTP";
inline constexpr const char* kWebChatUrl = "QIRNEL_WEB_CHAT_URL";
}  // namespace sdk_setting_keys

// A setting that is missing or malformed is left empty here (allowHttp false), so a reader
// tests the field it needs; trustAnchors is the one exception (see below).
struct SdkSettings {
    static constexpr size_t kCodecKeyCount = 64;
    static constexpr size_t kWebKeyLength = 9;
    static constexpr size_t kTaskKeyLength = 12;

    // "QIRNEL_API_HOST": "host[:port]" (served over https), or the same after "https://" or
    // "http://" (a trailing "/" is dropped). http is taken only with "QIRNEL_ALLOW_HTTP".
    std::string apiScheme;  // "https" or "http"
    std::string apiHost;    // host[:port]
    std::string boxScheme;  // "QIRNEL_BOX_SCHEME"
    std::string boxApp;     // "QIRNEL_BOX_APP": the box app's identifier
    std::string codecKeys;  // "QIRNEL_CODEC_KEYS": 64 distinct printable ASCII characters
    std::string webKey;     // "QIRNEL_WEB_KEY": 9 characters
    std::string taskKey;    // "QIRNEL_TASK_KEY": 12 characters
    // "QIRNEL_TRUST_ANCHORS": a PEM file (a relative path is taken inside the bundle); empty
    // means the system's anchors. A named file that cannot be read is still kept here, so that
    // verification fails rather than quietly trusting the system's anchors instead.
    std::string trustAnchors;
    bool allowHttp = false;  // "QIRNEL_ALLOW_HTTP"
    // "QIRNEL_WEB_CHAT_URL" (optional): the outside web-chat page the user centre's customer
    // service shortcut opens; an https address (http only with "QIRNEL_ALLOW_HTTP").
    std::string webChatUrl;

    // The server table's addresses for this host and box scheme (empty texts without a host).
    ServerEndpoints endpoints() const;
    // "https://host/sdkapicoupon2/" (with the setting's scheme and host); "" without a host.
    std::string baseUrl() const;
    // The referring text of the server's requests: host + "://"; "" without a host.
    std::string referer() const;
    // "https://host/cdcloud/welcome/box"; "" without a host.
    std::string boxPageUrl() const;
};

// Reads the settings from the dictionary of "QN.plist" (a null or non-dictionary value reads as
// an empty one). Each problem is appended to *problems as "KEY (reason)". bundlePath, when
// given, is where a relative "QIRNEL_TRUST_ANCHORS" path points.
SdkSettings readSdkSettings(const port::Value& qnPlist, std::vector<std::string>* problems,
                            std::string_view bundlePath = {});

// The problems joined for one log line: "KEY (reason), KEY (reason)".
std::string describeSettingProblems(const std::vector<std::string>& problems);

}  // namespace velto::channel_sdk
