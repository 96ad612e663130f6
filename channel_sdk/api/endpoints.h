#pragma once
// The server's addresses: the SDK version text, the base URL, the box app's scheme and download
// page, the referring text, and the relative paths of every request, each sent exactly as
// written here (case included). Every API call and screen that talks to the server takes its
// URL from here; the host comes from the settings ("QIRNEL_API_HOST"), there is no built-in one.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velto::channel_sdk {

inline constexpr std::string_view kSdkVersion = "V2.71";

// The request paths, in the order of the server table (its entries 5 to 66).
enum class ApiPath : size_t {
    IndexAdddllog,  // "Index/adddllog"
    LoginOneRegister,  // "login/oneRegister"
    LoginTelregister,  // "Login/telregister"
    LoginAutoLogin,  // "Login/auto_login"
    SdkhomeForgetpassword,  // "Sdkhome/forgetpassword"
    SdkhomeYzm,  // "Sdkhome/yzm"
    LoginDologin,  // "login/dologin"
    LoginRegister,  // "login/register"
    LoginIdcheck,  // "login/idcheck"
    SdkmsgGetmsg,  // "Sdkmsg/getmsg"
    UserSetRole,  // "User/setRole"
    LoginXiaohao,  // "login/xiaohao"
    SdkhomeMyxiaohao,  // "Sdkhome/myxiaohao"
    LoginAddxiaohao,  // "login/addxiaohao"
    LoginLogout,  // "login/logout"
    LoginSetTime,  // "login/setTime"
    SdkhomeIndex,  // "sdkhome/index"
    MynewsNews,  // "Mynews/news"
    Wxh5ptbWxpay,  // "Wxh5ptb/wxpay"
    AlipayAlipay,  // "Alipay/alipay"
    SdkhomeEditxiaohao,  // "Sdkhome/editxiaohao"
    SdkhomeBdtel,  // "Sdkhome/bdtel"
    SdkhomeJiebang,  // "Sdkhome/jiebang"
    UserexpandGetptblog,  // "Userexpand/getptblog"
    UserexpandPayptblog,  // "Userexpand/payptblog"
    SdkhomeGetdjqlog,  // "Sdkhome/getdjqlog"
    SdkhomePaydjqlog,  // "Sdkhome/paydjqlog"
    SdkhomeGetstarcoinlog,  // "Sdkhome/getstarcoinlog"
    SdkhomePaystarcoinlog,  // "Sdkhome/paystarcoinlog"
    SdkhomeBookinglist,  // "Sdkhome/bookinglist"
    SdkhomeMybookinglist,  // "Sdkhome/mybookinglist"
    SdkdetailCouponlists,  // "Sdkdetail/couponlists"
    SdkhomeMycoupon,  // "Sdkhome/mycoupon"
    SdkdetailGetcoupon,  // "Sdkdetail/getcoupon"
    SdkdetailGetcouponall,  // "Sdkdetail/getcouponall"
    SdkdetailFuli,  // "Sdkdetail/fuli"
    SdkdetailGameActivity,  // "Sdkdetail/gameActivity"
    SdkdetailCard,  // "Sdkdetail/card"
    CardReceive,  // "Card/receive"
    ServerLists2,  // "Server/lists2"
    SdkdetailGonglue,  // "Sdkdetail/gonglue"
    SdkcommentsGet,  // "Sdkcomments/get"
    SdkcommentsListscomments,  // "Sdkcomments/listscomments"
    SdkcommentsCommit,  // "Sdkcomments/commit"
    SdkcommentsGood,  // "Sdkcomments/good"
    MynewsListnews,  // "Mynews/listnews"
    PayGetcoupons,  // "pay/getcoupons"
    PayGetPayWayios,  // "pay/getPayWayios"
    TtbpayGetDJQ,  // "Ttbpay/getDJQ"
    TtbpaynewDjqpay,  // "Ttbpaynew/djqpay"
    TtbpaynewStarcoinpay,  // "Ttbpaynew/starcoinpay"
    TtbpaynewTtbnew,  // "Ttbpaynew/ttbnew"
    TtbpayGetTTB,  // "Ttbpay/getTTB"
    ServiceGetkefu,  // "Service/getkefu"
    PayPayRecords,  // "pay/payRecords"
    H5payPay,  // "H5pay/pay"
    Wxh5H5pay,  // "wxh5/h5pay"
    Wxh5otherH5pay,  // "Wxh5other/h5pay"
    AlipayappApppayios,  // "Alipayapp/apppayios"
    AlipayappotherApppayios,  // "Alipayappother/apppayios"
    PayGetUserSuccess,  // "Pay/getUserSuccess"
    AgreementXieyi,  // "Agreement/xieyi"
};
inline constexpr size_t kApiPathCount = 62;

// The relative path of a request, appended to the base URL as plain text.
std::string_view apiPath(ApiPath path);

struct ServerEndpoints {
    std::string sdkVersion{kSdkVersion};
    // "https://" + host + "/sdkapicoupon2/"; every path is appended to it.
    std::string baseUrl;
    // The box app's URL scheme + "://".
    std::string boxScheme;
    // The host + "://", sent as the referring page of one web payment.
    std::string referer;
    // "https://" + host + "/cdcloud/welcome/box", where the box app is downloaded.
    std::string boxPage;

    std::string url(ApiPath path) const;
    // The 67 texts of the server table in order: version, base URL, box scheme, referring text,
    // box page, then the 62 paths.
    std::vector<std::string> table() const;
};

// The addresses for the settings' host ("host" or "host:port"; a leading "https://" or
// "http://" is kept as the scheme, for servers that tests run, which then still need plain http
// allowed) and box scheme. Empty texts stay empty: the URLs of a missing host are refused.
ServerEndpoints makeServerEndpoints(std::string_view apiHost, std::string_view boxScheme);

// True when url begins with scheme (such as "https://"), letters compared without case.
bool hasScheme(std::string_view url, std::string_view scheme);
// True for an http or https address: the only ones the SDK hands to the system opener, so that
// an address from the server never starts another app by its scheme.
bool isWebAddress(std::string_view url);

}  // namespace velto::channel_sdk
