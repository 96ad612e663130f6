// The velto_native rows as scripts call them: the table's order, conversions of missing and odd
// arguments, the answers of the rows with their own operation, and the empty answers of rows
// whose service comes later; no row throws.
#include <gtest/gtest.h>

#include "runtime/context/native_table.h"
#include "runtime/context/runtime_services.h"
#include "runtime/core/option_keys.h"
#include "runtime/core/runtime_options.h"
#include "runtime/render/text/font_cache.h"
#include "tests/support/adapter_fixture.h"

namespace velto::test {
namespace {

using Texts = std::vector<std::string>;

class NativeTableTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        start(0);
        log.clear();
    }
};

TEST_F(NativeTableTest, TheRowsComeFirstAndInTheirOrder) {
    const JsFunctionEntry* rows = NativeTable::rows();
    std::string names;
    for (size_t i = 0; i < NativeTable::kRowCount; ++i) names += std::string(i ? "," : "") + rows[i].name;
    EXPECT_EQ(js("Object.keys(velto_native).slice(0, 85).join(',')"), names);
    // A few fixed places of the table.
    const std::pair<size_t, const char*> anchors[] = {{0, "getUserAgent"}, {20, "btoa_atob"}, {42, "loadResource"},
                                                      {47, "addTimer"}, {61, "capability"}, {84, "getTextHeight"}};
    for (const auto& [index, name] : anchors) EXPECT_STREQ(rows[index].name, name);
}

TEST_F(NativeTableTest, RowsAnswerScriptsAsTheTableSays) {
    RuntimeOptions::set("present", "yes");
    const std::pair<const char*, const char*> cases[] = {
        {"velto_native.getOption('missing') === null", "true"},
        {"velto_native.getOption('present')", "yes"},
        {"velto_native.getVersion()", "1.1.2"},
        {"[velto_native.capability('Promise'), velto_native.capability('promise'), velto_native.capability()]", "true,false,false"},
        {"velto_native.btoa_atob('\\u00e9', true)", "6Q=="},
        {"velto_native.btoa_atob('6Q==', false) === '\\u00e9'", "true"},
        {"velto_native.btoa_atob('\\u20ac', true)", ""},
        {"velto_native.btoa_atob('', false)", ""},
        {"btoa('hello') + ' ' + atob('aGVsbG8=')", "aGVsbG8= hello"},
        {"velto_native.loadResource('a', 'b', 'c')", "undefined"},
        {"velto_native.httpRequest('http://x/')", "-1"},
        {"velto_native.getNetworkType()", ""},
        {"velto_native.localStorageGetItem('k') === null", "true"},
        {"velto_native.getContext({}, 1, 7) === null", "true"},
        {"velto_native.nrLocalToGlobal(1, 2, 3)", "0,0"},
        {"typeof velto_native.performanceNow()", "number"},
        {"velto_native.loglevel('DEBUG')", "undefined"},
        // Missing and odd arguments convert; a throwing conversion stays inside the row.
        {"velto_native.addTimer(function () {}, { valueOf: function () { throw new Error('no'); } }) > 0", "true"},
        {"velto_native.log()", "undefined"},
        {"typeof getSystemInfo()", "object"},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(js(expression), expected) << expression;
    EXPECT_EQ(log.texts("ERROR"), Texts{"VeltoNative::getNetworkType"});
}

TEST_F(NativeTableTest, GetTextHeightIsTheLineHeightOfTheFont) {
    auto height = [](const std::string& family, float size, bool bold, bool italic) {
        FontFace face;
        face.setFamilyOrPath(family, nullptr);
        return face.textHeight(bold, italic, size);
    };
    const struct {
        const char* call;
        float expected;
    } cases[] = {
        // DejaVu Sans, the default family: (ascent 1901 + descent 483) / 2048 of the size.
        {"velto_native.getTextHeight('', 'the text takes no part', 20, false, false)", 20 * 2384 / 2048.0f},
        {"velto_native.getTextHeight('', '', 20, false, false)", 20 * 2384 / 2048.0f},
        {"velto_native.getTextHeight('Arial', 'x', 32, true, true)", height("Arial", 32, true, true)},
        {"velto_native.getTextHeight('simsun', 'x', 16, false, false)", height("Songti SC", 16, false, false)},
    };
    for (const auto& c : cases) EXPECT_NEAR(std::stod(js(c.call)), c.expected, 1e-3) << c.call;
    EXPECT_GT(height("simsun", 16, false, false), height("", 16, false, false));  // the Noto CJK face is taller
    // Missing arguments: a number all the same.
    EXPECT_EQ(js("isFinite(velto_native.getTextHeight())"), "true");
    // The product's player stop empties the font cache.
    ASSERT_GT(FontCache::size(), 0u);
    RuntimeServices::standard().clearFontCaches();
    EXPECT_EQ(FontCache::size(), 0u);
}

TEST_F(NativeTableTest, ScriptLogLevelsAndReload) {
    evaluate("velto_native.log(0, 'd'); velto_native.log(3, 'e'); velto_native.log(7, 'x'); velto_native.log(-1, 'y');");
    EXPECT_EQ(log.texts("JS:DEBUG"), Texts{"d"});
    EXPECT_EQ(log.texts("JS:ERROR"), Texts{"e"});
    EXPECT_EQ(log.lines().size(), 2u) << testing::PrintToString(log.lines());

    RuntimeOptions::set(option_keys::kEntry, "http://a/index.html");
    evaluate("velto_native.reload('')");
    EXPECT_TRUE(ctx->reloadRequested());
    EXPECT_EQ(RuntimeOptions::get(option_keys::kEntry, ""), "http://a/index.html");
    evaluate("velto_native.reload('http://b/index.html')");
    EXPECT_EQ(RuntimeOptions::get(option_keys::kEntry, ""), "http://b/index.html");
}

TEST(NativeTableText, Latin1Base64) {
    const struct {
        std::string text;
        bool encode;
        std::string expected;
    } cases[] = {
        {"\xC3\xA9", true, "6Q=="},            // U+00E9 is the one byte 0xE9
        {"6Q==", false, "\xC3\xA9"},           // and comes back as its two UTF-8 bytes
        {"\xE2\x82\xAC", true, ""},            // U+20AC refuses the whole text
        {"a\xF0\x9F\x98\x80", true, ""},       // so does anything past U+FFFF
        {"\xC3", true, ""},                    // a cut sequence
        {"AAEC/w==", false, std::string("\x00\x01\x02\xC3\xBF", 5)},
        {"", true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NativeTable::base64Latin1(c.text, c.encode), c.expected) << c.text;
}

}  // namespace
}  // namespace velto::test
