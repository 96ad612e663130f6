/*
 * Holds the relative request paths and builds the full addresses around them from a host given at
 * run time. The factory splits off a scheme, trims the host and fills the address texts; a
 * request's URL is then the base text with a path from the table appended. The scheme tests serve
 * both the factory and the check for web addresses.
 */
#include "channel_sdk/api/endpoints.h"

namespace velto::channel_sdk {
namespace {

// Indexed by the numeric value of ApiPath, so the order must follow the enum exactly. A missing
// entry would still compile, leaving an empty text at the end and shifting the paths after the
// gap.
constexpr std::array<std::string_view, kApiPathCount> kPaths = {
    "Index/adddllog",
    "login/oneRegister",
    "Login/telregister",
    "Login/auto_login",
    "Sdkhome/forgetpassword",
    "Sdkhome/yzm",
    "login/dologin",
    "login/register",
    "login/idcheck",
    "Sdkmsg/getmsg",
    "User/setRole",
    "login/xiaohao",
    "Sdkhome/myxiaohao",
    "login/addxiaohao",
    "login/logout",
    "login/setTime",
    "sdkhome/index",
    "Mynews/news",
    "Wxh5ptb/wxpay",
    "Alipay/alipay",
    "Sdkhome/editxiaohao",
    "Sdkhome/bdtel",
    "Sdkhome/jiebang",
    "Userexpand/getptblog",
    "Userexpand/payptblog",
    "Sdkhome/getdjqlog",
    "Sdkhome/paydjqlog",
    "Sdkhome/getstarcoinlog",
    "Sdkhome/paystarcoinlog",
    "Sdkhome/bookinglist",
    "Sdkhome/mybookinglist",
    "Sdkdetail/couponlists",
    "Sdkhome/mycoupon",
    "Sdkdetail/getcoupon",
    "Sdkdetail/getcouponall",
    "Sdkdetail/fuli",
    "Sdkdetail/gameActivity",
    "Sdkdetail/card",
    "Card/receive",
    "Server/lists2",
    "Sdkdetail/gonglue",
    "Sdkcomments/get",
    "Sdkcomments/listscomments",
    "Sdkcomments/commit",
    "Sdkcomments/good",
    "Mynews/listnews",
    "pay/getcoupons",
    "pay/getPayWayios",
    "Ttbpay/getDJQ",
    "Ttbpaynew/djqpay",
    "Ttbpaynew/starcoinpay",
    "Ttbpaynew/ttbnew",
    "Ttbpay/getTTB",
    "Service/getkefu",
    "pay/payRecords",
    "H5pay/pay",
    "wxh5/h5pay",
    "Wxh5other/h5pay",
    "Alipayapp/apppayios",
    "Alipayappother/apppayios",
    "Pay/getUserSuccess",
    "Agreement/xieyi",
};

}  // namespace

bool hasScheme(std::string_view url, std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        // Only the letters of url are folded, so scheme has to be passed in lower case.
        if (c != scheme[i]) return false;
    }
    return true;
}

bool isWebAddress(std::string_view url) { return hasScheme(url, "http://") || hasScheme(url, "https://"); }

std::string_view apiPath(ApiPath path) {
    const auto i = size_t(path);
    // A value cast from outside the enum's range yields an empty path rather than a read past the
    // table.
    return i < kPaths.size() ? kPaths[i] : std::string_view();
}

// The base ends in "/" and the paths start without one. With an empty base the result is a bare
// relative path, which isWebAddress rejects.
std::string ServerEndpoints::url(ApiPath path) const { return baseUrl + std::string(apiPath(path)); }

std::vector<std::string> ServerEndpoints::table() const {
    // Five texts come first, so a path's index here is its ApiPath value plus 5.
    std::vector<std::string> out{sdkVersion, baseUrl, boxScheme, referer, boxPage};
    for (std::string_view p : kPaths) out.emplace_back(p);
    return out;
}

ServerEndpoints makeServerEndpoints(std::string_view apiHost, std::string_view boxScheme) {
    ServerEndpoints e;
    if (!boxScheme.empty()) e.boxScheme = std::string(boxScheme) + "://";
    std::string_view scheme = "https://";
    if (hasScheme(apiHost, "https://")) {
        // The scheme is cut from the input itself, so its original letter case is carried into the
        // URLs.
        scheme = apiHost.substr(0, 8);
        apiHost.remove_prefix(8);
    } else if (hasScheme(apiHost, "http://")) {
        scheme = apiHost.substr(0, 7);
        apiHost.remove_prefix(7);
    }
    while (!apiHost.empty() && apiHost.back() == '/') apiHost.remove_suffix(1);
    // Without a host, the base, referring text and box page stay empty, while a box scheme set
    // above is kept.
    if (apiHost.empty()) return e;
    const std::string origin = std::string(scheme) + std::string(apiHost);
    e.baseUrl = origin + "/sdkapicoupon2/";
    e.referer = std::string(apiHost) + "://";
    e.boxPage = origin + "/cdcloud/welcome/box";
    return e;
}

}  // namespace velto::channel_sdk
