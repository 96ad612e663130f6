#include "runtime/core/util/url_path.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/core/util/md5.h"

namespace velto {
namespace {

std::string show(const char* part) { return part ? std::string("'") + part + "'" : "null"; }

// The parts as one line, so that a failing row shows everything at once.
std::string parts(const UrlPath& u) {
    return show(u.scheme()) + " " + show(u.host()) + " " + show(u.path()) + " " + show(u.query()) + " " +
           show(u.fragment());
}

// toString plus the fragment, which toString never writes: the form RFC 3986 results use.
std::string withFragment(const UrlPath& u) {
    std::string s = u.toString();
    if (u.fragment()) s += std::string("#") + u.fragment();
    return s;
}

TEST(UrlPathTest, ParsesPartsAndNormalisesInPlace) {
    struct Case {
        const char* text;
        const char* expect;
    } cases[] = {
        // Scheme and host lower-cased (the host only after "@"), path case kept.
        {"HTTP://User:Pw@Example.COM:8080/A/B?Q=1#Frag", "'http' 'User:Pw@example.com:8080' 'A/B' 'Q=1' 'Frag'"},
        {" \t https://h/x", "'https' 'h' 'x' null null"},
        {"http://h/a/./b/../c", "'http' 'h' 'a/c' null null"},
        {"http://h/a/b/..", "'http' 'h' 'a/' null null"},
        {"http://h/a/.", "'http' 'h' 'a/' null null"},
        {"http://h/../x", "'http' 'h' 'x' null null"},
        {"http://h/a/../../..", "'http' 'h' '' null null"},
        {"http://h/a//b/../c", "'http' 'h' 'a//c' null null"},
        {"http://h//x", "'http' 'h' '/x' null null"},
        {"http://h", "'http' 'h' null null null"},
        {"http://h/", "'http' 'h' '' null null"},
        {"http://h?x/../y", "'http' 'h' null 'x/../y' null"},
        // "#" is cut first: a "?" after it belongs to the fragment.
        {"http://h/p#f?g", "'http' 'h' 'p' null 'f?g'"},
        {"http://h/p?q#f?g", "'http' 'h' 'p' 'q' 'f?g'"},
        {"http://h/p?", "'http' 'h' 'p' '' null"},
        {"file:///tmp/X", "'file' '' 'tmp/X' null null"},
        {"mailto:Some.One@Example.com", "'mailto' 'Some.One@example.com' null null null"},
        {"a1+b-c.d://x/y", "'a1+b-c.d' 'x' 'y' null null"},
        // Not URLs: every part null.
        {"1abc://x/y", "null null null null null"},
        {"a_b://x/y", "null null null null null"},
        {"://x/y", "null null null null null"},
        {"relative/path.png", "null null null null null"},
        {"", "null null null null null"},
    };
    for (const auto& c : cases) {
        UrlPath u(c.text);
        EXPECT_EQ(parts(u), c.expect) << c.text;
    }
}

TEST(UrlPathTest, ToStringAndRemoveLastComponent) {
    struct Case {
        const char* text;
        const char* str;
        const char* afterRemove;
    } cases[] = {
        {"HTTP://H/a/b.html?x#frag", "http://h/a/b.html?x", "http://h/a/?x"},
        {"http://h/a?", "http://h/a?", "http://h/?"},
        {"http://h", "http://h/", "http://h/"},
        {"http://h/file", "http://h/file", "http://h/"},
        {"http://h/dir/", "http://h/dir/", "http://h/dir/"},
        {"not a url", "/", "/"},
    };
    for (const auto& c : cases) {
        UrlPath u(c.text);
        EXPECT_EQ(u.toString(), c.str) << c.text;
        u.removeLastComponent();
        EXPECT_EQ(u.toString(), c.afterRemove) << c.text;
    }
    UrlPath noSlash("http://h/file");
    noSlash.removeLastComponent();
    EXPECT_EQ(noSlash.path(), nullptr);
}

TEST(UrlPathTest, CopiesAndReparsesKeepPartsValid) {
    auto original = std::make_unique<UrlPath>("HTTP://Host/a/../b?q#f");
    UrlPath copy = *original;
    original.reset();
    EXPECT_EQ(parts(copy), "'http' 'host' 'b' 'q' 'f'");
    copy.parse();  // the text was cut by the first parse; a second one starts from the original
    EXPECT_EQ(parts(copy), "'http' 'host' 'b' 'q' 'f'");
    copy.clear();
    EXPECT_EQ(parts(copy), "null null null null null");
    // C text: an embedded NUL ends it.
    UrlPath cut(std::string_view("http://h/a\0/../evil", 19));
    EXPECT_EQ(parts(cut), "'http' 'h' 'a' null null");
}

// RFC 3986 section 5.4 against base "http://a/b/c/d;p?q". `ours` equals the RFC's result except
// in the rows with a reason: toString always writes "://" and the "/" after the host, and a
// reference that does not start with "/" or a scheme always replaces the base's last path
// component and drops its query (so "", "?y" and "#s" lose "d;p").
TEST(UrlPathTest, ResolvesTheRfc3986Examples) {
    struct Case {
        const char* ref;
        const char* rfc;
        const char* ours;
        const char* why;
    } cases[] = {
        {"g:h", "g:h", "g://h/", "toString writes \"://\" and \"/\""},
        {"g", "http://a/b/c/g", nullptr, nullptr},
        {"./g", "http://a/b/c/g", nullptr, nullptr},
        {"g/", "http://a/b/c/g/", nullptr, nullptr},
        {"/g", "http://a/g", nullptr, nullptr},
        {"//g", "http://g", "http://g/", "toString always writes the \"/\" after the host"},
        {"?y", "http://a/b/c/d;p?y", "http://a/b/c/?y", "relative text replaces the last component"},
        {"g?y", "http://a/b/c/g?y", nullptr, nullptr},
        {"#s", "http://a/b/c/d;p?q#s", "http://a/b/c/#s", "relative text replaces the last component"},
        {"g#s", "http://a/b/c/g#s", nullptr, nullptr},
        {"g?y#s", "http://a/b/c/g?y#s", nullptr, nullptr},
        {";x", "http://a/b/c/;x", nullptr, nullptr},
        {"g;x", "http://a/b/c/g;x", nullptr, nullptr},
        {"g;x?y#s", "http://a/b/c/g;x?y#s", nullptr, nullptr},
        {"", "http://a/b/c/d;p?q", "http://a/b/c/", "relative text replaces the last component"},
        {".", "http://a/b/c/", nullptr, nullptr},
        {"./", "http://a/b/c/", nullptr, nullptr},
        {"..", "http://a/b/", nullptr, nullptr},
        {"../", "http://a/b/", nullptr, nullptr},
        {"../g", "http://a/b/g", nullptr, nullptr},
        {"../..", "http://a/", nullptr, nullptr},
        {"../../", "http://a/", nullptr, nullptr},
        {"../../g", "http://a/g", nullptr, nullptr},
        // Abnormal examples.
        {"../../../g", "http://a/g", nullptr, nullptr},
        {"../../../../g", "http://a/g", nullptr, nullptr},
        {"/./g", "http://a/g", nullptr, nullptr},
        {"/../g", "http://a/g", nullptr, nullptr},
        {"g.", "http://a/b/c/g.", nullptr, nullptr},
        {".g", "http://a/b/c/.g", nullptr, nullptr},
        {"g..", "http://a/b/c/g..", nullptr, nullptr},
        {"..g", "http://a/b/c/..g", nullptr, nullptr},
        {"./../g", "http://a/b/g", nullptr, nullptr},
        {"./g/.", "http://a/b/c/g/", nullptr, nullptr},
        {"g/./h", "http://a/b/c/g/h", nullptr, nullptr},
        {"g/../h", "http://a/b/c/h", nullptr, nullptr},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y", nullptr, nullptr},
        {"g;x=1/../y", "http://a/b/c/y", nullptr, nullptr},
        {"g?y/./x", "http://a/b/c/g?y/./x", nullptr, nullptr},
        {"g?y/../x", "http://a/b/c/g?y/../x", nullptr, nullptr},
        {"g#s/./x", "http://a/b/c/g#s/./x", nullptr, nullptr},
        {"g#s/../x", "http://a/b/c/g#s/../x", nullptr, nullptr},
        {"http:g", "http:g", "http://g/", "a reference with a scheme is taken whole"},
    };
    int divergences = 0;
    for (const auto& c : cases) {
        UrlPath r = UrlPath::resolve("http://a/b/c/d;p?q", c.ref);
        EXPECT_EQ(withFragment(r), c.ours ? c.ours : c.rfc) << "ref \"" << c.ref << "\"";
        if (c.ours) ++divergences;
    }
    EXPECT_EQ(divergences, 6);
}

TEST(UrlPathTest, ResolveEdgeCases) {
    // Leading white space of the reference is skipped; "//" keeps only the base's scheme.
    EXPECT_EQ(UrlPath::resolve("https://a/b/c.html", "  img/x.png").toString(), "https://a/b/img/x.png");
    EXPECT_EQ(UrlPath::resolve("https://a/b/c.html", "//cdn.Example.com/x").toString(),
              "https://cdn.example.com/x");
    EXPECT_EQ(UrlPath::resolve("https://a/b/c.html?v=1", "/root?x").toString(), "https://a/root?x");
    // A base that is not a URL gives an unresolved (scheme-less) result.
    UrlPath unresolved = UrlPath::resolve("games/index.html", "a.js");
    EXPECT_EQ(unresolved.scheme(), nullptr);
    // Climbing never goes above the path's start.
    EXPECT_EQ(UrlPath::resolve("http://a/b/", "../../../../etc/passwd").toString(), "http://a/etc/passwd");
}

TEST(UrlPathTest, CacheKeysFollowTheNamingScheme) {
    struct Case {
        const char* url;
        const char* full;
        const char* base;
    } cases[] = {
        {"http://Example.com", "http/example.com/#index", "http/example.com/#index"},
        {"http://h/a/b.png", "http/h/a/b.png", "http/h/a/b.png"},
        {"http://h/dir/", "http/h/dir/#index", "http/h/dir/#index"},
        {"http://h:8080/a", "http/h#0A8080/a", "http/h#0A8080/a"},
        {"http://h/a?x=1", "http/h/a#/x=1", "http/h/a"},
        {"http://h/a?", "http/h/a#/#null", "http/h/a"},
        {"http://h/?v=2", "http/h/#index#/v=2", "http/h/#index"},
        // A segment starting with a dot, a dot before "/", a last dot, a space inside a name.
        {"http://h/.hidden/x", "http/h/#0Ehidden/x", "http/h/#0Ehidden/x"},
        {"http://h/a./b", "http/h/a#0E/b", "http/h/a#0E/b"},
        {"http://h/a b/c d.", "http/h/a b/c d#0E", "http/h/a b/c d#0E"},
        {"http://h/ a", "http/h/#00a", "http/h/#00a"},
        // Empty segments stay visible as "#/".
        {"http://h/a//b", "http/h/a/#/b", "http/h/a/#/b"},
        {"http://h//a", "http/h/#/a", "http/h/#/a"},
        // Unsafe bytes keep only their low four bits; other bytes pass through.
        {"http://h/a*b|c\"d<e>f\\g", "http/h/a#0Ab#0Cc#02d#0Ce#0Ef#0Cg", "http/h/a#0Ab#0Cc#02d#0Ce#0Ef#0Cg"},
        {"http://h/\xE4\xB8\xAD.png", "http/h/\xE4\xB8\xAD.png", "http/h/\xE4\xB8\xAD.png"},
        // In a query "/" is escaped, and what follows it counts as a segment start.
        {"http://h/a?p=/.x", "http/h/a#/p=#0F#0Ex", "http/h/a"},
    };
    for (const auto& c : cases) {
        CachePath key = urlToCachePath(UrlPath(c.url));
        EXPECT_EQ(key.full, c.full) << c.url;
        EXPECT_EQ(key.base, c.base) << c.url;
    }

    // 31 bytes of query are escaped; from 32 on the key holds the query's MD5.
    std::string q31(31, 'q'), q32(32, 'q'), q40 = "session=0123456789abcdef0123456789abcdef";
    ASSERT_EQ(q40.size(), 40u);
    EXPECT_EQ(urlToCachePath(UrlPath("http://h/a?" + q31)).full, "http/h/a#/" + q31);
    EXPECT_EQ(urlToCachePath(UrlPath("http://h/a?" + q32)).full, "http/h/a#/" + md5Hex(q32));
    EXPECT_EQ(urlToCachePath(UrlPath("http://h/a?" + q40)).full, "http/h/a#/" + md5Hex(q40));
}

TEST(UrlPathTest, RareCharactersShareACacheName) {
    // Kept on purpose: preloaded files are named by this scheme outside the runtime.
    EXPECT_EQ(urlToCachePath(UrlPath("http://h/a:b")).full, urlToCachePath(UrlPath("http://h/a*b")).full);
}

TEST(UrlPathTest, NamedByEveryByteDistinctUrlsNeverShareANameNorAToolName) {
    auto own = [](const std::string& url) { return urlToCachePath(UrlPath(url), CacheNaming::kEveryByte); };
    // Escapes carry both hex digits; a '#' of the text is escaped, so none reads as our marks.
    EXPECT_EQ(own("http://h:8080/a*b|c\"d<e>f\\g").full, "http/h#%3A8080/a#%2Ab#%7Cc#%22d#%3Ce#%3Ef#%5Cg");
    EXPECT_EQ(own("http://h/a./.b?p=/.x").full, "http/h/a#%2E/#%2Eb#/p=#%2F#%2Ex");
    EXPECT_EQ(own("http://h/dir/?v=2").base, "http/h/dir/#index");
    // Pairs whose bytes share their low four bits: one name under the tools' scheme, two here.
    using P = std::pair<const char*, const char*>;
    for (const P& p : {P("http://h/a?x=a:b", "http://h/a?x=a*b"), P("http://h/a?d=1/2", "http://h/a?d=1?2"),
                       P("http://h/a?f=a|b", "http://h/a?f=a<b"), P("http://h/a?n=a\nb", "http://h/a?n=a:b"),
                       P("http://h/a:b", "http://h/a*b")}) {
        ASSERT_EQ(urlToCachePath(UrlPath(p.first)).full, urlToCachePath(UrlPath(p.second)).full) << p.first;
        EXPECT_NE(own(p.first).full, own(p.second).full) << p.first;
        // Nor is either one's name a name the tools' scheme gives any URL with an escape.
        EXPECT_NE(own(p.first).full, urlToCachePath(UrlPath(p.first)).full) << p.first;
    }
    // Without an escape both schemes agree.
    EXPECT_EQ(own("http://h/img/a.png?v=1").full, urlToCachePath(UrlPath("http://h/img/a.png?v=1")).full);
}

TEST(UrlPathTest, CachePathDirectory) {
    EXPECT_EQ(cachePathDirectory(urlToCachePath(UrlPath("http://h/a/b.png?x"))), "http/h/a/");
    EXPECT_EQ(cachePathDirectory(urlToCachePath(UrlPath("http://h"))), "http/h/");
    EXPECT_EQ(cachePathDirectory(CachePath{"x", "nofolder"}), "");
}

TEST(UrlPathTest, SmallPathHelpers) {
    struct Ext {
        const char* path;
        size_t pos;
    } exts[] = {{"a/b.png", 3}, {"a.d/b", 5}, {"noext", 5}, {".rc", 0}, {"a/b.tar.gz", 7}, {"", 0}};
    for (const auto& e : exts) EXPECT_EQ(getFileExtension(e.path), e.pos) << e.path;

    EXPECT_EQ(getFileName("a/b/c.js"), "c.js");
    EXPECT_EQ(getFileName("dir/"), "");
    EXPECT_EQ(getFileName("name.js"), "");

    EXPECT_TRUE(isHttpUrl("HTTPS://x"));
    EXPECT_TRUE(isHttpUrl("http://"));
    EXPECT_FALSE(isHttpUrl("http:/x"));
    EXPECT_FALSE(isHttpUrl("ftp://x"));
    EXPECT_FALSE(isHttpUrl("  http://x"));

    EXPECT_TRUE(startsWith("abc", ""));
    EXPECT_TRUE(startsWith("abc", "ab"));
    EXPECT_FALSE(startsWith("ab", "abc"));

    std::string q = "SELECT";
    appendIfNotEmpty(q, " WHERE ", "");
    appendIfNotEmpty(q, " LIMIT ", "5");
    EXPECT_EQ(q, "SELECT LIMIT 5");
}

}  // namespace
}  // namespace velto
