#pragma once
// The payment centre's money arithmetic. Amounts travel as decimal texts in yuan ("6.00", a
// discount printed as "0.900000"), and the amount to pay must come out the same on every device,
// so it is computed on exact decimal numbers rather than on binary floating point: a number is a
// sign, a coefficient of decimal digits and a power of ten, and subtraction and multiplication
// are exact before the one rounding to fen (0.01 yuan, toward negative infinity).
//
// The platform-coin price is the one figure that is not exact: it is the amount read as a
// single-precision float, times ten, rounded up (1 yuan = 10 coins); for every amount with two
// decimal places up to 100,000.00 that equals the exact decimal ceiling.
//
// Pure code, safe on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::channel_sdk {

class DecimalNumber {
public:
    // Texts longer than this, or whose exponent is beyond kMaxExponent, are not read: no amount
    // comes near, and it bounds the work that a hostile text can ask for.
    static constexpr size_t kMaxTextLength = 256;
    static constexpr int kMaxExponent = 1000;

    // Zero.
    DecimalNumber() = default;

    // The whole text as a number: an optional sign, digits with at most one point (at least one
    // digit, on either side of it), and an optional exponent ("e" or "E", an optional sign,
    // digits). No blanks, no other characters. Anything else: nothing.
    static std::optional<DecimalNumber> fromText(std::string_view text);

    // Exact.
    DecimalNumber minus(const DecimalNumber& other) const;
    DecimalNumber times(const DecimalNumber& other) const;
    // Rounded toward negative infinity to the given number of decimal places (0 or more).
    DecimalNumber roundedDown(int places) const;

    bool isZero() const { return digits_ == "0"; }
    bool isNegative() const { return negative_; }
    // The shortest text: no exponent, no trailing zeros after the point, no point when whole,
    // "-" for negatives; zero is "0" (there is no negative zero).
    std::string text() const;

    bool operator==(const DecimalNumber&) const = default;

private:
    DecimalNumber(bool negative, std::string digits, int64_t exponent);
    void normalise();

    bool negative_ = false;
    std::string digits_ = "0";  // the coefficient's decimal digits, no leading zeros
    int64_t exponent_ = 0;      // value = (-1)^negative × digits × 10^exponent
};

// a − b ("-") or a × b ("*"), rounded toward negative infinity to two decimal places, as the
// shortest text (10.00 × 1.000000 gives "10", 6.00 × 0.900000 gives "5.4"). Nothing when either
// text is not a number or the operation is another.
std::optional<std::string> calculateMoney(std::string_view money, std::string_view money1, std::string_view way);

// An amount after a discount factor: money × discount as calculateMoney's "*" gives it, except
// that a discount above zero never takes an amount of a fen or more below one fen. Rounded down,
// such a product is 0, which no pay way can charge, and an order of 0 would hand the player the
// goods for nothing that the server priced (0.001 of 5元 is half a fen); the smallest amount the
// pay ways take, one fen ("0.01"), is what it costs. Nothing when either text is not a number.
std::optional<std::string> discountedMoney(std::string_view money, std::string_view discount);

// A text's float value as the platform reads it: optional blanks and sign, then the longest
// leading decimal number (digits, a point, an exponent), in single precision; a number too small
// for a float is 0. Nothing when there is no number, and when the number is not finite in single
// precision ("nan", "inf", "Infinity", or beyond the float range, as "1e39"): a text never turns
// into a NaN or an infinity that would be shown, multiplied or sent.
std::optional<float> floatOfText(std::string_view text);
// floatOfText, with 0 for nothing (as for any text without a number).
float floatValueOfText(std::string_view text);

// The platform-coin price of an amount in yuan: the amount's text read as a single-precision
// float (its leading number, as the platform reads it; no number reads as 0), multiplied by 10 in
// single precision, rounded up. Saturates at the 32-bit range (an amount beyond the float range
// too); NaN gives 0.
int32_t platformCoinPrice(std::string_view amount);

}  // namespace velto::channel_sdk
