/*
 * Builds the SDK's settings from the "QN.plist" dictionary, with small readers that check one key
 * each. A bad value adds a line to the optional problem list and reading goes on, so one pass
 * reports the trouble of every key. Most fields are set only once their text has passed its
 * checks, and otherwise stay at their defaults. The switch that allows http is read first, because
 * the API host and the web chat address both depend on it. The server addresses are not stored but
 * derived from the scheme, host and box scheme on request.
 */
#include "channel_sdk/api/sdk_settings.h"

#include <unistd.h>

#include <bitset>
#include <filesystem>

namespace velto::channel_sdk {

namespace {

namespace k = sdk_setting_keys;

// Missing and WrongType are kept apart because an optional key may be absent without a problem,
// while a value of the wrong type is reported even there.
enum class Read { Missing, WrongType, Text };

// The text of a key; only strings count (the file is a dictionary of strings).
Read readText(const port::Value& plist, const char* key, std::string& out) {
    // A plist that is not a dictionary makes each key read as Missing, so the required ones are
    // all reported. A null counts as Missing too.
    const port::Value* v = plist.isDictionary() ? plist.find(key) : nullptr;
    if (!v || v->isNull()) return Read::Missing;
    if (!v->isString()) return Read::WrongType;
    out = v->asString();
    return Read::Text;
}

// A null list is allowed: the checks still run and refuse values, but nothing is recorded. An
// entry reads like "key (missing)".
void problem(std::vector<std::string>* problems, const char* key, const char* reason) {
    if (problems) problems->push_back(std::string(key) + " (" + reason + ")");
}

// A required text: missing, empty and non-text values are problems and give "".
std::string requiredText(const port::Value& plist, const char* key, std::vector<std::string>* problems) {
    std::string text;
    switch (readText(plist, key, text)) {
    case Read::Missing: problem(problems, key, "missing"); return {};
    case Read::WrongType: problem(problems, key, "not text"); return {};
    case Read::Text: break;
    }
    // The problem is recorded here, so callers that get "" just return and do not report the key
    // twice.
    if (text.empty()) problem(problems, key, "empty");
    return text;
}

// Characters of UTF-8 text (property-list strings are always valid UTF-8).
size_t characterCount(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool hasWhitespaceOrControl(std::string_view text) {
    // The bytes must be unsigned: as signed chars, those of non-ASCII letters would be negative
    // and pass for control characters.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return true;
    return false;
}

// Admits names, a port and bracketed IPv6 literals. Leaving out "/", "?", "#" and "@" keeps a
// path, query or user name out of the host.
bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == ':' || c == '[' || c == ']';
}

// Lower-cased scheme prefix test ("HTTPS://" is https).
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Accepts a bare host, which gets https, or one with an http or https prefix in any case.
// s.allowHttp must already be set when this runs.
void readApiHost(const port::Value& plist, SdkSettings& s, std::vector<std::string>* problems) {
    std::string text = requiredText(plist, k::kApiHost, problems);
    if (text.empty()) return;
    std::string scheme = "https";
    std::string_view host = text;
    if (startsWithNoCase(host, "https://")) {
        host.remove_prefix(8);
    } else if (startsWithNoCase(host, "http://")) {
        host.remove_prefix(7);
        scheme = "http";
    } else if (host.find("://") != std::string_view::npos) {
        problem(problems, k::kApiHost, "neither https nor http");
        return;
    }
    // Drops a single trailing slash: "api/" becomes "api", while "api//" leaves "api/", which the
    // character check refuses.
    if (!host.empty() && host.back() == '/') host.remove_suffix(1);
    bool ok = !host.empty() && host.front() != ':' && host.front() != '.';
    for (char c : host) ok = ok && isHostCharacter(c);
    if (!ok) {
        problem(problems, k::kApiHost, "not a host");
        return;
    }
    if (scheme == "http" && !s.allowHttp) {
        problem(problems, k::kApiHost, "http without QIRNEL_ALLOW_HTTP");
        return;
    }
    // Scheme and host are stored together and only after all checks, so an empty apiHost means
    // that no usable host was read.
    s.apiScheme = scheme;
    s.apiHost = std::string(host);
}

void readCodecKeys(const port::Value& plist, SdkSettings& s, std::vector<std::string>* problems) {
    std::string text = requiredText(plist, k::kCodecKeys, problems);
    if (text.empty()) return;
    // This compares bytes, which equals characters only because the loop below refuses everything
    // outside ASCII.
    if (text.size() != SdkSettings::kCodecKeyCount) {
        problem(problems, k::kCodecKeys, "not 64 characters");
        return;
    }
    std::bitset<128> seen;
    for (unsigned char c : text) {
        // Must come before the lookup in seen, which has 128 places: a byte of 0x80 or more would
        // index past its end.
        if (c < 0x20 || c > 0x7E) {
            problem(problems, k::kCodecKeys, "not printable ASCII");
            return;
        }
        if (seen[c]) {
            problem(problems, k::kCodecKeys, "a character repeats");
            return;
        }
        seen[c] = true;
    }
    s.codecKeys = std::move(text);
}

// Length is counted in characters, not bytes, so a key with non-ASCII letters may take more bytes
// than length. A refused key leaves out untouched.
void readFixedLength(const port::Value& plist, const char* key, size_t length, const char* reason,
                     std::string& out, std::vector<std::string>* problems) {
    std::string text = requiredText(plist, key, problems);
    if (text.empty()) return;
    if (characterCount(text) != length) {
        problem(problems, key, reason);
        return;
    }
    out = std::move(text);
}

void readTrustAnchors(const port::Value& plist, std::string_view bundlePath, SdkSettings& s,
                      std::vector<std::string>* problems) {
    std::string path;
    switch (readText(plist, k::kTrustAnchors, path)) {
    case Read::Missing: return;
    case Read::WrongType: problem(problems, k::kTrustAnchors, "not text"); return;
    case Read::Text: break;
    }
    // An empty path is treated like an absent key, without a problem.
    if (path.empty()) return;
    // A relative path is taken from the bundle; with no bundle path given it stays relative to the
    // process's working directory.
    if (path[0] != '/' && !bundlePath.empty()) path = std::string(bundlePath) + "/" + path;
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing, so a missing
    // file ends up as a problem entry.
    if (!std::filesystem::is_regular_file(path, ec) || ::access(path.c_str(), R_OK) != 0)
        problem(problems, k::kTrustAnchors, "no readable file");
    // The path is stored even when the file test failed, so a non-empty trustAnchors does not show
    // that the file can be read.
    s.trustAnchors = std::move(path);
}

// Optional: absent or empty leaves it unset; anything but a web address of an allowed scheme is
// a problem and is left unset too, so nothing else ever reaches the web page.
void readWebChatUrl(const port::Value& plist, SdkSettings& s, std::vector<std::string>* problems) {
    std::string url;
    switch (readText(plist, k::kWebChatUrl, url)) {
    case Read::Missing: return;
    case Read::WrongType: problem(problems, k::kWebChatUrl, "not text"); return;
    case Read::Text: break;
    }
    if (url.empty()) return;
    const bool https = startsWithNoCase(url, "https://");
    const bool http = startsWithNoCase(url, "http://");
    if ((!https && !http) || hasWhitespaceOrControl(url) || url.size() <= (https ? 8u : 7u)) {
        problem(problems, k::kWebChatUrl, "not an https address");
        return;
    }
    if (http && !s.allowHttp) {
        problem(problems, k::kWebChatUrl, "http without QIRNEL_ALLOW_HTTP");
        return;
    }
    s.webChatUrl = std::move(url);
}

}  // namespace

ServerEndpoints SdkSettings::endpoints() const {
    // Without a host the result is a default ServerEndpoints, instead of addresses built from a
    // scheme alone.
    if (apiHost.empty()) return {};
    return makeServerEndpoints(apiScheme + "://" + apiHost, boxScheme);
}

// This and the two getters below build the whole set anew on each call, so they follow later
// changes to the fields.
std::string SdkSettings::baseUrl() const { return endpoints().baseUrl; }

std::string SdkSettings::referer() const { return endpoints().referer; }

std::string SdkSettings::boxPageUrl() const { return endpoints().boxPage; }

// Returns settings even when there are problems; the caller has to look at the list or at empty
// fields. Entries are added to problems without clearing it first.
SdkSettings readSdkSettings(const port::Value& qnPlist, std::vector<std::string>* problems,
                            std::string_view bundlePath) {
    SdkSettings s;
    // The switch first: the host's check depends on it.
    if (const port::Value* allow = qnPlist.isDictionary() ? qnPlist.find(k::kAllowHttp) : nullptr;
        allow && !allow->isNull()) {
        // An integer is accepted besides a boolean. A text such as "true" is a problem and leaves
        // allowHttp at its default.
        if (allow->isBool() || allow->isInt())
            s.allowHttp = allow->asBool();
        else
            problem(problems, k::kAllowHttp, "not a boolean");
    }
    readApiHost(qnPlist, s, problems);
    s.boxScheme = requiredText(qnPlist, k::kBoxScheme, problems);
    // The field was filled before this check, so it has to be cleared again here. An empty text
    // passes, which avoids a second entry for the same key.
    if (hasWhitespaceOrControl(s.boxScheme)) {
        problem(problems, k::kBoxScheme, "holds a space or control character");
        s.boxScheme.clear();
    }
    s.boxApp = requiredText(qnPlist, k::kBoxApp, problems);
    if (hasWhitespaceOrControl(s.boxApp)) {
        problem(problems, k::kBoxApp, "holds a space or control character");
        s.boxApp.clear();
    }
    readCodecKeys(qnPlist, s, problems);
    readFixedLength(qnPlist, k::kWebKey, SdkSettings::kWebKeyLength, "not 9 characters", s.webKey, problems);
    readFixedLength(qnPlist, k::kTaskKey, SdkSettings::kTaskKeyLength, "not 12 characters", s.taskKey,
                    problems);
    readTrustAnchors(qnPlist, bundlePath, s, problems);
    readWebChatUrl(qnPlist, s, problems);
    return s;
}

// Joins the entries in the order they were found, as in "a (missing), b (empty)"; an empty list
// gives "".
std::string describeSettingProblems(const std::vector<std::string>& problems) {
    std::string out;
    for (const std::string& p : problems) {
        if (!out.empty()) out += ", ";
        out += p;
    }
    return out;
}

}  // namespace velto::channel_sdk
