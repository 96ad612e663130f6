#pragma once
// The SDK's coded bodies seen from the server's side, by tests/channel_sdk/api/coded_body.py
// (Python's gzip, zlib, base64 and json): request bodies decoded, replies encoded, form bodies
// parsed. A test key table stands in for the setting.
#include <string>
#include <utility>
#include <vector>

#include "channel_sdk/api/codec.h"
#include "port/base/value.h"

namespace velto::test {

// 64 distinct printable characters, none of them special to the codec.
inline constexpr std::string_view kTestCodecKeys = R"k(9J/3k-KZ7^%C.:[PzG8O>Nn]|#`Rq_<=X6?}B,uyx"Yjg0U&w1iV~4bH(aIrLvEW)k";
channel_sdk::CodecKeys testCodecKeys();

struct DecodedRequest {
    std::string error;          // empty when the body decoded
    std::string json;           // the JSON text exactly as it was coded
    std::vector<int> lineSizes; // Base64 characters per CR LF separated line
};
// Each body decoded by Python with the test keys; a test failure when Python does not run.
std::vector<DecodedRequest> pythonDecode(const std::vector<std::string>& bodies);

struct ReplySpec {
    std::string json;          // any text, coded as it is
    std::string wrap = "gzip"; // or "zlib"
    bool lines = false;        // CR LF after every 64 Base64 characters, as requests have them
};
// Coded reply bodies made by Python with the test keys.
std::vector<std::string> pythonEncode(const std::vector<ReplySpec>& specs);
std::string pythonReply(const std::string& json);

// The bytes compressed by Python's gzip or zlib module.
std::string pythonPack(const std::string& bytes, const std::string& wrap);

// The name and value pairs of a form body as Python's urllib parses it (strictly).
std::vector<std::pair<std::string, std::string>> pythonForm(const std::string& body);

}  // namespace velto::test
