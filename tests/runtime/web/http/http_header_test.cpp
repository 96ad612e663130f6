// The header list: side-file text in and out, case-insensitive set/merge, the JSON form given to
// listeners, and the Cache-Control/Pragma reading the freshness decision rests on.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "runtime/web/http/http_header.h"

namespace velto {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the list in its stored order, so a comparison against it checks the order, the spelling
// of names and any duplicates, which lookups by name would hide.
Pairs pairsOf(const HttpResponseHeader& h) { return {h.begin(), h.end()}; }

TEST(HttpHeaderTest, ParsesSideFileLines) {
    struct Case {
        const char* text;
        Pairs expected;
    } cases[] = {
        {"A: 1\r\nB: 2\r\n", {{"A", "1"}, {"B", "2"}}},
        // The last line lacks its ending and is lost.
        {"A: 1\r\nB: 2", {{"A", "1"}}},
        // Blanks around name and value go; a line without ':' is dropped; empty lines skipped.
        {"  Name \t:  va lue \r\nno colon\r\n\r\nX:\r\n", {{"Name", "va lue"}, {"X", ""}}},
        // The character after '\r' is skipped whatever it is.
        {"A: 1\rxB: 2\r\n", {{"A", "1"}, {"B", "2"}}},
        // A value keeps later ':'s; a lone '\r' at the end ends the parse.
        {"Date: Mon, 01 Jan 2024 10:00:00 GMT\r", {{"Date", "Mon, 01 Jan 2024 10:00:00 GMT"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        HttpResponseHeader h;
        // A pair is put in first to show that parse replaces the list instead of adding to it: no
        // expected result holds "Old", and the empty text leaves an empty list.
        h.parseLine("Old: gone");
        h.parse(c.text);
        EXPECT_EQ(pairsOf(h), c.expected) << c.text;
    }
}

TEST(HttpHeaderTest, DuplicatesAreKeptAndTheFirstMatchAnswers) {
    HttpResponseHeader h;
    h.parse("Set-Cookie: a=1\r\nset-cookie: b=2\r\n");
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ(h.get("SET-COOKIE"), "a=1");
    // Names that differ only in case stay separate members in the JSON, while a lookup in any case
    // stops at the first pair.
    EXPECT_EQ(headersToJson(h), R"({"Set-Cookie":"a=1","set-cookie":"b=2"})");
    EXPECT_EQ(serializeHeaders(h), "Set-Cookie: a=1\r\nset-cookie: b=2\r\n");
}

TEST(HttpHeaderTest, SetReplacesAppendsAndRemoves) {
    HttpResponseHeader h;
    h.parse("Content-Type: text/html\r\nETag: \"x\"\r\nDate: d\r\n");
    h.set("CONTENT-TYPE", std::string_view("text/plain"));  // stored spelling kept
    h.set("X-New", std::string_view("1"));
    h.set("etag", std::nullopt);                             // later pairs move up
    h.set("Absent", std::nullopt);                           // nothing
    EXPECT_EQ(pairsOf(h), (Pairs{{"Content-Type", "text/plain"}, {"Date", "d"}, {"X-New", "1"}}));
    EXPECT_EQ(h.get("content-type", true), "text/plain");
    // A missing name reads as an empty string, just as a header stored with an empty value does,
    // so this result alone does not show that a header is absent.
    EXPECT_EQ(h.get("missing"), "");
}

TEST(HttpHeaderTest, MergeTakesTheNewValuesOverTheStoredOnes) {
    HttpResponseHeader stored, fresh;
    stored.parse("Date: old\r\nETag: \"1\"\r\nVelto-Save-Time: 10\r\n");
    fresh.parse("date: new\r\nX-A: 1\r\nx-a: 2\r\nVelto-Save-Time: 20\r\n");
    stored.merge(fresh);
    // "date" finds the stored "Date", which keeps its place and spelling and takes "new"; ETag has
    // no new value and stays. X-A is appended with "1", then "x-a" matches it and overwrites the
    // value with "2", so the merge folds duplicates that parse would keep.
    EXPECT_EQ(pairsOf(stored), (Pairs{{"Date", "new"}, {"ETag", "\"1\""},
                                      {"Velto-Save-Time", "20"}, {"X-A", "2"}}));
    stored.merge(stored);  // merging into itself changes nothing
    EXPECT_EQ(stored.size(), 4u);
}

TEST(HttpHeaderTest, SerializedTextParsesBackToTheSameList) {
    HttpResponseHeader h;
    h.set("Content-Type", std::string_view("text/html; charset=utf-8"));
    h.set("Link", std::string_view("<a:b>; rel=x"));
    h.set("Empty", std::string_view(""));
    HttpResponseHeader back;
    // The round trip depends on serializeHeaders ending the last line too, since parse drops an
    // unfinished one. The Link value holds a ':' and survives because the name ends at the first
    // one.
    back.parse(serializeHeaders(h));
    EXPECT_EQ(pairsOf(back), pairsOf(h));
    EXPECT_EQ(serializeHeaders(HttpResponseHeader()), "");
}

TEST(HttpHeaderTest, JsonIsEscapedAndAlwaysValid) {
    HttpResponseHeader h;
    h.set("Quote\"Name", std::string_view("a\"b\\c\x01"));
    h.set("Bytes", std::string_view("\xff\xfe ok \xc3\xa9"));  // not UTF-8, then é
    std::string json = headersToJson(h);
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    // This stops the test on a parse error, because the member lookups below need a valid object.
    ASSERT_FALSE(doc.HasParseError()) << json;
    EXPECT_STREQ(doc["Quote\"Name"].GetString(), "a\"b\\c\x01");
    // Each invalid byte becomes its own U+FFFD (EF BF BD), so two bad bytes give two replacements,
    // while the valid two-byte character passes unchanged.
    EXPECT_STREQ(doc["Bytes"].GetString(), "\xEF\xBF\xBD\xEF\xBF\xBD ok \xc3\xa9");
    EXPECT_EQ(headersToJson(HttpResponseHeader()), "{}");
}

// The flags add up: 1 is no-cache, 2 no-store, 16 max-age and 32 must-revalidate, so the first
// case is 16 + 32 = 48. Negative or empty ages read 0 but still set 16, too large ones stop at
// 2147483647, the last max-age wins, and unlisted directives such as s-maxage set nothing.
TEST(HttpHeaderTest, CacheControlDirectives) {
    struct Case {
        const char* text;
        uint32_t flags;
        uint32_t maxAge;
    } cases[] = {
        {"max-age=600, must-revalidate", 48, 600},
        {"MAX-AGE=-5", 16, 0},
        {"max-age", 0, 0},
        {"max-age=", 16, 0},
        {"max-age =5", 16, 0},  // '=' must follow the name directly
        {"max-age=99999999999", 16, 2147483647},
        {" no-store ", 2, 0},
        {"no-cache,no-store", 3, 0},
        {"private, public, s-maxage=5", 0, 0},
        {"max-age=10,max-age=20", 16, 20},
        {",,", 0, 0},
    };
    for (const auto& c : cases) {
        CacheControl cc;
        parseCacheControl(cc, c.text);
        EXPECT_EQ(cc.flags, c.flags) << c.text;
        EXPECT_EQ(cc.maxAge, c.maxAge) << c.text;
    }
    CacheControl none;
    // The third argument limits how much text is read: with length 0 the directive is not seen.
    parseCacheControl(none, "no-cache", 0);
    EXPECT_EQ(none.flags, 0u);
}

TEST(HttpHeaderTest, CacheControlOrPragmaFromTheList) {
    struct Case {
        const char* side;
        bool present;
        uint32_t flags;
    } cases[] = {
        {"Cache-Control: No-Store\r\n", true, 2},
        {"Pragma: No-Cache\r\n", true, 64},
        {"Pragma: something\r\n", true, 0},
        {"Cache-Control: max-age=5\r\nPragma: no-cache\r\n", true, 16},
        {"Date: x\r\n", false, 0},
    };
    for (const auto& c : cases) {
        HttpResponseHeader h;
        h.parse(c.side);
        CacheControl cc;
        EXPECT_EQ(getCacheControl(h, cc), c.present) << c.side;
        EXPECT_EQ(cc.flags, c.flags) << c.side;
    }
}

}  // namespace
}  // namespace velto
