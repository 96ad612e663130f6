// Reads from the game packages on many threads at once, while packages are opened: every read
// is whole and right, and the package list's mutex leaves nothing for ThreadSanitizer to find.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/core/files/file_utils.h"
#include "tests/runtime/core/files/files_test_support.h"

namespace velto {
namespace {

using files_test::Bytes;

// Twelve files of 1,000 to 78,000 random bytes go into three packages: the even entries into
// a.zip, the odd ones into b.pkg, and all twelve again under "late/" into late.zip. Four workers
// compare what they read with the original bytes.
TEST(PackageThreadsTest, ConcurrentReadsAreWholeAndRight) {
    test::TempDir tmp;
    const std::string dir = tmp.path();
    constexpr int kEntries = 12;
    std::vector<Bytes> contents;
    for (int i = 0; i < kEntries; ++i) {
        contents.push_back(files_test::randomBytes(1000 + 7000 * size_t(i), uint32_t(i)));
        files_test::writeBytes(dir + "/src/e" + std::to_string(i), contents.back());
    }
    files_test::runPython(R"PY(
dir = sys.argv[1]
for pkg, key in (("a.zip", b""), ("b.pkg", b"threads-key"), ("late.zip", b"")):
    import io
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for i in range(12):
            if (pkg == "a.zip") == (i % 2 == 0) or pkg == "late.zip":
                name = ("late/" if pkg == "late.zip" else "") + "e%d" % i
                method = zipfile.ZIP_DEFLATED if i % 3 else zipfile.ZIP_STORED
                z.writestr(info(name, method), open(os.path.join(dir, "src", "e%d" % i), "rb").read())
    data = buffer.getvalue()
    open(os.path.join(dir, pkg), "wb").write(rc4(key, data) if key else data)
)PY",
                          {dir});
    // The package list is static and shared by the whole process, so packages left open by an
    // earlier test would upset the count of three at the end.
    FileUtils::closePackages();
    FileUtils::setPackageKey("");
    ASSERT_TRUE(FileUtils::openPackage(dir + "/a.zip"));  // from its file
    FileUtils::setPackageKey("threads-key");
    ASSERT_TRUE(FileUtils::openPackage(dir + "/b.pkg"));  // from memory

    std::atomic<bool> lateOpened{false};
    std::atomic<int> wrong{0}, reads{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                // Steps of 5 share no factor with 12, so a worker meets all twelve entries in any
                // 12 rounds, and in a given round the four workers are on different entries: 0, 1,
                // 2 and 3 in round 0.
                int i = (round * 5 + t) % kEntries;
                std::string name = "e" + std::to_string(i);
                ByteBuffer data = FileUtils::getFileData(name, true);
                if (Bytes(data.data(), data.data() + data.size()) != contents[size_t(i)]) ++wrong;
                if (!FileUtils::isFileExist(name) ||
                    FileUtils::getPackageEntryInfo(name).uncompressedSize != contents[size_t(i)].size())
                    ++wrong;
                // The flag is set only after openPackage has returned, so a worker that sees it
                // may demand the "late/" copy.
                if (lateOpened) {
                    ByteBuffer late = FileUtils::readFromPackage("late/" + name);
                    if (Bytes(late.data(), late.data() + late.size()) != contents[size_t(i)]) ++wrong;
                }
                // Counted once a round, 4 workers by 40 rounds make the 160 expected below, while
                // one round can add up to three to wrong.
                ++reads;
            }
        });
    }
    // The main thread opens a package while the workers read.
    FileUtils::setPackageKey("");
    ASSERT_TRUE(FileUtils::openPackage(dir + "/late.zip"));
    lateOpened = true;
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(reads, 160);
    EXPECT_EQ(FileUtils::packages().size(), 3u);
    FileUtils::closePackages();
}

}  // namespace
}  // namespace velto
