#include "channel_sdk/api/decimal_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace velto::channel_sdk {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Magnitudes as digit texts without leading zeros ("0" for zero).
int compareDigits(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::string stripLeadingZeros(std::string digits) {
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    digits.erase(0, first);
    return digits;
}

// a − b for a ≥ b.
std::string subtractDigits(const std::string& a, const std::string& b) {
    std::string out(a.size(), '0');
    int borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int d = (a[a.size() - 1 - i] - '0') - borrow;
        if (i < b.size()) d -= b[b.size() - 1 - i] - '0';
        borrow = d < 0;
        out[a.size() - 1 - i] = char('0' + (d + 10) % 10);
    }
    return stripLeadingZeros(std::move(out));
}

std::string addDigits(const std::string& a, const std::string& b) {
    const size_t n = std::max(a.size(), b.size());
    std::string out(n + 1, '0');
    int carry = 0;
    for (size_t i = 0; i < n; ++i) {
        int d = carry;
        if (i < a.size()) d += a[a.size() - 1 - i] - '0';
        if (i < b.size()) d += b[b.size() - 1 - i] - '0';
        carry = d / 10;
        out[n - i] = char('0' + d % 10);
    }
    out[0] = char('0' + carry);
    return stripLeadingZeros(std::move(out));
}

std::string multiplyDigits(const std::string& a, const std::string& b) {
    std::vector<uint32_t> acc(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i) {
        const uint32_t da = uint32_t(a[a.size() - 1 - i] - '0');
        if (da == 0) continue;
        uint32_t carry = 0;
        size_t j = 0;
        for (; j < b.size(); ++j) {
            const uint32_t v = acc[i + j] + da * uint32_t(b[b.size() - 1 - j] - '0') + carry;
            acc[i + j] = v % 10;
            carry = v / 10;
        }
        for (size_t k = i + j; carry; ++k) {
            const uint32_t v = acc[k] + carry;
            acc[k] = v % 10;
            carry = v / 10;
        }
    }
    std::string out(acc.size(), '0');
    for (size_t i = 0; i < acc.size(); ++i) out[acc.size() - 1 - i] = char('0' + acc[i]);
    return stripLeadingZeros(std::move(out));
}

}  // namespace

DecimalNumber::DecimalNumber(bool negative, std::string digits, int64_t exponent)
    : negative_(negative), digits_(std::move(digits)), exponent_(exponent) {
    normalise();
}

void DecimalNumber::normalise() {
    digits_ = stripLeadingZeros(std::move(digits_));
    if (digits_ == "0") {
        negative_ = false;
        exponent_ = 0;
        return;
    }
    // Trailing zeros move into the exponent, so that equal values compare equal.
    const size_t last = digits_.find_last_not_of('0');
    exponent_ += int64_t(digits_.size() - 1 - last);
    digits_.resize(last + 1);
}

std::optional<DecimalNumber> DecimalNumber::fromText(std::string_view text) {
    if (text.empty() || text.size() > kMaxTextLength) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    std::string digits;
    int64_t exponent = 0;
    bool sawDigit = false, sawPoint = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            digits += c;
            sawDigit = true;
            if (sawPoint) --exponent;
        } else if (c == '.' && !sawPoint) {
            sawPoint = true;
        } else {
            break;
        }
    }
    if (!sawDigit) return std::nullopt;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        if (i == text.size()) return std::nullopt;
        int64_t e = 0;
        for (; i < text.size(); ++i) {
            if (!isDigit(text[i])) return std::nullopt;
            e = e * 10 + (text[i] - '0');
            if (e > kMaxExponent) return std::nullopt;
        }
        exponent += negativeExponent ? -e : e;
    }
    return DecimalNumber(negative, std::move(digits), exponent);
}

DecimalNumber DecimalNumber::minus(const DecimalNumber& other) const {
    // Both coefficients brought to the smaller exponent, then a signed sum of a and −b.
    const int64_t exponent = std::min(exponent_, other.exponent_);
    // (Zero's "0" shifted left would lead with zeros, hence the strip.)
    const std::string a = stripLeadingZeros(digits_ + std::string(size_t(exponent_ - exponent), '0'));
    const std::string b = stripLeadingZeros(other.digits_ + std::string(size_t(other.exponent_ - exponent), '0'));
    const bool bNegative = !other.negative_;
    if (negative_ == bNegative) return DecimalNumber(negative_, addDigits(a, b), exponent);
    const int order = compareDigits(a, b);
    if (order == 0) return DecimalNumber();
    if (order > 0) return DecimalNumber(negative_, subtractDigits(a, b), exponent);
    return DecimalNumber(bNegative, subtractDigits(b, a), exponent);
}

DecimalNumber DecimalNumber::times(const DecimalNumber& other) const {
    return DecimalNumber(negative_ != other.negative_, multiplyDigits(digits_, other.digits_),
                         exponent_ + other.exponent_);
}

DecimalNumber DecimalNumber::roundedDown(int places) const {
    if (places < 0) places = 0;
    const int64_t target = -int64_t(places);
    if (exponent_ >= target) return *this;
    const size_t drop = size_t(target - exponent_);
    std::string kept = drop >= digits_.size() ? std::string("0") : digits_.substr(0, digits_.size() - drop);
    // Whatever was cut off is not zero (the coefficient has no trailing zeros), so a negative
    // number moves one unit further from zero.
    if (negative_) kept = addDigits(kept, "1");
    return DecimalNumber(negative_, std::move(kept), target);
}

std::string DecimalNumber::text() const {
    std::string out = negative_ ? "-" : "";
    if (exponent_ >= 0) {
        out += digits_;
        if (digits_ != "0") out.append(size_t(exponent_), '0');
        return out;
    }
    const size_t fraction = size_t(-exponent_);
    if (fraction >= digits_.size()) {
        out += "0.";
        out.append(fraction - digits_.size(), '0');
        out += digits_;
    } else {
        out += digits_.substr(0, digits_.size() - fraction);
        out += '.';
        out += digits_.substr(digits_.size() - fraction);
    }
    return out;
}

std::optional<std::string> calculateMoney(std::string_view money, std::string_view money1, std::string_view way) {
    const std::optional<DecimalNumber> a = DecimalNumber::fromText(money);
    const std::optional<DecimalNumber> b = DecimalNumber::fromText(money1);
    if (!a || !b) return std::nullopt;
    if (way == "-") return a->minus(*b).roundedDown(2).text();
    if (way == "*") return a->times(*b).roundedDown(2).text();
    return std::nullopt;
}

std::optional<std::string> discountedMoney(std::string_view money, std::string_view discount) {
    const std::optional<DecimalNumber> a = DecimalNumber::fromText(money);
    const std::optional<DecimalNumber> b = DecimalNumber::fromText(discount);
    if (!a || !b) return std::nullopt;
    const DecimalNumber paid = a->times(*b).roundedDown(2);
    // A product above zero rounds down to zero exactly when it is below a fen.
    static const DecimalNumber fen = *DecimalNumber::fromText("0.01");
    if (paid.isZero() && !b->isZero() && !b->isNegative() && !a->minus(fen).isNegative()) return fen.text();
    return paid.text();
}

namespace {

// Whether a decimal number's text (digits, an optional point and digits, an optional exponent),
// which no double can hold, is beyond the range (rather than too small): its magnitude is 1 or
// more.
bool atLeastOne(std::string_view number) {
    // The power of ten of the first digit that is not zero: counted over the integer digits from
    // it on, or over the zeros after the point before it.
    int64_t power = 0;
    bool seen = false, point = false;
    size_t i = 0;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c == '.') {
            point = true;
            continue;
        }
        if (!isDigit(c)) break;
        if (!point) {
            if (seen || c != '0') ++power;  // one more integer digit from the first non-zero on
        } else if (!seen) {
            --power;  // a zero or the first non-zero digit after the point
        }
        seen = seen || c != '0';
    }
    if (!seen) return false;
    // power > 0: the first non-zero digit stands at 10^(power - 1); power < 0: at 10^power.
    const int64_t lead = power > 0 ? power - 1 : power;
    int64_t exponent = 0;
    bool negative = false;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
        for (; i < number.size() && isDigit(number[i]); ++i)
            if (exponent < 100000) exponent = exponent * 10 + (number[i] - '0');
    }
    return lead + (negative ? -exponent : exponent) >= 0;
}

// The leading number of a text in single precision, as the platform reads a text's float value:
// "nan" and "inf" as what they name, a number beyond the float range as an infinity, one too
// small as zero; nothing when there is no number.
std::optional<float> leadingFloat(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    // A sign followed by another sign is no number.
    if (first != last && (*first == '+' || *first == '-')) return std::nullopt;
    float value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::invalid_argument) return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        value = atLeastOne(std::string_view(first, size_t(end - first))) ? std::numeric_limits<float>::infinity() : 0.0f;
    return negative ? -value : value;
}

}  // namespace

std::optional<float> floatOfText(std::string_view text) {
    const std::optional<float> value = leadingFloat(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

float floatValueOfText(std::string_view text) { return floatOfText(text).value_or(0.0f); }

int32_t platformCoinPrice(std::string_view amount) {
    // The game's amount, a plain decimal: one beyond the float range is priced at the most a
    // price can say rather than at nothing.
    const float value = leadingFloat(amount).value_or(0.0f);
    // Single precision on purpose: promoting to double first would price 5.4 at 55 and 0.1 at 2.
    const float tenfold = value * 10.0f;
    if (std::isnan(tenfold)) return 0;
    const float up = std::ceil(tenfold);
    if (up >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (up <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(up);
}

}  // namespace velto::channel_sdk
