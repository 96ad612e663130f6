// The payment centre's money arithmetic over arbitrary texts: "a\nb\nway" (missing parts empty)
// through calculateMoney and discountedMoney, the decimal type, the platform-coin price and the
// float reading. Besides memory safety and bounded work: a float read from a text is finite; a
// number's text reads back as the same number; a result has at most two places and is the exact
// value rounded down (no more than it, less than a fen below it); a discount never takes a fen
// or more below a fen.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "channel_sdk/api/decimal_number.h"

namespace {

std::string_view part(std::string_view& rest) {
    const size_t end = rest.find('\n');
    std::string_view out = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return out;
}

void checkReadsBack(const velto::channel_sdk::DecimalNumber& n) {
    using velto::channel_sdk::DecimalNumber;
    const std::string text = n.text();
    if (text.size() > DecimalNumber::kMaxTextLength) return;  // longer than the reader takes
    const std::optional<DecimalNumber> again = DecimalNumber::fromText(text);
    if (!again || !(*again == n)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velto::channel_sdk;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view a = part(rest), b = part(rest), way = part(rest);

    (void)platformCoinPrice(a);
    // A text's float is finite or nothing.
    if (const std::optional<float> f = floatOfText(a); f && !std::isfinite(*f)) std::abort();
    if (!std::isfinite(floatValueOfText(a))) std::abort();
    const std::optional<DecimalNumber> x = DecimalNumber::fromText(a);
    const std::optional<DecimalNumber> y = DecimalNumber::fromText(b);
    if (x) checkReadsBack(*x);
    const std::optional<std::string> money = calculateMoney(a, b, way);
    if (!x || !y || (way != "-" && way != "*")) {
        if (money) std::abort();
        return 0;
    }
    if (!money) std::abort();
    const size_t point = money->find('.');
    if (point != std::string::npos && money->size() - point - 1 > 2) std::abort();
    if (*money == "-0") std::abort();

    const DecimalNumber exact = way == "-" ? x->minus(*y) : x->times(*y);
    const DecimalNumber rounded = exact.roundedDown(2);
    if (rounded.text() != *money) std::abort();
    checkReadsBack(rounded);
    const DecimalNumber below = exact.minus(rounded);  // 0 <= below < 0.01
    const DecimalNumber fen = *DecimalNumber::fromText("0.01");
    if (below.isNegative() || !below.minus(fen).isNegative()) std::abort();

    // After a discount: the product, except that a discount above zero leaves an amount of a fen
    // or more at a fen at least.
    const std::optional<std::string> discounted = discountedMoney(a, b);
    if (!discounted) std::abort();
    if (way == "*") {
        const bool discount = !y->isZero() && !y->isNegative();
        const bool lifted = rounded.isZero() && discount && !x->minus(fen).isNegative();
        if (*discounted != (lifted ? fen.text() : *money)) std::abort();
    }
    return 0;
}
