#pragma once
// The payment service's SDK as the channel SDK's payment bridge uses it: its shared service
// object, the pay operation that hands a signed order string and the app's URL scheme over to the
// payment app, and the result processing that reads the URL with which the payment app returns
// to the app into a result dictionary ("resultStatus", "memo").
//
// There is no payment app on this platform: the pay operation hands the order to a PaymentApp,
// by default a scripted stand-in that records what it was handed and that tests play (they pay
// the order at the server stand-in or not, then deliver a return URL through the application's
// open-URL entry, or never return).
//
// Return URLs have the form  <scheme>://safepay?resultStatus=<status>&memo=<memo>  (an optional
// "/" before the "?", any "#..." ignored). The query is a list of name=value pairs cut at "&";
// names and values are percent-escaped UTF-8 ("+" is a plus sign, not a blank). Only
// "resultStatus" (required) and "memo" (optional) are read; other names are skipped. A URL whose
// host is not "safepay", whose escapes or UTF-8 are broken, or that names one of the two twice
// (which of them would count?) is not a result.
//
// Main thread only, as the bridge and the application's URL hooks call it; the stand-in's record
// may be read from any thread.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/base/value.h"

namespace velto::port::sdk {

inline constexpr const char* kPaymentResultStatusKey = "resultStatus";
inline constexpr const char* kPaymentMemoKey = "memo";
inline constexpr std::string_view kPaymentReturnHost = "safepay";

// The result dictionary of a return URL, or nothing when the URL is not a payment result.
std::optional<Dictionary> readPaymentReturnURL(std::string_view url);
// The return URL for a result: scheme + "://safepay?resultStatus=...[&memo=...]", every byte
// but ASCII letters, digits, "-", ".", "_" and "~" escaped as "%XX".
std::string paymentReturnURL(std::string_view scheme, std::string_view resultStatus,
                             const std::optional<std::string>& memo = std::nullopt);

using PaymentCompletion = std::function<void(const Dictionary& resultDic)>;

// One order as the pay operation handed it over.
struct PaymentOrder {
    std::string orderString;
    std::string scheme;
    PaymentCompletion completion;
};

// The app that takes the payment.
class PaymentApp {
public:
    virtual ~PaymentApp() = default;
    virtual void openOrder(PaymentOrder order) = 0;
};

class PaymentService {
public:
    // The shared service object.
    static PaymentService& defaultService();

    // Hands orderString over to the payment app, which returns to the app with a URL of scheme
    // (or, as the stand-in may be told, answers through completion). An empty order string or
    // scheme hands nothing over: false.
    bool payOrder(const std::string& orderString, const std::string& fromScheme, PaymentCompletion completion);
    // Reads a return URL; a payment result goes to callback (at once) and the answer is true.
    // Anything else calls nothing and answers false.
    bool processOrderWithPaymentResult(const std::string& url, const PaymentCompletion& callback);

    // The app orders go to (nullptr puts the scripted stand-in back).
    void setPaymentApp(std::shared_ptr<PaymentApp> app);
    std::shared_ptr<PaymentApp> paymentApp();

private:
    std::mutex mutex_;
    std::shared_ptr<PaymentApp> app_;
};

// The payment app as tests play it: records every order and answers only when told.
class ScriptedPaymentApp final : public PaymentApp {
public:
    // The process's stand-in (the default service's app unless another is set).
    static std::shared_ptr<ScriptedPaymentApp> shared();

    void openOrder(PaymentOrder order) override;

    // The orders handed over, in order (their completions are kept too).
    std::vector<PaymentOrder> orders() const;
    std::optional<PaymentOrder> lastOrder() const;
    void clear();

    // The URL with which the payment app would return for the last order (nothing when none).
    std::optional<std::string> returnURL(std::string_view resultStatus,
                                         const std::optional<std::string>& memo = std::nullopt) const;
    // Answers the last order through its pay operation's completion (false when none).
    bool answerThroughCompletion(const Dictionary& resultDic);

private:
    mutable std::mutex mutex_;
    std::vector<PaymentOrder> orders_;
};

}  // namespace velto::port::sdk
