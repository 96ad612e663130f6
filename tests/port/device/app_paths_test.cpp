/*
 * Points AppPaths at homes inside a temporary folder and checks the paths it derives and the
 * folders it makes on disk. The setting is static and shared by the whole process: a successful
 * init() replaces it, a refused one leaves it alone, and reset() clears it.
 */
#include "port/device/app_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/port/device/device_test_util.h"

namespace velto::port {
namespace {

using test::TempDir;

class AppPathsTest : public ::testing::Test {
protected:
    // Runs before the dir member is destroyed, so AppPaths never keeps naming a deleted folder and
    // the next test starts unset.
    void TearDown() override { AppPaths::reset(); }
    TempDir dir;
};

TEST_F(AppPathsTest, InitCreatesTheSandboxFolders) {
    ASSERT_TRUE(AppPaths::init(dir.path()));
    EXPECT_TRUE(AppPaths::initialized());
    const std::string home = dir.path();
    EXPECT_EQ(AppPaths::home(), home);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {AppPaths::documents(), home + "/Documents"},
        {AppPaths::library(), home + "/Library"},
        {AppPaths::caches(), home + "/Library/Caches"},
        {AppPaths::preferences(), home + "/Library/Preferences"},
        {AppPaths::tmp(), home + "/tmp"},
        {AppPaths::bundle(), home + "/App.app"},
    };
    for (const auto& [actual, wanted] : expected) {
        EXPECT_EQ(actual, wanted);
        EXPECT_TRUE(std::filesystem::is_directory(actual)) << actual;
    }
}

TEST_F(AppPathsTest, PathsAreAbsoluteAndNormalised) {
    const std::string home = dir.path();
    // Expressed against the current directory, which must therefore stay the same until init()
    // resolves it.
    const std::string relative =
        std::filesystem::relative(home, std::filesystem::current_path()).string();
    // In the second case the double slash collapses, the single dot goes, b and .. cancel out and
    // the trailing slash is cut, leaving home/a.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {home + "/", home},
        {home + "//a/./b/../", home + "/a"},
        {relative, home},
    };
    for (const auto& [given, wanted] : cases) {
        SCOPED_TRACE(given);
        // Called again without a reset, so each success has to replace the previous home and
        // everything derived from it.
        ASSERT_TRUE(AppPaths::init(given));
        EXPECT_EQ(AppPaths::home(), wanted);
        EXPECT_EQ(AppPaths::tmp(), wanted + "/tmp");
    }
}

TEST_F(AppPathsTest, HostMayNameTheBundleFolder) {
    // A bundle path given by the host is normalised too, losing its trailing slash, and the
    // default App.app is then not created under the home.
    ASSERT_TRUE(AppPaths::init(dir / "home", dir / "bundles/Game.app/"));
    EXPECT_EQ(AppPaths::bundle(), dir.path() + "/bundles/Game.app");
    EXPECT_FALSE(std::filesystem::exists(dir / "home/App.app"));
}

TEST_F(AppPathsTest, BadHomeIsRefusedAndKeepsThePreviousSetting) {
    ASSERT_TRUE(AppPaths::init(dir / "good"));
    const std::string good = AppPaths::home();
    test::writeFile(dir / "file", "x");
    // Refused are an empty path, the root, a path that is a regular file, and one that would need
    // a folder inside that file.
    for (const std::string& bad : {std::string(), std::string("/"), dir / "file", dir / "file/sub"}) {
        SCOPED_TRACE(bad);
        std::string error;
        EXPECT_FALSE(AppPaths::init(bad, {}, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(AppPaths::home(), good);
    }
}

TEST_F(AppPathsTest, EverythingIsEmptyBeforeInit) {
    // Makes the unset state explicit instead of relying on what ran earlier in the process.
    AppPaths::reset();
    EXPECT_FALSE(AppPaths::initialized());
    for (const std::string& p : {AppPaths::home(), AppPaths::documents(), AppPaths::library(),
                                 AppPaths::caches(), AppPaths::tmp(), AppPaths::bundle()})
        EXPECT_EQ(p, "");
}

}  // namespace
}  // namespace velto::port
