/*
 * Turns text, identifiers and clock times into the forms the SDK works with: trimmed and checked
 * input, percent-escaped query values, MD5 signs, time stamps, order numbers and resource paths.
 * The pattern-based checks hand the whole text to a compiled ICU expression that is built on first
 * use and then kept. The web page query ties the other helpers together: one clock reading serves
 * as both its time field and part of its sign, while its values are converted to GB 18030 and then
 * escaped. Between calls the code itself keeps only constants, the compiled patterns and a random
 * generator per thread, so no function needs another to be called first.
 */
#include "channel_sdk/api/url_encode.h"

#include <iconv.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/uregex.h>
#include <unicode/utext.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "channel_sdk/api/share_vale.h"
#include "port/dispatch/clock.h"
#include "runtime/core/util/md5.h"
#include "runtime/core/util/text_encoding.h"

namespace velto::channel_sdk::url_encode {

namespace {

// Steps of ICU's match engine (about milliseconds) before a match gives up: the validators see
// whatever the player types or pastes.
constexpr int32_t kRegexTimeLimit = 200;

// Closes the expression on every return path, so the early returns in matchesWhole leak no clone.
struct RegexDeleter {
    void operator()(URegularExpression* re) const { uregex_close(re); }
};
using Regex = std::unique_ptr<URegularExpression, RegexDeleter>;

// A compiled pattern, shared; each match works on its own clone (cloning is ICU's thread-safe
// way to share one).
class Pattern {
public:
    // Widens each char to one UTF-16 unit, which is right for ASCII patterns only. A pattern that
    // does not compile leaves re_ null, and matchesWhole then answers false for every text.
    explicit Pattern(std::string_view ascii) {
        std::u16string units(ascii.begin(), ascii.end());
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse{};
        re_.reset(uregex_open(reinterpret_cast<const UChar*>(units.data()), int32_t(units.size()), 0, &parse,
                              &status));
        if (U_FAILURE(status)) re_.reset();
    }

    bool matchesWhole(std::string_view text) const {
        if (!re_) return false;
        UErrorCode status = U_ZERO_ERROR;
        Regex re(uregex_clone(re_.get(), &status));
        if (U_FAILURE(status)) return false;
        // An empty view may carry a null pointer, so a real empty string stands in for it.
        UText* ut = utext_openUTF8(nullptr, text.empty() ? "" : text.data(), int64_t(text.size()), &status);
        if (U_FAILURE(status)) return false;
        // ICU calls do nothing once status holds a failure, so the single U_SUCCESS test below
        // covers both setters. The limit is set on the clone, before matching starts.
        uregex_setUText(re.get(), ut, &status);
        uregex_setTimeLimit(re.get(), kRegexTimeLimit, &status);
        bool matched = U_SUCCESS(status) && uregex_matches(re.get(), -1, &status);
        // A match stopped by the time limit reports through status, so status is tested again
        // after the call.
        matched = matched && U_SUCCESS(status);
        // The expression keeps its own shallow clone of the text; ours can go.
        utext_close(ut);
        return matched;
    }

private:
    Regex re_;
};

bool matchesAny(std::string_view text, std::initializer_list<const Pattern*> patterns) {
    for (const Pattern* p : patterns)
        if (p->matchesWhole(text)) return true;
    return false;
}

// A failed conversion yields "", while a converter that cannot be opened yields the cleaned UTF-8
// text instead.
std::string toGb18030(std::string_view utf8) {
    std::string valid = toValidUtf8(utf8);
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    if (cd == iconv_t(-1)) return valid;  // glibc always has it; ASCII stays right either way
    std::string out;
    // A code point takes at least one byte in UTF-8 and at most four in GB 18030, so four times
    // the input size is enough. The extra 16 keep the buffer non-empty for empty text.
    std::vector<char> buffer(valid.size() * 4 + 16);
    char* in = valid.data();
    size_t inLeft = valid.size();
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    // Every code point has a GB 18030 form of at most four bytes, so one call converts it all.
    size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == size_t(-1)) return {};
    return std::string(buffer.data(), outPtr);
}

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

enum class Trim { Spaces, SpacesAndNewlines };

bool isNewline(uint32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Spaces are the tab and the Unicode space separators (U+0020, U+00A0, U+3000 ...).
bool isTrimmed(uint32_t c, Trim trim) {
    // Tab is tested by itself because Unicode classes it as a control character, not as a space
    // separator.
    if (c == '\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR) return true;
    return trim == Trim::SpacesAndNewlines && isNewline(c);
}

// Works in byte offsets on whole code points: begin is the start of the first kept character and
// end is just past the last one, so inner spaces survive. For " a b " begin is 1 and end is 4,
// giving "a b". The loop has no increment of its own and relies on decodeUtf8 moving i forward.
std::string trimmed(std::string_view text, Trim trim) {
    size_t begin = 0, end = 0;
    bool seen = false;
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        uint32_t c = decodeUtf8(text, i);
        if (isTrimmed(c, trim)) continue;
        if (!seen) begin = start;
        seen = true;
        end = i;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

// Unicode lower case of the text (KELVIN SIGN becomes "k", as on the phone); "" when ICU fails.
std::string lowerCased(std::string_view text) {
    const std::string valid = toValidUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) return {};
    std::string lower(valid.size() + 16, '\0');
    int32_t n = ucasemap_utf8ToLower(map, lower.data(), int32_t(lower.size()), valid.data(), int32_t(valid.size()),
                                     &status);
    // Lower case can be longer in UTF-8: U+023A takes two bytes and its lower case three, so
    // twenty of them need 60 bytes against a buffer of 40 + 16. ICU then reports the needed length
    // in n and the second call uses exactly that. The missing room for a terminator is only a
    // warning, which U_FAILURE ignores.
    if (status == U_BUFFER_OVERFLOW_ERROR && n > 0) {
        status = U_ZERO_ERROR;
        lower.resize(size_t(n));
        n = ucasemap_utf8ToLower(map, lower.data(), n, valid.data(), int32_t(valid.size()), &status);
    }
    ucasemap_close(map);
    if (U_FAILURE(status) || n < 0) return {};
    lower.resize(size_t(n));
    return lower;
}

double wallSeconds(const port::Clock& clock) {
    return std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count();
}

// Rounds to the nearest whole number rather than cutting off: 12.6 becomes "13".
std::string noDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

}  // namespace

std::string md5String(std::string_view text) { return md5Hex(text); }

std::string stringFromBytes(const uint8_t* bytes, long length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    if (!bytes || length <= 0) return out;
    out.reserve(size_t(length) * 2);
    for (long i = 0; i < length; ++i) {
        // High half first, so byte 0x0A gives "0a" and each byte keeps its two digits.
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

std::string URLEncodedString(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Escaping runs over GB 18030 bytes, not characters: U+4E2D becomes D6 D0 and is written
    // "%D6%D0". A later byte of a multi-byte character that equals an ASCII letter or digit is
    // written as that letter or digit. A space becomes "%20", not "+".
    for (unsigned char c : toGb18030(text)) {
        if (isUnreserved(c)) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool isEmptyOrWhitespace(std::string_view text) { return trimmed(text, Trim::Spaces).empty(); }

std::string trimmedWhitespaceString(std::string_view text) { return trimmed(text, Trim::Spaces); }

std::string trimmedWhitespaceAndNewlineString(std::string_view text) {
    return trimmed(text, Trim::SpacesAndNewlines);
}

// One matching pattern is enough. The mobile forms are 11 digits starting with 1; the last pattern
// takes 0, a two or three digit area code and 7 or 8 more digits, so 10 to 12 in all. Separators
// and country codes fail. The static patterns are compiled once, on the first call, which C++
// makes thread-safe.
bool isTelephone(std::string_view text) {
    static const Pattern mobile(R"(^1(3[0-9]|5[0-35-9]|8[025-9])\d{8}$)");
    static const Pattern cm(R"(^1(34[0-8]|(3[5-9]|5[017-9]|8[278])\d)\d{7}$)");
    static const Pattern cu(R"(^1(3[0-2]|5[256]|8[56])\d{8}$)");
    static const Pattern ct(R"(^1((33|53|8[09])[0-9]|349)\d{7}$)");
    static const Pattern phs(R"(^0(10|2[0-5789]|\d{3})\d{7,8}$)");
    return matchesAny(text, {&mobile, &cm, &cu, &ct, &phs});
}

bool isEmail(std::string_view text) {
    // The widely published RFC 5322 pattern, as published (its "\x53" in the last class
    // included).
    static const Pattern email(
        R"((?:[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[a-z0-9-]*[a-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))");
    // The pattern lists lower-case letters only, so an address with capitals would fail without
    // this step. If lower-casing fails, the resulting "" does not match.
    return email.matchesWhole(lowerCased(text));
}

bool isWeakPswd(std::string_view text) {
    // Each lookahead scans from the start without consuming anything, so the digit and the letter
    // may come in either order. "abc123" passes; "abcdef" fails for lack of a digit.
    static const Pattern rule(R"(^(?=.*\d.*)(?=.*[a-zA-Z].*).{6,20}$)");
    return rule.matchesWhole(text);
}

bool isURL(std::string_view text) {
    static const Pattern url(R"([a-zA-z]+://[^\s]*)");
    return url.matchesWhole(text);
}

// Tests characters, not numeric form: "1.2.3" passes, while "-1" and "1e5" fail.
bool isNumber(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    return true;
}

std::string loginSign(std::string_view userName, std::string_view appKey, std::string_view loginTime) {
    std::string text = "username=";
    text += userName;
    text += "&appkey=";
    text += appKey;
    text += "&logintime=";
    text += loginTime;
    return md5String(text);
}

// The sign is recomputed in lower-case hexadecimal, so the same digits in upper case compare
// unequal.
bool isSignWithUserName(std::string_view sign, std::string_view userName, std::string_view appKey,
                        std::string_view sinceTime) {
    return sign == loginSign(userName, appKey, sinceTime);
}

std::string getNowTimeTimestamp(const port::Clock& clock) { return noDecimals(wallSeconds(clock)); }
std::string getNowTimeTimestamp() { return getNowTimeTimestamp(port::Clock::current()); }

std::string getOrderNumber(const port::Clock& clock) {
    // One generator per thread, seeded on that thread's first call, so calls need no lock.
    thread_local std::mt19937 random{std::random_device{}()};
    // The remainder keeps the tail in 0..9999: a draw of 9500 gives 10500 and then 500. With no
    // padding, the length of the order number varies.
    const uint32_t tail = (uint32_t(random()) + 1000u) % 10000u;
    return noDecimals(wallSeconds(clock) * 1000) + std::to_string(tail);
}
std::string getOrderNumber() { return getOrderNumber(port::Clock::current()); }

std::string getWebViewURLArgument(ShareVale& vale, std::string_view webKey, const port::Clock& clock) {
    // Read once and used for both logintime and the sign; two readings could fall in different
    // seconds and the sign would no longer fit the query.
    const std::string time = getNowTimeTimestamp(clock);
    const std::string user = vale.userName().value_or("");
    const std::string game = URLEncodedString(vale.gameID().value_or(""));
    std::string out = "?gid=" + game + "&gameid=" + game;
    out += "&sid=" + URLEncodedString(vale.sid().value_or(""));
    out += "&username=" + URLEncodedString(user);
    out += "&logintime=" + time;
    // Signs the raw user name, though the query carries it escaped, so a check of the sign has to
    // unescape username first.
    out += "&sign=" + loginSign(user, webKey, time);
    out += "&device=ios";
    return out;
}

std::string getWebViewURLArgument() {
    ShareVale& vale = ShareVale::sharedInstance();
    return getWebViewURLArgument(vale, vale.sdkSettings().webKey, port::Clock::current());
}

std::string getBundlePath(const port::Bundle& main) {
    std::string path = main.pathForResource("VEVAR", "bundle");
    return path.empty() ? main.bundlePath() : path;
}
std::string getBundlePath() { return getBundlePath(port::Bundle::main()); }

port::Bundle getSdkBundle(const port::Bundle& main) { return port::Bundle(getBundlePath(main)); }
port::Bundle getSdkBundle() { return getSdkBundle(port::Bundle::main()); }

// Tests for the bundle only, not for the image inside it, and returns a name relative to the main
// bundle rather than a full path.
std::string getImagePath(std::string_view name, const port::Bundle& main) {
    if (main.pathForResource("VEVAR", "bundle").empty()) return std::string(name);
    return "VEVAR.bundle/" + std::string(name);
}
std::string getImagePath(std::string_view name) { return getImagePath(name, port::Bundle::main()); }

}  // namespace velto::channel_sdk::url_encode
