/*
 * Reports game events to a statistics host and asks a lock service whether login is open on this
 * channel. Each event method builds a dictionary of texts and hands it to send, which lets PostDic
 * add the common fields, posts the result through httpRequestAsyn and logs the outcome code.
 * HVDataInfo carries the user, role and channel from one event to later ones, so InitPost should
 * come first, login before posts that name a user, and SetdataPost before PayPost or
 * extrasParamsForHV.
 */
#include "app/bridge/statistics.h"

#include <rapidjson/document.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "app/bridge/bridge_settings.h"
#include "app/bridge/game_message.h"
#include "app/bridge/secure_http.h"
#include "port/device/bundle.h"
#include "port/device/identifiers.h"
#include "port/device/user_defaults.h"
#include "port/dispatch/clock.h"
#include "port/dispatch/run_loop.h"
#include "port/ui/controllers/alert_controller.h"
#include "port/ui/core/animation.h"
#include "port/ui/core/image_view.h"
#include "port/ui/core/screen.h"
#include "port/ui/core/application.h"
#include "port/ui/base/device.h"
#include "port/ui/core/window.h"
#include "runtime/core/logger.h"
#include "runtime/core/util/json_writer.h"
#include "runtime/core/util/md5.h"

namespace velto::app {

namespace {

// Stands in for a missing user in role posts; the other events send an empty text instead.
const char* kNone = "无";

// Replaces just an absent value: a present but empty string stays empty. nonEmptyOr covers the
// empty case.
std::string orDefault(const std::optional<std::string>& v, const char* fallback) { return v ? *v : fallback; }

std::string nonEmptyOr(std::string v, const char* fallback) { return v.empty() ? fallback : v; }

// Reads port::Clock, not the system clock directly, and drops the fraction of a second.
int64_t unixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(port::Clock::current().wallNow().time_since_epoch())
        .count();
}

std::string vendorId() { return port::Identifiers::standard().identifierForVendor(); }

// The user fields of a post: the logged-in user, or the fallback when there is none.
void addUser(port::Dictionary& d, const char* fallback) {
    const HVDataInfo& s = HVDataInfo::defaultInstance();
    // The user id and nick each fill two fields, so the user and platform pairs are the same.
    d["user_id"] = orDefault(s.sdkChannelUID, fallback);
    d["user_name"] = orDefault(s.sdkUserNick, fallback);
    d["platform_id"] = orDefault(s.sdkChannelUID, fallback);
    d["platform_username"] = orDefault(s.sdkUserNick, fallback);
}

void set(port::Dictionary& d, const char* key, const std::optional<std::string>& v) {
    // An absent value leaves the key out of the post altogether, unlike orDefault, which fills in
    // a text.
    if (v) d[key] = *v;
}

// The log line of a post, by the event's path.
const char* eventLine(const std::string& url, const port::Dictionary& body) {
    // Separates the two posts to the login path: "success" marks a finished login, and anything
    // else or no type a started one.
    auto type = body.find("type");
    if (url.find("/v2/sdk_init") != std::string::npos) return "DataSDK-->初始化数据统计：%s";
    if (url.find("/v2/user_login") != std::string::npos)
        return type != body.end() && type->second.asString() == "success" ? "DataSDK-->登录完成数据统计：%s"
                                                                          : "DataSDK-->登录开始数据统计：%s";
    if (url.find("/v2/role") != std::string::npos) return "DataSDK-->角色上报数据统计：%s";
    if (url.find("/v2/user_logout") != std::string::npos) return "DataSDK-->注销账号数据统计：%s";
    if (url.find("/v2/pay") != std::string::npos) return "DataSDK-->支付数据统计：%s";
    // A null line tells httpRequestAsyn to log nothing. The other results are format strings with
    // a single %s for the described body, and an edit has to keep it that way.
    return nullptr;
}

// Compact JSON of a dictionary of texts (what the posts hold); nullopt for any other value.
std::optional<std::string> serialise(const port::Dictionary& body) {
    JsonObject o;
    for (const auto& [k, v] : body) {
        // One value that is not a string fails the whole post, so the event methods turn amounts
        // and counts into text before sending.
        if (!v.isString()) return std::nullopt;
        o.add(k, v.asString());
    }
    return o.text();
}

bool keptInExtras(unsigned char c) {
    // Takes an unsigned char because std::isalnum is undefined for negative values, which bytes of
    // non-ASCII text would be as plain char.
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '*' || c == '?';
}

}  // namespace

HVDataInfo& HVDataInfo::defaultInstance() {
    static HVDataInfo* info = new HVDataInfo;
    return *info;
}

void HVDataInfo::warningforLogin() {
    port::ui::Window* window = port::ui::Application::shared().keyWindow();
    // The alert is presented by the root view controller; without one the message goes to the log
    // instead.
    if (!window || !window->rootViewController()) {
        nativeLog(LogWarning, "no window for the alert: %s", Datasdk::kOtherPlatformMessage);
        return;
    }
    auto alert = port::ui::AlertController::make("提示", Datasdk::kOtherPlatformMessage);
    alert->addAction(port::ui::AlertAction("确定", port::ui::AlertActionStyle::Default));
    window->rootViewController()->presentViewController(alert, true);
}

Datasdk& Datasdk::defaultInstance() {
    static Datasdk* sdk = new Datasdk;
    return *sdk;
}

// Empty text is returned as it is, not hashed.
std::string Datasdk::md5(const std::string& text) { return text.empty() ? text : md5Hex(text); }

// Fills the fields common to the events into the caller's dictionary and returns that same one. A
// key listed here overwrites an equal key set by the event.
port::Dictionary& Datasdk::PostDic(port::Dictionary& d) {
    const BridgeSettings settings = BridgeSettings::current();
    const HVDataInfo& s = HVDataInfo::defaultInstance();
    const std::string time = std::to_string(unixSeconds());
    const std::string vendor = vendorId();
    const port::Bundle& bundle = port::Bundle::main();
    const port::Value& version = bundle.objectForInfoDictionaryKey("CFBundleVersion");
    // Seeded once and shared by later calls, so the salt varies between posts made within the same
    // second.
    static std::mt19937 random{std::random_device{}()};
    const int salt = int(std::uniform_int_distribution<int>(0, 99999)(random));
    set(d, "product_code", s.productCode);
    d["channel_code"] = settings.statisticsChannelCode;
    d["time"] = time;
    // The channel passed to InitPost, while channel_code above comes from the settings. "1200" is
    // used until InitPost has stored one.
    d["real_channel_code"] = orDefault(s.sdkChannelId, "1200");
    d["device_id"] = nonEmptyOr(vendor, "***");
    d["device_name"] = nonEmptyOr(port::ui::Device::current().systemName(), "***");
    d["device_os_v"] = nonEmptyOr(port::ui::Device::current().systemVersion(), "***");
    d["sdk_v"] = "1.0.0";
    d["sdk_sub_v"] = "0";
    d["channel_sdk_v"] = "***";
    // A bundle version that is missing or not a string is reported as "0".
    d["product_v"] = version.isString() ? version.asString() : std::string("0");
    // New for each post: vendor id, seconds and salt are joined without separators, so vendor "V",
    // time 1700000000 and salt 42 give "V170000000042".
    d["session_id"] = vendor + time + std::to_string(salt);
    d["debug"] = "fail";
    d["ad_id"] = port::Identifiers::standard().advertisingIdentifier();
    return d;
}

// Returns 0 once the request has started, -1 when the body cannot be written as JSON and -2 when
// the URL is refused. The reply arrives later, in the completion, and does not change the result;
// postmassage turns these codes into log lines.
int Datasdk::httpRequestAsyn(const std::optional<port::Dictionary>& body, const std::string& url, bool isPost) {
    port::UrlRequest request(url);
    if (isPost) request.method = "POST";
    if (body) {
        // Described through describeForLog, so product_code is masked in the log while the request
        // body keeps it.
        if (const char* line = eventLine(url, *body))
            nativeLog(LogInfo, line, describeForLog(port::Value(*body)).c_str());
        std::optional<std::string> json = serialise(*body);
        if (!json) {
            nativeLog(LogError, "json format error reason %s", "a value is not a text");
            return -1;
        }
        request.body = std::move(*json);
    }
    request.timeoutInterval = 5;
    const bool started = startSecureDataTask(
        BridgeSettings::current(), std::move(request),
        [](std::string reply, std::optional<port::UrlResponse>, std::optional<port::UrlError> error) {
            nativeLog(LogInfo, "--block回调数据--%d---%d", getThreadId(), int(reply.size()));
            // What came before a transport error (the bound passed, a cut connection) is no reply.
            if (reply.empty() || error) nativeLog(LogInfo, "DataSDK-->统计请求失败");
            else nativeLog(LogInfo, "请求-->%s", reply.c_str());
        });
    return started ? 0 : -2;
}

std::string Datasdk::extrasParamsForHV(const std::optional<std::string>& extras,
                                       const std::optional<std::string>& cpOrderId) {
    const HVDataInfo& s = HVDataInfo::defaultInstance();
    std::string joined;
    // The order is fixed, and each value is followed by the separator, the last one included.
    // Absent values still take their place as "(null)".
    for (const std::optional<std::string>* v : {&s.serverId, &s.gameRoleID, &s.serverName, &s.gameRoleName, &cpOrderId})
        joined += orDefault(*v, "(null)") + "Data-S-DK";
    nativeLog(LogInfo, "DataSDK-->透传拼接:%s", joined.c_str());
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : joined) {
        if (c == ' ') {
            encoded += '+';  // "%20" becomes "+"
        } else if (keptInExtras(c)) {
            // The separator is letters and hyphens, so it passes through unchanged.
            encoded += char(c);
        } else {
            encoded += '%';
            // The high four bits pick the first digit and the low four the second: "(" is 0x28 and
            // becomes "%28". Multi-byte characters are escaped byte by byte.
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    // The caller's extras are appended as they are, outside the encoding.
    return encoded + (extras ? *extras : std::string());
}

void Datasdk::setAppSplash(const std::optional<std::string>& imageName) {
    if (!imageName) return;
    // Uses the last window in the list and needs its root view controller, since the root view is
    // hidden and later faded in.
    const std::vector<port::ui::Window*>& windows = port::ui::Application::shared().windows();
    if (windows.empty() || !windows.back()->rootViewController()) return;
    port::ui::Window* window = windows.back();
    std::shared_ptr<port::ui::View> root = window->rootViewController()->view();
    // Hidden beneath the splash so that it can fade in when the timer fires.
    root->setAlpha(0);
    auto splash = std::make_shared<port::ui::ImageView>(port::ui::Screen::mainScreen().bounds());
    splash->setImage(port::ui::Image::named(*imageName));
    window->addSubview(splash);
    // The timer holds the splash strongly but the root weakly: waiting does not keep a replaced
    // root view alive, and the splash is still removed if the root is gone.
    std::weak_ptr<port::ui::View> weakRoot = root;
    port::MainLoop::main().postAfter(std::chrono::seconds(2), [weakRoot, splash] {
        std::shared_ptr<port::ui::View> root = weakRoot.lock();
        if (!root) {
            splash->removeFromSuperview();
            return;
        }
        // The splash stays up during the fade and is removed by the animation's completion.
        port::ui::animateAlpha(root, 1, 2.0, [splash](bool) { splash->removeFromSuperview(); });
    });
}

std::string Datasdk::getTimeStamp() const { return std::to_string(unixSeconds()); }

// Asks the lock service about this device and stores the answer under kForLoginKey. It returns
// before the reply, so the stored flag is the earlier one until the completion has run.
void Datasdk::HVLookforChannelLock(const std::optional<std::string>& gameId, const std::string& channelId) {
    nativeLog(LogInfo, "DataSDK-->渠道隔离");
    const BridgeSettings settings = BridgeSettings::current();
    if (settings.channelLockHost.empty()) {
        // A build without a lock service: the flag stays as it is and login goes on.
        nativeLog(LogInfo, "channel lock host not set; no query");
        return;
    }
    // Time, vendor and game are fixed in locals because the signature and the URL must carry the
    // same values; a clock read twice could cross a second.
    const std::string time = getTimeStamp();
    const std::string vendor = vendorId();
    const std::string game = orDefault(gameId, "(null)");
    // Signs the three fields in this order, joined as in a query; changing the order changes the
    // hash.
    const std::string sign = md5("game_id=" + game + "&device_id=" + vendor + "&time=" + time);
    const std::string url = settings.channelLockHost + "/device/query?game_id=" + game + "&channel_id=" + channelId +
                            "&device_id=" + vendor + "&time=" + time + "&sign=" + sign;
    // The presence of the entry turns the extra logging on, whatever its value.
    const bool debug = !port::Bundle::main().objectForInfoDictionaryKey(settings_keys::kLockDebug).isNull();
    if (debug) nativeLog(LogInfo, "渠道隔离--请求地址--->%s", urlForLog(url).c_str());
    // The store is found here, on the caller's thread: the answer goes to this start's defaults.
    port::UserDefaults* defaults = &port::UserDefaults::standard();
    // The completion runs later on the session's queue and holds the defaults as a raw pointer, so
    // that store has to outlive the request.
    startSecureDataTask(settings, port::UrlRequest(url),
                        [debug, defaults](std::string reply, std::optional<port::UrlResponse> response,
                                std::optional<port::UrlError> error) {
                            if (error) nativeLog(LogInfo, "channel lock query failed: %s", error->description.c_str());
                            // Anything received before a transport error is ignored, and the flag
                            // stays as it was.
                            if (reply.empty() || error) return;
                            if (debug) nativeLog(LogInfo, "渠道隔离--islogin-->%s", reply.c_str());
                            // Only a 200 answer counts; an error page keeps the flag as it is.
                            if (!response || response->statusCode != 200) return;
                            std::optional<ChannelLockAnswer> answer = parseChannelLockAnswer(reply);
                            if (!answer) return;
                            // This is the code inside the JSON, separate from the HTTP status
                            // checked above: 200 stores "Yes", 299 logs the message and stores
                            // "false", and other codes leave the flag alone.
                            if (answer->code == 200) {
                                defaults->setString("Yes", kForLoginKey);
                            } else if (answer->code == 299) {
                                nativeLog(LogInfo, "DataSDK-->msg is:%s", answer->msg.c_str());
                                defaults->setString("false", kForLoginKey);
                            }
                        });
}

void Datasdk::InitPost(const std::string&, const std::string& channelCode) {
    nativeLog(LogInfo, "DataSDK-->初始化版本%s", kVersion);
    HVDataInfo& s = HVDataInfo::defaultInstance();
    // Stored before the first post, since PostDic reads it for real_channel_code.
    s.sdkChannelId = channelCode;
    const port::Value& gameId = port::Bundle::main().objectForInfoDictionaryKey(settings_keys::kGameId);
    s.productCode = gameId.isString() ? std::optional(gameId.asString()) : std::nullopt;
    // Runs ahead of the game id checks, so the lock is queried even when the id is unusable and no
    // init event follows.
    HVLookforChannelLock(s.productCode, channelCode);
    if (!s.productCode) {
        nativeLog(LogWarning, "DataSDK-->plist中HVGameId未设置或错误");
        return;
    }
    // Ids of up to 11 bytes pass; 12 or more stop the init event.
    if (s.productCode->size() >= 12) {
        nativeLog(LogWarning, "DataSDK-->plist中HVGameId格式错误");
        return;
    }
    send({{"type", "success"}}, "/v2/sdk_init");
}

void Datasdk::LoginStartPost() { send({{"type", "start"}}, "/v2/user_login"); }

void Datasdk::LoginFinishPost(const std::string& userId, const std::string& userNick) {
    HVDataInfo& s = HVDataInfo::defaultInstance();
    // Stored before addUser, which reads the user back from HVDataInfo for this post and later
    // ones.
    s.sdkChannelUID = userId;
    s.sdkUserNick = userNick;
    port::Dictionary d{{"type", "success"}};
    addUser(d, "");
    send(std::move(d), "/v2/user_login");
}

void Datasdk::LogoutPost() {
    port::Dictionary d{{"type", "start"}};
    addUser(d, "");
    send(std::move(d), "/v2/user_logout");
}

void Datasdk::SetdataPost(const std::string& state, const std::optional<std::string>& roleId,
                          const std::optional<std::string>& roleName, const std::optional<std::string>& serverId,
                          const std::optional<std::string>& serverName, const std::optional<std::string>& level,
                          const std::optional<std::string>& vipLevel) {
    port::Dictionary d;
    // Any other state sends the role without a type field.
    if (state == "create" || state == "set" || state == "levelup") d["type"] = state;
    HVDataInfo& s = HVDataInfo::defaultInstance();
    // Kept for PayPost and extrasParamsForHV, which take the role and server from here. An absent
    // argument clears the earlier value.
    s.gameRoleID = roleId;
    s.gameRoleName = roleName;
    s.serverId = serverId;
    s.serverName = serverName;
    s.gameUserLevel = level;
    s.vipLevel = vipLevel;
    d["role_id"] = orDefault(roleId, "");
    d["role_name"] = orDefault(roleName, "");
    d["server_id"] = orDefault(serverId, "");
    d["server_name"] = orDefault(serverName, "");
    d["level"] = orDefault(level, "");
    d["vip_level"] = orDefault(vipLevel, "");
    // Called with kNone, so a role reported before login shows a visible placeholder as its user.
    addUser(d, kNone);
    send(std::move(d), "/v2/role");
}

// Role and server come from the last SetdataPost, and are empty texts if there was none.
void Datasdk::PayPost(const std::optional<std::string>& orderId, const std::optional<std::string>& goodId,
                      const std::optional<std::string>& productName, uint64_t count, float amount) {
    const HVDataInfo& s = HVDataInfo::defaultInstance();
    port::Dictionary d{{"type", "start"}};
    addUser(d, "");
    d["role_id"] = orDefault(s.gameRoleID, "");
    d["role_name"] = orDefault(s.gameRoleName, "");
    d["server_id"] = orDefault(s.serverId, "");
    d["server_name"] = orDefault(s.serverName, "");
    // A missing and an empty order id both become "0".
    d["order_id"] = orderId && !orderId->empty() ? *orderId : std::string("0");
    d["good_id"] = orDefault(goodId, "");
    d["good_name"] = orDefault(productName, "");
    char text[64];
    // Six decimals, so 6 becomes "6.000000". The largest finite float has 39 digits before the
    // point, which still fits the buffer.
    snprintf(text, sizeof text, "%f", double(amount));
    d["amount"] = std::string(text);
    d["count"] = std::to_string(count);
    d["price"] = "1";
    send(std::move(d), "/v2/pay");
}

// Takes the result of httpRequestAsyn, so 0 speaks of a request that was started, not of one
// answered.
void Datasdk::postmassage(int result) {
    switch (result) {
        case 0: nativeLog(LogInfo, "DataSDK-->发送数据统计成功"); break;
        case -1: nativeLog(LogInfo, "DataSDK-->发送统计Json数据错误"); break;
        case -2: nativeLog(LogInfo, "DataSDK-->发送数据统计失败"); break;
        default: nativeLog(LogInfo, "DataSDK-->发送数据统计超时"); break;
    }
}

// Takes the event by value because PostDic adds to it in place.
void Datasdk::send(port::Dictionary event, const char* path) {
    PostDic(event);
    const BridgeSettings settings = BridgeSettings::current();
    int result = -2;
    // A build without a statistics host sends nothing (its posts are off, not failing).
    if (settings.statisticsHost.empty()) nativeLog(LogInfo, "statistics host not set; event %s not sent", path);
    else result = httpRequestAsyn(event, settings.statisticsHost + path, true);
    postmassage(result);
}

}  // namespace velto::app
