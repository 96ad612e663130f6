#pragma once
// The plain side of the form transport (BRVVizNetTool): parameters written as a form body or
// query the way the HTTP client's default request builder writes them, and the reader that
// turns a reply into the JSON it must hold. Pure functions; the transport and its fuzz target
// call them.
#include <optional>
#include <string>
#include <string_view>

#include "port/base/value.h"

namespace velto::channel_sdk {

// "key=value&..." of a parameters dictionary, keys in ascending order, each key and value
// percent-encoded as UTF-8 (only letters, digits and "-._~/?" stay as they are). A nested
// dictionary gives "key[sub]=...", an array "key[]=..." per element, null the key alone;
// numbers are written in decimal, booleans as 1 and 0. Anything but a dictionary gives "".
std::string formEncode(const port::Value& parameters);

// One form value percent-encoded as above.
std::string formEscape(std::string_view text);

// The JSON reply reader's verdict: a dictionary or array from a 2xx reply whose content type
// is one it accepts ("application/json", "text/json", "text/javascript", "text/html"), or
// nothing with the reason in *why (status and type only: never the body).
std::optional<port::Value> readFormReply(int statusCode, std::string_view contentType, std::string_view body,
                                         std::string* why = nullptr);

}  // namespace velto::channel_sdk
