#pragma once
// The build's texts and settings of the game bridge, the statistics and the channel adapter:
// Info.plist keys of the app bundle, each with the value a build without the key uses. Read
// from Bundle::main() at each use, so a test's bundle decides.
#include <string>
#include <string_view>

#include "app/shell/app_settings.h"

namespace velto::app {

namespace settings_keys {
// Product key and code handed to the aggregation SDK at launch.
// (The keys the launch reads too are the shell's.)
inline constexpr const char* kProductKey = kProductKeyKey;
inline constexpr const char* kProductCode = kProductCodeKey;
// Base URL of the statistics host ("https://host[:port]"); posts go to its "/v2/..." paths.
inline constexpr const char* kStatisticsHost = "VeltoStatisticsHost";
// Base URL of the channel-lock host; the query goes to its "/device/query".
inline constexpr const char* kChannelLockHost = "VeltoChannelLockHost";
// The "channel_code" text of every statistics post (names the aggregation layer).
inline constexpr const char* kStatisticsChannelCode = "VeltoStatisticsChannelCode";
// PEM file of the trust anchors for the statistics and channel-lock hosts (a path inside the
// bundle, or absolute); absent: the system's.
inline constexpr const char* kTrustAnchors = kTrustAnchorsKey;
// Boolean: http URLs are allowed for the statistics and channel-lock hosts (off: refused).
inline constexpr const char* kAllowPlainHttp = kAllowPlainHttpKey;
// The channel adapter: its class name, display name, configuration file (a bundle resource of
// type "cfg") and the key text of its enciphered form.
inline constexpr const char* kChannelAdapterClass = "VeltoChannelAdapterClass";
inline constexpr const char* kChannelName = "VeltoChannelName";
inline constexpr const char* kChannelConfigFile = "VeltoChannelConfigFile";
inline constexpr const char* kChannelConfigKey = "VeltoChannelConfigKey";
// The names of the adapter's four notifications.
inline constexpr const char* kChannelInitNotification = "VeltoChannelInitNotification";
inline constexpr const char* kChannelLoginNotification = "VeltoChannelLoginNotification";
inline constexpr const char* kChannelLogoutNotification = "VeltoChannelLogoutNotification";
inline constexpr const char* kChannelRechargeNotification = "VeltoChannelRechargeNotification";
// The publisher's keys, as its statistics component reads them.
inline constexpr const char* kGameId = "HVGameId";
inline constexpr const char* kLockDebug = "fenmoracheck";
}  // namespace settings_keys

struct BridgeSettings {
    std::string productKey = AppSettings{}.productKey;
    std::string productCode = AppSettings{}.productCode;
    std::string statisticsHost;
    std::string channelLockHost;
    std::string statisticsChannelCode = "fenmora";
    std::string trustAnchors;
    bool allowPlainHttp = false;
    std::string channelAdapterClass = "ChannelAdapter";
    std::string channelName = "qirn";
    std::string channelConfigFile = "fenmora_channel";
    std::string channelConfigKey = "pulvaxite";
    std::string channelInitNotification = "ChannelInitFinishedNotification";
    std::string channelLoginNotification = "ChannelLoginNotification";
    std::string channelLogoutNotification = "ChannelLogoutNotification";
    std::string channelRechargeNotification = "ChannelRechargeNotification";

    // The main bundle's values over the defaults (a key of the wrong type keeps the default).
    static BridgeSettings current();
};

}  // namespace velto::app
