// URL text helpers and the header-bearing value types of the URL session.
#include <gtest/gtest.h>

#include "port/net/url_internal.h"
#include "port/net/url_session.h"

namespace velto::port {
namespace {

// A '%' survives only when two hex digits follow it, so "%zz%4" becomes "%25zz%254": "zz" is not
// hex and "%4" is one digit short. Escaping CR and LF keeps text inside a URL from ending the
// request line and starting a header.
TEST(EscapeRequestUrl, EscapesWhatCannotBeSentAndKeepsExistingEscapes) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://h/a b", "http://h/a%20b"},
        {"http://h/a%20b", "http://h/a%20b"},          // already encoded: fetched as given
        {"http://h/100%", "http://h/100%25"},          // a lone '%' is no escape
        {"http://h/%zz%4", "http://h/%25zz%254"},
        {"http://h/p?q=a b&r=<x>", "http://h/p?q=a%20b&r=%3Cx%3E"},
        {"http://h/p#frag ment", "http://h/p"},        // the fragment is never sent
        {"http://h/\xc3\xa9", "http://h/%C3%A9"},
        {"http://h/a\r\nX: y", "http://h/a%0D%0AX:%20y"},
        {"http://[::1]:80/{}|^`\\\"", "http://[::1]:80/%7B%7D%7C%5E%60%5C%22"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeRequestUrl(c.in), c.out) << c.in;
}

// An empty result means refusal, whether the base or the resolved target is unusable. For "../d?y"
// against "/a/b/c", the last segment "c" is dropped, ".." removes "b", and "/a/d?y" remains.
// Results come back already escaped, as "b c" shows.
TEST(ResolveUrl, ResolvesReferencesAgainstTheBase) {
    struct Case {
        const char* base;
        const char* ref;
        const char* out;
    } cases[] = {
        {"http://h:8/a/b/c?x=1", "d", "http://h:8/a/b/d"},
        {"http://h/a/b/c", "../d?y", "http://h/a/d?y"},
        {"http://h/a/b/c", "/root", "http://h/root"},
        {"http://h/a/b/c", "//other/p", "http://other/p"},
        {"https://h/a", "http://x/y", "http://x/y"},
        {"http://h/a", "?q=1", "http://h/a?q=1"},
        {"http://h/a", "b c", "http://h/b%20c"},
        {"http://h/a", "ftp://x/y", ""},               // only http(s) targets
        {"not a url", "x", ""},
        {"ftp://h/a", "b", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveUrl(c.base, c.ref), c.out) << c.base << " + " << c.ref;
}

TEST(UrlRequest, SetValueReplacesEveryValueOfANameAndAddValueKeepsThem) {
    UrlRequest r("http://h/");
    r.addValue("X-A", "1");
    r.addValue("x-a", "2");
    r.addValue("B", "b");
    EXPECT_EQ(r.value("X-a"), "1");
    r.setValue("X-A", "3");
    ASSERT_EQ(r.headers.size(), 2u);
    // The replacement takes the first match's place ahead of "B" instead of being appended.
    EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"X-A", "3"}));
    // An empty value removes the header, again ignoring case, which leaves only "X-A".
    r.setValue("b", "");
    EXPECT_EQ(r.headers.size(), 1u);
    r.setValue("absent", "");
    EXPECT_EQ(r.headers.size(), 1u);
}

// The joined form keeps the first spelling and position of a repeated name, and a header with an
// empty value still appears.
TEST(UrlResponse, KeepsDuplicatesAndJoinsThemInTheDictionaryForm) {
    UrlResponse r;
    r.headerFields = {{"Set-Cookie", "a=1"}, {"X-Y", "z"}, {"set-cookie", "b=2"}, {"Vary", ""}};
    EXPECT_EQ(r.value("SET-COOKIE"), "a=1");
    EXPECT_EQ(r.values("set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(r.allHeaderFields(), (HttpHeaderFields{{"Set-Cookie", "a=1, b=2"}, {"X-Y", "z"}, {"Vary", ""}}));
}

TEST(HeadParser, ReadsTheFinalHeadAfterInterimOnes) {
    net_detail::HeadParser p;
    using R = net_detail::HeadParser::Result;
    EXPECT_EQ(p.feed("HTTP/1.1 100 Continue\r\n"), R::Continue);
    EXPECT_EQ(p.feed("X-Interim: 1\r\n"), R::Continue);
    // The blank line closing a 1xx head yields Continue, and that head's fields must not leak into
    // the final ones.
    EXPECT_EQ(p.feed("\r\n"), R::Continue);
    EXPECT_EQ(p.feed("HTTP/1.1 206 Partial Content\r\n"), R::Continue);
    // Leading blanks directly after the status line do not make this a continuation; the tab line
    // below, which follows a field, is folded into it with one space.
    EXPECT_EQ(p.feed("  Content-Range :  bytes 5-9/10 \r\n"), R::Continue);
    EXPECT_EQ(p.feed("X-Folded: a\r\n"), R::Continue);
    EXPECT_EQ(p.feed("\t b\r\n"), R::Continue);
    EXPECT_EQ(p.feed("no colon here\r\n"), R::Continue);
    EXPECT_EQ(p.feed("X-Dup: 1\r\n"), R::Continue);
    EXPECT_EQ(p.feed("x-dup: 2\r\n"), R::Continue);
    EXPECT_EQ(p.feed("\r\n"), R::HeadComplete);
    // Once the head is complete, further lines change neither status nor fields.
    EXPECT_EQ(p.feed("Trailer: ignored\r\n"), R::Continue);
    EXPECT_EQ(p.status(), 206);
    EXPECT_EQ(p.fields(), (HttpHeaderFields{{"Content-Range", "bytes 5-9/10"},
                                            {"X-Folded", "a b"},
                                            {"X-Dup", "1"},
                                            {"x-dup", "2"}}));
}

TEST(HeadParser, RefusesAnEndlessHead) {
    net_detail::HeadParser p;
    p.feed("HTTP/1.1 200 OK\r\n");
    const std::string line = "X: " + std::string(8000, 'a') + "\r\n";
    net_detail::HeadParser::Result r = net_detail::HeadParser::Result::Continue;
    // Each line is 8005 bytes, so the bound allows about 8 MB and ends the test even if the parser
    // never refuses.
    for (int i = 0; i < 1000 && r == net_detail::HeadParser::Result::Continue; ++i) r = p.feed(line);
    EXPECT_EQ(r, net_detail::HeadParser::Result::TooLarge);
}

}  // namespace
}  // namespace velto::port
