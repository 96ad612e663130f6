// ShareVale over a scratch bundle and real stores: the channel id from fixture bundles, the lazy
// configuration and its re-read after distroyInstance, the defaults of a fresh install, the
// account list's updates, and the secrets kept out of the defaults file (read back with Python's
// plistlib) and out of the log.
#include "channel_sdk/api/share_vale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "port/device/app_paths.h"
#include "port/device/device_profile.h"
#include "tests/channel_sdk/api/state_test_util.h"
#include "tests/support/file_io.h"
#include "tests/support/log_capture.h"
#include "tests/support/required_tool.h"

namespace velto::test {
namespace {

using channel_sdk::ShareVale;
using channel_sdk::StoredAccount;
namespace fs = std::filesystem;

// Drives ShareVale through its setters and getters, then looks at the same state from the other
// side: raw keys in the defaults, the item in the secure store, or bytes on disk. Values fall into
// three groups: plain ones in the defaults, secrets in the secure store, and some held only in
// memory. A restart is played by reopenStores() followed by a new vale, so what still reads back
// must have come from the stores. The channel tests need only names inside the bundle, which is
// why a file holding one "x" is enough.
void touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

// One bundle layout and the channel id it must give. withPlist decides whether the sample's
// "agent-9" is there to fall back on, and expected is nullopt where neither source has a value.
struct ChannelCase {
    const char* name;
    std::vector<std::string> files;    // made inside the bundle (a trailing "/" makes a folder)
    bool withPlist;
    std::optional<std::string> expected;
};

// An entry's name is the id, with spaces and line feeds taken out: "ch 12\n" gives "ch12", while "
// \n " leaves nothing and falls back to the agent. Order is by byte, so "Z2" (0x5A) comes before
// "a1" (0x61).
TEST(ShareValeTest, ChannelIdFromTheBundlesChannelFolderElseTheAgent) {
    const std::string folder = "QNAppInfo/Channel/";
    const ChannelCase cases[] = {
        {"one entry, space inside and line feed at the end", {folder + "ch 12\n"}, true, "ch12"},
        {"no folder", {}, true, "agent-9"},
        {"empty folder", {folder}, true, "agent-9"},
        {"first in byte order wins", {folder + "b7", folder + "a9", folder + "c1"}, true, "a9"},
        {"capitals sort before small letters", {folder + "a1", folder + "Z2"}, true, "Z2"},
        {"dot entries are not entries", {folder + ".DS_Store", folder + ".hidden"}, true, "agent-9"},
        {"a dot entry before a real one", {folder + ".DS_Store", folder + "5001"}, true, "5001"},
        {"a folder entry counts", {folder + "6002/"}, true, "6002"},
        {"the path is a file, not a folder", {"QNAppInfo/Channel"}, true, "agent-9"},
        {"a name of spaces and line feeds only", {folder + " \n "}, true, "agent-9"},
        {"a name that is not UTF-8 (requests carry it as JSON)", {folder + "ch\xff"}, true, "agent-9"},
        {"neither folder nor QN.plist", {}, false, std::nullopt},
        {"folder without QN.plist", {folder + "7003"}, false, "7003"},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchApp app;
        // Without this file there is no agent to fall back on, so "7003" in the last row can only
        // come from the folder.
        if (c.withPlist) app.writeQnPlist(sampleQnPlist());
        for (const std::string& f : c.files) {
            // The folder itself must be creatable without an entry, or the empty folder row could
            // not be told from the row with no folder.
            if (f.back() == '/')
                fs::create_directories(app.bundle() + "/" + f);
            else
                touch(app.bundle() + "/" + f);
        }
        auto vale = app.vale();
        // This first call does the lookup and has to come before the folder is removed below.
        EXPECT_EQ(vale->chanelid(), c.expected);
        // Kept once found: a later change to the bundle does not move it.
        fs::remove_all(app.bundle() + "/QNAppInfo");
        // The rows with a usable entry prove the keeping: a second lookup would give "agent-9"
        // instead of "a9", or nothing instead of "7003". For the other rows the removal makes no
        // difference.
        EXPECT_EQ(vale->chanelid(), c.expected);
    }
}

// Each getter keeps its own value once it has found one, but a miss is not kept, so a file that
// turns up later is still picked up by the same vale.
TEST(ShareValeTest, ConfigurationIsReadWhileEmptyAndKeptOnceFound) {
    ScratchApp app;
    auto vale = app.vale();
    // No "QN.plist" yet: empty, and read again at the next call.
    EXPECT_EQ(vale->getQNPlist(), std::nullopt);
    // These misses come before the file is written. If they were remembered, the "1001" expected
    // below could not appear.
    EXPECT_EQ(vale->gameID(), std::nullopt);
    EXPECT_EQ(vale->appKey(), std::nullopt);
    app.writeQnPlist(sampleQnPlist());
    EXPECT_EQ(vale->gameID(), "1001");
    EXPECT_EQ(vale->appKey(), "appkey-1");
    EXPECT_EQ(vale->appID(), "77");
    port::Dictionary changed = sampleQnPlist();
    changed["QIRNEL_GAMEID"] = "2002";
    app.writeQnPlist(changed);
    // The file now says "2002", but the value found earlier still wins.
    EXPECT_EQ(vale->gameID(), "1001");
    EXPECT_EQ(vale->getQNPlist()->at("QIRNEL_GAMEID"), port::Value("2002"));  // the file is read each call
    // Setting nullopt drops the kept value, so the next read goes back to the file and finds
    // "2002".
    vale->setGameID(std::nullopt);
    EXPECT_EQ(vale->gameID(), "2002");
    vale->setAppKey("set-by-hand");
    // A value set by hand wins over the "appkey-1" in the file.
    EXPECT_EQ(vale->appKey(), "set-by-hand");

    // A key of another type than text, or a file that is not a dictionary, gives nothing.
    changed["QIRNEL_APPID"] = int64_t(77);
    app.writeQnPlist(changed);
    // A new vale is needed, because the first one has already kept "77". The number 77 is not
    // turned into text.
    EXPECT_EQ(app.vale()->appID(), std::nullopt);
    // A well-formed property list whose root is an array, so it is the root's type that gets
    // refused and not a broken file.
    ASSERT_TRUE(port::PropertyList::writeFile(app.bundle() + "/QN.plist", port::Value(port::Array{"x"}),
                                              port::PlistFormat::Xml));
    EXPECT_EQ(app.vale()->getQNPlist(), std::nullopt);
}

// Nothing is stored beforehand, so numbers read as 0, flags as false and texts as nullopt. The
// phone type and the version are the exceptions, with a fallback of their own.
TEST(ShareValeTest, FreshInstallDefaultsAndDeviceFacts) {
    ScratchApp app;
    port::DeviceProfile profile;
    profile.systemVersion = "15.2";
    // Fixes the system version at "15.2", which version() is expected to report until one is set
    // by hand.
    port::ScopedDeviceProfile scoped(profile);
    auto vale = app.vale();
    EXPECT_EQ(vale->loginStyle(), 0u);
    EXPECT_EQ(vale->suHomeCount(), 0);
    EXPECT_EQ(vale->suGiftCount(), 0);
    EXPECT_EQ(vale->suCouponCount(), 0);
    EXPECT_FALSE(vale->isNotAutoLogin());
    EXPECT_FALSE(vale->isHideSuspend());
    EXPECT_EQ(vale->userName(), std::nullopt);
    EXPECT_EQ(vale->passWord(), std::nullopt);
    EXPECT_EQ(vale->sid(), std::nullopt);
    EXPECT_TRUE(vale->accounts().empty());
    EXPECT_EQ(vale->phoneType(), "3");
    EXPECT_EQ(vale->version(), "15.2");
    vale->setPhoneType("");
    // Setting "" does not blank the phone type: it reads as the default "3" again.
    EXPECT_EQ(vale->phoneType(), "3");
    vale->setVersion("9.9");
    EXPECT_EQ(vale->version(), "9.9");
}

// The first vale lives in an inner block, so it is gone before the stores are reopened and cannot
// supply a value from memory.
TEST(ShareValeTest, StoredValuesSurviveARestartAndNothingRemovesThem) {
    ScratchApp app;
    {
        auto vale = app.vale();
        vale->setLoginStyle(1);
        vale->setUserName("player");
        vale->setNoticeId("n-5");
        vale->setPtbValue("12.5");
        vale->setSubUserName("sub");
        vale->setIsRz("1");
        // Counts are signed, so a negative one must come back as it was.
        vale->setSuHomeCount(-3);
        vale->setSuGiftCount(4);
        // 2 to the power 40 does not fit in 32 bits, so a count has to be stored and read at full
        // width, unlike the login style.
        vale->setSuCouponCount(int64_t(1) << 40);
        vale->setIsNotAutoLogin(true);
        vale->setPassWord("pw-1");
        vale->setSid("sid-1");
        vale->setLoginToken("tk-1");
        vale->setIosWapBoxUrl("https://box");
        vale->setUserID("u1");
    }
    app.reopenStores();
    auto vale = app.vale();
    EXPECT_EQ(vale->loginStyle(), 1u);
    EXPECT_EQ(vale->userName(), "player");
    EXPECT_EQ(vale->noticeId(), "n-5");
    EXPECT_EQ(vale->ptbValue(), "12.5");
    EXPECT_EQ(vale->subUserName(), "sub");
    EXPECT_EQ(vale->isRz(), "1");
    EXPECT_EQ(vale->suHomeCount(), -3);
    EXPECT_EQ(vale->suGiftCount(), 4);
    EXPECT_EQ(vale->suCouponCount(), int64_t(1) << 40);
    EXPECT_TRUE(vale->isNotAutoLogin());
    EXPECT_EQ(vale->passWord(), "pw-1");
    EXPECT_EQ(vale->sid(), "sid-1");
    EXPECT_EQ(vale->loginToken(), "tk-1");
    // Memory values start empty in every process.
    EXPECT_EQ(vale->iosWapBoxUrl(), std::nullopt);
    // The URL and the user id were set before the restart too, but they have no place in the
    // stores.
    EXPECT_EQ(vale->userID(), std::nullopt);

    // "" is kept as ""; nothing removes the key (and the secret).
    vale->setUserName("");
    EXPECT_EQ(vale->userName(), "");
    vale->setUserName(std::nullopt);
    vale->setPassWord(std::nullopt);
    vale->setSid(std::nullopt);
    vale->setLoginToken(std::nullopt);
    // Reopened once more, so the removals are checked against what was stored and not against
    // values held in memory.
    app.reopenStores();
    vale = app.vale();
    EXPECT_EQ(vale->userName(), std::nullopt);
    // An empty Value means the key itself is gone, which a stored "" would not give.
    EXPECT_EQ(app.defaults().objectForKey("QN_username"), port::Value());
    EXPECT_EQ(vale->passWord(), std::nullopt);
    EXPECT_EQ(vale->sid(), std::nullopt);
    EXPECT_EQ(vale->loginToken(), std::nullopt);
}

TEST(ShareValeTest, LoginStyleReadsBackAsA32BitInteger) {
    ScratchApp app;
    auto vale = app.vale();
    vale->setLoginStyle(2);
    EXPECT_EQ(app.defaults().objectForKey("QN_LoginStyle"), port::Value(int64_t(2)));
    // A stored value wider than 32 bits is cut as the platform's 32-bit read cuts it.
    app.defaults().setInteger((int64_t(1) << 32) + 1, "QN_LoginStyle");
    // The stored number is 4294967297, and its low 32 bits are 1.
    EXPECT_EQ(vale->loginStyle(), 1u);
}

// A list before a login, the login, and the list after it. Order matters: the last element is the
// most recent login.
struct AccountCase {
    const char* name;
    std::vector<StoredAccount> before;
    StoredAccount login;
    std::vector<StoredAccount> after;
};

// A login takes out an entry of the same name, if there is one, and appends the new pair: a, b
// followed by a login of a with "p3" gives b, a with "p3". Names match byte for byte, so "A" and
// "a " are other accounts than "a".
TEST(ShareValeTest, AccountListKeepsEachNameOnceWithTheLastLoginLast) {
    const AccountCase cases[] = {
        {"first login on the device", {}, {"a", "p1"}, {{"a", "p1"}}},
        {"a known name moves to the end with its new password",
         {{"a", "p1"}, {"b", "p2"}}, {"a", "p3"}, {{"b", "p2"}, {"a", "p3"}}},
        {"a new name is appended", {{"a", "p1"}, {"b", "p2"}}, {"c", "p4"}, {{"a", "p1"}, {"b", "p2"}, {"c", "p4"}}},
        {"the last one again", {{"a", "p1"}, {"b", "p2"}}, {"b", "p2"}, {{"a", "p1"}, {"b", "p2"}}},
        {"names compare exactly", {{"A", "p1"}, {"a ", "p2"}}, {"a", "p3"}, {{"A", "p1"}, {"a ", "p2"}, {"a", "p3"}}},
        {"an empty password is kept", {{"a", "p1"}}, {"13800138000", ""}, {{"a", "p1"}, {"13800138000", ""}}},
        {"CJK names and passwords", {{"玩家", "密码1"}}, {"玩家", "密码2"}, {{"玩家", "密码2"}}},
    };
    for (const AccountCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchApp app;
        auto vale = app.vale();
        // The starting list is built by the same call under test, in order, so the names within
        // before must differ.
        for (const StoredAccount& a : c.before) vale->userLoginInfoWriteToLocal(a.userName, a.password);
        // Fatal on purpose of order: with a wrong starting list the comparison after the login
        // would mean nothing. It ends the whole test, later rows included.
        ASSERT_EQ(vale->accounts(), c.before);
        vale->userLoginInfoWriteToLocal(c.login.userName, c.login.password);
        EXPECT_EQ(vale->accounts(), c.after);
        app.reopenStores();
        EXPECT_EQ(app.vale()->accounts(), c.after);
    }
}

// The list is put together from two places: the names and their order in the defaults, the
// passwords in one secure store item that is also called "QN_accounts". The test damages one side
// at a time.
TEST(ShareValeTest, AccountListReadsWhatTheStoresHold) {
    ScratchApp app;
    auto vale = app.vale();
    vale->userLoginInfoWriteToLocal("a", "p1");
    vale->userLoginInfoWriteToLocal("b", "p2");
    // The defaults keep the names in order; entries of another type are skipped; a name whose
    // password is gone reads with "".
    EXPECT_EQ(app.defaults().objectForKey("QN_accounts"), port::Value(port::Array{"a", "b"}));
    app.defaults().setArray({"a", int64_t(5), "ghost", "b"}, "QN_accounts");
    // The number 5 is dropped, and "ghost" has no password stored, so it reads with "" instead of
    // being left out.
    EXPECT_EQ(vale->accounts(), (std::vector<StoredAccount>{{"a", "p1"}, {"ghost", ""}, {"b", "p2"}}));
    // An unreadable password item leaves the names with "" and is replaced on the next login.
    app.secureStore().setString("QN", "QN_accounts", "not a property list");
    EXPECT_EQ(vale->accounts(), (std::vector<StoredAccount>{{"a", ""}, {"ghost", ""}, {"b", ""}}));
    vale->userLoginInfoWriteToLocal("b", "p3");
    // The login of b starts a new password item that holds only "p3". The "p1" of a went with the
    // damaged item, so a stays at "", and b was already last, so the order does not change.
    EXPECT_EQ(vale->accounts(), (std::vector<StoredAccount>{{"a", ""}, {"ghost", ""}, {"b", "p3"}}));
}

TEST(ShareValeTest, TheDefaultsFileAndTheLogHoldNoSecret) {
    VELTO_REQUIRE_TOOL(!runTool(pythonCommand() + " -c 'import plistlib' && echo ok").empty(), "python3",
                       "plistlib reads the defaults file");
    ScratchApp app;
    // Capturing starts before the first vale is made, so the lines logged while the secrets are
    // set are among those searched at the end.
    LogCapture log;
    // The texts differ, so a failure tells which value leaked. "S3cret-old" is replaced by a later
    // login and must not linger anywhere either.
    const std::vector<std::string> secrets = {"S3cret-pass", "S3cret-old", "S3cret-other", "S3cret-sid",
                                              "S3cret-token"};
    {
        auto vale = app.vale();
        vale->setUserName("player-one");
        vale->setPassWord("S3cret-pass");
        vale->setSid("S3cret-sid");
        vale->setLoginToken("S3cret-token");
        vale->setLoginStyle(1);
        vale->userLoginInfoWriteToLocal("player-one", "S3cret-old");
        vale->userLoginInfoWriteToLocal("player-two", "S3cret-other");
        // The second login of player-one replaces its password and moves it behind player-two, the
        // order looked for in the dump.
        vale->userLoginInfoWriteToLocal("player-one", "S3cret-pass");
    }
    // Every string in the file, keys and values, at any depth.
    const std::string dump = runPython(R"(
import plistlib, sys
def walk(v):
    if isinstance(v, dict):
        for k, x in v.items():
            print(k); walk(x)
    elif isinstance(v, list):
        for x in v: walk(x)
    else:
        print(repr(v))
walk(plistlib.load(open(sys.argv[1], 'rb')))
)", {app.defaults().filePath()});
    for (const std::string& s : secrets) EXPECT_EQ(dump.find(s), std::string::npos) << s << " in\n" << dump;
    // The key names of the secrets must be absent as well, so not even an empty or masked entry is
    // left in the defaults.
    EXPECT_EQ(dump.find("QN_sid"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("QN_loginToken"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("QN_pwd"), std::string::npos) << dump;
    // The script prints a dictionary key bare and a value through repr, so the names carry quotes
    // here. It also shows that the dump really read the file, without which the searches for
    // absent text would pass on nothing.
    EXPECT_NE(dump.find("QN_accounts\n'player-two'\n'player-one'\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("QN_LoginStyle\n1\n"), std::string::npos) << dump;
    // No other file of the home holds them in clear but the secure store's own.
    for (const auto& entry : fs::recursive_directory_iterator(app.home())) {
        // Folders have no bytes to read. The secure store's file is recognised by comparing paths,
        // so both have to be spelled the same way.
        if (!entry.is_regular_file() || entry.path() == app.secureStore().filePath()) continue;
        const std::string bytes = readFile(entry.path().string());
        for (const std::string& s : secrets) EXPECT_EQ(bytes.find(s), std::string::npos) << entry.path();
    }
    // Read and write for the owner and nothing for group or others, 0600 in octal. The mask keeps
    // the nine ordinary permission bits and leaves special ones out of the comparison.
    EXPECT_EQ(fs::status(app.secureStore().filePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    for (const ConsoleLine& line : log.lines())
        for (const std::string& s : secrets) EXPECT_EQ(line.text.find(s), std::string::npos) << line.text;
}

// Shows what outlives the shared object: stored values do, while the kept configuration and the
// memory values start over.
TEST(ShareValeTest, SharedInstanceFollowsTheHomeAndIsMadeAgainAfterDistroy) {
    ScratchApp app;
    app.writeQnPlist(sampleQnPlist());
    // sharedInstance() takes no arguments, so the home and the bundle must be set before its first
    // call.
    ASSERT_TRUE(port::AppPaths::init(app.home() + "/home", app.bundle()));
    ShareVale& first = ShareVale::sharedInstance();
    EXPECT_EQ(&first, &ShareVale::sharedInstance());
    EXPECT_EQ(first.bundlePath(), app.bundle());
    // This read makes the instance keep "1001", which the check after the file is rewritten relies
    // on.
    EXPECT_EQ(first.gameID(), "1001");
    first.setUserName("kept");
    first.setIsHideSuspend(true);
    port::Dictionary changed = sampleQnPlist();
    changed["QIRNEL_GAMEID"] = "2002";
    app.writeQnPlist(changed);
    EXPECT_EQ(ShareVale::sharedInstance().gameID(), "1001");

    // The reference first is not used after this call; the new object is reached through second.
    ShareVale::distroyInstance();
    ShareVale& second = ShareVale::sharedInstance();
    EXPECT_EQ(second.gameID(), "2002");
    // The name was written to the defaults, so the new instance finds it again; the hide flag
    // checked next was only in memory and is back to false.
    EXPECT_EQ(second.userName(), "kept");
    EXPECT_FALSE(second.isHideSuspend());
    EXPECT_TRUE(fs::exists(port::UserDefaults::standard().filePath()));
    // The instance goes before the paths are reset, so a later test does not meet one bound to
    // this scratch app.
    ShareVale::distroyInstance();
    port::AppPaths::reset();
}

TEST(ShareValeTest, SettingsComeFromTheBundlesQnPlist) {
    ScratchApp app;
    std::vector<std::string> problems;
    // There is no "QN.plist" yet: the settings come back empty with the six required keys
    // reported, and nothing fails.
    EXPECT_EQ(app.vale()->sdkSettings(&problems).apiHost, "");
    EXPECT_EQ(problems.size(), 6u);
    port::Dictionary plist = sampleQnPlist();
    // A relative path, which must resolve against the bundle. The file it names is written before
    // the settings are read, otherwise it would be reported as a problem.
    plist["QIRNEL_TRUST_ANCHORS"] = "certs/ca.pem";
    app.writeQnPlist(plist);
    writeFile(app.bundle() + "/certs/ca.pem", "-----BEGIN CERTIFICATE-----\n");
    problems.clear();
    // Taken from a new vale after the problem list was cleared, so the list speaks for this read
    // alone.
    channel_sdk::SdkSettings s = app.vale()->sdkSettings(&problems);
    EXPECT_TRUE(problems.empty()) << channel_sdk::describeSettingProblems(problems);
    EXPECT_EQ(s.baseUrl(), "https://sdk.example.test:8443/sdkapicoupon2/");
    EXPECT_EQ(s.trustAnchors, app.bundle() + "/certs/ca.pem");
}

}  // namespace
}  // namespace velto::test
