// MD5 and base64 against their RFC vectors and against coreutils' md5sum and base64 run on
// random files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "runtime/core/util/base64.h"
#include "runtime/core/util/md5.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto {
namespace {

using test::runTool;
using test::TempDir;
using test::shellQuote;

std::string randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(rng() & 0xFF);
    return s;
}

TEST(Md5Test, Rfc1321Vectors) {
    struct Case {
        const char* in;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        char hex[33];
        std::memset(hex, 'x', sizeof hex);
        md5Hex(hex, c.in, std::strlen(c.in));
        EXPECT_STREQ(hex, c.hex) << '"' << c.in << '"';
    }
}

TEST(Md5Test, MatchesMd5sumOnRandomFilesAtEveryBlockBoundary) {
    TempDir dir("md5");
    // Lengths around the 56-byte padding limit and the 64-byte block, and a larger file.
    const size_t sizes[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 100003};
    for (size_t n : sizes) {
        std::string data = randomBytes(n, uint32_t(n) + 7);
        std::string path = dir.write("f" + std::to_string(n), data);
        int rc = -1;
        std::string out = runTool("md5sum " + shellQuote(path), &rc);
        ASSERT_EQ(rc, 0) << out;
        EXPECT_EQ(md5Hex(data), out.substr(0, 32)) << n << " bytes";

        // Fed in uneven pieces, the incremental form must agree.
        Md5 m;
        std::mt19937 rng{uint32_t(n)};
        for (size_t pos = 0; pos < n;) {
            size_t take = std::min<size_t>(n - pos, rng() % 150);
            m.update(data.data() + pos, take);
            pos += take;
        }
        EXPECT_EQ(m.finish(), md5(data.data(), n)) << n << " bytes in pieces";
    }
}

TEST(Base64Test, Rfc4648Vectors) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64EncodeToString(std::string_view(c.in)), c.out);
        EXPECT_EQ(base64DecodeToString(std::string_view(c.out)), c.in);
    }
}

TEST(Base64Test, MatchesCoreutilsBothWays) {
    TempDir dir("b64");
    for (size_t n : {1u, 2u, 3u, 56u, 57u, 58u, 1000u, 65537u}) {
        std::string data = randomBytes(n, uint32_t(n) * 3 + 1);
        std::string path = dir.write("d" + std::to_string(n), data);
        int rc = -1;
        std::string flat = runTool("base64 -w 0 " + shellQuote(path), &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(base64EncodeToString(data), flat) << n << " bytes";

        // coreutils breaks lines every 76 characters; the breaks are skipped.
        std::string wrapped = runTool("base64 -w 76 " + shellQuote(path), &rc);
        ASSERT_EQ(rc, 0);
        if (n > 57) {
            ASSERT_NE(wrapped.find('\n'), wrapped.size() - 1);
        }
        EXPECT_EQ(base64DecodeToString(wrapped), data) << n << " bytes, wrapped";
        // And coreutils decodes what we write.
        std::string ours = dir.write("e" + std::to_string(n), base64EncodeToString(data));
        EXPECT_EQ(runTool("base64 -d " + shellQuote(ours)), data);
    }
}

TEST(Base64Test, DecodeSkipsForeignBytesAndShortGroups) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"Zm9v\r\nYmFy", "foobar"},
        {"Z m=9\tv", "foo"},
        {"Zm9vYg", "foob"},    // unpadded: a final group of 2 gives 1 byte
        {"Zm9vYmE", "fooba"},  // of 3 gives 2
        {"Zm9vY", "foo"},      // of 1 gives none
        {"====", ""},
        {std::string("Zm\0\xff" "9v", 6), "foo"},
    };
    for (const auto& c : cases) EXPECT_EQ(base64DecodeToString(c.in), c.out) << c.in;
}

TEST(Base64Test, NeverWritesPastTheCapacity) {
    // A canary after the capacity shows any write beyond it.
    char out[16];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(base64Encode("foobar", 6, out, 8), -1);  // 8 characters and the NUL need 9
    EXPECT_EQ(out[8], '#');
    EXPECT_EQ(base64Encode("foobar", 6, out, 9), 8);
    EXPECT_STREQ(out, "Zm9vYmFy");
    EXPECT_EQ(base64Encode("", 0, out, 1), 0);
    EXPECT_EQ(base64Encode("", 0, out, 0), -1);

    uint8_t bytes[8];
    std::memset(bytes, 0xAA, sizeof bytes);
    EXPECT_EQ(base64Decode("Zm9vYmFy", 8, bytes, 5), -1);  // the second group does not fit
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "foo");
    EXPECT_EQ(bytes[3], 0xAA);
    EXPECT_EQ(base64Decode("Zm9vYg", 6, bytes, 3), -1);  // the final short group does not fit
    EXPECT_EQ(bytes[3], 0xAA);
    EXPECT_EQ(base64Decode("Zm9vYmFy", 8, bytes, 6), 6);
}

}  // namespace
}  // namespace velto
