// Probes run on the task pool's workers while the main thread decodes: several threads probing
// files and bytes at once, with a decode beside them, must agree and leave nothing shared
// behind. Kept apart from the GL tests, so that ThreadSanitizer sees only our threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "port/gl/display.h"
#include "runtime/web/image/image.h"
#include "tests/runtime/web/image/image_test_support.h"
#include "tests/support/log_capture.h"

namespace velto::image_test {
namespace {

// Load tasks probe on workers while the main thread decodes: nothing shared may be touched.
TEST(ImageThreads, ProbesRunOnSeveralThreadsAtOnce) {
    // The texture limit is read once; read it here so that the threads race only on our code.
    ASSERT_GT(port::gl::maxTextureSize(), 0);
    test::TempDir dir("image-threads");
    std::string path = makeWithConvert(translucentPicture(), dir.path(), "p.png", "", "PNG32:");
    ASSERT_FALSE(path.empty());
    Bytes memory = palettePng(opaquePicture());
    Bytes bad(100, 7);
    test::LogCapture log;
    std::atomic<int> good{0}, refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                Image::Probe a = Image::probeFile(path);
                Image::Probe b = Image::probeMemory(memory.data(), memory.size());
                Image::Probe c = Image::probeMemory(bad.data(), bad.size());
                if (a.ok && a.info.components == 4 && b.ok && b.info.components == 3) ++good;
                if (!c.ok && !c.reason.empty()) ++refused;
            }
        });
    }
    for (int i = 0; i < 25; ++i) {
        int w = 0, h = 0;
        freeImagePixels(decodeImageFile(path, &w, &h, GL_UNSIGNED_BYTE, 4, true, true));
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), 100);
    EXPECT_EQ(refused.load(), 100);
}

}  // namespace
}  // namespace velto::image_test
