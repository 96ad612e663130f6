/*
 * Checks that secrets are kept by service and account in one property list file that only its
 * owner can read, and that failures neither lose them nor print them. A restart is played by a
 * second store on the same path, and a crash by a child process that kills itself from the atomic
 * write hook. Stderr is captured where something goes wrong, to show that the log names the
 * problem and not the secret. The hook and the app home are process-wide, so the fixture clears
 * both after each test.
 */
#include "port/device/secure_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

#include "port/device/app_paths.h"
#include "port/device/files.h"
#include "port/device/plist.h"
#include "tests/port/device/device_test_util.h"

namespace velto::port {
namespace {

using test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class SecureStoreTest : public ::testing::Test {
protected:
    // A hook may hold references to a test's local variables, as the one that records modes does.
    // Left in place, it would reach dead variables at the next atomic write.
    void TearDown() override {
        setAtomicWriteHookForTesting(nullptr);
        AppPaths::reset();
    }
    // The order of these members matters: folder is built from dir, and path from folder. The
    // fixture creates neither the folder nor the file, since the store has to do that.
    TempDir dir;
    std::string folder = dir / "SecureStore";
    std::string path = folder + "/secrets.plist";
};

TEST_F(SecureStoreTest, SecretsSurviveARestart) {
    // Zero bytes and bytes that are not UTF-8, so a secret that passed through text on its way
    // would come back changed.
    const Data binary = {0, 1, 0xff, 0, 0x80};
    {
        SecureStore s(path);
        EXPECT_TRUE(s.setString("login", "ada", "hunter2"));
        EXPECT_TRUE(s.setString("login", "bob", "swordfish"));
        EXPECT_TRUE(s.set("payment", "token", binary));
        EXPECT_TRUE(s.setString("login", "ada", "correct horse"));  // replaces
        EXPECT_TRUE(s.setString("empty", "", ""));
        EXPECT_TRUE(s.remove("login", "bob"));
        // Removing what is not there succeeds: the wanted state already holds.
        EXPECT_TRUE(s.remove("login", "nobody"));
    }
    SecureStore s(path);
    EXPECT_EQ(s.getString("login", "ada"), "correct horse");
    EXPECT_EQ(s.getString("login", "bob"), std::nullopt);
    EXPECT_EQ(s.get("payment", "token"), binary);
    EXPECT_EQ(s.getString("empty", ""), "");
    EXPECT_EQ(s.get("payment", "other"), std::nullopt);
    EXPECT_EQ(s.get("nothing", "ada"), std::nullopt);
    EXPECT_THAT(s.accounts("login"), ElementsAre("ada"));
    EXPECT_TRUE(s.accounts("nothing").empty());
}

TEST_F(SecureStoreTest, FileIsOwnerOnlyFromTheFirstByte) {
    // The standard store lives under the app's library folder, so the home must be set before
    // standard() is called.
    ASSERT_TRUE(AppPaths::init(dir / "home"));
    SecureStore& s = SecureStore::standard();
    EXPECT_EQ(&SecureStore::standard(), &s);
    EXPECT_EQ(s.filePath(), AppPaths::library() + "/SecureStore/secrets.plist");

    // With no umask to help, the temporary must still be born 0600.
    mode_t oldMask = ::umask(0);
    std::vector<mode_t> temporaryModes;
    // The hook runs while the new content is still under its temporary name, so it sees the mode
    // before the rename. A mode tightened only afterwards would show up here.
    setAtomicWriteHookForTesting(
        [&](const std::string& temp) { temporaryModes.push_back(test::modeOf(temp)); });
    // The result is kept and checked later, so that the old umask is back before a failed ASSERT
    // can leave the test.
    bool stored = s.setString("login", "ada", "hunter2");
    ::umask(oldMask);
    ASSERT_TRUE(stored);
    // Exactly one element: one change makes one atomic write.
    EXPECT_THAT(temporaryModes, ElementsAre(0600));
    EXPECT_EQ(test::modeOf(s.filePath()), 0600);
    EXPECT_EQ(test::modeOf(AppPaths::library() + "/SecureStore"), 0700);
}

TEST_F(SecureStoreTest, LooseModesFoundOnLoadAreTightened) {
    { ASSERT_TRUE(SecureStore(path).setString("login", "ada", "hunter2")); }
    ::chmod(path.c_str(), 0644);
    ::chmod(folder.c_str(), 0755);
    // Opening is enough to tighten both modes; no write happens before they are checked.
    SecureStore s(path);
    EXPECT_EQ(test::modeOf(path), 0600);
    EXPECT_EQ(test::modeOf(folder), 0700);
    EXPECT_EQ(s.getString("login", "ada"), "hunter2");
}

TEST_F(SecureStoreTest, CrashMidWriteKeepsTheLastGoodSecret) {
    { ASSERT_TRUE(SecureStore(path).setString("login", "ada", "old secret")); }
    int status = test::runInChild([&] {
        SecureStore s(path);
        // Set after the store has loaded, so the kill hits the write of the new secret: the
        // temporary is there and the rename has not happened. The hook lives in the child and does
        // not touch the parent.
        setAtomicWriteHookForTesting([](const std::string&) { ::raise(SIGKILL); });
        s.setString("login", "ada", "new secret");
    });
    ASSERT_TRUE(test::killedBy(status, SIGKILL));
    EXPECT_EQ(test::listFolder(folder).size(), 2u);  // the file and the stray temporary

    // Loading ignores the stray temporary and also deletes it, since it holds a secret that
    // nothing would clean up later.
    SecureStore s(path);
    EXPECT_EQ(s.getString("login", "ada"), "old secret");
    EXPECT_THAT(test::listFolder(folder), ElementsAre("secrets.plist"));
    EXPECT_EQ(test::modeOf(path), 0600);
}

TEST_F(SecureStoreTest, FailedWriteChangesNothing) {
    SecureStore s(path);
    ASSERT_TRUE(s.setString("login", "ada", "old"));
    // Without its folder the store cannot write, and it does not create the folder anew for a
    // write.
    std::filesystem::remove_all(folder);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.setString("login", "ada", "new-secret-value"));
    EXPECT_FALSE(s.remove("login", "ada"));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("secure store"));
    EXPECT_THAT(log, Not(HasSubstr("new-secret-value")));
    // Memory goes back to what was last saved, for the failed change and the failed removal alike.
    // UserDefaults differs here: it keeps a change it could not write and tries again in
    // synchronize.
    EXPECT_EQ(s.getString("login", "ada"), "old");
}

TEST_F(SecureStoreTest, CorruptFileIsSetAsideWithoutLoggingItsContent) {
    std::filesystem::create_directories(folder);
    // The first content does not parse, the second parses but has text where a dictionary of
    // services belongs. Both carry a marker that must not reach the log.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not a plist", "password=TOPSECRET-1"},
        {"wrong root", "<plist><string>TOPSECRET-2</string></plist>"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        test::writeFile(path, content);
        ::chmod(path.c_str(), 0600);
        testing::internal::CaptureStderr();
        SecureStore s(path);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_THAT(log, HasSubstr(".corrupt"));
        EXPECT_THAT(log, Not(HasSubstr("TOPSECRET")));
        EXPECT_TRUE(s.accounts("login").empty());
        // The file set aside may still hold secrets, so it has to stay readable by its owner
        // alone.
        EXPECT_EQ(test::modeOf(path + ".corrupt"), 0600);
        EXPECT_TRUE(s.setString("login", "ada", "fresh"));
    }

    // Entries of the wrong shape inside a valid file are dropped; the rest is kept.
    Value mixed(Dictionary{
        {"login", Value(Dictionary{{"ada", Value(Data{'o', 'k'})}, {"bob", Value("TOPSECRET-3")}})},
        {"broken", Value(5)},
    });
    // In a valid file a service is a dictionary of accounts and a secret is data. Here bob's is
    // text and one service is a number; those two are dropped, while ada in the same service as
    // bob is kept.
    ASSERT_TRUE(PropertyList::writeFile(path, mixed, PlistFormat::Binary, 0600));
    testing::internal::CaptureStderr();
    SecureStore s(path);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, Not(HasSubstr("TOPSECRET")));
    EXPECT_EQ(s.getString("login", "ada"), "ok");
    EXPECT_THAT(s.accounts("login"), ElementsAre("ada"));
}

TEST_F(SecureStoreTest, NamesMustBeText) {
    SecureStore s(path);
    testing::internal::CaptureStderr();
    // Service and account names become dictionary keys in the file, and a key can hold neither a
    // NUL nor invalid UTF-8. The length of 5 keeps the NUL and the x behind it in the name.
    EXPECT_FALSE(s.setString(std::string("svc\0x", 5), "ada", "s"));
    EXPECT_FALSE(s.setString("svc", "\xff", "s"));
    testing::internal::GetCapturedStderr();
    // Neither opening the store nor a refused change creates the file.
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace velto::port
