#include "app/bridge/bridge_settings.h"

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
    readText(b, k::kProductKey, s.productKey);
    readText(b, k::kProductCode, s.productCode);
    readText(b, k::kStatisticsHost, s.statisticsHost);
    readText(b, k::kChannelLockHost, s.channelLockHost);
    readText(b, k::kStatisticsChannelCode, s.statisticsChannelCode);
    readText(b, k::kTrustAnchors, s.trustAnchors);
    if (!s.trustAnchors.empty() && s.trustAnchors[0] != '/') s.trustAnchors = b.bundlePath() + "/" + s.trustAnchors;
    const port::Value& plain = b.objectForInfoDictionaryKey(k::kAllowPlainHttp);
    if (plain.isBool() || plain.isNumber()) s.allowPlainHttp = plain.asBool();
    readText(b, k::kChannelAdapterClass, s.channelAdapterClass);
    readText(b, k::kChannelName, s.channelName);
    readText(b, k::kChannelConfigFile, s.channelConfigFile);
    readText(b, k::kChannelConfigKey, s.channelConfigKey);
    readText(b, k::kChannelInitNotification, s.channelInitNotification);
    readText(b, k::kChannelLoginNotification, s.channelLoginNotification);
    readText(b, k::kChannelLogoutNotification, s.channelLogoutNotification);
    readText(b, k::kChannelRechargeNotification, s.channelRechargeNotification);
    return s;
}

}  // namespace velto::app
