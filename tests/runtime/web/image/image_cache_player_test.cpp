// The image texture cache inside the running player: the product's cache in the runtime
// context, fed the platform's low-memory flag once per update, releases an undrawn file texture
// and restores it after it was drawn, on the screen's GL context.
#include <GLES2/gl2.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "port/dispatch/notification_center.h"
#include "port/ui/core/application.h"
#include "runtime/render/gl/gl_state.h"
#include "runtime/render/gl/render_context.h"
#include "runtime/render/webgl/webgl_objects.h"
#include "runtime/web/image/image.h"
#include "runtime/web/image/image_cache.h"
#include "runtime/web/image/image_codec.h"
#include "tests/support/file_io.h"
#include "tests/support/gl_readback.h"
#include "tests/support/player_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_runner.h"

namespace velto::test {
namespace {

class ImageCachePlayerTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        RuntimeServices table = recordingServices(trace, hooks);
        table.imageCache = RuntimeServices::standard().imageCache;
        if (productMemoryStatus) table.memoryStatus = VeltoNativePlayer_ios::productServices().memoryStatus;
        services = table;
        startPlayer();
        tick(2);
    }
    void TearDown() override {
        if (texture) inFrame([&] { texture->dropRef(); });
        PlatformTest::TearDown();
    }
    // GL work belongs inside the frame, where the screen's GL context is current.
    void inFrame(const std::function<void()>& work) {
        hooks.onTimersUpdate = [&](NativeContext*) { work(); };
        tick();
        hooks.onTimersUpdate = nullptr;
    }
    // The first texel of the texture, read through a framebuffer of the screen's GL context.
    std::vector<uint8_t> firstTexel() {
        std::vector<uint8_t> texel(4, 7);
        inFrame([&] {
            GLuint fbo = 0;
            glGenFramebuffers(1, &fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->name(), 0);
            EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
            texel = test::readFramebuffer(fbo, 0, 0, 1, 1);
            glBindFramebuffer(GL_FRAMEBUFFER, context()->glContext()->state().framebuffer);
            glDeleteFramebuffers(1, &fbo);
        });
        return texel;
    }

    // A file texture in the cache, not drawn since its upload.
    ImageCache* withIdleTexture(const TempDir& dir) {
        auto* cache = dynamic_cast<ImageCache*>(context()->imageCache());
        EXPECT_NE(cache, nullptr);
        if (!cache) return nullptr;
        const std::vector<uint8_t> rgba = {9, 99, 199, 255, 1, 2, 3, 255};
        uint64_t length = 0;
        uint8_t* png = encodePng(false, rgba.data(), 2, 1, &length);
        const std::string path = dir.write("p.png", std::string(reinterpret_cast<char*>(png), length));
        free(png);
        Image* image = new Image();
        EXPECT_TRUE(image->initFromFile(path));
        inFrame([&] {
            texture = new WebGLTexture(context(), GLState::genTexture(), context()->webglHost());
            cache->addTexture(texture);
            GLState::bindTexture(GL_TEXTURE_2D, texture->name());
            GLState::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            cache->setCurrentTexture(texture);
            cache->uploadImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image, false, false, 0);
        });
        image->dropRef();
        return cache;
    }

    WebGLTexture* texture = nullptr;
    bool productMemoryStatus = false;
};

// The player's own low-memory flag (the product's, on the machine's real memory figures) fed by
// the application's watch of memory pressure; the kernel's report stands in as a rise of the
// cgroup's memory.events in a file of the test's (PSI pointed at a file that is not there).
class MemoryPressurePlayerTest : public ImageCachePlayerTest {
protected:
    void SetUp() override {
        productMemoryStatus = true;
        ImageCachePlayerTest::SetUp();
    }
};

// A report of the kernel reaches the product as the platform's memory warning: the next poll
// sets the flag ("_lowMemory = true;"), the image cache's eviction pass releases the undrawn
// file texture in that update, and since this process stays far below 40 % of the machine's
// memory, the poll after clears the flag ("_lowMemory = false;"), which the cache hears too.
TEST_F(MemoryPressurePlayerTest, TheKernelsReportSetsTheFlagEvictsAndTheFlagClearsBelowFortyPercent) {
    TempDir dir("memory-pressure-player");
    ImageCache* cache = withIdleTexture(dir);
    ASSERT_TRUE(cache);
    const std::string events = dir.write("memory.events", "low 0\nhigh 0\nmax 0\noom 0\noom_kill 0\n");
    std::string source;
    ASSERT_TRUE(app.value()->watchMemoryPressure(&source, {dir.path() + "/no-psi", events})) << source;
    EXPECT_EQ(source, "cgroup events " + events);
    tick(2);
    EXPECT_FALSE(texture->released());
    EXPECT_TRUE(log.texts("INFO").empty() || log.texts("INFO").back() != "_lowMemory = true;");
    log.clear();

    bool warned = false;
    auto& center = port::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(port::ui::kApplicationDidReceiveMemoryWarningNotification,
                                          [&](const port::Notification&) { warned = true; });
    std::ofstream(events, std::ios::trunc) << "low 0\nhigh 0\nmax 1\noom 0\noom_kill 0\n";
    // The warning arrives on the main loop; the next update polls the flag.
    ASSERT_TRUE(driver.pumpUntil([&] { return warned; }));
    center.removeObserver(token);
    EXPECT_TRUE(log.texts("INFO").empty());
    tick();
    EXPECT_EQ(log.texts("INFO"), (std::vector<std::string>{"_lowMemory = true;"}));
    EXPECT_EQ(log.texts("WARNING"), (std::vector<std::string>{"getMemoryWarning"}));
    EXPECT_TRUE(cache->lowMemory());
    EXPECT_TRUE(texture->released()) << "the eviction pass runs in the update that sets the flag";

    tick();
    const std::vector<std::string> cleared = {"_lowMemory = true;", "_lowMemory = false;"};
    EXPECT_EQ(log.texts("INFO"), cleared);
    EXPECT_FALSE(cache->lowMemory());
    // Released, it shows the placeholder until it is drawn again.
    EXPECT_EQ(firstTexel(), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(log.texts("INFO"), cleared);
    EXPECT_EQ(log.texts("WARNING"), (std::vector<std::string>{"getMemoryWarning"}));
    app.value()->stopWatchingMemoryPressure();
}

TEST_F(ImageCachePlayerTest, LowMemoryReportsOfThePlatformReleaseAndRestoreTextures) {
    TempDir dir("image-cache-player");
    ImageCache* cache = withIdleTexture(dir);
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(context()->webglHost()->textureCache, cache);
    EXPECT_EQ(firstTexel(), (std::vector<uint8_t>{9, 99, 199, 255}));

    hooks.lowMemory = true;
    tick();
    EXPECT_TRUE(texture->released());
    EXPECT_EQ(firstTexel(), (std::vector<uint8_t>{0, 0, 0, 0}));

    // Drawn while released, it waits for the next report; the flag must clear in between.
    inFrame([&] {
        cache->setCurrentTexture(texture);
        cache->drawElements(GL_TRIANGLES, 0, GL_UNSIGNED_SHORT, 0);
    });
    EXPECT_TRUE(texture->released());
    hooks.lowMemory = false;
    tick();
    hooks.lowMemory = true;
    tick();
    EXPECT_FALSE(texture->released());
    EXPECT_EQ(firstTexel(), (std::vector<uint8_t>{9, 99, 199, 255}));
}

TEST_F(ImageCachePlayerTest, ATextureThatOutlivesTheCacheNoLongerReachesIt) {
    const std::shared_ptr<const WebGLHost> host = context()->webglHost();
    ASSERT_EQ(host->textureCache, dynamic_cast<ImageCache*>(context()->imageCache()));
    inFrame([&] {
        texture = new WebGLTexture(context(), GLState::genTexture(), host);
        host->textureCache->addTexture(texture);
        // Its GL name goes now, while the screen's GL context is current.
        GLState::deleteTexture(texture->name());
        texture->setName(0);
    });
    player->stop(false);
    EXPECT_EQ(host->textureCache, nullptr);
    // The texture's end must not reach the deleted cache.
    texture->dropRef();
    texture = nullptr;
}

}  // namespace
}  // namespace velto::test
