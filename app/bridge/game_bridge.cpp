/*
 * Carries messages both ways between the game's script and the aggregation layer. Handlers
 * registered on the facade parse the game's text where it matters and pass it to AggregatorBridge;
 * login and logout results come back through send, which calls the script by name. Both directions
 * hang on the stored facade pointer, so initSDK has to run before anything reaches the game.
 */
#include "app/bridge/game_bridge.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "app/bridge/aggregator_bridge.h"
#include "app/bridge/game_message.h"
#include "port/sdk/aggregation_sdk.h"
#include "runtime/core/logger.h"
#include "runtime/platform/facade.h"

namespace velto::app {

namespace {

// Each string is written with its length, so the writer escapes the full contents. The channel
// goes out as text, not as a number: channel 12 becomes "12".
std::string loginAnswer(const std::string& uin, const std::string& sessionId, int channel) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("uin");
    writer.String(uin.data(), rapidjson::SizeType(uin.size()));
    writer.Key("sessionId");
    writer.String(sessionId.data(), rapidjson::SizeType(sessionId.size()));
    const std::string channelText = std::to_string(channel);
    writer.Key("channel");
    writer.String(channelText.data(), rapidjson::SizeType(channelText.size()));
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

FenmoraJniHelper& FenmoraJniHelper::defaultInstance() {
    // Allocated once and never deleted, so the reference stays valid until the process ends.
    static FenmoraJniHelper* helper = new FenmoraJniHelper;
    return *helper;
}

void FenmoraJniHelper::initSDK(VeltoNativeIOS& native) {
    // Stored first, because setExternalInterfaces returns at once while the pointer is null.
    native_ = &native;
    AggregatorBridge::defaultInstance().SdkInit();
    setExternalInterfaces();
}

void FenmoraJniHelper::releaseFacade() { native_ = nullptr; }

void FenmoraJniHelper::setExternalInterfaces() {
    if (!native_) return;
    // The handlers capture nothing and call static methods, so they hold no pointer to the facade
    // or to this object. Login and logout ignore the text they are given.
    native_->setExternalInterface("TQLogin", [](const std::string&) { loginOC(); });
    native_->setExternalInterface("TQLogout", [](const std::string&) { gameSDKLogout(); });
    native_->setExternalInterface("TQSdkSubmitExtendData",
                                  [](const std::string& text) { TQSdkSubmitExtendData(parseGameMessage(text)); });
    native_->setExternalInterface("pay", [](const std::string& text) { pay(parseGameMessage(text)); });
}

void FenmoraJniHelper::loginOC() { AggregatorBridge::defaultInstance().SdkLogin(); }

void FenmoraJniHelper::gameSDKLogout() { AggregatorBridge::defaultInstance().SdkLogout(); }

void FenmoraJniHelper::TQSdkSubmitExtendData(const port::Value& message) {
    AggregatorBridge::defaultInstance().SdkSetdata(message);
}

void FenmoraJniHelper::pay(const port::Value& message) { AggregatorBridge::defaultInstance().SdkPay(message); }

void FenmoraJniHelper::SNSLoginResult(int code) {
    nativeLog(LogInfo, "cp收到通知：登录成功");
    if (code != 0) {
        send("loginCallBack", "");
        return;
    }
    port::sdk::AggregationSdk& sdk = port::sdk::AggregationSdk::shared();
    const int channel = sdk.channelType();
    const std::string uin = sdk.userId();
    const std::string nick = sdk.userNick();
    const std::string token = sdk.userToken();
    nativeLog(LogInfo, "user nick: %s", nick.c_str());
    // The game reads an empty answer as a failure, so a success lacking either value takes the
    // same path as a nonzero code.
    if (uin.empty() || token.empty()) {
        nativeLog(LogWarning, "login reported success without %s; answered as a failure",
                  uin.empty() ? "a user id" : "a token");
        send("loginCallBack", "");
        return;
    }
    // The SDK's user token travels under the name "sessionId".
    send("loginCallBack", loginAnswer(uin, token, channel));
}

void FenmoraJniHelper::tqLogoffSuccess() { send("logoutCallBack", ""); }

void FenmoraJniHelper::send(const char* name, const std::string& value) {
    // With no facade the message is dropped, not queued for a later one.
    if (native_) native_->callExternalInterface(name, value);
}

}  // namespace velto::app
