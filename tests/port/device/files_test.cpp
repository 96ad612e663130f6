// Temporaries beside a file: each one new (two writers of one path never share one), and one
// for every name that fits the file system's 255-byte limit, however long; the clean-up of a
// store's stray temporaries finds them by the same shortened name and takes no one else's.
#include "port/device/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/disk_steps.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace velto::port {
namespace {

std::set<std::string> namesInFolderForTemporaries(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

TEST(TemporaryFilesTest, EveryNameThatFitsHasItsOwnTemporaries) {
    test::TempDir dir{"temporaries"};
    for (size_t length : {1u, 200u, 244u, 245u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string path = dir.file(std::string(length, 'a'));
        std::string first, second;
        const int a = createTemporaryBeside(path, "#temp-", 0600, &first);
        const int b = createTemporaryBeside(path, "#temp-", 0600, &second);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        ::close(a);
        ::close(b);
        EXPECT_NE(first, second);
        EXPECT_LE(std::filesystem::path(first).filename().string().size(), 255u);
        EXPECT_EQ(std::filesystem::path(first).parent_path(), std::filesystem::path(path).parent_path());
        std::filesystem::remove(first);
        std::filesystem::remove(second);

        ASSERT_TRUE(writeFileAtomically(path, "whole", 5, 0644));
        EXPECT_EQ(test::readFile(path), "whole");
        EXPECT_EQ(test::temporariesIn(dir.path()), std::vector<std::string>{});
        std::filesystem::remove(path);
    }
}

TEST(TemporaryFilesTest, StrayTemporariesOfALongNameAreRemovedAndNoOthers) {
    test::TempDir dir{"strays"};
    const std::string path = dir.file(std::string(255, 'a'));
    const std::string other = dir.file(std::string(254, 'a') + "b");
    test::writeFile(path, "kept");
    test::writeFile(other, "other");
    std::string mine, theirs;
    ::close(createTemporaryBeside(path, ".tmp-", 0600, &mine));
    ::close(createTemporaryBeside(dir.file("short"), ".tmp-", 0600, &theirs));
    removeStrayTemporaries(path);
    EXPECT_FALSE(test::fileExists(mine));
    EXPECT_TRUE(test::fileExists(theirs));
    EXPECT_EQ(namesInFolderForTemporaries(dir.path()),
              (std::set<std::string>{std::string(255, 'a'), std::string(254, 'a') + "b",
                                     std::filesystem::path(theirs).filename().string()}));
}

// A whole-file write is on the device before it returns: the temporary's data synced before the
// rename, the folder synced after it; without sync neither is, and the rename alone is made.
TEST(TemporaryFilesTest, AnAtomicWriteSyncsItsDataBeforeTheRenameAndItsFolderAfter) {
    test::TempDir dir{"durable"};
    const std::string path = dir.file("saved");
    for (bool sync : {true, false}) {
        SCOPED_TRACE(sync);
        test::DiskStepRecorder steps;
        ASSERT_TRUE(writeFileAtomicallyFrom(
            path, [](const AtomicWriter& write) { return write(reinterpret_cast<const uint8_t*>("data"), 4); }, 0644,
            nullptr, sync));
        const auto recorded = steps.steps();
        const long rename = steps.find(DiskStep::Rename, path);
        ASSERT_GE(rename, 0);
        const std::string temporary = recorded[size_t(rename)].path;
        EXPECT_TRUE(isAtomicTemporaryName(std::filesystem::path(temporary).filename().string()));
        const long dataSynced = steps.find(DiskStep::SyncFile, temporary);
        const long folderSynced = steps.find(DiskStep::SyncFolder, dir.path(), size_t(rename));
        if (sync) {
            EXPECT_GE(dataSynced, 0);
            EXPECT_LT(dataSynced, rename);
            EXPECT_GT(folderSynced, rename);
        } else {
            EXPECT_EQ(recorded.size(), 1u);
        }
        EXPECT_EQ(test::readFile(path), "data");
    }
}

}  // namespace
}  // namespace velto::port
