// The payment centre's money arithmetic: calculateMoney against Python's decimal module over
// generated amounts, discounts, coupon values and malformed texts (decimal_money.py), a few
// cases that name the rules outright, and the platform-coin price against the exact ceiling for
// every amount with two places up to 100,000.00.
#include "channel_sdk/api/decimal_number.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "port/base/json.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

using channel_sdk::calculateMoney;
using channel_sdk::DecimalNumber;
using channel_sdk::platformCoinPrice;

using Case = std::tuple<std::string, std::string, std::string>;

std::string show(const std::optional<std::string>& s) { return s ? *s : "(none)"; }

TEST(DecimalNumber, NamedCases) {
    struct Row {
        const char* a;
        const char* b;
        const char* way;
        const char* expected;  // nullptr: no number
    };
    const Row rows[] = {
        {"10.00", "1.000000", "*", "10"},     // the shortest text
        {"6.00", "0.900000", "*", "5.4"},
        {"10.00", "0.850000", "*", "8.5"},
        {"9.99", "0.900000", "*", "8.99"},    // 8.991 rounded down
        {"10.00", "2", "-", "8"},
        {"2", "10.00", "-", "-8"},
        {"-0.001", "1", "*", "-0.01"},        // down is toward negative infinity
        {"0.001", "1", "*", "0"},
        {"0", "-1", "*", "0"},                // no negative zero
        {"1.5e3", "0.1", "-", "1499.9"},
        {".5", "1.", "*", "0.5"},
        {"123456789012345678901234567890.123", "1", "*", "123456789012345678901234567890.12"},
        {"1.5", "2", "/", nullptr},           // no other operation
        {"1.5", "2", "+", nullptr},
        {"abc", "1", "-", nullptr},
        {"1", "", "-", nullptr},
        {"1.2.3", "1", "*", nullptr},
        {" 1", "1", "*", nullptr},            // the whole text must be the number
        {"1e", "1", "*", nullptr},
        {"1e1001", "1", "*", nullptr},        // beyond the exponent bound
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " " + r.way + " " + r.b);
        const std::optional<std::string> got = calculateMoney(r.a, r.b, r.way);
        EXPECT_EQ(show(got), r.expected ? r.expected : "(none)");
    }
    EXPECT_FALSE(DecimalNumber::fromText(std::string(DecimalNumber::kMaxTextLength + 1, '1')));
    EXPECT_TRUE(DecimalNumber::fromText(std::string(DecimalNumber::kMaxTextLength, '1')));
}

// A discount lowers an amount but never below one fen, the smallest amount a pay way takes: a
// product that rounds down to nothing costs one fen. Nothing else changes: amounts below a fen,
// no discount or a coupon that took everything stay as the product gives them.
TEST(DecimalNumber, ADiscountNeverTakesAnAmountBelowOneFen) {
    struct Row {
        const char* money;
        const char* discount;
        const char* expected;  // nullptr: no number
    };
    const Row rows[] = {
        {"10.00", "0.900000", "9"},       // as calculateMoney
        {"9.99", "0.900000", "8.99"},
        {"10", "0.001000", "0.01"},       // exactly a fen
        {"10", "0.000900", "0.01"},       // 0.009
        {"5", "0.001000", "0.01"},        // half a fen
        {"0.01", "0.500000", "0.01"},     // a fen halved
        {"0.01", "0.000001", "0.01"},
        {"0.02", "0.400000", "0.01"},     // 0.008
        {"0.03", "0.500000", "0.01"},     // 0.015: rounded down, a fen already
        {"1e5", "1e-9", "0.01"},
        {"0", "0.900000", "0"},           // a coupon took it all
        {"0.009", "1", "0"},              // below a fen without any discount
        {"0.009", "0.500000", "0"},
        {"10", "0", "0"},                 // no discount factor at all: not the centre's case
        {"-2", "0.900000", "-1.8"},       // below zero stays for the caller's clamp
        {"10", "abc", nullptr},
        {"", "0.9", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.money) + " x " + r.discount);
        EXPECT_EQ(show(channel_sdk::discountedMoney(r.money, r.discount)), r.expected ? r.expected : "(none)");
    }
}

// Texts of the kinds the centre computes with, and malformed ones from the same characters.
std::vector<Case> generatedCases() {
    std::mt19937 random(20261215);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += char('0' + pick(10));
        return s;
    };
    auto amount = [&]() -> std::string {
        switch (pick(8)) {
            case 0: return digits(1 + pick(6));
            case 1: return digits(1 + pick(6)) + "." + digits(2);
            case 2: return digits(1 + pick(3)) + "." + digits(1 + pick(4));
            case 3: {  // a discount as "%f" prints it
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%f", double(float(pick(1001)) / 1000.0f));
                return buffer;
            }
            case 4: return (pick(2) ? "-" : "+") + digits(1 + pick(4)) + "." + digits(pick(4));
            case 5: return digits(pick(3)) + "." + digits(1 + pick(3)) + (pick(2) ? "e" : "E") +
                           (pick(2) ? "-" : "") + std::to_string(pick(30));
            case 6: return digits(20 + pick(60)) + "." + digits(pick(40));
            default: {  // anything from the number alphabet, mostly not a number (at most five
                        // characters, so that an exponent stays within the type's bound)
                static const char alphabet[] = "0123456789.+-eE";
                std::string s;
                for (int i = 0, n = pick(6); i < n; ++i) s += alphabet[pick(sizeof alphabet - 1)];
                return s;
            }
        }
    };
    std::vector<Case> cases;
    for (int i = 0; i < 20000; ++i) {
        const int op = pick(20);
        cases.emplace_back(amount(), amount(), op == 0 ? "/" : op < 10 ? "-" : "*");
    }
    return cases;
}

TEST(DecimalNumber, CalculateMoneyMatchesPythonsDecimal) {
    const std::vector<Case> cases = generatedCases();
    port::Array list;
    for (const auto& [a, b, op] : cases) list.push_back(port::Value(port::Array{a, b, op}));
    TempDir dir("decimal-money");
    const std::string file = dir.file("cases.json");
    std::ofstream(file) << port::writeJson(port::Value(list)).value();

    int status = -1;
    const std::string out = runTool(pythonCommand() + " " + shellQuote(VELTO_DECIMAL_MONEY_PY) + " " +
                                        shellQuote(file) + " 2>&1",
                                    &status);
    ASSERT_EQ(status, 0) << out;
    const std::optional<port::Value> expected = port::parseJson(out);
    ASSERT_TRUE(expected && expected->isArray()) << out.substr(0, 400);
    ASSERT_EQ(expected->asArray().size(), cases.size());

    size_t numbers = 0, failures = 0;
    for (size_t i = 0; i < cases.size() && failures < 20; ++i) {
        const auto& [a, b, op] = cases[i];
        const port::Value& want = expected->asArray()[i];
        const std::string wanted = want.isNull() ? "(none)" : want.asString();
        const std::string got = show(calculateMoney(a, b, op));
        if (!want.isNull()) ++numbers;
        if (got != wanted) {
            ++failures;
            ADD_FAILURE() << "\"" << a << "\" " << op << " \"" << b << "\": " << got.substr(0, 80) << ", Python "
                          << wanted.substr(0, 80);
        }
    }
    // The generator must reach both sides: most cases are numbers, some are not.
    EXPECT_GT(numbers, cases.size() / 2);
    EXPECT_LT(numbers, cases.size());
}

TEST(PlatformCoinPrice, NamedCases) {
    const std::pair<const char*, int32_t> rows[] = {
        {"9.99", 100}, {"12.34", 124}, {"0.01", 1}, {"6.00", 60}, {"5.4", 54},  // 55 in double precision
        {"0.1", 1},                                                               // 2 in double precision
        {"0", 0},      {"12.0", 120},  {" 12", 120}, {"12abc", 120}, {"abc", 0}, {"", 0}, {"+-1", 0},
        {"-0.05", 0},  {"-1.25", -12}, {"1e50", 2147483647}, {"-1e50", -2147483647 - 1}, {"1e-50", 0},
        {"nan", 0},    {"inf", 2147483647},
        // beyond a double as well: still the most a price can say (or nothing, when tiny)
        {"1e400", 2147483647}, {"-1e400", -2147483647 - 1}, {"1e-400", 0},
    };
    for (const auto& [text, price] : rows) EXPECT_EQ(platformCoinPrice(text), price) << text;
}

TEST(PlatformCoinPrice, EqualsTheExactCeilingForEveryTwoPlaceAmountTo100000) {
    char text[32];
    size_t mismatches = 0;
    for (int64_t fen = 0; fen <= 10'000'000; ++fen) {
        const int n = std::snprintf(text, sizeof text, "%lld.%02lld", (long long)(fen / 100), (long long)(fen % 100));
        // Ten coins a yuan: fen / 10, any part of a coin rounded up.
        const int32_t exact = int32_t((fen + 9) / 10);
        const int32_t price = platformCoinPrice(std::string_view(text, size_t(n)));
        if (price != exact && ++mismatches <= 10) ADD_FAILURE() << text << ": " << price << ", exactly " << exact;
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace velto::test
