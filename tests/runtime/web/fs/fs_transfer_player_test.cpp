// A large download from the fs object in the running player, paused and resumed with the player:
// nginx serves the file slowly, the resumed request asks for the rest with "Range", and the file
// that lands equals the one served.
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/files/file_utils.h"
#include "runtime/web/fs/file_system.h"
#include "tests/support/file_io.h"
#include "tests/support/idle_barrier.h"
#include "tests/support/nginx_server.h"
#include "tests/support/player_fixture.h"

namespace velto::test {
namespace {

using namespace std::chrono_literals;

class FsPlayerTransferTest : public PlatformTest {
protected:
    void TearDown() override {
        PlatformTest::TearDown();
        FileSystem::clearRoots();
    }
};

TEST_F(FsPlayerTransferTest, APausedDownloadGoesOnWithARangeAndEqualsTheServedFile) {
    // 16 MiB of a pattern that shows a misplaced or repeated piece.
    std::string big(16u << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 13);
    TempDir site("site");
    writeFile(site / "big.bin", big);
    NginxServer nginx(NginxServer::Options{.root = site.path()});
    ASSERT_TRUE(nginx.ok()) << nginx.error();

    services = productPageServices();
    startPlayer(R"(<html><body><script>
var log = [];
var cb = {
  onHeader: function (h, s) { log.push('header ' + s); },
  onProgress: function (a, b) { log.push('progress ' + a + '/' + b); },
  onSuccess: function (d, v) { log.push('ok ' + d + ',' + v); },
  onError: function (e) { log.push('error ' + e); },
};
</script></body></html>)");
    ASSERT_TRUE(driver.pumpUntil([&] {
        tick();
        return js("typeof cb") == "object";
    }));
    FileSystem::initRoots();
    ASSERT_TRUE(FileSystem::hasRoots());

    const std::string id = js("velto_native.fs.downloadFile('" + nginx.url("/slow/big.bin") +
                              "', 'user://user/big.bin', '', cb)");
    ASSERT_GE(std::stoi(id), 0);
    ASSERT_TRUE(driver.pumpUntil([&] {
        tick();
        return js("log.some(function (l) { return l.indexOf('progress') === 0; })") == "true";
    }));
    player->pause();
    // The paused transfer has ended its connection (nginx logs it) and nothing more arrives.
    ASSERT_TRUE(nginx.waitForLog(1));
    const std::string before = js("log.length");
    // The transfer's end and whatever it had read before are delivered by now.
    ASSERT_TRUE(runUntilIdle());
    tick();
    EXPECT_EQ(js("log.length"), before);
    EXPECT_FALSE(fileExists(FileSystem::userRoot() + "big.bin"));

    player->resume();
    ASSERT_TRUE(driver.pumpUntil(
        [&] {
            tick();
            return js("/^(ok|error)/.test(log[log.length - 1])") == "true";
        },
        90s));
    EXPECT_EQ(js("log[log.length - 1]"),
              "ok " + FileSystem::userRoot() + "big.bin,user://user/big.bin");
    EXPECT_EQ(js("log.filter(function (l) { return l.indexOf('header') === 0; }).join()"), "header 200");
    EXPECT_TRUE(readFile(FileSystem::userRoot() + "big.bin") == big) << "the download differs";
    EXPECT_EQ(test::temporariesIn(FileSystem::userRoot()), std::vector<std::string>{});

    ASSERT_TRUE(nginx.waitForLog(2));
    const auto access = nginx.log();
    ASSERT_EQ(access.size(), 2u);
    EXPECT_EQ(access[0].rfind("GET /slow/big.bin 200 range= ", 0), 0u) << access[0];
    EXPECT_EQ(access[1].rfind("GET /slow/big.bin 206 range=bytes=", 0), 0u) << access[1];
}

}  // namespace
}  // namespace velto::test
