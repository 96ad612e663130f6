#pragma once
// Helpers of the bridge tests: an app home whose bundle has the test's Info.plist, channel
// configuration files made as a build makes them (a property list, or a keyed archive made with
// libplist and enciphered by the openssl command), and a loopback server that answers the
// statistics and channel-lock paths.
#include <gtest/gtest.h>

#include <string>

#include "port/base/value.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace velto::test {

// Makes home (AppPaths) with its bundle at home/Bridge.app holding Info.plist = info.
void useAppHome(const std::string& home, const port::Dictionary& info);

// A keyed archive (binary property list with UIDs) of a dictionary of texts.
port::Data keyedArchiveOf(const port::Dictionary& texts);

// The bytes enciphered by `openssl enc -des-ecb` under the first 8 bytes of keyText (PKCS#7
// padding); fails the test when the command fails.
port::Data opensslDesEncrypt(const port::Data& clear, const std::string& keyText, const std::string& workDir);

// Routes every statistics path ("/v2/...") with "ok" and "/device/query" with lockAnswer.
void routeStatistics(HttpServer& server, const std::string& lockAnswer, int lockStatus = 200);

// The JSON bodies of the posts to path, parsed.
std::vector<port::Value> postsTo(const HttpServer& server, const std::string& path);

}  // namespace velto::test
