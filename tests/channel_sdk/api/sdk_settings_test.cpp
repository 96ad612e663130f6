// The SDK's build settings: one table of "QN.plist" variations against the problems named and
// the values kept, and the URLs derived from the host.
#include "channel_sdk/api/sdk_settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/channel_sdk/api/state_test_util.h"
#include "tests/support/file_io.h"

namespace velto::test {
namespace {

using channel_sdk::readSdkSettings;
using channel_sdk::SdkSettings;

// Feeds readSdkSettings one altered copy of a valid sample dictionary after another and compares
// the named problems and the kept fields with what the row expects. A row's change edits the copy,
// problems is the exact list in the order the reader reports it, and check looks at the resulting
// fields and does nothing unless the row gives one. Two further tests take the same reader's
// output on: one joins the problems into a single line of text, the other builds the base, referer
// and box page URLs from the host.
struct SettingsCase {
    const char* name;
    std::function<void(port::Dictionary&)> change;
    std::vector<std::string> problems;
    std::function<void(const SdkSettings&)> check = [](const SdkSettings&) {};
};

// The row lambdas capture dir and keys64 by reference, so both are declared before the table and
// outlive it. A refused value normally reads back as "", but an anchors path without a file is
// reported and still kept, as its row checks.
TEST(SdkSettingsTest, EveryMissingOrMalformedSettingIsNamedAndLeftEmpty) {
    TempDir dir;
    // The anchors rows that expect no problem need a file that can be opened. This single header
    // line satisfies them, so reading the settings does not depend on a complete certificate.
    writeFile(dir / "anchors/ca.pem", "-----BEGIN CERTIFICATE-----\n");
    // 64 different printable characters, equal to the sample's own table. The faulty rows are cut
    // from it: substr(1) leaves 63, "A" plus the first 63 is 64 again but holds "A" twice, and the
    // two bytes of "\xC3\xA9" plus the last 62 keep the length right, so only the character test
    // can refuse them.
    const std::string keys64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Web key length counts characters, not bytes: the nine CJK characters take 27 bytes in UTF-8
    // and still pass, while eight digits fail.
    const SettingsCase cases[] = {
        {"all present", [](port::Dictionary&) {}, {},
         [&](const SdkSettings& s) {
             EXPECT_EQ(s.apiScheme, "https");
             EXPECT_EQ(s.apiHost, "sdk.example.test:8443");
             EXPECT_EQ(s.boxScheme, "qirnelbox://");
             EXPECT_EQ(s.boxApp, "com.example.box");
             EXPECT_EQ(s.codecKeys, keys64);
             EXPECT_EQ(s.webKey, "w3bk3y!#9");
             EXPECT_EQ(s.taskKey, "task-key-012");
             // The anchors setting is optional: the sample yields "" here and the row expects no
             // problem for it.
             EXPECT_EQ(s.trustAnchors, "");
             EXPECT_FALSE(s.allowHttp);
         }},
        {"host given with https and a slash", [](auto& d) { d["QIRNEL_API_HOST"] = "HTTPS://h.example/"; }, {},
         [](const SdkSettings& s) {
             EXPECT_EQ(s.apiScheme, "https");
             EXPECT_EQ(s.apiHost, "h.example");
         }},
        {"http refused without the switch", [](auto& d) { d["QIRNEL_API_HOST"] = "http://127.0.0.1:8080"; },
         {"QIRNEL_API_HOST (http without QIRNEL_ALLOW_HTTP)"},
         [](const SdkSettings& s) { EXPECT_EQ(s.baseUrl(), ""); }},
        {"http taken with the switch",
         [](auto& d) {
             // The same address as in the row before, which is refused there and leaves baseUrl()
             // empty. Only the switch set beside it makes the difference.
             d["QIRNEL_API_HOST"] = "http://127.0.0.1:8080";
             d["QIRNEL_ALLOW_HTTP"] = true;
         },
         {},
         [](const SdkSettings& s) {
             EXPECT_TRUE(s.allowHttp);
             // The scheme and the port both come through into the URL, so a plain http host is not
             // quietly raised to https.
             EXPECT_EQ(s.baseUrl(), "http://127.0.0.1:8080/sdkapicoupon2/");
         }},
        {"the switch as a number", [](auto& d) { d["QIRNEL_ALLOW_HTTP"] = int64_t(1); }, {},
         [](const SdkSettings& s) { EXPECT_TRUE(s.allowHttp); }},
        {"the switch as text", [](auto& d) { d["QIRNEL_ALLOW_HTTP"] = "YES"; },
         {"QIRNEL_ALLOW_HTTP (not a boolean)"}},
        {"another scheme", [](auto& d) { d["QIRNEL_API_HOST"] = "ftp://h.example"; },
         {"QIRNEL_API_HOST (neither https nor http)"}},
        {"a path after the host", [](auto& d) { d["QIRNEL_API_HOST"] = "h.example/api"; },
         {"QIRNEL_API_HOST (not a host)"}},
        {"user info in the host", [](auto& d) { d["QIRNEL_API_HOST"] = "https://u@h.example"; },
         {"QIRNEL_API_HOST (not a host)"}},
        {"scheme without host", [](auto& d) { d["QIRNEL_API_HOST"] = "https://"; }, {"QIRNEL_API_HOST (not a host)"}},
        {"host of another type", [](auto& d) { d["QIRNEL_API_HOST"] = int64_t(5); }, {"QIRNEL_API_HOST (not text)"}},
        {"empty box scheme", [](auto& d) { d["QIRNEL_BOX_SCHEME"] = ""; }, {"QIRNEL_BOX_SCHEME (empty)"}},
        {"box app with a space", [](auto& d) { d["QIRNEL_BOX_APP"] = "com.example box"; },
         {"QIRNEL_BOX_APP (holds a space or control character)"},
         [](const SdkSettings& s) { EXPECT_EQ(s.boxApp, ""); }},
        {"63 codec keys", [&](auto& d) { d["QIRNEL_CODEC_KEYS"] = keys64.substr(1); },
         {"QIRNEL_CODEC_KEYS (not 64 characters)"}},
        {"a codec key twice", [&](auto& d) { d["QIRNEL_CODEC_KEYS"] = "A" + keys64.substr(0, 63); },
         {"QIRNEL_CODEC_KEYS (a character repeats)"}},
        {"a tab among the codec keys", [&](auto& d) { d["QIRNEL_CODEC_KEYS"] = "\t" + keys64.substr(1); },
         {"QIRNEL_CODEC_KEYS (not printable ASCII)"}},
        {"64 bytes with a non-ASCII character",
         [&](auto& d) { d["QIRNEL_CODEC_KEYS"] = "\xC3\xA9" + keys64.substr(2); },
         {"QIRNEL_CODEC_KEYS (not printable ASCII)"}},
        {"space and tilde are printable", [&](auto& d) { d["QIRNEL_CODEC_KEYS"] = " ~" + keys64.substr(2); }, {}},
        {"web key of 8", [](auto& d) { d["QIRNEL_WEB_KEY"] = "12345678"; }, {"QIRNEL_WEB_KEY (not 9 characters)"},
         [](const SdkSettings& s) { EXPECT_EQ(s.webKey, ""); }},
        {"web key of 9 CJK characters", [](auto& d) { d["QIRNEL_WEB_KEY"] = "一二三四五六七八九"; }, {},
         [](const SdkSettings& s) { EXPECT_EQ(s.webKey, "一二三四五六七八九"); }},
        {"task key of 13", [](auto& d) { d["QIRNEL_TASK_KEY"] = "1234567890123"; },
         {"QIRNEL_TASK_KEY (not 12 characters)"}},
        {"anchors inside the bundle", [](auto& d) { d["QIRNEL_TRUST_ANCHORS"] = "anchors/ca.pem"; }, {},
         [&](const SdkSettings& s) { EXPECT_EQ(s.trustAnchors, dir / "anchors/ca.pem"); }},
        {"anchors by absolute path", [&](auto& d) { d["QIRNEL_TRUST_ANCHORS"] = dir / "anchors/ca.pem"; }, {}},
        {"empty anchors: the system's", [](auto& d) { d["QIRNEL_TRUST_ANCHORS"] = ""; }, {},
         [](const SdkSettings& s) { EXPECT_EQ(s.trustAnchors, ""); }},
        {"anchors that are not there stay named",
         [](auto& d) { d["QIRNEL_TRUST_ANCHORS"] = "anchors/none.pem"; },
         {"QIRNEL_TRUST_ANCHORS (no readable file)"},
         [&](const SdkSettings& s) { EXPECT_EQ(s.trustAnchors, dir / "anchors/none.pem"); }},
        {"anchors naming a folder", [](auto& d) { d["QIRNEL_TRUST_ANCHORS"] = "anchors"; },
         {"QIRNEL_TRUST_ANCHORS (no readable file)"}},
        {"web chat page", [](auto& d) { d["QIRNEL_WEB_CHAT_URL"] = "https://chat.example/im?a=1&b=2"; }, {},
         [](const SdkSettings& s) { EXPECT_EQ(s.webChatUrl, "https://chat.example/im?a=1&b=2"); }},
        {"no web chat page: none and no problem", [](auto&) {}, {},
         [](const SdkSettings& s) { EXPECT_EQ(s.webChatUrl, ""); }},
        {"web chat page over http without the switch", [](auto& d) { d["QIRNEL_WEB_CHAT_URL"] = "http://chat.example/"; },
         {"QIRNEL_WEB_CHAT_URL (http without QIRNEL_ALLOW_HTTP)"},
         [](const SdkSettings& s) { EXPECT_EQ(s.webChatUrl, ""); }},
        {"web chat page of another scheme", [](auto& d) { d["QIRNEL_WEB_CHAT_URL"] = "javascript:alert(1)"; },
         {"QIRNEL_WEB_CHAT_URL (not an https address)"},
         [](const SdkSettings& s) { EXPECT_EQ(s.webChatUrl, ""); }},
        {"web chat page with a space", [](auto& d) { d["QIRNEL_WEB_CHAT_URL"] = "https://chat.example/a b"; },
         {"QIRNEL_WEB_CHAT_URL (not an https address)"}},
        {"web chat page of another type", [](auto& d) { d["QIRNEL_WEB_CHAT_URL"] = int64_t(1); },
         {"QIRNEL_WEB_CHAT_URL (not text)"}},
        {"every key setting gone",
         [](auto& d) {
             // Removes just the six required keys. The expected problems follow the reader's own
             // order, host first and task key last, and without a host referer() gives "" rather
             // than a bare "://".
             for (const char* k : {"QIRNEL_API_HOST", "QIRNEL_BOX_SCHEME", "QIRNEL_BOX_APP", "QIRNEL_CODEC_KEYS",
                                   "QIRNEL_WEB_KEY", "QIRNEL_TASK_KEY"})
                 d.erase(k);
         },
         {"QIRNEL_API_HOST (missing)", "QIRNEL_BOX_SCHEME (missing)", "QIRNEL_BOX_APP (missing)",
          "QIRNEL_CODEC_KEYS (missing)", "QIRNEL_WEB_KEY (missing)", "QIRNEL_TASK_KEY (missing)"},
         [](const SdkSettings& s) { EXPECT_EQ(s.referer(), ""); }},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row, so one row's change cannot reach the next.
        port::Dictionary plist = sampleQnPlist();
        c.change(plist);
        std::vector<std::string> problems;
        // The last argument is the folder that relative anchors are resolved against:
        // "anchors/ca.pem" becomes that file under dir.
        const SdkSettings s = readSdkSettings(port::Value(plist), &problems, dir.path());
        // Compares whole lists, so an extra problem or another order fails as well. The
        // expectation is not fatal, and the row's check still runs after a mismatch.
        EXPECT_EQ(problems, c.problems);
        c.check(s);
    }
}

// Each value has a wrong length, 12, 11 and 10 characters where 9, 64 and 12 are asked for, so the
// three are reported together.
TEST(SdkSettingsTest, ProblemsNameKeysNeverValues) {
    port::Dictionary plist = sampleQnPlist();
    plist["QIRNEL_WEB_KEY"] = "SECRETWEBKEY";
    plist["QIRNEL_CODEC_KEYS"] = "SECRETCODEC";
    plist["QIRNEL_TASK_KEY"] = "SECRETTASK";
    std::vector<std::string> problems;
    readSdkSettings(port::Value(plist), &problems);
    const std::string line = channel_sdk::describeSettingProblems(problems);
    // The web key was set first above, yet the codec keys come first here: the order is the
    // reader's, not that of the dictionary edits.
    EXPECT_EQ(line, "QIRNEL_CODEC_KEYS (not 64 characters), QIRNEL_WEB_KEY (not 9 characters), "
                    "QIRNEL_TASK_KEY (not 12 characters)");
    // The three bad values share this prefix, so one search covers them.
    EXPECT_EQ(line.find("SECRET"), std::string::npos);
    // No dictionary at all: the six required keys are missing, and no problem list is needed.
    problems.clear();
    readSdkSettings(port::Value(), &problems);
    // Six again, as in the row that erases the required keys: the optional settings add nothing
    // when absent.
    EXPECT_EQ(problems.size(), 6u);
    // A value that is not a dictionary reads like an empty one, and a null problem list is
    // accepted.
    EXPECT_EQ(readSdkSettings(port::Value("text"), nullptr).codecKeys, "");
}

TEST(SdkSettingsTest, UrlsDerivedFromTheHost) {
    const SdkSettings s = readSdkSettings(port::Value(sampleQnPlist()), nullptr);
    EXPECT_EQ(s.baseUrl(), "https://sdk.example.test:8443/sdkapicoupon2/");
    // The referer is host and port followed by "://", without the https scheme in front.
    EXPECT_EQ(s.referer(), "sdk.example.test:8443://");
    // This page hangs off the root of the host, not below the "sdkapicoupon2" path of the base
    // URL.
    EXPECT_EQ(s.boxPageUrl(), "https://sdk.example.test:8443/cdcloud/welcome/box");
}

}  // namespace
}  // namespace velto::test
