#pragma once
// The account calls: log in (phone code, automatic, password), register, ask for an SMS code,
// verify the real name, read the login notice, report the logout, the game role and the online
// time. Each call builds its dictionary of one- or two-letter keys (whose meaning is per call),
// sends it through one of the transports, reads the reply's status key, writes what the login
// state needs into ShareVale and calls its success or its failure exactly once, on the main
// queue (the logout report has no callbacks; the online-time report answers only when the
// server asks the player to stop). The login controller, the floating button, the facade and
// the account screens call them; they keep no state of their own.
//
// ApiServices is what the calls run on: the shared state and the transports made from its
// settings. The process has one over ShareVale's shared instance; tests make their own.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel_sdk/api/models.h"
#include "channel_sdk/api/reply_reader.h"
#include "port/base/value.h"

namespace velto::channel_sdk {

class ShareVale;
class NetWorkManager;
class BRVVizNetTool;

class ApiServices {
public:
    // The process's: over ShareVale::sharedInstance() (looked up at each call, so that a new
    // instance after distroyInstance is the one used).
    static ApiServices& shared();

    // Over a state of its own (tests); vale must outlive this.
    explicit ApiServices(ShareVale& vale);
    ~ApiServices();
    ApiServices(const ApiServices&) = delete;
    ApiServices& operator=(const ApiServices&) = delete;

    ShareVale& vale() const;
    // Made from the state's settings on first use: base URL, key table, trust anchors and the
    // plain-http switch. Missing settings leave calls that send nothing and fail.
    NetWorkManager& coded();
    BRVVizNetTool& form();
    // The device's advertising identifier in its UUID text form.
    std::string advertisingIdentifier() const;

private:
    ApiServices();
    void makeTransports();

    ShareVale* vale_ = nullptr;
    std::unique_ptr<NetWorkManager> coded_;
    std::unique_ptr<BRVVizNetTool> form_;
};

// The texts and code the account calls fail with when no reply came.
inline constexpr const char* kServerErrorText = "服务器错误";
inline constexpr const char* kNoConnectionText = "无法连接服务器";
inline constexpr const char* kNoReplyCode = "501";

namespace QNLoginAPI {

using LoginSuccess = std::function<void(const LoginResult& result)>;
// (message, code): the server's message and status, absent when the reply lacks them.
using CodedFailure = std::function<void(const ReplyField& message, const ReplyField& code)>;
using MessageFailure = std::function<void(const ReplyField& message)>;

// "Login/telregister". Success stores the reply's "tk" as loginToken and its "url" as
// iosWapBoxUrl first. No reply: ("服务器错误", "501").
void doPhoneYzmLoginWithNumber(ApiServices& api, const std::string& number, const std::string& code,
                               LoginSuccess success, CodedFailure failed);
// "Login/auto_login" with the stored user and token. Success stores "tk" as loginToken. No
// reply: ("无法连接服务器", "501").
void doNoPwdLoginWithSuccess(ApiServices& api, LoginSuccess success, CodedFailure failed);
// "Sdkhome/yzm" as a form: success carries the message "验证码已发送"; refused: the reply's "b";
// no reply: "服务器错误".
void getSdkCodeWithNumber(ApiServices& api, const std::string& number, const std::string& name,
                          const std::string& type, std::function<void(const QNBaseResponse&)> success,
                          MessageFailure failed);
// "login/dologin". Success stores "url" as iosWapBoxUrl first. No reply: ("服务器错误", "501").
void LonginWithUsername(ApiServices& api, const std::string& username, const std::string& passWorld,
                        LoginSuccess success, CodedFailure failed);
// "login/register". Refused: the reply's "d"; no reply: "服务器错误".
void registerNewWithUsername(ApiServices& api, const std::string& username, const std::string& passWorld,
                             std::function<void(const RegisterResult&)> success, MessageFailure failed);
// "login/idcheck". Refused: the reply's "b"; no reply: "服务器错误".
void postRealNameToServerWithRealName(ApiServices& api, const std::string& realName, const std::string& userNumber,
                                      std::function<void(const rzResult&)> success, MessageFailure failed);
// "Sdkmsg/getmsg", status "code". Refused: ("获取失败", the reply's "code"); no reply:
// ("服务器错误", "501").
void GetNoticeWithSuccess(ApiServices& api, std::function<void(const GetNotice&)> success, CodedFailure failed);
// "login/logout": once any reply has come, userName becomes "". No callbacks.
void LonginOutSendToService(ApiServices& api);
// "User/setRole" with the role dictionary's "roleId", "roleName", "roleLevel", "zoneId",
// "zoneName" and "ext" (absent ones leave their key out). Status "code"; refused: "信息错误";
// no reply: "服务器错误".
void SetRoleInfoWithInfoDic(ApiServices& api, const port::Dictionary& info, std::function<void()> success,
                            MessageFailure failed);
// "login/setTime": the callback hears the server's "b" only when the status is -2.
void doUploadUserOlineTimeBlock(ApiServices& api, std::function<void(const ReplyField& message)> block);
// One decoded "login/setTime" reply as doUploadUserOlineTimeBlock takes it: logged, and block
// hears "b" when the status "z" is -2.
void didUploadUserOlineTime(const port::Value& reply, const std::function<void(const ReplyField& message)>& block);

}  // namespace QNLoginAPI
}  // namespace velto::channel_sdk
