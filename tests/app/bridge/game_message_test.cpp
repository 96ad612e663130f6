// The game's message JSON as the bridges read it: objects only, bounded nesting, fields as text
// (numbers in decimal, other types missing), amounts as their integer part, and log forms that
// hide the secrets.
#include "app/bridge/game_message.h"

#include <gtest/gtest.h>

#include <string>

namespace velto::test {
namespace {

using app::messageInteger;
using app::messageText;
using app::parseGameMessage;

TEST(GameMessage, OnlyObjectsWithinTheNestingLimitAreRead) {
    EXPECT_TRUE(parseGameMessage("not json").isNull());
    EXPECT_TRUE(parseGameMessage("[1,2]").isNull());
    EXPECT_TRUE(parseGameMessage("").isNull());
    EXPECT_TRUE(parseGameMessage(std::string(100000, '[')).isNull());  // no recursion to exhaust the stack
    std::string deep = "{\"a\":" + std::string(70, '[') + std::string(70, ']') + "}";
    EXPECT_TRUE(parseGameMessage(deep).isNull());
    std::string fine = "{\"a\":" + std::string(20, '[') + std::string(20, ']') + "}";
    EXPECT_TRUE(parseGameMessage(fine).isDictionary());
}

TEST(GameMessage, FieldsAndAmounts) {
    const port::Value m = parseGameMessage(
        R"({"n":6,"t":"6","f":"6.9","r":6.9,"neg":-2.5,"word":"abc","b":true,"huge":1e300,"sp":"  12",)"
        R"("exp":"7e2","o":{"x":1},"id":42,"half":2.5})");
    struct Case {
        const char* key;
        int64_t amount;
    } amounts[] = {{"n", 6},    {"t", 6},    {"f", 6},     {"r", 6},   {"neg", -2},  {"word", 0}, {"b", 0},
                   {"huge", 0}, {"sp", 12},  {"exp", 7},   {"o", 0},   {"missing", 0}};
    for (const Case& c : amounts) EXPECT_EQ(messageInteger(m, c.key), c.amount) << c.key;
    EXPECT_EQ(messageText(m, "id"), "42");
    EXPECT_EQ(messageText(m, "half"), "2.5");
    EXPECT_EQ(messageText(m, "t"), "6");
    EXPECT_EQ(messageText(m, "o"), std::nullopt);
    EXPECT_EQ(messageText(m, "b"), std::nullopt);
    EXPECT_EQ(messageText(m, "missing"), std::nullopt);
}

TEST(GameMessage, LogFormHidesSecretsAtAnyDepth) {
    const port::Value m = parseGameMessage(
        R"({"userId":"u1","sessionId":"T0K3N","inner":{"sign":"S1GN","token":"x","session_id":"y","product_code":"z"}})");
    EXPECT_EQ(app::describeForLog(m),
              R"({"inner":{"product_code":"***","session_id":"***","sign":"***","token":"***"},"sessionId":"***","userId":"u1"})");
}

}  // namespace
}  // namespace velto::test
