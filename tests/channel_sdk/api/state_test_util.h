#pragma once
// A scratch app for the SDK's state and utility tests: a bundle folder with its "QN.plist", user
// defaults and a secure store in a temporary home, and python3 run as the reference for hashes,
// URL escapes, JSON escapes and property lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "channel_sdk/api/share_vale.h"
#include "port/base/value.h"
#include "port/device/plist.h"
#include "port/device/secure_store.h"
#include "port/device/user_defaults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {

// The settings every test bundle carries unless it says otherwise.
inline port::Dictionary sampleQnPlist() {
    return {
        {"QIRNEL_APPKEY", "appkey-1"},
        {"QIRNEL_GAMEID", "1001"},
        {"QIRNEL_APPID", "77"},
        {"QIRNEL_AGENT", "agent-9"},
        {"QIRNEL_API_HOST", "sdk.example.test:8443"},
        {"QIRNEL_BOX_SCHEME", "qirnelbox://"},
        {"QIRNEL_BOX_APP", "com.example.box"},
        {"QIRNEL_CODEC_KEYS", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
        {"QIRNEL_WEB_KEY", "w3bk3y!#9"},
        {"QIRNEL_TASK_KEY", "task-key-012"},
    };
}

class ScratchApp {
public:
    ScratchApp()
        : bundle_(dir_ / "App.app"),
          defaults_(std::make_unique<port::UserDefaults>(dir_ / "Library/Preferences/app.plist")),
          secure_(std::make_unique<port::SecureStore>(dir_ / "Library/SecureStore/secrets.plist")) {
        std::filesystem::create_directories(bundle_);
    }

    const std::string& home() const { return dir_.path(); }
    const std::string& bundle() const { return bundle_; }
    port::UserDefaults& defaults() { return *defaults_; }
    port::SecureStore& secureStore() { return *secure_; }

    void writeQnPlist(const port::Dictionary& plist) {
        ASSERT_TRUE(port::PropertyList::writeFile(bundle_ + "/QN.plist", port::Value(plist), port::PlistFormat::Xml));
    }
    // A ShareVale over this app's bundle and stores.
    std::unique_ptr<channel_sdk::ShareVale> vale() {
        return std::make_unique<channel_sdk::ShareVale>(bundle_, *defaults_, *secure_);
    }
    // Stores opened afresh from their files, as the next start of the app opens them.
    void reopenStores() {
        defaults_ = std::make_unique<port::UserDefaults>(defaults_->filePath());
        secure_ = std::make_unique<port::SecureStore>(secure_->filePath());
    }

private:
    TempDir dir_;
    std::string bundle_;
    std::unique_ptr<port::UserDefaults> defaults_;
    std::unique_ptr<port::SecureStore> secure_;
};

// Runs a python3 script with arguments (each quoted) and returns what it printed; a test failure
// when it does not exit 0.
inline std::string runPython(const std::string& script, const std::vector<std::string>& args = {}) {
    std::string command = pythonCommand() + " -c " + shellQuote(script);
    for (const std::string& a : args) command += " " + shellQuote(a);
    int status = -1;
    std::string out = runTool(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

}  // namespace velto::test
