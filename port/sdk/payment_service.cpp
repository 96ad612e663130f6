/*
 * Builds and reads the URLs with which a payment app returns, and passes orders on to that app.
 * The reader and the writer mirror each other: what the writer escapes, the reader decodes and
 * checks as UTF-8 before a dictionary leaves it. An order travels from the service to whichever
 * app is set, and its result comes back either as a URL given to the service or straight through
 * the order's completion. The service and the scripted app each guard their own state with a
 * mutex, which is released before a completion or another object's method runs.
 */
#include "port/sdk/payment_service.h"

#include <utility>

namespace velto::port::sdk {

namespace {

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A URL scheme: a letter, then letters, digits, "+", "-" and ".".
bool isScheme(std::string_view s) {
    if (s.empty() || !isAsciiLetter(static_cast<unsigned char>(s[0]))) return false;
    for (unsigned char c : s) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra;
        uint32_t cp;
        // ASCII stands alone. C0 and C1 could only begin overlong forms and F5 upwards would pass
        // U+10FFFF, so those lead bytes fall to the last branch, as do stray continuation bytes.
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Checked before the inner loop reads ahead; i is below the size here, so the subtraction
        // can't wrap.
        if (extra > s.size() - i - 1) return false;  // cut short
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then
            // 0x20AC.
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// "%XX" escapes decoded; nothing for a broken escape or bytes that are not UTF-8.
std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // An escape needs three characters from the percent sign on, so "%4" at the end (two left)
        // fails before s[i + 2] is read.
        if (s.size() - i < 3) return std::nullopt;
        const int hi = hexValue(static_cast<unsigned char>(s[i + 1]));
        const int lo = hexValue(static_cast<unsigned char>(s[i + 2]));
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%C3" gives 12 * 16 + 3 = 195, a single byte that may be only part of a character.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Checked on the whole output, since one character can span several escapes ("%C3%A9") and
    // unescaped bytes need the check too.
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

void percentEncodeInto(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : s) {
        // Separators such as "&", "=", "#" and "%" are escaped with the rest, so a value can't end
        // its own pair early when the URL is read back.
        if (isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

}  // namespace

std::optional<Dictionary> readPaymentReturnURL(std::string_view url) {
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || !isScheme(url.substr(0, schemeEnd))) return std::nullopt;
    std::string_view rest = url.substr(schemeEnd + 3);
    // The fragment goes first, so that a "/" or "?" inside it is not taken for the end of the
    // host.
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    const size_t hostEnd = rest.find_first_of("/?");
    // An exact, case-sensitive match; a port or user name counts as part of the host and makes it
    // fail.
    if (rest.substr(0, hostEnd) != kPaymentReturnHost) return std::nullopt;
    if (hostEnd == std::string_view::npos) return std::nullopt;  // no query, so no status
    rest = rest.substr(hostEnd);
    // One slash at most: with any longer path the next test finds no "?" and the URL is turned
    // down.
    if (rest.starts_with("/")) rest.remove_prefix(1);
    if (!rest.starts_with("?")) return std::nullopt;
    rest.remove_prefix(1);

    Dictionary result;
    size_t start = 0;
    while (start <= rest.size()) {
        // Without another "&" the end is the query's size, and start then moves one past it, which
        // ends the loop. An empty query makes one pass with an empty piece.
        const size_t end = std::min(rest.find('&', start), rest.size());
        const std::string_view piece = rest.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        const size_t eq = piece.find('=');
        // With no "=", substr takes the whole piece as the name and the value is empty. Later "="
        // signs stay in the value.
        const std::optional<std::string> name = percentDecode(piece.substr(0, eq));
        const std::optional<std::string> value =
            percentDecode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
        // Tested before the name is looked at, so a broken escape in a pair that would be skipped
        // still rejects the URL.
        if (!name || !value) return std::nullopt;
        if (*name != kPaymentResultStatusKey && *name != kPaymentMemoKey) continue;
        // Names are compared after decoding, so "memo" and "%6Demo" count as the same name.
        if (result.contains(*name)) return std::nullopt;
        result[*name] = *value;
    }
    if (!result.contains(kPaymentResultStatusKey)) return std::nullopt;
    return result;
}

// The scheme goes in unescaped, so the result can be read back only if it is a valid scheme. An
// empty memo still writes "&memo=", while an absent one writes nothing.
std::string paymentReturnURL(std::string_view scheme, std::string_view resultStatus,
                             const std::optional<std::string>& memo) {
    std::string url(scheme);
    url += "://";
    url += kPaymentReturnHost;
    url += "?";
    url += kPaymentResultStatusKey;
    url += '=';
    percentEncodeInto(url, resultStatus);
    if (memo) {
        url += '&';
        url += kPaymentMemoKey;
        url += '=';
        percentEncodeInto(url, *memo);
    }
    return url;
}

// PaymentService

PaymentService& PaymentService::defaultService() {
    static PaymentService* service = new PaymentService();  // lives as long as the process
    return *service;
}

// True means only that the order was handed over; it says nothing about the payment.
bool PaymentService::payOrder(const std::string& orderString, const std::string& fromScheme,
                              PaymentCompletion completion) {
    if (orderString.empty() || fromScheme.empty()) return false;
    paymentApp()->openOrder(PaymentOrder{orderString, fromScheme, std::move(completion)});
    return true;
}

bool PaymentService::processOrderWithPaymentResult(const std::string& url, const PaymentCompletion& callback) {
    std::optional<Dictionary> result = readPaymentReturnURL(url);
    if (!result) return false;
    if (callback) callback(*result);
    return true;
}

void PaymentService::setPaymentApp(std::shared_ptr<PaymentApp> app) {
    std::lock_guard lock(mutex_);
    app_ = std::move(app);
}

// Returns a shared pointer by value, so the app stays alive for the caller even if another thread
// replaces it meanwhile.
std::shared_ptr<PaymentApp> PaymentService::paymentApp() {
    std::lock_guard lock(mutex_);
    if (app_) return app_;
    return ScriptedPaymentApp::shared();
}

// ScriptedPaymentApp

std::shared_ptr<ScriptedPaymentApp> ScriptedPaymentApp::shared() {
    static const std::shared_ptr<ScriptedPaymentApp> app = std::make_shared<ScriptedPaymentApp>();
    return app;
}

void ScriptedPaymentApp::openOrder(PaymentOrder order) {
    std::lock_guard lock(mutex_);
    orders_.push_back(std::move(order));
}

std::vector<PaymentOrder> ScriptedPaymentApp::orders() const {
    std::lock_guard lock(mutex_);
    return orders_;
}

std::optional<PaymentOrder> ScriptedPaymentApp::lastOrder() const {
    std::lock_guard lock(mutex_);
    if (orders_.empty()) return std::nullopt;
    return orders_.back();
}

void ScriptedPaymentApp::clear() {
    std::lock_guard lock(mutex_);
    orders_.clear();
}

std::optional<std::string> ScriptedPaymentApp::returnURL(std::string_view resultStatus,
                                                         const std::optional<std::string>& memo) const {
    // lastOrder takes the mutex itself and the mutex is not recursive, so this method must not
    // hold it here.
    std::optional<PaymentOrder> order = lastOrder();
    if (!order) return std::nullopt;
    return paymentReturnURL(order->scheme, resultStatus, memo);
}

bool ScriptedPaymentApp::answerThroughCompletion(const Dictionary& resultDic) {
    // Works on a copy of the order, which keeps the completion valid even if it clears the record.
    std::optional<PaymentOrder> order = lastOrder();
    if (!order) return false;
    // Called outside the lock: the completion may hand the app a new order.
    if (order->completion) order->completion(resultDic);
    return true;
}

}  // namespace velto::port::sdk
