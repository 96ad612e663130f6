#pragma once
// The SDK's text utilities: MD5 and hexadecimal text, URL escaping, the validators of its input
// fields, the login sign and the sign of its web pages, order numbers and time stamps, and the
// paths of its resource bundle "VEVAR". Called by the SDK's screens and API calls; reads
// ShareVale, the process Clock and the main bundle; hashes with the runtime's MD5 and matches
// with ICU's regular expressions (the engine the phone's validators used, with its time limit).
// Stateless; safe on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "port/device/bundle.h"

namespace velto::port {
class Clock;
}

namespace velto::channel_sdk {

class ShareVale;

namespace url_encode {

// MD5 (RFC 1321) of the text's bytes as 32 lower-case hexadecimal digits.
std::string md5String(std::string_view text);
// The bytes as lower-case hexadecimal text, two digits a byte; "" for a length of 0 or less.
std::string stringFromBytes(const uint8_t* bytes, long length);

// The text in GB 18030, every byte but ASCII letters, digits, "-", "." and "_" written as "%XX"
// (upper-case digits). Invalid UTF-8 is read as U+FFFD first.
std::string URLEncodedString(std::string_view text);

// True for empty text and text of spaces and tabs only. Spaces are every Unicode space
// separator (U+0020, U+00A0, U+3000 ...), as the platform's whitespace set has them.
bool isEmptyOrWhitespace(std::string_view text);
// Without leading and trailing spaces and tabs.
std::string trimmedWhitespaceString(std::string_view text);
// Without leading and trailing spaces, tabs and line breaks (LF, CR, VT, FF, NEL, LS, PS).
std::string trimmedWhitespaceAndNewlineString(std::string_view text);

// Whole-text tests; a match that runs past the engine's time limit counts as no match.
bool isTelephone(std::string_view text);
// The text lower-cased, against the RFC 5322 address pattern.
bool isEmail(std::string_view text);
// 6 to 20 characters with at least one digit and one ASCII letter: true means acceptable.
bool isWeakPswd(std::string_view text);
// "[a-zA-z]+://[^\s]*" (the range really runs from "A" to "z").
bool isURL(std::string_view text);
// Not empty, and only the characters "0123456789.".
bool isNumber(std::string_view text);

// The login sign: md5String of "username=U&appkey=K&logintime=T".
std::string loginSign(std::string_view userName, std::string_view appKey, std::string_view loginTime);
// True when sign equals loginSign(userName, appKey, sinceTime) exactly.
bool isSignWithUserName(std::string_view sign, std::string_view userName, std::string_view appKey,
                        std::string_view sinceTime);

// Whole seconds since 1970 of the clock's wall time, rounded, as decimal text.
std::string getNowTimeTimestamp(const port::Clock& clock);
std::string getNowTimeTimestamp();
// A client order number: milliseconds since 1970, then a random 0..9999 without padding.
std::string getOrderNumber(const port::Clock& clock);
std::string getOrderNumber();

// The query of the SDK's web pages:
// "?gid=G&gameid=G&sid=S&username=U&logintime=T&sign=X&device=ios", each of G, S and U escaped
// with URLEncodedString (absent values as ""), T the clock's seconds, X the md5String of
// "username=U&appkey=K&logintime=T" over the raw user name and the web key K.
std::string getWebViewURLArgument(ShareVale& vale, std::string_view webKey, const port::Clock& clock);
// The same for the shared ShareVale, its "QIRNEL_WEB_KEY" and the process clock.
std::string getWebViewURLArgument();

// The SDK's resource bundle "VEVAR.bundle" in the main bundle, and its path: the main bundle's
// own path when there is none.
std::string getBundlePath(const port::Bundle& main);
std::string getBundlePath();
port::Bundle getSdkBundle(const port::Bundle& main);
port::Bundle getSdkBundle();
// "VEVAR.bundle/name" when the SDK bundle exists, otherwise the name unchanged.
std::string getImagePath(std::string_view name, const port::Bundle& main);
std::string getImagePath(std::string_view name);

}  // namespace url_encode
}  // namespace velto::channel_sdk
