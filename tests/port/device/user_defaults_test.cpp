/*
 * Checks a key-value store that keeps typed values in a property list file and writes changes
 * either by replacing the whole file or by adding them to a journal beside it. Most tests change a
 * store, then open a second one on the same path, so what counts is what reached the disk. Crashes
 * are played by child processes that kill themselves from the atomic write hook, and by copies of
 * the files taken while a store is still open. Registered defaults and refused values have to stay
 * out of the file. The hook and the app home are process-wide and are cleared after each test.
 */
#include "port/device/user_defaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <climits>
#include <optional>
#include <thread>

#include "port/device/app_paths.h"
#include "port/device/bundle.h"
#include "port/device/files.h"
#include "port/device/plist.h"
#include "tests/port/device/device_test_util.h"

namespace velto::port {
namespace {

using test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives a test its own folder and a default path in it. The Preferences folder does not exist at
// first; the store has to create it.
class UserDefaultsTest : public ::testing::Test {
protected:
    void TearDown() override {
        setAtomicWriteHookForTesting(nullptr);
        AppPaths::reset();
    }
    // Looks in the temporary folder itself and not in Preferences, so tests that count strays
    // first move path to a file directly in dir.
    std::vector<std::string> strayTemporaries() const {
        std::vector<std::string> out;
        for (const auto& name : test::listFolder(dir.path()))
            if (name.find(".tmp-") != std::string::npos) out.push_back(name);
        return out;
    }
    TempDir dir;
    std::string path = dir / "Preferences/com.example.game.plist";
};

TEST_F(UserDefaultsTest, TypedValuesSurviveARestart) {
    {
        UserDefaults d(path);
        EXPECT_TRUE(d.setString("Ada", "name"));
        EXPECT_TRUE(d.setBool(true, "sound"));
        EXPECT_TRUE(d.setInteger(INT64_MIN, "low"));
        EXPECT_TRUE(d.setDouble(0.1, "volume"));
        EXPECT_TRUE(d.setData(Data{0, 255, 7}, "blob"));
        EXPECT_TRUE(d.setArray(Array{Value(1), Value("b")}, "list"));
        EXPECT_TRUE(d.setDictionary(Dictionary{{"x", Value(Date{100})}}, "map"));
        // Set and then removed, so the reopened store must show seven keys, not eight.
        EXPECT_TRUE(d.setObject(Value("gone"), "temporary"));
        EXPECT_TRUE(d.removeObjectForKey("temporary"));
    }
    UserDefaults d(path);
    EXPECT_EQ(d.stringForKey("name"), "Ada");
    EXPECT_TRUE(d.boolForKey("sound"));
    EXPECT_EQ(d.integerForKey("low"), INT64_MIN);
    EXPECT_EQ(d.doubleForKey("volume"), 0.1);
    EXPECT_EQ(d.dataForKey("blob"), Data({0, 255, 7}));
    EXPECT_EQ(d.arrayForKey("list"), Array({Value(1), Value("b")}));
    EXPECT_EQ(d.dictionaryForKey("map"), Dictionary({{"x", Value(Date{100})}}));
    EXPECT_TRUE(d.objectForKey("temporary").isNull());
    EXPECT_EQ(d.dictionaryRepresentation().size(), 7u);

    // Stored as one binary property list.
    Data bytes = test::readBytes(path);
    // Stops the test here if the file is too short, since the next line reads eight bytes.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");
}

// Writes one value at a time under the same key and reads it through four typed readers. Where a
// value has no form in the wanted type, text is nullopt, a flag false and a number 0.
TEST_F(UserDefaultsTest, TypedReadersConvertLikeThePhone) {
    struct Case {
        const char* name;
        Value stored;
        std::optional<std::string> text;
        bool flag;
        int64_t integer;
        double real;
    };
    // A numeric prefix is enough: spaces, then -7.5, then letters gives -7 and -7.5. Reals are cut
    // toward zero, so -3.9 gives -3. An integer too large for 64 bits stops at INT64_MAX while the
    // real keeps 1e20. YES and true count as true for the flag but as 0 for the numbers, and a
    // stored true reads as the text 1.
    const std::vector<Case> cases = {
        {"numeric text", Value("42"), "42", true, 42, 42},
        {"YES", Value("YES"), "YES", true, 0, 0},
        {"true", Value("true"), "true", true, 0, 0},
        {"no", Value("no"), "no", false, 0, 0},
        {"text with a numeric prefix", Value("  -7.5kg"), "  -7.5kg", true, -7, -7.5},
        {"text too large", Value("99999999999999999999"), "99999999999999999999", true, INT64_MAX, 1e20},
        {"real", Value(3.9), "3.9", true, 3, 3.9},
        {"negative real", Value(-3.9), "-3.9", true, -3, -3.9},
        {"boolean", Value(true), "1", true, 1, 1},
        {"zero", Value(0), "0", false, 0, 0},
        {"data", Value(Data{1}), std::nullopt, false, 0, 0},
        {"array", Value(Array{Value(1)}), std::nullopt, false, 0, 0},
        {"absent", Value(), std::nullopt, false, 0, 0},
    };
    UserDefaults d(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.setObject(c.stored, "k");
        EXPECT_EQ(d.stringForKey("k"), c.text);
        EXPECT_EQ(d.boolForKey("k"), c.flag);
        EXPECT_EQ(d.integerForKey("k"), c.integer);
        EXPECT_DOUBLE_EQ(d.doubleForKey("k"), c.real);
    }
    d.setString("text", "k");
    // The readers for data, arrays and dictionaries do not convert: text under the key gives
    // nullopt, not an empty container.
    EXPECT_EQ(d.dataForKey("k"), std::nullopt);
    EXPECT_EQ(d.arrayForKey("k"), std::nullopt);
    EXPECT_EQ(d.dictionaryForKey("k"), std::nullopt);
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreFallbacksAndNeverWritten) {
    {
        UserDefaults d(path);
        d.registerDefaults({{"music", Value(true)}, {"level", Value(1)}});
        EXPECT_TRUE(d.boolForKey("music"));
        // A stored value hides the registered one of the same key without replacing it, which is
        // why the removal below brings the 1 back.
        d.setInteger(5, "level");
        EXPECT_EQ(d.integerForKey("level"), 5);
        // The representation merges both layers, with the stored 5 in place of the registered 1.
        EXPECT_EQ(d.dictionaryRepresentation(),
                  Dictionary({{"music", Value(true)}, {"level", Value(5)}}));
        d.removeObjectForKey("level");
        EXPECT_EQ(d.integerForKey("level"), 1);
    }
    // Nothing is registered on this second store, so whatever it showed would have come from the
    // file.
    UserDefaults d(path);
    EXPECT_TRUE(d.objectForKey("music").isNull());
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
}

TEST_F(UserDefaultsTest, ValuesWithNoPlistFormAreRefusedAndChangeNothing) {
    UserDefaults d(path);
    ASSERT_TRUE(d.setString("kept", "a"));
    const Data before = test::readBytes(path);
    testing::internal::CaptureStderr();
    // Three places for a bad value: a null inside an array, a key that is not UTF-8, and a text
    // that is not UTF-8. The value comes first in these calls and the key second.
    EXPECT_FALSE(d.setObject(Value(Array{Value(1), Value()}), "b"));
    EXPECT_FALSE(d.setString("x", std::string("bad\xff key")));
    EXPECT_FALSE(d.setString(std::string("\xc3"), "c"));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("refused"));
    EXPECT_EQ(test::readBytes(path), before);
    EXPECT_EQ(d.dictionaryRepresentation(), Dictionary({{"a", Value("kept")}}));
    // A refusal leaves nothing behind that would make the next change or synchronize fail.
    EXPECT_TRUE(d.setString("still works", "d"));
    EXPECT_TRUE(d.synchronize());
}

// A change whose file this class would set aside on the next load (too large, or expanding to
// more nodes or text than the reader allows) is refused: memory and file keep the old value.
TEST_F(UserDefaultsTest, ChangesThatWouldNotLoadAgainAreRefusedAndChangeNothing) {
    // Half the limit plus one entries, a key and a value apiece: for a limit of 1000 that is 501
    // entries and 1002 keys and values. The entries are small, so it is their number that is
    // refused.
    Dictionary many;
    for (int i = 0; i < int(PropertyList::kMaxExpandedNodes / 2) + 1; ++i) many.emplace(std::to_string(i), Value(i));
    const std::pair<const char*, Value> cases[] = {
        {"text", Value(std::string(UserDefaults::kMaxFileSize + 1, 'x'))},
        // Half the limit in UTF-8, over it as the file stores it (UTF-16, for one non-ASCII character).
        {"wide text", Value(std::string(UserDefaults::kMaxFileSize / 2, 'x') + "\u00e9")},
        {"data", Value(Data(UserDefaults::kMaxFileSize + 1, 7))},
        {"nodes", Value(many)},
    };
    // A journaled store refuses them before it makes their record, the other before it writes.
    for (const auto writes : {UserDefaults::Writes::Whole, UserDefaults::Writes::Journal}) {
        SCOPED_TRACE(writes == UserDefaults::Writes::Whole ? "whole" : "journal");
        // The second round must start without the first round's files, or the journaled store
        // would load what the other one left.
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".journal");
        UserDefaults d(path, writes);
        ASSERT_TRUE(d.setString("old", "k"));
        const Data before = test::readBytes(path), journalBefore = test::readBytes(path + ".journal");
        testing::internal::CaptureStderr();
        for (const auto& [name, value] : cases) {
            // Tried on a key that exists and on one that does not: the first must keep its old
            // value, the second must not appear.
            EXPECT_FALSE(d.setObject(value, "k")) << name;
            EXPECT_EQ(d.stringForKey("k"), "old") << name;
            EXPECT_FALSE(d.setObject(value, "new")) << name;
            EXPECT_TRUE(d.objectForKey("new").isNull()) << name;
        }
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("too large to load again"));
        EXPECT_EQ(test::readBytes(path), before);
        EXPECT_EQ(test::readBytes(path + ".journal"), journalBefore);
        // A refused change is not held back for later, so there is nothing that synchronize could
        // fail on.
        EXPECT_TRUE(d.synchronize());
        // (A journaled store's file is read back whole once the store has closed: the journal tests.)
        if (writes == UserDefaults::Writes::Whole) {
            UserDefaults reloaded(path);
            EXPECT_EQ(reloaded.dictionaryRepresentation(), Dictionary({{"k", Value("old")}}));
            // An absent key in the list does no harm, and the keys that are present still go.
            EXPECT_TRUE(d.removeObjectsForKeys({"k", "absent"}));
            EXPECT_TRUE(UserDefaults(path).dictionaryRepresentation().empty());
        }
    }
}

TEST_F(UserDefaultsTest, StandardLivesInPreferencesUnderTheBundleId) {
    ASSERT_TRUE(AppPaths::init(dir / "home"));
    // The file name comes from the bundle identifier, so the home and its Info.plist have to be in
    // place before the first call of standard().
    ASSERT_TRUE(PropertyList::writeFile(AppPaths::bundle() + "/Info.plist",
                                        Value(Dictionary{{"CFBundleIdentifier", Value("com.example.game")}}),
                                        PlistFormat::Xml));
    UserDefaults& d = UserDefaults::standard();
    EXPECT_EQ(&UserDefaults::standard(), &d);
    EXPECT_EQ(d.filePath(), AppPaths::preferences() + "/com.example.game.plist");
    ASSERT_TRUE(d.setInteger(3, "launches"));
    EXPECT_TRUE(std::filesystem::exists(d.filePath()));
}

TEST_F(UserDefaultsTest, BundleIdsCannotAimTheFileElsewhere) {
    // Slashes, backslashes and spaces become underscores, then a name that starts with a dot gets
    // one in front: ../../etc/passwd turns into .._.._etc_passwd and then _.._.._etc_passwd. The
    // dots inside may stay, since without separators they lead nowhere. Long names are cut to 200
    // characters.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"com.example.game", "com.example.game"},
        {"../../etc/passwd", "_.._.._etc_passwd"},
        {"..", "_.."},
        {".hidden", "_.hidden"},
        {"a/b\\c d", "a_b_c_d"},
        {"", Bundle::kDefaultIdentifier},
        {std::string(500, 'x'), std::string(200, 'x')},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(UserDefaults::fileNameForBundleIdentifier(id), name);
}

TEST_F(UserDefaultsTest, CrashMidWriteKeepsTheLastGoodFile) {
    path = dir / "game.plist";
    {
        UserDefaults d(path);
        ASSERT_TRUE(d.setString("old", "k"));
        ASSERT_TRUE(d.setInteger(1, "n"));
    }
    // The child dies at the worst moment: the new file is complete but not yet in place, or it
    // is only half there.
    const std::vector<std::pair<const char*, bool>> modes = {{"complete temporary", false},
                                                             {"half-written temporary", true}};
    for (const auto& [name, tear] : modes) {
        SCOPED_TRACE(name);
        // A structured binding cannot be captured like an ordinary variable in C++17, hence the
        // named copy of tear.
        int status = test::runInChild([&, tear = tear] {
            UserDefaults d(path);
            // Set once the child's store has loaded. In the torn case the temporary is cut to 5
            // bytes before the kill; either way the rename has not happened and the real file is
            // untouched.
            setAtomicWriteHookForTesting([tear](const std::string& temp) {
                if (tear) ::truncate(temp.c_str(), 5);
                ::raise(SIGKILL);
            });
            d.setString("new", "k");
        });
        ASSERT_TRUE(test::killedBy(status, SIGKILL));
        // Exactly one even in the second round, because the store opened at the end of the first
        // round removed its stray.
        EXPECT_EQ(strayTemporaries().size(), 1u);

        UserDefaults after(path);
        EXPECT_EQ(after.stringForKey("k"), "old");
        EXPECT_EQ(after.integerForKey("n"), 1);
        EXPECT_TRUE(strayTemporaries().empty());
        // The file itself was sound, so a stray temporary must not cause it to be set aside.
        EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
    }
}

TEST_F(UserDefaultsTest, AStrayTemporaryFromAnEarlierRunIsIgnoredAndRemoved) {
    path = dir / "game.plist";
    { ASSERT_TRUE(UserDefaults(path).setString("good", "k")); }
    Data good = test::readBytes(path);
    // The stray starts with a proper header, but its name alone decides: it is not read as a newer
    // state, whatever it holds.
    test::writeBytes(path + ".tmp-abc123", Data(good.begin(), good.begin() + long(good.size() / 2)));
    UserDefaults d(path);
    EXPECT_EQ(d.stringForKey("k"), "good");
    EXPECT_TRUE(strayTemporaries().empty());
}

TEST_F(UserDefaultsTest, CorruptFileIsSetAsideAndTheStoreStartsEmpty) {
    path = dir / "game.plist";
    { ASSERT_TRUE(UserDefaults(path).setString("good", "k")); }
    const Data good = test::readBytes(path);
    // Bytes that are no list, a list that lacks its last three bytes, a valid list with an array
    // as its root, and a file with nothing in it. The last is treated as damage, not as a new
    // store.
    const std::vector<std::pair<const char*, Data>> cases = {
        {"garbage", Data{'n', 'o', 'p', 'e'}},
        {"truncated", Data(good.begin(), good.end() - 3)},
        {"root not a dictionary",
         PropertyList::write(Value(Array{Value(1)}), PlistFormat::Binary).bytes},
        {"empty", Data{}},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        test::writeBytes(path, bytes);
        testing::internal::CaptureStderr();
        UserDefaults d(path);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_THAT(log, HasSubstr("user defaults"));
        EXPECT_THAT(log, HasSubstr(".corrupt"));
        EXPECT_TRUE(d.dictionaryRepresentation().empty());
        // The damaged bytes are kept unchanged for whoever wants to look at them. There is one
        // such name per store, so a later round replaces what the round before set aside.
        EXPECT_EQ(test::readBytes(path + ".corrupt"), bytes);
        EXPECT_FALSE(std::filesystem::exists(path));

        // The store works on from empty, and its next change creates the file again.
        ASSERT_TRUE(d.setString("fresh", "k"));
        EXPECT_EQ(UserDefaults(path).stringForKey("k"), "fresh");
    }
}

TEST_F(UserDefaultsTest, FailedWriteStaysInMemoryUntilSynchronizeSucceeds) {
    UserDefaults d(path);
    ASSERT_TRUE(d.setString("one", "a"));
    // A write does not bring the folder back, so both the change and the synchronize below fail
    // until the test creates it again.
    std::filesystem::remove_all(dir / "Preferences");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(d.setString("two", "b"));
    EXPECT_FALSE(d.synchronize());
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("cannot save"));
    // The change is reported as unsaved but stays readable, unlike a refused value, which does not
    // enter memory at all.
    EXPECT_EQ(d.stringForKey("b"), "two");

    std::filesystem::create_directories(dir / "Preferences");
    // Writes the full state from memory, so the folder and file lost in between cost neither a nor
    // b.
    EXPECT_TRUE(d.synchronize());
    UserDefaults after(path);
    EXPECT_EQ(after.stringForKey("a"), "one");
    EXPECT_EQ(after.stringForKey("b"), "two");
}

// ---- stores with a journal ---------------------------------------------------------------------

// The string items of a store, "key=value" joined with ','.
std::string itemsOf(const UserDefaults& d) {
    // The expected strings below depend on the dictionary's key order. A value that is no text
    // shows as a question mark.
    std::string out;
    for (const auto& [k, v] : d.dictionaryRepresentation())
        out += (out.empty() ? "" : ",") + k + "=" + (v.isString() ? v.asString() : "?");
    return out;
}

// Adds helpers for the pair of files a journaled store keeps: the property list and the journal
// beside it, whose name is the list's with .journal added.
class JournalTest : public UserDefaultsTest {
protected:
    std::string journal() const { return path + ".journal"; }
    // The files as a process killed at this moment leaves them, in a folder of their own: the
    // path of the copied file there.
    std::string snapshot(const std::string& name) {
        // The name must be new for each call, since copy_file fails on an existing target. The
        // file itself must exist, so a test makes a first change before it takes a snapshot.
        const std::string folder = dir / name;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(path, folder + "/s.plist");
        if (std::filesystem::exists(journal())) std::filesystem::copy_file(journal(), folder + "/s.plist.journal");
        return folder + "/s.plist";
    }
    // An atomic write puts a new file in the old one's place, so an unchanged inode shows that no
    // rewrite took place. A file that cannot be found gives 0.
    ino_t inodeOf(const std::string& file) {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

// Each change goes to the journal, not into a rewritten file; whoever loads the file and its
// journal (a later run, or this one after a kill) has every change; a program that reads only the
// file has every change once the store has closed.
TEST_F(JournalTest, ChangesGoToTheJournalAndTheFileHasThemOnceTheStoreCloses) {
    {
        UserDefaults d(path, UserDefaults::Writes::Journal);
        // The first change finds no file and creates it, so a=1 is what the file holds on its own.
        // The changes after it go to the journal.
        ASSERT_TRUE(d.setString("1", "a"));
        const ino_t file = inodeOf(path);
        ASSERT_NE(file, 0u);
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(d.setString(std::to_string(i), "k" + std::to_string(i)));
        ASSERT_TRUE(d.removeObjectForKey("k7"));
        ASSERT_TRUE(d.removeObjectsForKeys({"k8", "k9", "never"}));
        ASSERT_TRUE(d.setObjects(Dictionary{{"x", Value("1")}, {"k7", Value("back")}}));
        ASSERT_TRUE(d.setString("2", "a"));
        EXPECT_EQ(inodeOf(path), file) << "the file was rewritten";

        // Taken while the store is still open, because closing it folds the journal into the file
        // and a kill would not do that.
        const std::string killed = snapshot("killed");
        UserDefaults afterKill(killed, UserDefaults::Writes::Journal);
        // One for a, 197 of the 200 numbered keys after k7, k8 and k9 went, and two for x and the
        // k7 that came back.
        EXPECT_EQ(afterKill.dictionaryRepresentation().size(), 1u + 197u + 2u);
        EXPECT_EQ(afterKill.stringForKey("a"), "2");
        EXPECT_EQ(afterKill.stringForKey("k7"), "back");
        EXPECT_EQ(afterKill.stringForKey("k199"), "199");
        EXPECT_FALSE(afterKill.stringForKey("k8"));
        // Without the journal only what the file held when it was last written.
        EXPECT_EQ(itemsOf(UserDefaults(killed)), "a=1");
    }
    // Closing moved the changes into the file; 16 bytes is the size of a journal with no change
    // left in it.
    EXPECT_EQ(test::readBytes(journal()).size(), 16u);
    // Opened without a journal, as a program would that knows the file alone.
    UserDefaults plain(path);
    EXPECT_EQ(plain.dictionaryRepresentation().size(), 200u);
    EXPECT_EQ(plain.stringForKey("x"), "1");
    EXPECT_EQ(plain.stringForKey("a"), "2");
    EXPECT_FALSE(plain.stringForKey("k9"));
}

// A file written without a journal (by a store without one, or an earlier version) loads as it
// is, and a journal that no longer extends the file is ignored.
TEST_F(JournalTest, AJournalCutShortOrOverwrittenLosesOnlyWhatWasNotWrittenWhole) {
    {
        UserDefaults d(path, UserDefaults::Writes::Journal);
        ASSERT_TRUE(d.setString("1", "a"));
        ASSERT_TRUE(d.setString("2", "b"));
        ASSERT_TRUE(d.setString("3", "c"));
        // Has to happen before the block ends. At that point the file holds a and the journal
        // holds b and c; after the close the file would have all three.
        snapshot("base");
    }
    const Data file = test::readBytes(dir / "base/s.plist");
    const Data whole = test::readBytes(dir / "base/s.plist.journal");
    Data rewritten;
    {
        // A writer that knows nothing of journals changes the file.
        const std::string other = dir / "other.plist";
        test::writeBytes(other, file);
        // This store keeps no journal and replaces the file, so the journal copied above no longer
        // belongs to the content beside it.
        ASSERT_TRUE(UserDefaults(other).setString("9", "z"));
        rewritten = test::readBytes(other);
    }
    const auto with = [&](std::initializer_list<uint8_t> tail) {
        Data out = whole;
        out.insert(out.end(), tail);
        return out;
    };
    // One changed bit at the very end keeps the length right, so only a check of the content can
    // tell that the last change is damaged.
    Data flipped = whole;
    flipped.back() ^= 0x40;
    // A case is a file, a journal that may be absent, and the items a store must show after
    // loading the two.
    struct Case {
        const char* name;
        Data file;
        std::optional<Data> journal;
        std::string items;
    } cases[] = {
        {"whole", file, whole, "a=1,b=2,c=3"},
        {"no journal: a file written without one", file, std::nullopt, "a=1"},
        {"the last change cut short", file, Data(whole.begin(), whole.end() - 5), "a=1,b=2"},
        {"the last change's bytes changed", file, flipped, "a=1,b=2"},
        {"a change's header cut short", file, with({40, 0, 0}), "a=1,b=2,c=3"},
        {"a change whose length lies", file, with({0, 0, 0, 4, 1, 2, 3, 4, 5, 6, 7, 8, 1}), "a=1,b=2,c=3"},
        {"a change longer than any file", file, with({0xf0, 0xff, 0xff, 0xff, 1, 2, 3, 4, 5, 6, 7, 8, 1}), "a=1,b=2,c=3"},
        {"the file rewritten without the journal", rewritten, whole, "a=1,z=9"},
        {"a journal that is not one", file, Data{'n', 'o', 'p', 'e'}, "a=1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir / ("case" + std::to_string(n++));
        std::filesystem::create_directories(folder);
        const std::string p = folder + "/s.plist";
        test::writeBytes(p, c.file);
        // Without a journal in the case none is written, which is how a file from a store without
        // one looks.
        if (c.journal) test::writeBytes(p + ".journal", *c.journal);
        testing::internal::CaptureStderr();
        {
            UserDefaults d(p, UserDefaults::Writes::Journal);
            EXPECT_EQ(itemsOf(d), c.items);
            // A change made now is found after a kill: the journal was cut back to its last
            // whole change, or replaced.
            ASSERT_TRUE(d.setString("4", "zz"));
            // Copied while the store is open, so the new change has to be found in the copied pair
            // without the help of an orderly close.
            std::filesystem::copy_file(p, folder + "/k.plist");
            std::filesystem::copy_file(p + ".journal", folder + "/k.plist.journal");
        }
        testing::internal::GetCapturedStderr();
        // Had the change been added behind a damaged tail, a reader would stop at the damage and
        // not reach it. The expected text can simply be extended, since zz sorts after the other
        // keys.
        EXPECT_EQ(itemsOf(UserDefaults(folder + "/k.plist", UserDefaults::Writes::Journal)), c.items + ",zz=4");
        // Damage in the journal is no reason to set the file itself aside.
        EXPECT_FALSE(std::filesystem::exists(p + ".corrupt"));
    }
}

// Killed while the journal is folded into the file: before the new file is in place, or after it
// but before the new journal is: every change is there, once.
TEST_F(JournalTest, AFoldKilledAtEitherRenameKeepsEveryChange) {
    path = dir / "game.plist";
    // Five such values come to 1000 KiB, just below the mebibyte, so the sixth passes it.
    const std::string big(200 * 1024, 'v');
    // A fold makes two atomic writes, the file first and the new journal second. Killed at the
    // second, the new file already has the changes and the old journal still lies beside it, and
    // loading both must give the same items.
    for (int killAt : {1, 2}) {
        SCOPED_TRACE(killAt == 1 ? "the file's rename" : "the journal's rename");
        std::filesystem::remove(path);
        std::filesystem::remove(journal());
        int written = 0;
        const int status = test::runInChild([&] {
            UserDefaults d(path, UserDefaults::Writes::Journal);
            d.setString("first", "k0");
            int writes = 0;
            // Set after the first change, because creating the files uses atomic writes too and
            // would spoil the count.
            setAtomicWriteHookForTesting([&writes, killAt](const std::string&) {
                if (++writes == killAt) ::raise(SIGKILL);
            });
            // Past the journal's floor of a mebibyte: the fold comes within a few changes.
            for (int i = 1; i < 20; ++i) d.setString(big + std::to_string(i), "k" + std::to_string(i));
            // Reached only if no fold came. Leaving this way skips the store's destructor, so a
            // fold at closing cannot be mistaken for the expected one, and the check for the
            // signal then fails.
            std::_Exit(0);
        });
        ASSERT_TRUE(test::killedBy(status, SIGKILL));
        UserDefaults after(path, UserDefaults::Writes::Journal);
        for (const auto& [k, v] : after.dictionaryRepresentation()) {
            // The number behind the k tells which text belongs there, and the largest one found
            // tells how far the child came.
            const int i = std::stoi(k.substr(1));
            EXPECT_EQ(v.asString(), i == 0 ? "first" : big + std::to_string(i)) << k;
            written = std::max(written, i);
        }
        // The change that started the fold was in the journal before it.
        EXPECT_GE(written, 5);
        // k0 up to the last number without a gap: if k6 is the last, there are seven keys.
        EXPECT_EQ(after.dictionaryRepresentation().size(), size_t(written + 1));
        EXPECT_TRUE(strayTemporaries().empty());
    }
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    constexpr int kThreads = 4, kEach = 20;
    {
        // The store is shared by reference, so the threads are joined before the block ends and
        // destroys it.
        UserDefaults d(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&d, t] {
                for (int i = 0; i < kEach; ++i)
                    d.setInteger(t * 1000 + i, "t" + std::to_string(t) + "-" + std::to_string(i));
            });
        for (auto& th : threads) th.join();
    }
    UserDefaults d(path);
    // The threads use different keys, so a lost update would show as fewer than 4 * 20 = 80. The
    // last key of the last thread holds 3 * 1000 + 19.
    EXPECT_EQ(d.dictionaryRepresentation().size(), size_t(kThreads * kEach));
    EXPECT_EQ(d.integerForKey("t3-19"), 3019);
}

}  // namespace
}  // namespace velto::port
