// The heap keeps what a frame frees for the next frame, and gives it back on request (a memory
// warning). Seen as the kernel sees it: the process's resident size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "port/device/heap_policy.h"

namespace velto::test {
namespace {

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// What a software-rendered frame takes and frees: 32 MiB in 64 KiB blocks (its binned
// commands) and an 8 MiB block (its pixels read back), each written.
long frameFreedKb() {
    std::vector<char*> blocks;
    for (int i = 0; i < 512; ++i) {
        char* p = static_cast<char*>(std::malloc(64 << 10));
        std::memset(p, 1, 64 << 10);
        blocks.push_back(p);
    }
    char* frame = static_cast<char*>(std::malloc(8 << 20));
    std::memset(frame, 1, 8 << 20);
    // The compiler must not drop the writes.
    asm volatile("" : : "r"(frame) : "memory");
    const long held = residentKb();
    for (char* p : blocks) std::free(p);
    std::free(frame);
    return held - residentKb();
}

TEST(HeapPolicyTest, AFramesFreedMemoryIsKeptUntilReleased) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps and returns memory by its own rules";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator keeps and returns memory by its own rules";
#endif
#endif
    // By default most of it goes straight back to the kernel.
    EXPECT_GT(frameFreedKb(), 20 << 10);
    port::keepFreedMemory();
    frameFreedKb();  // the heap grows to a frame's size once
    EXPECT_LT(frameFreedKb(), 2 << 10);
    const long kept = residentKb();
    port::releaseFreedMemory();
    EXPECT_LT(residentKb(), kept - (20 << 10));
}

}  // namespace
}  // namespace velto::test
