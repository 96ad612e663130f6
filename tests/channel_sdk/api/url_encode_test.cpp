// The SDK's text utilities: RFC 1321 vectors, hex text, URL escapes and the web-page query checked
// against Python's hashlib and urllib, the validators as tables, time stamps and order numbers on
// the virtual clock, and the resource-bundle paths.
#include "channel_sdk/api/url_encode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "port/dispatch/clock.h"
#include "tests/channel_sdk/api/state_test_util.h"
#include "tests/support/file_io.h"
#include "tests/support/real_time_bound.h"
#include "tests/support/required_tool.h"
#include "tests/support/work_cost.h"

namespace velto::test {
namespace {

namespace ue = channel_sdk::url_encode;
using namespace std::chrono_literals;

// A run that prints anything but "1" and a newline counts as no Python, so the callers can tell a
// usable interpreter from a missing one before they rely on its output.
bool havePython() { return runTool(pythonCommand() + " -c 'print(1)'") == "1\n"; }

// 2024-01-01 00:00:00 UTC plus the given milliseconds.
std::chrono::system_clock::time_point at(int64_t ms) {
    // The constant is midnight in milliseconds since the Unix epoch, so at(600) is 1704067200.6
    // seconds. It is held in 64 bits because the figure does not fit in 32.
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(int64_t(1704067200000) + ms));
}

TEST(UrlEncodeTest, Md5OfTheRfc1321Suite) {
    // The lengths matter as well as the texts. MD5 works on 64-byte blocks and appends at least 9
    // bytes of padding and length: the 62-byte text fits one block but its padding spills into a
    // second (62 + 9 = 71), and the 80 digits fill more than one block by themselves.
    const std::pair<const char*, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : vectors) EXPECT_EQ(ue::md5String(text), digest) << text;
    // UTF-8 bytes, as Python hashes them.
    if (havePython()) {
        // Python's print ends its line with a newline, so one is added to the digest before
        // comparing.
        EXPECT_EQ(ue::md5String("中文😀") + "\n",
                  runPython("import hashlib,sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest())", {"中文😀"}));
    }
}

TEST(UrlEncodeTest, HexTextOfBytes) {
    // The values show that a byte below 0x10 keeps its leading zero, that 0xff stays two digits,
    // and that letters come out in lower case.
    const uint8_t bytes[] = {0x00, 0xff, 0x10, 0xa5};
    EXPECT_EQ(ue::stringFromBytes(bytes, 4), "00ff10a5");
    EXPECT_EQ(ue::stringFromBytes(bytes, 0), "");
    // The length is signed; a negative one gives empty text just as zero does, and no byte is
    // read.
    EXPECT_EQ(ue::stringFromBytes(bytes, -1), "");
}

TEST(UrlEncodeTest, UrlEscapesMatchPythonOverGb18030) {
    VELTO_REQUIRE_TOOL(havePython(), "python3", "the escapes are checked against Python's codecs");
    // The last text needs an explicit length, since building it from the bare literal would stop
    // at the first NUL. The count of 13 is the 12 written characters plus the literal's own
    // terminator, so the text also ends in a NUL.
    const std::vector<std::string> texts = {
        "plain-Text_1.2",
        " :/?#[]@!$&'()*+,;=\"<>%{}|\\^~`",  // the 30 listed characters
        "a&b=c",
        "中文 用户",
        "emoji 😀 é",
        std::string("nul\0tab\tend\x7f", 13),
    };
    // Every byte of the GB 18030 form but letters, digits, "-", "." and "_" escaped in upper case.
    const std::string script = R"(
import sys
safe = b'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._'
for t in sys.argv[1:]:
    t = t.replace('\\0', '\0')
    print(''.join(chr(b) if b in safe else '%%%02X' % b for b in t.encode('gb18030')))
)";
    std::vector<std::string> args;
    std::string expected;
    for (const std::string& t : texts) {
        std::string arg;
        // A command-line argument cannot hold a NUL, so each one travels as a backslash and a
        // zero, which the script turns back. A new text that really contains that pair would be
        // changed on the way.
        for (char c : t) arg += c == '\0' ? std::string("\\0") : std::string(1, c);
        args.push_back(arg);
        // One newline per text matches the script's one print per argument, so a single run checks
        // the whole list.
        expected += ue::URLEncodedString(t) + "\n";
    }
    EXPECT_EQ(expected, runPython(script, args));
    // The same 30 characters against a written-out answer, which does not depend on the script. A
    // space becomes %20 and not "+", and "~" is escaped too.
    EXPECT_EQ(ue::URLEncodedString(" :/?#[]@!$&'()*+,;=\"<>%{}|\\^~`"),
              "%20%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60");
    // Bytes that are not UTF-8 are read as U+FFFD (GB 18030 84 31 A4 37).
    EXPECT_EQ(ue::URLEncodedString("a\xff"), "a%841%A47");
}

TEST(UrlEncodeTest, WhitespaceTestsAndTrims) {
    EXPECT_TRUE(ue::isEmptyOrWhitespace(""));
    EXPECT_TRUE(ue::isEmptyOrWhitespace(" \t "));
    EXPECT_TRUE(ue::isEmptyOrWhitespace("\u3000\u00a0"));  // ideographic and no-break spaces
    EXPECT_FALSE(ue::isEmptyOrWhitespace(" a "));
    // A newline does not count as whitespace here, though a tab does; the same split separates the
    // two trim functions below.
    EXPECT_FALSE(ue::isEmptyOrWhitespace("\n"));
    EXPECT_EQ(ue::trimmedWhitespaceString(" \t a b \t"), "a b");
    // The outermost characters are newlines, so this trim stops at once and the spaces inside them
    // stay as well.
    EXPECT_EQ(ue::trimmedWhitespaceString("\n a \n"), "\n a \n");
    // Only the ends are cut: the ideographic space goes, while the plain space between the two
    // characters stays.
    EXPECT_EQ(ue::trimmedWhitespaceAndNewlineString("\r\n\t 中 文\u3000\n"), "中 文");
    EXPECT_EQ(ue::trimmedWhitespaceAndNewlineString(" \n "), "");
}

struct Verdict {
    std::string text;
    bool expected;
};

// The validators are passed as plain function pointers, so each must keep exactly this signature.
// The name only labels failures, and EXPECT lets the remaining rows run after a mismatch.
void expectVerdicts(const char* name, bool (*test)(std::string_view), const std::vector<Verdict>& cases) {
    for (const Verdict& v : cases) EXPECT_EQ(test(v.text), v.expected) << name << "(\"" << v.text << "\")";
}

TEST(UrlEncodeTest, Validators) {
    // Eleven digits are not enough for a mobile number: the prefixes 154 and 170 are refused. With
    // the area code 0755, seven or eight more digits pass and six do not. The trailing space shows
    // that the whole text has to match.
    expectVerdicts("isTelephone", ue::isTelephone,
                   {{"13800138000", true}, {"15912345678", true}, {"18612345678", true}, {"13412345678", true},
                    {"18012345678", true}, {"15412345678", false}, {"17012345678", false}, {"1380013800", false},
                    {"138001380001", false}, {"13800138000 ", false}, {"+8613800138000", false},
                    {"01012345678", true}, {"0755123456", false}, {"07551234567", true}, {"075512345678", true},
                    {"0551234567890", false}, {"", false}});
    // A quoted local part may hold "!" but no space, an address literal has its octets checked
    // (256 fails), and a plain domain needs a dot.
    expectVerdicts("isEmail", ue::isEmail,
                   {{"user@example.com", true}, {"User.Name+tag@Example.COM", true}, {"a@b.co", true},
                    {"a..b@example.com", false}, {".a@example.com", false}, {"a@b", false},
                    {"a @b.com", false}, {"\"quoted!name\"@example.com", true},
                    {"\"quoted name\"@example.com", false}, {"a@[192.168.0.1]", true},
                    {"a@[256.1.1.1]", false}, {"a@-b.com", false}, {"用户@example.com", false},
                    {"\xe2\x84\xaa@example.com", true},  // KELVIN SIGN lower-cases to "k"
                    {"", false}});
    // True means letters and digits mixed within the length limits: 6 and 20 characters pass, 4
    // and 21 fail. Other characters may stand beside them, but a newline may not.
    expectVerdicts("isWeakPswd", ue::isWeakPswd,
                   {{"abc123", true}, {"a1b2c3d4e5f6g7h8i9j0", true}, {"a1b2c3d4e5f6g7h8i9j0k", false},
                    {"abcdef", false}, {"123456", false}, {"ab12", false}, {"密码密码a1", true},
                    {"abc12\n3", false}, {"", false}});
    // This is a test of shape only: a leading letter, "://" and no space. Nothing need follow the
    // slashes, and the scheme may hold "[", "^" and "_", which lie between "Z" and "a" in ASCII.
    expectVerdicts("isURL", ue::isURL,
                   {{"http://example.com/a?b=c", true}, {"a[_^://x", true}, {"HTTPS://", true},
                    {"http://a b", false}, {"://x", false}, {"1http://x", false}, {"http:/x", false},
                    {"", false}});
    // Only the characters are checked, not their arrangement, so "." and "1.2.3" pass. A caller
    // cannot take true to mean that the text parses as a number; the full-width digit is refused.
    expectVerdicts("isNumber", ue::isNumber,
                   {{"0.5", true}, {"10", true}, {"1.2.3", true}, {".", true}, {"", false}, {"-1", false},
                    {"1e3", false}, {" 1", false}, {"１", false}});
}

TEST(UrlEncodeTest, ValidatorsEndOnLongInput) {
    // A long domain label that never ends well backtracks for a long time: the time limit ends
    // the match as "no". The limit counts the match engine's steps (some 200 ms of work a match);
    // without it these matches do not end in any time a test could wait. The bound on the CPU
    // time only catches that.
    const std::string longLocal(20000, 'a');
    // Taken before the first match so that the bound at the end covers all of them together.
    const double start = processCpuSeconds();
    EXPECT_FALSE(ue::isEmail("x@" + longLocal + "!"));
    // The address literal's two ways to read a backslash make a run of them exponential.
    EXPECT_FALSE(ue::isEmail("a@[1.2.3.a:" + std::string(80, '\\')));
    EXPECT_FALSE(ue::isEmail(longLocal + "!"));
    // A long but well-formed address still passes, so the limit does not simply turn away long
    // input.
    EXPECT_TRUE(ue::isEmail(longLocal.substr(0, 200) + "@example.com"));
    EXPECT_FALSE(ue::isWeakPswd(std::string(100000, 'a')));
    EXPECT_LT(processCpuSeconds() - start, std::chrono::duration<double>(kRealTimeBound).count());
}

TEST(UrlEncodeTest, LoginSign) {
    const std::string sign = ue::loginSign("user", "key", "1700000000");
    // The signed text is fixed in names and order: username, appkey, logintime. A change to either
    // gives another digest.
    EXPECT_EQ(sign, ue::md5String("username=user&appkey=key&logintime=1700000000"));
    EXPECT_TRUE(ue::isSignWithUserName(sign, "user", "key", "1700000000"));
    EXPECT_FALSE(ue::isSignWithUserName(sign, "user", "key", "1700000001"));
    std::string upper = sign;
    // The comparison is case-sensitive. This check rests on the digest holding at least one
    // letter, since toupper leaves digits alone.
    for (char& c : upper) c = char(toupper(c));
    EXPECT_FALSE(ue::isSignWithUserName(upper, "user", "key", "1700000000"));
}

TEST(UrlEncodeTest, TimeStampsAndOrderNumbersOnTheClock) {
    port::VirtualClock clock(at(600));
    EXPECT_EQ(ue::getNowTimeTimestamp(clock), "1704067201");  // rounded to the nearest second
    clock.setWall(at(400));
    EXPECT_EQ(ue::getNowTimeTimestamp(clock), "1704067200");
    {
        // The overload without an argument takes its time from the scoped clock; the inner braces
        // end that scope before the order numbers are tested.
        port::ScopedClock scoped(clock);
        EXPECT_EQ(ue::getNowTimeTimestamp(), "1704067200");
    }

    // Same millisecond: only the random tail (0 to 9999, no padding) differs.
    const std::string prefix = "1704067200400";
    std::set<std::string> tails;
    for (int i = 0; i < 200; ++i) {
        const std::string n = ue::getOrderNumber(clock);
        // This has to be an ASSERT: the lines below cut the tail at the prefix's length, which
        // means nothing if the prefix is wrong.
        ASSERT_EQ(n.compare(0, prefix.size(), prefix), 0) << n;
        const std::string tail = n.substr(prefix.size());
        ASSERT_GE(tail.size(), 1u);
        ASSERT_LE(tail.size(), 4u);
        ASSERT_TRUE(tail == "0" || tail[0] != '0') << n;
        tails.insert(tail);
    }
    // With 10000 possible tails, 200 even draws give about 198 different ones. A floor of 150
    // leaves ample room for chance, yet a constant or narrow tail fails.
    EXPECT_GT(tails.size(), 150u);
}

TEST(UrlEncodeTest, WebPageQueryMatchesPython) {
    VELTO_REQUIRE_TOOL(havePython(), "python3", "the query is checked with hashlib and urllib");
    ScratchApp app;
    port::Dictionary plist = sampleQnPlist();
    // The game ID, user name and sid hold characters such as "&", "=", "+", "/" and a space, which
    // would split or alter the query if left unescaped.
    plist["QIRNEL_GAMEID"] = "g 1/2~中";
    app.writeQnPlist(plist);
    auto vale = app.vale();
    vale->setUserName("a&b=c");
    vale->setSid("s+id/=");
    port::VirtualClock clock(at(600));
    const std::string query = ue::getWebViewURLArgument(*vale, "w3bk3y!#9", clock);

    // The sign is made over the raw UTF-8 values, while the query carries them escaped as GB
    // 18030. The key enters only the digest. Python's quote leaves "~" bare, hence the extra
    // replace.
    const std::string script = R"(
import hashlib, sys, urllib.parse
user, game, sid, key, t = sys.argv[1:]
q = lambda v: urllib.parse.quote(v, safe='-._', encoding='gb18030').replace('~', '%7E')
sign = hashlib.md5(('username=%s&appkey=%s&logintime=%s' % (user, key, t)).encode()).hexdigest()
print('?gid=%s&gameid=%s&sid=%s&username=%s&logintime=%s&sign=%s&device=ios' % (q(game), q(game), q(sid), q(user), t, sign))
)";
    EXPECT_EQ(query + "\n", runPython(script, {"a&b=c", "g 1/2~中", "s+id/=", "w3bk3y!#9", "1704067201"}));
    // Parsed back, each value is whole again.
    EXPECT_EQ(runPython("import sys, urllib.parse; q = urllib.parse.parse_qs(sys.argv[1][1:], encoding='gb18030');"
                        "print(q['username'][0], q['gid'][0], q['sid'][0], q['device'][0], sep='|')",
                        {query}),
              "a&b=c|g 1/2~中|s+id/=|ios\n");

    // Nothing stored: empty values, the sign over an empty user name.
    ScratchApp empty;
    // Empty values keep their names in the query and in the signed text, so the layout is the same
    // with or without a login.
    const std::string bare = ue::getWebViewURLArgument(*empty.vale(), "w3bk3y!#9", clock);
    EXPECT_EQ(bare, "?gid=&gameid=&sid=&username=&logintime=1704067201&sign=" +
                        ue::md5String("username=&appkey=w3bk3y!#9&logintime=1704067201") + "&device=ios");
}

TEST(UrlEncodeTest, ResourceBundlePaths) {
    ScratchApp app;
    const port::Bundle without(app.bundle());
    EXPECT_EQ(ue::getBundlePath(without), app.bundle());
    // With no SDK bundle the image name comes back unchanged, and the app's own bundle serves as
    // the SDK's.
    EXPECT_EQ(ue::getImagePath("qn_close.png", without), "qn_close.png");
    EXPECT_EQ(ue::getSdkBundle(without).bundlePath(), app.bundle());

    std::filesystem::create_directories(app.bundle() + "/VEVAR.bundle");
    // The identifier is what lets the last check tell the nested bundle from the app's.
    ASSERT_TRUE(port::PropertyList::writeFile(app.bundle() + "/VEVAR.bundle/Info.plist",
                                              port::Value(port::Dictionary{{"CFBundleIdentifier", "sdk.vevar"}}),
                                              port::PlistFormat::Xml));
    const port::Bundle with(app.bundle());
    EXPECT_EQ(ue::getBundlePath(with), app.bundle() + "/VEVAR.bundle");
    // The image path is relative to the app bundle, unlike getBundlePath, which gives the full
    // path.
    EXPECT_EQ(ue::getImagePath("qn_close.png", with), "VEVAR.bundle/qn_close.png");
    EXPECT_EQ(ue::getSdkBundle(with).bundleIdentifier(), "sdk.vevar");
}

}  // namespace
}  // namespace velto::test
