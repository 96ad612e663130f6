// The request dictionary setters, the log form of dictionaries and lists (secrets hidden at any
// depth), and the device model names.
#include "channel_sdk/api/dictionary_fields.h"

#include <gtest/gtest.h>

#include "channel_sdk/api/deveice_platform.h"
#include "port/device/device_profile.h"

namespace velto::test {
namespace {

namespace hf = channel_sdk::http_fields;
namespace ld = channel_sdk::log_description;
using Setter = void (*)(port::Dictionary&, const std::optional<port::Value>&, std::string_view);

// One row of the setter table: the setter under test and what "k" must hold after an absent value
// is written over an earlier one.
struct SetterCase {
    const char* name;
    Setter setter;
    port::Value absentBecomes;  // for OPField: the earlier value stays
};

// Every setter goes through the same steps on one dictionary, each step overwriting the result of
// the last. Only the absent value is treated differently per setter; a present 7 or empty text
// must come back unchanged from all four.
TEST(DictionaryFieldsTest, AbsentValuesBecomeWhatEachSetterSays) {
    const SetterCase cases[] = {
        {"Field", hf::setObjectForField, port::Value("")},
        {"FKField", hf::setObjectForFKField, port::Value()},
        {"TMField", hf::setObjectForTMField, port::Value(0)},
        {"OPField", hf::setObjectForOPField, port::Value("earlier")},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The key starts out filled, so a setter that writes a default can be told apart from one
        // that leaves the entry alone.
        port::Dictionary d{{"k", "earlier"}};
        c.setter(d, std::nullopt, "k");
        EXPECT_EQ(d.at("k"), c.absentBecomes);
        c.setter(d, port::Value(7), "k");
        EXPECT_EQ(d.at("k"), port::Value(7));
        // A present null or empty text is stored as it is.
        c.setter(d, port::Value(""), "k");
        EXPECT_EQ(d.at("k"), port::Value(""));
        port::Dictionary fresh;
        c.setter(fresh, std::nullopt, "new");
        // With no earlier value to keep, OPField must not create the key. FKField stores a null,
        // yet the key exists, so its count is 1 like the others.
        EXPECT_EQ(fresh.count("new"), c.setter == hf::setObjectForOPField ? 0u : 1u);
    }
    port::Dictionary d;
    // The argument is an optional string here, a form the table's function pointers do not
    // exercise.
    hf::setObjectForField(d, std::optional<std::string>("text"), "t");
    EXPECT_EQ(d.at("t"), port::Value("text"));
}

// Pins the exact text, separators included: entries end in a comma and newline except the last,
// and text is written without quotes, so the comma inside "x, y" looks the same as a separator.
// The number 1, the text "1" and true all print as 1.
TEST(DictionaryFieldsTest, LogFormOfDictionariesAndLists) {
    EXPECT_EQ(ld::logDescription(port::Dictionary{{"a", 1}, {"b", "x, y"}}), "{\n\ta : 1,\n\tb : x, y\n}");
    EXPECT_EQ(ld::logDescription(port::Dictionary{}), "{\n}");
    EXPECT_EQ(ld::logDescription(port::Array{}), "[\n]");
    EXPECT_EQ(ld::logDescription(port::Array{"1", 2, true, port::Value()}), "[\n\t1,\n\t2,\n\t1,\n\t<null>\n]");
    // A nested container's text is inserted as it stands, without deeper indentation: the inner
    // items keep a single tab and the inner closing bracket has none.
    EXPECT_EQ(ld::logDescription(port::Dictionary{{"list", port::Array{1, 2}}, {"z", port::Dictionary{}}}),
              "{\n\tlist : [\n\t1,\n\t2\n],\n\tz : {\n}\n}");
    // Binary data shows only its length, never its bytes.
    EXPECT_EQ(ld::logDescription(port::Array{port::Data{1, 2, 3}, 0.5}), "[\n\t{length = 3},\n\t0.5\n]");
}

// Each secret carries its own marker, so a leak can be found by plain search. S10 sits in a
// dictionary inside a list, and S11 lies one level below "token", so a secret key must hide a
// whole container and not just a text value.
TEST(DictionaryFieldsTest, LogFormHidesSecretsAtAnyDepth) {
    const port::Dictionary reply{
        {"passWord", "S1"}, {"pwd", "S2"}, {"loginToken", "S3"}, {"tk", "S4"}, {"sid", "S5"}, {"sign", "S6"},
        {"appkey", "S7"}, {"idcard", "S8"}, {"p", "S9"}, {"username", "visible"},
        {"data", port::Array{port::Dictionary{{"Password", "S10"}, {"token", port::Dictionary{{"x", "S11"}}}}}},
    };
    const std::string_view extra[] = {"p"};
    const std::string text = ld::logDescription(reply, extra);
    // The search for S1 also matches S10 and S11, so a leak of any of the three already fails the
    // first round.
    for (int i = 1; i <= 11; ++i) EXPECT_EQ(text.find("S" + std::to_string(i)), std::string::npos) << text;
    EXPECT_NE(text.find("username : visible"), std::string::npos) << text;
    EXPECT_NE(ld::logDescription(reply).find("S9"), std::string::npos);  // "p" is secret only when named
    EXPECT_FALSE(ld::isSecretKey("username"));
    EXPECT_FALSE(ld::isSecretKey("isRz"));
    EXPECT_TRUE(ld::isSecretKey("QN_pwd"));
}

// Unlisted identifiers come back unchanged, as "iPhone14,7" does, and empty stays empty.
// "iPhone30,1" is expected to give "iPhone 4", so the iPhone3 family is not matched on the whole
// identifier, while "iPhone4,2" shows that iPhone4 is not matched that loosely.
TEST(DeveicePlatformTest, MachineIdentifiersToModelNames) {
    const std::pair<const char*, const char*> table[] = {
        {"iPhone3,1", "iPhone 4"},       {"iPhone3,3", "iPhone 4"},     {"iPhone4,1", "iPhone 4S"},
        {"iPhone5,1", "iPhone 5"},       {"iPhone5,2", "iPhone 5"},     {"iPhone5,3", "iPhone 5C"},
        {"iPhone5,4", "iPhone 5C"},      {"iPhone6,2", "iPhone 5S"},    {"iPhone7,1", "iPhone 6 Plus"},
        {"iPhone7,2", "iPhone 6"},       {"i386", "Simulator"},         {"x86_64", "Simulator"},
        {"iPhone4,2", "iPhone4,2"},      {"iPhone14,7", "iPhone14,7"},  {"iPhone30,1", "iPhone 4"},
        {"", ""},
    };
    for (const auto& [machine, name] : table) EXPECT_EQ(channel_sdk::DeveicePlatform::platform(machine), name) << machine;
    port::DeviceProfile profile;
    profile.machine = "iPhone7,2";
    // The call without an argument takes the machine from the profile in force, so this object has
    // to be alive when it runs.
    port::ScopedDeviceProfile scoped(profile);
    EXPECT_EQ(channel_sdk::DeveicePlatform::platform(), "iPhone 6");
}

}  // namespace
}  // namespace velto::test
