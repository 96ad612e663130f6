/*
 * Turns each account action into a dictionary of short keys, posts it, and sorts the reply into
 * success or failure by one status key. A public call fills its request from its arguments and
 * from ShareVale, then goes through login, postWithMessageFailure or postCoded to the coded
 * transport; only the SMS-code request uses the form transport. ShareVale is the shared state:
 * user, game, channel and token are read while a request is built, and token, box URL or user name
 * are written when a reply arrives. ApiServices builds both transports together on first use, so
 * the settings must be in place before the first call is sent.
 */
#include "channel_sdk/api/login_api.h"

#include <array>
#include <string_view>
#include <utility>

#include "channel_sdk/api/codec.h"
#include "channel_sdk/api/dictionary_fields.h"
#include "channel_sdk/api/endpoints.h"
#include "channel_sdk/api/share_vale.h"
#include "channel_sdk/api/transports.h"
#include "port/device/identifiers.h"
#include "runtime/core/logger.h"

namespace velto::channel_sdk {

// ApiServices

ApiServices& ApiServices::shared() {
    // Never deleted, so no destructor runs at exit while a pending reply callback still holds the
    // pointer.
    static ApiServices* services = new ApiServices();  // lives as long as the process
    return *services;
}

// Leaves vale_ null, which makes vale() look up the shared instance each time it is called.
ApiServices::ApiServices() = default;

ApiServices::ApiServices(ShareVale& vale) : vale_(&vale) {}

// Defined here because unique_ptr needs the complete transport types to delete them, and the
// header only forward-declares them.
ApiServices::~ApiServices() = default;

// Code that runs later, such as a reply callback, calls this again instead of keeping a reference
// taken when the request was built.
ShareVale& ApiServices::vale() const { return vale_ ? *vale_ : ShareVale::sharedInstance(); }

// Builds both transports from one copy of the settings, so coded and form calls agree on base URL,
// trust anchors and the http switch. Nothing resets them, so settings changed afterwards do not
// reach transports already made.
void ApiServices::makeTransports() {
    if (coded_) return;
    const SdkSettings settings = vale().sdkSettings();
    TransportConfig config;
    config.baseUrl = settings.baseUrl();
    // With no key text, codecKeys keeps what TransportConfig gave it and fromText is not run.
    if (!settings.codecKeys.empty()) config.codecKeys = CodecKeys::fromText(settings.codecKeys);
    config.trustAnchors = settings.trustAnchors;
    config.allowHttp = settings.allowHttp;
    // config must be passed here before the next line moves it; in the other order the coded
    // transport would be built from a moved-from config.
    coded_ = std::make_unique<NetWorkManager>(config);
    form_ = std::make_unique<BRVVizNetTool>(std::move(config));
}

// The reference stays valid as long as this ApiServices, since a transport is not replaced once
// made.
NetWorkManager& ApiServices::coded() {
    makeTransports();
    return *coded_;
}

BRVVizNetTool& ApiServices::form() {
    makeTransports();
    return *form_;
}

std::string ApiServices::advertisingIdentifier() const {
    return port::Identifiers::standard().advertisingIdentifier();
}

namespace QNLoginAPI {
namespace {

// Puts value under key when there is one: an absent value leaves its key out of the request.
void put(port::Dictionary& request, const char* key, const std::optional<std::string>& value) {
    // Presence is what counts: a present but empty text is still sent under its key.
    if (value) request[key] = *value;
}

// The reply's status: a number or a decimal text; anything else (an undecodable or odd reply)
// reads as 0.
int32_t status(const port::Value& reply, std::string_view key) {
    // 0 matches neither status tested in this code (1 and -2), so an unreadable reply is handled
    // as a refusal, or ignored by the online-time report.
    return readInteger(reply[key]).value_or(0);
}

// Unlike status, keeps the server's value as it came, so a code that status reads as 0 can still
// reach the caller in its own form.
ReplyField field(const port::Value& reply, std::string_view key) { return ReplyField(reply[key]); }

// The reply can arrive after the calling function has returned, so both callbacks must own, by
// value, what they use later.
void postCoded(ApiServices& api, ApiPath path, const port::Dictionary& request, ReplySuccess success,
               ReplyFailure failure) {
    api.coded().PostCouponURL(apiPath(path), port::Value(request), std::move(success), std::move(failure));
}

// The phone-code and password logins share everything but their path, their keys and what a
// success stores before the caller hears of it.
void login(ApiServices& api, ApiPath path, const port::Dictionary& request, bool storeToken, bool storeBoxUrl,
           const char* noReplyText, LoginSuccess success, CodedFailure failed) {
    // The transports belong to api and drop their callbacks with it, so api outlives every reply.
    ApiServices* services = &api;
    // failed is copied into both callbacks because either may be the one to run. noReplyText is
    // captured as a bare pointer, so it must point to a string that lives as long as the process,
    // as the constants passed here do.
    postCoded(
        api, path, request,
        [services, storeToken, storeBoxUrl, success, failed](const port::Value& reply) {
            // For example, "z" 1 with "tk" "t1" stores "t1" (if storeToken) and then calls
            // success, while "z" 0 with "x" "bad" stores nothing and calls failed("bad", 0).
            if (status(reply, "z") == 1) {
                // The state is written before success runs, so that the callback already finds the
                // new token and box URL in ShareVale. It is written even when no success callback
                // was given.
                if (storeToken) services->vale().setLoginToken(readText(reply["tk"]));
                if (storeBoxUrl) services->vale().setIosWapBoxUrl(readText(reply["url"]));
                if (success) success(LoginResult::responseWithDic(reply));
            } else if (failed) {
                failed(field(reply, "x"), field(reply, "z"));
            }
        },
        [noReplyText, failed](const port::UrlError&) {
            if (failed) failed(ReplyField(noReplyText), ReplyField(kNoReplyCode));
        });
}

// The calls whose failure is one message: status 1 hands the reply to accepted; any other
// status fails with what refusal reads from the reply; no reply fails with "服务器错误".
void postWithMessageFailure(ApiServices& api, ApiPath path, const port::Dictionary& request, const char* statusKey,
                            std::function<ReplyField(const port::Value&)> refusal,
                            std::function<void(const port::Value&)> accepted, MessageFailure failed) {
    // refusal and accepted are moved because only the reply callback needs them; failed is copied
    // because both do. accepted is called without a check, so it must hold a function, while
    // failed may be empty. statusKey is kept as a pointer and has to be a literal.
    postCoded(
        api, path, request,
        [statusKey, refusal = std::move(refusal), accepted = std::move(accepted), failed](const port::Value& reply) {
            if (status(reply, statusKey) == 1)
                accepted(reply);
            else if (failed)
                failed(refusal(reply));
        },
        [failed](const port::UrlError&) {
            if (failed) failed(ReplyField(kServerErrorText));
        });
}

// The fields every login request carries after its first two: phone type, game, ad id,
// channel, app.
void putDevice(ApiServices& api, port::Dictionary& request) {
    // Uses the keys "c", "d", "e", "f" and "x", which a caller must keep free for it. Phone type
    // and ad id are sent unconditionally; game, channel and app are left out when unset. The
    // version under "h" is not set here because the automatic and password logins do not send it.
    ShareVale& vale = api.vale();
    request["c"] = vale.phoneType();
    put(request, "d", vale.gameID());
    request["e"] = api.advertisingIdentifier();
    put(request, "f", vale.chanelid());
    put(request, "x", vale.appID());
}

}  // namespace

void doPhoneYzmLoginWithNumber(ApiServices& api, const std::string& number, const std::string& code,
                               LoginSuccess success, CodedFailure failed) {
    port::Dictionary request{{"z", number}};
    putDevice(api, request);
    request["h"] = api.vale().version();
    request["i"] = code;
    // The only login that stores both the token and the box URL.
    login(api, ApiPath::LoginTelregister, request, true, true, kServerErrorText, std::move(success),
          std::move(failed));
}

// Depends on what an earlier login left in ShareVale. Without a stored user or token the request
// is still sent, just lacking that key, and the server decides.
void doNoPwdLoginWithSuccess(ApiServices& api, LoginSuccess success, CodedFailure failed) {
    ShareVale& vale = api.vale();
    port::Dictionary request;
    put(request, "z", vale.userName());
    request["b"] = "";
    putDevice(api, request);
    put(request, "tk", vale.loginToken());
    // The reply's "tk" replaces the token just sent, so a successful automatic login leaves the
    // token for the next one.
    login(api, ApiPath::LoginAutoLogin, request, true, false, kNoConnectionText, std::move(success),
          std::move(failed));
}

void getSdkCodeWithNumber(ApiServices& api, const std::string& number, const std::string& name,
                          const std::string& type, std::function<void(const QNBaseResponse&)> success,
                          MessageFailure failed) {
    // Takes nothing from ShareVale and sends no device fields; the caller supplies all three
    // values.
    const port::Dictionary request{{"sj", number}, {"username", name}, {"type", type}};
    api.form().PostWithURLString(
        apiPath(ApiPath::SdkhomeYzm), port::Value(request),
        [success, failed](const port::Value& reply) {
            // The status is under "a" here, not "z".
            if (status(reply, "a") == 1) {
                // The message is made here, not read from the reply, and code stays empty.
                QNBaseResponse sent;
                sent.mesage = ReplyField("验证码已发送");
                if (success) success(sent);
            } else if (failed) {
                failed(field(reply, "b"));
            }
        },
        [failed](const port::UrlError&) {
            if (failed) failed(ReplyField(kServerErrorText));
        });
}

void LonginWithUsername(ApiServices& api, const std::string& username, const std::string& passWorld,
                        LoginSuccess success, CodedFailure failed) {
    port::Dictionary request{{"z", username}, {"b", passWorld}};
    putDevice(api, request);
    // The token is not stored, so one kept from an earlier login stays as it was.
    login(api, ApiPath::LoginDologin, request, false, true, kServerErrorText, std::move(success), std::move(failed));
}

void registerNewWithUsername(ApiServices& api, const std::string& username, const std::string& passWorld,
                             std::function<void(const RegisterResult&)> success, MessageFailure failed) {
    port::Dictionary request{{"z", username}, {"b", passWorld}};
    putDevice(api, request);
    request["h"] = api.vale().version();
    // Writes nothing to ShareVale; the new account reaches the caller only through the
    // RegisterResult.
    postWithMessageFailure(
        api, ApiPath::LoginRegister, request, "z", [](const port::Value& reply) { return field(reply, "d"); },
        [success](const port::Value& reply) {
            if (success) success(RegisterResult::responseWithDic(reply));
        },
        std::move(failed));
}

void postRealNameToServerWithRealName(ApiServices& api, const std::string& realName, const std::string& userNumber,
                                      std::function<void(const rzResult&)> success, MessageFailure failed) {
    ShareVale& vale = api.vale();
    // putDevice is not used, since this request has its own letters: "i" is the user name here but
    // the SMS code in the phone login.
    port::Dictionary request{{"id", userNumber}, {"r", realName}};
    put(request, "i", vale.userName());
    put(request, "g", vale.gameID());
    postWithMessageFailure(
        api, ApiPath::LoginIdcheck, request, "z", [](const port::Value& reply) { return field(reply, "b"); },
        [success](const port::Value& reply) {
            if (success) success(rzResult::responseWithDic(reply));
        },
        std::move(failed));
}

void GetNoticeWithSuccess(ApiServices& api, std::function<void(const GetNotice&)> success, CodedFailure failed) {
    ShareVale& vale = api.vale();
    port::Dictionary request;
    put(request, "z", vale.userName());
    put(request, "b", vale.chanelid());
    put(request, "c", vale.gameID());
    // Posted directly because neither helper fits: postWithMessageFailure cannot pass a code to
    // failed, and login reads its status from "z".
    postCoded(
        api, ApiPath::SdkmsgGetmsg, request,
        [success, failed](const port::Value& reply) {
            if (status(reply, "code") == 1) {
                if (success) success(GetNotice::responseWithDic(reply));
            } else if (failed) {
                failed(ReplyField("获取失败"), field(reply, "code"));
            }
        },
        [failed](const port::UrlError&) {
            if (failed) failed(ReplyField(kServerErrorText), ReplyField(kNoReplyCode));
        });
}

void LonginOutSendToService(ApiServices& api) {
    ShareVale& vale = api.vale();
    port::Dictionary request;
    put(request, "z", vale.userName());
    request["b"] = vale.phoneType();
    put(request, "c", vale.gameID());
    put(request, "e", vale.chanelid());
    put(request, "f", vale.appID());
    request["h"] = vale.version();
    request["d"] = api.advertisingIdentifier();
    ApiServices* services = &api;
    postCoded(
        api, ApiPath::LoginLogout, request,
        [services](const port::Value&) { services->vale().setUserName(std::string()); },
        [](const port::UrlError&) {});
}

void SetRoleInfoWithInfoDic(ApiServices& api, const port::Dictionary& info, std::function<void()> success,
                            MessageFailure failed) {
    ShareVale& vale = api.vale();
    // Returns the Value as it came, number or text, and treats a null like a missing key. For
    // example, "roleId" 7 with a null "zoneName" sends "c" as 7 and leaves "x" out.
    auto from = [&info](const char* key) -> std::optional<port::Value> {
        auto it = info.find(key);
        if (it == info.end() || it->second.isNull()) return std::nullopt;
        return it->second;
    };
    port::Dictionary request;
    put(request, "z", vale.userName());
    put(request, "b", vale.gameID());
    // Pairs of request key and role dictionary key. "x" is the zone name in this request, so the
    // app id goes under "i" and not under "x" as in putDevice.
    static constexpr std::array<std::pair<const char*, const char*>, 6> kRoleKeys{{
        {"c", "roleId"}, {"d", "roleName"}, {"e", "roleLevel"}, {"f", "zoneId"}, {"x", "zoneName"}, {"h", "ext"}}};
    // put takes only optional text, so these Values are assigned directly.
    for (const auto& [letter, name] : kRoleKeys)
        if (auto v = from(name)) request[letter] = *v;
    put(request, "i", vale.appID());
    put(request, "xh", vale.subUserName());
    postWithMessageFailure(
        api, ApiPath::UserSetRole, request, "code", [](const port::Value&) { return ReplyField("信息错误"); },
        [success](const port::Value&) {
            if (success) success();
        },
        std::move(failed));
}

void doUploadUserOlineTimeBlock(ApiServices& api, std::function<void(const ReplyField& message)> block) {
    ShareVale& vale = api.vale();
    port::Dictionary request;
    put(request, "n", vale.userName());
    put(request, "g", vale.gameID());
    // A failed post is dropped silently, so a caller must not wait for block as a sign that the
    // report has ended.
    postCoded(
        api, ApiPath::LoginSetTime, request,
        [block](const port::Value& reply) { didUploadUserOlineTime(reply, block); }, [](const port::UrlError&) {});
}

void didUploadUserOlineTime(const port::Value& reply, const std::function<void(const ReplyField& message)>& block) {
    // The type is tested before the matching accessor is called. A reply that is neither a
    // dictionary nor a list is logged as "(null)", even if it holds a number or a text.
    const std::string shown = reply.isDictionary() ? log_description::logDescription(reply.asDictionary())
                              : reply.isArray()    ? log_description::logDescription(reply.asArray())
                                                   : std::string("(null)");
    nativeLog(LogInfo, "心跳返回 = %s", shown.c_str());
    // Other statuses end at the log line. For example, "z" "-2" with "b" "stop" calls block with
    // "stop", while "z" 1 calls nothing.
    if (status(reply, "z") == -2 && block) block(field(reply, "b"));
}

}  // namespace QNLoginAPI
}  // namespace velto::channel_sdk
