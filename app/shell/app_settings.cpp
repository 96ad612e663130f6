/*
 * Starts from the struct's defaults and overwrites a field only where the bundle holds a value of
 * the expected type, then resolves the anchors path.
 */
#include "app/shell/app_settings.h"

#include "port/device/bundle.h"

namespace velto::app {

AppSettings AppSettings::fromBundle(const port::Bundle& bundle) {
    AppSettings s;
    // An empty string counts as a value and replaces the default.
    auto text = [&](const char* key, std::string& out) {
        const port::Value& v = bundle.objectForInfoDictionaryKey(key);
        if (v.isString()) out = v.asString();
    };
    text(kEntryUrlKey, s.entryUrl);
    text(kContentUrlKey, s.contentUrl);
    text(kVersionFileKey, s.versionFile);
    text(kPackageFileKey, s.packageFile);
    text(kDigestFileKey, s.digestFile);
    // Taken as written here and resolved below: "ca.pem" becomes the bundle path plus "/ca.pem",
    // while "/x/ca.pem" and "" stay as they are.
    text(kTrustAnchorsKey, s.trustAnchors);
    text(kProductKeyKey, s.productKey);
    text(kProductCodeKey, s.productCode);
    text(kDefaultChannelKey, s.defaultChannelCode);
    if (const port::Value& v = bundle.objectForInfoDictionaryKey(kAllowPlainHttpKey); v.isBool())
        s.allowPlainHttp = v.asBool();
    if (const port::Value& v = bundle.objectForInfoDictionaryKey(kVersionRetriesKey); v.isInt())
        s.versionRetries = v.asInt();
    // A relative anchors file lives in the bundle.
    if (!s.trustAnchors.empty() && s.trustAnchors[0] != '/')
        s.trustAnchors = bundle.bundlePath() + "/" + s.trustAnchors;
    return s;
}

}  // namespace velto::app
