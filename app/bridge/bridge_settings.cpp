/*
 * Builds a BridgeSettings by starting from the struct's defaults and laying over them the
 * Info.plist values that have the expected type; nothing is cached, so each call reads the main
 * bundle again.
 */
#include "app/bridge/bridge_settings.h"

#include <utility>

#include "port/device/bundle.h"

namespace velto::app {

namespace {

void readText(const port::Bundle& bundle, const char* key, std::string& out) {
    const port::Value& v = bundle.objectForInfoDictionaryKey(key);
    if (v.isString()) out = v.asString();
}

}  // namespace

BridgeSettings BridgeSettings::current() {
    namespace k = settings_keys;
    const port::Bundle& b = port::Bundle::main();
    BridgeSettings s;
    // Pairs each key with the member it fills, so a further text setting needs one line here
    // besides its key and member.
    const std::pair<const char*, std::string BridgeSettings::*> texts[] = {
        {k::kProductKey, &BridgeSettings::productKey},
        {k::kProductCode, &BridgeSettings::productCode},
        {k::kStatisticsHost, &BridgeSettings::statisticsHost},
        {k::kChannelLockHost, &BridgeSettings::channelLockHost},
        {k::kStatisticsChannelCode, &BridgeSettings::statisticsChannelCode},
        {k::kTrustAnchors, &BridgeSettings::trustAnchors},
        {k::kChannelAdapterClass, &BridgeSettings::channelAdapterClass},
        {k::kChannelName, &BridgeSettings::channelName},
        {k::kChannelConfigFile, &BridgeSettings::channelConfigFile},
        {k::kChannelConfigKey, &BridgeSettings::channelConfigKey},
        {k::kChannelInitNotification, &BridgeSettings::channelInitNotification},
        {k::kChannelLoginNotification, &BridgeSettings::channelLoginNotification},
        {k::kChannelLogoutNotification, &BridgeSettings::channelLogoutNotification},
        {k::kChannelRechargeNotification, &BridgeSettings::channelRechargeNotification},
    };
    for (const auto& [key, member] : texts) readText(b, key, s.*member);
    // A relative path is taken from the bundle: ca.pem in /x/App.app becomes /x/App.app/ca.pem. An
    // empty one must stay empty, as it means no anchors of our own.
    if (!s.trustAnchors.empty() && s.trustAnchors[0] != '/') s.trustAnchors = b.bundlePath() + "/" + s.trustAnchors;
    const port::Value& plain = b.objectForInfoDictionaryKey(k::kAllowPlainHttp);
    // A value of another type, such as the text "YES", leaves plain http off.
    if (plain.isBool() || plain.isNumber()) s.allowPlainHttp = plain.asBool();
    return s;
}

}  // namespace velto::app
