#pragma once
// Helpers over the SDK's request and reply dictionaries: the setters that choose what an absent
// value becomes, and the readable log form of dictionaries and lists, which never shows a
// secret. Called by the API calls and screens that build requests and log replies.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "port/base/value.h"

namespace velto::channel_sdk {

namespace http_fields {

// A present value is stored unchanged; an absent one is stored as "" (Field), as the null value
// (FKField), as the number 0 (TMField), or not at all, leaving the key as it was (OPField).
void setObjectForField(port::Dictionary& dict, const std::optional<port::Value>& value, std::string_view key);
void setObjectForFKField(port::Dictionary& dict, const std::optional<port::Value>& value, std::string_view key);
void setObjectForTMField(port::Dictionary& dict, const std::optional<port::Value>& value, std::string_view key);
void setObjectForOPField(port::Dictionary& dict, const std::optional<port::Value>& value, std::string_view key);

}  // namespace http_fields

// Stores a present text under key; an absent one leaves the key out of the request.
void putText(port::Dictionary& request, const char* key, const std::optional<std::string>& value);

namespace log_description {

// True for a key whose value is a secret: its lower-case form contains "pwd", "pass", "token",
// "sign", "secret" or "key", or is "sid", "tk" or "idcard"; and any key of extraSecretKeys (for
// the one- and two-letter request keys whose meaning is per call).
bool isSecretKey(std::string_view key, std::span<const std::string_view> extraSecretKeys = {});

// "{\n", "\tkey : value,\n" per entry in the dictionary's order, "}"; a list "[\n", "\tvalue,\n"
// per element, "]"; the last "," removed, so the last entry has none. Nested dictionaries and
// lists are written the same way; the value of a secret key (at any depth) is written "***".
std::string logDescription(const port::Dictionary& dict, std::span<const std::string_view> extraSecretKeys = {});
std::string logDescription(const port::Array& list, std::span<const std::string_view> extraSecretKeys = {});

}  // namespace log_description
}  // namespace velto::channel_sdk
