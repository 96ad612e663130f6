// The updater's texts: the game folder named after the entry URL (scheme and host without
// case, ports escaped as the resource cache escapes them) and the digest file as sha256sum
// writes it.
#include <gtest/gtest.h>

#include "app/shell/package_text.h"

namespace velto::test {
namespace {

using app::getFileDirByUrl;
using app::hexDigest;
using app::parseDigestFile;

TEST(PackageText, GameFolderOfEntryUrl) {
    const struct {
        const char* url;
        const char* folder;
    } cases[] = {
        {"http://game.example/game/index.html", "http/game.example/game/"},
        {"http://game.example:8080/game/index.html", "http/game.example#0A8080/game/"},
        {"HTTP://Game.Example:8080/Game/Index.html", "http/game.example#0A8080/Game/"},
        {"https://127.0.0.1:443/a/b/c.html?x=1:2", "https/127.0.0.1#0A443/a/b/"},
        {"http://host", "http/"},
        {"index.html", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(getFileDirByUrl(c.url), c.folder) << c.url;
}

TEST(PackageText, DigestFileLines) {
    const std::string hex = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    const std::string upper = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
    const std::string other = std::string(64, 'a');
    const struct {
        std::string text;
        bool found;
        std::string digest;
    } cases[] = {
        {hex + "  game.zip\n", true, hex},
        {hex + " *game.zip", true, hex},
        {upper + "  game.zip\r\n", true, hex},
        {hex + "\n", true, hex},                                       // no name at all
        {other + "  other.zip\n" + hex + "  dist/game.zip\n", true, hex},  // the line naming it
        {other + "  other.zip\n", false, ""},
        {hex.substr(0, 63) + "  game.zip\n", false, ""},
        {"zz" + hex.substr(2) + "  game.zip\n", false, ""},
        {hex + "x game.zip\n", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        auto digest = parseDigestFile(c.text, "game.zip");
        ASSERT_EQ(digest.has_value(), c.found) << c.text;
        if (digest) EXPECT_EQ(hexDigest(*digest), c.digest) << c.text;
    }
}

}  // namespace
}  // namespace velto::test
