// A canvas exported to a temporary file in a runtime with areas (mode 2, with the page adapter): the path scripts get is a fresh
// name in the tmp area, and the fs object reads the encoded picture from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/context/runtime_services.h"
#include "runtime/core/files/file_utils.h"
#include "runtime/web/dom/dom_node.h"
#include "runtime/web/fs/file_system.h"
#include "tests/support/adapter_fixture.h"

namespace velto::test {
namespace {

// Checks that a 2d canvas can save its picture to a temporary file and that the fs object can read
// it back. Setup swaps real script, canvas and file-area services into the fixture's table, then
// builds a new context from it; each test picks the runtime mode through start. Area roots are
// static state, so they are cleared before and after every test.
class FsCanvasTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        FileSystem::clearRoots();
        const RuntimeServices product = RuntimeServices::standard();
        RuntimeServices table = ctx->services();
        table.script = product.script;
        table.canvasHost = product.canvasHost;
        table.webgl = product.webgl;
        table.canvas2d = product.canvas2d;
        table.initFileSystemRoots = product.initFileSystemRoots;
        makeContext(std::move(table));
        attachScreen(16);
        ASSERT_FALSE(HasFatalFailure());
    }
    void TearDown() override {
        HTMLCanvasElement::releaseAllContexts();
        AdapterTest::TearDown();
        FileSystem::clearRoots();
    }
};

TEST_F(FsCanvasTest, ExportsLandInTheTmpAreaAndReadBack) {
    start(2);
    // The variables are assigned without var, so they become globals that the later js calls can
    // read. An exception comes back as its text, which then shows in the failed comparison with
    // "ran".
    EXPECT_EQ(js(R"JS((function () { try {
canvas = velto_native.createCanvas(false);
canvas.width = 4;
canvas.height = 4;
c = canvas.getContext('2d');
c.fillStyle = 'red';
c.fillRect(0, 0, 4, 4);
first = c.toTempFilePathSync(0, 0, 4, 4, 4, 4, false, 1);
second = c.toTempFilePathSync(0, 0, 4, 4, 4, 4, true, 1);
read = '';
velto_native.fs.readFile(first, { onSuccess: function (b) { read = Array.prototype.slice.call(new Uint8Array(b), 0, 4).join(','); },
                                  onError: function (code) { read = 'error ' + code; } }, 1, false);
return 'ran'; } catch (e) { return String(e); } })())JS"), "ran");
    EXPECT_THAT(js("first"), testing::MatchesRegex("user://tmp/tmp_[0-9]+\\.png"));
    EXPECT_THAT(js("second"), testing::MatchesRegex("user://tmp/tmp_[0-9]+\\.jpg"));
    // These are the first four bytes of the PNG signature: 0x89, then "PNG".
    EXPECT_EQ(js("read"), "137,80,78,71");
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(FileSystem::resolvePath(js("first")).realPath.rfind(FileUtils::getWorkDirectory() + "tmp/", 0), 0u);
}

TEST_F(FsCanvasTest, WithoutAreasThereIsNoTemporaryFile) {
    start(0);
    // Mode 0 sets up no areas, so the export returns an empty string instead of throwing.
    EXPECT_EQ(js("(function () { var k = velto_native.createCanvas(false); k.width = 2; k.height = 2;"
                 " return k.getContext('2d').toTempFilePathSync(0, 0, 2, 2, 2, 2, false, 1); })()"),
              "");
}

}  // namespace
}  // namespace velto::test
